/*
 * Fixed version tables decide which firmware versions belong together, which are defective, which
 * prompt an update check and which fit a cylinder count; this code also renders a version as d.dd
 * text. Each rule compares a three-digit version (3.58 as 358) against inclusive ranges.
 */
#include "firmware/firmware_versions.h"

#include <array>

namespace kx {
namespace {

struct Range {
    int low;
    int high;
};

// True when v lies in any inclusive range, and false for an empty array.
template <std::size_t N>
bool inAny(const std::array<Range, N>& ranges, int v) {
    for (const Range& r : ranges) {
        if (v >= r.low && v <= r.high) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<VersionWindow> familyWindow(int v) {
    // The first range containing v wins, so 358 gets 350-399; versions in gaps such as 200-229 or
    // 300-309, and 0, get no window.
    static constexpr std::array<Range, 12> windows{{{155, 199},
                                                    {230, 299},
                                                    {310, 349},
                                                    {350, 399},
                                                    {400, 409},
                                                    {410, 499},
                                                    {500, 509},
                                                    {510, 599},
                                                    {600, 609},
                                                    {610, 699},
                                                    {800, 809},
                                                    {810, 899}}};
    for (const Range& r : windows) {
        if (v >= r.low && v <= r.high) {
            return VersionWindow{r.low, r.high};
        }
    }
    return std::nullopt;
}

bool isDefectiveVersion(int v) {
    // Each revision is tried against all four generations, so revision 52 marks 452, 552, 652 and
    // 852.
    static constexpr std::array<int, 1> defectiveRevisions{52};
    for (const int r : defectiveRevisions) {
        for (const int base : {400, 500, 600, 800}) {
            if (v == base + r) {
                return true;
            }
        }
    }
    return false;
}

bool needsUpdateCheck(int v, const std::string& modelShortCode) {
    // A "PS" model is checked only against 350-361 and skips the general set.
    if (modelShortCode == "PS") {
        return v >= 350 && v <= 361;
    }
    static constexpr std::array<Range, 11> set{{{155, 161},
                                                {301, 309},
                                                {350, 361},
                                                {400, 406},
                                                {410, 443},
                                                {500, 506},
                                                {510, 543},
                                                {600, 606},
                                                {610, 643},
                                                {800, 806},
                                                {810, 843}}};
    return inAny(set, v);
}

bool fitsCylinders(int f, int n) {
    static constexpr std::array<Range, 8> four{{{155, 199},
                                                {230, 299},
                                                {310, 349},
                                                {350, 399},
                                                {400, 499},
                                                {500, 599},
                                                {600, 699},
                                                {800, 899}}};
    static constexpr std::array<Range, 3> fiveSix{{{400, 499}, {600, 699}, {800, 899}}};
    static constexpr std::array<Range, 1> eight{{{800, 899}}};
    // Four cylinders fit almost every generation, five and six only the 400s, 600s and 800s, and
    // eight only the 800s, so fitsCylinders(520, 6) is false; any other count fits nothing.
    switch (n) {
        case 4: return inAny(four, f);
        case 5:
        case 6: return inAny(fiveSix, f);
        case 8: return inAny(eight, f);
        default: return false;
    }
}

bool isComparatorLess(int f) {
    // The first ten versions of the 400, 500, 600 and 800 generations, such as 405 but not 410.
    static constexpr std::array<Range, 4> set{{{400, 409}, {500, 509}, {600, 609}, {800, 809}}};
    return inAny(set, f);
}

// Version 0 is not counted as too old.
bool isTooOldForLoader(int v) { return (v >= 1 && v <= 154) || (v >= 200 && v <= 229); }

std::string versionWithDecimals(int version) {
    // Negative input prints as "0.00"; the integer part is unbounded, so 358 gives "3.58", 5 gives
    // "0.05" and 1234 gives "12.34".
    const int v = version < 0 ? 0 : version;
    std::string text = std::to_string(v / 100);
    text += '.';
    text += static_cast<char>('0' + v % 100 / 10);
    text += static_cast<char>('0' + v % 10);
    return text;
}

std::string loaderVersionText(int loaderVersion) { return versionWithDecimals(loaderVersion); }

}  // namespace kx
