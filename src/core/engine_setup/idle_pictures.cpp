/*
 * Builds the idle pictures of the live-data panel from plain numbers. jetsPicture maps an injector
 * window to pixel spans and a marker, and lambdaFullScale with LambdaTrace converts lambda
 * voltages to row heights. IdlePictures::update runs both each pass.
 */
#include "engine_setup/idle_pictures.h"

#include <algorithm>

namespace kx {

JetsPicture jetsPicture(int width, InjectionWindow w, int rpm, int gas) {
    JetsPicture p;
    if (rpm >= JetsHiddenFromRpm || width <= 0) {
        return p;
    }
    p.visible = true;
    const int m = (w.low + w.high) / 2;
    const int start = w.low - m * 20 / 100;
    const int end = w.high + m * 20 / 100;
    // A window with high not above low can give an empty range: the picture is visible but has no
    // zones.
    if (end <= start) {
        return p;
    }
    const double k = static_cast<double>(width) / (end - start);
    auto at = [&](int us) { return static_cast<int>((us - start) * k); };
    p.zones.push_back({0, width, JetsUnacceptableColour});
    p.zones.push_back({at(w.low - m * 10 / 100), at(w.low), JetsAcceptableColour});
    p.zones.push_back({at(w.high), at(w.high + m * 10 / 100), JetsAcceptableColour});
    p.zones.push_back({at(w.low), at(w.high), JetsRecommendedColour});
    if (gas >= 1) {
        const int x = at(gas);
        // The clamp keeps the 6-pixel marker inside the width, so a gas time outside the range
        // sits at an edge.
        int from = x - 3;
        if (from < 1) {
            from = 1;
        } else if (x + 3 > width - 1) {
            from = width - 6;
        }
        p.marker = JetsSpan{from, from + 6, JetsMarkerColour};
    }
    return p;
}

// For example a divisor of 2 gives a full scale of 250.
int lambdaFullScale(int divisor) {
    if (divisor <= 0 || divisor > 10) {
        divisor = 1;
    }
    return 500 / divisor;
}

// Existing rows were computed for the old height, so they are discarded.
void LambdaTrace::resize(int width, int height) {
    width_ = width;
    height_ = height;
    rows_.clear();
}

void LambdaTrace::add(int lambda, int divisor) {
    if (capacity_ == 0) {
        return;
    }
    const int scale = lambdaFullScale(divisor);
    // For example a height of 100, margin 4, offset 2 and divisor 1 turn lambda 250 into drawn 48
    // and row 50. The long long product avoids int overflow.
    const long long drawn = static_cast<long long>(lambda) * (height_ - margin_) / scale;
    rows_.push_back(static_cast<int>(height_ - drawn - offset_));
    while (rows_.size() > capacity_) {
        rows_.pop_front();
    }
}

void IdlePictures::update(int rpm, int gas, int lambda, bool lambdaSensor, int divisor,
                          const std::string& injectorType) {
    // The traces receive samples only while a lambda sensor is configured. The jets picture is
    // rebuilt on every pass.
    if (lambdaSensor) {
        lambdaMain.add(lambda, divisor);
        lambdaDashboard.add(lambda, divisor);
    }
    jets = jetsPicture(jetsWidth, injectorWindow(injectorType), rpm, gas);
}

}  // namespace kx
