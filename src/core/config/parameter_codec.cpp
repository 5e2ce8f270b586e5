/*
 * Maps each controller parameter code from 65 to 176 to two functions: an encoder that turns
 * fields of the configuration record into the 16-bit word sent for that code, and a decoder that
 * writes the two received bytes (A high, B low) back into the record. Small templates build the
 * common shapes: scaled words, temperatures, rpm values, pressures and influence factors.
 * buildCodecs fills a 256-entry table, writing some codes by hand where one word packs several
 * fields and flag bits. Encoding can change the record: factor encoders fit it first, and code 95
 * renews the car identity. The table is built once and looked up through parameterCodec.
 */
#include "config/parameter_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "config/limits.h"
#include "config/parameter_list.h"
#include "config/transfer.h"
#include "link/features.h"

namespace kx {

// The codec table: one entry per parameter code.

namespace {

using C = Configuration_Class;
using Ctx = CodecContext;
using Codec = ParameterCodec;

// Joins byte A as the high byte and byte B as the low one: word(0x12, 0x34) is 0x1234.
std::uint16_t word(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint16_t>(a << 8 | b);
}
// Each half is clamped to a byte before packing, so an out-of-range field saturates instead of
// spilling into the other byte: pair(300, -1) gives 0xFF00.
std::uint16_t pair(int a, int b) {
    return static_cast<std::uint16_t>(std::clamp(a, 0, 255) << 8 | std::clamp(b, 0, 255));
}
// Saturates to the 16-bit range: -5 goes out as 0 and 70000 as 65535.
std::uint16_t u16(long long v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0LL, 65535LL));
}
int bit(bool on, int mask) {
    return on ? mask : 0;
}

// The pressure factor depends only on the firmware, so the pressure codecs scale the same way in
// both directions.
double k(const Ctx& x) {
    return conv::pressureFactor(x.fw);
}

// Raw words, and words scaled by Mul / Div.
template <std::int32_t C::*M, int Mul = 1, int Div = 1>
Codec scaled() {
    // Encodes field × Mul / Div in 64 bits, then saturates. With Mul 1000, a stored Inject_Range
    // of 12 sends 12000, while 70 saturates at 65535 and reads back as 65.
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                return u16(static_cast<long long>(x.c.*M) * Mul / Div);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                // The inverse, word × Div / Mul, truncates. With Mul 25, a received 102 becomes
                // RPM_Filter 4, which goes out again as 100.
                x.c.*M = static_cast<std::int32_t>(static_cast<long long>(word(a, b)) * Div / Mul);
            },
            false};
}

template <std::int32_t C::*M>
Codec temperature() {
    return {[](Ctx& x, int code) -> std::optional<std::uint16_t> {
                // Only a present, non-empty conversion table turns the stored temperature into a
                // code.
                if (x.table != nullptr && !x.table->empty()) {
                    return conv::temperatureCode(*x.table, x.c.*M);
                }
                // Without the table the controller gets back what it sent.
                const auto it = x.t.lastRead.find(code);
                // With no earlier read of this code, nothing is sent for it.
                if (it == x.t.lastRead.end()) {
                    return std::nullopt;
                }
                return it->second;
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                // Without a table the decoded field becomes 0.
                x.c.*M = x.table != nullptr ? conv::temperatureValue(*x.table, word(a, b)) : 0;
            },
            true};
}

template <std::int32_t C::*M>
Codec rpm() {
    return {
        [](Ctx& x, int) -> std::optional<std::uint16_t> { return conv::rpmCode(x.c.*M); },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t b) { x.c.*M = conv::rpmValue(word(a, b)); },
        false};
}

// Pressures in tenths (Unit 10) or hundredths (Unit 1) of a bar.
template <std::int32_t C::*M, int Unit>
Codec pressure() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                // Both directions read Pressure_1_Bar from the record, so a changed one-bar
                // reference changes every pressure code. The decoded value is divided by Unit.
                return conv::pressureCode(x.c.*M, Unit, x.c.Pressure_1_Bar, k(x));
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                x.c.*M = conv::pressureValue(word(a, b), x.c.Pressure_1_Bar, k(x)) / Unit;
            },
            false};
}

