#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx {

// The recording of the OBD rows: 16-bit little-endian values, first the number of rows N, then
// their N PIDs, then samples of N raw values. Recording goes to "Scan.tmp"; a saved copy is
// moved to a name the user chose (extension "obd").
class ObdScanRecorder {
  public:
    explicit ObdScanRecorder(std::filesystem::path scanTemp) : file_(std::move(scanTemp)) {}

    // Values a file may hold before recording stops.
    static constexpr std::uint64_t ValueLimit = 2147483632ULL;

    const std::filesystem::path& file() const { return file_; }
    bool exists() const;

    // A new recording: the folder is made, an old "Scan.tmp" is replaced by the header.
    bool start(const std::vector<int>& pids);
    enum class Append : std::uint8_t { Appended, HeaderWritten, TooBig, Failed };
    // One sample; a missing file gets only the header, and so does a recording whose header
    // names other rows (they changed: it starts anew). At the size limit nothing is written
    // and `TooBig` is returned; `warnTooBig()` is true once per recording.
    Append append(const std::vector<int>& pids, const std::vector<std::uint32_t>& raws);
    bool warnTooBig();

    // Moves "Scan.tmp" to `target`, replacing a file there (the user confirmed it). "Scan.tmp"
    // stays unless the move succeeded. The error text, empty on success.
    std::string saveAs(const std::filesystem::path& target);
    // Deletes "Scan.tmp" (the user did not want it, or the program closes).
    void discard();

  private:
    std::filesystem::path file_;
    bool warned_ = false;
    // The rows the recording's header names; unknown until read or written.
    std::optional<std::vector<int>> recordedPids_;
};

// A scan file opened for replay.
struct ObdScanFile {
    std::filesystem::path file;
    int rows = 0;
    std::vector<int> pids;
    std::uint64_t values = 0;  // values in the file, header included

    // Largest position of the scroll bar: (values − N − 1) div N.
    int maxPosition() const;
};

// Opens a scan file for replay; nothing when it is not one (cannot be read, fewer than one row
// or more than eight, a PID outside the table, shorter than its header).
std::optional<ObdScanFile> openObdScanFile(const std::filesystem::path& file);

// Up to 100 samples from position p (each a vector of N raw values; values read unsigned).
std::vector<std::vector<std::uint16_t>> readObdScanWindow(const ObdScanFile& scan, int position);

// Bytes of a scan file (for tests and the simulated recordings).
std::string obdScanBytes(const std::vector<int>& pids,
                         const std::vector<std::vector<std::uint16_t>>& samples);

}  // namespace kx
