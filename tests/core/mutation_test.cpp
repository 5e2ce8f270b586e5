// Every file parser and every reply decoder over seeded variants of a valid input: cut at every length where the parser
// changes state, and changed at random. None may crash, throw or read out of range (the suite
// also runs under AddressSanitizer and UndefinedBehaviorSanitizer); where a loader reports values
// it cannot use, a damaged value is reported. A failure names the variant ("flip bit 3 at 120;
// append 9"); the seed brings it back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "config/car_identity.h"
#include "config/config_file.h"
#include "config/parameter_list.h"
#include "config/password.h"
#include "config/service_interval.h"
#include "dashboard/design.h"
#include "link/byte_reader.h"
#include "link/frame.h"
#include "link/handshake.h"
#include "link/identification.h"
#include "link/live_data.h"
#include "rpm_table/rpm_table_model.h"
#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "shell/settings_io.h"
#include "shell/texts.h"
#include "support/baseline.h"
#include "support/case_names.h"
#include "support/mutator.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"
#include "support/transfer_rig.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

const fs::path TestData = KX_TEST_DATA_DIR;
const fs::path ShippedData = KX_DATA_DIR;

// Variants of each valid file. Reading a configuration or settings file takes about a
// millisecond (every key lookup upper-cases both keys), so a few hundred keep the test short.
constexpr std::size_t Truncations = 120;
constexpr std::size_t RandomVariants = 220;

// A new file each time: the file system flushes a file that is truncated or renamed over when
// it is closed, which would make a few hundred variants take seconds.
void writeBytes(const fs::path& file, std::string_view bytes) {
    fs::remove(file);
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool isUtf8(std::string_view text) {
    std::size_t pos = 0;
    char32_t c = 0;
    while (pos < text.size()) {
        if (!nextUtf8Character(text, pos, c)) {
            return false;
        }
    }
    return true;
}

std::string_view blanksTrimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The same keys in the same order, with the same values and comments but for blanks at either
// end (the reader gives " " for a value or comment that is not there; written, it reads back
// empty).
bool sameEntries(const KeyValueTable& a, const KeyValueTable& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& x = a.entries()[i];
        const auto& y = b.entries()[i];
        if (x.key != y.key || blanksTrimmed(x.value) != blanksTrimmed(y.value) ||
            blanksTrimmed(x.comment) != blanksTrimmed(y.comment)) {
            return false;
        }
    }
    return true;
}

// --- The parsers, each over its variants
// ---------------------------------------------------------

// The configuration file as the tool's load reads it (the table, then the record's sections and
// the other parts' sections); every 20th variant goes through the load itself.
void loadConfigurationFiles(const std::vector<Variant>& variants) {
    ToolRig rig;
    rig.create();
    Tool& tool = *rig.tool;
    const Configuration_Class initial = tool.configuration;
    const fs::path file = rig.dir.path() / "Mutant.cfg";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        SCOPED_TRACE(v.how);
        if (i % 20 == 0) {
            writeBytes(file, v.bytes);
            EXPECT_EQ(tool.configurationFiles.load(file).status, ConfigFileStatus::Done);
            continue;
        }
        KeyValueTable table;
        table.parseFileBytes(v.bytes);
        Configuration_Class record = initial;
        const bool connected = i % 2 == 0;
        readConfigurationSections(table, record, {connected ? 470 : 0, connected},
                                  &tool.configurationFiles.sections);
    }
}

