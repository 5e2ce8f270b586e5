/*
 * Turns page edits of the configuration record into stored values, and reports each edit as the
 * keys it changed plus the parameter codes to transmit. applyPageChange maps an arrow position to
 * a stored value and hands it to applyStoredChange. That call snapshots every field, stores the
 * value, runs the key's rule from KeyRules, then diffs against the snapshot. The rules keep
 * dependent fields in step: influence factors their raw byte can carry, coupled switching
 * pressures, the blow-off period minimum, the duty percentage, exclusive injection modes and
 * gas-type factors. The same record and firmware number also decide the visibility, enabled state
 * and factory-value colour of each page control.
 */
#include "config/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "config/transfer.h"
#include "link/features.h"

namespace kx {
namespace {

using C = Configuration_Class;

// Largest factor magnitude the page ranges offer. The one exception is a widened direct
// differential-pressure factor, which may reach ±99.
constexpr int FactorLimit = 95;
// Arrow step of the factors, the half-width of their dead band around 0, and the amount fitFactor
// shrinks by on each try.
constexpr int FactorStep = 5;

// Nearest integer of num / den, halves to even (den > 0, num >= 0).
long long roundHalfEven(long long num, long long den) {
    // Example: 64 / 25 gives q = 2, r = 14, and 28 > 25 rounds up to 3. For 5 / 2, r = 1 is
    // exactly half and q = 2 is even, so the result stays 2.
    const long long q = num / den;
    const long long r = num % den;
    if (2 * r > den || (2 * r == den && q % 2 != 0)) {
        return q + 1;
    }
    return q;
}

// These helpers pick a factor family from the key text by exact comparison, so only the listed
// spellings match.
bool isDiffFactor(std::string_view key) {
    return key == "Infl_DiffPress_S" || key == "Infl_DiffPress_B";
}
bool isGasFactor(std::string_view key) {
    return key == "Infl_TempGas_S" || key == "Infl_TempGas_B";
}
bool isPowerFactor(std::string_view key) {
    return key == "Infl_Power" || key == "Infl_Lambda";
}
bool isCollectorFactor(std::string_view key) {
    // A prefix test, so each of the eight manifold keys S0..S3 and B0..B3 matches.
    return key.rfind("Infl_CollPress_", 0) == 0;
}

// The members that fitFactors walks for a family. Power lists only Infl_Power, because Supp_Power
// is its support and not a factor; an unlisted family gives an empty list, so nothing is fitted.
std::vector<std::int32_t C::*> familyMembers(FactorFamily family) {
    switch (family) {
        case FactorFamily::CollectorPressure:
            return {&C::Infl_CollPress_S0, &C::Infl_CollPress_S1, &C::Infl_CollPress_S2,
                    &C::Infl_CollPress_S3, &C::Infl_CollPress_B0, &C::Infl_CollPress_B1,
                    &C::Infl_CollPress_B2, &C::Infl_CollPress_B3};
        case FactorFamily::DiffPressure:
            return {&C::Infl_DiffPress_S, &C::Infl_DiffPress_B};
        case FactorFamily::GasTemperature:
            return {&C::Infl_TempGas_S, &C::Infl_TempGas_B};
        case FactorFamily::Power:
            return {&C::Infl_Power};
    }
    return {};
}

// One number per field, in field-table order, so collectChanges can compare by index. The table
// must not change between the snapshot and the comparison.
std::vector<std::int32_t> snapshot(const C& c) {
    std::vector<std::int32_t> values;
    for (const auto& f : configurationFields()) {
        values.push_back(numberOf(c, f));
    }
    return values;
}

// Only the text fields, in table order; collectChanges walks them with its own counter alongside
// the full table.
std::vector<std::string> snapshotTexts(const C& c) {
    std::vector<std::string> texts;
    for (const auto& f : configurationFields()) {
        if (const auto* m = std::get_if<std::string C::*>(&f.member)) {
            texts.push_back(c.**m);
        }
    }
    return texts;
}

// A field counts as changed when its number differs. For a text field the text comparison replaces
// the number comparison. Keys are added in table order, so the edited field and every field its
// rule moved all appear.
void collectChanges(const C& c, const std::vector<std::int32_t>& before,
                    const std::vector<std::string>& textsBefore, PageChange& change) {
    const auto& fields = configurationFields();
    std::size_t t = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bool moved = numberOf(c, fields[i]) != before[i];
        if (const auto* m = std::get_if<std::string C::*>(&fields[i].member)) {
            moved = c.**m != textsBefore[t++];
        }
        if (moved) {
            change.changedKeys.emplace_back(fields[i].key);
        }
    }
}

// A code of 0 means "nothing to send" and is skipped. The code goes after any codes the rule
// already added.
void addCode(PageChange& change, int code) {
    if (code > 0) {
        change.codes.push_back(code);
    }
}

bool inRange(int v, int low, int high) {
    return v >= low && v <= high;
}

// Firmware of 350..399 and the first generation: virtual RPM and the yellow wire are off, only
// they offer petrol enrichment, and the DIN1 box is hidden.
bool late3xxOrEarly(int fw) {
    return inRange(fw, 350, 399) || isFirstGeneration(fw);
}

}  // namespace

// --- Influence factors --------------------------------------------------------------------------

int factorSupportCode(const C& c, FactorFamily family, int fw) {
    // The support as the raw value the factor byte is computed against. The two pressure supports
    // are converted from hundredths of a bar to raw sensor counts with the firmware's K. The
    // gas-temperature support is used as stored, and the power support is halved.
    const double k = conv::pressureFactor(fw);
    switch (family) {
        case FactorFamily::CollectorPressure:
            return conv::pressureCode(c.Supp_CollPress, 1, c.Pressure_1_Bar, k);
        case FactorFamily::DiffPressure:
            return conv::pressureCode(c.Supp_DiffPress, 1, c.Pressure_1_Bar, k);
        case FactorFamily::GasTemperature:
            return c.Supp_TempGas;
        case FactorFamily::Power:
            return c.Supp_Power / 2;
    }
    return 0;
}

