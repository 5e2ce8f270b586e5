/*
 * Converts between a car number, the configuration file that carries it and the 8-byte name field
 * the controller stores. `storableCarNumber` is the one rule behind all of them. Encoding refuses
 * numbers that fail it, and decoding drops stored names that fail it. `identityDiffers` decides
 * whether a configuration just read belongs to a different car than the controller.
 */
#include "config/car_identity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "config/configuration.h"
#include "shell/cp1251.h"

namespace kx {

bool storableCarNumber(const std::string& carNumber) {
    if (carNumber.empty() || carNumber == "." || carNumber == "..") {
        return false;
    }
    const std::string bytes = utf8ToCp1251(carNumber, '\0');
    // The limit counts bytes in code page 1251, which is what the controller holds, not UTF-8
    // bytes.
    if (bytes.size() > 8) {
        return false;
    }
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // 0 and 0xFF end the name in the controller; the rest could leave the folder.
        if (b < 0x20 || b == 0x7F || b == 0xFF ||
            std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) {
            return false;
        }
    }
    // A name ending in a space or dot is refused as well.
    return bytes.back() != ' ' && bytes.back() != '.';
}

std::string carNumberOfFile(const std::string& fileName) {
    const std::string name = std::filesystem::path(fileName).filename().string();
    // The extension is matched in any case: "Car1.CFG" gives "Car1", while any other name is
    // returned whole.
    if (name.size() >= 4) {
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".cfg") {
            return name.substr(0, name.size() - 4);
        }
    }
    return name;
}

std::array<std::uint8_t, 8> storedNameBytes(const std::string& carNumber) {
    std::array<std::uint8_t, 8> out{};
    // Unused bytes stay 0xFF, which `decodeStoredName` treats as the end. An unstorable number
    // yields an all-0xFF field.
    out.fill(0xFF);
    if (!storableCarNumber(carNumber)) {
        return out;
    }
    const std::string bytes = utf8ToCp1251(carNumber);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8), out.begin());
    return out;
}

StoredName decodeStoredName(ByteReader reply) {
    constexpr std::size_t NameAt = 2;
    constexpr std::size_t NameSize = 8;
    // The last byte of the frame is left out as the checksum.
    ByteReader data = reply.head(reply.size() > 0 ? reply.size() - 1 : 0);
    StoredName out;
    // A short reply is flagged, but the bytes it did bring are still read.
    out.malformed = !data.has(NameAt, NameSize);
    std::string bytes;
    data.seek(NameAt);
    for (std::size_t i = 0; i < NameSize && data.remaining() > 0; ++i) {
        const std::uint8_t c = *data.u8();
        if (c == 0 || c == 0xFF) {
            break;
        }
        bytes.push_back(static_cast<char>(c));
    }
    std::string name = cp1251ToUtf8(bytes);
    // A decoded name that fails the storage rule leaves `name` empty.
    if (storableCarNumber(name)) {
        out.name = std::move(name);
    }
    return out;
}

bool identityDiffers(std::int32_t recordId, std::int32_t controllerId, const std::string& fileName,
                     bool fileExists) {
    // The temporary file is recognised in any letter case.
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return usableCarId(recordId) && usableCarId(controllerId) && recordId != controllerId &&
           lower != "temp.cfg" && fileExists;
}
}  // namespace kx
