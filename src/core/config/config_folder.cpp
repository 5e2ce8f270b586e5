/*
 * Handles the names, log, history and car numbers around configuration files in a folder. It
 * checks that a name is one file name, builds the log line of a car and merges it into the log,
 * derives the dated path of a history copy, picks the next free car number and maps a chosen file,
 * history copies included, to the folder and name a later save uses. The log and the car number
 * search key lines by their first eight bytes, which are eight characters in code page 1251,
 * compared upper-cased.
 */
#include "config/config_folder.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "config/config_file_text.h"
#include "os/file_read.h"
#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "shell/settings_io.h"
#include "shell/texts.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

// Whole file as bytes; nothing when it exists but cannot be read, "" when missing.
std::optional<std::string> readBytes(const fs::path& file) {
    FileRead read = readWholeFile(file);
    if (read.missing()) {
        // A missing file counts as empty, so a new log starts from nothing instead of failing.
        return std::string();
    }
    if (!read) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

std::string twoDigits(int v) {
    char t[8];
    // The remainder keeps two digits: 7 gives "07", 2024 gives "24".
    std::snprintf(t, sizeof t, "%02d", v % 100);
    return t;
}

std::string carNumberText(int n) {
    char t[16];
    // Six zero-padded digits follow the prefix: 42 gives "KX000042".
    std::snprintf(t, sizeof t, "KX%06d", n);
    return t;
}

// Text of a log line field: one line whatever the record holds.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

// --- Names ---------------------------------------------------------------------------------------

bool isSingleFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes, DEL and the characters Windows forbids in names are refused; bytes from
        // 0x80 up, as in UTF-8 letters, pass.
        if (b < 0x20 || b == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) {
            return false;
        }
    }
    // Systems that drop a trailing blank or dot would name another file.
    return name.back() != ' ' && name.back() != '.';
}

bool isConfigurationFileSelected(const std::string& fileName) {
    // A name that is only the extension (any letter case) or the no-file marker counts as no file
    // chosen.
    return !fileName.empty() && !equalsIgnoreCase(fileName, ConfigurationExtension) &&
           fileName != NoConfigurationFile && isSingleFileName(fileName);
}

// --- Log, history, car numbers -------------------------------------------------------------------

std::string configurationLogLine(const std::string& carNumber, const Configuration_Class& record,
                                 const DateTime& now, const std::string& programName,
                                 const LogOwner& owner) {
    // The number is cut to eight characters and padded with blanks to at least seven: "KX1"
    // becomes "KX1" plus four blanks before the separating blank.
    std::string number = cutToCharacters(carNumber, 8);
    const std::size_t length = utf8ToCp1251(number).size();
    if (length < 7) {
        number.append(7 - length, ' ');
    }
    std::string line = number + " " + record.Date_Mounting + " " + record.Date_Save + " " +
                       formatTime(now) + " \"" + programName + "\" " + ProgramVersionText + " " +
                       ProgramDateText + " \"" + record.Program_Name + "\" " +
                       record.Program_Version + " " + record.Program_Date;
    if (!owner.name.empty()) {
        line += " " + owner.name;
        if (!owner.phone.empty()) {
            line += " " + owner.phone;
        }
    }
    // Control characters become blanks, so a line break inside a record text cannot split the log
    // entry.
    return oneLine(line);
}

std::string updatedLogBytes(std::string_view oldBytes, const std::string& carNumber,
                            const std::string& line) {
    const std::string wanted = upperCaseText(carNumber);
    const std::string lineBytes = utf8ToCp1251(line);
    std::string out;
    bool replaced = false;
    // Every old line whose first eight bytes, upper-cased, equal the upper-cased number is
    // replaced by the new line; the other lines keep their order, and each line is written back
    // with CR LF.
    for (const auto& old : splitLines(oldBytes)) {
        if (upperCaseText(cp1251ToUtf8(old.substr(0, std::min<std::size_t>(8, old.size())))) ==
            wanted) {
            out += lineBytes;
            replaced = true;
        } else {
            out += old;
        }
        out += "\r\n";
    }
    // With no matching line the new one goes at the end.
    if (!replaced) {
        out += lineBytes;
        out += "\r\n";
    }
    return out;
}

bool updateConfigurationLog(const fs::path& folder, const std::string& carNumber,
                            const std::string& line) {
    const fs::path log = folder / ConfigurationLogFile;
    // The tool names the log itself: a link in its place is neither read nor written through.
    std::error_code ec;
    if (fs::is_symlink(log, ec)) {
        return false;
    }
    const auto old = readBytes(log);
    if (!old) {
        return false;  // a log that cannot be read is not written over
    }
    return replaceFileContents(log, updatedLogBytes(*old, carNumber, line), LinkHandling::Refuse);
}

