// What a save costs on the window thread: the text goes to a fresh temporary, is flushed to the
// disk and renamed over the old file, and the folder is flushed after the rename. The disk, not
// the processor, sets the figure.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/shell/file_replace.h"

namespace {

void saveFile(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "kx_save_bench";
    std::filesystem::create_directories(folder);
    const auto file = folder / "KX000042.cfg";
    std::string bytes;
    while (bytes.size() < static_cast<std::size_t>(state.range(0))) {
        bytes += "PG_Temper                    30 {Gas temperature}\r\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::replaceFileContents(file, bytes));
    }
    std::filesystem::remove_all(folder);
}
// A small file, and one the size of a configuration file (about 10 KB).
BENCHMARK(saveFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
