#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The scrambling of firmware records, agreed between the tool and the controller's boot loader:
// a record taken as one string of bits (first byte in front, most significant bit first) is
// rotated left by a count that depends on the key, then a mask that depends on the key and on
// the byte's position is added to each byte, modulo 256. Descrambling subtracts the masks and
// rotates back. Which counts, masks and family keys are in force is data: `ScrambleTables`.
struct ScrambleTables {
    // Longest record a table covers: a long scrambled record carries 96 + 2 bytes.
    static constexpr std::size_t MaxRecordBytes = 128;
    // 4-bit key of each family, by the family's identifier ('R', 'E', ...).
    std::array<std::uint8_t, 128> familyKeys{};
    // Rotation count (1 to 7) by key.
    std::array<std::uint8_t, 256> rotation{};
    // Mask by key and byte position.
    std::array<std::array<std::uint8_t, MaxRecordBytes>, 256> masks{};
};

// This project's own tables, used by the simulated boot loader and by the test files:
//   family key  = (3 * identifier + 5) mod 16
//   rotation(K) = 1 + (5 * K + 3) mod 7
//   mask(K, i)  = (K * 41 + i * 23 + (K xor i) * 7 + 0x5B) mod 256
// They are no controller maker's; a loader of real controllers brings its tables as data.
const ScrambleTables& ownScrambleTables();

// Tables from text, one entry a line (blank lines and lines starting with '#' are skipped):
//   family <identifier character> <key 0..15>
//   rotate <key 0..255> <count 1..7>
//   mask <key 0..255> <byte> <byte> ...   (up to MaxRecordBytes values, 0..255 each)
// Entries not given keep this project's own values. An error names the line.
struct ScrambleTablesParse {
    ScrambleTables tables;
    std::string error;  // empty: parsed
};
ScrambleTablesParse parseScrambleTables(std::string_view text);

// The transform in force: bytes and key in, bytes out. Records longer than the tables cover
// are left as they are (no family has such records).
class RecordScrambler {
  public:
    explicit RecordScrambler(const ScrambleTables& tables = ownScrambleTables())
        : tables_(&tables) {}

    std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> bytes, std::uint8_t key) const;
    std::vector<std::uint8_t> descramble(std::span<const std::uint8_t> bytes,
                                         std::uint8_t key) const;
    // 4-bit key of a family identifier.
    std::uint8_t familyKey(char identifier) const;

  private:
    const ScrambleTables* tables_;
};

}  // namespace kx
