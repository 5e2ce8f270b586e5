#pragma once

// Readable names for the cases of parameterized tests. GoogleTest prints a parameter it cannot
// format as a byte dump, which changes with padding and pointers; these names come from what a
// case holds, so a failing case names itself and the names stay the same from run to run.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, FitFactorTest, testing::Values(...),
//                            caseNames([](const FitCase& c) {
//                                return caseName("factor", c.factor, "support", c.support);
//                            }));

#include <gtest/gtest.h>

#include <concepts>
#include <string>
#include <string_view>

namespace kx::test {

// A part of a name: letters and digits are kept, every run of other characters becomes one "_"
// (none at either end). An empty text reads "empty", so a part never vanishes.
inline std::string namePart(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char ch : text) {
        const bool keep =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) {
            out += '_';
        }
        gap = false;
        out += ch;
    }
    return out.empty() ? std::string("empty") : out;
}
inline std::string namePart(const char* text) {
    return namePart(std::string_view(text == nullptr ? "" : text));
}
inline std::string namePart(const std::string& text) {
    return namePart(std::string_view(text));
}
// A minus sign is not allowed in a name: -70 reads "minus70".
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string namePart(T number) {
    if (number < 0) {
        return "minus" + std::to_string(-static_cast<long long>(number));
    }
    return std::to_string(number);
}
// A flag means something different in every table: say it with words.
std::string namePart(bool) = delete;

// The parts joined by "_".
template <class... Parts>
std::string caseName(const Parts&... parts) {
    std::string out;
    ((out += (out.empty() ? "" : "_") + namePart(parts)), ...);
    return out;
}

// A name generator from a function of the case.
template <class Name>
auto caseNames(Name name) {
    return [name](const auto& info) { return namePart(name(info.param)); };
}

// A name generator for cases that carry a `name` field.
struct CaseNameField {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return namePart(info.param.name);
    }
};

}  // namespace kx::test
