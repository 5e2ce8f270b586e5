/*
 * Turns an access password and an owner record into the fixed-size area kept in the controller,
 * remembers passwords in a key-value file, and drives the password window. The area holds CP1251
 * bytes padded with Pad: the password first, then a record made of a date followed by name, phone
 * and comments, each marked by a run of one, two or three slashes. A remembered key is the SHA-256
 * hex digest of the upper-cased password, passed through the hasher with the file's salt and given
 * the slow-key prefix. AccessPassword reads the area with DecodePassword and decides from the file
 * whether access is granted. Set, Delete and Reset keep the area they write in pendingWrite_ until
 * PasswordWritten or the next read settles it.
 */
#include "config/password.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "shell/program_paths.h"

namespace kx {
namespace {

// Fills every unused place of the area. decodePasswordArea drops it wherever it stands, so
// refusedCharacter refuses any character that would encode to it.
constexpr std::uint8_t Pad = 0xFF;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length in bytes of the UTF-8 character starting at `pos` (1 for a stray byte).
std::size_t characterBytes(std::string_view text, std::size_t pos) {
    // Only the lead byte sets the length (0xC0 and up gives two, 0xE0 three, 0xF0 four), and
    // continuation bytes are not checked. The min keeps a sequence cut off at the end inside the
    // text.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t n = 1;
    if (lead >= 0xF0) {
        n = 4;
    } else if (lead >= 0xE0) {
        n = 3;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    return std::min(n, text.size() - pos);
}

// The slices view `text`, so it must outlive the returned vector.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = characterBytes(text, pos);
        out.push_back(text.substr(pos, n));
        pos += n;
    }
    return out;
}

// Keeps at most `count` whole characters; a count of zero or less gives an empty string.
std::string firstCharacters(std::string_view text, int count) {
    std::string out;
    for (auto c : characters(text)) {
        if (count-- <= 0) {
            break;
        }
        out += c;
    }
    return out;
}

// Width is counted in characters, not bytes, so Cyrillic text lines up with ASCII text; text
// already as wide or wider comes back unchanged.
std::string padRight(std::string text, int width) {
    const int n = textLength(text);
    if (n < width) {
        text.append(static_cast<std::size_t>(width - n), ' ');
    }
    return text;
}

std::string padLeft(const std::string& text, int width) {
    const int n = textLength(text);
    return n < width ? std::string(static_cast<std::size_t>(width - n), ' ') + text : text;
}

// "yyyy.mm.dd hh:mm:ss", the value of a recorded password.
std::string recordingTime(const DateTime& t) {
    char text[32];
    // Each field is taken modulo its width, so the text always fits the buffer; a year of 12345
    // prints as 2345.
    std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", t.year % 10000, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    return text;
}

// Two upper-case digits per byte, high nibble first; passwordHashingText writes the salt this way.
std::string upperHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Odd length or any non-hex digit gives nullopt; letters of either case are read, and an empty
// input gives an empty string.
std::optional<std::string> bytesOfHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Case-insensitive prefix test; a key that is only the prefix does not count as slow.
bool isSlowPasswordKey(std::string_view key) {
    return key.size() > 2 && upperCaseText(key.substr(0, 2)) == SlowPasswordKeyPrefix;
}

// nullopt when the file has no hashing entry or when its value does not parse.
std::optional<PasswordHashing> hashingOfTable(const KeyValueTable& table) {
    std::string value;
    if (!table.ReadString(PasswordHashingKey, value)) {
        return std::nullopt;
    }
    return passwordHashingOf(value);
}

// Brings every entry to the file's slow hash. The older forms are rewritten without knowing the
// password: the digest that older files keep as the key is what the slow hash is taken of.
// False when the hasher cannot hash for this file.
bool hashOlderKeys(KeyValueTable& table, const PasswordHasher& hasher,
                   const PasswordHashing& hashing) {
    // Collected first because entries are deleted and added while the table is rewritten. The
    // hashing entry itself is never rewritten.
    std::vector<KeyValueTable::Entry> older;
    for (const auto& e : table.entries()) {
        if (!isSlowPasswordKey(e.key) && upperCaseText(e.key) != upperCaseText(PasswordHashingKey)) {
            older.push_back(e);
        }
    }
    for (const auto& e : older) {
        // A key of 64 hex digits is already the digest and is only upper-cased; any other key is
        // taken as a plain password and digested as a new one would be.
        const std::string digest =
            isHashedPasswordKey(e.key) ? upperCaseText(e.key) : rememberedPasswordKey(e.key);
        const auto key = slowPasswordKey(hasher, hashing, digest);
        // Returning here leaves the table partly rewritten; RememberPassword then returns without
        // saving it.
        if (!key) {
            return false;
        }
        table.DeleteKey(e.key);
        // When the converted key already exists, the older entry's value and comment are dropped
        // and the existing entry is kept.
        if (!table.FindKey(*key)) {
            table.SetKey(*key, e.value, e.comment);
        }
    }
    return true;
}

// --- SHA-256 (FIPS 180-4) ---

constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Called only with n between 2 and 25, so neither shift reaches 32.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Reads the 64-byte block big-endian into 16 words and widens the schedule to 64. After 64 rounds
// it adds the working values into h, which carries the state from one block to the next.
void compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = hh + s1 + ch + K[i] + w[i];
        const std::uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

}  // namespace