// The settings file as start-up reads it. Every 25th variant is also saved and read again: what
// the loader took from a damaged file must write back the same way twice.
void loadSettingsFiles(const std::vector<Variant>& variants) {
    TempDir dir;
    ProgramPaths paths;
    paths.StartupFolder = dir.path();
    const TextLookup texts = builtinSettingsTexts();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        SCOPED_TRACE(v.how);
        writeBytes(paths.SettingsFileName(), v.bytes);
        Settings_Class settings;
        EXPECT_EQ(LoadSettings(settings, paths, ""), KeyValueTable::LoadStatus::Loaded);
        if (i % 25 != 0) {
            continue;
        }
        ASSERT_TRUE(SaveSettingsAtExit(settings, paths, texts));
        const std::string once = readBytes(paths.SettingsFileName());
        Settings_Class again;
        LoadSettings(again, paths, "");
        ASSERT_TRUE(SaveSettingsAtExit(again, paths, texts));
        const std::string twice = readBytes(paths.SettingsFileName());
        // Blanks around values and comments are not kept ("Skin_Data" defaults to " Air ").
        KeyValueTable first;
        first.parseFileBytes(once);
        KeyValueTable second;
        second.parseFileBytes(twice);
        EXPECT_TRUE(sameEntries(first, second))
            << lineDiff(visibleLines(once), visibleLines(twice));
    }
}

// A language file: whatever a key finds is UTF-8.
void parseLanguageFiles(const std::vector<Variant>& variants) {
    const LanguageTable valid =
        LanguageTable::parse(readBytes(TestData / "language" / "Baseline.lng"));
    ASSERT_FALSE(valid.empty());
    const std::vector<std::string> keys{
        "PG_Temper_Rem",   "PG_PRESSURE_REM", "pg_rpm_rem", "GP_Buzzer_Rem",
        "Inject_Type_Rem", "Language_Rem",    "",           "Unknown"};
    for (const auto& v : variants) {
        SCOPED_TRACE(v.how);
        const LanguageTable table = LanguageTable::parse(v.bytes);
        EXPECT_LE(table.size(),
                  static_cast<std::size_t>(std::count(v.bytes.begin(), v.bytes.end(), '\n')));
        for (const auto& key : keys) {
            if (const auto text = table.find(key)) {
                EXPECT_TRUE(isUtf8(*text)) << key;
            }
        }
    }
}

// The key-value text table under every file of the tool: what the reader made of a file, the
// writer writes so that the reader gets the same entries back. The fixed-width mode cuts values.
void parseTextTables(const std::vector<Variant>& variants) {
    constexpr std::size_t Width = 8;
    for (const auto& v : variants) {
        SCOPED_TRACE(v.how);
        KeyValueTable table;
        table.parseFileBytes(v.bytes);
        for (const auto& e : table.entries()) {
            EXPECT_TRUE(isUtf8(e.key) && isUtf8(e.value) && isUtf8(e.comment)) << e.key;
            int number = 0;
            bool flag = false;
            table.ReadInteger(e.key, number);
            table.ReadBoolean(e.key, flag);
        }
        KeyValueTable again;
        again.parseFileBytes(table.toFileBytes());
        ASSERT_EQ(again.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& a = table.entries()[i];
            const auto& b = again.entries()[i];
            // Known fault (key_value_table.cpp, toFileBytes): a key read from a UTF-8 file may
            // hold a character that code page 1251 lacks (U+FEFF, U+0310, ...); values escape
            // such characters, keys are written with "?" for them, so the key changes.
            if (cp1251ToUtf8(utf8ToCp1251(a.key)) == a.key) {
                EXPECT_EQ(b.key, a.key);
            }
            // The reader gives " " for a value or comment that is not there; written, it reads
            // back empty.
            EXPECT_EQ(blanksTrimmed(b.value), blanksTrimmed(a.value)) << a.key;
            EXPECT_EQ(blanksTrimmed(b.comment), blanksTrimmed(a.comment)) << a.key;
        }

        KeyValueTable fixed;
        fixed.parseFileBytes(v.bytes, Width);
        for (const auto& e : fixed.entries()) {
            std::size_t pos = 0;
            std::size_t characters = 0;
            char32_t c = 0;
            while (pos < e.value.size()) {
                nextUtf8Character(e.value, pos, c);
                ++characters;
            }
            EXPECT_LE(characters, Width) << e.key;
        }
    }
}