fs::path historyCopyPath(const fs::path& folder, const std::string& fileName, const DateTime& now) {
    const std::string stem = fs::path(fileName).stem().string();
    // The copy sits under the car's stem and a year.month folder and is named day_hour.minute: day
    // 5 at 9:07 gives "05_09.07.cfg".
    const std::string month = std::to_string(now.year) + "." + twoDigits(now.month);
    const std::string copy =
        twoDigits(now.day) + "_" + twoDigits(now.hour) + "." + twoDigits(now.minute) + ".cfg";
    return folder / HistoryFolderName / stem / month / copy;
}

std::string nextCarNumber(const fs::path& folder) {
    int start = 0;
    std::set<std::string> logged;
    // A log that is missing or cannot be read leaves the search starting at 0 with no number
    // counted as logged.
    if (const auto bytes = readBytes(folder / ConfigurationLogFile)) {
        std::optional<std::string> last;
        for (const auto& line : splitLines(*bytes)) {
            // The last line starting with "KX" sets the start, while the first eight characters of
            // every line, whatever they hold, count as taken.
            if (line.rfind("KX", 0) == 0) {
                last = line;
            }
            logged.insert(
                upperCaseText(cp1251ToUtf8(line.substr(0, std::min<std::size_t>(8, line.size())))));
        }
        if (last) {
            // Characters three to eight hold the number: a last line "KX000041 ..." starts the
            // search at 42, and a value that does not parse or is negative starts it at 0.
            const auto n = parseInteger(std::string_view(*last).substr(2, 6));
            start = n && *n >= 0 ? *n + 1 : 0;
        }
    }
    // Six digits hold the number; past the last one the search starts over at 0.
    constexpr int Limit = 1000000;
    for (int i = 0; i < Limit; ++i) {
        const int n = (start + i) % Limit;
        const std::string number = carNumberText(n);
        std::error_code ec;
        // A number is skipped when a file of that name exists or the log holds it; an error while
        // checking for the file counts as no file.
        if (fs::exists(folder / (number + ConfigurationExtension), ec) || logged.count(number)) {
            continue;
        }
        return number;
    }
    // When all million numbers are taken the result is empty.
    return {};
}

std::optional<ChosenConfigurationFile> mapChosenFile(const fs::path& chosen) {
    const std::string name = chosen.filename().string();
    if (!isSingleFileName(name)) {
        return std::nullopt;
    }
    const fs::path folder = chosen.parent_path();
    // The first folder component named like the history folder, in any letter case, marks the file
    // as a history copy.
    std::vector<fs::path> parts(folder.begin(), folder.end());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!equalsIgnoreCase(parts[i].string(), HistoryFolderName)) {
            continue;
        }
        // A history copy: the next save goes to its car's main file.
        ChosenConfigurationFile out;
        for (std::size_t j = 0; j < i; ++j) {
            out.folder /= parts[j];
        }
        out.name = name;
        if (i + 1 < parts.size()) {
            // The component after the history folder names the car: a copy under
            // "<history>/KX000042/<month>/" saves to "KX000042" plus the extension in the folder
            // above, while the chosen copy is still the file read; without a usable component the
            // copy's own name stays.
            const std::string car = parts[i + 1].string() + ConfigurationExtension;
            if (isSingleFileName(car)) {
                out.name = car;
            }
        }
        out.file = chosen;
        return out;
    }
    // Any other file is saved back under its own folder and name.
    return ChosenConfigurationFile{folder, name, chosen};
}

CarFileIndicator carFileIndicator(const std::string& recordCarNumber,
                                  const std::string& typedCarNumber, const fs::path& folder) {
    if (typedCarNumber.empty()) {
        return CarFileIndicator::Hidden;
    }
    if (keysEqual(recordCarNumber, typedCarNumber)) {
        return CarFileIndicator::Current;
    }
    std::error_code ec;
    const std::string file = typedCarNumber + ConfigurationExtension;
    // The typed number names another file only when it forms one file name and that file is a
    // regular file; an error while checking counts as a new file.
    if (isSingleFileName(file) && fs::is_regular_file(folder / file, ec)) {
        return CarFileIndicator::OtherFile;
    }
    return CarFileIndicator::NewFile;
}

const char* carFileIndicatorTextKey(CarFileIndicator indicator) {
    switch (indicator) {
        case CarFileIndicator::Current:
            return "Error_CurrentWrite";
        case CarFileIndicator::OtherFile:
            return "Error_ExistWrite";
        case CarFileIndicator::NewFile:
            return "Error_NewWrite";
        case CarFileIndicator::Hidden:
            break;
    }
    // The hidden indicator has no text, so the caller gets a null pointer.
    return nullptr;
}

}  // namespace kx
