/*
 * Builds the ordered list of parameter codes that make up a firmware's configuration block, and
 * answers two per-firmware encoding questions about it. fullParameterList picks one of two base
 * lists by firmware range. It then appends the codes of every group in appendGroups whose ranges
 * hold that firmware, in table order. isBytePairParameter and directFactorEncoding settle their
 * firmware-dependent cases through hasGate.
 */
#include "config/parameter_list.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "config/configuration.h"

namespace kx {

namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

// True when v lies in any closed range, both ends included; an empty list gives false.
bool inRanges(int v, Ranges ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [v](const auto& r) { return v >= r.first && v <= r.second; });
}

// Codes appended together, in their written order, when the firmware lies in any of the ranges.
struct AppendGroup {
    std::vector<std::uint8_t> codes;
    std::vector<std::pair<int, int>> ranges;
};

// Built once on the first call; the order of the groups fixes where each appended code lands in
// the block.
const std::vector<AppendGroup>& appendGroups() {
    static const std::vector<AppendGroup> groups{
        {{155}, {{241, 349}, {420, 499}, {520, 599}, {620, 799}, {820, 899}}},
        {{156}, {{243, 349}, {423, 499}, {523, 599}, {623, 799}, {823, 899}}},
        {{157}, {{246, 349}, {426, 499}, {526, 599}, {626, 799}, {826, 899}}},
        {{158}, {{247, 349}, {427, 499}, {527, 599}, {627, 799}, {827, 899}}},
        {{159}, {{253, 349}, {438, 499}, {538, 599}, {638, 799}, {838, 899}}},
        {{75}, {{441, 499}, {541, 599}, {641, 799}, {841, 899}}},
        {{160, 161, 162, 163}, {{446, 499}, {546, 599}, {646, 799}, {846, 899}}},
        {{164}, {{258, 300}, {304, 349}, {448, 499}, {548, 599}, {648, 799}, {848, 899}}},
        {{165, 166, 167}, {{450, 499}, {550, 599}, {650, 799}, {850, 899}}},
        {{170, 171, 172}, {{156, 199}, {356, 399}, {456, 499}, {556, 599}, {656, 799}, {856, 899}}},
        {{173}, {{159, 199}, {359, 399}, {459, 499}, {559, 599}, {659, 799}, {859, 899}}},
        {{174}, {{164, 199}, {364, 399}, {564, 599}, {664, 799}, {864, 899}}},
        {{175, 176}, {{170, 199}, {370, 399}, {570, 599}, {670, 799}, {870, 899}}},
    };
    return groups;
}

}  // namespace

std::vector<std::uint8_t> fullParameterList(int fw) {
    std::vector<std::uint8_t> list;
    // Example: firmware 250 takes the second base list, then appends 155, 156, 157 and 158, whose
    // first ranges start at or below 250; 159's starts at 253, so it stays out.
    if (inRanges(fw, {{155, 199}, {350, 399}})) {
        list = {95,  90, 65,  66,  67,  155, 82,  92,  159, 68,  165, 156, 69,  130, 131, 166, 167,
                129, 79, 91,  132, 133, 83,  84,  85,  86,  87,  88,  70,  71,  157, 158, 72,  73,
                74,  89, 164, 163, 146, 147, 148, 149, 150, 151, 152, 153, 154, 168, 169};
    } else if (inRanges(fw, {{200, 349}, {400, 899}})) {
        list = {95,  90,  65,  66,  67,  82,  92,  68,  69,  130, 131, 128, 129, 79,  91,  132, 133,
                83,  84,  85,  86,  87,  88,  70,  71,  89,  72,  73,  74,  134, 135, 136, 137, 138,
                139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154};
    } else {
        // A firmware outside both ranges returns at once, so no group is ever appended to an empty
        // list.
        return list;
    }
    for (const auto& g : appendGroups()) {
        if (std::any_of(g.ranges.begin(), g.ranges.end(),
                        [fw](const auto& r) { return fw >= r.first && fw <= r.second; })) {
            list.insert(list.end(), g.codes.begin(), g.codes.end());
        }
    }
    return list;
}

bool isBytePairParameter(int code, int fw) {
    static constexpr int pairs[] = {69,  70,  79,  82,  83,  92,  138, 139, 140, 141, 142, 143, 144,
                                    145, 147, 148, 150, 151, 153, 159, 164, 167, 172, 174, 175};
    // Two codes depend on the firmware: 134 and 135 are byte pairs only where the YellowWire gate
    // is open, and 163 only where Innovational is closed; every other code is decided by the fixed
    // table alone.
    if (code == 134 || code == 135) {
        return hasGate(ConfigGate::YellowWire, fw);
    }
    if (code == 163) {
        return !hasGate(ConfigGate::Innovational, fw);
    }
    return std::find(std::begin(pairs), std::end(pairs), code) != std::end(pairs);
}

bool directFactorEncoding(int fw) {
    // Below 400 the Innovational gate decides, and from 400 upward the Turbo gate.
    return fw < 400 ? hasGate(ConfigGate::Innovational, fw) : hasGate(ConfigGate::Turbo, fw);
}
}  // namespace kx
