#pragma once

#include <cstdint>
#include <string>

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
};

// Decodes the reply to request 48 (the whole frame, `size` bytes). Block lengths that cannot be
// real (a reply would not fit a frame) keep their defaults.
Identification decodeIdentification(const std::uint8_t* reply, int size,
                                    const BlockLengths& defaults);

}  // namespace kx
