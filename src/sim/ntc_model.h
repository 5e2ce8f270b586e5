// Temperature sensor model of the simulated controller: an NTC thermistor (4.7 kOhm at 25 degC,
// beta 3950 K) on the supply side of a divider with a 1 kOhm resistor to ground, read by a
// 10-bit converter. A warmer sensor gives a higher reading. This is the only place the simulator
// turns temperatures into readings, so that it can be aligned with the tool's temperature table.
#pragma once

namespace kx::sim {

inline constexpr int kNtcMinTenths = -400;  // -40.0 degC
inline constexpr int kNtcMaxTenths = 1500;  // 150.0 degC

// Converter reading (0..1023) for a temperature in 0.1 degC (clamped to the model's range).
int ntcRawFromTenths(int tenths);

// Temperature in 0.1 degC for a converter reading (clamped to the model's range).
int ntcTenthsFromRaw(int raw10);

}  // namespace kx::sim
