/*
 * Answers feature questions about controller firmware numbers. parseVersion turns text into one
 * number, and the predicates, injectorLimit and pressureScale test that number against inclusive
 * ranges. fullParameterList picks one of two base code lists by range, then appends later groups
 * whose ranges hold the firmware, skipping codes already present. isBytePairParameter decides per
 * code whether a parameter is a byte pair, and for codes 134, 135 and 163 that depends on the
 * firmware's features.
 */
#include "sim/firmware.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kx::sim {

namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

bool inAny(int fw, Ranges ranges) {
    // Both range ends are inclusive.
    return std::any_of(ranges.begin(), ranges.end(),
                       [fw](const auto& r) { return fw >= r.first && fw <= r.second; });
}

bool parseDecimal(std::string_view s, int& out) {
    // At most six digits keeps the value below int overflow. Empty text, signs or any non-digit
    // fail.
    if (s.empty() || s.size() > 6) {
        return false;
    }
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    // Trailing NULs are stripped along with whitespace, but leading NULs are not.
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '\0')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

int parseVersion(std::string_view text) {
    const std::string_view t = trimmed(text);
    const auto dot = t.find('.');
    int major = 0;
    int minor = 0;
    if (dot == std::string_view::npos) {
        // Without a dot the whole text is the number, e.g. "448" gives 448; a failure gives 0.
        return parseDecimal(t, major) ? major : 0;
    }
    // Both sides must be digits, so "4." gives 0, and "4.5" gives 405, not 450.
    if (!parseDecimal(t.substr(0, dot), major) || !parseDecimal(t.substr(dot + 1), minor)) {
        return 0;
    }
    // E.g. "4.48" gives 448.
    return 100 * major + minor;
}

bool hasGasAccident(int fw) {
    return inAny(
        fw, {{155, 199}, {257, 300}, {303, 399}, {447, 499}, {547, 599}, {647, 799}, {847, 899}});
}

bool hasYellowWire(int fw) {
    return inAny(fw, {{155, 199}, {352, 399}, {452, 499}, {552, 599}, {652, 799}, {852, 899}});
}

bool hasInnovational(int fw) {
    return inAny(fw, {{163, 199}, {363, 399}, {560, 599}, {660, 799}, {860, 899}});
}

bool hasTurbo(int fw) {
    return inAny(fw, {{164, 199}, {364, 399}, {564, 599}, {664, 799}, {864, 899}});
}

bool hasObd(int fw) {
    return inAny(fw, {{170, 199}, {370, 399}, {570, 599}, {670, 799}, {870, 899}});
}

bool hasPowerInput(int fw) {
    return inAny(fw, {{155, 199},
                      {240, 399},
                      {407, 409},
                      {420, 499},
                      {507, 509},
                      {520, 599},
                      {607, 609},
                      {620, 799},
                      {820, 899}});
}

bool hasRpmTable(int fw) {
    return inAny(fw, {{155, 199},
                      {254, 399},
                      {407, 409},
                      {444, 499},
                      {507, 509},
                      {544, 599},
                      {607, 609},
                      {644, 799},
                      {844, 899}});
}

bool hasFixedSizeRpmTable(int fw) {
    // Only the first two ranges of hasRpmTable.
    return inAny(fw, {{155, 199}, {254, 399}});
}

double pressureScale(int fw) {
    // 0.8479 is passed to pressureRawFromHundredths as the scale for gas-accident firmware.
    return hasGasAccident(fw) ? 0.8479 : 1.0;
}

std::vector<int> fullParameterList(int fw) {
    // Together the two bases cover 155..899; any firmware outside them gets an empty list.
    const bool baseA = inAny(fw, {{155, 199}, {350, 399}});
    const bool baseB = inAny(fw, {{200, 349}, {400, 899}});
    if (!baseA && !baseB) {
        return {};
    }
    std::vector<int> list;
    if (baseA) {
        list = {95,  90, 65,  66,  67,  155, 82,  92,  159, 68,  165, 156, 69,  130, 131, 166, 167,
                129, 79, 91,  132, 133, 83,  84,  85,  86,  87,  88,  70,  71,  157, 158, 72,  73,
                74,  89, 164, 163, 146, 147, 148, 149, 150, 151, 152, 153, 154, 168, 169};
    } else {
        list = {95,  90,  65,  66,  67,  82,  92,  68,  69,  130, 131, 128, 129, 79,  91,  132, 133,
                83,  84,  85,  86,  87,  88,  70,  71,  89,  72,  73,  74,  134, 135, 136, 137, 138,
                139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154};
    }
    // Groups appended by later firmware, each on its own version ranges. Base A already holds
    // several of them; a code is never listed twice.
    struct Group {
        std::vector<int> codes;
        std::vector<std::pair<int, int>> ranges;
    };
    // Built once, on the first call.
    static const std::vector<Group> groups = {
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
    for (const auto& g : groups) {
        const bool applies = std::any_of(g.ranges.begin(), g.ranges.end(), [fw](const auto& r) {
            return fw >= r.first && fw <= r.second;
        });
        if (!applies) {
            continue;
        }
        for (int c : g.codes) {
            // The linear search keeps list order and prevents duplicates. E.g. firmware 170 takes
            // base A, then appends 170 to 176 from the last four groups.
            if (std::find(list.begin(), list.end(), c) == list.end()) {
                list.push_back(c);
            }
        }
    }
    return list;
}

bool isBytePairParameter(int code, int fw) {
    static constexpr int kPairs[] = {69,  70,  79,  82,  83,  92,  138, 139, 140,
                                     141, 142, 143, 144, 145, 147, 148, 150, 151,
                                     153, 159, 164, 167, 172, 174, 175};
    // These codes are checked before the fixed table because their layout depends on the firmware.
    if (code == 134 || code == 135) {
        return hasYellowWire(fw);  // yellow-wire settings, otherwise a speed word
    }
    if (code == 163) {
        return !hasInnovational(fw);  // count and factor, otherwise a count word
    }
    return std::find(std::begin(kPairs), std::end(kPairs), code) != std::end(kPairs);
}

int injectorLimit(int fw) {
    // E.g. 448 allows 8 injectors, 564 allows 4, 670 allows 6, and 800 or more allows 8.
    if (fw < 400)
        return 4;
    if (fw < 500)
        return 8;
    if (fw < 600)
        return 4;
    if (fw < 800)
        return 6;
    return 8;
}

}  // namespace kx::sim
