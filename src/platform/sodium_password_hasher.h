#pragma once

#include "core/config/password_hasher.h"

namespace kx {

// Argon2id from libsodium. Its cost keeps one derivation near 50 ms on a workshop PC: a check at
// connection takes one derivation whatever the number of remembered passwords.
class SodiumPasswordHasher : public PasswordHasher {
  public:
    SodiumPasswordHasher();
    std::string method() const override;
    std::optional<std::string> derive(std::string_view secret, std::string_view salt,
                                      std::string_view method) const override;
    std::string newSalt() const override;

    // Whether the library could be set up; without it nothing is derived.
    bool ready() const { return ready_; }

  private:
    bool ready_ = false;
};

}  // namespace kx