// --- Area codec ---

PasswordArea encodePasswordArea(std::string_view password, std::string_view ownerRecord) {
    // Starting all-pad means a short password or record leaves pad bytes behind, and decoding
    // drops them. Each part is cut by its byte count after conversion: the password to
    // PasswordMaxLength, the record to the rest of the area.
    PasswordArea area;
    area.fill(Pad);
    const std::string pw = utf8ToCp1251(password);
    std::copy_n(pw.begin(), std::min(pw.size(), PasswordMaxLength), area.begin());
    const std::string rec = utf8ToCp1251(ownerRecord);
    std::copy_n(rec.begin(), std::min(rec.size(), PasswordAreaSize - PasswordMaxLength),
                area.begin() + PasswordMaxLength);
    return area;
}

// Pad bytes are skipped anywhere in a range, not only at its end, and each part is converted back
// to UTF-8 on its own.
PasswordAreaText decodePasswordArea(const PasswordArea& area) {
    auto text = [&](std::size_t from, std::size_t to) {
        std::string bytes;
        for (std::size_t i = from; i < to; ++i) {
            if (area[i] != Pad) {
                bytes += static_cast<char>(area[i]);
            }
        }
        return cp1251ToUtf8(bytes);
    };
    return {text(0, PasswordMaxLength), text(PasswordMaxLength, PasswordAreaSize)};
}

// --- Owner record ---

