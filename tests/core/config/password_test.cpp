/*
 * Tests the password area exchanged with the controller and the model behind the password window.
 * Free functions come first: the SHA-256 digest, the upper-cased remembered key, the 64-byte area
 * codec with its 0xFF padding, the slash-separated owner record and the check for characters that
 * cannot make the round trip. PasswordRig then wires an AccessPassword to a temporary folder, a
 * fixed clock and a fast hasher, and records each signal it emits, so tests can feed replies
 * through decode, drive the window's actions and read what was requested. The last group checks
 * Passwords.txt: a salted slow hash per entry, conversion of older entries, and one derivation per
 * lookup.
 */
#include "config/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "support/fast_password_hasher.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

// Lays the bytes out as the codec should: 0xFF everywhere, the password from byte 0 and the owner
// record from byte 8. No bounds are applied, so callers pass at most eight password bytes and at
// most 56 record bytes; tests build expected areas this way rather than through
// encodePasswordArea.
PasswordArea areaOf(const std::string& passwordBytes, const std::string& recordBytes) {
    PasswordArea a;
    a.fill(0xFF);
    for (std::size_t i = 0; i < passwordBytes.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(passwordBytes[i]);
    }
    for (std::size_t i = 0; i < recordBytes.size(); ++i) {
        a[8 + i] = static_cast<std::uint8_t>(recordBytes[i]);
    }
    return a;
}

// A reply of request 57: type, code, the area, checksum.
std::vector<std::uint8_t> replyOf(const PasswordArea& area) {
    // Two header bytes, the area, then one checksum byte left at zero; a 64-byte area gives a
    // reply of 67 bytes.
    std::vector<std::uint8_t> r(area.size() + 3, 0);
    r[0] = 26;
    r[1] = 57;
    std::copy(area.begin(), area.end(), r.begin() + 2);
    return r;
}

