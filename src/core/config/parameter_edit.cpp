#include "config/parameter_edit.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kx {
namespace {

using C = Configuration_Class;

struct Limits {
    long long low;
    long long high;
};

// The limits of a field's stored value. The full gas-cylinder reference is limited on the page as
// a position: its raw value may go as far as those positions reach. The fewest injectors depend on
// the firmware (the most are held to it by the count's own rule), and so does the enrichment
// count: the page's range is that of the innovational firmware, the others take a byte of cycles.
// Before identification either is kept.
std::optional<Limits> storedLimits(const FieldDef& f, int fw) {
    if (!f.hasLimits) {
        return std::nullopt;
    }
    const std::string_view key = f.key;
    if (key == "Level_Etalon") {
        return Limits{levelEtalonValue(f.minimum), levelEtalonValue(f.maximum)};
    }
    if (key == "Inject_Num") {
        return Limits{injectorCountLimits(fw).first, f.maximum};
    }
    if (key == "Inject_Corr_Count" && !hasGate(ConfigGate::Innovational, fw)) {
        return Limits{0, fw <= 0 ? f.maximum : 255};
    }
    return Limits{f.minimum, f.maximum};
}

// A value within the limits, or between them and a stored value that is already outside (from a
// file or the controller): the page's arrows start from where the record stands.
bool withinLimits(const Limits& l, long long value, long long old) {
    return value >= std::min(l.low, old) && value <= std::max(l.high, old);
}

void merge(ParameterEdit& edit, const PageChange& change) {
    for (const auto& key : change.changedKeys) {
        if (!edit.changed(key)) {
            edit.changedKeys.push_back(key);
        }
    }
    for (int code : change.codes) {
        if (std::find(edit.codes.begin(), edit.codes.end(), code) == edit.codes.end()) {
            edit.codes.push_back(code);
        }
    }
    edit.repeatAutocalibration = edit.repeatAutocalibration || change.repeatAutocalibration;
}

ParameterEdit refusal(std::string_view key, std::string_view text,
                      const std::optional<Limits>& limits) {
    ParameterEdit edit;
    edit.refused = true;
    std::string message = std::string(text) + " is not a valid value for " + std::string(key);
    if (limits) {
        message += " (" + std::to_string(limits->low) + " to " + std::to_string(limits->high) + ")";
    }
    edit.messages.push_back({"", message});
    return edit;
}

// --- Groups of the page -------------------------------------------------------------------------

const char* const CollectorFactorKeys[] = {
    "Infl_CollPress_B0", "Infl_CollPress_B1", "Infl_CollPress_B2", "Infl_CollPress_B3",
    "Infl_CollPress_S0", "Infl_CollPress_S1", "Infl_CollPress_S2", "Infl_CollPress_S3"};

void setCollectorFactors(C& c, std::int32_t value, int fw, ParameterEdit& edit) {
    for (const char* key : CollectorFactorKeys) {
        merge(edit, applyStoredChange(c, key, value, fw));
    }
    // The support's code carries the whole family.
    edit.codes = {parameterSendCode("Infl_CollPress")};
    edit.stored = c.Infl_CollPress_B0;
}

void selectSequentInjection(C& c, std::int32_t value, int fw, ParameterEdit& edit) {
    if (value != 0) {
        merge(edit, applyStoredChange(c, "NoSequentInject", 0, fw));
        merge(edit, applyStoredChange(c, "MonoInject", 0, fw));
    } else {
        merge(edit, applyStoredChange(c, "NoSequentInject", 1, fw));
    }
    edit.stored = !c.NoSequentInject && !c.MonoInject ? 1 : 0;
}

struct GroupKey {
    std::string_view key;
    void (*apply)(C&, std::int32_t, int, ParameterEdit&);
    const char* limitsOf;  // the member whose limits the group's value keeps, or nullptr
    const char* sentWith;  // the field whose code carries the group
};

constexpr GroupKey GroupKeys[] = {
    {"Infl_CollPress", setCollectorFactors, "Infl_CollPress_B0", "Supp_CollPress"},
    {"SequentInject", selectSequentInjection, nullptr, "NoSequentInject"},
};

const GroupKey* groupOf(std::string_view key) {
    for (const auto& g : GroupKeys) {
        if (g.key == key) {
            return &g;
        }
    }
    return nullptr;
}

bool isChoice(std::string_view key) {
    return key == "RPM_Source" || key == "Liambda_Type" || key == "Inject_Type" ||
           key == "Level_Type" || key == "Map_Type";
}

// What follows every edit: the dependants of the fields that moved and what to tell the user.
void finish(C& c, std::string_view key, const FieldDef* field, ParameterEdit& edit) {
    if (edit.changed("Blow_Off_Gas_Pulse")) {
        edit.blowOffPeriod = blowOffPulseChanged(c);
    } else if (edit.changed("Inject_Num")) {
        edit.blowOffPeriod = showBlowOffPeriod(c);
    }
    if (field != nullptr && std::string_view(field->key) == "LPG_on") {
        edit.soundThresholds = gasSoundThresholds(c.LPG_on);
    }
    if (edit.repeatAutocalibration) {
        edit.messages.push_back(
            {"Error_MSG_Run_ACB", "the injector type changed: run the autocalibration again"});
    }
    edit.sendCode = edit.codes.empty() ? parameterSendCode(key) : edit.codes.back();
}

}  // namespace