std::string oneLine(std::string_view text) {
    // '\n' becomes a blank and '\r' is dropped, so a CRLF break gives one blank.
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += ' ';
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Only blanks, tabs and line breaks are stripped, and only from the two ends.
std::string trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// UTF-8 characters as characterBytes splits them; every length limit in this file counts with
// this.
int textLength(std::string_view text) {
    return static_cast<int>(characters(text).size());
}

// An empty field writes no separator, so parseOwnerRecord tells fields apart by run length, not by
// position. Example: date D, no name or phone, comments C gives "D///C". Comments are written on
// one line and trimmed, as remainingRoomOf counts them.
std::string buildOwnerRecord(const OwnerRecord& r) {
    std::string out = r.setDate;
    if (!r.name.empty()) {
        out += "/" + r.name;
    }
    if (!r.phone.empty()) {
        out += "//" + r.phone;
    }
    const std::string comments = trimmed(oneLine(r.comments));
    if (!comments.empty()) {
        out += "///" + comments;
    }
    return out;
}

OwnerRecord parseOwnerRecord(std::string_view text) {
    OwnerRecord r;
    // The date is at most SetDateLength characters and ends early at a '/', so a shorter date
    // still parses.
    const std::string head = firstCharacters(text, static_cast<int>(SetDateLength));
    const auto slash = head.find('/');
    const std::size_t dateBytes = slash == std::string::npos ? head.size() : slash;
    r.setDate = std::string(text.substr(0, dateBytes));
    std::string_view rest = text.substr(dateBytes);
    while (!rest.empty()) {
        const auto start = rest.find('/');
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t run = 0;
        // The run length chooses the field: one slash is the name, two the phone, three or more
        // the comments. A later run of the same length replaces the earlier value.
        while (start + run < rest.size() && rest[start + run] == '/') {
            ++run;
        }
        rest.remove_prefix(start + run);
        // A value runs to the next slash, which is why refusedCharacter refuses '/' in owner
        // fields.
        const auto end = std::min(rest.find('/'), rest.size());
        const std::string value(rest.substr(0, end));
        if (run == 1) {
            r.name = value;
        } else if (run == 2) {
            r.phone = value;
        } else {
            r.comments = oneLine(value);
        }
        rest.remove_prefix(end);
    }
    return r;
}

// Returns the first character that cannot be stored: one that does not convert to exactly one
// CP1251 byte, or that converts to '\0' (the replacement passed in) or to the pad byte. nullopt
// when every character passes.
std::optional<std::string> refusedCharacter(std::string_view text, bool ownerField) {
    for (auto c : characters(text)) {
        if (ownerField && (c == "/" || c == "\n" || c == "\r")) {
            // Line breaks of the comments become blanks; only the separator is refused.
            if (c == "/") {
                return std::string(c);
            }
            continue;
        }
        const std::string byte = utf8ToCp1251(c, '\0');
        if (byte.size() != 1 || byte[0] == '\0' || static_cast<std::uint8_t>(byte[0]) == Pad) {
            return std::string(c);
        }
    }
    return std::nullopt;
}

// --- Hash ---

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    // Appends 0x80, then zeros up to 56 modulo 64, then the bit length big-endian. Example: an
    // empty input becomes one 64-byte block of 1 + 55 + 8 bytes. The whole message is copied
    // first.
    std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<std::uint8_t> message(bytes.begin(), bytes.end());
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56) {
        message.push_back(0);
    }
    for (int i = 7; i >= 0; --i) {
        message.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    for (std::size_t at = 0; at < message.size(); at += 64) {
        compress(h, message.data() + at);
    }
    std::array<std::uint8_t, 32> out{};
    // Each state word is written out big-endian, four bytes per word.
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            out[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
        }
    }
    return out;
}

// Always 64 upper-case digits, the form isHashedPasswordKey recognises.
std::string sha256Hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : sha256(bytes)) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Upper-cased first, so passwords that differ only in letter case share one remembered key.
std::string rememberedPasswordKey(std::string_view password) {
    return sha256Hex(upperCaseText(password));
}

// The value is the method, one blank, then the salt in hex. The method is everything before the
// first blank and must not be empty. The salt is trimmed and must decode to at least one byte.
std::optional<PasswordHashing> passwordHashingOf(const std::string& entryValue) {
    const std::size_t blank = entryValue.find(' ');
    if (blank == std::string::npos || blank == 0) {
        return std::nullopt;
    }
    const auto salt = bytesOfHex(trimmed(std::string_view(entryValue).substr(blank + 1)));
    if (!salt || salt->empty()) {
        return std::nullopt;
    }
    return PasswordHashing{entryValue.substr(0, blank), *salt};
}

// Written in the form passwordHashingOf reads back.
std::string passwordHashingText(const PasswordHashing& hashing) {
    return hashing.method + " " + upperHex(hashing.salt);
}

