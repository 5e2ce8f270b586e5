#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "config/catalogues.h"

namespace kx {

// The jets indicator: where the mean gas time lies against the idle window of the injector
// (`injectorWindow` of the configured type).
// Pixel spans are [from, to) of the picture's width; colours are scheme colours.
struct JetsSpan {
    int from = 0;
    int to = 0;
    int colour = 0;
    bool operator==(const JetsSpan&) const = default;
};
struct JetsPicture {
    // Hidden from 1200 rpm on.
    bool visible = false;
    // Drawn in order: the whole picture (unacceptable), the two acceptable margins, the
    // recommended window.
    std::vector<JetsSpan> zones;
    // The gas time's marker, 6 pixels wide, when there is a gas time.
    std::optional<JetsSpan> marker;
};
inline constexpr int JetsUnacceptableColour = 30;
inline constexpr int JetsAcceptableColour = 28;
inline constexpr int JetsRecommendedColour = 26;
inline constexpr int JetsMarkerColour = 32;
inline constexpr int JetsHiddenFromRpm = 1200;
JetsPicture jetsPicture(int width, InjectionWindow window, int rpm, int gasMeanUs);

// Full scale of the lambda traces in 0.01 V: 500 div the configuration's lambda divisor (a
// divisor of 0, below 0 or above 10 counts as 1).
int lambdaFullScale(int divisor);

// A rolling lambda trace: samples enter at the right and the oldest leaves at the left once the
// trace is full. The main window's holds 100 samples drawn with a margin of 4 and an offset of 2,
// the dashboard's 80 with 2 and 1.
class LambdaTrace {
  public:
    LambdaTrace(std::size_t capacity, int margin, int offset)
        : capacity_(capacity), margin_(margin), offset_(offset) {}
    static LambdaTrace mainWindow() { return {100, 4, 2}; }
    static LambdaTrace dashboard() { return {80, 2, 1}; }

    // A new picture size empties the trace.
    void resize(int width, int height);
    // A live lambda voltage (0.01 V) with the configuration's divisor.
    void add(int lambda, int divisor);
    // Heights (rows from the top) of the samples held, oldest first.
    const std::deque<int>& rows() const { return rows_; }
    double xStep() const { return capacity_ == 0 ? 0.0 : static_cast<double>(width_) / capacity_; }
    std::size_t capacity() const { return capacity_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    std::size_t capacity_;
    int margin_;
    int offset_;
    int width_ = 0;
    int height_ = 0;
    std::deque<int> rows_;
};

// The idle pictures of the live-data panel, brought up to date once per pass of the main cycle:
// the two lambda traces (while a lambda sensor is configured) and the jets indicator.
struct IdlePictures {
    LambdaTrace lambdaMain = LambdaTrace::mainWindow();
    LambdaTrace lambdaDashboard = LambdaTrace::dashboard();
    int jetsWidth = 0;
    JetsPicture jets;
    // One pass: the live speed, mean gas time and lambda voltage, and what the configuration
    // says of the lambda sensor and the injectors.
    void update(int rpm, int gasMeanUs, int lambda, bool lambdaSensor, int lambdaDivisor,
                const std::string& injectorType);
};

}  // namespace kx
