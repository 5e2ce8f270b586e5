#pragma once

#include <filesystem>
#include <string>

namespace kx {

inline constexpr const char* DefaultProgramName = "KALMIR 5";
inline constexpr const char* ProgramVersionText = "5.01";

// Every file of the tool lives relative to the folder it was started in, under names built from
// the program's own name.
struct ProgramPaths {
    std::filesystem::path StartupFolder;
    std::string ProgramName = DefaultProgramName;
    // Where the data that ships with the program lies when the program folder has no copy of its
    // own (the command-line program, started from anywhere); empty: only the program folder.
    std::filesystem::path ShippedDataFolder;

    // `executable`: the path the program was started as. The shipped executables count as the
    // default program name; a renamed copy takes its own name.
    static ProgramPaths fromStart(const std::filesystem::path& startupFolder,
                                  const std::filesystem::path& executable);

    bool isDefaultName() const;
    // A file or folder of the shipped data (see `ShippedDataFolder`).
    std::filesystem::path shipped(const std::filesystem::path& name) const;

    std::filesystem::path SettingsFileName() const;      // ProgramName.ini
    // Shipped data: from the program folder, else from `ShippedDataFolder`.
    std::filesystem::path TemperatureTableName() const;  // ProgramName.dat
    std::filesystem::path iconFile() const;              // ProgramName.ico
    std::filesystem::path helpFolder() const;
    std::filesystem::path languageFolder() const;
    std::filesystem::path configPicturesFolder() const;
    // Pictures of the injector types, "<type name>.jpg"; the folder may be missing.
    std::filesystem::path injectorPicturesFolder() const;
    std::filesystem::path skinsFolder() const;
    std::filesystem::path designsFolder() const;
    std::filesystem::path exchangeFaultFile() const;  // KZ_TxRx.err
    std::filesystem::path scanTempFile() const;       // Oscilloscope/Scan.tmp
    std::filesystem::path updateProgram() const;
    std::filesystem::path loaderProgram() const;
    std::filesystem::path loaderReplacement() const;

    // The window caption: name, two blanks, "V" and the version.
    std::string applicationTitle() const;
};

// Executables carry the platform's suffix.
std::string executableFileName(const std::string& stem);

// Case-insensitive comparison of ASCII letters; other bytes compare as they are.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace kx
