/*
 * Derives password hashes with libsodium's Argon2id and names the cost in a method string such as
 * "argon2id-3-32768", so a stored hash can be checked again at the cost it was made with. costOf
 * parses that string and keeps it within bounds. derive refuses any method costOf rejects, any
 * salt that is not exactly crypto_pwhash_SALTBYTES long, and any hasher whose library failed to
 * set up; otherwise it returns the 32-byte result as 64 uppercase hex digits. newSalt gives random
 * bytes of the length derive requires.
 */
#include "platform/sodium_password_hasher.h"

#include <sodium.h>

#include <array>
#include <charconv>

namespace kx {
namespace {

// "argon2id-OPS-KIB": passes over memory and the memory in KiB.
constexpr unsigned long long DefaultPasses = 3;
constexpr unsigned long long DefaultMemoryKiB = 32 * 1024;
constexpr const char* Prefix = "argon2id-";

struct Cost {
    unsigned long long passes = 0;
    unsigned long long memoryKiB = 0;
};

std::optional<Cost> costOf(std::string_view method) {
    // Prefix is nine characters long, so 9 is used both here and in remove_prefix. A method
    // shorter than nine characters gives a shorter substr, which fails the comparison.
    if (method.substr(0, 9) != Prefix) {
        return std::nullopt;
    }
    method.remove_prefix(9);
    Cost cost;
    const char* end = method.data() + method.size();
    // from_chars takes only digits here, with no sign or blanks. For "3-32768" it gives passes 3
    // and stops at the '-'. A missing number, an overflow, or a string that ends after the passes
    // is refused.
    auto [p, ec] = std::from_chars(method.data(), end, cost.passes);
    if (ec != std::errc() || p == end || *p != '-') {
        return std::nullopt;
    }
    // The memory count must run to the end of the string: with "32768x", q stops before end and
    // the method is refused.
    auto [q, ec2] = std::from_chars(p + 1, end, cost.memoryKiB);
    if (ec2 != std::errc() || q != end) {
        return std::nullopt;
    }
    // Within what the library takes, and never so large that a crafted file could exhaust the
    // machine's memory.
    if (cost.passes < crypto_pwhash_OPSLIMIT_MIN || cost.passes > 16 ||
        cost.memoryKiB * 1024 < crypto_pwhash_MEMLIMIT_MIN || cost.memoryKiB > 256 * 1024) {
        return std::nullopt;
    }
    return cost;
}

}  // namespace

// sodium_init returns 0 on first success and 1 when the library is already set up; both count as
// ready. Only a negative result leaves the hasher unable to derive.
SodiumPasswordHasher::SodiumPasswordHasher() : ready_(sodium_init() >= 0) {}

std::string SodiumPasswordHasher::method() const {
    // Built from the defaults, 3 passes and 32768 KiB, which lie within the bounds costOf checks.
    return Prefix + std::to_string(DefaultPasses) + "-" + std::to_string(DefaultMemoryKiB);
}

std::optional<std::string> SodiumPasswordHasher::derive(std::string_view secret,
                                                        std::string_view salt,
                                                        std::string_view method) const {
    const auto cost = costOf(method);
    if (!ready_ || !cost || salt.size() != crypto_pwhash_SALTBYTES) {
        return std::nullopt;
    }
    std::array<unsigned char, 32> out{};
    if (crypto_pwhash(out.data(), out.size(), secret.data(), secret.size(),
                      reinterpret_cast<const unsigned char*>(salt.data()), cost->passes,
                      static_cast<std::size_t>(cost->memoryKiB * 1024),
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::nullopt;
    }
    // Each byte becomes two uppercase digits, high nibble first: 0xA7 gives "A7", so the 32 bytes
    // give 64 characters.
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char b : out) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string SodiumPasswordHasher::newSalt() const {
    std::string salt(crypto_pwhash_SALTBYTES, '\0');
    // The salt is exactly crypto_pwhash_SALTBYTES long, so it passes derive's length check.
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

}  // namespace kx