// The lengths 55, 56, 63, 64 and 65 sit around the 64-byte block: 55 bytes still leave room for
// the padding byte and the eight-byte length in one block, while 56 force a second block; the
// million-byte input runs through many blocks. Digests compare as upper-case hex.
TEST(Sha256, MatchesPublishedVectorsAcrossBlockBoundaries) {
    struct Case {
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {std::string(55, 'a'), "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
        {std::string(56, 'a'), "B35439A4AC6F0948B6D6F9E3C6AF0F5F590CE20F1BDE7090EF7970686EC6738A"},
        {std::string(63, 'a'), "7D3E74A05D7DB15BCE4AD9EC0658EA98E3F06EEECF16B4C6FFF2DA457DDC2F34"},
        {std::string(64, 'a'), "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
        {std::string(65, 'a'), "635361C48BB9EAB14198E76EA8AB7F1A41685D6AD62AA9146D301D4F17EB0AE0"},
        {std::string(1000000, 'a'),
         "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.hex) << "length " << c.input.size();
    }
}

// The key is compared with a pinned digest, so any change in upper-casing or hashing shows here;
// every letter case, Cyrillic included, must give one key. isHashedPasswordKey accepts 64 hex
// digits and refuses plain text and 64 characters outside hex.
TEST(RememberedPasswordKey, IsTheHashOfTheUpperCasedTextWhateverTheLetterCase) {
    const std::string key = rememberedPasswordKey("Secret1");
    EXPECT_EQ(key, "03153249DB7CE46B0330FFB1A760B59710531AF08EC4D7F8424A6870FAE49360");
    EXPECT_EQ(rememberedPasswordKey("secret1"), key);
    EXPECT_EQ(rememberedPasswordKey("пароль"), rememberedPasswordKey("ПАРОЛЬ"));
    EXPECT_NE(rememberedPasswordKey("secret2"), key);
    EXPECT_TRUE(isHashedPasswordKey(key));
    EXPECT_FALSE(isHashedPasswordKey("SECRET1"));
    EXPECT_FALSE(isHashedPasswordKey(std::string(64, 'G')));
}

TEST(PasswordAreaCodec, PadsWithFfCutsAtSixtyFourAndSkipsEveryFfOnReading) {
    const PasswordArea a = encodePasswordArea("ABC", "01.02.2015/Ivan");
    EXPECT_EQ(a, areaOf("ABC", "01.02.2015/Ivan"));

    // Eight characters fill the password part exactly; a longer record is cut at the end.
    const std::string longRecord(70, 'x');
    const PasswordArea full = encodePasswordArea("12345678", longRecord);
    EXPECT_EQ(full, areaOf("12345678", std::string(56, 'x')));

    // Cyrillic travels as code page 1251 bytes.
    const PasswordArea cyr = encodePasswordArea("ключ", "");
    // Byte 0 alone holds the first letter, one byte per letter, where UTF-8 would spend two.
    EXPECT_EQ(cyr[0], 0xEA);
    EXPECT_EQ(decodePasswordArea(cyr).password, "ключ");

    // The literal is split after \xFF because a hex escape swallows every following hex digit and
    // would take the B with it; the 0xFF bytes inside the text are skipped on reading, not taken
    // as its end.
    PasswordArea holes = areaOf(
        "A\xFF"
        "B",
        "01.02.2015\xFF/N");
    EXPECT_EQ(decodePasswordArea(holes).password, "AB");
    EXPECT_EQ(decodePasswordArea(holes).ownerRecord, "01.02.2015/N");

    // An area of nothing but padding decodes to no password, and encoding no password leaves byte
    // 0 as padding.
    PasswordArea blank;
    blank.fill(0xFF);
    EXPECT_EQ(decodePasswordArea(blank).password, "");
    EXPECT_EQ(encodePasswordArea("", "").at(0), 0xFF);
}

// Each field after the date is written only when it is not empty and is marked by its own run of
// slashes: one before the name, two before the phone, three before the comments, so parsing knows
// which field follows whatever was left out.
TEST(OwnerRecord, BuildsAndParsesEveryCombinationOfFields) {
    struct Case {
        OwnerRecord record;
        const char* text;
    };
    const Case cases[] = {
        {{"01.02.2015", "Ivan", "+380501234567", "blue car"},
         "01.02.2015/Ivan//+380501234567///blue car"},
        {{"01.02.2015", "", "", ""}, "01.02.2015"},
        {{"01.02.2015", "", "555", ""}, "01.02.2015//555"},
        {{"01.02.2015", "", "", "only comments"}, "01.02.2015///only comments"},
        {{"01.02.2015", "Ann", "", "x"}, "01.02.2015/Ann///x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildOwnerRecord(c.record), c.text);
        const OwnerRecord back = parseOwnerRecord(c.text);
        EXPECT_EQ(back.setDate, c.record.setDate) << c.text;
        EXPECT_EQ(back.name, c.record.name) << c.text;
        EXPECT_EQ(back.phone, c.record.phone) << c.text;
        EXPECT_EQ(back.comments, c.record.comments) << c.text;
    }
}

TEST(OwnerRecord, CommentsTravelTrimmedOnOneLine) {
    // Trace: the leading and trailing blanks go, and the CR LF between the two words becomes one
    // space, giving "first second".
    EXPECT_EQ(buildOwnerRecord({"01.02.2015", "", "", "  first\r\nsecond \n"}),
              "01.02.2015///first second");
}

TEST(OwnerRecord, ADateShorterThanTenCharactersDoesNotShiftTheFields) {
    // The fields are found by their separators, not at a fixed offset of ten characters.
    const OwnerRecord r = parseOwnerRecord("1.2.2015/Ivan//555");
    EXPECT_EQ(r.setDate, "1.2.2015");
    EXPECT_EQ(r.name, "Ivan");
    EXPECT_EQ(r.phone, "555");
}

TEST(RefusedCharacter, RefusesWhatCannotComeBackFromTheArea) {
    struct Case {
        std::string text;
        bool ownerField;
        std::optional<std::string> refused;
    };
    const Case cases[] = {
        {"Ivan", true, std::nullopt},
        {"Пётр €", true, std::nullopt},  // code page 1251 holds both
        {"заяц", false, "я"},            // byte 0xFF: read back as padding
        {"Я", false, std::nullopt},      // the capital is 0xDF
        {std::string("a\0b", 3), false, std::string(1, '\0')},
        {"中", true, "中"},            // no code page 1251 byte at all
        {"a/b", true, "/"},            // the record's separator
        {"a/b", false, std::nullopt},  // fine inside the password
        {"line\r\nbreak", true, std::nullopt},
    };
    // The refused value is the offending character as UTF-8 text, or nullopt when every character
    // can travel; the slash counts only in owner fields, where it would read back as a separator,
    // and line breaks pass there because building the record turns them into spaces.
    for (const auto& c : cases) {
        EXPECT_EQ(refusedCharacter(c.text, c.ownerField), c.refused) << c.text;
    }
}

// --- The window's model ---

class RigClock : public WallClock {
public:
    // Keeps a reference, not a copy, so each call reads whatever the referred DateTime holds; the
    // rig passes its own now member, declared before the clock.
    explicit RigClock(const DateTime& time) : time_(time) {}
    DateTime now() const override { return time_; }

private:
    const DateTime& time_;
};

// Members are initialized in declaration order, so dir, hasher, now, clock, settings, run and
// texts exist before pw is built from them, and links, declared last, is destroyed first, before
// the vectors its slots write into.
struct PasswordRig {
    // Starts with a connected controller and the check setting off, then captures each signal: the
    // flag sent with the window request, each operation number, the count of factory resets, the
    // recorded names and the AccessGranted value at the moment access is applied.
    PasswordRig() {
        run.ControllerConnected = true;
        settings.CheckPassword = false;
        links += pw.showWindowRequested.connect([this](bool notShow) { shown.push_back(notShow); });
        links += pw.operationRequested.connect([this](int op) { operations.push_back(op); });
        links += pw.factoryResetRequested.connect([this] { ++factoryResets; });
        links += pw.recorded.connect([this](const std::string& name, const std::string&) {
            recordedNames.push_back(name);
        });
        links += pw.accessApplied.connect([this] { accessApplied.push_back(pw.AccessGranted); });
    }
    std::filesystem::path file() const { return dir.path() / "Passwords.txt"; }
    // Reads the stored code page 1251 bytes and converts them to UTF-8 for searching.
    std::string fileText() const { return cp1251ToUtf8(dir.read("Passwords.txt")); }
    // Feeds the model a whole reply to request 57 built from the given password and owner record,
    // as a connection would.
    void decode(const std::string& password, const std::string& record = "01.02.2015/Ivan") {
        const auto reply = replyOf(encodePasswordArea(password, record));
        pw.DecodePassword(Reply{57, reply, 0});
    }
    // ASSERT_TRUE in a helper ends only the helper on failure; the calling test carries on with
    // the failure recorded.
    void remember(const std::string& password) {
        pw.fields.password1 = password;
        ASSERT_TRUE(pw.RememberPassword());
    }

    TempDir dir;
    FastPasswordHasher hasher;
    // Fixed time, so the set date and the file's recording time come out as 04.03.2026 and
    // 2026.03.04 05:06:07.
    DateTime now{2026, 3, 4, 5, 6, 7};
    RigClock clock{now};
    Settings_Class settings;
    RunFlags run;
    // The texts: the key itself unless a test says otherwise.
    std::function<std::string(const std::string&)> texts;
    // With keys coming back unchanged, prompts compare as key names joined by spaces, and the
    // second lookup's EN: prefix marks what mainCaption takes from it.
    AccessPassword pw{{[this](const std::string& key) { return texts ? texts(key) : key; },
                       [](const std::string& key) { return "EN:" + key; }, settings, run, clock,
                       file(), &hasher}};
    bool& checkPassword = settings.CheckPassword;
    std::vector<bool> shown;
    std::vector<int> operations;
    std::vector<bool> accessApplied;
    std::vector<std::string> recordedNames;
    int factoryResets = 0;
    Connections links;
};

// Trace: no password grants access and shows the window only with the check on; a password
// remembered as SECRET1 opens a controller holding Secret1 because the lookup ignores letter case;
// an unknown password denies access and shows the check panel.
TEST(DecodePassword, DecidesAccessAndWindowFromPasswordFileAndSetting) {
    struct Case {
        const char* name;
        std::string password;
        bool remembered;
        bool checkPassword;
        bool access;
        bool windowShown;
        PasswordPanel panel;
    };
    const Case cases[] = {
        {"no password", "", false, false, true, false, PasswordPanel::None},
        {"no password, check on", "", false, true, true, true, PasswordPanel::Warning},
        {"remembered", "Secret1", true, false, true, false, PasswordPanel::None},
        {"unknown", "Secret1", false, false, false, true, PasswordPanel::Check},
    };
    for (const auto& c : cases) {
        PasswordRig rig;
        rig.checkPassword = c.checkPassword;
        if (c.remembered) {
            rig.remember("SECRET1");  // another letter case on purpose
        }
        rig.pw.AccessGranted = false;  // decoding decides it afresh
        rig.decode(c.password);
        EXPECT_EQ(rig.pw.AccessGranted, c.access) << c.name;
        EXPECT_EQ(!rig.shown.empty(), c.windowShown) << c.name;
        EXPECT_EQ(rig.pw.panel, c.panel) << c.name;
        // Each decode applies access once, with the value it decided.
        ASSERT_FALSE(rig.accessApplied.empty()) << c.name;
        EXPECT_EQ(rig.accessApplied.back(), c.access) << c.name;
        if (c.windowShown) {
            // The do-not-show box is offered only for a controller without a password.
            EXPECT_EQ(rig.shown.back(), c.password.empty()) << c.name;
        }
        // The controller's own password fills the fields, never the remembered spelling.
        EXPECT_EQ(rig.pw.fields.password1, c.remembered ? "Secret1" : "") << c.name;
    }
}

TEST(DecodePassword, TakesOwnerFieldsOnlyWithAPasswordAndShowsThemInTheMemo) {
    // An empty password leaves the owner record unused and clears fields left from before; with a
    // password the record is split into the fields and its line break becomes a space.
    PasswordRig rig;
    rig.pw.fields.name = "left over";
    rig.decode("", "01.02.2015/Ghost");
    EXPECT_EQ(rig.pw.fields.name, "");
    EXPECT_EQ(rig.pw.ownerMemo, "");

    rig.decode("pw", "01.02.2015/Ivan//555///red\nvan");
    EXPECT_EQ(rig.pw.fields.setDate, "01.02.2015");
    EXPECT_EQ(rig.pw.fields.name, "Ivan");
    EXPECT_EQ(rig.pw.fields.phone, "555");
    EXPECT_EQ(rig.pw.fields.comments, "red van");
    EXPECT_NE(rig.pw.ownerMemo.find("Ivan"), std::string::npos);
    EXPECT_EQ(rig.pw.prompt, "Label_PSW_Input Label_PSW_Recom2");
    EXPECT_FALSE(rig.pw.promptIncorrect);
}

TEST(DecodePassword, AReplyWithoutTheWholeAreaChangesNothing) {
    // Count 0 leaves no header, 8 cuts the area after six bytes, and 66 holds the header and all
    // 64 area bytes but no checksum; each is refused as a whole, so no password is taken, access
    // stays granted and no window is asked for.
    for (std::size_t count : {std::size_t{0}, std::size_t{8}, std::size_t{66}}) {
        PasswordRig rig;
        const auto reply = replyOf(encodePasswordArea("Secret1", "01.02.2015/Ivan"));
        rig.pw.DecodePassword(Reply{57, std::span(reply).first(count), 0});
        // Not a password cut short, nor the checksum taken for one of its characters.
        EXPECT_EQ(rig.pw.controllerPassword, "") << count;
        EXPECT_TRUE(rig.pw.AccessGranted) << count;
        EXPECT_TRUE(rig.shown.empty()) << count;
        EXPECT_FALSE(passwordAreaOfReply(ByteReader(std::span(reply).first(count))));
    }
    const auto whole = replyOf(encodePasswordArea("Secret1", "01.02.2015/Ivan"));
    EXPECT_EQ(passwordAreaOfReply(ByteReader(whole)),
              encodePasswordArea("Secret1", "01.02.2015/Ivan"));
}

TEST(DecodePassword, TheNextControllerNeverInheritsTheCheckPanel) {
    struct Case {
        const char* name;
        std::string password;
        PasswordPanel panel;
    };
    const Case cases[] = {
        {"no password", "", PasswordPanel::Warning},
        {"remembered password", "Known1", PasswordPanel::Set},
    };
    for (const auto& c : cases) {
        // The first decode opens the check panel; the second must replace it with the panel that
        // suits the new controller and must not ask for the window again, so shown keeps its one
        // entry.
        PasswordRig rig;
        rig.remember("Known1");
        rig.decode("Secret1");
        ASSERT_EQ(rig.pw.panel, PasswordPanel::Check) << c.name;
        // The window, still open, now belongs to a controller that asks for nothing: its check
        // panel would lock that controller on any entry and offer to reset it.
        rig.decode(c.password);
        EXPECT_TRUE(rig.pw.AccessGranted) << c.name;
        EXPECT_EQ(rig.pw.panel, c.panel) << c.name;
        EXPECT_EQ(rig.shown.size(), 1u) << c.name;
    }
}

TEST(Check, ComparesExactlyAndRemembersOnlyWhenTicked) {
    PasswordRig rig;
    rig.decode("Secret1");
    ASSERT_FALSE(rig.pw.AccessGranted);

    rig.pw.fields.input = "SECRET1";  // the check is exact, unlike the remembered lookup
    rig.pw.Check();
    EXPECT_FALSE(rig.pw.AccessGranted);
    EXPECT_EQ(rig.pw.fields.input, "");
    EXPECT_TRUE(rig.pw.promptIncorrect);
    EXPECT_EQ(rig.pw.prompt, "Label_PSW_Incorrect Label_PSW_Recom1");
    EXPECT_EQ(rig.pw.panel, PasswordPanel::Check);

    rig.pw.rememberTicked = false;
    rig.pw.fields.input = "Secret1";
    rig.pw.Check();
    EXPECT_TRUE(rig.pw.AccessGranted);
    EXPECT_EQ(rig.pw.panel, PasswordPanel::Ok);
    EXPECT_EQ(rig.pw.okText, "Label_PSW_Ok");
    EXPECT_EQ(rig.pw.fields.password2, "Secret1");
    // Without the tick nothing is written to the file.
    EXPECT_FALSE(std::filesystem::exists(rig.file()));
    // One false from the decode, one from the failed check, then true from the success.
    EXPECT_EQ(rig.accessApplied, (std::vector<bool>{false, false, true}));

    rig.pw.rememberTicked = true;
    rig.pw.Check();
    EXPECT_TRUE(rig.pw.isRemembered("secret1"));
}

TEST(PasswordActions, SetDeleteAndResetRequestTheirOperations) {
    PasswordRig rig;
    // Trace: the warning panel leads to Setting, which takes the date from the clock; the set
    // button waits for both password fields to agree, and Set requests operation 27, turns the
    // check on and places the password and the date and name record in passwordArea().
    rig.decode("");
    rig.pw.openWindow(false);
    ASSERT_EQ(rig.pw.panel, PasswordPanel::Warning);
    rig.pw.Setting();
    EXPECT_EQ(rig.pw.panel, PasswordPanel::Set);
    EXPECT_EQ(rig.pw.fields.setDate, "04.03.2026");
    EXPECT_FALSE(rig.pw.setButtonEnabled());

    ASSERT_TRUE(rig.pw.editField(PasswordField::Password1, "new"));
    EXPECT_FALSE(rig.pw.setButtonEnabled());
    ASSERT_TRUE(rig.pw.editField(PasswordField::Password2, "new"));
    ASSERT_TRUE(rig.pw.editField(PasswordField::Name, "Ivan"));
    EXPECT_TRUE(rig.pw.setButtonEnabled());
    rig.pw.Set();
    EXPECT_EQ(rig.operations, std::vector<int>{27});
    EXPECT_EQ(rig.pw.okText, "Label_PSW_Set");
    EXPECT_TRUE(rig.checkPassword);
    EXPECT_EQ(rig.pw.controllerPassword, "new");
    EXPECT_EQ(rig.pw.passwordArea(), areaOf("new", "04.03.2026/Ivan"));

    // Delete requests the same operation as Set, clears the owner fields and leaves an area
    // holding only the date.
    rig.pw.Delete();
    EXPECT_EQ(rig.operations, (std::vector<int>{27, 27}));
    EXPECT_EQ(rig.pw.okText, "Label_PSW_Clr");
    EXPECT_EQ(rig.pw.fields.name, "");
    // Eight 0xFF bytes: the next connection finds no password.
    EXPECT_EQ(rig.pw.passwordArea(), areaOf("", "04.03.2026"));

    rig.pw.AccessGranted = false;
    // Reset asks for the factory reset, requests operation 28 and grants access though it was
    // withdrawn just before.
    rig.pw.Reset();
    EXPECT_EQ(rig.factoryResets, 1);
    EXPECT_TRUE(rig.pw.AccessGranted);
    EXPECT_EQ(rig.operations, (std::vector<int>{27, 27, 28}));
    EXPECT_EQ(rig.pw.okText, "Label_PSW_Def");
}

TEST(PasswordActions, DoNotShowBoxTurnsTheSettingTheOtherWay) {
    PasswordRig rig;
    rig.checkPassword = true;
    // The box means do not show, so ticking it clears CheckPassword and unticking sets it.
    rig.pw.notShowToggled(true);
    EXPECT_FALSE(rig.checkPassword);
    rig.pw.notShowToggled(false);
    EXPECT_TRUE(rig.checkPassword);
}

TEST(EditField, RefusesCharactersThatCannotTravelAndTextsThatDoNotFit) {
    PasswordRig rig;
    EXPECT_FALSE(rig.pw.editField(PasswordField::Password1, "заяц"));
    EXPECT_NE(rig.pw.refusal.find("я"), std::string::npos);
    EXPECT_EQ(rig.pw.fields.password1, "");
    // The password part holds eight bytes, so nine characters are refused; with no date the record
    // keeps ten characters for one, leaving 46, which a name of 45 plus its slash fills exactly.
    EXPECT_FALSE(rig.pw.editField(PasswordField::Password1, "123456789"));
    EXPECT_TRUE(rig.pw.editField(PasswordField::Password1, "12345678"));
    EXPECT_FALSE(rig.pw.editField(PasswordField::Name, "A/B"));
    EXPECT_EQ(rig.pw.refusal.substr(rig.pw.refusal.size() - 3), "\"/\"");
    EXPECT_TRUE(rig.pw.editField(PasswordField::Name, std::string(45, 'n')));
    EXPECT_FALSE(rig.pw.editField(PasswordField::Phone, "1"));  // "//1" needs three more
}

TEST(EditField, AnOverfullRecordFromTheControllerCanBeShortened) {
    PasswordRig rig;
    rig.remember("pw");
    // Written with an eight-character date: the fields hold two characters more than the room
    // left beside a date of ten.
    rig.decode("pw", "1.2.2015/" + std::string(47, 'n'));
    // Room is reckoned against a ten-character date: 46 less the name's slash and 47 characters
    // gives -2. An edit that shortens the record is accepted even while it stays over, one that
    // lengthens it is refused, and 45 characters bring the room back to 0.
    ASSERT_EQ(rig.pw.remainingRoom(), -2);
    EXPECT_TRUE(rig.pw.editField(PasswordField::Name, std::string(46, 'n')));
    EXPECT_EQ(rig.pw.remainingRoom(), -1);
    EXPECT_FALSE(rig.pw.editField(PasswordField::Name, std::string(47, 'n')));
    EXPECT_FALSE(rig.pw.editField(PasswordField::Phone, "1"));
    EXPECT_TRUE(rig.pw.editField(PasswordField::Name, std::string(45, 'n')));
    EXPECT_EQ(rig.pw.remainingRoom(), 0);
}

TEST(FieldRoom, CountsSeparatorsOfTheFieldsInUse) {
    PasswordRig rig;
    // Each limit is the room less the field's own slashes: 45, 44 and 43 on an empty record. A
    // name of 10 and a phone of 12 use 11 plus 14, leaving 21, so the comments may take 18.
    EXPECT_EQ(rig.pw.remainingRoom(), 46);
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Name), 45);
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Phone), 44);
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Comments), 43);

    rig.pw.fields.name = std::string(10, 'n');
    rig.pw.fields.phone = std::string(12, 'p');
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Comments), 18);
    EXPECT_EQ(rig.pw.counterText(PasswordField::Comments),
              "Label_PSW_Comm.\nLabel_PSW_Prompt : 21");
    // The comments count after trimming, so the two blanks and the newline cost nothing; with the
    // room at 0 each field is limited to its current length.
    rig.pw.fields.comments = "  " + std::string(18, 'c') + "\n";
    EXPECT_EQ(rig.pw.remainingRoom(), 0);
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Comments), 18);
    EXPECT_EQ(rig.pw.fieldLimit(PasswordField::Name), 10);

    rig.pw.fields.password2 = "abc";
    // The password counter shows what is left of eight: three typed leaves five.
    EXPECT_EQ(rig.pw.counterText(PasswordField::Password2),
              "Label_PSW_pass2.\nLabel_PSW_Prompt : 5");
}