bool ParameterEdit::changed(std::string_view key) const {
    return std::find(changedKeys.begin(), changedKeys.end(), key) != changedKeys.end();
}

int parameterSendCode(std::string_view key) {
    if (const GroupKey* group = groupOf(key)) {
        return parameterSendCode(group->sentWith);
    }
    const FieldDef* field = findField(key);
    return field == nullptr || field->kind == FieldKind::Text ? 0 : field->code;
}

ParameterEdit applyParameterEdit(C& c, std::string_view key, std::int32_t value, int fw) {
    const FieldDef* field = findField(key);
    const GroupKey* group = field == nullptr ? groupOf(key) : nullptr;
    if ((field == nullptr && group == nullptr) ||
        (field != nullptr && field->kind == FieldKind::Text)) {
        return refusal(key, std::to_string(value), std::nullopt);
    }
    const FieldDef* limited =
        group != nullptr ? (group->limitsOf != nullptr ? findField(group->limitsOf) : nullptr)
                         : field;
    if (limited != nullptr) {
        const auto limits = storedLimits(*limited, fw);
        if (limits && !withinLimits(*limits, value, numberOf(c, *limited))) {
            return refusal(key, std::to_string(value), limits);
        }
    }

    ParameterEdit edit;
    if (group != nullptr) {
        group->apply(c, value, fw, edit);
    } else {
        merge(edit, applyStoredChange(c, key, value, fw));
        edit.stored = numberOf(c, *field);
    }
    if (edit.stored != value) {
        edit.messages.push_back({"", std::string(key) + " becomes " + std::to_string(edit.stored) +
                                         " to stay within the configuration's rules"});
    }
    finish(c, key, field, edit);
    return edit;
}

ParameterEdit applyParameterEdit(C& c, std::string_view key, std::string_view text, int fw) {
    const FieldDef* field = findField(key);
    if (field != nullptr && field->kind != FieldKind::Text) {
        // A number written out: a whole decimal that fits the stored value.
        try {
            const std::string written(text);
            std::size_t used = 0;
            const long long v = std::stoll(written, &used);
            if (used == written.size() && v >= std::numeric_limits<std::int32_t>::min() &&
                v <= std::numeric_limits<std::int32_t>::max()) {
                ParameterEdit edit = applyParameterEdit(c, key, static_cast<std::int32_t>(v), fw);
                if (edit.refused) {
                    return refusal(key, text, storedLimits(*field, fw));
                }
                return edit;
            }
        } catch (const std::logic_error&) {
            // Not a number: refused below.
        }
        return refusal(key, text, storedLimits(*field, fw));
    }
    if (field == nullptr && key != "Map_Type") {
        return refusal(key, text, std::nullopt);
    }

    ParameterEdit edit;
    if (isChoice(key)) {
        merge(edit, applyPageChoice(c, key, std::string(text), fw));
    } else {
        auto& member = c.*std::get<std::string C::*>(field->member);
        if (member != text) {
            member = std::string(text);
            edit.changedKeys.emplace_back(field->key);
        }
        if (const int code = pageChangeCode(field->key); code > 0) {
            edit.codes.push_back(code);
        }
    }
    if (field != nullptr) {
        edit.storedText = c.*std::get<std::string C::*>(field->member);
    } else {
        edit.stored = c.Pressure_1_Bar;  // the MAP sensor sets the scale
    }
    finish(c, key, field, edit);
    return edit;
}

std::string moveText(const ValueMove& move) {
    return move.key + " " + std::to_string(move.from) + " \u2192 " + std::to_string(move.to);
}

std::vector<ValueMove> conformConfiguration(C& c, int fw) {
    const auto& fields = configurationFields();
    std::vector<std::int32_t> before;
    before.reserve(fields.size());
    for (const auto& f : fields) {
        before.push_back(numberOf(c, f));
    }
    for (const auto& f : fields) {
        if (!f.inFile || f.kind != FieldKind::Number) {
            continue;
        }
        const auto limits = storedLimits(f, fw);
        if (!limits) {
            continue;
        }
        // The value the edit keeps, as if typed: within the limits, so never refused.
        const long long value = std::clamp<long long>(numberOf(c, f), limits->low, limits->high);
        applyParameterEdit(c, f.key, static_cast<std::int32_t>(value), fw);
    }
    std::vector<ValueMove> moves;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::int32_t now = numberOf(c, fields[i]);
        if (fields[i].kind != FieldKind::Text && now != before[i]) {
            moves.push_back({fields[i].key, before[i], now});
        }
    }
    return moves;
}

}  // namespace kx
