/*
 * Tests the choice of a wiring scheme picture for a controller model. The picture tagged with the
 * interface language comes first, then the English one, and otherwise an empty path. Characters
 * that could leave the folder are stripped from the model name.
 */
#include "layout/help_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kx::test {
namespace {

TEST(WiringScheme, LanguagePictureThenTheEnglishOneThenNone) {
    TempDir dir;
    dir.write("KX-4_Rus.jpg", "r");
    dir.write("KX-4_Eng.jpg", "e");
    dir.write("KX-6_Eng.jpg", "e");
    struct Case {
        const char* model;
        const char* language;
        const char* picture;  // empty: none
    };
    // Only a Russian picture exists for KX-4, so Polski falls back to English. The expected
    // results show dots, slashes, backslashes and the colon dropped from the model, and a model
    // reduced to nothing finds no picture.
    const Case cases[] = {
        {"KX-4", "Russian", "KX-4_Rus.jpg"},
        {"KX-4", "Polski", "KX-4_Eng.jpg"},
        {"KX-6", "Russian", "KX-6_Eng.jpg"},
        {"KX-6", "It", "KX-6_Eng.jpg"},
        {"KX-8", "English", ""},
        // A name from the controller cannot lead out of the folder.
        {"../KX-4", "Russian", "KX-4_Rus.jpg"},
        {"C:\\KX-4", "Russian", "CKX-4_Rus.jpg"},
        {"..", "English", ""},
        {"", "English", ""},
    };
    // The file for the "C:\\KX-4" case is written here, before the loop reads it.
    dir.write("CKX-4_Rus.jpg", "c");
    for (const auto& c : cases) {
        const auto found = wiringSchemePicture(dir.path(), c.model, c.language);
        // An empty expected name means no picture should be found.
        if (*c.picture == '\0') {
            EXPECT_TRUE(found.empty()) << c.model << " " << c.language;
        } else {
            EXPECT_EQ(found, dir.path() / c.picture) << c.model << " " << c.language;
        }
    }
}

}  // namespace
}  // namespace kx::test