// Scale in the byte formula B = |factor| × scale / (support × 100), which must stay at or below
// 255.
int factorScale(FactorFamily family) {
    return family == FactorFamily::GasTemperature ? 4096 : 32768;
}

// With no usable support the factor is kept as it is. Otherwise it moves toward 0 in steps of 5
// until B fits in a byte. Example: scale 32768 and support 100 allow |f| ≤ 77.8, so 95 becomes 90,
// 85, 80 and then stops at 75 (B = 245.76).
int fitFactor(int factor, int supportCode, int scale) {
    if (supportCode <= 0) {
        return factor;
    }
    const auto fits = [&](int f) {
        return std::abs(f) * static_cast<double>(scale) / (supportCode * 100.0) <= 255.0;
    };
    int f = factor;
    while (!fits(f)) {
        // A step that would cross 0 stops at 0, which always fits.
        f = std::abs(f) <= FactorStep ? 0 : (f > 0 ? f - FactorStep : f + FactorStep);
    }
    return f;
}

// Returns the value that byte a = |f| × 1.28 reads back as, so the page shows what the controller
// will hold. Example: 50 gives a = 64, which reads back as 50; 95 gives a = 122, which reads back
// as 95. From 100 upward a reaches 128, the sign bit, so the result is ±99 and marked widened.
DirectFit fitDirectFactor(int factor) {
    if (factor == 0) {
        return {0, false};
    }
    const long long m = std::abs(static_cast<long long>(factor));
    // a = |f| × 1.28 and back, exactly: × 32 / 25 and × 25 / 32.
    long long a = roundHalfEven(m * 32, 25);
    // Raises a while its readback is still below the requested magnitude, so rounding never lowers
    // the factor.
    while (a < 128 && roundHalfEven(a * 25, 32) < m) {
        ++a;
    }
    const bool widened = a >= 128;
    const int value = widened ? 99 : static_cast<int>(roundHalfEven(a * 25, 32));
    return {factor < 0 ? -value : value, widened};
}

// Fits one stored factor to its family's encoding. Without the power input the power factor is
// left untouched. In the direct encoding a differential-pressure factor snaps to its byte's
// readback, and a gas-temperature factor is kept.
void fitFamilyFactor(C& c, std::int32_t C::*m, FactorFamily family, int fw) {
    if (family == FactorFamily::Power) {
        if (!hasGate(ConfigGate::PowerInput, fw)) {
            return;
        }
        // The power factor has no sign: a negative value (from a file) counts as 0.
        c.*m = std::max(c.*m, 0);
    }
    if (family == FactorFamily::DiffPressure && directFactorEncoding(fw)) {
        c.*m = fitDirectFactor(c.*m).value;
        return;
    }
    if (family == FactorFamily::GasTemperature && directFactorEncoding(fw)) {
        // Sent without its support: any page value fits.
        return;
    }
    c.*m = fitFactor(c.*m, factorSupportCode(c, family, fw), factorScale(family));
}

void fitFactors(C& c, FactorFamily family, int fw) {
    // Fits each member of the family in turn. Each member is fitted against the same support, so
    // their order does not matter.
    for (auto m : familyMembers(family)) {
        fitFamilyFactor(c, m, family, fw);
    }
}

// Arrow range of a factor key, from the byte limit solved for the factor: |f| ≤ support × 25500 /
// scale, clamped to 0..95. Example: manifold support code 100 gives 2550000 / 32768 = 77, so the
// range is −77..77. Power factors have no negative side, and keys of other families give nothing.
std::optional<FactorRange> factorRange(const C& c, std::string_view key, int fw) {
    auto symmetric = [](long long max) {
        const int m = static_cast<int>(std::clamp<long long>(max, 0, FactorLimit));
        return FactorRange{-m, m};
    };
    if (isDiffFactor(key)) {
        if (directFactorEncoding(fw)) {
            const auto* f = findField(key);
            // A value already at 99 came from widening; the wider range keeps that value inside
            // the arrows' limits.
            const bool widened = f != nullptr && std::abs(numberOf(c, *f)) >= 99;
            return widened ? FactorRange{-99, 99} : FactorRange{-FactorLimit, FactorLimit};
        }
        const long long s = factorSupportCode(c, FactorFamily::DiffPressure, fw);
        return symmetric(s * 25500 / 32768);
    }
    if (isCollectorFactor(key)) {
        const long long s = factorSupportCode(c, FactorFamily::CollectorPressure, fw);
        return symmetric(s * 25500 / 32768);
    }
    if (isGasFactor(key)) {
        // Example: the factory support of 40 gives 249, which is clamped to ±95.
        return symmetric(static_cast<long long>(c.Supp_TempGas) * 25500 / 4096);
    }
    if (isPowerFactor(key)) {
        if (!hasGate(ConfigGate::PowerInput, fw)) {
            return FactorRange{0, FactorLimit};
        }
        const long long s = factorSupportCode(c, FactorFamily::Power, fw);
        return FactorRange{
            0, static_cast<int>(std::clamp<long long>(s * 25500 / 32768, 0, FactorLimit))};
    }
    return std::nullopt;
}

int levelEtalonValue(int position) {
    if (position <= 0) {
        return 0;
    }
    // The nearest value that shows this very position again.
    const int guess = static_cast<int>(std::lround(position / 0.1864135));
    for (int v : {guess, guess - 1, guess + 1}) {
        if (levelEtalonPosition(v) == position) {
            return std::clamp(v, 0, 0xFFFF);
        }
    }
    return std::clamp(guess, 0, 0xFFFF);
}

// Positions on or outside the band edges pass through unchanged. Inside the band, one step up or
// down from 0 jumps to ±5, and any other position inside the band lands on 0. Example: old 5,
// arrow down, position 4 becomes 0.
int snapFactor(int position, int oldValue, int low, int high) {
    if (position <= low || position >= high) {
        return position;
    }
    if (oldValue == 0 && position == 1) {
        return FactorStep;
    }
    if (oldValue == 0 && position == -1) {
        return -FactorStep;
    }
    return 0;
}

// --- Couplings ----------------------------------------------------------------------------------

