#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "layout/main_layout.h"
#include "shell/settings.h"

namespace kx {

inline constexpr int IndicatorCount = 13;
// The window's client size when it is made; its content keeps these proportions.
inline constexpr int IndicatorWidth = 160;
inline constexpr int IndicatorHeight = 120;
// The trend line holds this many latest values.
inline constexpr int TrendPoints = 50;

// A quantity a floating indicator shows (n = 1..13).
struct IndicatorQuantity {
    const char* captionKey;  // the window's caption (windows 12 and 13 compose theirs)
    const char* nameKey;     // the name on the name line, or nullptr
    const char* unitKey;     // the unit after ", " (or alone without a name), or nullptr
    const char* unitText;    // a fixed unit text, used when there is no unit key
    const char* digitSample; // the widest digits expected, for the font size
    int colourEntry;         // the colour-scheme entry, or -1 for `fixedColour`
    std::uint32_t fixedColour;  // 0xRRGGBB
};
const IndicatorQuantity& indicatorQuantity(int n);

using IndicatorText = std::function<std::string(const std::string& key)>;
// The window's caption; `obdLambda` when window 11 shows the OBD lambda of the correction mode.
std::string indicatorCaption(int n, const IndicatorText& text, bool obdLambda);
// The name and unit line.
std::string indicatorNameLine(int n, const IndicatorText& text, bool obdLambda);

// The window a data box of the dashboard opens (types 1..12), 0 for none.
int indicatorOfDataBox(int dataType);

// The three panels of a window's content at a given client size: digits, trend (with the image
// inset in it) and the name line.
struct IndicatorPanels {
    LayoutRect digits;
    LayoutRect trend;
    LayoutRect image;  // relative to the trend panel
    LayoutRect name;
};
IndicatorPanels indicatorPanels(int width, int height);

// The client height that keeps a window's proportions at a new width: the content is scaled by
// the new width over the one it was laid out for.
int indicatorHeightFor(int newWidth, int oldWidth, int oldHeight);

// The trend line: the last 50 values as vertical positions in the image, on a scale that only
// shrinks, so the largest value seen fills the height.
class IndicatorTrend {
  public:
    explicit IndicatorTrend(int imageHeight = 0) { reset(imageHeight); }
    void reset(int imageHeight);
    // Adds a value (in the live data's own unit). An image too low to draw in keeps no points.
    void add(long long value);
    int count() const { return count_ + 1; }
    int point(int i) const { return points_[static_cast<std::size_t>(i)]; }
    double scale() const { return scale_; }
    int imageHeight() const { return imageHeight_; }

  private:
    std::array<int, TrendPoints + 1> points_{};
    int count_ = -1;
    double scale_ = 0;
    int imageHeight_ = 0;
};

// The numeric value of a received text for the trend: the number x 100, rounded; none when the
// text is not a number.
std::optional<long long> trendValueOfText(const std::string& text);

// Keeps a window on the given (visible) area: as large as it fits, then moved inside it.
LayoutRect clampToArea(const LayoutRect& window, const LayoutRect& area);

// Which indicator windows are open and where, as the settings file keeps them.
struct IndicatorPlace {
    bool open = false;
    std::optional<int> left, top, width, height;
};

class FloatingIndicators {
  public:
    std::array<IndicatorPlace, IndicatorCount> places{};
    // Set at shutdown: windows destroyed then stay remembered.
    bool shuttingDown = false;

    IndicatorPlace& place(int n) { return places[static_cast<std::size_t>(n - 1)]; }
    const IndicatorPlace& place(int n) const { return places[static_cast<std::size_t>(n - 1)]; }
    // Any window open (the live data reads it).
    bool anyOpen() const;

    // Reads the flags and positions (keys "Form_ICO_Flag_" + n, ..._Left_, _Top_, _Width_,
    // _Height_); writes those of the open windows and removes the others' keys.
    void load(const KeyValueTable& table);
    void save(KeyValueTable& table) const;
};

// The section of the settings file that keeps the indicator windows.
SettingsSection floatingIndicatorsSection(FloatingIndicators& indicators);

// The user closed window n: its keys leave the settings file at once (load, delete, save), so it
// does not come back even if the program ends abnormally. False when the file could not be
// written; a missing file needs nothing.
bool forgetIndicator(const std::filesystem::path& settingsFile, int n);

}  // namespace kx
