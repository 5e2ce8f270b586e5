/*
 * Moves the configuration record to and from the controller one parameter code at a time, through
 * the codecs of the parameter table. encode and decode wrap each codec in a CodecContext over this
 * object and the record. decode also swaps byte order for newer firmware, remembers every raw word
 * in lastRead and catches the car identity code 95. decodeBlock walks a whole configuration reply
 * in the firmware's parameter order and signals a short block or an identity mismatch.
 * fieldsOfBlock probes the decoders to learn which record fields such a block sets, and
 * configurationWriteShortfalls uses that map to report what a write did not leave in the
 * controller.
 */
#include "config/transfer.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "config/parameter_codec.h"
#include "link/features.h"

namespace kx {
namespace {

// Big-endian word from two bytes: word(0x12, 0x34) is 0x1234.
std::uint16_t word(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint16_t>(a << 8 | b);
}

// The factors whose encoders may fit them.
std::array<std::int32_t, 13> influenceFactors(const Configuration_Class& c) {
    // The order is fixed, so two snapshots can be compared element by element.
    return {c.Infl_CollPress_S0, c.Infl_CollPress_S1, c.Infl_CollPress_S2, c.Infl_CollPress_S3,
            c.Infl_CollPress_B0, c.Infl_CollPress_B1, c.Infl_CollPress_B2, c.Infl_CollPress_B3,
            c.Infl_DiffPress_S,  c.Infl_DiffPress_B,  c.Infl_TempGas_S,    c.Infl_TempGas_B,
            c.Infl_Power};
}

// Companions that the firmware offers (the page enables their controls by the same rule).
bool vaporizerControlDefault(int fw) {
    // Each of these is true when the firmware has the named feature.
    return HasFeature(Feature::VaporizerTemperature, fw);
}
bool winterSummerControlDefault(int fw) {
    return HasFeature(Feature::InjectAutoValue, fw);
}
bool idleSwitchingControlDefault(int fw) {
    return HasFeature(Feature::HighPressureLimit, fw);
}

}  // namespace

ConfigurationTransfer::ConfigurationTransfer(Parts parts)
    : record(parts.record),
      settings_(parts.settings),
      connection_(parts.connection),
      run_(parts.run),
      clock_(parts.clock),
      files_(parts.files),
      temperatureTable_(std::move(parts.temperatureTable)) {}

// A 32-bit xorshift step with shifts 13, 17 and 5: each call advances seed_ and returns the new
// state.
std::uint32_t ConfigurationTransfer::random() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
}

bool ConfigurationTransfer::hasEncoder(int code) const {
    // A code has an encoder when the table has a codec for it. A temperature codec also needs a
    // non-empty temperature table, or a word already read for that code.
    const ParameterCodec* codec = parameterCodec(code);
    if (codec == nullptr) {
        return false;
    }
    if (!codec->temperature) {
        return true;
    }
    const TemperatureEntries* table = temperatureTable();
    return (table != nullptr && !table->empty()) || lastRead.count(code) != 0;
}

std::optional<std::uint16_t> ConfigurationTransfer::encode(int code) {
    const ParameterCodec* codec = parameterCodec(code);
    if (codec == nullptr) {
        return std::nullopt;
    }
    CodecContext x{*this, record, firmware(), temperatureTable()};
    // Influence factors are fitted to their support on the way out: when that moved one, the
    // pages must show what the controller now holds.
    const bool factor = (code >= 138 && code <= 153) && code != 146 && code != 149 && code != 152;
    const auto before = factor ? influenceFactors(record) : std::array<std::int32_t, 13>{};
    auto value = codec->encode(x, code);
    // Only these codes can signal recordChanged from an encode; other codes never do.
    if (factor && influenceFactors(record) != before) {
        recordChanged.notify();
    }
    return value;
}

void ConfigurationTransfer::decode(int code, std::uint8_t first, std::uint8_t second) {
    const ParameterCodec* codec = parameterCodec(code);
    const int fw = firmware();
    std::uint8_t a = first;
    std::uint8_t b = second;
    // Byte-pair parameters keep their order on every firmware. Other words are swapped from
    // firmware 400 on, so the codec always sees the high byte in `a`.
    if (fw >= 400 && !isBytePairParameter(code, fw)) {
        std::swap(a, b);  // words come low byte first from firmware 400
    }
    // The raw word is kept for every code, even one without a decoder; hasEncoder depends on it
    // for temperature codes.
    lastRead[code] = word(a, b);
    // Code 95 is the controller's car identity. It is kept apart for decodeBlock's comparison and
    // never written into the record.
    if (code == 95) {
        controllerCarId_ = word(a, b);
        return;
    }
    if (codec == nullptr || codec->decode == nullptr) {
        return;
    }
    CodecContext x{*this, record, fw, temperatureTable()};
    codec->decode(x, code, a, b);
}

std::vector<std::uint8_t> ConfigurationTransfer::configurationCodes() const {
    return fullParameterList(firmware());
}

