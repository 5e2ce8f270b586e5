#include <gtest/gtest.h>

#include <filesystem>

#include "shell/program_paths.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

// Shipped data (temperature table, languages) comes from the program folder; with a shipped-data
// folder given, a missing own copy is taken from there, and an own copy still wins.
TEST(ProgramPaths, ShippedDataComesFromTheProgramFolderFirst) {
    struct Case {
        const char* name;
        bool ownCopy;
        bool shippedCopy;
        bool shippedFolderGiven;
        bool fromShipped;
    };
    const Case cases[] = {
        {"own copy wins", true, true, true, false},
        {"shipped copy when none of its own", false, true, true, true},
        {"nowhere: the program folder's name", false, false, true, false},
        {"no shipped folder given", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        TempDir shipped;
        if (c.ownCopy) {
            own.write("KALMIR 5.dat", "x");
            std::filesystem::create_directory(own.path() / "Language");
        }
        if (c.shippedCopy) {
            shipped.write("KALMIR 5.dat", "x");
            std::filesystem::create_directory(shipped.path() / "Language");
        }
        ProgramPaths paths = ProgramPaths::fromStart(own.path(), "kalmir");
        if (c.shippedFolderGiven) {
            paths.ShippedDataFolder = shipped.path();
        }
        const auto& base = c.fromShipped ? shipped.path() : own.path();
        EXPECT_EQ(paths.TemperatureTableName(), base / "KALMIR 5.dat");
        EXPECT_EQ(paths.languageFolder(), base / "Language");
        // The user's own files never move.
        EXPECT_EQ(paths.SettingsFileName().parent_path(), own.path());
    }
}

}  // namespace
}  // namespace kx::test