bool couplePressures(C& c, std::string_view changedKey) {
    // Keeps GP_Pressure strictly below PG_Pressure. When that already holds, nothing moves and the
    // result is false.
    if (c.GP_Pressure < c.PG_Pressure) {
        return false;
    }
    if (changedKey == "GP_Pressure") {
        const auto* pg = findField("PG_Pressure");
        // Example: with PG 6 and GP raised to 6, PG becomes 7. The field maximum caps PG; if that
        // leaves GP not below PG, GP is pulled back to PG − 1.
        c.PG_Pressure = std::min(c.GP_Pressure + 1, pg->maximum);
        // At the top of the range the lower pressure gives way instead.
        if (c.GP_Pressure >= c.PG_Pressure) {
            c.GP_Pressure = c.PG_Pressure - 1;
        }
        return true;
    }
    if (changedKey == "PG_Pressure") {
        c.GP_Pressure = c.PG_Pressure - 1;
        return true;
    }
    return false;
}

BlowOffPeriodLimits showBlowOffPeriod(C& c) {
    // The period may not go below pulse / 10 plus two per injector. With the factory values that
    // is 100 / 10 + 2 × 6 = 22, so a period of 120 is kept. The returned step is 1.
    const int minimum = c.Blow_Off_Gas_Pulse / 10 + 2 * c.Inject_Num;
    if (c.Blow_Off_Gas_Period <= minimum) {
        c.Blow_Off_Gas_Period = minimum;
    }
    return {minimum, 1};
}

BlowOffPeriodLimits blowOffPulseChanged(C& c) {
    const int n = c.Inject_Num;
    // A non-positive injector count would make the modulo below divide by zero, so the unaligned
    // minimum is used instead.
    if (n <= 0) {
        return showBlowOffPeriod(c);
    }
    int minimum = c.Blow_Off_Gas_Pulse / 10 + 2 * n;
    // Rounds the minimum up to a multiple of the injector count, which is also the returned step.
    // Example: pulse 100 and 6 injectors give 22, which rounds up to 24.
    if (minimum % n != 0) {
        minimum += n - minimum % n;
    }
    if (c.Blow_Off_Gas_Period <= minimum) {
        c.Blow_Off_Gas_Period = minimum;
    }
    return {minimum, n};
}

// --- Page changes -------------------------------------------------------------------------------

bool PageChange::changed(std::string_view key) const {
    return std::find(changedKeys.begin(), changedKeys.end(), key) != changedKeys.end();
}

// Code sent for a page edit of a key. The overrides come first, because these keys travel inside
// another parameter's code or travel on none. Every other key uses its field's code, and an
// unknown key gets 0.
int pageChangeCode(std::string_view key) {
    // The two switching pressures are coupled and go out together.
    if (key == "PG_Pressure" || key == "GP_Pressure") {
        return 66;
    }
    // The pulse goes out with the blow-off pressures' code, which carries it.
    if (key == "Blow_Off_Gas_Pulse") {
        return 170;
    }
    // The duty's ticks depend on the period: both go out with the duty's code.
    if (key == "Inject_Period") {
        return 73;
    }
    // The full gas-cylinder arrows only edit; the two level buttons send.
    if (key == "Level_Etalon") {
        return 0;
    }
    // The MAP sensor's list sets the scale, which goes out with its own code.
    if (key == "Map_Type") {
        // Map_Type has no field in the table; only this override gives it a code.
        return 90;
    }
    const FieldDef* field = findField(key);
    return field != nullptr ? field->code : 0;
}

