// One redraw of the calibration diagram as the page draws it while the engine runs: the map with
// its points, a grid, 32 bands of map points on both sides joined as pairs, and the operating
// point with its pressure marker, into the image of the page's size.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "calibration/calibration_map.h"
#include "config/configuration.h"
#include "gui/clb_diagram.h"

namespace {

kx::DiagramPicture busyPicture(bool factorView) {
    kx::CalibrationMap map;
    kx::applyDefaultMap(map, kx::Configuration_Class{});
    kx::computeGasFactors(map);

    kx::DiagramPicture d;
    // The page's diagram: 534 x 440 pixels, a plot of 474 x 400.
    d.scale.width = 534;
    d.scale.height = 440;
    d.factorView = factorView;
    d.scale.yTop = factorView ? 25000 : kx::GasTimeRange;
    d.petrol = map.Petrol_Point;
    d.values = factorView ? map.GasFactor : map.Gas_Point;
    d.selected = 4;
    d.knee = 6;
    d.idling[2] = true;
    d.mapPoints = true;
    d.pairs = true;
    for (int band = 1; band <= 32; ++band) {
        kx::DiagramBand b;
        b.pressure = band * 6;
        b.petrolUs = 1500 + band * 450;
        b.gasUs = b.petrolUs + (band % 5 - 2) * 700;
        b.demandsCorrection = band % 3 == 0;
        d.bands.push_back(b);
    }
    d.live = true;
    d.livePetrolUs = 9400;
    d.liveValue = factorView ? 12000 : 11200;
    d.livePressure = 55;
    return d;
}

void redrawDiagram(benchmark::State& state) {
    const kx::DiagramPicture picture = busyPicture(state.range(0) != 0);
    kx::DiagramPainter painter;
    QImage image;
    for (auto _ : state) {
        painter.paint(image, picture, Qt::lightGray, Qt::black);
        benchmark::DoNotOptimize(image.constBits());
    }
}
// Gas view and factor view.
BENCHMARK(redrawDiagram)->Arg(0)->Arg(1)->ArgName("factorView")->Unit(benchmark::kMicrosecond);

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