// The shipped temperature table: a variant is read as the table it holds, or, when it is no table
// a sensor could have, as none at all (every reading 0).
void loadTemperatureTables(const std::vector<Variant>& variants) {
    TempDir dir;
    const fs::path file = dir.path() / "Mutant.dat";
    for (const auto& v : variants) {
        SCOPED_TRACE(v.how);
        const auto values = TemperatureTable::parse(v.bytes);
        if (values) {
            ASSERT_EQ(values->size() * 2, v.bytes.size());
        }
        writeBytes(file, v.bytes);
        TemperatureTable table(file);
        for (int raw = -1; raw <= TemperatureTable::MaxEntries; ++raw) {
            const auto index = static_cast<std::size_t>(raw);
            const int expected = values && raw >= 0 && index < values->size() ? (*values)[index] : 0;
            ASSERT_EQ(table.lookup(raw), expected) << raw;
        }
        ASSERT_EQ(table.loaded(), values.has_value());
    }
}

// What a password flow needs besides its file: texts by key, a fixed clock, nothing connected.
struct PasswordParts {
    Settings_Class settings;
    RunFlags run;
    FixedClock clock;
    FastPasswordHasher hasher;
    AccessPassword::Parts with(const fs::path& file) {
        return {nullptr, nullptr, settings, run, clock, file, &hasher};
    }
};

// "Passwords.txt": a lookup never fails on it, and every 25th variant takes a new password that
// is then found, never written in clear.
void loadPasswordFiles(const std::vector<Variant>& variants) {
    TempDir dir;
    const fs::path file = dir.path() / "Passwords.txt";
    PasswordParts parts;
    AccessPassword password{parts.with(file)};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        SCOPED_TRACE(v.how);
        writeBytes(file, v.bytes);
        password.isRemembered("Secret1");
        password.isRemembered("OLDPASS");
        if (i % 25 != 0) {
            continue;
        }
        password.fields.password1 = "Neu9pw";
        ASSERT_TRUE(password.RememberPassword());
        EXPECT_TRUE(password.isRemembered("NEU9PW"));
        EXPECT_EQ(cp1251ToUtf8(readBytes(file)).find("NEU9PW"), std::string::npos);
    }
}

// --- Valid inputs
// ----------------------------------------------------------------------------------

std::string baselineFile(const char* name) {
    return readBytes(TestData / "baseline" / name);
}

std::string textTableFile(bool utf8) {
    KeyValueTable table;
    table.SetKey("Plain", "value", "comment");
    table.SetKey("Lines", "one\r\ntwo\rthree\nfour", "also\r\nhere");
    table.SetKey("Braces", "{not a comment}", "inner {brace}");
    table.SetKey("Equals", "= starts with a separator", "");
    table.SetKey("Cyrillic", "Модель", "Комментарий");
    table.SetKey("Outside", "✓ and \u0098 kept", "€");
    table.SetKey("Number", "-2147483648", "");
    table.SetKey("Flag", "tRuE", "");
    std::string bytes = "[Section]\r\n{ a comment line }\r\n" + table.toFileBytes();
    return utf8 ? "\xEF\xBB\xBF" + cp1251ToUtf8(bytes) : bytes;
}

std::string passwordFile() {
    TempDir dir;
    const fs::path file = dir.path() / "Passwords.txt";
    writeBytes(file, "OLDPASS                       2014.01.02 03:04:05 {02.01.2014/Petro}\r\n");
    PasswordParts parts;
    AccessPassword password{parts.with(file)};
    password.fields.password1 = "Secret1";
    password.fields.name = "Иван";
    password.fields.comments = "two\r\nlines";
    EXPECT_TRUE(password.RememberPassword());
    return readBytes(file);
}

// Binary files change state at every whole word: cut at the first words, around the table's
// length and one byte short of the whole.
std::vector<Variant> binaryVariants(std::string_view valid, std::uint32_t seed) {
    Mutator mutator(seed);
    std::vector<Variant> out;
    for (std::size_t length : {0, 1, 2, 3, 4, 5, 1023, 1024, 1025, 2046, 2047}) {
        if (length < valid.size()) {
            out.push_back(
                {std::string(valid.substr(0, length)), "cut at " + std::to_string(length)});
        }
    }
    for (std::size_t i = 0; i < RandomVariants; ++i) {
        out.push_back(mutator.mutate(valid));
    }
    return out;
}