namespace {

// What a rule of one field sees: the record after the new value was stored, the value before it,
// and the codes to hand over ahead of the field's own.
struct RuleArgs {
    // The record already holds the new value when a rule runs.
    C& c;
    const FieldDef& field;
    int old;
    int fw;
    // Bound to the change's code list, so codes a rule adds come before the field's own code.
    std::vector<int>& codes;
};
using Rule = void (*)(RuleArgs&);

// Fits only the edited differential-pressure factor, not its sibling.
void fitOwnDiffFactor(RuleArgs& a) {
    fitFamilyFactor(a.c, std::get<std::int32_t C::*>(a.field.member), FactorFamily::DiffPressure,
                    a.fw);
}
void fitOwnGasFactor(RuleArgs& a) {
    // No different from the support's rule: the byte must carry the factor.
    fitFamilyFactor(a.c, std::get<std::int32_t C::*>(a.field.member), FactorFamily::GasTemperature,
                    a.fw);
}
// Runs for edits of both the factor and its support, since either can push the byte out of range.
void fitPowerFactors(RuleArgs& a) {
    fitFactors(a.c, FactorFamily::Power, a.fw);
}
void fitDiffFactors(RuleArgs& a) {
    fitFactors(a.c, FactorFamily::DiffPressure, a.fw);
}
// The manifold factors travel against their support: keep all of them sendable.
void fitCollectorFactors(RuleArgs& a) {
    fitFactors(a.c, FactorFamily::CollectorPressure, a.fw);
}
void fitGasFactors(RuleArgs& a) {
    fitFactors(a.c, FactorFamily::GasTemperature, a.fw);
}
void couple(RuleArgs& a) {
    couplePressures(a.c, a.field.key);
}
void pulseChanged(RuleArgs& a) {
    blowOffPulseChanged(a.c);
}
void periodChanged(RuleArgs& a) {
    // Never below what the pulse and the injectors need, as the shown record.
    showBlowOffPeriod(a.c);
}
// Without this, changing the period would change the duty percentage, because the same tick count
// would span a different share of the period. Converts the old ticks to a percentage with the old
// period, then back to ticks with the new one.
void keepDutyPercent(RuleArgs& a) {
    // The duty is held as on-time ticks of the period: it keeps its percentage.
    if (a.c.Inject_Period != a.old) {
        a.c.Inject_Duty =
            pwmDutyTicks(pwmDutyPercent(a.c.Inject_Duty, a.old, a.fw), a.c.Inject_Period, a.fw);
    }
}
void injectorCount(RuleArgs& a) {
    // Clamps the count to the firmware's limits first, then re-checks the blow-off period, whose
    // minimum depends on the count.
    setInjectorCount(a.c, a.c.Inject_Num, a.fw);
    showBlowOffPeriod(a.c);
}
void yellowWire(RuleArgs& a) {
    // Mode 2 turns the petrol-valve flag on; any other mode turns it off.
    a.c.PG_Petrol_Valve = a.c.PG_Yellow_Wire == 2;
}
void noSequentInject(RuleArgs& a) {
    // Sequential-off and mono injection exclude each other. Turning one on clears the other, and
    // turning one off leaves the other as it is.
    if (a.c.NoSequentInject) {
        a.c.MonoInject = false;
    }
}
void monoInject(RuleArgs& a) {
    if (a.c.MonoInject) {
        a.c.NoSequentInject = false;
    }
}
void gasType(RuleArgs& a) {
    // The gas type brings its gas-temperature factors along.
    const int factor = a.c.LPG_on ? 10 : 20;
    for (const char* key : {"Infl_TempGas_S", "Infl_TempGas_B"}) {
        // Each nested store runs the factor's own fitting rule. Its codes are added here; its
        // changed keys are not needed, because the outer snapshot predates both factors and the
        // outer diff reports them.
        for (int code : applyStoredChange(a.c, key, factor, a.fw).codes) {
            a.codes.push_back(code);
        }
    }
}

struct KeyRule {
    std::string_view key;
    Rule rule;
};

// The rule of each field whose change moves more than itself.
constexpr KeyRule KeyRules[] = {
    {"Infl_DiffPress_S", fitOwnDiffFactor},
    {"Infl_DiffPress_B", fitOwnDiffFactor},
    {"Infl_TempGas_S", fitOwnGasFactor},
    {"Infl_TempGas_B", fitOwnGasFactor},
    {"Infl_Power", fitPowerFactors},
    {"Supp_Power", fitPowerFactors},
    {"Supp_DiffPress", fitDiffFactors},
    {"Supp_CollPress", fitCollectorFactors},
    {"Infl_CollPress_S0", fitCollectorFactors},
    {"Infl_CollPress_S1", fitCollectorFactors},
    {"Infl_CollPress_S2", fitCollectorFactors},
    {"Infl_CollPress_S3", fitCollectorFactors},
    {"Infl_CollPress_B0", fitCollectorFactors},
    {"Infl_CollPress_B1", fitCollectorFactors},
    {"Infl_CollPress_B2", fitCollectorFactors},
    {"Infl_CollPress_B3", fitCollectorFactors},
    {"Supp_TempGas", fitGasFactors},
    {"PG_Pressure", couple},
    {"GP_Pressure", couple},
    {"Blow_Off_Gas_Pulse", pulseChanged},
    {"Blow_Off_Gas_Period", periodChanged},
    {"Inject_Period", keepDutyPercent},
    {"Inject_Num", injectorCount},
    {"PG_Yellow_Wire", yellowWire},
    {"NoSequentInject", noSequentInject},
    {"MonoInject", monoInject},
    {"LPG_on", gasType},
};

// Linear search over KeyRules; keys with no entry get nullptr and store only themselves.
Rule ruleOf(std::string_view key) {
    for (const auto& r : KeyRules) {
        if (r.key == key) {
            return r.rule;
        }
    }
    return nullptr;
}

}  // namespace

// Converts a page control position into the stored value the arrows mean. Unknown keys and text
// fields pass the position through.
int pagePositionValue(const C& c, std::string_view key, int position, int fw) {
    const FieldDef* field = findField(key);
    if (field == nullptr || field->kind == FieldKind::Text) {
        return position;
    }
    const std::string_view name = field->key;
    const int old = numberOf(c, *field);
    // The factor arrows jump the dead band around 0.
    if (isDiffFactor(name) || isGasFactor(name) || name == "Infl_Turbo") {
        // The turbo factor shares the symmetric ±5 dead band of the differential-pressure and gas
        // factors.
        return snapFactor(position, old, -FactorStep, FactorStep);
    }
    if (isPowerFactor(name)) {
        // With low set to 0, the power factor jumps only from 0 up to 5. A position of 0 or below
        // passes through.
        return snapFactor(position, old, 0, FactorStep);
    }
    if (name == "Level_Etalon") {
        return levelEtalonValue(position);
    }
    if (name == "Inject_Duty") {
        // The duty control shows a percentage; the stored duty is ticks of the current period.
        return pwmDutyTicks(position, c.Inject_Period, fw);
    }
    return position;
}

// Stores an already converted value and runs its rule. Unknown keys and text fields leave the
// record alone and return an empty change. The snapshots must come before setNumber, or the edited
// field itself would not be reported. The code is added even when the value did not change.
PageChange applyStoredChange(C& c, std::string_view key, int value, int fw) {
    PageChange change;
    const FieldDef* field = findField(key);
    if (field == nullptr || field->kind == FieldKind::Text) {
        return change;
    }
    const auto before = snapshot(c);
    const auto textsBefore = snapshotTexts(c);
    const int old = numberOf(c, *field);
    setNumber(c, *field, value);
    // field->key is the table's first key, so an edit made under Supp_Lambda or Infl_Lambda finds
    // the power rules and codes.
    if (const Rule rule = ruleOf(field->key)) {
        RuleArgs args{c, *field, old, fw, change.codes};
        rule(args);
    }
    collectChanges(c, before, textsBefore, change);
    addCode(change, pageChangeCode(field->key));
    return change;
}

PageChange applyPageChange(C& c, std::string_view key, int position, int fw) {
    return applyStoredChange(c, key, pagePositionValue(c, key, position, fw), fw);
}