std::optional<std::string> slowPasswordKey(const PasswordHasher& hasher,
                                           const PasswordHashing& hashing,
                                           std::string_view digest) {
    // nullopt when the hasher cannot derive a key with this method and salt; callers treat that as
    // a file they cannot hash for.
    const auto derived = hasher.derive(digest, hashing.salt, hashing.method);
    if (!derived) {
        return std::nullopt;
    }
    return SlowPasswordKeyPrefix + *derived;
}

bool isHashedPasswordKey(std::string_view key) {
    // Letters of either case pass, so a digest written in lower case still counts as hashed.
    return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
           });
}

// --- AccessPassword ---

AccessPassword::AccessPassword(Parts parts)
    : text_(std::move(parts.text)),
      menuText_(std::move(parts.menuText)),
      settings_(parts.settings),
      run_(parts.run),
      clock_(parts.clock),
      passwordsFile_(std::move(parts.passwordsFile)),
      hasher_(parts.hasher) {}

// Without a text source the key itself is shown.
std::string AccessPassword::text(const std::string& key) const {
    return text_ ? text_(key) : key;
}

std::string AccessPassword::today() const {
    return formatDate(clock_.now());
}

// Every change of AccessGranted in this file is followed by this call; access observers hear
// first, then the caption.
void AccessPassword::ApplyAccess() {
    accessApplied.notify();
    captionChanged.notify();
}

std::optional<PasswordArea> passwordAreaOfReply(ByteReader reply) {
    // Type, code, the area and the checksum. Of a shorter reply the missing bytes would read as
    // padding and the checksum as data: a password cut short would lock the controller.
    ByteReader data = reply.head(reply.size() > 0 ? reply.size() - 1 : 0);
    // Offset 2 skips the type and code. Fewer than PasswordAreaSize bytes before the checksum give
    // nullopt, and DecodePassword then changes nothing.
    const auto bytes = data.bytes(2, PasswordAreaSize);
    if (!bytes) {
        return std::nullopt;
    }
    PasswordArea area;
    std::copy(bytes->begin(), bytes->end(), area.begin());
    return area;
}

void AccessPassword::DecodePassword(const Reply& reply) {
    const auto received = passwordAreaOfReply(reply.reader());
    if (!received) {
        // An unreadable reply keeps every field and the pending write as they were.
        return;
    }
    const PasswordArea& area = *received;
    const PasswordAreaText t = decodePasswordArea(area);
    controllerPassword = t.password;
    // The fields never keep what another controller left in them.
    fields.name.clear();
    fields.phone.clear();
    fields.comments.clear();
    fields.password1.clear();
    fields.password2.clear();
    fields.setDate.clear();
    if (!controllerPassword.empty()) {
        // The owner record is parsed only when a password is set; an area without a password
        // leaves the owner fields empty.
        const OwnerRecord r = parseOwnerRecord(t.ownerRecord);
        fields.setDate = r.setDate;
        fields.name = r.name;
        fields.phone = r.phone;
        fields.comments = r.comments;
    }
    // A write of ours cut off before its acknowledgement: the controller holds what was written
    // (only the acknowledgement was lost; the password is recorded as step 82 would have done),
    // or it does not, and the fitter must hear that the password never got there.
    bool writtenUnacknowledged = false;
    bool lost = false;
    if (pendingWrite_) {
        // The whole area is compared, the owner record included, so a read that differs anywhere
        // counts as lost.
        writtenUnacknowledged = *pendingWrite_ == area;
        lost = !writtenUnacknowledged;
        pendingWrite_.reset();
    }
    // Access is granted unless a password is set that is neither remembered nor the one we just
    // wrote.
    AccessGranted = true;
    bool show = false;
    if (!controllerPassword.empty()) {
        if (isRemembered(controllerPassword) || writtenUnacknowledged) {
            fields.password1 = controllerPassword;
            fields.password2 = controllerPassword;
            if (writtenUnacknowledged) {
                RememberPassword();
            }
        } else {
            AccessGranted = false;
            show = true;
        }
    } else if (checkPassword()) {
        show = true;
    }
    ownerMemo = ownerMemoText();
    if (show) {
        // The not-show box is offered only for a controller without a password.
        openWindow(controllerPassword.empty());
    } else if (panel == PasswordPanel::Check) {
        // Still open for the previous controller: an entry there would lock this one, which
        // asks for nothing, and its reset button would wipe it.
        panel = controllerPassword.empty() ? PasswordPanel::Warning : PasswordPanel::Set;
    }
    // Order of notices: access and caption, then the general change, then the lost-write warning
    // last.
    ApplyAccess();
    changed.notify();
    if (lost) {
        writeLost.notify();
    }
}

