// Opening a one-hour recording (22 000 samples, one per live-data reply) for replay: its size,
// then the first screen at the widest grid (1001 points); and exporting the whole of it as CSV.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "recording/osc_csv.h"
#include "recording/osc_replay.h"

namespace {

constexpr int OneHour = 22000;

const std::filesystem::path& recording() {
    static const std::filesystem::path file = [] {
        const auto path = std::filesystem::temp_directory_path() / "kx_osc_open_bench.osc";
        std::vector<kx::OscSample> samples(OneHour);
        for (int i = 0; i < OneHour; ++i) {
            for (std::size_t f = 0; f < kx::OscFieldCount; ++f) {
                samples[static_cast<std::size_t>(i)][f] = kx::oscLow16(i + static_cast<int>(f));
            }
        }
        std::ofstream(path, std::ios::binary) << kx::encodeOscSamples(samples);
        return path;
    }();
    return file;
}

void openForReplay(benchmark::State& state) {
    kx::Settings_Class settings;
    for (auto _ : state) {
        kx::OscReplay replay(settings);
        replay.load(recording());
        benchmark::DoNotOptimize(replay.read(1001));
    }
}
BENCHMARK(openForReplay)->Unit(benchmark::kMicrosecond);

void exportCsv(benchmark::State& state) {
    for (auto _ : state) {
        std::ostringstream out;
        benchmark::DoNotOptimize(kx::exportOscCsv(recording(), out));
    }
}
BENCHMARK(exportCsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
