#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/password_hasher.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "link/reply.h"
#include "shell/wall_clock.h"
#include "shell/signal.h"
#include "shell/wall_clock.h"

namespace kx {


// --- The controller's 64-byte password area (requests 56 and 57) ------------------------------

inline constexpr std::size_t PasswordAreaSize = 64;
inline constexpr std::size_t PasswordMaxLength = 8;
// Name, phone and comments with their separators.
inline constexpr int OwnerFieldsRoom = 46;
inline constexpr std::size_t SetDateLength = 10;

using PasswordArea = std::array<std::uint8_t, PasswordAreaSize>;

// Texts are UTF-8 here and code page 1251 in the area. The password takes bytes 0..7, padded
// with 0xFF; the owner record follows, and 0xFF fills the rest. Longer texts are cut.
PasswordArea encodePasswordArea(std::string_view password, std::string_view ownerRecord);

struct PasswordAreaText {
    std::string password;
    std::string ownerRecord;
};
// Every 0xFF byte is padding and skipped.
PasswordAreaText decodePasswordArea(const PasswordArea& area);

// The area carried by a reply to request 57 (the whole frame as received); nothing when the reply
// ends before the area and its checksum.
std::optional<PasswordArea> passwordAreaOfReply(ByteReader reply);

struct OwnerRecord {
    std::string setDate;
    std::string name;
    std::string phone;
    std::string comments;
};

// Date, then "/" name, "//" phone, "///" comments, each only when not empty. Comments are
// trimmed and kept on one line.
std::string buildOwnerRecord(const OwnerRecord& record);
// The date is the first 10 characters, or what stands before a "/" among them (a record written
// with a shorter date). A run of 1, 2 or 3 slashes announces name, phone or comments.
OwnerRecord parseOwnerRecord(std::string_view text);

// Carriage returns dropped, line feeds turned into blanks.
std::string oneLine(std::string_view text);
// Blanks, tabs and line breaks removed at both ends.
std::string trimmed(std::string_view text);
// Characters of a UTF-8 text.
int textLength(std::string_view text);

// The first character of `text` that cannot be kept in the area: one without a code page 1251
// byte, NUL, or the letter whose byte is 0xFF (it would be read back as padding). In the owner
// fields the separator "/" is refused as well. Nothing when every character is fine.
std::optional<std::string> refusedCharacter(std::string_view text, bool ownerField);

// --- Remembered passwords ("Passwords.txt") --------------------------------------------------

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);  // upper-case hex, 64 characters

// The digest of a password's upper-cased text, so lookups stay blind to letter case. Older files
// keep it as the key; today it is what the slow hash is taken of.
std::string rememberedPasswordKey(std::string_view password);
// A key of that older form (64 hex digits; older still, files hold the password itself).
bool isHashedPasswordKey(std::string_view key);

// The file's entry naming the slow hash and its salt: "METHOD SALT-IN-HEX". Every remembered
// password is then kept under "K_" and the upper-case hex of the slow hash of its digest: one
// derivation checks a password against the whole file.
inline constexpr const char* PasswordHashingKey = "Password_Hashing";
inline constexpr const char* SlowPasswordKeyPrefix = "K_";
struct PasswordHashing {
    std::string method;
    std::string salt;  // raw bytes
};
// The file's hashing entry; nothing when it is missing or not of that form.
std::optional<PasswordHashing> passwordHashingOf(const std::string& entryValue);
std::string passwordHashingText(const PasswordHashing& hashing);
// The key of `digest` (a `rememberedPasswordKey`) in a file hashed so; nothing when the hasher
// does not know the file's method.
std::optional<std::string> slowPasswordKey(const PasswordHasher& hasher,
                                           const PasswordHashing& hashing,
                                           std::string_view digest);

// --- The password window's model and its actions --------------------------------------------

enum class PasswordPanel : std::uint8_t { None, Set, Check, Warning, Ok };
enum class PasswordField : std::uint8_t { Password1, Password2, Name, Phone, Comments };

// Access to the connected controller and everything the password window shows. The window only
// mirrors this state and calls the actions below.
class AccessPassword {
  public:
    using TextFn = std::function<std::string(const std::string& key)>;
    // What the password flow works with; all of it outlives the flow.
    struct Parts {
        // Texts in the user's language, and those of the main caption, which follow
        // `English_Menu` (the message centre takes the same pair).
        TextFn text;
        TextFn menuText;
        // `CheckPassword`: whether the window opens at connection.
        Settings_Class& settings;
        // A controller is connected: only then can the password area be written.
        const RunFlags& run;
        const WallClock& clock;
        // "Passwords.txt" of the program folder.
        std::filesystem::path passwordsFile;
        // The slow hash of the remembered passwords; without one nothing new is remembered (older
        // entries are still recognised).
        const PasswordHasher* hasher = nullptr;
    };
    explicit AccessPassword(Parts parts);
    AccessPassword(const AccessPassword&) = delete;
    AccessPassword& operator=(const AccessPassword&) = delete;

