#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx {

// A slow, salted one-way function for the remembered passwords. The platform supplies one built on
// a maintained cryptographic library; the core only keeps what it returns.
class PasswordHasher {
  public:
    virtual ~PasswordHasher() = default;

    // The method and its cost, as written into the file next to the salt (no blanks). A file keeps
    // the method it was made with, so a later change of the default cost does not lose it.
    virtual std::string method() const = 0;
    // Upper-case hex of the digest of `secret` with `salt` (raw bytes) by `method`; nothing when the
    // method is not one this hasher knows or the derivation failed.
    virtual std::optional<std::string> derive(std::string_view secret, std::string_view salt,
                                              std::string_view method) const = 0;
    // Fresh random bytes for a new file's salt.
    virtual std::string newSalt() const = 0;
};

}  // namespace kx