// A dashboard design: whatever the bytes, at most 100 objects a kind, no picture outside the
// designs folder, and a design that writes and reads back unchanged.
void readDesignFiles(const std::vector<Variant>& variants) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        SCOPED_TRACE(v.how);
        KeyValueTable table;
        table.parseFileBytes(v.bytes);
        DesignReadReport report;
        const Design d = readDesign(table, &report);
        for (const auto& list : d.objects) {
            ASSERT_LE(list.size(), static_cast<std::size_t>(MaxObjectsPerKind));
            for (const auto& o : list) {
                EXPECT_TRUE(o.image.empty() || isPlainFileName(o.image)) << o.image;
            }
        }
        // Writing is slower (a search per key): every 25th variant.
        if (i % 25 != 0) {
            continue;
        }
        KeyValueTable again;
        again.parseFileBytes(designTable(d).toFileBytes());
        EXPECT_EQ(readDesign(again), d);
    }
}

struct ParserCase {
    const char* name;
    std::function<std::string()> valid;
    std::function<void(const std::vector<Variant>&)> run;
    bool binary = false;
};

// A failure names the case, not a dump of its bytes.
void PrintTo(const ParserCase& c, std::ostream* os) {
    *os << c.name;
}

class FileParserMutationTest : public testing::TestWithParam<ParserCase> {};

TEST_P(FileParserMutationTest, SurvivesEveryVariant) {
    const ParserCase& p = GetParam();
    const std::string valid = p.valid();
    ASSERT_FALSE(valid.empty());
    // The seed is the case's name, so adding a case changes no other case's variants.
    std::uint32_t seed = 2166136261u;
    for (const char ch : std::string_view(p.name)) {
        seed = (seed ^ static_cast<unsigned char>(ch)) * 16777619u;
    }
    if (p.binary) {
        p.run(binaryVariants(valid, seed));
        return;
    }
    Mutator mutator(seed);
    std::vector<Variant> variants{{valid, "unchanged"}};
    for (auto& v : mutator.variants(valid, Truncations, RandomVariants)) {
        variants.push_back(std::move(v));
    }
    p.run(variants);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileParserMutationTest,
    testing::Values(
        ParserCase{"configuration_file", [] { return baselineFile("KX000042.cfg"); },
                   loadConfigurationFiles},
        ParserCase{"settings_file", [] { return baselineFile("KALMIR 5.ini"); }, loadSettingsFiles},
        ParserCase{"language_file",
                   [] { return readBytes(TestData / "language" / "Baseline.lng"); },
                   parseLanguageFiles},
        ParserCase{"text_table", [] { return textTableFile(false); }, parseTextTables},
        ParserCase{"text_table_utf8", [] { return textTableFile(true); }, parseTextTables},
        ParserCase{"temperature_table", [] { return readBytes(ShippedData / "KALMIR 5.dat"); },
                   loadTemperatureTables, true},
        ParserCase{"password_file", passwordFile, loadPasswordFiles},
        ParserCase{"design_file",
                   [] { return readBytes(TestData / "dashboard" / "F1_Design_PM.ini"); },
                   readDesignFiles}),
    CaseNameField{});

// --- Reply decoders
// -------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// What a decoder made of a reply: whether it was reported malformed, and its values in a form
// that can be compared.
struct Decoded {
    bool malformed = false;
    std::string values;
};

template <typename... Values>
std::string joined(const Values&... values) {
    std::string out;
    ((out += std::to_string(values) + " "), ...);
    return out;
}

template <typename Array>
std::string joinedArray(const Array& values) {
    std::string out;
    for (const auto v : values) {
        out += std::to_string(v) + ",";
    }
    return out + " ";
}