    // Configuration, calibration and autocalibration are open to the user.
    bool AccessGranted = true;
    // The controller's password as read at connection or last written; empty for none.
    std::string controllerPassword;

    struct Fields {
        std::string password1;
        std::string password2;
        std::string name;
        std::string phone;
        std::string comments;
        std::string setDate;
        std::string input;
    } fields;
    bool rememberTicked = true;
    bool notShowVisible = false;
    PasswordPanel panel = PasswordPanel::None;
    std::string prompt;
    bool promptIncorrect = false;
    std::string okText;
    std::string ownerMemo;
    // The message of the last refused edit.
    std::string refusal;

    // The user asked for a write of the password area (27) or the factory reset (28).
    Signal<int> operationRequested;
    // The controller goes back to its factory state: configuration pushed to the pages,
    // default calibration map, RPM table.
    Signal<> factoryResetRequested;
    // The window opens (with or without its "do not show" box).
    Signal<bool> showWindowRequested;
    // The main caption shows the owner's name.
    Signal<> captionChanged;
    // After a password was recorded: the configuration log takes the window's name and phone.
    Signal<const std::string&, const std::string&> recorded;
    // The window refreshes what it shows.
    Signal<> changed;
    // A password written to the controller never got there (the line failed on the way).
    Signal<> writeLost;
    // "Passwords.txt" could not be read or written: the password is not remembered, and the
    // message says so.
    Signal<const std::string&> fileFailed;
    // `ApplyAccess`: every window that depends on the access state.
    Signal<> accessApplied;

    // Step 83: the reply of request 57. A reply without the whole area changes nothing.
    void DecodePassword(const Reply& reply);
    // Step 82: the controller acknowledged the password area; the password is recorded.
    void PasswordWritten();
    // Step 80's payload (`BuildPasswordWrite`).
    PasswordArea passwordArea() const;
    // Step 82, and after a correct check with the remember box ticked. False when nothing was
    // recorded (no password, or the file could not be read or written: `fileFailed`). A link in
    // the file's place is not written through.
    bool RememberPassword();
    bool isRemembered(const std::string& password) const;
    // Whether the window opens when a controller with a password connects.
    bool checkPassword() const { return settings_.CheckPassword; }

    // Shows the window: set panel or warning panel with access, check panel without.
    void openWindow(bool notShowVisible);
    bool setButtonEnabled() const;
    // Set, delete and reset reach a controller only while one is connected.
    bool canWrite() const;
    void Check();
    // The actions after the user confirmed them.
    void Set();
    void Delete();
    void Reset();
    // "Setting" on the warning panel.
    void Setting();
    // The do-not-show box.
    void notShowToggled(bool ticked);
    void ApplyAccess();
    // A controller came or went: what the window offers follows.
    void connectionChanged();

    // An edit of a field; refused (false, with `refusal` set) when a character cannot travel or
    // the text does not fit.
    bool editField(PasswordField field, const std::string& text);
    // Room left for name, phone and comments together.
    int remainingRoom() const;
    // Characters the field may hold when the user enters it; 0 makes it read-only.
    int fieldLimit(PasswordField field) const;
    // The counter: the field's caption, and what is left.
    std::string counterText(PasswordField field) const;

    std::string ownerRecord() const;
    std::string ownerMemoText() const;
    // Program name, version and date, and, after the first show, the owner's name.
    std::string mainCaption(const std::string& programName, bool afterFirstShow) const;

    static constexpr const char* ProgramDateText = "2015.10.23";
    static constexpr int MemoWidth = 45;

  private:
    std::string text(const std::string& key) const;
    std::string today() const;
    void setOk(const char* key);
    void clearPasswordAndFields();
    static int remainingRoomOf(const Fields& f);

    TextFn text_;
    TextFn menuText_;
    Settings_Class& settings_;
    const RunFlags& run_;
    const WallClock& clock_;
    std::filesystem::path passwordsFile_;
    const PasswordHasher* hasher_;

    // The area of a write asked for, until the controller acknowledges it. Still set at the next
    // connection, the write was cut off.
    std::optional<PasswordArea> pendingWrite_;
};

}  // namespace kx