void AccessPassword::PasswordWritten() {
    // The acknowledgement came: clearing the pending area stops the next read from reporting a
    // loss.
    pendingWrite_.reset();
    RememberPassword();
}

// canWrite follows the connection, so views that enable the write buttons are told to redraw.
void AccessPassword::connectionChanged() {
    changed.notify();
}

PasswordArea AccessPassword::passwordArea() const {
    // The area a write sends: the first password entry and the record built from the current
    // fields.
    return encodePasswordArea(fields.password1, ownerRecord());
}

std::string AccessPassword::ownerRecord() const {
    return buildOwnerRecord({fields.setDate, fields.name, fields.phone, fields.comments});
}

// Only reads the file, and loads it again on each call. The slow key is tried first, and only when
// the file has a hashing entry and a hasher is set. Then comes the bare digest, then the password
// itself as a key of plain files.
bool AccessPassword::isRemembered(const std::string& password) const {
    if (password.empty() || passwordsFile_.empty()) {
        return false;
    }
    KeyValueTable table;
    if (!table.LoadTable(passwordsFile_)) {
        return false;
    }
    const std::string digest = rememberedPasswordKey(password);
    if (const auto hashing = hashingOfTable(table); hashing && hasher_ != nullptr) {
        if (const auto key = slowPasswordKey(*hasher_, *hashing, digest); key && table.FindKey(*key)) {
            return true;
        }
    }
    // Entries of older files, until their next save.
    return table.FindKey(digest) ||
           (!isHashedPasswordKey(password) && !isSlowPasswordKey(password) &&
            upperCaseText(password) != upperCaseText(PasswordHashingKey) &&
            table.FindKey(password));
}

bool AccessPassword::RememberPassword() {
    // Needs a password, a file path and a hasher. Returns true only after the file has been saved,
    // and only then is `recorded` notified.
    if (fields.password1.empty() || passwordsFile_.empty() || hasher_ == nullptr) {
        return false;
    }
    const auto& file = passwordsFile_;
    KeyValueTable table;
    // A file that exists but cannot be read is not written over.
    if (!table.LoadOrCreateTable(file)) {
        fileFailed.notify("Cannot read \"" + file.string() +
                          "\"; the password is not remembered.");
        return false;
    }
    const std::string digest = rememberedPasswordKey(fields.password1);
    auto hashing = hashingOfTable(table);
    std::optional<std::string> key;
    if (hashing) {
        key = slowPasswordKey(*hasher_, *hashing, digest);
    }
    if (!key) {
        // A new file, or one hashed by a method unknown here: entries made so can never be
        // checked again, and a fresh salt starts over.
        std::vector<std::string> unusable;
        // Slow keys under an unusable hashing entry are deleted. Digest and plain keys stay and
        // are rehashed below under the new salt.
        for (const auto& e : table.entries()) {
            if (isSlowPasswordKey(e.key)) {
                unusable.push_back(e.key);
            }
        }
        for (const auto& k : unusable) {
            table.DeleteKey(k);
        }
        // A new salt each time the hashing entry is replaced, taken from the hasher's own method.
        hashing = PasswordHashing{hasher_->method(), hasher_->newSalt()};
        table.SetKey(PasswordHashingKey, passwordHashingText(*hashing),
                     "how the keys below were made");
        key = slowPasswordKey(*hasher_, *hashing, digest);
    }
    // All older entries are converted before the new key is added, so a saved file holds only slow
    // keys besides the hashing entry.
    if (!key || !hashOlderKeys(table, *hasher_, *hashing)) {
        return false;
    }
    // The value is the recording time and the comment is the owner record, so the file shows whose
    // password each entry is.
    table.SetKey(*key, recordingTime(clock_.now()), ownerRecord());
    // The tool names this file itself: a link in its place was put there by someone else.
    if (!table.SaveTable(file, LinkHandling::Refuse)) {
        fileFailed.notify("Cannot write \"" + file.string() +
                          "\"; the password is not remembered.");
        return false;
    }
    recorded.notify(fields.name, fields.phone);
    return true;
}

