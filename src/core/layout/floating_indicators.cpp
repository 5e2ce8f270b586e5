/*
 * Describes the thirteen floating indicator windows and keeps where they sit. A fixed table, read
 * by window number minus one, feeds the caption and name-line builders. Pure helpers size each
 * window's panels, rescale its height and keep it on screen, and IndicatorTrend turns values from
 * trendValueOfText into vertical positions. FloatingIndicators moves one place per window to and
 * from a key-value table, under keys of a stem plus the window number; forgetIndicator edits the
 * file directly when a window closes.
 */
#include "layout/floating_indicators.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "shell/key_value_table.h"

namespace kx {
namespace {

constexpr std::array<IndicatorQuantity, IndicatorCount> kQuantities = {{
    {"Label_GEN_RPM", nullptr, "Dim_RPM_Short", "", "8000", 0, 0},
    {"Label_GEN_PETROL", nullptr, "Dim_MS_Short", "", "25.00", 20, 0},
    {"Label_GEN_GAS", nullptr, "Dim_MS_Short", "", "32.00", 22, 0},
    {"Label_GEN_Temp", "Label_GEN_TempVap", nullptr, "\xC2\xB0" "C", "155.5", 9, 0},
    {"Label_GEN_Temp", "Label_GEN_TempGas", nullptr, "\xC2\xB0" "C", "155.5", 10, 0},
    {"Label_GEN_Temp", "Label_GEN_TempInside", nullptr, "\xC2\xB0" "C", "155.5", 11, 0},
    {"Label_GEN_Pressure", "Label_GEN_PressureVap", "Dim_Bar_Long", "", "4.00", 5, 0},
    {"Label_GEN_Pressure", "Label_GEN_PressureCollector", "Dim_Bar_Long", "", "4.00", 6, 0},
    {"Label_GEN_Pressure", "Label_GEN_PressureDifferent", "Dim_Bar_Long", "", "4.00", 7, 0},
    {"Label_GEN_Power", "Label_GEN_Voltage", "Dim_Volt_Long", "", "14.00", 2, 0},
    {"Label_GEN_Liambda", "Label_GEN_Liambda", "Dim_Volt_Long", "", "5.00", 3, 0},
    {"OBD_Factor_IR", nullptr, nullptr, "%", "50", -1, 0xFF00FF},
    {"OBD_Factor_PW", nullptr, nullptr, "%", "50", -1, 0x8022DD},
}};

// Stems are used by index: 0 flag, 1 left, 2 top, 3 width, 4 height; the last two stems are only
// ever deleted, never read or written.
const char* const kKeys[] = {"Form_ICO_Flag_", "Form_ICO_Left_", "Form_ICO_Top_",
                             "Form_ICO_Width_", "Form_ICO_Height_", "Form_ICO_Size_Dig_",
                             "Form_ICO_Size_Dim_"};

// Example: key("Form_ICO_Left_", 3) gives "Form_ICO_Left_3".
std::string key(const char* stem, int n) { return stem + std::to_string(n); }

constexpr const char* kObdLambda = "OBD KX-Z8";

}  // namespace

const IndicatorQuantity& indicatorQuantity(int n) {
    // Out-of-range numbers are clamped, not rejected: 0 reads window 1's entry, 20 reads window
    // 13's.
    return kQuantities[static_cast<std::size_t>(std::clamp(n, 1, IndicatorCount) - 1)];
}

std::string indicatorCaption(int n, const IndicatorText& text, bool obdLambda) {
    if (n == 11 && obdLambda) {
        return kObdLambda;
    }
    const IndicatorQuantity& q = indicatorQuantity(n);
    // The test uses the raw n, so 20 also gets the "OBD" prefix, with entry 13.
    if (n >= 12) {
        return "OBD " + text("Correction") + " " + text(q.captionKey);
    }
    return text(q.captionKey);
}

std::string indicatorNameLine(int n, const IndicatorText& text, bool obdLambda) {
    if (n == 11 && obdLambda) {
        return std::string(kObdLambda) + ", " + text("Dim_Volt_Long");
    }
    const IndicatorQuantity& q = indicatorQuantity(n);
    // Window 12 has no name or unit key, so its line is just "%"; window 1 has no name, so its
    // line is the looked-up unit alone.
    const std::string unit = q.unitKey != nullptr ? text(q.unitKey) : std::string(q.unitText);
    return q.nameKey != nullptr ? text(q.nameKey) + ", " + unit : unit;
}

int indicatorOfDataBox(int dataType) {
    // Types 0 and 6 and anything outside 0..12 open no window; type 3 opens window 2.
    constexpr std::array<int, 13> windows = {0, 1, 3, 2, 10, 11, 0, 4, 5, 6, 7, 8, 9};
    return dataType >= 0 && dataType < static_cast<int>(windows.size())
               ? windows[static_cast<std::size_t>(dataType)]
               : 0;
}

IndicatorPanels indicatorPanels(int width, int height) {
    IndicatorPanels p;
    // A 2-pixel margin surrounds every panel; at 160x120 this gives digits 156x66 and trend
    // 156x27, truncated.
    const int inner = std::max(0, width - 4);
    const int digits = height * 55 / 100;
    const int trend = height * 23 / 100;
    p.digits = {2, 2, inner, digits};
    p.trend = {2, p.digits.bottom() + 2, inner, trend};
    p.image = {2, 2, std::max(0, inner - 4), std::max(0, trend - 4)};
    // The name line gets what is left after four 2-pixel gaps: 19 high at y 99 for a 120-high
    // window.
    p.name = {2, p.trend.bottom() + 2, inner, std::max(0, height - digits - trend - 8)};
    return p;
}

int indicatorHeightFor(int newWidth, int oldWidth, int oldHeight) {
    if (oldWidth <= 0) {
        return oldHeight;
    }
    // Example: 120 high at width 160 becomes 150 at width 200.
    return static_cast<int>(std::lround(static_cast<double>(oldHeight) * newWidth / oldWidth));
}

void IndicatorTrend::reset(int imageHeight) {
    imageHeight_ = imageHeight;
    points_.fill(0);
    count_ = -1;
    // A count_ of -1 means empty; the starting scale fits values up to 2 into the drawable height.
    scale_ = (imageHeight - 4) / 2.0;
}

void IndicatorTrend::add(long long value) {
    const int room = imageHeight_ - 4;
    // Too low to draw in: no scale can be found.
    if (room <= 0) {
        return;
    }
    // Once 50 points are held, all shift down one, dropping the oldest, and the new one takes slot
    // 49.
    if (count_ < TrendPoints - 1) {
        ++count_;
    } else {
        std::copy(points_.begin() + 1, points_.begin() + TrendPoints, points_.begin());
    }
    const double v = static_cast<double>(value);
    // Only an overshooting value shrinks the scale, and stored points keep their older positions.
    // Example: height 27 gives room 23 and scale 11.5; adding 500 sets the scale to 0.046 and
    // stores 0, the top; adding 250 then stores 27 - 12 - 4 = 11.
    if (v * scale_ > room) {
        scale_ = room / v;
    }
    points_[static_cast<std::size_t>(count_)] =
        imageHeight_ - static_cast<int>(std::lround(v * scale_)) - 4;
}

std::optional<long long> trendValueOfText(const std::string& text) {
    std::string s = text;
    // A decimal comma becomes a point; only spaces are trimmed, so a tab makes the text fail.
    std::replace(s.begin(), s.end(), ',', '.');
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const auto last = s.find_last_not_of(' ');
    s = s.substr(first, last - first + 1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must parse and be finite: "4,5" gives 450, "4,5 V" gives none.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return std::llround(v * 100);
}

LayoutRect clampToArea(const LayoutRect& window, const LayoutRect& area) {
    LayoutRect r = window;
    // Size is clamped first so the position range has room: a 300-wide window at x 900 in a
    // 1024-wide area from 0 moves to 724.
    r.width = std::clamp(r.width, 1, std::max(1, area.width));
    r.height = std::clamp(r.height, 1, std::max(1, area.height));
    r.x = std::clamp(r.x, area.x, area.right() - r.width);
    r.y = std::clamp(r.y, area.y, area.bottom() - r.height);
    return r;
}

bool FloatingIndicators::anyOpen() const {
    return std::any_of(places.begin(), places.end(), [](const auto& p) { return p.open; });
}

void FloatingIndicators::load(const KeyValueTable& table) {
    for (int n = 1; n <= IndicatorCount; ++n) {
        // Each place starts from defaults, so a position key the table does not report leaves that
        // field empty.
        IndicatorPlace p;
        table.ReadBoolean(key(kKeys[0], n), p.open);
        const auto read = [&](const char* stem, std::optional<int>& field) {
            int value = 0;
            if (table.ReadInteger(key(stem, n), value)) {
                field = value;
            }
        };
        read(kKeys[1], p.left);
        read(kKeys[2], p.top);
        read(kKeys[3], p.width);
        read(kKeys[4], p.height);
        place(n) = p;
    }
}

void FloatingIndicators::save(KeyValueTable& table) const {
    for (int n = 1; n <= IndicatorCount; ++n) {
        const IndicatorPlace& p = place(n);
        // A closed window keeps no keys: every stem is deleted for n, repeatedly, so duplicates go
        // too.
        if (!p.open) {
            for (const char* stem : kKeys) {
                while (table.DeleteKey(key(stem, n))) {
                }
            }
            continue;
        }
        // An empty position field writes nothing and leaves any existing key as it is.
        table.SetKey(key(kKeys[0], n), booleanText(true), {});
        const std::pair<const char*, const std::optional<int>*> fields[] = {
            {kKeys[2], &p.top}, {kKeys[1], &p.left}, {kKeys[3], &p.width}, {kKeys[4], &p.height}};
        for (const auto& [stem, value] : fields) {
            if (value->has_value()) {
                table.SetKey(key(stem, n), std::to_string(**value), {});
            }
        }
    }
}

SettingsSection floatingIndicatorsSection(FloatingIndicators& indicators) {
    SettingsSection section;
    section.position = SettingsPosition::FloatingIndicators;
    // The lambdas hold a reference, so indicators must outlive the section.
    section.setDefaults = [&indicators] { indicators.places = {}; };
    section.load = [&indicators](const KeyValueTable& table) { indicators.load(table); };
    section.save = [&indicators](KeyValueTable& table, const CommentLookup&) {
        indicators.save(table);
    };
    return section;
}

bool forgetIndicator(const std::filesystem::path& settingsFile, int n) {
    KeyValueTable table;
    if (!table.LoadTable(settingsFile)) {
        // Failing to load is fine only when the file does not exist.
        return !std::filesystem::exists(settingsFile);
    }
    bool changed = false;
    for (const char* stem : kKeys) {
        while (table.DeleteKey(key(stem, n))) {
            changed = true;
        }
    }
    // The file is rewritten only when a key was removed.
    return !changed || table.SaveTable(settingsFile);
}

}  // namespace kx
