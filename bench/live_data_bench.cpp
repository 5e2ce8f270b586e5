// Decoding and processing of one live-data reply, the work done after every poll.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "link/live_panel.h"
#include "link/live_processor.h"
#include "shell/timer.h"

namespace {

// Timers that never fire: the benchmark measures the reply path only.
class IdleTimer : public kx::Timer {
public:
    // start and stop only flip a flag and setInterval only stores its value, so the processor can
    // arm and query its timers while no callback is ever scheduled.
    IdleTimer() : kx::Timer("bench") {}
    void start() override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }

private:
    bool active_ = false;
    int interval_ = 0;
};

// A firmware 4.49 reply for eight injectors on gas, as it arrives (pairs low byte first).
std::array<std::uint8_t, 95> reply449(int step) {
    // Zero-filled, so every byte not set below, such as 16-17, 36-37 and 46-77, stays 0.
    std::array<std::uint8_t, 95> r{};
    r[0] = 0x1A;
    r[1] = 0x23;
    // Writes v as two bytes, low first: put(10, 512) stores 0x00 at 10 and 0x02 at 11.
    const auto put = [&r](int pos, int v) {
        r[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(v);
        r[static_cast<std::size_t>(pos + 1)] = static_cast<std::uint8_t>(v >> 8);
    };
    put(2, 37500);
    put(4, 0xC1F4);
    put(6, 0x2C41);
    put(8, 0x2CFD);
    put(10, 512);
    put(12, 200);
    put(14, 205);
    put(18, 690);
    // The words from 20 and from 28 vary with step modulo 7 and 5, so the sixteen prebuilt replies
    // are not all alike.
    for (int i = 0; i < 4; ++i) {
        put(20 + 2 * i, 3000 + step % 7);
        put(28 + 2 * i, 3500 + step % 5);
    }
    for (int pos : {38, 40, 78, 80}) {
        put(pos, 3000 + step % 3);
    }
    for (int pos : {42, 44, 82, 84}) {
        put(pos, 3500 + step % 3);
    }
    return r;
}

void BM_DecodeAndProcessLiveReply(benchmark::State& state) {
    IdleTimer cutOff, shortPulse, blink, diagram;
    // The four idle timers go in as the processor's timer set, with the data file taken from the
    // build's data directory; the last two members are null.
    kx::LiveDataProcessor p({{cutOff, shortPulse, blink, diagram},
                             std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                             nullptr,
                             nullptr});
    kx::LiveInputs in;
    in.decode.firmwareVersion = 449;
    in.decode.injectorCount = 8;
    const kx::DiagnosticRanges ranges;
    kx::PanelInputs panel;
    panel.connected = true;
    panel.injectors = 8;
    // Replies are built before the timed loop, which cycles through them with n modulo 16, so
    // building them adds nothing to the figure.
    std::array<std::array<std::uint8_t, 95>, 16> replies{};
    for (int i = 0; i < 16; ++i) {
        replies[static_cast<std::size_t>(i)] = reply449(i);
    }
    std::size_t n = 0;
    for (auto _ : state) {
        const auto& r = replies[n++ % replies.size()];
        p.DecodeLiveData(kx::Reply{35, r, 0}, in);
        benchmark::DoNotOptimize(p.live);
        // With argument 1 the decoded values are also formatted into panel text, so the two runs
        // differ by the formatting cost.
        if (state.range(0) != 0) {
            benchmark::DoNotOptimize(kx::formatLivePanel(p.live, p.extras, ranges, panel));
        }
    }
}
BENCHMARK(BM_DecodeAndProcessLiveReply)->Arg(0)->Arg(1)->ArgName("withPanel");

}  // namespace

BENCHMARK_MAIN();