// With access granted, the set or warning panel is shown. Otherwise the input is cleared and the
// check panel opens with the default prompt.
void AccessPassword::openWindow(bool withNotShow) {
    notShowVisible = withNotShow;
    if (AccessGranted) {
        panel = controllerPassword.empty() ? PasswordPanel::Warning : PasswordPanel::Set;
    } else {
        fields.input.clear();
        panel = PasswordPanel::Check;
        prompt = text("Label_PSW_Input") + " " + text("Label_PSW_Recom2");
        promptIncorrect = false;
    }
    showWindowRequested.notify(withNotShow);
    changed.notify();
}

bool AccessPassword::setButtonEnabled() const {
    // Both entries must be non-empty and equal; Set checks this again itself.
    return !fields.password1.empty() && fields.password1 == fields.password2;
}

bool AccessPassword::canWrite() const {
    // Set, Delete and Reset do nothing while this is false.
    return run_.ControllerConnected;
}

void AccessPassword::setOk(const char* key) {
    okText = text(key);
    panel = PasswordPanel::Ok;
}

// Exact comparison, letter case included. On a match both set entries take the password so the set
// panel shows it, and the file is written only when remember is ticked.
void AccessPassword::Check() {
    if (fields.input == controllerPassword) {
        AccessGranted = true;
        fields.password1 = controllerPassword;
        fields.password2 = controllerPassword;
        captionChanged.notify();
        if (rememberTicked) {
            RememberPassword();
        }
        setOk("Label_PSW_Ok");
    } else {
        AccessGranted = false;
        fields.input.clear();
        // A wrong entry clears the input and switches the prompt to the incorrect text.
        prompt = text("Label_PSW_Incorrect") + " " + text("Label_PSW_Recom1");
        promptIncorrect = true;
    }
    ApplyAccess();
    changed.notify();
}

void AccessPassword::Set() {
    // The button is enabled only for two equal entries and a connected controller; a stray call
    // changes nothing.
    if (!canWrite() || !setButtonEnabled() || refusedCharacter(fields.password1, false) ||
        textLength(fields.password1) > static_cast<int>(PasswordMaxLength)) {
        return;
    }
    AccessGranted = true;
    ApplyAccess();
    // The record carries the date this password was set.
    fields.setDate = today();
    controllerPassword = fields.password1;
    ownerMemo = ownerMemoText();
    settings_.CheckPassword = true;
    setOk("Label_PSW_Set");
    captionChanged.notify();
    // The written area is kept so that the next read can tell a lost acknowledgement from a lost
    // write.
    pendingWrite_ = passwordArea();
    operationRequested.notify(27);
    changed.notify();
}

// Every field is emptied except the date, set to today, so the written area carries no password
// and a record of just the date.
void AccessPassword::clearPasswordAndFields() {
    fields = Fields{};
    fields.setDate = today();
    controllerPassword.clear();
    AccessGranted = true;
    ownerMemo = ownerMemoText();
    ApplyAccess();
}

