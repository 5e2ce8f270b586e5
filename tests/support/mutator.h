#pragma once

// Seeded variants of a valid input for the mutation tests of the parsers: cut at every length
// where a parser changes state, and changed at random (bits flipped, bytes set, inserted or
// erased, random bytes appended, lines duplicated or removed). The same seed gives the same
// variants on every machine: only std::mt19937's output is used, never a distribution.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kx::test {

struct Variant {
    std::string bytes;
    // What was done to the valid input, for the failure message.
    std::string how;
};

class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // 0 to n - 1.
    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : static_cast<std::size_t>(random_() % n);
    }

    // A byte that text parsers treat specially, or any byte.
    char interestingByte() {
        static constexpr std::string_view Special{"\0\r\n{}[]= \t\x98\xFF\xEF\xBB\xBF-9u$", 19};
        return below(2) == 0 ? Special[below(Special.size())] : static_cast<char>(below(256));
    }
    std::string randomBytes(std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) {
            out += interestingByte();
        }
        return out;
    }

    // Cuts where a line-based parser changes state: the first bytes, both sides of every line
    // break, brace, bracket, "=", tab and of the blank that ends a line's first word, and one
    // byte short of the whole.
    static std::vector<std::size_t> interestingLengths(std::string_view bytes) {
        std::vector<std::size_t> lengths{0, 1, 2, 3};
        bool firstWord = true;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char ch = bytes[i];
            const bool wordEnd =
                firstWord && ch == ' ' && i > 0 && bytes[i - 1] != ' ' && bytes[i - 1] != '\n';
            if (wordEnd) {
                firstWord = false;
            } else if (ch == '\n') {
                firstWord = true;
            }
            if (wordEnd || ch == '\r' || ch == '\n' || ch == '{' || ch == '}' || ch == '[' ||
                ch == '=' || ch == '\t') {
                lengths.push_back(i);
                lengths.push_back(i + 1);
            }
        }
        if (!bytes.empty()) {
            lengths.push_back(bytes.size() - 1);
        }
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        while (!lengths.empty() && lengths.back() >= bytes.size()) {
            lengths.pop_back();
        }
        return lengths;
    }

    // The cuts at the interesting lengths; of a long file, `most` of them picked at random.
    std::vector<Variant> truncations(std::string_view valid, std::size_t most) {
        std::vector<std::size_t> lengths = interestingLengths(valid);
        while (lengths.size() > most) {
            lengths.erase(lengths.begin() + static_cast<std::ptrdiff_t>(below(lengths.size())));
        }
        std::vector<Variant> out;
        for (const std::size_t length : lengths) {
            out.push_back(
                {std::string(valid.substr(0, length)), "cut at " + std::to_string(length)});
        }
        return out;
    }

    // One to three random changes of the valid input.
    Variant mutate(std::string_view valid) {
        Variant v{std::string(valid), {}};
        const std::size_t changes = 1 + below(3);
        for (std::size_t c = 0; c < changes; ++c) {
            if (!v.how.empty()) {
                v.how += "; ";
            }
            change(v);
        }
        return v;
    }

    // At most `truncationCount` truncations, then `randomCount` random variants.
    std::vector<Variant> variants(std::string_view valid, std::size_t truncationCount,
                                  std::size_t randomCount) {
        std::vector<Variant> out = truncations(valid, truncationCount);
        for (std::size_t i = 0; i < randomCount; ++i) {
            out.push_back(mutate(valid));
        }
        return out;
    }

  private:
    // Start offsets of the lines (after each LF).
    static std::vector<std::size_t> lineStarts(const std::string& bytes) {
        std::vector<std::size_t> starts{0};
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n' && i + 1 < bytes.size()) {
                starts.push_back(i + 1);
            }
        }
        return starts;
    }
    static std::size_t lineEnd(const std::string& bytes, std::size_t start) {
        const std::size_t lf = bytes.find('\n', start);
        return lf == std::string::npos ? bytes.size() : lf + 1;
    }

    void change(Variant& v) {
        std::string& b = v.bytes;
        const std::size_t kind = b.empty() ? 3 + below(2) : below(8);
        const std::size_t pos = below(b.size());
        switch (kind) {
            case 0: {
                const std::size_t bit = below(8);
                b[pos] = static_cast<char>(static_cast<unsigned char>(b[pos]) ^ (1u << bit));
                v.how += "flip bit " + std::to_string(bit) + " at " + std::to_string(pos);
                break;
            }
            case 1:
                b[pos] = interestingByte();
                v.how += "set byte at " + std::to_string(pos) + " to " +
                         std::to_string(static_cast<unsigned char>(b[pos]));
                break;
            case 2: {
                const std::size_t count = 1 + below(16);
                b.erase(pos, count);
                v.how += "erase " + std::to_string(count) + " at " + std::to_string(pos);
                break;
            }
            case 3: {
                const std::size_t at = below(b.size() + 1);
                const std::size_t count = 1 + below(16);
                b.insert(at, randomBytes(count));
                v.how += "insert " + std::to_string(count) + " at " + std::to_string(at);
                break;
            }
            case 4: {
                const std::size_t count = 1 + below(64);
                b += randomBytes(count);
                v.how += "append " + std::to_string(count);
                break;
            }
            case 5: {
                const auto starts = lineStarts(b);
                const std::size_t line = below(starts.size());
                const std::size_t end = lineEnd(b, starts[line]);
                b.insert(end, b.substr(starts[line], end - starts[line]));
                v.how += "duplicate line " + std::to_string(line + 1);
                break;
            }
            case 6: {
                const auto starts = lineStarts(b);
                const std::size_t line = below(starts.size());
                b.erase(starts[line], lineEnd(b, starts[line]) - starts[line]);
                v.how += "remove line " + std::to_string(line + 1);
                break;
            }
            default:
                b.resize(pos);
                v.how += "cut at " + std::to_string(pos);
                break;
        }
    }

    std::mt19937 random_;
};

}  // namespace kx::test