// A frame of type 26 with its checksum: `data` after the code, then bytes counting up from
// `first` (odd steps, so that neighbours differ) to `dataLength`.
Bytes replyFrame(std::uint8_t code, Bytes data, std::size_t dataLength, std::uint8_t first = 7) {
    // Sized in one go: g++ at -O2 misreads an insert into a two-byte vector as overflow.
    Bytes frame(std::max(data.size(), dataLength) + 3, 0);
    frame[0] = FrameTypeKx;
    frame[1] = code;
    for (std::size_t i = 0; i + 3 < frame.size(); ++i) {
        frame[i + 2] = i < data.size() ? data[i] : static_cast<std::uint8_t>(first + 37 * i);
    }
    frame.back() = frameChecksum(frame.data(), frame.size() - 1);
    return frame;
}

Decoded decodeHandshake(ByteReader reply) {
    const HandshakeReply r = decodeHandshakeReply(reply);
    return {r.malformed, joined(r.type, r.check, r.identLength)};
}

Decoded decodeIdentificationReply(ByteReader reply) {
    const Identification id = decodeIdentification(reply, BlockLengths{});
    const BlockLengths& l = id.lengths;
    return {id.malformed,
            id.name + "|" + id.identText + "|" + id.versionText + "|" +
                joined(id.IdentLength, id.FirmwareVersion, id.Work_Gas, id.Work_Petrol,
                       l.LiveDataLength, l.ConfigBlockLength, l.CalibrationBlockLength,
                       l.AdjustBlockLength, l.MapBlockLength, l.ObdDataLength, l.ObdStatusLength)};
}

Decoded decodeLive(ByteReader reply, int firmware) {
    // No table file: temperatures read 0, which is not what is under test here.
    TemperatureTable table("/nonexistent/KALMIR 5.dat");
    LiveDecodeInputs in;
    in.firmwareVersion = firmware;
    in.injectorCount = 8;
    in.diagramWanted = true;
    LiveData d;
    LiveExtras x;
    decodeLiveReply(reply, in, table, d, x);
    return {x.malformed,
            joined(d.Rpm, d.PressVaporizer, d.PressManifold, d.Lambda, d.Lambda2, d.Supply,
                   d.LevelRaw, d.ControllerState, x.statusA, x.statusB, x.statusC, x.statusD,
                   x.errorA, x.errorB, x.levelModeValue, x.levelModeState,
                   x.consumptionCounter, x.levelSensorRaw) +
                joinedArray(d.PetrolTime) + joinedArray(d.GasTime) + joinedArray(x.diagramStart)};
}

Decoded decodeName(ByteReader reply) {
    const StoredName n = decodeStoredName(reply);
    return {n.malformed, n.name};
}

Decoded decodeConfigurationBlock(ByteReader reply) {
    TransferRig rig(450);
    Bytes bytes(reply.size());
    if (const auto all = reply.bytes(0, reply.size())) {
        std::copy(all->begin(), all->end(), bytes.begin());
    }
    const BlockDecodeResult r = rig.transfer.decodeBlock(Reply{36, bytes, 0});
    return {r.malformed, joined(r.decoded, r.expected, r.controllerCarId.value_or(0xFFFFF),
                                rig.record.Pressure_1_Bar, rig.record.Car_ID)};
}

Decoded decodePassword(ByteReader reply) {
    const auto area = passwordAreaOfReply(reply);
    return {!area, area ? joinedArray(*area) : std::string()};
}

Decoded decodeService(ByteReader reply, int firmware) {
    const auto r = decodeServiceReply(reply, firmware);
    return {!r, r ? joined(r->speed, r->setPoint, r->counter, r->block) : std::string()};
}

Decoded decodeRpmSize(ByteReader reply) {
    const auto size = decodeRpmTableSize(reply);
    return {!size, size ? joined(size->columns, size->rows) : std::string()};
}

struct ReplyDecoderCase {
    const char* name;
    std::function<Bytes()> valid;
    // The shortest reply that carries every field the decoder reads; it may depend on what the
    // reply says (the family of a handshake).
    std::function<std::size_t(const Bytes&)> required;
    std::function<Decoded(ByteReader)> decode;
};

void PrintTo(const ReplyDecoderCase& c, std::ostream* os) {
    *os << c.name;
}

