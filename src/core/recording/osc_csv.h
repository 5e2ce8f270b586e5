#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "recording/osc_sample.h"

namespace kx {

// A recording as comma-separated values (lines end in CR LF): a header row with the signals'
// names and units, then one row per sample: its time in ms from the first sample (one sample per
// 100 ms) and the eight signals in the page's order and shown units, "." as decimal point.
std::string oscCsvHeader();
std::string oscCsvRow(std::uint64_t index, const OscSample& sample);

struct OscCsvResult {
    std::uint64_t samples = 0;
    // The reason nothing (or not everything) was exported; empty when all went out.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Exports an ".osc" file piece by piece, so that a long recording needs little memory. A trailing
// part shorter than a sample is ignored, as on replay.
OscCsvResult exportOscCsv(const std::filesystem::path& recording, std::ostream& out);

// Exports into a file, all or nothing: an earlier file of that name stays whole until the new
// export is in place.
OscCsvResult exportOscCsvFile(const std::filesystem::path& recording,
                              const std::filesystem::path& csv);

}  // namespace kx
