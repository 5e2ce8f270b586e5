#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "recording/osc_sample.h"
#include "shell/signal.h"

namespace kx {

// Writes samples into an ".osc" file: they gather in a buffer of 100 samples that goes to the
// file as one block when full. A sample is taken while the recording is armed (a file chosen,
// Record down) and running (Start down).
//
// The file is only ever appended to: a file that exists but cannot be opened is reported and
// left as it is; a write that fails is reported once, the file keeps what it had and the
// recording stops. A file that reached the size limit stops the recording with `Text_Full_File`.
class OscRecorder {
public:
    static constexpr std::size_t BufferValues = OscBlockSamples * OscFieldCount;

    enum class StopReason : std::uint8_t { FileFull, CannotOpen, WriteFailed };

    // Sets the file of the next blocks and empties the buffer (Record armed). The folder is not
    // created.
    void arm(std::filesystem::path file);
    // The same for a new recording: an existing file of that name is deleted first (the user
    // said so). The system's error text when it cannot be deleted; then nothing is armed.
    std::optional<std::string> armAnew(std::filesystem::path file);
    // Record released: samples are no longer taken. The buffer keeps what it holds.
    void release() { armed_ = false; }
    // Start pressed or released.
    void setRunning(bool running) { running_ = running; }

    bool armed() const { return armed_; }
    bool running() const { return running_; }
    bool recording() const { return armed_ && running_; }
    const std::filesystem::path& file() const { return file_; }

    // After each decoded live-data reply.
    void take(const OscSample& sample);
    // Writes the samples held, fewer than a block, as a shorter block (the end of a headless
    // recording, where nobody starts again). False when nothing could be written.
    bool flush();

    // Values held in the buffer (8 per sample).
    std::size_t heldValues() const { return count_; }
    std::uint64_t samplesWritten() const { return samplesWritten_; }
    std::uint64_t blocksWritten() const { return blocksWritten_; }

    // A block reached the file (the page flashes its "rec" indicator).
    Signal<> blockWritten;
    // The recorder released Record by itself.
    Signal<StopReason> stopped;
    // What to tell the user: kind and text (a text key for kind 7).
    Signal<int, const std::string&> message;

private:
    bool writeHeld();

    std::array<std::int16_t, BufferValues> buffer_{};
    std::size_t count_ = 0;
    std::filesystem::path file_;
    bool armed_ = false;
    bool running_ = false;
    std::uint64_t samplesWritten_ = 0;
    std::uint64_t blocksWritten_ = 0;
};

}  // namespace kx
