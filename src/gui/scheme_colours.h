#pragma once

#include <QColor>

namespace kx {

// The colour of a scheme entry as the windows paint it. Only the entries the windows use so far
// are known; any other index gives an invalid colour.
QColor schemeColour(int index);

// A scheme value is 0x00BBGGRR: red in the low byte.
QColor colourFromBgr(unsigned value);

}  // namespace kx
