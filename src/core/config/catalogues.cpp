/*
 * Holds the injector catalogue and turns a chosen injector into the timing fields of a
 * configuration. PWM values are converted between ticks, percent and kHz for the two firmware tick
 * rates. There are also helpers for the level-sensor and MAP-sensor lists. Injector lookups match
 * the exact name, with 1-based positions and 0 for an unknown name. `selectInjectorType` applies
 * the factory defaults and then the type's timing. For every type but "ANOTHER" the second step
 * overwrites the four timing fields, so the defaults only survive for the user's own injector.
 */
#include "config/catalogues.h"

#include <cstdio>

#include "link/features.h"

namespace kx {
namespace {

constexpr InjectionWindow DefaultWindow{4000, 5500};
constexpr int DefaultOffsetTenthsMs = 20;

// From firmware 400 the driver ticks eight times as fast; the on-time is held at half the rate.
constexpr int PeriodFactor400 = 8;
constexpr int DutyFactor400 = 2;

const InjectorEntry* findInjector(std::string_view name) {
    const int pos = injectorPosition(name);
    // Positions are 1-based; 0 means not catalogued and yields no entry.
    return pos == 0 ? nullptr : &injectorCatalogue()[static_cast<std::size_t>(pos - 1)];
}

}  // namespace

const std::vector<InjectorEntry>& injectorCatalogue() {
    static const std::vector<InjectorEntry> list{
        {"VALTEK 3 Om", false, 0, 0, 0, 0, 4500, 5500, 20},
        {"MATRIX", false, 0, 0, 0, 0, 3500, 5000, 20},
        {"REG", false, 0, 0, 0, 0, 4000, 5500, 20},
        {"MEMBRANE", false, 0, 0, 0, 0, 4000, 5500, 20},
        {"ZAVOLI", false, 0, 0, 0, 0, 4000, 5500, 20},
        {"VALTEK 1 Om", true, 2000, 4000, 120, 100, 4000, 5000, 10},
        {"PLANIjet", true, 3000, 4000, 168, 140, 3500, 5000, 10},
        {"RAIL IG1 3 Om", true, 4000, 6000, 280, 140, 4500, 5500, 20},
        {"KEIHIN", true, 2500, 3500, 80, 66, 3000, 4500, 10},
        {"RAIL IG3 2.8 Om", true, 4000, 5000, 280, 140, 4000, 5000, 15},
        {"Tartarini EVO 07", true, 3500, 5000, 280, 140, 4000, 5500, 20},
        {"VALTEK 34", true, 3000, 4000, 120, 100, 4000, 5500, 20},
        {"CGS", true, 3000, 5000, 120, 100, 4000, 5500, 10},
        {"A.E.B.", true, 3000, 4000, 200, 100, 4000, 5500, 20},
        {"RAIL IG5 3 Om", true, 4000, 6000, 280, 140, 4500, 5500, 20},
        {"DYMCO", true, 2800, 4000, 80, 66, 4000, 5500, 15},
        {"OMVL 3 Om", true, 4000, 6000, 280, 140, 4500, 5500, 15},
        {"HANA 3 Om", true, 3000, 3500, 280, 140, 3500, 4500, 15},
        {"HANA 1.9 Om", true, 2500, 3000, 120, 100, 3500, 4500, 15},
        {"RAIL IG7", true, 3000, 4000, 120, 100, 4000, 5500, 15},
        {"LOVATO J", true, 3000, 4000, 280, 140, 5000, 6000, 15},
        {"LOVATO K", true, 2500, 3000, 200, 100, 4000, 6000, 10},
        {"BARRACUDA", true, 2500, 3000, 120, 100, 4000, 5500, 15},
        {"ANOTHER", false, 0, 0, 0, 0, 4000, 5500, 20},
    };
    return list;
}

int injectorPosition(std::string_view name) {
    const auto& list = injectorCatalogue();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (name == list[i].name) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

std::string injectorName(int position) {
    const auto& list = injectorCatalogue();
    if (position < 1 || position > static_cast<int>(list.size())) {
        return ErrorText;
    }
    return list[static_cast<std::size_t>(position - 1)].name;
}

InjectionWindow injectorWindow(std::string_view name) {
    const auto* e = findInjector(name);
    return e == nullptr ? DefaultWindow : InjectionWindow{e->windowLow, e->windowHigh};
}

int injectorMapOffsetTenthsMs(std::string_view name) {
    const auto* e = findInjector(name);
    return e == nullptr ? DefaultOffsetTenthsMs : e->offsetTenthsMs;
}

void applyInjectorTimingDefaults(Configuration_Class& c, int firmware) {
    if (injectorPosition(c.Inject_Type) == AnotherInjectorPosition) {
        c.Inject_Start = 5000;
        c.Inject_Start_Aux = 5000;
        // The doubled duty and eightfold period keep the same PWM: 280/140 ticks below firmware
        // 400 become 560/1120 from 400.
        c.Inject_Duty = firmware >= 400 ? 560 : 280;
        c.Inject_Period = firmware >= 400 ? 1120 : 140;
    }
    // The accelerator is reset for every type, not only "ANOTHER".
    c.Inject_Accelerator = 10;
}

InjectorTimingView injectorTimingView(const Configuration_Class& c, int firmware) {
    InjectorTimingView view;
    view.frequencyStep = firmware >= 400 ? 10 : 1;
    view.timingEditable = injectorPosition(c.Inject_Type) == AnotherInjectorPosition;
    // Winter/summer switching is refused for the user's own timing and for first-generation
    // firmware.
    view.winterSummerAllowed = !view.timingEditable && !isFirstGeneration(firmware);
    return view;
}

InjectorTimingView applyInjectorType(Configuration_Class& c, int firmware) {
    const int pos = injectorPosition(c.Inject_Type);
    if (pos == AnotherInjectorPosition) {
        // The user's own timing stays; winter/summer switching does not apply to it.
        c.Inject_Auto = false;
        return injectorTimingView(c, firmware);
    }
    // Uncatalogued names and rows without timing keep these zeros.
    c.Inject_Start = 0;
    c.Inject_Start_Aux = 0;
    c.Inject_Duty = 0;
    c.Inject_Period = 0;
    if (pos != 0) {
        const auto& e = injectorCatalogue()[static_cast<std::size_t>(pos - 1)];
        if (e.timed) {
            c.Inject_Start = e.start;
            c.Inject_Start_Aux = e.startAux;
            c.Inject_Duty = e.duty;
            c.Inject_Period = e.period;
            c.Inject_Accelerator = 10;
            // "VALTEK 1 Om" (duty 120, period 100) becomes duty 240, period 800 from firmware 400.
            if (firmware >= 400) {
                c.Inject_Duty *= DutyFactor400;
                c.Inject_Period *= PeriodFactor400;
            }
        }
    }
    return injectorTimingView(c, firmware);
}

InjectorTypeChange selectInjectorType(Configuration_Class& c, const std::string& name,
                                      int firmware) {
    InjectorTypeChange change;
    if (injectorPosition(name) != 0) {
        change.accepted = true;
        // An unknown name still runs both steps below on the type already stored.
        change.repeatAutocalibration = name != c.Inject_Type && !c.Inject_Type.empty();
        c.Inject_Type = name;
    }
    applyInjectorTimingDefaults(c, firmware);
    applyInjectorType(c, firmware);
    return change;
}

std::string pwmFrequencyText(int period, int firmware) {
    if (period <= 0) {
        return "0";
    }
    // Period 100 below firmware 400 and period 800 from 400 both show "20.00".
    const double khz = (firmware >= 400 ? 16000.0 : 2000.0) / period;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", khz);
    return text;
}

int pwmDutyPercent(int duty, int period, int firmware) {
    if (period <= 0) {
        return 0;
    }
    // Below firmware 400 the duty is divided by 4 first: duty 280, period 140 gives 70 * 100 / 140
    // = 50%, as does 560/1120 from 400.
    return firmware >= 400 ? duty * 100 / period : (duty / 4) * 100 / period;
}

int pwmDutyTicks(int percent, int period, int firmware) {
    // Inverse of `pwmDutyPercent`, truncating: 50% of period 140 gives 70, times 4 = 280 ticks
    // below firmware 400.
    return firmware >= 400 ? percent * period / 100 : percent * period / 100 * 4;
}

bool softLevelAvailable(int fw) {
    static constexpr std::pair<int, int> ranges[] = {{155, 199}, {240, 399}, {407, 499},
                                                     {507, 599}, {607, 799}, {810, 899}};
    for (const auto& [low, high] : ranges) {
        if (fw >= low && fw <= high) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> offeredLevelSensors(int firmware) {
    std::vector<std::string> names;
    for (const auto& s : levelSensorCatalogue()) {
        // Every other sensor is always offered; "SOFTWARE" only on firmware that knows it.
        if (s.name != "SOFTWARE" || softLevelAvailable(firmware)) {
            names.push_back(s.name);
        }
    }
    return names;
}

std::string mapSensorShown(int v) {
    const auto& list = mapSensorCatalogue();
    // The two ±30 windows overlap. 1300 shows entry 0, exactly 1316 and 1346 show entry 1, and
    // 1400 shows entry 2.
    if (v >= 1315 - 30 && v <= 1315 + 30) {
        return v == 1316 ? list[1].name : list[0].name;
    }
    if (v >= 1316 - 30 && v <= 1316 + 30) {
        return list[1].name;
    }
    return list[2].name;
}

std::string mapDesignVariant(int pressure1Bar) {
    return pressure1Bar == 1316 ? "Map10" : "";
}

bool selectMapSensor(Configuration_Class& c, std::string_view name) {
    for (const auto& s : mapSensorCatalogue()) {
        if (s.name == name) {
            // The first entry with the exact name sets the scale.
            c.Pressure_1_Bar = s.scale;
            return true;
        }
    }
    return false;
}

}  // namespace kx
