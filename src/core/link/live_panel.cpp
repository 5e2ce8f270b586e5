/*
 * Formats decoded live values into panel texts and colours, and keeps the diagnostic ranges that
 * choose those colours. Values are kept as integers in tenths or hundredths. fixedText writes them
 * exactly, and panelUnit gives each monitored value its decimals and unit key. When connected,
 * formatLivePanel checks each monitored value that has its check on against its LPG or CNG
 * thresholds. diagnosticRangesSection captures a DiagnosticRanges by reference for settings
 * loading and saving, so that object must outlive the section.
 */
#include "link/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "shell/key_value_table.h"

namespace kx {
namespace {

constexpr int AcceptablePair = 28;
constexpr int UnacceptablePair = 30;
constexpr int NormalGauge = 24;
constexpr int TransitionGauge = 25;

// Fixed-point text of value / 10^decimals with a "." separator, exact for any integer.
std::string fixedText(long long value, int decimals) {
    // Example: -1234 with 2 decimals gives magnitude 1234, fraction "34" and "-12.34". 5 with 2
    // decimals pads its fraction "5" to "05", giving "0.05".
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    const bool negative = value < 0;
    const auto raw = static_cast<unsigned long long>(value);
    // Negates in unsigned arithmetic, so even the most negative long long, whose signed negation
    // would overflow, gets its magnitude.
    const unsigned long long magnitude = negative ? 0ULL - raw : raw;
    const auto uscale = static_cast<unsigned long long>(scale);
    std::string fraction = std::to_string(magnitude % uscale);
    fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / uscale);
    if (decimals > 0) {
        text += "." + fraction;
    }
    return text;
}

std::string rangeKey(std::size_t n, const char* gas, int k) {
    // Keys are 1-based: n 0, "LPG" and k 0 give "Diagnostics_1_Range_LPG_1".
    return "Diagnostics_" + std::to_string(n + 1) + "_Range_" + gas + "_" + std::to_string(k + 1);
}

std::string checkKey(std::size_t n) { return "Diagnostics_Check_" + std::to_string(n + 1); }

// Kept steps in one unit of the panel: 10 for tenths, 100 for hundredths.
double stepsPerUnit(Monitored m) {
    double steps = 1.0;
    for (int i = 0; i < panelUnit(m).decimals; ++i) {
        steps *= 10.0;
    }
    return steps;
}

}  // namespace

std::array<DiagnosticRange, MonitoredCount> DiagnosticRanges::defaults() {
    // Rows follow the monitored order used by panelUnit and formatLivePanel, each in its kept
    // unit. Each row holds the check flag, then the LPG thresholds, then the CNG thresholds.
    return {{
        {true, {500, 700, 1000, 1200}, {500, 700, 1000, 1200}},
        {true, {100, 200, 500, 700}, {100, 200, 500, 700}},
        {true, {110, 120, 140, 160}, {150, 160, 180, 200}},
        {true, {10, 20, 40, 60}, {10, 20, 40, 60}},
        {true, {80, 100, 120, 140}, {120, 140, 160, 180}},
        {true, {1200, 1320, 1420, 1460}, {1200, 1320, 1420, 1460}},
    }};
}

RangeClass classifyRange(int value, const std::array<int, 4>& t) {
    // Example with {500, 700, 1000, 1200}: 800 is Normal, 600 and 1200 are Acceptable, and 500 and
    // 1201 are Unacceptable. The lowest threshold counts as Unacceptable; the highest still counts
    // as Acceptable.
    if (value >= t[1] && value <= t[2]) {
        return RangeClass::Normal;
    }
    if (value <= t[0] || value > t[3]) {
        return RangeClass::Unacceptable;
    }
    return RangeClass::Acceptable;
}

int rangeColourPair(RangeClass c) {
    static constexpr std::array<int, 3> Pairs{0, AcceptablePair, UnacceptablePair};
    // Indexed by the class's underlying value, so the array order must match the enum's order.
    return Pairs[static_cast<std::size_t>(c)];
}

SettingsSection diagnosticRangesSection(DiagnosticRanges& ranges) {
    SettingsSection s;
    s.position = SettingsPosition::DiagnosticsRanges;
    // Defaults come from a freshly constructed DiagnosticRanges.
    s.setDefaults = [&ranges] { ranges = DiagnosticRanges{}; };
    s.load = [&ranges](const KeyValueTable& table) {
        for (std::size_t n = 0; n < MonitoredCount; ++n) {
            DiagnosticRange& r = ranges.ranges[n];
            table.ReadBoolean(checkKey(n), r.check);
            for (int k = 0; k < 4; ++k) {
                table.ReadInteger(rangeKey(n, "LPG", k), r.lpg[static_cast<std::size_t>(k)]);
                table.ReadInteger(rangeKey(n, "CNG", k), r.cng[static_cast<std::size_t>(k)]);
            }
        }
    };
    // The comment lookup is ignored; each key is written with an empty comment.
    s.save = [&ranges](KeyValueTable& table, const CommentLookup&) {
        for (std::size_t n = 0; n < MonitoredCount; ++n) {
            const DiagnosticRange& r = ranges.ranges[n];
            table.SetKey(checkKey(n), booleanText(r.check), "");
            for (std::size_t k = 0; k < 4; ++k) {
                table.SetKey(rangeKey(n, "LPG", static_cast<int>(k)), std::to_string(r.lpg[k]), "");
            }
            for (std::size_t k = 0; k < 4; ++k) {
                table.SetKey(rangeKey(n, "CNG", static_cast<int>(k)), std::to_string(r.cng[k]), "");
            }
        }
    };
    return s;
}

