#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/limits.h"

namespace kx {

// Something to tell the user about an edit. A window shows the text of `textKey` in the current
// language; a message without one is for the command line only (the page shows the moved value
// itself).
struct EditMessage {
    std::string textKey;  // key of the language texts, empty when there is none
    std::string text;     // plain text, always set
    bool operator==(const EditMessage&) const = default;
};

// What one edit of a configuration parameter did.
struct ParameterEdit {
    // The value broke the field's limits or was no value of the field: the record is untouched.
    bool refused = false;
    // Fields that moved, the edited one included, in table order.
    std::vector<std::string> changedKeys;
    // Parameter codes for the immediate transmission, in order.
    std::vector<int> codes;
    // The one request that carries the edit to the controller on its own (0: none).
    int sendCode = 0;
    bool repeatAutocalibration = false;
    // The edited field's value after its rules (the number, or the text of a text field).
    std::int32_t stored = 0;
    std::string storedText;
    // The gas type chose the gas-pressure thresholds of the sound events.
    std::optional<GasThresholds> soundThresholds;
    // The blow-off period's arrows follow a new pulse or injector count.
    std::optional<BlowOffPeriodLimits> blowOffPeriod;
    std::vector<EditMessage> messages;

    bool changed(std::string_view key) const;
};

// The request that sends a number or flag field, or a group key (below), on its own; 0 for text
// fields, unknown keys and fields that no request carries alone.
int parameterSendCode(std::string_view key);

// Applies a stored value to one parameter: its limits, couplings and dependent fields. Besides
// the record's keys (either key of the power/lambda pair), two keys stand for groups of the page:
// "Infl_CollPress" sets all eight manifold-pressure factors, "SequentInject" 1 selects
// sequential petrol injection (neither of the other two modes).
ParameterEdit applyParameterEdit(Configuration_Class& c, std::string_view key, std::int32_t value,
                                 int firmware);
// A value as text: an entry of a choice list (`RPM_Source`, `Liambda_Type`, `Inject_Type`,
// `Level_Type`, "Map_Type"), the text of a text field, or a number field's stored value written
// out in decimal.
ParameterEdit applyParameterEdit(Configuration_Class& c, std::string_view key,
                                 std::string_view text, int firmware);

// A number of a configuration that came in whole and the value the rules of an edit left in its
// place.
struct ValueMove {
    std::string key;
    std::int32_t from = 0;
    std::int32_t to = 0;
    bool operator==(const ValueMove&) const = default;
};
// "PG_Delay 300 → 60".
std::string moveText(const ValueMove& move);

// Passes a configuration that came in whole (from a file) through the rules of an edit, field by
// field in table order: a value outside its limits is brought inside them, then the couplings and
// the influence factors' fit to their supports follow as they do after an edit. Afterwards no
// number of the file's fields is one an edit would refuse. Returns every number that moved, in
// table order, with the value it had before.
std::vector<ValueMove> conformConfiguration(Configuration_Class& c, int firmware);

}  // namespace kx
