#pragma once

// Files the tool must write byte for byte, kept under tests/data/baseline/. A difference fails
// with a line diff; with KX_UPDATE_BASELINES=1 in the environment the baseline is rewritten from
// what the tool wrote instead (review the change with git diff before committing it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/cp1251.h"

namespace kx::test {

inline constexpr const char* UpdateBaselinesVariable = "KX_UPDATE_BASELINES";

inline bool updatingBaselines() {
    const char* value = std::getenv(UpdateBaselinesVariable);
    return value != nullptr && std::string_view(value) == "1";
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lines as UTF-8 without their CR LF. A line that ends otherwise says so, and CR and other
// control bytes inside a line are shown as escapes, so a diff also shows a change of line ends.
inline std::vector<std::string> visibleLines(std::string_view cp1251Bytes) {
    const std::string text = cp1251ToUtf8(cp1251Bytes);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
        } else if (ch == '\n') {
            lines.push_back(line + "  (LF without CR)");
            line.clear();
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            line += hex;
        } else {
            line += ch;
        }
    }
    if (!line.empty()) {
        lines.push_back(line + "  (no line end)");
    }
    return lines;
}

// A unified-style diff of the lines (longest common subsequence), with two lines of context.
inline std::string lineDiff(const std::vector<std::string>& expected,
                            const std::vector<std::string>& actual) {
    const std::size_t n = expected.size();
    const std::size_t m = actual.size();
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = expected[i] == actual[j] ? common[i + 1][j + 1] + 1
                                                    : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    struct Row {
        char mark;
        std::size_t line;  // 1-based in the file the row comes from
        std::string text;
    };
    std::vector<Row> rows;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && expected[i] == actual[j]) {
            rows.push_back({' ', j + 1, actual[j]});
            ++i;
            ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            rows.push_back({'-', i + 1, expected[i]});
            ++i;
        } else {
            rows.push_back({'+', j + 1, actual[j]});
            ++j;
        }
    }
    constexpr std::size_t Context = 2;
    std::vector<bool> shown(rows.size(), false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].mark == ' ') {
            continue;
        }
        const std::size_t last = std::min(rows.size() - 1, r + Context);
        for (std::size_t k = r > Context ? r - Context : 0; k <= last; ++k) {
            shown[k] = true;
        }
    }
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!shown[r]) {
            continue;
        }
        if (r > 0 && !shown[r - 1]) {
            out += "...\n";
        }
        out += rows[r].mark;
        out += std::to_string(rows[r].line) + ": " + rows[r].text + "\n";
    }
    return out;
}

// Compares the bytes the tool wrote with the baseline file; rewrites the baseline instead when
// KX_UPDATE_BASELINES=1.
inline testing::AssertionResult matchesBaseline(const std::string& actual,
                                                const std::filesystem::path& baseline) {
    if (updatingBaselines()) {
        std::filesystem::create_directories(baseline.parent_path());
        std::ofstream out(baseline, std::ios::binary | std::ios::trunc);
        out << actual;
        if (!out.flush()) {
            return testing::AssertionFailure() << "cannot write the baseline " << baseline;
        }
        std::printf("Rewrote the baseline %s\n", baseline.string().c_str());
        return testing::AssertionSuccess();
    }
    const bool exists = std::filesystem::exists(baseline);
    const std::string expected = exists ? readBytes(baseline) : std::string();
    if (exists && expected == actual) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    if (!exists) {
        failure << "the baseline " << baseline << " does not exist.\n";
    } else {
        failure << "the written file differs from the baseline " << baseline << " ("
                << expected.size() << " bytes expected, " << actual.size()
                << " written; '-' baseline, '+' written, line numbers of each):\n"
                << lineDiff(visibleLines(expected), visibleLines(actual));
    }
    failure << "If the change is meant, run the test again with " << UpdateBaselinesVariable
            << "=1 to rewrite the baseline, and review it with git diff.";
    return failure;
}

}  // namespace kx::test
