/*
 * Converts between axis values and plot pixels of the calibration diagram in both directions, and
 * keeps the two indicators that follow the live point. Forward conversions scale by plot size over
 * axis range in 64-bit arithmetic and give pixels relative to the plot's corner. Inverse
 * conversions first stretch a widget position back to image pixels, then remove the plot margin.
 * `track` relies on `xOfPetrol`, `yOfValue` and `maxRpmForGasTime`.
 */
#include "calibration/diagram_scale.h"

#include <cstdint>

#include "calibration/calibration_map.h"

namespace kx {

int DiagramScale::xOfPetrol(int petrolUs) const {
    return static_cast<int>(std::int64_t{petrolUs} * plotWidth() / PetrolRange);
}

int DiagramScale::yOfValue(int value) const {
    // Pixel y grows downwards, so value 0 sits at the bottom: height 440 (plot 400), yTop 32000
    // and value 16000 give 400 - 200 = 200.
    return plotHeight() - static_cast<int>(std::int64_t{value} * plotHeight() / yTop);
}

int DiagramScale::yOfPressure(int pressure) const {
    return plotHeight() - static_cast<int>(std::int64_t{pressure} * plotHeight() / PressureTop);
}

int DiagramScale::petrolAt(int x, int shownWidth) const {
    if (shownWidth <= 0) {
        shownWidth = width;
    }
    // The widget-to-image factor is kept in thousandths: width 660 shown at 330 gives 2000, so x
    // 165 maps to image pixel 330.
    const std::int64_t onImage = std::int64_t{x} * (std::int64_t{width} * 1000 / shownWidth) / 1000;
    return static_cast<int>((onImage - PlotLeft) * PetrolRange / plotWidth());
}

int DiagramScale::valueAt(int y, int shownHeight) const {
    if (shownHeight <= 0) {
        shownHeight = height;
    }
    const std::int64_t onImage =
        std::int64_t{y} * (std::int64_t{height} * 1000 / shownHeight) / 1000;
    // Inverts `yOfValue`: height 440 shown at 440 and y 220 give (400 - 200) * 32000 / 400 =
    // 16000.
    return static_cast<int>((plotHeight() - (onImage - PlotTop)) * yTop / plotHeight());
}

bool DiagramScale::insidePlot(int petrolUs, int value) const {
    return petrolUs >= 0 && petrolUs <= PetrolRange && value >= 0 && value <= yTop;
}

int DiagramScale::petrolWindow() const { return HitPixels * PetrolRange / plotWidth(); }

int DiagramScale::valueWindow() const {
    return static_cast<int>(std::int64_t{HitPixels} * yTop / plotHeight());
}

int maxRpmForGasTime(const Configuration_Class& config, int gasUs) {
    if (gasUs <= 0) {
        return 0;
    }
    // k is microseconds per minute times turns per opening, so k / gasUs is rpm: 10000 µs
    // sequential gives 12000.
    std::int64_t k = 120000000;  // sequential: one opening per two turns
    if (config.MonoInject) {
        k = 30000000;
    } else if (config.NoSequentInject) {
        k = config.Petrol_Pass_ON ? 60000000 : 30000000;
    }
    return static_cast<int>(k / gasUs);
}

void DiagramIndicators::resetMinPetrol(const DiagramScale& scale) {
    // Starts at the plot's right edge so that the first tracked point at or left of it replaces
    // it.
    minPetrolX = scale.plotWidth();
    minPetrolUs = 0;
}

void DiagramIndicators::resetMaxRpm(const DiagramScale& scale) {
    maxGasY = scale.height;
    maxRpm = 0;
}

void DiagramIndicators::track(const DiagramScale& gasScale, const Configuration_Class& config,
                              int petrolUs, int gasUs) {
    if (!gasScale.usable() || petrolUs == 0) {
        return;
    }
    const int x = gasScale.xOfPetrol(petrolUs);
    if (x < minPetrolX) {
        minPetrolX = x;
        minPetrolUs = static_cast<int>(std::int64_t{x} * PetrolRange / gasScale.plotWidth());
    }
    const int y = gasScale.yOfValue(gasUs);
    // A smaller y means a longer gas time; only points with petrol above 10000 µs can move this
    // marker.
    if (gasUs != 0 && petrolUs > 10000 && y < maxGasY) {
        maxGasY = y;
        maxRpm = maxRpmForGasTime(config, gasUs);
    }
}

}  // namespace kx
