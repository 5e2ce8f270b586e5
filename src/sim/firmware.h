// Firmware facts the simulated controller needs: its version number, the feature ranges that
// change what it sends, and the parameter list that fixes the layout of its configuration block.
// Kept separate from the tool's own tables on purpose: the simulator is a second reading.
#pragma once

#include <string_view>
#include <vector>

namespace kx::sim {

// "4.49" -> 449, "3.05" -> 305, "305" -> 305, "4.5" -> 405; anything else -> 0.
int parseVersion(std::string_view text);

bool hasGasAccident(int fw);  // alternative pressure scale (K = 0.8479)
bool hasYellowWire(int fw);
bool hasInnovational(int fw);
bool hasTurbo(int fw);
bool hasObd(int fw);  // some OBD support (reduced below 400)
bool hasPowerInput(int fw);
bool hasRpmTable(int fw);           // second correction table over speed and petrol time
bool hasFixedSizeRpmTable(int fw);  // that table is always 8 columns by 12 rows

// Pressure scale factor of this firmware.
double pressureScale(int fw);

// Parameter codes in the order of the configuration block (request 36) and the full write (50).
std::vector<int> fullParameterList(int fw);

// Byte-pair parameters carry two independent bytes and are never swapped; all other parameters
// are 16-bit words, sent low byte first from firmware 400 on.
bool isBytePairParameter(int code, int fw);

// Most injectors the firmware drives.
int injectorLimit(int fw);

}  // namespace kx::sim