std::vector<std::uint8_t> ConfigurationTransfer::parameterWithCompanions(int code) const {
    const int fw = firmware();
    // The list starts with `code`, adds the codes that travel with it, and ends with 95 unless
    // `code` is 95 itself.
    std::vector<std::uint8_t> list{static_cast<std::uint8_t>(code)};
    auto add = [&list](std::initializer_list<int> codes) {
        for (int c : codes) {
            list.push_back(static_cast<std::uint8_t>(c));
        }
    };
    switch (code) {
        case 65:
            if (vaporizerControlDefault(fw)) {
                add({156});
            }
            break;
        case 66:
            add({68});
            break;
        case 70:
            add({71, 72, 73, 74});
            // Code 157 also depends on the injector type in the record, so the same code can give
            // different lists before and after an edit.
            if (winterSummerControlDefault(fw) && record.Inject_Type != InjectorAnother) {
                add({157});
            }
            if (hasGate(ConfigGate::BlowOff, fw)) {
                add({172});
            }
            break;
        case 73: {
            // The duty's ticks and the accelerator are relative to the period.
            add({74});
            const auto own = fullParameterList(fw);
            // Code 75 joins only when this firmware's full list has it.
            if (std::find(own.begin(), own.end(), 75) != own.end()) {
                add({75});
            }
            break;
        }
        case 137:
            // The manifold factors travel against the support's code.
            add({138, 139, 140, 141, 142, 143, 144, 145});
            break;
        case 83:
            add({84, 85, 86, 87, 88, 154});
            break;
        case 92:
            add({82, 89, 138, 139, 140, 141, 142, 143, 144, 145, 150, 151});
            break;
        case 130:
            add({131});
            break;
        case 132:
            add({133});
            break;
        case 146:
            add({147, 148});
            break;
        case 149:
            add({150, 151});
            break;
        case 156:
            add({65});
            break;
        case 159:
            add({92});
            if (idleSwitchingControlDefault(fw)) {
                add({67, 166});
            }
            if (hasGate(ConfigGate::YellowWire, fw)) {
                add({134, 135});
            }
            break;
        case 170:
            add({171, 172});
            break;
        case 174:
            if (hasGate(ConfigGate::Obd, fw)) {
                add({175, 176});
            }
            break;
        default:
            break;
    }
    if (code != 95) {
        add({95});
    }
    // A code without an encoder gives an empty list. Otherwise, companions without one are
    // dropped, e.g. a temperature companion before any table exists or any word was read.
    if (!hasEncoder(code)) {
        return {};
    }
    std::vector<std::uint8_t> out;
    for (auto c : list) {
        if (hasEncoder(c)) {
            out.push_back(c);
        }
    }
    return out;
}

BlockDecodeResult ConfigurationTransfer::decodeBlock(const Reply& reply) {
    BlockDecodeResult result;
    const auto list = fullParameterList(firmware());
    result.expected = static_cast<int>(list.size());
    // Cleared first, so a block without code 95 reports no identity and skips the mismatch check.
    controllerCarId_.reset();
    // Two bytes per listed code after type and code; the checksum is not data.
    ByteReader data = reply.reader();
    // The last byte is dropped as the checksum; an empty reply stays empty rather than wrapping
    // below zero.
    data = data.head(data.size() > 0 ? data.size() - 1 : 0);
    data.seek(2);
    // Codes are taken in list order, two bytes each: a reply with 15 data bytes decodes 7 codes
    // and stops at the eighth.
    for (const std::uint8_t code : list) {
        // Only codes whose two bytes both arrived.
        const auto value = data.bytes(2);
        if (!value) {
            break;
        }
        decode(code, (*value)[0], (*value)[1]);
        ++result.decoded;
    }
    result.malformed = data.malformed();
    result.controllerCarId = controllerCarId_;
    // A short block is still decoded as far as it goes, and recordChanged still fires.
    if (!result.complete()) {
        shortBlock.notify(result.decoded, result.expected);
    }
    if (controllerCarId_) {
        const std::string file = configurationFileName();
        const bool exists = files_.currentFileExists();
        if (identityDiffers(record.Car_ID, *controllerCarId_, file, exists)) {
            identityMismatch.notify();
        }
    }
    // This is signalled after every block, even one that decoded nothing.
    recordChanged.notify();
    return result;
}

std::vector<bool> ConfigurationTransfer::fieldsOfBlock() {
    // Returns one flag per field in configurationFields order, the same indexing that
    // configurationWriteShortfalls uses.
    const auto& fields = configurationFields();
    std::vector<bool> refreshed(fields.size(), false);
    const auto list = fullParameterList(firmware());
    // A field is set when, from either of two starting values no decoder gives, either of two
    // byte patterns leaves it changed. Flags start all off, then all on.
    for (const std::int32_t start : {-7777, 7777}) {
        Configuration_Class origin;
        for (const auto& f : fields) {
            if (const auto* text = std::get_if<std::string Configuration_Class::*>(&f.member)) {
                // Text fields start at a fixed marker text, so any decoder that writes them
                // changes it.
                origin.**text = "\x01";
            } else {
                setNumber(origin, f, f.kind == FieldKind::Flag ? (start > 0 ? 1 : 0) : start);
            }
        }
        for (const std::uint8_t bytes : {0x00, 0xFF}) {
            Configuration_Class probe = origin;
            // Each probe decodes into its own copy of the starting record, so the runs cannot
            // affect each other.
            CodecContext x{*this, probe, firmware(), temperatureTable()};
            for (const std::uint8_t code : list) {
                const ParameterCodec* codec = parameterCodec(code);
                if (codec != nullptr && codec->decode != nullptr) {
                    codec->decode(x, code, bytes, bytes);
                }
            }
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const auto* text = std::get_if<std::string Configuration_Class::*>(&fields[i].member);
                const bool moved = text != nullptr ? probe.**text != origin.**text
                                                   : numberOf(probe, fields[i]) !=
                                                         numberOf(origin, fields[i]);
                // A flag once set stays set across all four runs.
                refreshed[i] = refreshed[i] || moved;
            }
        }
    }
    return refreshed;
}