// Influence factors are fitted to their support in the record before they go out, so that the
// record holds what the controller gets; the encoders still cap the byte.

// Manifold-pressure influences against the raw code of the manifold support.
template <std::int32_t C::*M>
Codec collectorFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                // The whole manifold family is fitted each time any one of its eight codes is
                // encoded, so sending one factor can change the others in the record.
                fitFactors(x.c, FactorFamily::CollectorPressure, x.fw);
                // The support is the manifold support's raw pressure code at unit 1, not its
                // stored value.
                const int s = conv::pressureCode(x.c.Supp_CollPress, 1, x.c.Pressure_1_Bar, k(x));
                return conv::factorCode(x.c.*M, s, 32768);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) { x.c.*M = conv::factorValue(a); },
            false};
}

template <std::int32_t C::*M>
Codec diffFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                // Under direct factor encoding the code sits in byte A with byte B 0, and no
                // fitting against the support takes place.
                if (directFactorEncoding(x.fw)) {
                    return static_cast<std::uint16_t>(
                        conv::directCode(x.c.*M, conv::DirectScale::DiffPressure) << 8);
                }
                // Unlike the manifold family, only this one factor is fitted.
                fitFamilyFactor(x.c, M, FactorFamily::DiffPressure, x.fw);
                const int s = conv::pressureCode(x.c.Supp_DiffPress, 1, x.c.Pressure_1_Bar, k(x));
                return conv::factorCode(x.c.*M, s, 32768);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
                x.c.*M = directFactorEncoding(x.fw)
                             ? conv::directValue(a, conv::DirectScale::DiffPressure)
                             : conv::factorValue(a);
            },
            false};
}

template <std::int32_t C::*M>
Codec gasTempFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                if (directFactorEncoding(x.fw)) {
                    return static_cast<std::uint16_t>(
                        conv::directCode(x.c.*M, conv::DirectScale::GasTemperature) << 8);
                }
                fitFamilyFactor(x.c, M, FactorFamily::GasTemperature, x.fw);
                // The gas-temperature support goes to factorCode as its stored value, without
                // conversion, and with scale 4096 instead of 32768.
                return conv::factorCode(x.c.*M, x.c.Supp_TempGas, 4096);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
                x.c.*M = directFactorEncoding(x.fw)
                             ? conv::directValue(a, conv::DirectScale::GasTemperature)
                             : conv::factorValue(a);
            },
            false};
}

// A time byte whose 0 goes out as 128 from firmware 205.
int timeByte(int value, int fw) {
    int a = std::clamp(value, 0, 255);
    // Example: from firmware 205 a stored 0 goes out as 128 and 128 as 127; older firmware sends
    // both unchanged. Values above 255 are sent as 255.
    if (fw >= 205) {
        if (a == 0) {
            a = 128;
        } else if (a == 128) {
            a = 127;  // 128 would read back as 0
        }
    }
    return a;
}
// 128 always reads back as 0, whatever the firmware.
int timeValue(std::uint8_t a) {
    return a == 128 ? 0 : a;
}

// Positions are 1-based: 1 is the first entry, and 0 or anything past the end yields ErrorText.
std::string entryOf(const std::vector<std::string>& list, int position) {
    return position >= 1 && position <= static_cast<int>(list.size())
               ? list[static_cast<std::size_t>(position - 1)]
               : std::string(ErrorText);
}

// The power input's support as the controller holds it: half the stored value in 10 bits.
int powerSupportCode(const C& c) {
    // Example: a Supp_Power of 3000 is capped at 2047 and goes out as 1023. Decoding code 152
    // doubles the low 10 bits, so an odd stored value comes back one lower.
    return std::clamp(c.Supp_Power, 0, 2047) / 2;
}