TEST(FieldRoom, AFieldFilledToItsLimitStillFitsTheArea) {
    for (auto field : {PasswordField::Name, PasswordField::Phone, PasswordField::Comments}) {
        PasswordRig rig;
        rig.pw.fields.setDate = "01.02.2015";
        const std::string text(static_cast<std::size_t>(rig.pw.fieldLimit(field)), 'x');
        ASSERT_TRUE(rig.pw.editField(field, text));
        EXPECT_EQ(rig.pw.remainingRoom(), 0);
        // A ten-character date, the field's slashes and its text fill the 56 bytes after the
        // eight-byte password, so the record decodes whole and gives the text back unchanged.
        const auto back = decodePasswordArea(encodePasswordArea("12345678", rig.pw.ownerRecord()));
        EXPECT_EQ(back.ownerRecord.size(), 56u);
        const OwnerRecord r = parseOwnerRecord(back.ownerRecord);
        EXPECT_EQ(r.name + r.phone + r.comments, text);
    }
}

TEST(OwnerMemo, AlignsCaptionsPadsLinesAndWrapsLongComments) {
    PasswordRig rig;
    rig.texts = [](const std::string& key) {
        if (key == "Label_PSW_Name")
            return std::string("By setting");
        if (key == "Label_PSW_Phone")
            return std::string("Phone");
        if (key == "Label_PSW_Date")
            return std::string("Setting date");
        return std::string("Comments");
    };
    rig.pw.fields = {};
    rig.pw.fields.phone = "555";
    rig.pw.fields.setDate = "01.02.2015";
    rig.pw.fields.comments = std::string(40, 'c');
    // Trace: the empty name gets no line; each caption ends at column 12 followed by " : ", so
    // values start at column 15; each line is padded to 45 characters, and 40 comment characters
    // wrap into 30 and 10, the second line indented 15. The last line has no newline.
    const std::string memo = rig.pw.ownerMemoText();
    const std::string expected = std::string("       Phone : 555") + std::string(27, ' ') + "\n" +
                                 "Setting date : 01.02.2015" + std::string(20, ' ') + "\n" +
                                 "    Comments : " + std::string(30, 'c') + "\n" +
                                 std::string(15, ' ') + std::string(10, 'c') + std::string(20, ' ');
    EXPECT_EQ(memo, expected);
}

