/*
 * Turns the latest live values, configuration and connection state gathered in DashboardInputs
 * into what dashboard objects show: the label text with its unit suffix, a range colouring, and
 * whether an object or instrument is visible. A data box's type number selects the value. Types
 * with a monitored range are classified against the LPG or CNG limits of that range. Small drawing
 * calculations also live here: the DIN1 level, the tachometer needle angle and where a pick panel
 * opens beside a box. Every function is free and keeps no state between calls.
 */
#include "dashboard/dashboard_values.h"

#include <algorithm>
#include <cmath>

#include "config/catalogues.h"

namespace kx {

namespace {

// Without a translation function the key itself is shown, so labels still read when no language is
// loaded.
std::string textOf(const DashboardInputs& in, const std::string& key) {
    return in.text ? in.text(key) : key;
}

// Data types 4, 7, 8, 10, 11, 12 are checked against the live-data ranges.
std::optional<Monitored> monitoredOf(int type) {
    // Only these six types carry a diagnostic range; any other type gets no range colour in
    // dataBoxLabel.
    switch (type) {
        case 4: return Monitored::Supply;
        case 7: return Monitored::TempVaporizer;
        case 8: return Monitored::TempGas;
        case 10: return Monitored::PressVaporizer;
        case 11: return Monitored::PressManifold;
        case 12: return Monitored::PressDiff;
        default: return std::nullopt;
    }
}

// Counters are kept in minutes: 90 minutes gives 1.5 hours, formatted to two decimals.
std::string hours(std::int32_t minutes) { return decimalText(minutes / 60.0, 2); }

}  // namespace

std::string dimensionSuffix(Dimension d,
                            const std::function<std::string(const std::string&)>& text) {
    // Same fallback as textOf: a missing translation function yields the raw key.
    const auto t = [&](const char* key) { return text ? text(key) : std::string(key); };
    switch (d) {
        case Dimension::None: return {};
        case Dimension::Rpm: return " " + t("Dim_RPM_Short");
        case Dimension::Ms: return " " + t("Dim_MS_Short");
        case Dimension::Volt: return " " + t("Dim_Volt_Short");
        case Dimension::Bar: return " " + t("Dim_Bar_Long");
        case Dimension::Celsius: return " \u00B0\u0421";
    }
    return {};
}

std::string textBoxLabel(const FreeObject& o, const DashboardInputs& in) {
    const std::string suffix = dimensionSuffix(dimensionOf(o), in.text);
    // A text box without a caption shows only its unit, without the leading blank, so a suffix "
    // X" becomes "X"; with no unit the label stays empty.
    if (o.caption.empty()) {
        return suffix.empty() ? suffix : suffix.substr(1);
    }
    return textOf(in, o.caption) + suffix;
}

LabelLook dataBoxLabel(const FreeObject& o, const DashboardInputs& in) {
    LabelLook look;
    const int type = dataTypeOf(o);
    // Type 0 (an unknown or out-of-range data type), or missing live or configuration data, leaves
    // the label empty and uncoloured.
    if (type == 0 || in.live == nullptr || in.configuration == nullptr) {
        return look;
    }
    const LiveData& d = *in.live;
    const Configuration_Class& c = *in.configuration;
    switch (type) {
        case 1: look.text = std::to_string(d.Rpm); break;
        case 2: look.text = formatInjectionTime(d.GasMean); break;
        case 3: look.text = formatInjectionTime(d.PetrolMean); break;
        case 4: look.text = formatHundredths(d.Supply); break;
        case 5: look.text = formatHundredths(d.Lambda); break;
        // The raw level reading is scaled to 0..5: 1023 gives 5.00, and 512 gives 2.50.
        case 6: look.text = decimalText(static_cast<double>(d.LevelRaw) * 5.0 / 1023.0, 2); break;
        case 7: look.text = formatTenths(d.TempVaporizer); break;
        case 8: look.text = formatTenths(d.TempGas); break;
        case 9: look.text = formatTenths(d.TempInside); break;
        case 10: look.text = formatHundredths(d.PressVaporizer); break;
        case 11: look.text = formatHundredths(d.PressManifold); break;
        case 12: look.text = formatHundredths(d.PressDiff); break;
        case 13:
            look.text = in.portName;
            // The port name takes the red warning while the port is closed.
            look.portWarning = !in.portOpen;
            break;
        case 14: look.text = in.controllerName; break;
        case 15: look.text = in.firmwareVersion; break;
        case 16: look.text = in.firmwareDate; break;
        case 17: look.text = hours(c.Work_Gas); break;
        case 18: look.text = hours(c.Work_Petrol); break;
        case 19: look.text = c.Inject_Type; break;
        case 20: look.text = c.Level_Type; break;
        case 21: look.text = c.LPG_on ? "LPG" : "CNG"; break;
        case 22: look.text = c.Liambda_Type; break;
        case 23: look.text = c.RPM_Source; break;
        case 24:
            look.text = textOf(in, c.Sensor_OFF ? "F1_DSG_Sensor_OFF" : "F1_DSG_Sensor_ON");
            break;
        case 25: look.text = mapSensorShown(c.Pressure_1_Bar); break;
        default: break;
    }
    // Only the measured values 1..12 take a unit; names, versions and set-up facts are shown bare.
    if (type <= 12) {
        look.text += dimensionSuffix(dimensionOf(o), in.text);
    }
    // Range colouring applies only when ranges are supplied and the range's check flag is on; the
    // gas type picks the LPG or CNG limits.
    if (const auto m = monitoredOf(type); m && in.ranges != nullptr) {
        const DiagnosticRange& r = in.ranges->ranges[static_cast<std::size_t>(*m)];
        if (r.check) {
            // Indexed by the Monitored value, so the order of these members must follow that
            // enumeration's order.
            static constexpr std::array<int LiveData::*, MonitoredCount> Fields{
                &LiveData::TempVaporizer, &LiveData::TempGas,   &LiveData::PressVaporizer,
                &LiveData::PressManifold, &LiveData::PressDiff, &LiveData::Supply};
            const int value = d.*Fields[static_cast<std::size_t>(*m)];
            look.rangePair = rangeColourPair(classifyRange(value, c.LPG_on ? r.lpg : r.cng));
        }
    }
    return look;
}

bool conditionFlag(int condition, const DashboardInputs& in) {
    // Conditions 15 and 16 come from the connection state rather than the configuration, which is
    // why their table entries have no flag key.
    if (condition == 15) {
        return in.portOpen;
    }
    if (condition == 16) {
        return in.connected;
    }
    const std::string key = conditionFlagKey(condition);
    // Condition 0 and unknown numbers have an empty key and count as not set.
    if (key.empty() || in.configuration == nullptr) {
        return false;
    }
    const FieldDef* f = findField(key);
    // A field counts as set when its numeric value is non-zero.
    return f != nullptr && numberOf(*in.configuration, *f) != 0;
}

bool objectShown(const FreeObject& o, const DashboardInputs& in) {
    const int condition = conditionOf(o);
    // Condition 0 means unconditional; otherwise an object with shownWhen false shows exactly
    // while the flag is clear.
    return condition == 0 || conditionFlag(condition, in) == o.shownWhen;
}

bool instrumentShown(const Design& d, Instrument i, const Configuration_Class& c) {
    // An instrument without a rectangle in the design is never shown, whatever the configuration
    // says.
    if (!d.instrument(i)) {
        return false;
    }
    if (i == Instrument::LambdaScope) {
        return c.Liambda_Sensor;
    }
    if (i == Instrument::Din1) {
        return c.Level_DIN1;
    }
    return true;
}

int din1Level(std::uint32_t consumption, int levelEtalon) {
    const auto b = static_cast<long long>(std::nearbyint(consumption * 0.000032));
    const auto d = static_cast<long long>(std::nearbyint(levelEtalon * 67.10886));
    // A non-positive reference would divide by zero, so the level is 0 instead; levelEtalon 0
    // gives 0.
    if (d <= 0) {
        return 0;
    }
    // The consumed share is taken from 100 and clamped: zero consumption gives 100, shown as 99,
    // and consumption at or above the reference gives 0.
    return static_cast<int>(std::clamp(100 - (b * 100) / d, 0LL, 99LL));
}

double tachometerAngle(int rpm) {
    const int r = std::clamp(rpm, 0, 8000);
    // The needle sweeps 240 degrees over 0..8000 rpm: 4000 rpm gives 300 - 120 = 180 degrees, and
    // negative rpm counts as 0.
    return 300.0 - r * 240.0 / 8000.0;
}

std::optional<QuickPick> quickPickOf(int dataType, int firmware) {
    QuickPick p;
    switch (dataType) {
        case 19: p = {"Inject_Type", injectorTypeList()}; break;
        case 20: p = {"Level_Type", offeredLevelSensors(firmware)}; break;
        case 21: p = {"LPG_on", {"LPG", "CNG"}}; break;
        case 22: p = {"Liambda_Type", lambdaTypeList()}; break;
        case 23: p = {"RPM_Source", rpmSourceList()}; break;
        case 25:
            p.key = "Map_Type";
            for (const auto& s : mapSensorCatalogue()) {
                // Only the first three catalogue entries are offered, in catalogue order.
                if (p.choices.size() < 3) {
                    p.choices.push_back(s.name);
                }
            }
            break;
        default: return std::nullopt;
    }
    return p;
}

std::pair<int, int> besideBox(int boxLeft, int boxTop, int boxW, int boxH, int w, int h, int areaW,
                              int areaH) {
    int left = boxLeft + boxW;
    // Example: a box at left 100 and 50 wide, with a panel 80 wide, in an area 200 wide. 150 + 80
    // exceeds 200, so the panel goes to the box's left at 20; max keeps it from starting before 0.
    if (left + w > areaW) {
        left = std::max(0, boxLeft - w);
    }
    int top = boxTop;
    if (top + h > areaH) {
        top = std::max(0, boxTop + boxH - h);
    }
    return {left, top};
}

}  // namespace kx
