/*
 * Writes and reads the OBD recording, whose values are two bytes each, low byte first, after a
 * header of the row count and the PIDs. ObdScanRecorder keeps the temporary file and remembers
 * which PIDs its header names. When the live rows change it restarts the file, so samples always
 * match the header. openObdScanFile and readObdScanWindow read such a file back a window at a
 * time, and obdScanBytes builds one in memory.
 */
#include "obd/obd_scan_file.h"

#include <algorithm>
#include <system_error>

#include "obd/obd_pids.h"
#include "os/file_read.h"
#include "os/record_file.h"
#include "shell/file_replace.h"

namespace kx {

namespace {

// Only the low 16 bits are written: 0x12345 becomes the bytes 0x45, 0x23.
void putValue(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Value i occupies bytes 2i and 2i + 1; the caller makes sure both exist.
std::uint16_t valueAt(const std::string& bytes, std::size_t index) {
    const auto lo = static_cast<unsigned char>(bytes[2 * index]);
    const auto hi = static_cast<unsigned char>(bytes[2 * index + 1]);
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

std::string header(const std::vector<int>& pids) {
    std::string out;
    putValue(out, static_cast<std::uint32_t>(pids.size()));
    for (int pid : pids) {
        putValue(out, static_cast<std::uint32_t>(pid));
    }
    return out;
}

constexpr std::size_t WindowSamples = 100;

}  // namespace

bool ObdScanRecorder::exists() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(file_, ec);
}

bool ObdScanRecorder::start(const std::vector<int>& pids) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    warned_ = false;
    recordedPids_ = pids;
    return replaceFileContents(file_, header(pids));
}

ObdScanRecorder::Append ObdScanRecorder::append(const std::vector<int>& pids,
                                                const std::vector<std::uint32_t>& raws) {
    // A missing file (never started, or moved away by saveAs) gets a fresh header only, and the
    // sample is dropped. appendRecords is given two-byte records and a limit of ValueLimit
    // two-byte values.
    if (!exists()) {
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        warned_ = false;
        recordedPids_ = pids;
        return os::appendRecords(file_, header(pids), 2, ValueLimit * 2).status ==
                       os::AppendStatus::Appended
                   ? Append::HeaderWritten
                   : Append::Failed;
    }
    // Samples of other rows than the header names would be read back under the wrong PIDs:
    // the recording starts anew with the rows as they are now.
    if (!recordedPids_) {
        // A file left from an earlier run is read to learn its PIDs. One that is not a scan file
        // counts as naming no rows, so it is replaced unless pids is empty too.
        const std::optional<ObdScanFile> old = openObdScanFile(file_);
        recordedPids_ = old ? old->pids : std::vector<int>{};
    }
    if (*recordedPids_ != pids) {
        // The sample that caused the restart is not written.
        return start(pids) ? Append::HeaderWritten : Append::Failed;
    }
    std::string sample;
    for (std::uint32_t raw : raws) {
        putValue(sample, raw);
    }
    const os::AppendResult r = os::appendRecords(file_, sample, 2, ValueLimit * 2);
    switch (r.status) {
        case os::AppendStatus::Appended: return Append::Appended;
        case os::AppendStatus::TooBig: return Append::TooBig;
        default: return Append::Failed;
    }
}

// True only on the first call since start, discard or a header written by append.
bool ObdScanRecorder::warnTooBig() {
    if (warned_) {
        return false;
    }
    warned_ = true;
    return true;
}

std::string ObdScanRecorder::saveAs(const std::filesystem::path& target) {
    std::error_code ec;
    if (!exists()) {
        return "Scan.tmp: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    }
    // When target is the recording itself there is nothing to move. An error here, as when target
    // does not exist yet, is cleared before the rename.
    if (std::filesystem::equivalent(file_, target, ec)) {
        return {};
    }
    ec.clear();
    std::filesystem::rename(file_, target, ec);
    if (!ec) {
        return {};
    }
    // Another disk: copy, and only a complete copy lets the recording go.
    const FileRead read = readWholeFile(file_, ValueLimit * 2);
    if (!read) {
        return read.errorText();
    }
    // A failed write reports the rename's error text, which ec still holds.
    if (!replaceFileContents(target, read.bytes)) {
        return ec.message();
    }
    std::filesystem::remove(file_, ec);
    return {};
}

void ObdScanRecorder::discard() {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    warned_ = false;
    recordedPids_.reset();
}

// The header takes N + 1 values. Two rows and 13 values (a three-value header and five samples)
// give (13 − 2 − 1) / 2 = 5. A file shorter than that clamps to 0.
int ObdScanFile::maxPosition() const {
    if (rows <= 0) {
        return 0;
    }
    const long long free = static_cast<long long>(values) - rows - 1;
    return static_cast<int>(std::clamp<long long>(free / rows, 0, 0x7FFFFFFF));
}

std::optional<ObdScanFile> openObdScanFile(const std::filesystem::path& file) {
    // At most the count and eight PIDs (18 bytes) are read; fileSize / 2 ignores an odd last byte.
    const os::PartRead head = os::readFilePart(file, 0, 2 * (1 + 8));
    if (!head || head.bytes.size() < 2) {
        return std::nullopt;
    }
    ObdScanFile scan;
    scan.file = file;
    scan.rows = valueAt(head.bytes, 0);
    scan.values = head.fileSize / 2;
    if (scan.rows < 1 || scan.rows > 8 || scan.values < static_cast<std::uint64_t>(1 + scan.rows)) {
        return std::nullopt;
    }
    for (int k = 0; k < scan.rows; ++k) {
        const int pid = valueAt(head.bytes, static_cast<std::size_t>(1 + k));
        if (pid > ObdLastPid) {
            return std::nullopt;
        }
        scan.pids.push_back(pid);
    }
    return scan;
}

std::vector<std::vector<std::uint16_t>> readObdScanWindow(const ObdScanFile& scan, int position) {
    std::vector<std::vector<std::uint16_t>> samples;
    if (scan.rows < 1 || position < 0) {
        return samples;
    }
    const auto n = static_cast<std::uint64_t>(scan.rows);
    // Position p starts after the 1 + N header values and p whole samples. N = 3 and p = 10 give
    // value 34, byte 68, and up to 600 bytes are read.
    const std::uint64_t first = n * (static_cast<std::uint64_t>(position) + 1) + 1;
    const os::PartRead part =
        os::readFilePart(scan.file, first * 2, static_cast<std::size_t>(n * WindowSamples * 2));
    if (!part) {
        return samples;
    }
    // A trailing partial sample is dropped.
    const std::size_t whole = part.bytes.size() / 2 / static_cast<std::size_t>(n);
    for (std::size_t s = 0; s < whole; ++s) {
        std::vector<std::uint16_t> sample;
        for (std::size_t k = 0; k < n; ++k) {
            sample.push_back(valueAt(part.bytes, s * n + k));
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

// Each sample is written as given; its length is not checked against the number of PIDs.
std::string obdScanBytes(const std::vector<int>& pids,
                         const std::vector<std::vector<std::uint16_t>>& samples) {
    std::string out = header(pids);
    for (const auto& sample : samples) {
        for (std::uint16_t v : sample) {
            putValue(out, v);
        }
    }
    return out;
}

}  // namespace kx