TEST(MainCaption, AddsTheOwnerOnlyAfterTheFirstShow) {
    PasswordRig rig;
    // The owner part, 15 blanks then the name label and the name, appears only when the second
    // argument is true and a name is set; the first call, with no name, gives the bare caption.
    EXPECT_EQ(rig.pw.mainCaption("KALMIR 5", true),
              "KALMIR 5  EN:Version 5.01  EN:Date 2015.10.23");
    rig.pw.fields.name = "Ivan";
    EXPECT_EQ(rig.pw.mainCaption("KALMIR 5", false),
              "KALMIR 5  EN:Version 5.01  EN:Date 2015.10.23");
    EXPECT_EQ(rig.pw.mainCaption("KALMIR 5", true),
              "KALMIR 5  EN:Version 5.01  EN:Date 2015.10.23" + std::string(15, ' ') +
                  "EN:Label_PSW_Name - Ivan");
}

// --- Passwords.txt ---

TEST(PasswordsFile, KeepsOnlyTheSaltedSlowHashOfAPassword) {
    PasswordRig rig;
    rig.pw.fields.name = "Ivan";
    rig.pw.fields.comments = "two\r\nlines";
    rig.pw.fields.setDate = "01.02.2015";
    rig.remember("Tajna7");
    const std::string text = rig.fileText();
    EXPECT_EQ(text.find("Tajna7"), std::string::npos);
    EXPECT_EQ(text.find("TAJNA7"), std::string::npos);
    // Nor the quick digest an offline search would reverse.
    EXPECT_EQ(text.find(rememberedPasswordKey("Tajna7")), std::string::npos);
    // The hashing entry comes first, naming the method and carrying the salt; each remembered
    // password follows, keyed by the slow hash of the quick digest of the upper-cased password,
    // valued by the recording time and commented with the owner record.
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(rig.file()));
    ASSERT_EQ(table.size(), 2u);
    const auto hashing = passwordHashingOf(table.entries()[0].value);
    ASSERT_TRUE(hashing);
    EXPECT_EQ(upperCaseText(table.entries()[0].key), upperCaseText(PasswordHashingKey));
    EXPECT_EQ(hashing->method, "test-sha256");
    EXPECT_EQ(table.entries()[1].key,
              slowPasswordKey(rig.hasher, *hashing, rememberedPasswordKey("TAJNA7")));
    EXPECT_EQ(table.entries()[1].value, "2026.03.04 05:06:07");
    EXPECT_EQ(table.entries()[1].comment, "01.02.2015/Ivan///two lines");
    EXPECT_EQ(rig.recordedNames, std::vector<std::string>{"Ivan"});
    EXPECT_TRUE(rig.pw.isRemembered("tajna7"));
    EXPECT_FALSE(rig.pw.isRemembered("tajna"));

    // Another installation hashes the same password under another salt.
    PasswordRig other;
    other.remember("Tajna7");
    EXPECT_NE(other.fileText(), text);
}

