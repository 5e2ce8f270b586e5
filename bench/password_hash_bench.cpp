// What a connection with a password costs on the window thread: one check of a remembered
// password against "Passwords.txt" (one slow derivation, whatever the number of entries).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/config/password.h"
#include "core/shell/run_flags.h"
#include "core/shell/settings.h"
#include "core/shell/wall_clock.h"
#include "platform/qt_launcher.h"
#include "platform/sodium_password_hasher.h"

namespace {

void checkRememberedPassword(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "kx_password_bench";
    std::filesystem::create_directories(folder);
    const auto file = folder / "Passwords.txt";
    std::filesystem::remove(file);
    kx::SodiumPasswordHasher hasher;
    kx::Settings_Class settings;
    kx::RunFlags run;
    kx::SystemClock clock;
    kx::AccessPassword pw{{nullptr, nullptr, settings, run, clock, file, &hasher}};
    for (int i = 0; i < state.range(0); ++i) {
        pw.fields.password1 = "Pass" + std::to_string(i);
        pw.RememberPassword();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(pw.isRemembered("Pass0"));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(checkRememberedPassword)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
