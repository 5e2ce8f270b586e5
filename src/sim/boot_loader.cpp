/*
 * Simulates the loader side of a firmware download and builds test firmware files for it.
 * FirmwareFileWriter encodes plain, short, scrambled and info records into one byte stream and
 * keeps each record's clear bytes beside it. BootLoader answers frames in order: a poll reply
 * gives the loader's version and family and ends any run; an announce fixes the type and length of
 * the next record; a record frame is checked, descrambled if needed and added to the current run.
 * A run is installed, when a poll or power loss ends it, only if its last record is the info
 * record. Scrambling and descrambling share a key made from loaderFamilyKey plus the record's own
 * key byte.
 */
#include "sim/boot_loader.h"

#include <array>
#include <random>

namespace kx::sim {

namespace {

// The request codes handle() answers; any other code is counted as rejected.
constexpr std::uint8_t kPoll = 129;
constexpr std::uint8_t kAnnounce = 131;
constexpr std::uint8_t kRecord = 134;

// Sum modulo 256; an empty span gives 0.
std::uint8_t sumOf(std::span<const std::uint8_t> bytes) {
    unsigned s = 0;
    for (auto b : bytes) {
        s += b;
    }
    return static_cast<std::uint8_t>(s & 0xFF);
}

// Always 1 to 7, never 0 or 8, so the shifts by r and 8 - r both stay within a byte; key 0 gives 1
// + 3 % 7 = 4.
int rotationOf(std::uint8_t key) {
    return 1 + (5 * key + 3) % 7;
}

// The mask depends on both key and position, so equal bytes at different positions are masked
// differently.
std::uint8_t maskOf(unsigned key, unsigned i) {
    return static_cast<std::uint8_t>((key * 41 + i * 23 + (key ^ i) * 7 + 0x5B) & 0xFF);
}

}  // namespace

// Null for an identifier not in the table; callers then fall back to defaults.
const LoaderFamily* loaderFamily(char identifier) {
    static const std::array<LoaderFamily, 7> families{{
        {'R', 96, 32, 255},
        {'E', 64, 32, 224},
        {'S', 64, 32, 224},
        {'L', 64, 32, 224},
        {'O', 96, 32, 255},
        {'G', 64, 32, 224},
        {'N', 96, 32, 255},
    }};
    for (const auto& f : families) {
        if (f.identifier == identifier) {
            return &f;
        }
    }
    return nullptr;
}

// Always 0 to 15, the width of the low nibble that handle() checks in an announce; 'R' (82) gives
// (246 + 5) % 16 = 11.
std::uint8_t loaderFamilyKey(char identifier) {
    return static_cast<std::uint8_t>((3 * static_cast<unsigned char>(identifier) + 5) % 16);
}

// The whole string is rotated left by r bits as one ring, each byte taking its low bits from the
// next, then a mask is added per position. An empty input gives an empty output.
std::vector<std::uint8_t> loaderScramble(std::span<const std::uint8_t> bytes, std::uint8_t key) {
    const std::size_t n = bytes.size();
    std::vector<std::uint8_t> out(n);
    const int r = rotationOf(key);
    for (std::size_t i = 0; i < n; ++i) {
        // Bit j of the output is bit j + r of the input string (wrapping round).
        const unsigned hi = bytes[i];
        const unsigned lo = bytes[(i + 1) % n];
        const auto rotated = static_cast<std::uint8_t>(((hi << r) | (lo >> (8 - r))) & 0xFF);
        out[i] = static_cast<std::uint8_t>(rotated + maskOf(key, static_cast<unsigned>(i)));
    }
    return out;
}

// Undoes loaderScramble in reverse order: subtracts the mask modulo 256 first, then rotates right,
// taking each byte's high bits from the previous one.
std::vector<std::uint8_t> loaderDescramble(std::span<const std::uint8_t> bytes, std::uint8_t key) {
    const std::size_t n = bytes.size();
    std::vector<std::uint8_t> unmasked(n);
    for (std::size_t i = 0; i < n; ++i) {
        unmasked[i] = static_cast<std::uint8_t>(bytes[i] - maskOf(key, static_cast<unsigned>(i)));
    }
    std::vector<std::uint8_t> out(n);
    const int r = rotationOf(key);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned cur = unmasked[i];
        const unsigned prev = unmasked[(i + n - 1) % n];
        out[i] = static_cast<std::uint8_t>(((cur >> r) | (prev << (8 - r))) & 0xFF);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Files

FirmwareFileWriter::FirmwareFileWriter(char family) : family_(loaderFamily(family)) {
    // The first byte is the family letter with the high bit set; for an unknown family family_ is
    // null and no record length counts as long.
    bytes_.push_back(static_cast<std::uint8_t>(0x80 | (family & 0x7F)));
}

void FirmwareFileWriter::plain(const std::vector<std::uint8_t>& data) {
    // The length byte holds the data size minus two, replaced by 0x60 when that equals the
    // family's longPlain.
    const int n = static_cast<int>(data.size()) - 2;
    const bool isLong = family_ != nullptr && n == family_->longPlain;
    bytes_.push_back(static_cast<std::uint8_t>(isLong ? 0x60 : n));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.push_back(sumOf(data));
    records_.push_back({0x40, data});
}

void FirmwareFileWriter::shortRecord(const std::vector<std::uint8_t>& data) {
    // Only the low four bits of the size are written, so 16 bytes would encode as 0; the test
    // recipe keeps to 1 to 15.
    bytes_.push_back(static_cast<std::uint8_t>(0xF0 | (data.size() & 0x0F)));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.push_back(sumOf(data));
    records_.push_back({0x80, data});
}

void FirmwareFileWriter::scrambled(std::vector<std::uint8_t> data, std::uint8_t k) {
    const int n = static_cast<int>(data.size()) - 2;
    const bool isLong = family_ != nullptr && n == family_->longScrambled;
    // The sum of the clear bytes equals the record key.
    data.back() = static_cast<std::uint8_t>(data.back() + k - sumOf(data));
    const auto key = static_cast<std::uint8_t>(
        loaderFamilyKey(family_ != nullptr ? family_->identifier : 'O') + k);
    const auto scrambledBytes = loaderScramble(data, key);
    bytes_.push_back(static_cast<std::uint8_t>(isLong ? 0xE0 : 0x80 | n));
    bytes_.push_back(k);
    bytes_.insert(bytes_.end(), scrambledBytes.begin(), scrambledBytes.end());
    // The kept record holds the clear bytes after the sum adjustment, which is what a loader
    // recovers.
    records_.push_back({0xC0, data});
}

void FirmwareFileWriter::info(const std::string& device, const std::string& date,
                              const std::string& version) {
    // The info payload is 0, the family's marker, device (15), a space, date (10), two spaces and
    // version (4), padded with spaces or cut: 34 bytes, with the version at 30 to 33 as
    // isInfoRecord and endRun expect.
    std::vector<std::uint8_t> data{0, family_ != nullptr ? family_->infoMarker : std::uint8_t{255}};
    auto put = [&data](const std::string& s, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            data.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : std::uint8_t{' '});
        }
    };
    put(device, 15);
    data.push_back(' ');
    put(date, 10);
    put("  ", 2);
    put(version, 4);
    plain(data);
}