// List choices of the text fields. For the RPM source and the lambda type, a text missing from the
// list is ignored but the code is still sent.
PageChange applyPageChoice(C& c, std::string_view key, const std::string& text, int fw) {
    PageChange change;
    const auto before = snapshot(c);
    const auto textsBefore = snapshotTexts(c);
    int code = 0;
    if (key == "RPM_Source") {
        if (listPosition(rpmSourceList(), text) != 0) {
            c.RPM_Source = text;
        }
        code = 69;
    } else if (key == "Liambda_Type") {
        if (listPosition(lambdaTypeList(), text) != 0) {
            setLambdaType(c, text);
        }
        code = 79;
    } else if (key == "Inject_Type") {
        // Only the injector choice can ask for autocalibration to be repeated.
        change.repeatAutocalibration = selectInjectorType(c, text, fw).repeatAutocalibration;
        code = 70;
    } else if (key == "Level_Type") {
        selectLevelType(c, text);
        code = 83;
    } else if (key == "Map_Type") {
        // The MAP code goes out only when selectMapSensor accepts the text. An unknown key changes
        // nothing and sends nothing.
        if (selectMapSensor(c, text)) {
            code = 90;
        }
    }
    collectChanges(c, before, textsBefore, change);
    addCode(change, code);
    return change;
}

// A low and a high threshold pair per gas type: LPG or not.
GasThresholds gasSoundThresholds(bool lpg) {
    return lpg ? GasThresholds{70, 200} : GasThresholds{100, 300};
}

GasTypePreset applyGasTypePreset(C& c, bool lpg, int fw) {
    const GasThresholds sound = gasSoundThresholds(lpg);
    // Storing LPG_on runs the gas-type rule, so the result also carries both gas-temperature
    // factors and their codes.
    return {applyStoredChange(c, "LPG_on", lpg ? 1 : 0, fw), sound.low, sound.high};
}

// Fits the manifold and differential-pressure factors and enforces the blow-off period minimum
// before the pages show the record. The gas-temperature and power factors are left as they are
// here.
InjectorTimingView prepareRecordForPages(C& c, int fw) {
    fitFactors(c, FactorFamily::CollectorPressure, fw);
    fitFactors(c, FactorFamily::DiffPressure, fw);
    showBlowOffPeriod(c);
    return applyInjectorType(c, fw);
}

std::string positionText(const C& c, std::string_view key, int position, int fw) {
    if (key == "Inject_Period") {
        return pwmFrequencyText(position, fw);
    }
    if (key == "Level_Etalon") {
        char text[24];
        // The reference position is in tenths: position 100 shows as "10.0".
        std::snprintf(text, sizeof text, "%.1f", position / 10.0);
        return text;
    }
    const FieldDef* field = findField(key);
    // Without a field the divisor is 1, so the position shows as a whole number.
    double divisor = field != nullptr ? field->displayDivisor : 1;
    double shown = position;
    int decimals = 0;
    if (field != nullptr && std::string_view(field->key) == "Supp_Power" &&
        !hasGate(ConfigGate::PowerInput, fw)) {
        // Lambda support: in the lambda input's scale, offset for the 0.8 V sensor.
        divisor = (c.Lambda_Divisor > 0 ? c.Lambda_Divisor : 5) * 100.0;
        shown = position / divisor + (c.Liambda_Type == "0,8 - 1,6 V" ? 0.4 : 0.0);
        decimals = 2;
    } else if (divisor > 1) {
        shown = position / divisor;
        // Decimals follow the divisor's power of ten: 10 gives one, 100 gives two. Example:
        // position 25 with divisor 10 shows "2.5".
        decimals = divisor == 60 ? 2 : static_cast<int>(std::lround(std::log10(divisor)));
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, shown);
    return text;
}

// --- Page controls ------------------------------------------------------------------------------

std::vector<int> yellowWireModes(int fw) {
    std::vector<int> modes{1};
    if (hasGate(ConfigGate::GasAccident, fw)) {
        modes.push_back(2);
    }
    if (hasGate(ConfigGate::YellowWire, fw)) {
        modes.push_back(4);
    }
    return modes;
}