void AccessPassword::Delete() {
    // Writes the cleared area with the same operation Set uses, and its date shows when it was
    // cleared.
    if (!canWrite()) {
        return;
    }
    clearPasswordAndFields();
    setOk("Label_PSW_Clr");
    pendingWrite_ = passwordArea();
    operationRequested.notify(27);
    changed.notify();
}

void AccessPassword::Reset() {
    // Without a controller the factory settings would only overwrite the configuration in the
    // tool.
    if (!canWrite()) {
        return;
    }
    // The factory-reset notice goes out before the fields are cleared and operation 28 is
    // requested.
    factoryResetRequested.notify();
    clearPasswordAndFields();
    setOk("Label_PSW_Def");
    pendingWrite_ = passwordArea();
    operationRequested.notify(28);
    changed.notify();
}

void AccessPassword::Setting() {
    // Only prepares an empty set panel dated today; nothing is written until Set.
    fields = Fields{};
    fields.setDate = today();
    panel = PasswordPanel::Set;
    changed.notify();
}

void AccessPassword::notShowToggled(bool ticked) {
    // Ticking the box turns the password check off in the settings.
    settings_.CheckPassword = !ticked;
}

bool AccessPassword::editField(PasswordField field, const std::string& value) {
    // Characters are checked first, then length: owner fields against the shared room, passwords
    // against PasswordMaxLength. A character refusal sets the refusal text, and a length refusal
    // clears it. On either refusal the fields stay as they were.
    const bool owner = field == PasswordField::Name || field == PasswordField::Phone ||
                       field == PasswordField::Comments;
    if (const auto bad = refusedCharacter(value, owner)) {
        refusal = text("PSW_Refused_Character") + " \"" + *bad + "\"";
        return false;
    }
    // The edit is tried on a copy so that a refused value never reaches `fields`.
    Fields next = fields;
    std::string* target = nullptr;
    switch (field) {
        case PasswordField::Password1:
            target = &next.password1;
            break;
        case PasswordField::Password2:
            target = &next.password2;
            break;
        case PasswordField::Name:
            target = &next.name;
            break;
        case PasswordField::Phone:
            target = &next.phone;
            break;
        case PasswordField::Comments:
            target = &next.comments;
            break;
    }
    *target = value;
    if (owner) {
        // Example: with the room already at -2, an edit that leaves -1 is taken and one that
        // leaves -3 is refused.
        const int room = remainingRoomOf(next);
        // A record written with a shorter date can hold more than the room: an edit that
        // shortens it is taken all the same.
        if (room < 0 && room < remainingRoom()) {
            refusal.clear();
            return false;
        }
    } else if (textLength(value) > static_cast<int>(PasswordMaxLength)) {
        refusal.clear();
        return false;
    }
    refusal.clear();
    fields = std::move(next);
    changed.notify();
    return true;
}

int AccessPassword::remainingRoom() const { return remainingRoomOf(fields); }

int AccessPassword::remainingRoomOf(const Fields& f) {
    // Each non-empty field costs its characters plus its separator; comments are counted after
    // oneLine and trimming, as buildOwnerRecord writes them. Example: a name of 5 characters and a
    // phone of 7 take 6 + 9 = 15 from OwnerFieldsRoom. The result can be negative.
    int room = OwnerFieldsRoom;
    if (!f.name.empty()) {
        room -= textLength(f.name) + 1;
    }
    if (!f.phone.empty()) {
        room -= textLength(f.phone) + 2;
    }
    const std::string comments = trimmed(oneLine(f.comments));
    if (!comments.empty()) {
        room -= textLength(comments) + 3;
    }
    return room;
}

int AccessPassword::fieldLimit(PasswordField field) const {
    // A filled field may grow by the room left. Example: with room 10, a name of 4 characters may
    // reach 14, and an empty phone may take 8.
    const int room = std::max(remainingRoom(), 0);
    auto limit = [room](const std::string& value, int separator) {
        // An empty field also needs room for its separator.
        const int n = textLength(value);
        return n == 0 ? std::max(room - separator, 0) : n + room;
    };
    switch (field) {
        case PasswordField::Password1:
        case PasswordField::Password2:
            return static_cast<int>(PasswordMaxLength);
        case PasswordField::Name:
            return limit(fields.name, 1);
        case PasswordField::Phone:
            return limit(fields.phone, 2);
        case PasswordField::Comments:
            return limit(trimmed(oneLine(fields.comments)), 3);
    }
    return 0;
}