void ConfigurationTransfer::decodeStoredNameReply(const Reply& reply) {
    // The number is cleared first, so an empty stored name leaves the record with none and the
    // file name empty. A name sets the number, names the configuration file after it and loads
    // that file's car data.
    record.Car_Num.clear();
    const std::string name = decodeStoredName(reply.reader()).name;
    if (name.empty()) {
        settings_.CFG_File_Name.clear();
        return;
    }
    record.Car_Num = name;
    settings_.CFG_File_Name = name + ".cfg";
    files_.loadCarData(name + ".cfg");
}

bool ConfigurationTransfer::nameChanged() {
    // Without a file name, a new car number is asked for before the file name is read again below.
    if (configurationFileName().empty()) {
        files_.newCarNumber();
    }
    const std::string number = carNumberOfFile(configurationFileName());
    // A name the controller cannot hold is never stored.
    return storableCarNumber(number) && number != record.Car_Num;
}

void ConfigurationTransfer::prepareNameChange() {
    const std::string number = carNumberOfFile(configurationFileName());
    if (storableCarNumber(number)) {
        record.Car_Num = number;
    }
}

void ConfigurationTransfer::prepareNameToStore() {
    // The record takes the file's number only when it is storable and differs from the record's.
    if (nameChanged()) {
        prepareNameChange();
    }
}
namespace {

bool serviceIntervalField(std::string_view key) {
    return key == "Service_Time" || key == "Service_Time_Speed" || key == "Service_Time_Block";
}

// The controller's parameters a write must leave it holding.
bool comparedAfterWrite(const FieldDef& f) {
    const std::string_view key = f.key;
    // Fields kept outside the file, the identity and the running service counter are never
    // compared. The rest are compared only when they have a parameter code or belong to the
    // service interval.
    if (!f.inFile || key == "Car_ID" || key == "Service_Time_Cnt") {
        return false;
    }
    return f.code != 0 || serviceIntervalField(key);
}

std::string writtenValue(const Configuration_Class& c, const FieldDef& f) {
    if (const auto* text = std::get_if<std::string Configuration_Class::*>(&f.member)) {
        return c.**text;
    }
    if (f.kind == FieldKind::Flag) {
        // Flags compare as the texts True and False, so any non-zero number reads as True.
        return numberOf(c, f) != 0 ? "True" : "False";
    }
    return std::to_string(numberOf(c, f));
}

}  // namespace

std::vector<WriteShortfall> configurationWriteShortfalls(const Configuration_Class& before,
                                                         const Configuration_Class& sent,
                                                         const Configuration_Class& readBack,
                                                         const std::vector<bool>& refreshed) {
    std::vector<WriteShortfall> out;
    const auto& fields = configurationFields();
    // Both bounds are checked, so a shorter refreshed map leaves the later fields unchecked.
    for (std::size_t i = 0; i < fields.size() && i < refreshed.size(); ++i) {
        const FieldDef& f = fields[i];
        if (!comparedAfterWrite(f)) {
            continue;
        }
        const std::string value = writtenValue(sent, f);
        // A field the block sets is compared with what was read back. One it does not set is
        // reported only when the write meant to change it, and the service-interval fields get a
        // reason of their own.
        if (refreshed[i]) {
            const std::string held = writtenValue(readBack, f);
            if (held != value) {
                out.push_back({f.key, value, held, WriteShortfall::Reason::Kept});
            }
        } else if (value != writtenValue(before, f)) {
            out.push_back({f.key, value, {},
                           serviceIntervalField(f.key) ? WriteShortfall::Reason::ServiceInterval
                                                       : WriteShortfall::Reason::NotCarried});
        }
    }
    return out;
}

std::string shortfallText(const WriteShortfall& s, int firmware) {
    switch (s.reason) {
        case WriteShortfall::Reason::Kept:
            return s.key + ": sent " + s.sent + ", the controller holds " + s.held;
        case WriteShortfall::Reason::NotCarried:
            return s.key + ": " + s.sent + " not sent, firmware " + std::to_string(firmware) +
                   " has no such parameter";
        case WriteShortfall::Reason::ServiceInterval:
            return s.key + ": " + s.sent +
                   " not sent, the service interval is not part of a configuration write";
    }
    return {};
}

}  // namespace kx