// Files written before the slow hash keep the quick digest, or older still the password itself.
// They still open the controller and are rewritten in the slow form at the next save, without the
// passwords of the other entries being known.
TEST(PasswordsFile, OlderEntriesStillGrantAccessAndTakeTheSlowHashAtTheNextSave) {
    PasswordRig rig;
    // Lines hold the key, a date and time, then the owner record in braces, with CR LF endings.
    // The first entry keeps a password in plain upper case, the second a quick digest; "oldPass"
    // must match the first whatever its letter case.
    rig.dir.write("Passwords.txt",
                  "OLDPASS                       2014.01.02 03:04:05 {02.01.2014/Petro}\r\n" +
                      rememberedPasswordKey("Hashed1") + " 2025.01.01 10:00:00 {01.01.2025/Olga}\r\n");
    rig.decode("oldPass");
    EXPECT_TRUE(rig.pw.AccessGranted);
    EXPECT_TRUE(rig.shown.empty());
    EXPECT_TRUE(rig.pw.isRemembered("hashed1"));

    // Saving rewrites both older entries as the slow key of a quick digest, which the file already
    // holds for the second and which follows from the plain text of the first.
    rig.remember("Other1");
    const std::string text = rig.fileText();
    EXPECT_EQ(text.find("OLDPASS"), std::string::npos);
    EXPECT_EQ(text.find(rememberedPasswordKey("Hashed1")), std::string::npos);
    EXPECT_NE(text.find("{02.01.2014/Petro}"), std::string::npos);
    EXPECT_NE(text.find("{01.01.2025/Olga}"), std::string::npos);
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(rig.file()));
    for (const auto& e : table.entries()) {
        // No key, the hashing entry's included, may look like a 64-digit quick digest.
        EXPECT_FALSE(isHashedPasswordKey(e.key)) << e.key;
    }
    for (const char* password : {"OldPass", "HASHED1", "other1"}) {
        EXPECT_TRUE(rig.pw.isRemembered(password)) << password;
    }

    // Saving again changes nothing but the recording time.
    rig.remember("Other1");
    ASSERT_TRUE(table.LoadTable(rig.file()));
    // The hashing entry and three passwords, with no second entry for Other1.
    EXPECT_EQ(table.size(), 4u);
}