ControlState configControlState(std::string_view control, const C& c, int fw) {
    // Before identification (firmware 0) every feature counts as present and every code as
    // carried, so the controls show.
    const bool known = fw > 0;
    auto feature = [&](Feature f) { return !known || HasFeature(f, fw); };
    const bool another = injectorPosition(c.Inject_Type) == AnotherInjectorPosition;
    // The pressure-scale feature alone is not enough: the firmware must also be above 400.
    const bool pmc = feature(Feature::AlternativePressureScale) && (!known || fw > 400);
    const bool winterSummer = injectorTimingView(c, fw).winterSummerAllowed;
    const auto list = fullParameterList(fw);
    auto carries = [&](int code) {
        return !known || std::find(list.begin(), list.end(), code) != list.end();
    };

    // The manifold-pressure influences and their buttons.
    if (control.rfind("UpDown_CFG_Infl_CollPress_", 0) == 0 ||
        control.rfind("Button_CFG_Infl_CollPress_", 0) == 0) {
        // All manifold-influence arrows and buttons follow whether the firmware's parameter list
        // carries code 137.
        return {carries(137), carries(137)};
    }

    struct Rule {
        const char* control;
        bool visible;
        bool enabled;
    };
    const Rule rules[] = {
        {"UpDown_CFG_PG_Preheating", feature(Feature::PreheatingTime), true},
        {"UpDown_CFG_PG_Preheating_Temp", feature(Feature::PreheatingTemperature), true},
        {"CheckBox_CFG_PG_GAS_Accident", feature(Feature::AlternativePressureScale), true},
        {"UpDown_CFG_GAS_Accident_Count", feature(Feature::MazdaMode), true},
        {"CheckBox_CFG_PG_GAS_Hot_Engine", feature(Feature::HotEngineStart), true},
        {"ComboBox_CFG_PG_Yellow_Wire", !known || yellowWireModes(fw).size() > 1,
         !late3xxOrEarly(fw)},
        {"UpDown_CFG_PG_YW_Delay", !known || hasGate(ConfigGate::YellowWire, fw),
         c.PG_Yellow_Wire == 4},
        {"UpDown_CFG_PG_YW_Impulse", !known || hasGate(ConfigGate::YellowWire, fw),
         c.PG_Yellow_Wire == 4},
        {"UpDown_CFG_GP_TempVap", feature(Feature::VaporizerTemperature), true},
        {"CheckBox_CFG_GP_Link", feature(Feature::GasInjectorLink), true},
        {"CheckBox_CFG_RPM_Virtual", feature(Feature::GasInjectorLink), !late3xxOrEarly(fw)},
        {"CheckBox_CFG_GP_Pressure_High_ON", feature(Feature::BlowOff), true},
        {"UpDown_CFG_GP_Pressure_High", feature(Feature::HighPressureLimit), true},
        {"CheckBox_CFG_GP_RPM_Petrol_Idle", feature(Feature::HighPressureLimit), true},
        {"UpDown_CFG_GP_RPM_Petrol_Idle", feature(Feature::HighPressureLimit), true},
        {"CheckBox_CFG_GP_Cut_Off_Mode_Time", feature(Feature::HighPressureLimit), true},
        {"UpDown_CFG_GP_Cut_Off_Mode_Time", feature(Feature::HighPressureLimit), true},
        {"UpDown_CFG_Petrol_Filter_Factor", feature(Feature::HighPressureLimit), true},
        {"CheckBox_CFG_Petrol_Filter_ON", feature(Feature::PetrolFilter), true},
        {"UpDown_CFG_Petrol_Filter", feature(Feature::PetrolFilter), c.Petrol_Filter_ON},
        {"CheckBox_CFG_Petrol_Pass_ON", feature(Feature::PetrolFilter), true},
        {"RadioButton_CFG_CNG", feature(Feature::PetrolFilter), true},
        {"CheckBox_CFG_CNG_Variator", feature(Feature::PetrolFilter), true},
        {"CheckBox_CFG_RPM_AutoFilter", feature(Feature::RpmFilter), true},
        {"UpDown_CFG_RPM_Filter", feature(Feature::RpmFilter), !c.RPM_AutoFilter},
        {"UpDown_CFG_RPM_Sensitiv", feature(Feature::RpmSensitivity), true},
        {"Button_CFG_RPM_set", feature(Feature::RpmSensitivity), true},
        {"Button_Inject_Detect", feature(Feature::InjectionTypeDetection), true},
        {"CheckBox_CFG_Inject_Auto", feature(Feature::InjectAutoBox), winterSummer},
        {"UpDown_CFG_Inject_Auto", feature(Feature::InjectAutoValue), winterSummer},
        {"CheckBox_CFG_Auto_Corr_Map", feature(Feature::AutoCorrMap), true},
        {"CheckBox_CFG_Inject_SC", feature(Feature::InjectorShortCircuit), true},
        {"CheckBox_CFG_Inject_Corr", feature(Feature::AccelerationEnrichment), true},
        {"UpDown_CFG_Inject_Corr_mls", feature(Feature::AccelerationEnrichment), c.Inject_Corr},
        {"CheckBox_CFG_Inject_PMC", pmc, true},
        {"UpDown_CFG_Inject_PWM_Accelerator", pmc, another},
        {"UpDown_CFG_Inject_Start", true, another},
        {"UpDown_CFG_Inject_PWM_DutyCycle", true, another},
        {"UpDown_CFG_Inject_PWM_Freq", true, another},
        {"CheckBox_CFG_MAZDA_ON_Inject", feature(Feature::MazdaMode), true},
        {"UpDown_CFG_MAZDA_Factor_Inject", feature(Feature::MazdaMode), true},
        {"CheckBox_CFG_LANOS_ON_Inject", feature(Feature::LanosMode), true},
        {"CheckBox_CFG_Enrichment_Petrol", !known || late3xxOrEarly(fw), true},
        {"UpDown_CFG_Enrichment_Petrol_RPM", !known || late3xxOrEarly(fw), true},
        {"UpDown_CFG_Enrichment_Petrol_mls", !known || late3xxOrEarly(fw), true},
        {"CheckBox_CFG_Level_DIN1", feature(Feature::LevelDin1Maintenance) && !late3xxOrEarly(fw),
         true},
        {"CheckBox_CFG_BO_On", feature(Feature::BlowOff), true},
        {"CheckBox_CFG_BO_Valve_ON", feature(Feature::BlowOff), true},
        {"CheckBox_CFG_BO_Full_Group", feature(Feature::BlowOff), true},
        {"UpDown_CFG_BO_Press_High", feature(Feature::BlowOff), true},
        {"UpDown_CFG_BO_Press_Low", feature(Feature::BlowOff), true},
        {"UpDown_CFG_BO_Gas_Pulse", feature(Feature::BlowOff), true},
        {"UpDown_CFG_BO_Gas_Period", feature(Feature::BlowOff), true},
        {"UpDown_CFG_Infl_Turbo", feature(Feature::TurboCorrection), true},
        {"CheckBox_CFG_Save_Map", true, !c.NoSequentInject && !c.MonoInject},
        {"UpDown_CFG_Supp_CollPress", carries(137), true},
        // With the yellow wire, 134 and 135 carry its mode and timing instead.
        {"UpDown_CFG_RPM_CollPress_1",
         carries(134) && (!known || !hasGate(ConfigGate::YellowWire, fw)), true},
        {"UpDown_CFG_RPM_CollPress_2",
         carries(135) && (!known || !hasGate(ConfigGate::YellowWire, fw)), true},
        {"UpDown_CFG_RPM_CollPress_3", carries(136), true},
        // The software level sensor's reference: only where the firmware has that sensor (it
        // is not kept in files), and editable while it is the chosen type.
        {"UpDown_CFG_Level_Etalon", softLevelAvailable(fw), c.Level_Type == "SOFTWARE"},
        {"Button_CFG_LevelSensor_Set", softLevelAvailable(fw), c.Level_Type == "SOFTWARE"},
        {"Button_CFG_LevelSensor_Clr", softLevelAvailable(fw), c.Level_Type == "SOFTWARE"},
        // Clearing the controller's emergency-start counter needs the controller.
        {"Button_CFG_GAS_Accident_Current", feature(Feature::MazdaMode), known},
    };
    // The first matching control wins, and a control can be enabled only while it is visible.
    // Controls not in the table get a default state.
    for (const auto& r : rules) {
        if (control == r.control) {
            return {r.visible, r.visible && r.enabled};
        }
    }
    return {};
}

