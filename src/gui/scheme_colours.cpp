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
    {3, 0x800080},   // lambda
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
    {68, 0xC0DCC0},  // diagram: background
    {69, 0x8000FF},  // diagram: map line
    {70, 0x0000FF},  // diagram: map point
    {71, 0x000000},  // diagram: outline and frame
    {72, 0xFF0000},  // diagram: selected point
    {73, 0x000000},  // diagram: knee point
    {74, 0x008080},  // diagram: idling points
    {75, 0x008000},  // diagram: live gas time
    {76, 0x808000},  // diagram: live manifold pressure
    {77, 0xFFFFFF},  // diagram: live point outline
    {78, 0xFF00FF},  // diagram: proposed correction
    {79, 0x000000},  // diagram: grid
    {80, 0x0000FF},  // diagram: factor view
    {81, 0xFF00FF},  // diagram: factor view map line
    {82, 0x03DFF8},  // diagram: factor view map point
    {83, 0x0000FF},  // diagram: factor view proposed correction
    {84, 0xBDFC69},  // diagram: factor axis background
    {85, 0x000000},  // diagram: factor axis text
    {86, 0xFF0000},  // diagram: map-point lines
    {87, 0x00FF00},  // diagram: map points on gas
    {88, 0x00FFFF},  // diagram: map points on petrol
    {89, 0xFFFFFF},  // diagram: minimum petrol background
    {90, 0x008080},  // diagram: minimum petrol text
    {91, 0xFFFFFF},  // diagram: maximum speed background
    {92, 0xFF0000},  // diagram: maximum speed text
    {93, 0x0000FF},  // RPM table: changed factors
    {94, 0xD7FFD7},  // RPM table: trail on gas
    {95, 0xCCFFFF},  // RPM table: trail on petrol
    {96, 0xF0CAA6},  // RPM table: selected cells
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
