#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "dashboard/design.h"
#include "link/live_data.h"
#include "link/live_panel.h"

namespace kx {

// What the dashboard's objects show, taken from the tool at each redraw.
struct DashboardInputs {
    const LiveData* live = nullptr;
    const Configuration_Class* configuration = nullptr;
    const DiagnosticRanges* ranges = nullptr;
    std::string portName;
    bool portOpen = false;
    bool connected = false;
    std::string controllerName;
    std::string firmwareVersion;
    std::string firmwareDate;
    // Text of a key in the user's language.
    std::function<std::string(const std::string&)> text;
};

// The unit suffix of a label, with its one leading blank; empty for none.
std::string dimensionSuffix(Dimension d, const std::function<std::string(const std::string&)>& text);

// How a label is coloured now: its own colours, or a range pair of the colour scheme (28 or 30,
// background; the text colour is the next entry), or the port's red warning.
struct LabelLook {
    std::string text;
    int rangePair = 0;
    bool portWarning = false;
    bool operator==(const LabelLook&) const = default;
};

// The label of a text box: its caption's text and the unit suffix.
std::string textBoxLabel(const FreeObject& o, const DashboardInputs& in);
// The label of a data box from the latest values; a type outside 1..25 shows nothing.
LabelLook dataBoxLabel(const FreeObject& o, const DashboardInputs& in);

// Whether a condition's flag is set now (condition 0 counts as not set).
bool conditionFlag(int condition, const DashboardInputs& in);
// Free objects with a condition show exactly when the flag equals their value; others always.
bool objectShown(const FreeObject& o, const DashboardInputs& in);
// The lambda scope follows the lambda sensor, DIN1 its input; the others are shown when present.
bool instrumentShown(const Design& d, Instrument i, const Configuration_Class& c);

// The DIN1 level from the consumption counter and the level reference: 0..99.
int din1Level(std::uint32_t consumption, int levelEtalon);
// The tachometer's needle angle in degrees: 300 at 0 rpm down to 60 at 8000 rpm and above.
double tachometerAngle(int rpm);

// A quick pick of the configuration offered by data boxes 19-23 and 25: the page's field and its
// choices.
struct QuickPick {
    std::string key;  // the configuration page's choice ("Inject_Type", ... "LPG_on")
    std::vector<std::string> choices;
};
// None for other data types.
std::optional<QuickPick> quickPickOf(int dataType, int firmware);

// Where a panel of `w` x `h` opens beside `box` inside an area of `areaW` x `areaH`: right of the
// box (left when it would leave the area), from its top (upwards from its bottom when it would
// leave the area). Any units; returns (left, top).
std::pair<int, int> besideBox(int boxLeft, int boxTop, int boxW, int boxH, int w, int h,
                              int areaW, int areaH);

}  // namespace kx
