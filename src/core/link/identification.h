#pragma once

#include <cstdint>
#include <string>

#include "link/byte_reader.h"
#include "link/requests.h"

namespace kx {

// "4.49" gives 449, "305" gives 305; anything else gives 0. Blanks around the text are ignored.
int parseFirmwareVersion(const std::string& text);

// What the identification reply tells the link.
struct Identification {
    int IdentLength = 0;
    std::string name;            // characters 1-16, trimmed
    std::string identText;       // characters 17-26
    std::string versionText;     // characters 27-30
    int FirmwareVersion = 0;
    std::uint32_t Work_Gas = 0;    // minutes
    std::uint32_t Work_Petrol = 0;
    BlockLengths lengths;
    // The reply ended before the working times; what is missing reads as blanks and zeros.
    bool malformed = false;
};

// Decodes the reply to request 48 (the whole frame as received; the checksum is not data). Block
// lengths that cannot be real (a reply would not fit a frame) or did not arrive keep their
// defaults: a short identification carries fewer of them.
Identification decodeIdentification(ByteReader reply, const BlockLengths& defaults);

}  // namespace kx