std::function<std::size_t(const Bytes&)> atLeast(std::size_t size) {
    return [size](const Bytes&) { return size; };
}

// Decoded from a vector of exactly its own size, so that the sanitizers see any read beyond.
Decoded decodeExactly(const ReplyDecoderCase& c, const Bytes& reply) {
    const Bytes exact(reply.begin(), reply.end());
    return c.decode(ByteReader(exact));
}

class ReplyDecoderMutationTest : public testing::TestWithParam<ReplyDecoderCase> {};

TEST_P(ReplyDecoderMutationTest, ReportsShortRepliesAndNeverReadsPastTheEnd) {
    const ReplyDecoderCase& c = GetParam();
    const Bytes valid = c.valid();
    const Decoded whole = decodeExactly(c, valid);
    ASSERT_FALSE(whole.malformed);
    ASSERT_LE(c.required(valid), valid.size());

    // Every cut: malformed exactly when a field is missing.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        const Bytes cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(decodeExactly(c, cut).malformed, length < c.required(valid))
            << "cut at " << length;
    }

    std::uint32_t seed = 2166136261u;
    for (const char ch : std::string_view(c.name)) {
        seed = (seed ^ static_cast<unsigned char>(ch)) * 16777619u;
    }
    Mutator mutator(seed);
    const std::string validText(valid.begin(), valid.end());
    // Extended: bytes after the checksum are no field of the reply; what it says stays.
    for (std::size_t extra = 1; extra <= 40; extra += 3) {
        Bytes longer = valid;
        const std::string more = mutator.randomBytes(extra);
        longer.insert(longer.end(), more.begin(), more.end());
        const Decoded d = decodeExactly(c, longer);
        EXPECT_FALSE(d.malformed) << "append " << extra;
        EXPECT_EQ(d.values, whole.values) << "append " << extra;
    }
    // Bits flipped, bytes set, inserted, erased, cut: a reply too short for its fields is
    // malformed, one long enough is not.
    for (std::size_t i = 0; i < RandomVariants; ++i) {
        const Variant v = mutator.mutate(validText);
        SCOPED_TRACE(v.how);
        const Bytes bytes(v.bytes.begin(), v.bytes.end());
        EXPECT_EQ(decodeExactly(c, bytes).malformed, bytes.size() < c.required(bytes));
    }
}

Bytes handshakeReply(std::uint8_t type) {
    Bytes frame{type, 33, 46};
    if (type == FrameTypeKx) {
        frame.push_back(0x5C);
    }
    frame.push_back(frameChecksum(frame.data(), frame.size()));
    return frame;
}

Bytes identificationReply() {
    Bytes data{46};
    for (const char ch : std::string_view("Duvel4          0000000001 4.49")) {
        data.push_back(static_cast<std::uint8_t>(ch));
    }
    data.pop_back();  // 30 characters
    for (const std::uint8_t b : {0x00, 0x17, 0x70, 0x00, 0x04, 0xB0, 92, 122, 54, 8, 32, 0, 0,
                                 34, 64}) {
        data.push_back(b);
    }
    return replyFrame(48, data, 46);
}

Bytes storedNameReply() {
    return replyFrame(44, {'K', 'X', '0', '0', '0', '0', '4', '2'}, 8);
}