// --- Factory-value marking ----------------------------------------------------------------------

std::vector<ControlMark> markChangedValues(const C& c, int fw, bool skinOn) {
    std::vector<ControlMark> marks;
    if (skinOn) {
        return marks;
    }
    // Conditions usually follow whether the control is enabled, as configControlState decides.
    auto on = [&](const char* control) { return configControlState(control, c, fw).enabled; };
    const bool known = fw > 0;
    auto feature = [&](Feature f) { return !known || HasFeature(f, fw); };
    // Marks `control`: colour 55 when it differs, while `condition` holds; else `otherwise`.
    auto mark = [&](const char* control, bool differs, bool condition = true,
                    Mark otherwise = Mark::Untouched) {
        Mark m = otherwise;
        if (condition) {
            m = differs ? Mark::Changed : Mark::Factory;
        }
        marks.push_back({control, m});
    };
    const bool from400 = fw >= 400;
    const bool another = injectorPosition(c.Inject_Type) == AnotherInjectorPosition;
    const bool lpg = c.LPG_on;

    mark("Edit_CFG_PG_Temper", c.PG_Temper != 30);
    mark("Edit_CFG_PG_Pressure", c.PG_Pressure != 6);
    mark("Edit_CFG_PG_RPM", c.PG_RPM != 600);
    mark("Edit_CFG_PG_Time", c.PG_Time != 20);
    mark("Edit_CFG_PG_Delay", c.PG_Delay != 5);
    mark("CheckBox_CFG_PG_Preheating", !c.PG_Preheating);
    const bool preheatMs = on("UpDown_CFG_PG_Preheating");
    mark("Edit_CFG_PG_Preheating", c.PG_Preheating_ms != 10, preheatMs, Mark::Window);
    // While the preheating time is unavailable, the temperature edit is also set to the window
    // colour, whatever its value.
    if (!preheatMs) {
        mark("Edit_CFG_PG_Preheating_Temp", false, false, Mark::Window);
    } else {
        mark("Edit_CFG_PG_Preheating_Temp", c.PG_Preheating_Temp != 5,
             on("UpDown_CFG_PG_Preheating_Temp"));
    }
    mark("CheckBox_CFG_GP_Buzzer", !c.GP_Buzzer);
    mark("Edit_CFG_GP_Pressure", c.GP_Pressure != 5);
    mark("Edit_CFG_GP_TempVap", c.GP_TempVap != 20, on("UpDown_CFG_GP_TempVap"), Mark::Window);
    mark("Edit_CFG_GP_Time", c.GP_Time != 10);
    // Always marked: Changed when the box is ticked, Factory otherwise.
    mark("CheckBox_CFG_GP_RPM_Temp", c.GP_RPM_Temp, true, Mark::ButtonFace);
    mark("Edit_CFG_GP_RPM_Petrol", c.GP_RPM_Petrol != 5000, c.GP_RPM_Temp, Mark::Window);
    mark("Edit_CFG_GP_RPM_Gas", c.GP_RPM_Gas != 4500, c.GP_RPM_Temp, Mark::Window);
    mark("CheckBox_CFG_RPM_AutoFilter", !c.RPM_AutoFilter, on("CheckBox_CFG_RPM_AutoFilter"),
         Mark::ButtonFace);
    mark("CheckBox_CFG_Save_Map", !c.Save_Map, on("CheckBox_CFG_Save_Map"), Mark::ButtonFace);
    mark("Edit_CFG_SaveMap_TempVap", c.SaveMap_TempVap != 50);
    mark("Edit_CFG_SaveMap_RPM_From", c.SaveMap_RPM_From != 1500, true, Mark::Window);
    mark("Edit_CFG_SaveMap_RPM_To", c.SaveMap_RPM_To != 3500, true, Mark::Window);
    mark("CheckBox_CFG_Auto_Corr_Map", c.Auto_Corr_MAP, on("CheckBox_CFG_Auto_Corr_Map"),
         Mark::ButtonFace);
    mark("Edit_CFG_Inject_Range", c.Inject_Range != 32);
    mark("Edit_CFG_Inject_Start", c.Inject_Start != 5000, another);
    mark("Edit_CFG_Inject_PWM_DutyCycle", c.Inject_Duty != (from400 ? 560 : 280), another);
    mark("Edit_CFG_Inject_PWM_Freq", c.Inject_Period != (from400 ? 1120 : 140), another);
    // Either MAP-sensor factory value, 1315 or 1316, counts as factory.
    mark("Edit_CFG_Pressure_1_Bar", c.Pressure_1_Bar != 1315 && c.Pressure_1_Bar != 1316);
    mark("RadioButton_CFG_Check_Sensors1", !c.Check_Sensors);
    mark("CheckBox_CFG_Sensor_OFF", c.Sensor_OFF);
    mark("Edit_CFG_Infl_DiffPress_B", c.Infl_DiffPress_B != 50);
    mark("Edit_CFG_Infl_DiffPress_S", c.Infl_DiffPress_S != 50);
    mark("Edit_CFG_Infl_TempGas_B", c.Infl_TempGas_B != (lpg ? 10 : 20));
    mark("Edit_CFG_Infl_TempGas_S", c.Infl_TempGas_S != (lpg ? 10 : 20));
    // Each mode of the fifth input is compared with its own factory value.
    mark("Edit_CFG_Infl_Lambda", c.Infl_Power != (hasGate(ConfigGate::PowerInput, fw) ? 70 : 0));
    mark("CheckBox_CFG_Inject_Auto", !c.Inject_Auto, on("CheckBox_CFG_Inject_Auto"),
         Mark::ButtonFace);
    mark("Edit_CFG_Inject_Auto", c.Inject_AutoTempGas != 20, on("UpDown_CFG_Inject_Auto"),
         Mark::Window);
    mark("CheckBox_CFG_GP_Link", c.GP_Link);
    const bool enrichment = on("CheckBox_CFG_Enrichment_Petrol");
    // Beside the petrol-enrichment box the virtual-RPM box is never marked.
    mark("CheckBox_CFG_RPM_Virtual", c.RPM_Virtual, !enrichment, Mark::ButtonFace);
    mark("CheckBox_CFG_Inject_SC", c.Inject_SC, on("CheckBox_CFG_Inject_SC"), Mark::ButtonFace);
    mark("CheckBox_CFG_Inject_PMC", c.Inject_PMC, on("CheckBox_CFG_Inject_PMC"), Mark::ButtonFace);
    const bool corrBox = on("CheckBox_CFG_Inject_Corr");
    mark("CheckBox_CFG_Inject_Corr", c.Inject_Corr, corrBox, Mark::ButtonFace);
    // Factory count of the acceleration enrichment: 2000 with the innovational feature, 5 without
    // it.
    const int corrCount = hasGate(ConfigGate::Innovational, fw) ? 2000 : 5;
    // The count is marked only while its box is both enabled and ticked.
    mark("Edit_CFG_Inject_Corr_mls", c.Inject_Corr_Count != corrCount, corrBox && c.Inject_Corr);
    mark("CheckBox_CFG_PG_GAS_Accident", !c.PG_GAS_Accident,
         feature(Feature::AlternativePressureScale), Mark::ButtonFace);
    // The Mazda and Lanos boxes share one condition, so when one is available both are marked.
    const bool eitherBox = on("CheckBox_CFG_MAZDA_ON_Inject") || on("CheckBox_CFG_LANOS_ON_Inject");
    mark("CheckBox_CFG_MAZDA_ON_Inject", c.MAZDA_ON_Inject, eitherBox, Mark::ButtonFace);
    mark("CheckBox_CFG_LANOS_ON_Inject", c.LANOS_ON_Inject, eitherBox);
    const bool factorLabel = feature(Feature::MazdaMode);
    mark("Edit_CFG_MAZDA_Factor_Inject", c.MAZDA_Factor_Inject != 100, eitherBox && factorLabel,
         eitherBox ? Mark::ButtonFace : Mark::Window);
    mark("Edit_CFG_GAS_Accident_Count", c.GAS_Accident_Count != 0,
         feature(Feature::MazdaMode) && feature(Feature::AlternativePressureScale), Mark::Window);
    const bool highBox = on("CheckBox_CFG_GP_Pressure_High_ON");
    const bool highLabel = feature(Feature::HighPressureLimit);
    // Marked while its box is enabled and ticked, or on firmware that has the limit but not the
    // box.
    mark("Edit_CFG_GP_Pressure_High", c.GP_Pressure_High != 30,
         (highBox && c.GP_Pressure_High_ON) || (highLabel && !highBox), Mark::Window);
    const bool idleBox = on("CheckBox_CFG_GP_RPM_Petrol_Idle");
    mark("CheckBox_CFG_GP_RPM_Petrol_Idle", c.GP_RPM_Petrol_Idle_ON, idleBox, Mark::ButtonFace);
    mark("Edit_CFG_GP_RPM_Petrol_Idle", c.GP_RPM_Petrol_Idle != 1100,
         idleBox && c.GP_RPM_Petrol_Idle_ON, Mark::Window);
    const bool cutBox = on("CheckBox_CFG_GP_Cut_Off_Mode_Time");
    mark("CheckBox_CFG_GP_Cut_Off_Mode_Time", c.GP_Cut_Off_Mode_Time_ON, cutBox, Mark::ButtonFace);
    mark("Edit_CFG_GP_Cut_Off_Mode_Time", c.GP_Cut_Off_Mode_Time != 20,
         cutBox && c.GP_Cut_Off_Mode_Time_ON, Mark::Window);
    const bool filterBox = on("CheckBox_CFG_Petrol_Filter_ON");
    mark("CheckBox_CFG_Petrol_Filter_ON", !c.Petrol_Filter_ON, filterBox, Mark::ButtonFace);
    mark("Edit_CFG_Petrol_Filter_Factor", c.Petrol_Filter_Factor != 50,
         filterBox && c.Petrol_Filter_ON, Mark::Window);
    mark("CheckBox_CFG_PG_GAS_Hot_Engine", c.PG_GAS_Hot_Engine,
         on("CheckBox_CFG_PG_GAS_Hot_Engine"), Mark::ButtonFace);
    mark("CheckBox_CFG_Enrichment_Petrol", c.Enrichment_Petrol_ON, enrichment, Mark::ButtonFace);
    const bool enriched = enrichment && c.Enrichment_Petrol_ON;
    mark("Edit_CFG_Enrichment_Petrol_RPM", c.Enrichment_Petrol_RPM != 3000, enriched, Mark::Window);
    mark("Edit_CFG_Enrichment_Petrol_mls", c.Enrichment_Petrol_mls != 150, enriched, Mark::Window);
    // Requires the box to be enabled and the mode to be on. With the mode off, every blow-off
    // control, the box included, takes its fallback colour.
    const bool blowOff = on("CheckBox_CFG_BO_On") && c.Blow_Off_Mode_ON;
    mark("CheckBox_CFG_BO_On", c.Blow_Off_Mode_ON, blowOff, Mark::ButtonFace);
    mark("CheckBox_CFG_BO_Full_Group", c.Blow_Off_Full_Group_ON, blowOff, Mark::ButtonFace);
    mark("CheckBox_CFG_BO_Valve_ON", c.Blow_Off_Valve_ON, blowOff, Mark::ButtonFace);
    mark("Edit_CFG_BO_Press_High", c.Blow_Off_Press_High != 35, blowOff, Mark::Window);
    mark("Edit_CFG_BO_Press_Low", c.Blow_Off_Press_Low != 20, blowOff, Mark::Window);
    mark("Edit_CFG_BO_Gas_Pulse", c.Blow_Off_Gas_Pulse != 100, blowOff, Mark::Window);
    mark("Edit_CFG_BO_Gas_Period", c.Blow_Off_Gas_Period != 120, blowOff, Mark::Window);
    // The turbo factor's factory value is −50, matching the record's default.
    mark("Edit_CFG_Infl_Turbo", c.Infl_Turbo != -50, feature(Feature::TurboCorrection),
         Mark::Window);
    return marks;
}

}  // namespace kx
