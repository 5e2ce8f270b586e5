#pragma once

#include <cstdint>
#include <optional>

#include "config/configuration.h"
#include "config/conversions.h"

namespace kx {

class ConfigurationTransfer;

// What the encoder or decoder of one parameter code works on.
struct CodecContext {
    ConfigurationTransfer& t;  // what it reads of the controller and the raw values last read
    Configuration_Class& c;
    int fw;
    const TemperatureEntries* table;
};

// The encoder and decoder of one parameter code of the configuration block.
struct ParameterCodec {
    using Encode = std::optional<std::uint16_t> (*)(CodecContext&, int code);
    // A and B as the write puts them: A the high byte of a word.
    using Decode = void (*)(CodecContext&, int code, std::uint8_t a, std::uint8_t b);

    Encode encode = nullptr;
    Decode decode = nullptr;
    // Encodes through the temperature table, or else sends back the raw value last read.
    bool temperature = false;
};

// The codec of a code of 65 to 176 that has an encoder; nullptr for any other code.
const ParameterCodec* parameterCodec(int code);

}  // namespace kx
