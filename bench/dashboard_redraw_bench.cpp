// One redraw of the user's dashboard as the page draws it while the engine runs: the built-in
// design (8 instruments, 63 free objects; pictures missing, so filled with the panel colour) with
// live values, range colours and the tachometer needle, into an image of the page area's size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "gui/dashboard_view.h"
#include "support/tool_fixture.h"

namespace {

void redrawDashboard(benchmark::State& state) {
    kx::test::ToolRig rig;
    kx::Tool& tool = *rig.tool;
    tool.dashboard.design = kx::defaultDesign();
    tool.configuration.Inject_Num = 4;
    kx::LiveData& live = tool.liveData.live;
    live.Supply = 1385;
    live.TempVaporizer = 650;
    live.TempGas = 310;
    live.PressDiff = 112;
    live.PressManifold = 42;
    live.LevelRaw = 600;
    live.GasAvg = {5100, 5200, 5150, 5050};
    live.PetrolAvg = {4300, 4350, 4280, 4310};
    const QSize size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QImage image(size, QImage::Format_RGB32);
    kx::DashboardPainter painter(tool);
    int rpm = 800;
    for (auto _ : state) {
        live.Rpm = rpm;
        rpm = rpm >= 6000 ? 800 : rpm + 37;
        QPainter p(&image);
        painter.paint(p, size, std::nullopt);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
// The page area of the window at its own size and on a 1920 x 1080 screen.
BENCHMARK(redrawDashboard)->Args({658, 554})->Args({1762, 1000})->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