std::array<Codec, 256> buildCodecs() {
    // Value-initialised, so every code not assigned below keeps an empty encoder and
    // parameterCodec reports it as absent.
    std::array<Codec, 256> t{};
    t[65] = temperature<&C::PG_Temper>();
    // Code 65 keeps the temperature encoder but gets its own decoder. That decoder also sets the
    // preheating temperature: to PG_Temper on EarlyFamily firmware, else to 5.
    t[65].decode = [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
        x.c.PG_Temper = x.table != nullptr ? conv::temperatureValue(*x.table, word(a, b)) : 0;
        // 173, when the firmware has it, comes later and overrides this.
        x.c.PG_Preheating_Temp = hasGate(ConfigGate::EarlyFamily, x.fw) ? x.c.PG_Temper : 5;
    };
    t[66] = pressure<&C::PG_Pressure, 10>();
    t[67] = rpm<&C::PG_RPM>();
    t[68] = pressure<&C::GP_Pressure, 10>();
    t[69] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 // Byte B is the 1-based position of RPM_Source in its list; on decoding, an
                 // unknown position stores ErrorText.
                 return pair(x.c.GP_Time, listPosition(rpmSourceList(), x.c.RPM_Source));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.GP_Time = a;
                 x.c.RPM_Source = entryOf(rpmSourceList(), b);
             }};
    t[70] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 return pair(listPosition(injectorTypeList(), x.c.Inject_Type), x.c.Inject_Num);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.Inject_Type = entryOf(injectorTypeList(), a);
                 // The injector count goes through setInjectorCount with the firmware, not
                 // straight into a field.
                 setInjectorCount(x.c, b, x.fw);
             }};
    t[71] = scaled<&C::Inject_Range, 1000>();
    t[72] = scaled<&C::Inject_Start>();
    t[73] = scaled<&C::Inject_Duty>();
    t[74] = scaled<&C::Inject_Period>();
    t[75] = {
        [](Ctx& x, int) -> std::optional<std::uint16_t> {
            // Inject_Accelerator is held as a percentage of Inject_Period and sent as that share
            // of the period: 7 of a period of 300 sends 21.
            return u16(static_cast<long long>(x.c.Inject_Accelerator) * x.c.Inject_Period / 100);
        },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
            const long long p = x.c.Inject_Period;
            // A zero or negative period leaves no percentage to recover, so the field is reset to
            // 0.
            if (p <= 0) {
                x.c.Inject_Accelerator = 0;
                return;
            }
            const long long r = word(a, b);
            // The percentage that writes back to the same raw value, when there is one;
            // else the nearest.
            const long long exact = (100 * r + p - 1) / p;
            // Example with period 30 and raw 1: exact is ceil(100 / 30) = 4, and 4 × 30 / 100 = 1
            // matches, so a stored 5 reads back as 4. With period 250 and raw 3, exact 2 would
            // write 5, so the rounded 1 is kept.
            x.c.Inject_Accelerator =
                static_cast<std::int32_t>(exact * p / 100 == r ? exact : (200 * r + p) / (2 * p));
        }};
    t[79] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 // Period_Save_Map is in byte A and the lambda type's list position in byte B;
                 // decoding sets the type through setLambdaType instead of assigning it.
                 return pair(x.c.Period_Save_Map, listPosition(lambdaTypeList(), x.c.Liambda_Type));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.Period_Save_Map = a;
                 setLambdaType(x.c, entryOf(lambdaTypeList(), b));
             }};
    t[82] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 // Byte A is the PG_Time time byte. Byte B holds eight flags, from 0x01 for
                 // Liambda_Sensor to 0x80 for PG_Preheating, and each is decoded from the same
                 // mask.
                 return pair(timeByte(c.PG_Time, x.fw),
                             bit(c.Liambda_Sensor, 0x01) | bit(c.Save_Map, 0x02) |
                                 bit(c.MonoInject, 0x04) | bit(c.Check_Sensors, 0x08) |
                                 bit(c.Sensor_OFF, 0x10) | bit(c.NoSequentInject, 0x20) |
                                 bit(c.Polarity_Pulse, 0x40) | bit(c.PG_Preheating, 0x80));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.PG_Time = timeValue(a);
                 c.Liambda_Sensor = (b & 0x01) != 0;
                 c.Save_Map = (b & 0x02) != 0;
                 c.MonoInject = (b & 0x04) != 0;
                 c.Check_Sensors = (b & 0x08) != 0;
                 c.Sensor_OFF = (b & 0x10) != 0;
                 c.NoSequentInject = (b & 0x20) != 0;
                 c.Polarity_Pulse = (b & 0x40) != 0;
                 c.PG_Preheating = (b & 0x80) != 0;
             }};
    t[83] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 // Byte A is the level sensor's catalogue position, and byte B is the sensitivity.
                 return pair(levelSensorPosition(x.c.Level_Type), x.c.Level_Sensitiv);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 const auto& list = levelSensorCatalogue();
                 // Catalogue positions are 1-based; an out-of-range byte stores ErrorText as the
                 // type name.
                 x.c.Level_Type =
                     a >= 1 && a <= static_cast<int>(list.size()) ? list[a - 1u].name : ErrorText;
                 x.c.Level_Sensitiv = b;
             }};
    t[84] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 // Level1 is a 10-bit value split over the bytes. Its top two bits share byte A
                 // with five flags from 0x08 up, and its low eight fill byte B. Example: 700 puts
                 // 2 in byte A's low bits and 188 in byte B, and decodes as 2 × 256 + 188 = 700.
                 const int level = std::clamp(c.Level1, 0, 1023);
                 const int high = (level >> 8) | bit(c.LANOS_ON_Inject, 0x08) |
                                  bit(c.Level_Invert, 0x10) | bit(c.Level_90, 0x20) |
                                  bit(c.Level_Low, 0x40) | bit(c.GP_Buzzer, 0x80);
                 return pair(high, level & 0xFF);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.LANOS_ON_Inject = (a & 0x08) != 0;
                 c.Level_Invert = (a & 0x10) != 0;
                 c.Level_90 = (a & 0x20) != 0;
                 c.Level_Low = (a & 0x40) != 0;
                 c.GP_Buzzer = (a & 0x80) != 0;
                 c.Level1 = (a & 3) * 256 + b;
             }};
    t[85] = scaled<&C::Level2>();
    t[86] = scaled<&C::Level3>();
    t[87] = scaled<&C::Level4>();
    t[88] = scaled<&C::Level5>();
    t[89] = scaled<&C::Petrol_Filter>();
    t[90] = scaled<&C::Pressure_1_Bar>();
    t[91] = temperature<&C::SaveMap_TempVap>();
    t[92] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 // Byte A is the PG_Delay time byte. In byte B the 0x04 bit is inverted: it is set
                 // when LPG_on is false, and decoding sets LPG_on only when the bit is clear.
                 return pair(timeByte(c.PG_Delay, x.fw),
                             bit(c.GP_RPM_Temp, 0x01) | bit(c.RPM_AutoFilter, 0x02) |
                                 bit(!c.LPG_on, 0x04) | bit(c.CNG_Variator, 0x08) |
                                 bit(c.Petrol_Filter_ON, 0x10) | bit(c.Petrol_Pass_ON, 0x20) |
                                 bit(c.Inject_Auto, 0x40) | bit(c.Auto_Corr_MAP, 0x80));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.PG_Delay = timeValue(a);
                 c.GP_RPM_Temp = (b & 0x01) != 0;
                 c.RPM_AutoFilter = (b & 0x02) != 0;
                 c.LPG_on = (b & 0x04) == 0;
                 c.CNG_Variator = (b & 0x08) != 0;
                 c.Petrol_Filter_ON = (b & 0x10) != 0;
                 c.Petrol_Pass_ON = (b & 0x20) != 0;
                 c.Inject_Auto = (b & 0x40) != 0;
                 c.Auto_Corr_MAP = (b & 0x80) != 0;
             }};
    t[95] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 // Encoding this code renews the car identity in the record, using the
                 // transmission's clock and random source, then sends Car_ID saturated to 16 bits.
                 // The code has no decoder.
                 renewCarIdentity(x.c, x.t.now(), [&x] { return x.t.random(); });
                 return u16(x.c.Car_ID);
             },
             nullptr};
    t[128] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  std::uint16_t v = conv::rpmSensitivityCode(x.c.RPM_Sensitiv);
                  if (x.t.rpmSetupRunning()) {
                      v |= 0x8000;  // measurement running: flag in byte A
                  }
                  return v;
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.RPM_Sensitiv = conv::rpmSensitivityValue(word(a, b));
              }};
    // RPM_Filter is sent as 25 × its stored value.
    t[129] = scaled<&C::RPM_Filter, 25>();
    t[130] = rpm<&C::GP_RPM_Petrol>();
    t[131] = rpm<&C::GP_RPM_Gas>();
    t[132] = rpm<&C::SaveMap_RPM_From>();
    t[133] = rpm<&C::SaveMap_RPM_To>();
    t[134] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  // Under the yellow-wire gate this code carries PG_Yellow_Wire in byte A instead
                  // of RPM_CollPress_1. The decoder checks the same gate, so both directions agree
                  // for a given firmware.
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      return pair(x.c.PG_Yellow_Wire, 0);
                  }
                  return conv::rpmCode(x.c.RPM_CollPress_1);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      x.c.PG_Yellow_Wire = a;
                  } else {
                      x.c.RPM_CollPress_1 = conv::rpmValue(word(a, b));
                  }
              }};
    t[135] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  // Likewise, under the yellow-wire gate code 135 carries the yellow-wire delay
                  // and impulse in place of RPM_CollPress_2.
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      return pair(x.c.PG_YW_Delay, x.c.PG_YW_Impulse);
                  }
                  return conv::rpmCode(x.c.RPM_CollPress_2);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      x.c.PG_YW_Delay = a;
                      x.c.PG_YW_Impulse = b;
                  } else {
                      x.c.RPM_CollPress_2 = conv::rpmValue(word(a, b));
                  }
              }};
    t[136] = rpm<&C::RPM_CollPress_3>();
    // The manifold support is kept at unit 1, the same unit its factor encoders use for the
    // support code.
    t[137] = pressure<&C::Supp_CollPress, 1>();
    t[138] = collectorFactor<&C::Infl_CollPress_S0>();
    t[139] = collectorFactor<&C::Infl_CollPress_S1>();
    t[140] = collectorFactor<&C::Infl_CollPress_S2>();
    t[141] = collectorFactor<&C::Infl_CollPress_S3>();
    t[142] = collectorFactor<&C::Infl_CollPress_B0>();
    t[143] = collectorFactor<&C::Infl_CollPress_B1>();
    t[144] = collectorFactor<&C::Infl_CollPress_B2>();
    t[145] = collectorFactor<&C::Infl_CollPress_B3>();
    t[146] = pressure<&C::Supp_DiffPress, 1>();
    t[147] = diffFactor<&C::Infl_DiffPress_S>();
    t[148] = diffFactor<&C::Infl_DiffPress_B>();
    t[149] = temperature<&C::Supp_TempGas>();
    t[150] = gasTempFactor<&C::Infl_TempGas_S>();
    t[151] = gasTempFactor<&C::Infl_TempGas_B>();
    t[152] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  // With the power input the support goes out through powerSupportCode (half the
                  // value, at most 1023); otherwise it goes out as a lambda support code.
                  if (hasGate(ConfigGate::PowerInput, x.fw)) {
                      return static_cast<std::uint16_t>(powerSupportCode(x.c));
                  }
                  return conv::lambdaSupportCode(x.c.Supp_Power);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  const std::uint16_t w = word(a, b);
                  x.c.Supp_Power = hasGate(ConfigGate::PowerInput, x.fw)
                                       ? (w & 0x3FF) * 2
                                       : conv::lambdaSupportValue(w);
              }};
    t[153] = {
        [](Ctx& x, int) -> std::optional<std::uint16_t> {
            const C& c = x.c;
            if (hasGate(ConfigGate::PowerInput, x.fw)) {
                // The factor is fitted in the record first. c refers to the same record, so the
                // clamp below reads the fitted value.
                fitFamilyFactor(x.c, &C::Infl_Power, FactorFamily::Power, x.fw);
                return conv::factorCode(std::clamp(c.Infl_Power, 0, 99), powerSupportCode(c),
                                        32768);
            }
            const int f = std::clamp(c.Infl_Power, 0, 99);
            // Without the power input, byte A is factor × 128 / 100. A factor of 3 sends 3, and 0
            // sends the controller's zero, 5. A factor of 4, which would also give 5, is moved to
            // 4.
            int a = f * 128 / 100;
            if (f == 0) {
                a = 5;
            } else if (a == 5) {
                a = 4;  // 5 is the controller's zero; 4 reads back as the same factor
            }
            const int supp = std::clamp(c.Supp_Power, 0, 500);
            // Example: Supp_Power 200 with divisor 5 and a type other than "0,8 - 1,6 V" gives
            // support 40. A factor of 10 then sends floor(327680 / 8184) = 40 in byte B. That type
            // instead adds 40 before dividing, and a divisor of 0 or less falls back to 5.
            const int divisor = c.Lambda_Divisor > 0 ? c.Lambda_Divisor : 5;
            const int support = (c.Liambda_Type == "0,8 - 1,6 V" ? supp + 40 : supp) / divisor;
            const int b =
                support <= 0 ? 0 : static_cast<int>(std::floor(f * 32768.0 / (support * 204.6)));
            return pair(a, b);
        },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
            // Byte 5 always decodes as 0, under either encoding. Otherwise, without the power
            // input, the factor is ceil(a × 100 / 128), so byte 4 reads back as 4.
            if (a == 5) {
                x.c.Infl_Power = 0;
            } else if (hasGate(ConfigGate::PowerInput, x.fw)) {
                x.c.Infl_Power = conv::factorValue(a);
            } else {
                // The smallest factor that writes this byte.
                x.c.Infl_Power = (a * 25 + 31) / 32;
            }
        }};
    t[154] = scaled<&C::Level_Etalon>();
    // PG_Preheating_ms goes out as 1000 × its value.
    t[155] = scaled<&C::PG_Preheating_ms, 1000>();
    t[156] = temperature<&C::GP_TempVap>();
    t[157] = scaled<&C::Inject_Start_Aux>();
    t[158] = temperature<&C::Inject_AutoTempGas>();
    t[159] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  // Both bytes pack flags; bit 0x20 of byte B is assigned to no field and is
                  // always sent clear.
                  const int a = bit(c.GP_Link, 0x01) | bit(c.RPM_Virtual, 0x02) |
                                bit(c.Inject_PMC, 0x04) | bit(c.Inject_SC, 0x08) |
                                bit(c.Inject_Corr, 0x10) | bit(c.PG_Petrol_Valve, 0x20) |
                                bit(c.PG_GAS_Accident, 0x40) | bit(c.MAZDA_ON_Inject, 0x80);
                  const int b = bit(c.GP_RPM_Petrol_Idle_ON, 0x01) |
                                bit(c.GP_Cut_Off_Mode_Time_ON, 0x02) |
                                bit(c.PG_GAS_Hot_Engine, 0x04) | bit(c.Enrichment_Petrol_ON, 0x08) |
                                bit(c.Service_Time_Block, 0x10) | bit(c.Level_DIN1, 0x40) |
                                bit(c.GP_Pressure_High_ON, 0x80);
                  return pair(a, b);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.GP_Link = (a & 0x01) != 0;
                  c.RPM_Virtual = (a & 0x02) != 0;
                  c.Inject_PMC = (a & 0x04) != 0;
                  c.Inject_SC = (a & 0x08) != 0;
                  c.Inject_Corr = (a & 0x10) != 0;
                  c.PG_Petrol_Valve = (a & 0x20) != 0;
                  c.PG_GAS_Accident = (a & 0x40) != 0;
                  c.MAZDA_ON_Inject = (a & 0x80) != 0;
                  // Mode 2 of the yellow wire is this bit; keep the two in step both ways.
                  if (c.PG_Petrol_Valve) {
                      // Example: a set petrol-valve bit forces mode 2, and a clear bit turns a
                      // stored mode 2 into 1 while leaving any other mode alone.
                      c.PG_Yellow_Wire = 2;
                  } else if (c.PG_Yellow_Wire == 2) {
                      c.PG_Yellow_Wire = 1;
                  }
                  c.GP_RPM_Petrol_Idle_ON = (b & 0x01) != 0;
                  c.GP_Cut_Off_Mode_Time_ON = (b & 0x02) != 0;
                  c.PG_GAS_Hot_Engine = (b & 0x04) != 0;
                  c.Enrichment_Petrol_ON = (b & 0x08) != 0;
                  // With the service interval its counter carries the block flag too and is the
                  // one to trust, whichever of the two was read last.
                  if (!HasFeature(Feature::LevelDin1Maintenance, x.fw)) {
                      c.Service_Time_Block = (b & 0x10) != 0;
                  }
                  c.Level_DIN1 = (b & 0x40) != 0;
                  c.GP_Pressure_High_ON = (b & 0x80) != 0;
                  // Records read from models with short code SL, PM or PS always end with
                  // Level_DIN1 set, whatever bit 0x40 said.
                  const std::string& model = x.t.modelShortCode();
                  if (model == "SL" || model == "PM" || model == "PS") {
                      c.Level_DIN1 = true;
                  }
              }};
    t[160] = scaled<&C::Passthrough_1>();
    t[161] = scaled<&C::Passthrough_2>();
    t[162] = scaled<&C::Passthrough_3>();
    t[163] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  // The Innovational gate sends Inject_Corr_Count as a full 16-bit word. Other
                  // firmware packs the count into byte A beside the correction factor's percent
                  // code in byte B, so counts above 255 saturate.
                  if (hasGate(ConfigGate::Innovational, x.fw)) {
                      return u16(x.c.Inject_Corr_Count);
                  }
                  return pair(x.c.Inject_Corr_Count, conv::percentCode(x.c.Inject_Corr_Factor));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::Innovational, x.fw)) {
                      x.c.Inject_Corr_Count = word(a, b);
                  } else {
                      x.c.Inject_Corr_Count = a;
                      x.c.Inject_Corr_Factor = conv::percentValue(b);
                  }
              }};
    t[164] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  // Byte A is the accident count; byte B is the percent code of
                  // MAZDA_Factor_Inject.
                  return pair(x.c.GAS_Accident_Count, conv::percentCode(x.c.MAZDA_Factor_Inject));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.GAS_Accident_Count = a;
                  x.c.MAZDA_Factor_Inject = conv::percentValue(b);
              }};
    t[165] = pressure<&C::GP_Pressure_High, 10>();
    t[166] = rpm<&C::GP_RPM_Petrol_Idle>();
    t[167] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  return pair(x.c.GP_Cut_Off_Mode_Time,
                              conv::percentCode(x.c.Petrol_Filter_Factor));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.GP_Cut_Off_Mode_Time = a;
                  x.c.Petrol_Filter_Factor = conv::percentValue(b);
              }};
    t[168] = rpm<&C::Enrichment_Petrol_RPM>();
    t[169] = scaled<&C::Enrichment_Petrol_mls, 100>();
    t[170] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  // The high blow-off pressure shares its word with three flags. The pressure code
                  // occupies the low ten bits (the decoder masks byte A with 3), and the flags sit
                  // at 0x20, 0x40 and 0x80 of byte A.
                  const std::uint16_t code =
                      conv::pressureCode(c.Blow_Off_Press_High, 10, c.Pressure_1_Bar, k(x));
                  const int flags = bit(c.Blow_Off_Valve_ON, 0x20) |
                                    bit(c.Blow_Off_Full_Group_ON, 0x40) |
                                    bit(c.Blow_Off_Mode_ON, 0x80);
                  return static_cast<std::uint16_t>(code | flags << 8);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Blow_Off_Valve_ON = (a & 0x20) != 0;
                  c.Blow_Off_Full_Group_ON = (a & 0x40) != 0;
                  c.Blow_Off_Mode_ON = (a & 0x80) != 0;
                  c.Blow_Off_Press_High =
                      conv::pressureValue(word(a & 3, b), c.Pressure_1_Bar, k(x)) / 10;
              }};
    t[171] = pressure<&C::Blow_Off_Press_Low, 10>();
    t[172] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  // Unless the full group is on, the period is sent per injector. Example: 120
                  // over 4 injectors sends 30 and reads back as 120, while 123 also sends 30 and
                  // returns as 120.
                  int period = std::clamp(c.Blow_Off_Gas_Period, 0, 255);
                  if (!c.Blow_Off_Full_Group_ON && c.Inject_Num > 0) {
                      period /= c.Inject_Num;
                  }
                  // The pulse travels halved and capped at 510: 255 decodes as 510, and an odd
                  // pulse comes back one lower.
                  return pair(std::clamp(c.Blow_Off_Gas_Pulse, 0, 510) / 2, period);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Blow_Off_Gas_Pulse = a * 2;
                  // Decoding reads Inject_Num and Blow_Off_Full_Group_ON as they stand in the
                  // record; the flag is decoded by code 170.
                  c.Blow_Off_Gas_Period =
                      !c.Blow_Off_Full_Group_ON && c.Inject_Num > 0 ? b * c.Inject_Num : b;
              }};
    t[173] = temperature<&C::PG_Preheating_Temp>();
    t[174] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  return pair(conv::turboCode(c.Infl_Turbo),
                              bit(c.OBD_ON, 0x01) | bit(c.OBD_Corr_ON, 0x02) |
                                  bit(c.OBD_Short_Trim_ON, 0x04) | bit(c.OBD_Long_Trim_ON, 0x08));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Infl_Turbo = conv::turboValue(a);
                  // Firmware without the OBD gate reads all four OBD flags as off, whatever byte B
                  // holds.
                  if (!hasGate(ConfigGate::Obd, x.fw)) {
                      b = 0;
                  }
                  c.OBD_ON = (b & 0x01) != 0;
                  c.OBD_Corr_ON = (b & 0x02) != 0;
                  c.OBD_Short_Trim_ON = (b & 0x04) != 0;
                  c.OBD_Long_Trim_ON = (b & 0x08) != 0;
              }};
    t[175] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const int range = std::clamp(x.c.OBD_Range, 0, 199);
                  // n starts at range × 128 / 100 and climbs to the smallest byte that decodes
                  // back to range. Example: 30 starts at 38, which reads 29, so 39 is sent and
                  // reads back as 30. The cap of 199 needs 255, the last byte.
                  int n = range * 128 / 100;
                  while (n * 100 / 128 < range) {
                      ++n;
                  }
                  return pair(n, x.c.OBD_Sensitiv);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.OBD_Range = a * 100 / 128;
                  x.c.OBD_Sensitiv = b;
              }};
    // OBD_Idle_Run goes out as 100 × its value.
    t[176] = scaled<&C::OBD_Idle_Run, 100>();
    return t;
}

const std::array<Codec, 256>& codecs() {
    // Built on the first call and shared afterwards; the language guarantees a single
    // initialisation even when first calls are concurrent.
    static const std::array<Codec, 256> table = buildCodecs();
    return table;
}

}  // namespace

const ParameterCodec* parameterCodec(int code) {
    // Codes outside 65..176 have no entry. Within that range, unassigned codes such as 76–78, 80,
    // 81, 93, 94 and 96–127 also yield null because their encoder is empty.
    if (code < 65 || code > 176) {
        return nullptr;
    }
    const Codec& c = codecs()[static_cast<std::size_t>(code)];
    return c.encode != nullptr ? &c : nullptr;
}

}  // namespace kx
