#include "gui/scheme_colours.h"

namespace kx {
namespace {

struct SchemeEntry {
    int index;
    unsigned bgr;
};

// Default "on" colours of the scheme; the full table with its settings comes with the
// appearance core.
constexpr SchemeEntry kEntries[] = {
    {12, 0x00FF00},  // work mode gas
    {13, 0x000000},
    {14, 0x00FFFF},  // work mode petrol
    {15, 0x000000},
    {16, 0xFFFF00},  // work mode automatic
    {17, 0x000000},
    {24, 0x008000},  // gas progress bar
    {25, 0x9BFF9B},  // preheating
    {26, 0x00FF00},  // range: recommended
    {27, 0x000000},
    {28, 0x00FFFF},  // range: acceptable
    {29, 0xFF0000},
    {30, 0x0000FF},  // range: unacceptable
    {31, 0xFFFFFF},
    {32, 0xFF0000},  // range: indicator
    {33, 0xFF0000},  // port: transmit
    {34, 0x00FF00},  // port: receive
    {39, 0x00FF00},  // connected: background
    {40, 0xFF0000},  // connected: text
    {41, 0x00FFB9},  // connection quality 81-90 %
    {42, 0xFF0000},
    {43, 0x01FEDE},  // 71-80 %
    {44, 0xFF0000},
    {45, 0x00C6FF},  // 61-70 %
    {46, 0xFF0000},
    {47, 0x00ACFF},  // 51-60 %
    {48, 0xFFFFFF},
    {49, 0x0080FF},  // 31-50 %
    {50, 0xFFFFFF},
    {55, 0xB0B0FF},  // non-factory configuration
    {58, 0x0000FF},  // message: error
    {59, 0xFFFFFF},
    {60, 0x00FF00},  // message: complete
    {61, 0xFF0000},
    {62, 0x8080FF},  // message: information
    {63, 0xFF0000},
    {64, 0xFFFF00},  // message: transmit data
    {65, 0x000000},
    {66, 0xFF00FF},  // message: service time
    {67, 0x000000},
    {51, 0x0000FF},  // disconnected: background
    {52, 0xFFFFFF},  // disconnected: text
};

}  // namespace

QColor colourFromBgr(unsigned value) {
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

QColor schemeColour(int index) {
    for (const auto& entry : kEntries) {
        if (entry.index == index) {
            return colourFromBgr(entry.bgr);
        }
    }
    return {};
}

}  // namespace kx
