#pragma once

#include <optional>
#include <string>

namespace kx {

// Range of file versions allowed for a controller's version.
struct VersionWindow {
    int low = 0;
    int high = 0;
    bool contains(int v) const { return v >= low && v <= high; }
    bool operator==(const VersionWindow&) const = default;
};

// The window of a controller's firmware version. A version without a window of its own gets
// none: no file lies in it (an older window left in force could offer another generation's
// firmware).
std::optional<VersionWindow> familyWindow(int controllerVersion);

// Firmware known to be faulty: it is replaced by the newest fitting file, and never offered.
bool isDefectiveVersion(int version);
// Versions for which the folder is searched for a newer file at connection; a controller whose
// short code is "PS" has a set of its own.
bool needsUpdateCheck(int version, const std::string& modelShortCode);
// Whether a file version fits a number of cylinders.
bool fitsCylinders(int fileVersion, int cylinders);
// Files for controllers without the comparator.
bool isComparatorLess(int fileVersion);
// Controllers whose firmware cannot be replaced by the loader.
bool isTooOldForLoader(int controllerVersion);

// A version number with two decimals: 358 -> "3.58".
std::string versionWithDecimals(int version);
// The loader's version byte / 100 with two decimals: 12 -> "0.12", 100 -> "1.00".
std::string loaderVersionText(int loaderVersion);

}  // namespace kx