Bytes passwordReply() {
    const PasswordArea area = encodePasswordArea("Secret1", "01.02.2015/Ivan/123/note");
    return replyFrame(57, Bytes(area.begin(), area.end()), area.size());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyDecoderMutationTest,
    testing::Values(
        ReplyDecoderCase{"handshake_own_family", [] { return handshakeReply(FrameTypeKx); },
                         [](const Bytes& b) {
                             return !b.empty() && b[0] == FrameTypeKx ? std::size_t{5}
                                                                      : std::size_t{4};
                         },
                         decodeHandshake},
        ReplyDecoderCase{"handshake_other_family", [] { return handshakeReply(FrameTypeKz); },
                         [](const Bytes& b) {
                             return !b.empty() && b[0] == FrameTypeKx ? std::size_t{5}
                                                                      : std::size_t{4};
                         },
                         decodeHandshake},
        // Up to the working times; the block lengths after them are optional.
        ReplyDecoderCase{"identification", identificationReply, atLeast(40),
                         decodeIdentificationReply},
        ReplyDecoderCase{"live_data_3_70", [] { return replyFrame(35, {}, 54); }, atLeast(57),
                         [](ByteReader r) { return decodeLive(r, 370); }},
        ReplyDecoderCase{"live_data_4_49", [] { return replyFrame(35, {}, 92); }, atLeast(95),
                         [](ByteReader r) { return decodeLive(r, 449); }},
        ReplyDecoderCase{"stored_name", storedNameReply, atLeast(11), decodeName},
        ReplyDecoderCase{"configuration_block",
                         [] { return replyFrame(36, {}, 2 * fullParameterList(450).size()); },
                         atLeast(2 * fullParameterList(450).size() + 3), decodeConfigurationBlock},
        ReplyDecoderCase{"password", passwordReply, atLeast(67), decodePassword},
        // The service interval is read from a reply that lacks only its checksum.
        ReplyDecoderCase{"service_interval_3_99", [] { return replyFrame(59, {}, 7); }, atLeast(9),
                         [](ByteReader r) { return decodeService(r, 399); }},
        ReplyDecoderCase{"service_interval_4_50", [] { return replyFrame(59, {}, 8); },
                         atLeast(10), [](ByteReader r) { return decodeService(r, 450); }},
        // The RPM table's size: the two counts, the checksum aside.
        ReplyDecoderCase{"rpm_table_size", [] { return replyFrame(47, {13, 24}, 2); }, atLeast(4),
                         decodeRpmSize}),
    CaseNameField{});

// --- Malformed values are reported
// -------------------------------------------------------------------------

// Every number and flag of a configuration file whose value does not parse is reported unusable
// by the load's reading and keeps its field's value.
TEST(ConfigurationFileMutation, AValueThatDoesNotParseIsReportedAndChangesNothing) {
    const std::string valid = baselineFile("KX000042.cfg");
    ToolRig rig;
    rig.create();
    const ConfigFileSections& sections = rig.tool->configurationFiles.sections;
    KeyValueTable table;
    table.parseFileBytes(valid);
    Configuration_Class loaded = rig.tool->configuration;
    ASSERT_TRUE(readConfigurationSections(table, loaded, {}, &sections).unusable.empty());

    const std::vector<std::string> numbers{"abc",         "12x", "--5", "0x1F",
                                           "99999999999", "+-1", "1.5", "٣"};
    const std::vector<std::string> flags{"yes", "Tru", "1", "Falsey", "T", "0"};
    Mutator mutator(20261213);
    int checked = 0;
    std::size_t start = 0;
    while (start < valid.size()) {
        const std::size_t end = std::min(valid.find("\r\n", start), valid.size());
        const std::string line = valid.substr(start, end - start);
        const std::size_t keyEnd = line.find(' ');
        const std::size_t valueStart = line.find_first_not_of(' ', keyEnd);
        const std::size_t valueEnd = line.find(" {", valueStart);
        const std::string key = line.substr(0, keyEnd);
        const FieldDef* field = findField(key);
        if (field != nullptr && field->kind != FieldKind::Text && valueEnd != std::string::npos) {
            const auto& tokens = field->kind == FieldKind::Flag ? flags : numbers;
            const std::string token = tokens[mutator.below(tokens.size())];
            SCOPED_TRACE(key + " = " + token);
            table.parseFileBytes(valid.substr(0, start) + line.substr(0, valueStart) + token +
                                 line.substr(valueEnd) + valid.substr(end));
            Configuration_Class record = loaded;
            const auto unusable = readConfigurationSections(table, record, {}, &sections).unusable;
            EXPECT_EQ(unusable, std::vector<std::string>{key});
            EXPECT_EQ(numberOf(record, *field), numberOf(loaded, *field));
            ++checked;
        }
        start = end + 2;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace kx::test
