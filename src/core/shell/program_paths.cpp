/*
 * Builds every file and folder path the program uses from the startup folder and a program name
 * taken from the executable's stem. fromStart fixes that name once, and each getter then appends a
 * fixed name or a ProgramName-based file name. shipped() chooses between the program folder and
 * ShippedDataFolder by checking which copy exists. equalsIgnoreCase lets the default-name checks
 * ignore ASCII case.
 */
#include "shell/program_paths.h"

#include <cctype>
#include <system_error>

namespace kx {

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    // Strings of different lengths fail at once, so the loop never indexes past either string.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        // Only bytes below 128 are folded. Any other byte, such as part of a UTF-8 sequence, must
        // match exactly: "Kalmir" equals "KALMIR", but "é" never equals "É".
        if (x < 128 && y < 128 ? std::tolower(x) != std::tolower(y) : x != y) {
            return false;
        }
    }
    return true;
}

std::string executableFileName(const std::string& stem) {
#ifdef _WIN32
    return stem + ".exe";
#else
    return stem;
#endif
}

ProgramPaths ProgramPaths::fromStart(const std::filesystem::path& startupFolder,
                                     const std::filesystem::path& executable) {
    ProgramPaths paths;
    paths.StartupFolder = startupFolder;
    // stem() drops the folders and the last extension, so "/opt/x/Kalmir.exe" gives "Kalmir",
    // which then matches "kalmir" and becomes DefaultProgramName.
    std::string stem = executable.stem().string();
    // The programs as built are the default product; only a renamed copy is a branded one.
    if (stem.empty() || equalsIgnoreCase(stem, "kalmir") || equalsIgnoreCase(stem, "kalmir-cli")) {
        stem = DefaultProgramName;
    }
    paths.ProgramName = stem;
    return paths;
}

bool ProgramPaths::isDefaultName() const { return equalsIgnoreCase(ProgramName, DefaultProgramName); }

std::filesystem::path ProgramPaths::SettingsFileName() const {
    return StartupFolder / (ProgramName + ".ini");
}
// Without a ShippedDataFolder, the program-folder path comes back even if nothing is there. With
// one, the other copy is used only when it exists and the own copy does not; if neither exists,
// the own path is returned.
std::filesystem::path ProgramPaths::shipped(const std::filesystem::path& name) const {
    const std::filesystem::path own = StartupFolder / name;
    if (ShippedDataFolder.empty()) {
        return own;
    }
    // A copy in the program folder wins.
    std::error_code ec;
    // The error_code overload keeps an unreadable path from throwing; such a path counts as
    // missing.
    if (std::filesystem::exists(own, ec)) {
        return own;
    }
    const std::filesystem::path shippedCopy = ShippedDataFolder / name;
    return std::filesystem::exists(shippedCopy, ec) ? shippedCopy : own;
}

std::filesystem::path ProgramPaths::TemperatureTableName() const {
    return shipped(ProgramName + ".dat");
}
std::filesystem::path ProgramPaths::iconFile() const { return StartupFolder / (ProgramName + ".ico"); }
std::filesystem::path ProgramPaths::helpFolder() const { return StartupFolder / "Help"; }
std::filesystem::path ProgramPaths::languageFolder() const { return shipped("Language"); }
std::filesystem::path ProgramPaths::configPicturesFolder() const {
    return StartupFolder / "Config_PNG";
}
std::filesystem::path ProgramPaths::injectorPicturesFolder() const {
    return StartupFolder / "Injectors";
}
std::filesystem::path ProgramPaths::skinsFolder() const { return StartupFolder / "Skins"; }
std::filesystem::path ProgramPaths::designsFolder() const { return StartupFolder / "Config_F1"; }
std::filesystem::path ProgramPaths::exchangeFaultFile() const {
    return StartupFolder / "KZ_TxRx.err";
}
std::filesystem::path ProgramPaths::scanTempFile() const {
    return StartupFolder / "Oscilloscope" / "Scan.tmp";
}
std::filesystem::path ProgramPaths::updateProgram() const {
    return StartupFolder / executableFileName("KUpDate");
}
std::filesystem::path ProgramPaths::loaderProgram() const {
    return StartupFolder / executableFileName("KLoader");
}
std::filesystem::path ProgramPaths::loaderReplacement() const {
    return StartupFolder / executableFileName("KLoader_tmp");
}

std::string ProgramPaths::applicationTitle() const {
    // E.g. "KALMIR 5" gives "KALMIR 5  V5.01".
    return ProgramName + "  V" + ProgramVersionText;
}

}  // namespace kx
