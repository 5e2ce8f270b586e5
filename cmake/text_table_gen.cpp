// Turns the English text file (one "key<TAB>text" per line, UTF-8) into a sorted C++ table, so
// lookups need no parsing at run time. Fails on anything that would make a key show instead of a
// text: a missing text, a duplicate key, a key with odd characters, bytes that are not UTF-8.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool validKey(const std::string& key) {
    if (key.empty()) {
        return false;
    }
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

bool validUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        if (b < 0x80) {
            extra = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) {
            return false;
        }
        switch (in[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

// Octal escapes for everything outside printable ASCII: the output does not depend on the
// compiler's idea of the source character set.
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b < 0x20 || b >= 0x7F || ch == '?') {
            // '?' too: no trigraphs in any mode.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", b);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: text_table_gen <english.txt> <output.inc>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    int number = 0;
    bool ok = true;
    auto fail = [&](const std::string& why) {
        std::cerr << argv[1] << ":" << number << ": " << why << "\n";
        ok = false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            fail("no tab between key and text");
            continue;
        }
        const std::string key = line.substr(0, tab);
        std::string text;
        if (!validKey(key)) {
            fail("bad key '" + key + "'");
        } else if (!unescape(line.substr(tab + 1), text)) {
            fail("bad escape in the text of " + key);
        } else if (text.empty()) {
            fail("empty text for " + key);
        } else if (!validUtf8(text)) {
            fail("text of " + key + " is not UTF-8");
        } else {
            rows.emplace_back(key, text);
        }
    }
    std::sort(rows.begin(), rows.end());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].first == rows[i - 1].first) {
            std::cerr << argv[1] << ": duplicate key " << rows[i].first << "\n";
            ok = false;
        }
    }
    if (!ok) {
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from data/texts/english.txt by cmake/text_table_gen.cpp. Do not edit.\n"
        << "// Sorted by key, byte order.\n"
        << "inline constexpr TextEntry EnglishTexts[] = {\n";
    for (const auto& [key, text] : rows) {
        out << "    {" << literal(key) << ", " << literal(text) << "},\n";
    }
    out << "};\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
