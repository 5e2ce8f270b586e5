/*
 * Turns an ".osc" recording into comma-separated text, reading it ChunkSamples samples at a time
 * and writing one row per decoded sample. The header goes out only after the first read succeeds,
 * so a file that cannot be read produces no text at all. The file variant collects the whole text
 * in memory and replaces the target only when the export succeeded.
 */
#include "recording/osc_csv.h"

#include <sstream>
#include <vector>

#include "os/record_file.h"
#include "shell/file_replace.h"

namespace kx {
namespace {

constexpr const char* LineEnd = "\r\n";
// Samples read at a time.
constexpr std::size_t ChunkSamples = 4096;

}  // namespace

std::string oscCsvHeader() {
    std::string line = "Time (ms)";
    for (const OscSignalInfo& info : oscSignals()) {
        line += std::string(",") + info.title + " (" + info.unit + ")";
    }
    return line + LineEnd;
}

std::string oscCsvRow(std::uint64_t index, const OscSample& sample) {
    // Time comes from the sample's position: index 3 gives 3 * OscSamplePeriodMs.
    std::string line = std::to_string(index * OscSamplePeriodMs);
    for (const OscSignalInfo& info : oscSignals()) {
        line += "," + oscValueText(oscValue(sample, info.field), info.signal);
    }
    return line + LineEnd;
}

OscCsvResult exportOscCsv(const std::filesystem::path& recording, std::ostream& out) {
    OscCsvResult result;
    std::uint64_t offset = 0;
    bool first = true;
    for (;;) {
        const os::PartRead part =
            os::readFilePart(recording, offset, ChunkSamples * OscSampleBytes);
        if (part.error) {
            result.error = part.error.message();
            return result;
        }
        // An error on the very first read returns before this point, leaving out empty.
        if (first) {
            out << oscCsvHeader();
            first = false;
        }
        const std::vector<OscSample> samples = decodeOscSamples(part.bytes);
        for (const OscSample& s : samples) {
            out << oscCsvRow(result.samples++, s);
        }
        // The stream state is checked once per chunk, after all of that chunk's rows are written.
        if (!out) {
            result.error = "the export could not be written";
            return result;
        }
        // Advances by whole decoded samples only, so a trailing partial sample is never counted.
        offset += samples.size() * OscSampleBytes;
        // A short chunk means the end of the file. A file of exactly 4096 samples takes one more
        // read that returns nothing.
        if (samples.size() < ChunkSamples) {
            return result;
        }
    }
}

OscCsvResult exportOscCsvFile(const std::filesystem::path& recording,
                              const std::filesystem::path& csv) {
    std::ostringstream text;
    OscCsvResult result = exportOscCsv(recording, text);
    // A failed export never touches the target, so an earlier file stays as it was.
    if (result.ok() && !replaceFileContents(csv, text.str())) {
        result.error = "cannot write " + csv.string();
    }
    return result;
}

}  // namespace kx
