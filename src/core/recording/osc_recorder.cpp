/*
 * Collects samples in a fixed buffer and appends them as one block to the armed file, either when
 * the buffer fills or on flush. Arming sets the file and empties the buffer; armAnew first deletes
 * any existing file. Each write empties the buffer whatever its outcome. A successful write adds
 * to the counters and notifies blockWritten, while any failure disarms the recorder and notifies
 * both message and stopped.
 */
#include "recording/osc_recorder.h"

#include <algorithm>
#include <vector>

#include "os/record_file.h"

namespace kx {

void OscRecorder::arm(std::filesystem::path file) {
    file_ = std::move(file);
    count_ = 0;
    armed_ = true;
}

std::optional<std::string> OscRecorder::armAnew(std::filesystem::path file) {
    std::error_code error;
    // Removing a file that does not exist sets no error. A real failure returns its message before
    // arming, leaving the recorder as it was.
    std::filesystem::remove(file, error);
    if (error) {
        return error.message();
    }
    arm(std::move(file));
    return std::nullopt;
}

void OscRecorder::take(const OscSample& sample) {
    if (!recording()) {
        return;
    }
    // Never beyond the buffer: a full buffer has gone to the file (or was dropped) before.
    std::copy(sample.begin(), sample.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(count_));
    count_ += OscFieldCount;
    // The block is written as soon as the buffer holds BufferValues values, so the next take
    // starts at offset zero.
    if (count_ == BufferValues) {
        writeHeld();
    }
}

bool OscRecorder::flush() {
    // With nothing held, or no file ever armed, this returns false without touching the disk.
    if (count_ == 0 || file_.empty()) {
        return false;
    }
    return writeHeld();
}

bool OscRecorder::writeHeld() {
    // The count is kept in values; dividing by OscFieldCount gives whole samples, e.g. 3 *
    // OscFieldCount values become 3 samples.
    const std::size_t samples = count_ / OscFieldCount;
    std::vector<OscSample> block(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(i * OscFieldCount),
                    OscFieldCount, block[i].begin());
    }
    // Whatever happens, the buffer starts again empty: a block that could not be written is
    // dropped.
    count_ = 0;
    const os::AppendResult result =
        os::appendRecords(file_, encodeOscSamples(block), OscSampleBytes, OscFullFileBytes);
    switch (result.status) {
        case os::AppendStatus::Appended:
            samplesWritten_ += samples;
            ++blocksWritten_;
            blockWritten.notify();
            return true;
        // The file has reached OscFullFileBytes, so recording stops with StopReason::FileFull.
        case os::AppendStatus::TooBig:
            armed_ = false;
            message.notify(7, "Text_Full_File");
            stopped.notify(StopReason::FileFull);
            return false;
        case os::AppendStatus::OpenFailed:
            armed_ = false;
            message.notify(4, "Cannot open the recording " + file_.string() + ": " +
                                  result.error.message() + ". Recording stopped.");
            stopped.notify(StopReason::CannotOpen);
            return false;
        case os::AppendStatus::WriteFailed:
            armed_ = false;
            message.notify(4, "Cannot write the recording " + file_.string() + ": " +
                                  result.error.message() + ". Recording stopped.");
            stopped.notify(StopReason::WriteFailed);
            return false;
    }
    // Reached only for a status outside the four cases above.
    return false;
}

}  // namespace kx
