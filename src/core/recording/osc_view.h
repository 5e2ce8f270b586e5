#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recording/osc_replay.h"
#include "recording/osc_sample.h"
#include "shell/settings.h"

namespace kx {

// The oscilloscope picture's arithmetic: where the plot stands in its image, how many points a
// screen holds, where each value lands, the scale labels, and the points on screen. The window
// only paints what these give.

// Time per grid division of a grid position 1..7 (100 ms .. 10 s); any other position counts as
// position 4 (1 s).
int oscGridStep(int position);
int oscDivisionMs(int position);

// The four full scales of the settings.
struct OscScaleSettings {
    int maxMls = 32;    // both injection traces, ms
    int maxRpm = 8000;  // engine speed, rpm
    int maxDeg = 1000;  // top of the temperature scale, 0.1 degC (the bottom is -55 degC)
    int maxBar = 200;   // both pressure traces, 0.01 bar
};
OscScaleSettings oscScaleSettingsOf(const Settings_Class& settings);

// How the lambda trace is scaled for the configured sensor type: the raw value is the stored
// voltage times the multiplier (less 0.80 V first for "0,8 - 1,6 V", doubled), 500 raw units at
// the top of the lambda band; the band's bottom and top labels.
struct OscLambdaScale {
    int multiplier = 0;
    bool offset = false;
    std::string bottom = "0 ";
    std::string top = "1 ";
};
OscLambdaScale oscLambdaScale(std::string_view type);

// Where the plot stands in an image of W x H pixels.
struct OscGeometry {
    int width = 0;
    int height = 0;
    // PW = W - 122, from x 60 to R = W - 62.
    int plotWidth = 0;
    int right = 0;
    // RH = (H - 24) div 10, PH = 10 RH; the plot is PW x (PH + 1) at (60, 10).
    int rowHeight = 0;
    int plotHeight = 0;
    int gridStep = 4;
    int divisionMs = 1000;
    // Points per screen (the last index a screen shows).
    int capacity = 100;
    // P = PW x 10 / (ms per division).
    double pixelsPerPoint = 0;

    static constexpr int Left = 60;
    static constexpr int Top = 10;

    // An image too small for a plot draws no traces.
    bool usable() const { return plotWidth >= 1 && rowHeight >= 1; }
    // X of point k: round(k P).
    int pointX(int k) const;
    // X of the vertical grid line k = 1..9.
    int verticalLine(int k) const;
    // Y of the horizontal grid line k = 0 (bottom) .. 10 (top).
    int gridRowY(int k) const { return plotHeight - k * rowHeight; }
    // The point nearest to x within 0..last.
    int pointAt(int x, int last) const;
};
OscGeometry oscGeometry(int width, int height, int gridStep);

// Pixels per raw unit of each signal and the pixel row of a value.
class OscPlotScale {
public:
    OscPlotScale(const OscGeometry& geometry, const OscScaleSettings& scales,
                 const OscLambdaScale& lambda);

    // The value the scale applies to: temperatures from -55 degC, lambda by the sensor type.
    int raw(OscSignal s, std::int16_t value) const;
    double scale(OscSignal s) const { return scale_[static_cast<std::size_t>(s)]; }
    // PH - round(raw x scale); values beyond full scale land outside 0..PH.
    int row(OscSignal s, std::int16_t value) const;
    // The grid row at the top of the lambda band (the highest row below 0 degC).
    int lambdaTopRow() const { return lambdaTopRow_; }

private:
    std::array<double, OscSignalCount> scale_{};
    int plotHeight_ = 0;
    OscLambdaScale lambda_;
    int lambdaTopRow_ = 0;
};

// The texts of the four scale columns, row k = 0 (bottom) .. 10 (top). In the temperature column
// the rows below 0 degC carry the lambda band instead (its bottom and top labels).
struct OscScaleLabels {
    std::array<std::string, 11> injection;
    std::array<std::string, 11> rpm;
    std::array<std::string, 11> pressure;
    std::array<std::string, 11> temperature;
    std::array<bool, 11> lambdaRow{};
    int lambdaTopRow = 0;
};
OscScaleLabels oscScaleLabels(const OscScaleSettings& scales, const OscLambdaScale& lambda);

// The highest grid row whose temperature is below 0 degC (never below row 1).
int oscLambdaTopRow(const OscScaleSettings& scales);

// Which slots a redraw draws, in order, and with which pen: the live view draws slot 1; two
// recordings draw slot 1 solid and slot 2 dash-dot; a single recording is drawn solid.
struct OscSlotPen {
    int slot;
    bool solid;
};
std::vector<OscSlotPen> oscSlotsToDraw(bool live, bool slot1Loaded, bool slot2Loaded);

// The points on screen: one shared count for both slots. The live view appends to slot 1 and,
// once the screen is full, drops its first point; a replay shows what was read.
class OscTraces {
public:
    explicit OscTraces(int capacity = 100) { reset(capacity); }

    // Empty, for a screen of `capacity` + 1 points.
    void reset(int capacity);
    int capacity() const { return capacity_; }
    // L: the index of the last point, -1 when empty.
    int last() const { return last_; }
    bool live() const { return live_; }

    // The live view's next point (slot 1).
    void appendLive(const OscSample& sample);
    // The samples a replay read, both slots in step.
    void showReplay(const OscReplayData& data);

    // The points of a slot (1 or 2), at most capacity + 1.
    const std::vector<OscSample>& points(int slot) const { return points_[slot == 2 ? 1 : 0]; }

private:
    int capacity_ = 100;
    bool live_ = false;
    int last_ = -1;
    std::array<std::vector<OscSample>, 2> points_;
};

}  // namespace kx
