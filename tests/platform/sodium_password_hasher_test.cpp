/*
 * Tests that the password hasher yields a 64-byte digest that depends only on password, salt and
 * method string, and that it refuses bad method strings and salts with an empty result instead of
 * working.
 */
#include "platform/sodium_password_hasher.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::test {
namespace {

TEST(SodiumPasswordHasher, DerivesTheSameDigestForTheSameSaltAndAnotherForAnother) {
    SodiumPasswordHasher hasher;
    ASSERT_TRUE(hasher.ready());
    const std::string salt = hasher.newSalt();
    ASSERT_EQ(salt.size(), 16u);
    EXPECT_NE(hasher.newSalt(), salt);
    const std::string method = hasher.method();
    const auto a = hasher.derive("SECRET", salt, method);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 64u);
    // Comparing the optional results checks both that a digest came back and that its bytes match.
    EXPECT_EQ(hasher.derive("SECRET", salt, method), a);
    EXPECT_NE(hasher.derive("SECRET", hasher.newSalt(), method), a);
    EXPECT_NE(hasher.derive("SECRET2", salt, method), a);
}

// The method comes from a file: whatever it says must not make the program hang or exhaust its
// memory.
TEST(SodiumPasswordHasher, RefusesMethodsItDoesNotKnowOrThatCostTooMuch) {
    SodiumPasswordHasher hasher;
    const std::string salt(16, 'x');
    // Each string is malformed, names another scheme, or has a numeric field outside the accepted
    // range.
    for (const char* method : {"", "argon2id", "argon2id-3", "argon2id-3-", "argon2id--8192",
                               "argon2id-0-8192", "argon2id-3-4", "argon2id-3-4194304",
                               "argon2id-100-8192", "argon2id-3-8192x", "scrypt-3-8192"}) {
        EXPECT_FALSE(hasher.derive("SECRET", salt, method)) << method;
    }
    EXPECT_TRUE(hasher.derive("SECRET", salt, "argon2id-1-8192"));
    // A salt shorter than the 16 bytes newSalt makes is refused, even with the hasher's own
    // method.
    EXPECT_FALSE(hasher.derive("SECRET", "short", hasher.method()));
}

}  // namespace
}  // namespace kx::test
