#include "obd/obd_details.h"

namespace kx {

std::string obdDetailsStatus(const ObdStatusBlock& block) { return "Status " + hex4(block.status); }

std::string obdDetailsBlock(const ObdStatusBlock& block, std::uint8_t scanMask,
                            const std::array<int, ObdMaxRows>& rowPids) {
    std::string out = "Command : On/Off = " + hex2(scanMask) + " Disabled = 00\n";
    std::string transmit = "Transmit : ";
    std::string code = "Code = ";
    for (std::size_t k = 2; k < ObdMaxRows; ++k) {
        const auto& request = obdRow(rowPids[k]).request;
        transmit += std::string{request[2], request[3]} + " ";
        code += hex2(static_cast<std::uint8_t>(request[2])) + hex2(static_cast<std::uint8_t>(request[3])) +
                " ";
    }
    out += transmit + "\n" + code + "\n";
    out += "Receive :\n";
    // Bytes 4 to 7: the trim averages and the trims; 10 and 11: the two fuel trims of the car.
    out += "IR avr = " + hex2(block.head[0]) + " PW avr = " + hex2(block.head[1]) +
           " IR = " + hex2(block.head[2]) + " PW = " + hex2(block.head[3]) + "\n";
    out += "Short = " + hex2(block.head[6]) + " Long = " + hex2(block.head[7]) + "\n";
    for (std::size_t r = 0; r < block.rowText.size(); ++r) {
        const auto& t = block.rowText[r];
        std::string bytes;
        std::string text;
        for (std::uint8_t c : t) {
            bytes += hex2(c) + " ";
            text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
        }
        out += "Command " + std::to_string(r + 1) + " = " + bytes + "Text = " + text + "\n";
    }
    return out;
}

std::string obdDetailsQueue(const std::vector<int>& queued) {
    std::string out = "Event countner = " + std::to_string(queued.size());
    for (int row : queued) {
        out += " " + hex2(static_cast<unsigned>(row));
    }
    return out;
}

}  // namespace kx
