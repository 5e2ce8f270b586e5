#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "config/transfer.h"
#include "support/tool_fixture.h"

namespace kx::test {

// An increasing table like the shipped one: about 0.15 °C per step in the middle, coarser at
// the ends.
inline TemperatureEntries ntcLikeTable() {
    TemperatureEntries t;
    for (int i = 0; i < 1024; ++i) {
        const double x = (i - 512) / 512.0;
        t.entries.push_back(
            static_cast<std::int16_t>(std::lround(500 + 900 * x + 500 * x * x * x)));
    }
    return t;
}

// A transfer of its own record with the shipped-like table; a tool lends the connection, the
// settings, the clock and the configuration files.
struct TransferRig {
    explicit TransferRig(int fw) : firmware(fw) {
        tools.tool->connection.FirmwareVersion = fw;
        tools.clock.time = DateTime{2026, 1, 2, 3, 4, 5};
    }
    Settings_Class& settings() { return tools.tool->settings; }
    Connection& connection() { return tools.tool->connection; }
    // The bytes the block would carry for a code: words low byte first from firmware 400.
    std::pair<std::uint8_t, std::uint8_t> blockBytes(int code) {
        const std::uint16_t v = transfer.encode(code).value();
        const auto a = static_cast<std::uint8_t>(v >> 8);
        const auto b = static_cast<std::uint8_t>(v & 0xFF);
        if (firmware >= 400 && !isBytePairParameter(code, firmware)) {
            return {b, a};
        }
        return {a, b};
    }
    int firmware;
    TemperatureEntries table = ntcLikeTable();
    ToolRig tools;
    Configuration_Class record;
    ConfigurationTransfer transfer{{record, tools.tool->settings, tools.tool->connection,
                                    tools.tool->run, tools.clock, tools.tool->configurationFiles,
                                    [this]() -> const TemperatureEntries* {
                                        return table.empty() ? nullptr : &table;
                                    }}};
};

}  // namespace kx::test
