/*
 * Turns the settings and the image size into everything the oscilloscope page paints. The grid
 * position gives ms per division; `oscGeometry` places the plot in the image and gives the
 * screen's point capacity, which sizes `OscTraces`. `OscPlotScale`, built from that geometry, the
 * guarded scale settings and the sensor's lambda scale, maps each value to a pixel row, while
 * `pointX` gives its column. `oscScaleLabels` makes the column texts, and `oscSlotsToDraw` picks
 * the slots and pens.
 */
#include "recording/osc_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kx {

namespace {

// Indexed by grid position minus one.
constexpr std::array<int, 7> DivisionMs{100, 200, 500, 1000, 2000, 5000, 10000};
constexpr int DefaultGridStep = 4;
// Tenths of a degree below 0 degC at the bottom of the temperature scale.
constexpr int TemperatureFloor = 550;
// Raw lambda units at the top of the lambda band.
constexpr int LambdaFullScale = 500;

// An out-of-range value is replaced by the default, not clamped to the nearer end: 40 for the
// injection scale becomes 32.
int fitted(int value, int low, int high, int fallback) {
    return value < low || value > high ? fallback : value;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An integer quotient rounded half away from zero.
long roundedQuotient(long numerator, long denominator) {
    // Rounds half away from zero: 25/10 gives 3, -25/10 gives -3 and 24/10 gives 2; the
    // denominator is expected to be positive.
    const long half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace

// Positions 0 and 8 both fall back to 4.
int oscGridStep(int position) {
    return position >= 1 && position <= static_cast<int>(DivisionMs.size()) ? position
                                                                             : DefaultGridStep;
}

int oscDivisionMs(int position) {
    return DivisionMs[static_cast<std::size_t>(oscGridStep(position) - 1)];
}

OscScaleSettings oscScaleSettingsOf(const Settings_Class& settings) {
    // The ranges of the page's up-down controls; the settings reader holds the stored keys to
    // theirs, so this only guards the arithmetic.
    const OscScaleSettings d;
    // Each lower bound is at least 1, so the divisions in `OscPlotScale` never divide by zero.
    return {fitted(settings.OSC_Max_mls, 1, 32, d.maxMls),
            fitted(settings.OSC_Max_RPM, 500, 8000, d.maxRpm),
            fitted(settings.OSC_Max_Deg, 1, 1540, d.maxDeg),
            fitted(settings.OSC_Max_Bar, 1, 255, d.maxBar)};
}

OscLambdaScale oscLambdaScale(std::string_view type) {
    struct Entry {
        std::string_view type;
        OscLambdaScale scale;
    };
    static const std::array<Entry, 4> table{{
        {"0 - 1 V", {5, false, "0 ", "1 "}},
        {"0 - 5 V +", {1, false, "0 ", "5 "}},
        {"0,8 - 1,6 V", {3, true, "0.8 ", "1.6 "}},
        {"KX-Z8", {1, false, "0 ", "5 "}},
    }};
    for (const Entry& e : table) {
        // Only an exact match of the type text counts.
        if (e.type == type) {
            return e.scale;
        }
    }
    // An unknown sensor: the trace lies on the bottom line.
    return {0, false, "0 ", "1 "};
}

OscGeometry oscGeometry(int width, int height, int gridStep) {
    OscGeometry g;
    g.width = width;
    g.height = height;
    // A 60-pixel left margin plus a 62-pixel right margin: with a 722 x 424 image, the plot width
    // is 600, the right edge is at 660, each row is 40 high and the plot is 400 high.
    g.plotWidth = width - 122;
    g.right = width - 62;
    g.rowHeight = (height - 24) / 10;
    g.plotHeight = g.rowHeight * 10;
    g.gridStep = oscGridStep(gridStep);
    g.divisionMs = oscDivisionMs(g.gridStep);
    // Ten divisions of `divisionMs` each at 100 ms per sample: 1000 ms per division gives 100
    // points, and 100 ms gives 10.
    g.capacity = g.divisionMs / 10;
    // With a 600-pixel plot and 1000 ms per division this gives 6 pixels per point, so point 100
    // lands on the right edge; an unusable image gets 0, which makes `pointAt` return -1.
    g.pixelsPerPoint = g.usable() ? g.plotWidth * 10.0 / g.divisionMs : 0.0;
    return g;
}

int OscGeometry::pointX(int k) const { return static_cast<int>(std::lround(k * pixelsPerPoint)); }

int OscGeometry::verticalLine(int k) const {
    return static_cast<int>(std::lround(plotWidth / 10.0 * k));
}

int OscGeometry::pointAt(int x, int last) const {
    if (last < 0 || pixelsPerPoint <= 0) {
        return -1;
    }
    // With 6 pixels per point, x 17 gives 2.83, which rounds to point 3; the result is then held
    // within 0..last.
    const long k = std::lround(x / pixelsPerPoint);
    return static_cast<int>(std::clamp<long>(k, 0, last));
}

int oscLambdaTopRow(const OscScaleSettings& scales) {
    int top = 1;
    for (int k = 1; k <= 10; ++k) {
        // Row k lies below 0 degC when k times the scale span is under 5500: with a top of 1000,
        // 1550k < 5500 holds up to k = 3; with 1540 it holds up to k = 2.
        if (k * (scales.maxDeg + TemperatureFloor) < TemperatureFloor * 10) {
            top = k;
        }
    }
    return top;
}

OscPlotScale::OscPlotScale(const OscGeometry& geometry, const OscScaleSettings& scales,
                           const OscLambdaScale& lambda)
    : plotHeight_(geometry.plotHeight), lambda_(lambda), lambdaTopRow_(oscLambdaTopRow(scales)) {
    // Pixels per raw unit: 400 / 8000 rpm gives 0.05, so 4000 rpm rises 200 pixels. The injection
    // span is `maxMls` x 100 because raw values are in 0.01 ms, and the temperature span runs from
    // -55 degC.
    const double ph = geometry.plotHeight;
    const auto set = [this](OscSignal s, double v) { scale_[static_cast<std::size_t>(s)] = v; };
    set(OscSignal::Rpm, ph / scales.maxRpm);
    set(OscSignal::Gas, ph / (scales.maxMls * 100.0));
    set(OscSignal::Petrol, ph / (scales.maxMls * 100.0));
    set(OscSignal::TempVaporizer, ph / (scales.maxDeg + TemperatureFloor));
    set(OscSignal::TempGas, ph / (scales.maxDeg + TemperatureFloor));
    set(OscSignal::PressDiff, ph / scales.maxBar);
    set(OscSignal::PressManifold, ph / scales.maxBar);
    // The lambda band: from the bottom up to the grid line of its top label.
    set(OscSignal::Lambda,
        static_cast<double>(lambdaTopRow_ * geometry.rowHeight) / LambdaFullScale);
}

int OscPlotScale::raw(OscSignal s, std::int16_t value) const {
    switch (s) {
        case OscSignal::TempVaporizer:
        case OscSignal::TempGas:
            // Shifts the scale so that -55.0 degC (raw -550) lands on the bottom line.
            return value + TemperatureFloor;
        case OscSignal::Lambda:
            // Live and replayed alike, so that a recording looks as it did when taken.
            return lambda_.offset ? (value - 80) * lambda_.multiplier * 2
                                  : value * lambda_.multiplier;
        default:
            return value;
    }
}

int OscPlotScale::row(OscSignal s, std::int16_t value) const {
    // For 4000 rpm on a 400-pixel plot this gives 400 - 200 = 200; values above full scale give
    // negative rows.
    return plotHeight_ - static_cast<int>(std::lround(raw(s, value) * scale(s)));
}

OscScaleLabels oscScaleLabels(const OscScaleSettings& scales, const OscLambdaScale& lambda) {
    OscScaleLabels labels;
    labels.lambdaTopRow = oscLambdaTopRow(scales);
    for (int k = 0; k <= 10; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // With `maxMls` 32, row 5 reads 16 and row 3 reads 10 (9.6 rounded).
        labels.injection[i] = std::to_string(roundedQuotient(long{k} * scales.maxMls, 10));
        labels.rpm[i] = std::to_string(roundedQuotient(long{k} * scales.maxRpm, 10));
        // `maxBar` is in 0.01 bar, so k x maxBar / 1000 is the row's pressure in bar: with 200,
        // row 5 reads "1.0".
        labels.pressure[i] = fixed(k * scales.maxBar / 1000.0, 1);
        // Hundredths of a degree.
        const long hundredths = long{k} * (scales.maxDeg + TemperatureFloor) - 100L * 55;
        if (hundredths >= 0) {
            labels.temperature[i] = std::to_string(roundedQuotient(hundredths, 100));
        } else {
            // Rows inside the band are flagged even when they carry no text; only the bottom row
            // and the band's top row get labels.
            labels.lambdaRow[i] = true;
            if (k == 0) {
                labels.temperature[i] = lambda.bottom;
            } else if (k == labels.lambdaTopRow) {
                labels.temperature[i] = lambda.top;
            }
        }
    }
    return labels;
}

std::vector<OscSlotPen> oscSlotsToDraw(bool live, bool slot1Loaded, bool slot2Loaded) {
    if (live) {
        return {{1, true}};
    }
    if (slot1Loaded && slot2Loaded) {
        return {{1, true}, {2, false}};
    }
    if (slot1Loaded) {
        return {{1, true}};
    }
    if (slot2Loaded) {
        return {{2, true}};
    }
    return {};
}

void OscTraces::reset(int capacity) {
    // A capacity of at least 1 keeps the screen's bounds from being negative; reserving capacity +
    // 1 lets a full screen grow without reallocating.
    capacity_ = std::max(capacity, 1);
    live_ = false;
    last_ = -1;
    for (auto& p : points_) {
        p.clear();
        p.reserve(static_cast<std::size_t>(capacity_) + 1);
    }
}

void OscTraces::appendLive(const OscSample& sample) {
    if (!live_) {
        // A replay on screen gives way to the live view.
        reset(capacity_);
        live_ = true;
    }
    auto& points = points_[0];
    // Indices 0 .. capacity: a full screen drops its first point.
    if (static_cast<int>(points.size()) > capacity_) {
        points.erase(points.begin());
    }
    points.push_back(sample);
    last_ = static_cast<int>(points.size()) - 1;
}

void OscTraces::showReplay(const OscReplayData& data) {
    reset(capacity_);
    // A read longer than the screen is cut to capacity + 1 points; when nothing was read `last_`
    // is -1, so each slot gets zero points.
    last_ = std::min(data.lastIndex(), capacity_);
    for (std::size_t s = 0; s < points_.size(); ++s) {
        const auto& read = data.samples[s];
        const std::size_t n = std::min(read.size(), static_cast<std::size_t>(last_ + 1));
        points_[s].assign(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

}  // namespace kx
