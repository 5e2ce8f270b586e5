#pragma once

#include <atomic>
#include <string>

#include "config/password.h"

namespace kx::test {

// Stands in for the platform's slow hash: salted and one-way, but quick, and with a salt that
// differs from one instance to the next.
class FastPasswordHasher : public PasswordHasher {
  public:
    std::string method() const override { return "test-sha256"; }
    std::optional<std::string> derive(std::string_view secret, std::string_view salt,
                                      std::string_view method) const override {
        if (method != "test-sha256") {
            return std::nullopt;
        }
        ++derivations;
        return sha256Hex(std::string(salt) + "|" + std::string(secret));
    }
    std::string newSalt() const override {
        static std::atomic<int> next{1};
        return "salt-" + std::to_string(next++);
    }
    mutable int derivations = 0;
};

}  // namespace kx::test
