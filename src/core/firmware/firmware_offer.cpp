/*
 * Decides which firmware files of a folder are listed or suggested for a controller.
 * listFirmwareFiles and readFirmwareFile gather and validate the files. offerFile applies the
 * rules of version window, device name, family and cylinder filter to one checked file, and
 * checkFirmwareAtConnect picks the newest fitting file for a controller that needs an update.
 * Device names are matched through deviceDisplayName in both places, so a target found at
 * connection is one the list can show.
 */
#include "firmware/firmware_offer.h"

#include <algorithm>

#include "link/connection.h"
#include "os/file_read.h"

namespace kx {
namespace {

// Only ASCII capitals are changed; other bytes are compared as they stand.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// Largest firmware file read: far above any controller's flash.
constexpr std::uintmax_t FirmwareFileCap = std::uintmax_t{4} << 20;

std::string padLeft(const std::string& s, std::size_t width) {
    // Empty strings stay empty rather than becoming a run of blanks, and strings at or over the
    // width are not cut.
    return s.empty() || s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}
std::string padRight(const std::string& s, std::size_t width) {
    return s.empty() || s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::string deviceDisplayName(const std::string& device, const ModelNames& names) {
    const int row = findModel(device);
    // findModel gives a 1-based row and 0 for no match, so row r maps to names[r - 1].
    return row == 0 ? std::string("Unknow") : names[static_cast<std::size_t>(row - 1)];
}

bool isUniversalDevice(const std::string& device) { return findModel(device) == 3; }

std::vector<std::string> listFirmwareFiles(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing; the first error
    // ends the loop and the names gathered so far are kept.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (lower(p.extension().string()) == ".hex" && it->is_regular_file(ec)) {
            names.push_back(p.filename().string());
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string la = lower(a);
        const std::string lb = lower(b);
        // Case-insensitive order, with ties such as "A.hex" and "a.hex" broken by the exact bytes
        // so the result does not depend on the directory's own order.
        return la != lb ? la < lb : a < b;
    });
    return names;
}

FirmwareFile readFirmwareFile(const std::filesystem::path& path, const RecordScrambler& scrambler,
                              std::vector<std::uint8_t>* bytes) {
    FirmwareFile file;
    file.name = path.filename().string();
    file.path = path;
    const FileRead read = readWholeFile(path, FirmwareFileCap);
    if (!read) {
        file.readError = read.errorText();
        file.check.fault = FirmwareFault::Unreadable;
        return file;
    }
    const std::vector<std::uint8_t> data(read.bytes.begin(), read.bytes.end());
    // The scrambler is always passed, so every record's checksum is checked here.
    file.check = checkFirmwareImage(data, &scrambler);
    // The caller's buffer is written only after a successful read; on a read error it is left
    // untouched.
    if (bytes != nullptr) {
        *bytes = data;
    }
    return file;
}

OfferDecision offerFile(const FirmwareCheck& file, const OfferContext& ctx) {
    OfferDecision d;
    const FirmwareInfo& info = file.info;
    // A missing name table, a failed check, version 0 (no usable d.dd text) or a defective version
    // rejects the file before any other rule.
    if (!file.valid() || info.version <= 0 || isDefectiveVersion(info.version) ||
        ctx.names == nullptr) {
        return d;
    }
    const std::string display = deviceDisplayName(info.device, *ctx.names);
    if (!ctx.filterMode) {
        // Outside filter mode the file's version must lie in the controller's window and its
        // device name in the controller's model, and it must be of the loader's family unless the
        // controller is own-family and the file is for the third model.
        d.offered = ctx.window && ctx.window->contains(info.version) &&
                    display == ctx.controller.displayName &&
                    (info.familyId == ctx.loaderFamily ||
                     (ctx.controller.ownFamily && isUniversalDevice(info.device)));
        return d;
    }
    // In filter mode a file of another family shows only when a particular model is chosen and the
    // file's device matches it and is the third model; the cylinder box then shows 4.
    if (info.familyId != ctx.loaderFamily) {
        d.offered = !ctx.deviceFilter.empty() && ctx.deviceFilter == display &&
                    isUniversalDevice(info.device);
        if (d.offered) {
            d.cylindersShown = 4;
        }
        return d;
    }
    const FirmwareFamily* family = firmwareFamily(info.family);
    const bool cylinderChoice = family != nullptr && family->cylinderChoice;
    // With "All", families without a cylinder choice are always offered with 4 shown, and the
    // others go by the chosen count; the version window is not consulted in filter mode.
    if (ctx.deviceFilter.empty()) {
        if (!cylinderChoice) {
            d.cylindersShown = 4;
            d.offered = true;
        } else {
            d.offered = fitsCylinders(info.version, ctx.cylinders);
        }
        return d;
    }
    if (display != ctx.deviceFilter) {
        return d;
    }
    if (!cylinderChoice) {
        d.cylindersShown = 4;
        d.offered = true;
        return d;
    }
    // The chosen model's name ends in its cylinder count: a trailing '6' gives 6, which offers
    // versions 400-499, 600-699 and 800-899; any other last character offers nothing.
    const char last = ctx.deviceFilter.back();
    if (last != '4' && last != '5' && last != '6' && last != '8') {
        return d;
    }
    d.cylindersShown = last - '0';
    d.offered = fitsCylinders(info.version, last - '0');
    return d;
}

ConnectCheck checkFirmwareAtConnect(const ControllerFacts& controller, const ModelNames& names,
                                    const std::vector<FirmwareFile>& files) {
    ConnectCheck result;
    const int v = controller.firmwareVersion;
    const bool defective = isDefectiveVersion(v);
    // Nothing is done unless the controller's version is defective or falls in the update-check
    // set.
    if (!defective && !needsUpdateCheck(v, controller.shortCode)) {
        return result;
    }
    const std::optional<VersionWindow> window = familyWindow(v);
    // A defective controller accepts any fitting version, while otherwise best starts at the
    // controller's own version so only strictly newer files count.
    int best = defective ? 0 : v;
    for (const FirmwareFile& f : files) {
        const FirmwareInfo& info = f.check.info;
        // A version without a window lets no file count; of the rest, the highest matching version
        // wins. Controller 420 with files 430 and 445 of its model gives best 445 and then
        // OfferNewer.
        if (!f.check.valid() || info.version <= 0 || !window || !window->contains(info.version) ||
            info.version <= best || isDefectiveVersion(info.version)) {
            continue;
        }
        if (deviceDisplayName(info.device, names) == controller.displayName) {
            best = info.version;
        }
    }
    // Controller 452, window 410-499, with a fitting file at 460 gives UpdateDefective to 460;
    // with no fitting file best stays 0 and gives DefectiveNoFile.
    if (defective) {
        if (best != 0 && best != v) {
            result.action = ConnectCheck::Action::UpdateDefective;
            result.targetVersion = best;
        } else {
            result.action = ConnectCheck::Action::DefectiveNoFile;
        }
    } else if (v < best) {
        result.action = ConnectCheck::Action::OfferNewer;
        result.targetVersion = best;
    }
    return result;
}

std::string firmwareListLine(const std::string& fileName, const std::string& displayName,
                             const FirmwareInfo& info, const std::string& nameCaption,
                             const std::string& dateCaption, const std::string& versionCaption) {
    // Fixed widths keep the columns aligned: the file name is right-aligned in 25 and the device
    // in 16, the date and version left-aligned in 10 and 4.
    return padLeft(fileName, 25) + "    " + nameCaption + " : " + padLeft(displayName, 16) +
           "   " + dateCaption + " : " + padRight(info.date, 10) + "   " + versionCaption +
           " : " + padRight(info.versionText, 4);
}

}  // namespace kx