FirmwareFileWriter buildTestFirmware(const TestFirmwareRecipe& recipe) {
    FirmwareFileWriter w(recipe.family);
    const LoaderFamily* family = loaderFamily(recipe.family);
    const int longScrambled = family != nullptr ? family->longScrambled : 64;
    // The same seed gives the same file.
    std::mt19937 rng(recipe.seed);
    auto bytes = [&rng](int count) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(count));
        for (auto& x : b) {
            x = static_cast<std::uint8_t>(rng() & 0xFF);
        }
        return b;
    };
    for (int i = 0; i < recipe.records; ++i) {
        // A fixed pattern over every ten records; the info record comes last so that a loader run
        // ending with it installs.
        switch (i % 10) {
            case 3: w.plain(bytes(34)); break;               // long plain
            case 6: w.plain(bytes(2 + static_cast<int>(rng() % 40))); break;
            case 9: w.shortRecord(bytes(1 + static_cast<int>(rng() % 15))); break;
            case 7: w.scrambled(bytes(2 + static_cast<int>(rng() % 60)), static_cast<std::uint8_t>(rng())); break;
            default: w.scrambled(bytes(longScrambled + 2), static_cast<std::uint8_t>(rng())); break;
        }
    }
    w.info(recipe.device, recipe.date, recipe.version);
    return w;
}

// ---------------------------------------------------------------------------------------------
// Loader

