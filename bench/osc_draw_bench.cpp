// Opening a one-hour recording on the oscilloscope page and drawing it: the file's size, the
// first screen read and decoded, the picture painted offscreen (frame, labels, grid, the traces
// of every signal) into an image of the page's size. With two recordings side by side too.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gui/osc_page.h"
#include "recording/osc_replay.h"
#include "recording/osc_view.h"

namespace {

namespace fs = std::filesystem;

constexpr int HourSamples = 22000;

// A drive: engine speed and injection times rising and falling, temperatures climbing.
fs::path writeDrive(const fs::path& file, int phase) {
    std::vector<kx::OscSample> samples(HourSamples);
    for (int i = 0; i < HourSamples; ++i) {
        const double t = (i + phase) / 50.0;
        kx::OscSample& s = samples[static_cast<std::size_t>(i)];
        s[0] = static_cast<std::int16_t>(2500 + 1500 * std::sin(t));
        s[1] = static_cast<std::int16_t>(600 + 300 * std::sin(t + 0.3));
        s[2] = static_cast<std::int16_t>(500 + 250 * std::sin(t + 0.3));
        s[3] = static_cast<std::int16_t>(200 + i / 50);
        s[4] = static_cast<std::int16_t>(150 + i / 80);
        s[5] = static_cast<std::int16_t>(100 + 10 * std::sin(t * 3));
        s[6] = static_cast<std::int16_t>(45 + 40 * std::sin(t * 7));
        s[7] = static_cast<std::int16_t>(60 + 30 * std::sin(t));
    }
    std::ofstream(file, std::ios::binary) << kx::encodeOscSamples(samples);
    return file;
}

void openAndDraw(benchmark::State& state) {
    const int gridStep = static_cast<int>(state.range(0));
    const bool two = state.range(1) != 0;
    const fs::path folder = fs::temp_directory_path() / "kx_osc_draw_bench";
    fs::create_directories(folder);
    const fs::path first = writeDrive(folder / "first.osc", 0);
    const fs::path second = writeDrive(folder / "second.osc", 700);

    // The page's picture: 658 x 418 pixels below the header band.
    kx::OscPicture pic;
    pic.geometry = kx::oscGeometry(658, 400, gridStep);
    pic.lambda = kx::oscLambdaScale("0 - 1 V");
    pic.visible[0].fill(true);
    pic.visible[1].fill(true);
    pic.slot1Loaded = true;
    pic.slot2Loaded = two;
    pic.cursor = 10;
    pic.background = Qt::lightGray;
    pic.headers = {QStringLiteral("ms"), QStringLiteral("r.p.m."), QStringLiteral("bar")};
    QImage image;
    kx::OscTraces traces(pic.geometry.capacity);

    for (auto _ : state) {
        kx::Settings_Class settings;
        kx::OscReplay replay(settings);
        replay.select(1);
        replay.load(first);
        if (two) {
            replay.select(2);
            replay.load(second);
        }
        traces.showReplay(replay.read(static_cast<std::size_t>(pic.geometry.capacity) + 1));
        kx::paintOscPicture(image, pic, traces);
        benchmark::DoNotOptimize(image.constBits());
    }
    fs::remove_all(folder);
}
// Grid 4 (100 points a screen) and 7 (1000), one recording and two.
BENCHMARK(openAndDraw)
    ->Args({4, 0})
    ->Args({7, 0})
    ->Args({7, 1})
    ->ArgNames({"grid", "two"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Text needs the font machinery of an application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
