#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/byte_reader.h"

namespace kx {

// Car number <-> the name the controller stores and the configuration file name.
// A usable car number is a single file-name component of at most 8 characters that the
// controller can hold (no 0x00 or 0xFF byte in code page 1251).
bool storableCarNumber(const std::string& carNumber);
std::string carNumberOfFile(const std::string& fileName);
std::array<std::uint8_t, 8> storedNameBytes(const std::string& carNumber);
struct StoredName {
    // Empty when the controller holds none or an unusable one.
    std::string name;
    // The reply ended inside the name field; what arrived of it was read.
    bool malformed = false;
};
// The name in a reply to request 44 (the whole frame as received; the checksum is not data).
StoredName decodeStoredName(ByteReader reply);

// The identity check after a configuration read: both identities usable and different, for a
// file other than "Temp.cfg" that exists.
bool identityDiffers(std::int32_t recordId, std::int32_t controllerId, const std::string& fileName,
                     bool fileExists);

}  // namespace kx
