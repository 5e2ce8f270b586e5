/*
 * Answers which firmware versions offer each feature, and derives the generation and the injector
 * limit from the version number alone. A static table holds, for each feature, a list of inclusive
 * version ranges. `HasFeature` finds a feature's entry by its position in the table and tests the
 * version against each range. `isFirstGeneration` and `injectorLimit` use fixed version bounds and
 * do not read the table.
 */
#include "link/features.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kx {
namespace {

using Range = std::pair<int, int>;

// The lookup never reads `feature`. It picks an entry by position, so the entries must stay in the
// same order as the enum.
struct FeatureRanges {
    Feature feature;
    std::vector<Range> ranges;
};

// Built once, on the first call. It has one slot per enum value before `Count`. A slot with no
// initialiser would have no ranges, so its feature would be reported as absent for every version.
const std::array<FeatureRanges, static_cast<std::size_t>(Feature::Count)>& table() {
    static const std::array<FeatureRanges, static_cast<std::size_t>(Feature::Count)> t{{
        {Feature::Basic, {{0, 99999}}},
        {Feature::RpmFilter,
         {{155, 199}, {240, 399}, {407, 499}, {507, 599}, {607, 799}, {810, 899},
          {301, 349}, {406, 410}, {506, 510}, {606, 610}}},
        {Feature::RpmSensitivity, {{301, 349}, {410, 499}, {510, 599}, {610, 799}, {810, 899}}},
        {Feature::PetrolFilter,
         {{155, 199}, {240, 399}, {407, 409}, {420, 499}, {507, 509}, {520, 599}, {607, 609},
          {620, 799}, {820, 899}}},
        {Feature::PreheatingTime,
         {{155, 199}, {241, 399}, {407, 409}, {420, 499}, {507, 509}, {520, 599}, {607, 609},
          {620, 799}, {820, 899}}},
        {Feature::VaporizerTemperature,
         {{155, 199}, {243, 399}, {407, 409}, {423, 499}, {507, 509}, {523, 599}, {607, 609},
          {623, 799}, {823, 899}}},
        {Feature::StrokeMenu,
         {{155, 199}, {245, 399}, {407, 409}, {425, 499}, {507, 509}, {525, 599}, {607, 609},
          {625, 799}, {825, 899}}},
        {Feature::InjectAutoBox,
         {{155, 199}, {246, 399}, {407, 409}, {426, 499}, {507, 509}, {526, 599}, {607, 609},
          {626, 799}, {826, 899}}},
        {Feature::InjectAutoValue,
         {{155, 199}, {247, 399}, {407, 409}, {427, 499}, {507, 509}, {527, 599}, {607, 609},
          {627, 799}, {827, 899}}},
        {Feature::ExtendedAutocalibration,
         {{155, 199}, {248, 399}, {407, 409}, {428, 499}, {507, 509}, {528, 599}, {607, 609},
          {628, 799}, {828, 899}}},
        {Feature::AutoCorrMap,
         {{407, 409}, {429, 499}, {507, 509}, {529, 599}, {607, 609}, {629, 799}, {829, 899}}},
        {Feature::CalibrationPointMarker,
         {{155, 199}, {253, 399}, {407, 409}, {430, 499}, {507, 509}, {530, 599}, {607, 609},
          {630, 799}, {830, 899}}},
        {Feature::InjectionTypeDetection,
         {{155, 199}, {253, 399}, {407, 409}, {435, 499}, {507, 509}, {535, 599}, {607, 609},
          {635, 799}, {835, 899}}},
        {Feature::GasInjectorLink,
         {{155, 199}, {253, 399}, {407, 409}, {438, 499}, {507, 509}, {538, 599}, {607, 609},
          {638, 799}, {838, 899}}},
        {Feature::RpmTable,
         {{155, 199}, {254, 399}, {407, 409}, {444, 499}, {507, 509}, {544, 599}, {607, 609},
          {644, 799}, {844, 899}}},
        {Feature::InjectorShortCircuit,
         {{155, 199}, {255, 399}, {408, 409}, {445, 499}, {508, 509}, {545, 599}, {608, 609},
          {645, 799}, {845, 899}}},
        {Feature::AccelerationEnrichment,
         {{155, 199}, {350, 399}, {446, 499}, {546, 599}, {646, 799}, {846, 899}}},
        {Feature::AlternativePressureScale,
         {{155, 199}, {257, 300}, {303, 399}, {447, 499}, {547, 599}, {647, 799}, {847, 899}}},
        {Feature::MazdaMode,
         {{155, 199}, {258, 300}, {304, 399}, {448, 499}, {548, 599}, {648, 799}, {848, 899}}},
        {Feature::HighPressureLimit,
         {{155, 199}, {350, 399}, {450, 499}, {550, 599}, {650, 799}, {850, 899}}},
        {Feature::HotEngineStart,
         {{155, 199}, {352, 399}, {452, 499}, {552, 599}, {652, 799}, {852, 899}}},
        {Feature::LevelDin1Maintenance,
         {{155, 199}, {353, 399}, {453, 499}, {553, 599}, {653, 799}, {853, 899}}},
        {Feature::BlowOff, {{356, 399}, {456, 499}, {556, 599}, {656, 799}, {856, 899}}},
        {Feature::LanosMode,
         {{157, 199}, {357, 399}, {457, 499}, {557, 599}, {657, 799}, {857, 899}}},
        {Feature::PreheatingTemperature,
         {{159, 199}, {359, 399}, {459, 499}, {559, 599}, {659, 799}, {859, 899}}},
        {Feature::Innovational, {{163, 199}, {363, 399}, {560, 599}, {660, 799}, {860, 899}}},
        {Feature::TurboCorrection, {{164, 199}, {364, 399}, {564, 599}, {664, 799}, {864, 899}}},
        {Feature::Obd, {{170, 199}, {370, 399}, {570, 599}, {670, 799}, {870, 899}}},
    }};
    return t;
}

}  // namespace

// Both bounds of each range are inclusive. For example, AutoCorrMap at version 430 matches {429,
// 499} and gives true, while CalibrationPointMarker at 250 misses {253, 399} and every later
// range. Version 0 matches only Basic's {0, 99999}.
bool HasFeature(Feature feature, int version) {
    const auto index = static_cast<std::size_t>(feature);
    // `Feature::Count`, or a value cast from outside the enum, falls past the table and reports no
    // feature.
    if (index >= table().size()) {
        return false;
    }
    for (const auto& [low, high] : table()[index].ranges) {
        if (version >= low && version <= high) {
            return true;
        }
    }
    return false;
}

// Both ends are inclusive, the same band that opens most rows of the table.
bool isFirstGeneration(int version) { return version >= 155 && version <= 199; }

// The tests run in this order. Below 400 gives 4, 800 and above gives 8, 600–799 gives 6, 500–599
// gives 4, and 400–499 falls through to 8. For example, 450 gives 8, 550 gives 4 and 650 gives 6.
// Negative versions also give 4.
int injectorLimit(int version) {
    if (version < 400) {
        return 4;
    }
    if (version >= 800) {
        return 8;
    }
    if (version >= 600) {
        return 6;
    }
    if (version >= 500) {
        return 4;
    }
    return 8;
}

}  // namespace kx