std::string AccessPassword::counterText(PasswordField field) const {
    const char* caption = "Label_PSW_Input";
    int left = 0;
    // Passwords count down from PasswordMaxLength each on its own; the three owner fields all show
    // the same shared room.
    switch (field) {
        case PasswordField::Password1:
            left = static_cast<int>(PasswordMaxLength) - textLength(fields.password1);
            break;
        case PasswordField::Password2:
            caption = "Label_PSW_pass2";
            left = static_cast<int>(PasswordMaxLength) - textLength(fields.password2);
            break;
        case PasswordField::Name:
            caption = "Label_PSW_Name";
            break;
        case PasswordField::Phone:
            caption = "Label_PSW_Phone";
            break;
        case PasswordField::Comments:
            caption = "Label_PSW_Comm";
            break;
    }
    if (field == PasswordField::Name || field == PasswordField::Phone ||
        field == PasswordField::Comments) {
        // Negative room shows as 0 so the counter never reads below zero.
        left = std::max(remainingRoom(), 0);
    }
    return text(caption) + ".\n" + text("Label_PSW_Prompt") + " : " +
           std::to_string(std::max(left, 0));
}

// Captions are right-aligned to the widest one. Values wrap every `room` characters, and
// continuation lines are indented past " : ". Each line is padded to MemoWidth. Example: a widest
// caption of 6 characters leaves MemoWidth - 9 characters for values, never fewer than 10.
std::string AccessPassword::ownerMemoText() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (!fields.name.empty()) {
        items.emplace_back(text("Label_PSW_Name"), fields.name);
    }
    if (!fields.phone.empty()) {
        items.emplace_back(text("Label_PSW_Phone"), fields.phone);
    }
    if (!fields.setDate.empty()) {
        items.emplace_back(text("Label_PSW_Date"), fields.setDate);
    }
    const std::string comments = trimmed(oneLine(fields.comments));
    if (!comments.empty()) {
        items.emplace_back(text("Label_PSW_Comm"), comments);
    }
    int column = 0;
    for (const auto& item : items) {
        column = std::max(column, textLength(item.first));
    }
    // Very long captions still leave some room for the value.
    const int room = std::max(MemoWidth - column - 3, 10);
    std::string out;
    for (const auto& [caption, value] : items) {
        const auto chars = characters(value);
        std::size_t at = 0;
        bool first = true;
        // A do-while writes at least one line for each item; items with empty values never get
        // here.
        do {
            std::string line =
                first ? padLeft(caption, column) + " : " : std::string(column + 3, ' ');
            for (int i = 0; i < room && at < chars.size(); ++i, ++at) {
                line += chars[at];
            }
            if (!out.empty()) {
                out += '\n';
            }
            out += padRight(std::move(line), MemoWidth);
            first = false;
        } while (at < chars.size());
    }
    return out;
}

// Menu texts come from their own source when one is set, otherwise from the general texts.
std::string AccessPassword::mainCaption(const std::string& programName, bool afterFirstShow) const {
    auto menu = [this](const std::string& key) {
        return menuText_ ? menuText_(key) : text(key);
    };
    std::string caption = programName + "  " + menu("Version") + " " + ProgramVersionText + "  " +
                          menu("Date") + " " + ProgramDateText;
    // The owner name joins the caption only after the first show and only when it is set.
    if (afterFirstShow && !fields.name.empty()) {
        caption += std::string(15, ' ') + menu("Label_PSW_Name") + " - " + fields.name;
    }
    return caption;
}


}  // namespace kx