int BootLoader::requestLength(std::uint8_t code) const {
    // The frame length expected for a code: 5 for poll and announce, the announced length for a
    // record (0 when none is pending), 0 for others.
    switch (code) {
        case kPoll:
        case kAnnounce: return 5;
        case kRecord: return announced_;
        default: return 0;
    }
}

std::optional<BootLoader::Bytes> BootLoader::handle(const Bytes& frame) {
    const std::uint8_t code = frame[1];
    lastCode_ = code;
    // A poll drops a pending announcement and ends the current run, which may install it.
    if (code == kPoll) {
        announced_ = 0;
        recordReplyLost_ = false;
        endRun();
        return Bytes{frame[0], code, static_cast<std::uint8_t>(config_.version),
                     static_cast<std::uint8_t>(config_.family)};
    }
    if (code == kAnnounce) {
        const std::uint8_t recordByte = frame[2];
        const int length = frame[3];
        const std::uint8_t type = recordByte & 0xC0;
        // The low nibble must match the family key, bits 0x30 must be clear, the type must be set
        // and the length lie within 3 to 102; a refused announce also clears an earlier one.
        if ((recordByte & 0x0F) != loaderFamilyKey(config_.family) || (recordByte & 0x30) != 0 ||
            type == 0 || length < 3 || length > 102) {
            ++rejected_;
            announced_ = 0;
            return std::nullopt;
        }
        announced_ = length;
        announcedByte_ = recordByte;
        return Bytes{frame[0], code};
    }
    if (code == kRecord) {
        return onRecord(frame);
    }
    ++rejected_;
    return std::nullopt;
}

std::optional<BootLoader::Bytes> BootLoader::onRecord(const Bytes& frame) {
    // A record is accepted only right after an announce and only at exactly the announced length.
    if (announced_ == 0 || static_cast<int>(frame.size()) != announced_) {
        ++rejected_;
        return std::nullopt;
    }
    const std::uint8_t type = announcedByte_ & 0xC0;
    // Skips the two leading bytes and the last byte of the frame.
    const std::span<const std::uint8_t> payload(frame.data() + 2, frame.size() - 3);
    LoadedRecord rec{type, {}};
    if (type == 0xC0) {
        if (payload.size() < 2) {
            ++rejected_;
            return std::nullopt;
        }
        const std::uint8_t k = payload.back();
        // From loader version 10 the family key is added to the record's key; below that the
        // record's key is used alone.
        const std::uint8_t key = config_.version >= 10
                                     ? static_cast<std::uint8_t>(loaderFamilyKey(config_.family) + k)
                                     : k;
        rec.bytes = loaderDescramble(payload.first(payload.size() - 1), key);
        // The clear bytes must sum to k, as FirmwareFileWriter::scrambled arranges.
        if (sumOf(rec.bytes) != k) {
            ++rejected_;
            return std::nullopt;
        }
    } else {
        rec.bytes.assign(payload.begin(), payload.end());
    }
    announced_ = 0;
    // A record equal to the last one is dropped only while recordReplyLost_ is set, so a resend is
    // not stored twice; any stored record sets erased_.
    const bool repeat = recordReplyLost_ && !run_.empty() && run_.back() == rec;
    if (!repeat) {
        run_.push_back(std::move(rec));
        erased_ = true;
    }
    recordReplyLost_ = false;
    return Bytes{frame[0], frame[1]};
}

// The same reset as a poll, without a reply.
void BootLoader::powerLost() {
    announced_ = 0;
    recordReplyLost_ = false;
    endRun();
}

// False for an unknown family; otherwise a plain record of at least 34 bytes starting with 0 and
// the family's info marker.
bool BootLoader::isInfoRecord(const LoadedRecord& r) const {
    const LoaderFamily* family = loaderFamily(config_.family);
    return family != nullptr && r.type == 0x40 && r.bytes.size() >= 34 && r.bytes[0] == 0 &&
           r.bytes[1] == family->infoMarker;
}

// A run whose last record is not the info record is discarded without installing; an installed run
// clears erased_ and takes its version from bytes 30 to 33.
void BootLoader::endRun() {
    if (run_.empty()) {
        return;
    }
    if (isInfoRecord(run_.back())) {
        installed_ = run_;
        const auto& b = run_.back().bytes;
        installedVersion_.assign(b.begin() + 30, b.begin() + 34);
        erased_ = false;
        ++installs_;
    }
    run_.clear();
}

}  // namespace kx::sim