TEST(PasswordsFile, AFileHashedByAnUnknownMethodStartsOverWithAFreshSalt) {
    PasswordRig rig;
    rig.dir.write("Passwords.txt", std::string(PasswordHashingKey) +
                                       " future-hash-9 0011AABB\r\nK_00FF 2030.01.01 00:00:00 {x}\r\n");
    // Entries under a method the hasher does not know cannot be checked, so none is remembered,
    // and the next save drops them and writes a fresh hashing entry.
    EXPECT_FALSE(rig.pw.isRemembered("Any1"));
    rig.remember("Other1");
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(rig.file()));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(passwordHashingOf(table.entries()[0].value)->method, "test-sha256");
    EXPECT_TRUE(rig.pw.isRemembered("OTHER1"));
}

// A connection checks a password with one derivation, however many are remembered.
TEST(PasswordsFile, OneDerivationChecksThePasswordAgainstTheWholeFile) {
    PasswordRig rig;
    for (const char* password : {"One1", "Two2", "Three3", "Four4", "Five5"}) {
        rig.remember(password);
    }
    // All entries share the salt of the hashing entry, so each lookup derives once and compares
    // with every entry: two lookups, two derivations, match or not.
    rig.hasher.derivations = 0;
    EXPECT_TRUE(rig.pw.isRemembered("three3"));
    EXPECT_FALSE(rig.pw.isRemembered("Six6"));
    EXPECT_EQ(rig.hasher.derivations, 2);
}

TEST(PasswordsFile, WithoutAHasherNothingNewIsRemembered) {
    PasswordRig rig;
    // Both text lookups and the hasher are null; without a hasher RememberPassword fails and
    // writes nothing.
    AccessPassword pw{{nullptr, nullptr, rig.settings, rig.run, rig.clock, rig.file(), nullptr}};
    pw.fields.password1 = "Secret1";
    EXPECT_FALSE(pw.RememberPassword());
    EXPECT_FALSE(std::filesystem::exists(rig.file()));
}

TEST(PasswordsFile, NothingIsRecordedWithoutAPassword) {
    PasswordRig rig;
    // An empty password is not remembered and creates no file.
    rig.pw.fields.password1.clear();
    EXPECT_FALSE(rig.pw.RememberPassword());
    EXPECT_FALSE(std::filesystem::exists(rig.file()));
}

}  // namespace
}  // namespace kx::test