// Example: 12345 us becomes 1234 and then "12.34". The last microsecond digit is dropped,
// truncating toward zero.
std::string formatInjectionTime(int us) { return fixedText(us / 10, 2); }
std::string formatHundredths(long long value) { return fixedText(value, 2); }
std::string formatTenths(long long value) { return fixedText(value, 1); }

PanelUnit panelUnit(Monitored m) {
    static constexpr std::array<PanelUnit, MonitoredCount> Units{{
        {1, "Dim_Degree_Short"},  // TempVaporizer
        {1, "Dim_Degree_Short"},  // TempGas
        {2, "Dim_Bar_Long"},      // PressVaporizer
        {2, "Dim_Bar_Long"},      // PressManifold
        {2, "Dim_Bar_Long"},      // PressDiff
        {2, "Dim_Volt_Short"},    // Supply
    }};
    return Units.at(static_cast<std::size_t>(m));
}

std::string inPanelUnit(Monitored m, long long kept) {
    return fixedText(kept, panelUnit(m).decimals);
}

double panelValue(Monitored m, long long kept) {
    return static_cast<double>(kept) / stepsPerUnit(m);
}

// Inverse of panelValue. Example: 1.235 bar times 100 is 123.5, which rounds away from zero to
// 124.
long long keptValue(Monitored m, double inUnit) { return std::llround(inUnit * stepsPerUnit(m)); }

LivePanelView formatLivePanel(const LiveData& decoded, const LiveExtras& extras,
                              const DiagnosticRanges& ranges, const PanelInputs& in) {
    // Without a controller every figure reads zero, whatever the table says for reading 0.
    const LiveData data = in.connected ? decoded : LiveData{};
    LivePanelView v;
    v.rpm.text = std::to_string(data.Rpm);
    v.gas.text = formatInjectionTime(data.GasMean);
    v.petrol.text = formatInjectionTime(data.PetrolMean);
    v.pressVap.text = inPanelUnit(Monitored::PressVaporizer, data.PressVaporizer);
    v.pressColl.text = inPanelUnit(Monitored::PressManifold, data.PressManifold);
    v.pressDiff.text = inPanelUnit(Monitored::PressDiff, data.PressDiff);
    v.tempVap.text = inPanelUnit(Monitored::TempVaporizer, data.TempVaporizer);
    v.tempGas.text = inPanelUnit(Monitored::TempGas, data.TempGas);
    v.tempInside.text = formatTenths(data.TempInside);
    v.power.text = inPanelUnit(Monitored::Supply, data.Supply);
    v.lambdaShown = in.lambdaSensor;
    v.lambda.text = in.lambdaSensor ? formatHundredths(data.Lambda) : std::string();

    // Injectors beyond the configured count get empty texts.
    const int injectors = std::clamp(in.injectors, 0, MaxInjectors);
    for (int i = 0; i < MaxInjectors; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        const bool shown = i < injectors;
        v.petrolTimes[idx] = shown ? formatInjectionTime(data.PetrolAvg[idx]) : std::string();
        v.gasTimes[idx] = shown ? formatInjectionTime(data.GasAvg[idx]) : std::string();
    }
    // The transition colour is used only while connected.
    v.gaugeColour = in.connected && in.gasPulsesInTransition ? TransitionGauge : NormalGauge;
    v.clockFrequency = in.connected ? extras.clockFrequencyText : "0";
    v.quartzErrorShown = in.connected && extras.quartzError;
    v.pressureVapCfg = formatHundredths(data.PressVaporizer);
    v.pressureColCfg = formatHundredths(data.PressManifold);
    const int levelRaw = in.connected ? extras.levelSensorRaw : 0;
    // Example: 1023 gives "5.00" and 512 gives "2.50".
    v.levelVoltage = decimalText(levelRaw * 5.0 / 1023.0, 2);
    if (in.reserveLevelSensor) {
        const double counter = in.connected ? extras.consumptionCounter : 0.0;
        v.levelCurrent = decimalText(counter * 32.0 / 3.6e9, 5);
    }

    // Colours are set only while connected and for ranges with their check on. Otherwise
    // colourPair keeps the view's default.
    if (in.connected) {
        const std::array<std::pair<int, PanelField*>, MonitoredCount> monitored{{
            {data.TempVaporizer, &v.tempVap},
            {data.TempGas, &v.tempGas},
            {data.PressVaporizer, &v.pressVap},
            {data.PressManifold, &v.pressColl},
            {data.PressDiff, &v.pressDiff},
            {data.Supply, &v.power},
        }};
        for (std::size_t n = 0; n < MonitoredCount; ++n) {
            const DiagnosticRange& r = ranges.ranges[n];
            if (r.check) {
                // The fuel setting chooses which threshold set applies.
                const auto& t = in.lpg ? r.lpg : r.cng;
                const RangeClass c = classifyRange(monitored[n].first, t);
                monitored[n].second->colourPair = rangeColourPair(c);
            }
        }
    }
    return v;
}

}  // namespace kx
