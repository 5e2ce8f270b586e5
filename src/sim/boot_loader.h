// The controller's boot loader, as the simulated controller plays it, and the firmware files it
// takes. A second reading of the loader protocol, independent of the tool: its own family
// table, its own copy of the agreed scrambling, its own record rules.
//
// Protocol (frame type 241, every frame ending with the sum of its bytes):
//   129: F1 81 81 81 cs          -> F1 81 version family cs
//   131: F1 83 recordByte L cs   -> F1 83 cs   (the next frame is a 134 of exactly L bytes)
//   134: F1 86 payload... cs     -> F1 86 cs   (the record announced by the 131 before)
// A frame that does not check (length, checksum, family key, scrambled sum, a 134 without its
// 131) gets no answer.
//
// Model of the flash: records received since the last 129 form one run; a 129 ends the run. A
// run whose last record is the information record is a complete image: it is installed, and
// the application answers with the image's version. A run cut short (the tool restarts after a
// lost reply, or the power went) leaves no application until a complete run follows. The same
// record repeated right after its reply was lost is stored once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx::sim {

inline constexpr int kLoaderFrame = 241;

// The family facts the loader needs: long record lengths and the information marker.
struct LoaderFamily {
    char identifier;
    int longScrambled;
    int longPlain;
    std::uint8_t infoMarker;
};
const LoaderFamily* loaderFamily(char identifier);

// The scrambling agreed with the tool (this project's own; see the tool's scrambler):
//   family key  = (3 * identifier + 5) mod 16
//   rotation(K) = 1 + (5 * K + 3) mod 7, left over the record's bit string
//   mask(K, i)  = (K * 41 + i * 23 + (K xor i) * 7 + 0x5B) mod 256, added to byte i
std::uint8_t loaderFamilyKey(char identifier);
std::vector<std::uint8_t> loaderScramble(std::span<const std::uint8_t> bytes, std::uint8_t key);
std::vector<std::uint8_t> loaderDescramble(std::span<const std::uint8_t> bytes, std::uint8_t key);

// A record as the loader stores it: type (0x40 plain, 0x80 short, 0xC0 scrambled) and its
// bytes in the clear.
struct LoadedRecord {
    std::uint8_t type = 0x40;
    std::vector<std::uint8_t> bytes;
    bool operator==(const LoadedRecord&) const = default;
};

// Builds firmware files record by record, for tests and the test-file tool.
class FirmwareFileWriter {
  public:
    explicit FirmwareFileWriter(char family);
    // n + 2 bytes (n up to 95, or the family's long plain length).
    void plain(const std::vector<std::uint8_t>& data);
    // Up to 15 bytes.
    void shortRecord(const std::vector<std::uint8_t>& data);
    // n + 2 bytes in the clear whose sum is made to equal the record key (the last byte is
    // adjusted), scrambled with the family key + k.
    void scrambled(std::vector<std::uint8_t> data, std::uint8_t k);
    // The information record: device (15), date (10), version (4).
    void info(const std::string& device, const std::string& date, const std::string& version);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // What a loader must end up holding after the whole file.
    const std::vector<LoadedRecord>& records() const { return records_; }

  private:
    const LoaderFamily* family_;
    std::vector<std::uint8_t> bytes_;
    std::vector<LoadedRecord> records_;
};

// A typical file: `count` data records of every kind (mostly long ones), seeded, then the
// information record.
struct TestFirmwareRecipe {
    char family = 'O';
    std::string device = "DuvelPM";
    std::string date = "2025.03.14";
    std::string version = "4.61";
    int records = 60;
    std::uint32_t seed = 1;
};
FirmwareFileWriter buildTestFirmware(const TestFirmwareRecipe& recipe);

struct BootLoaderConfig {
    int version = 12;        // 1..4 old loaders, < 10 re-scrambled records, >= 10 as stored
    char family = 'O';
};

class BootLoader {
  public:
    using Bytes = std::vector<std::uint8_t>;
    explicit BootLoader(BootLoaderConfig config = {}) : config_(config) {}

    // Request length of a loader code (134: the length the last 131 announced); 0 for none.
    int requestLength(std::uint8_t code) const;
    // A whole frame that passed its checksum; the reply without its checksum, or none.
    std::optional<Bytes> handle(const Bytes& frame);
    // How the reply to the last handled frame went out (a lost one makes a repeat legal).
    void replySent(bool faulted) {
        if (lastCode_ == 134) {
            recordReplyLost_ = faulted;
        }
    }
    // The power went: whatever was announced is forgotten, the run stays cut.
    void powerLost();

    const BootLoaderConfig& config() const { return config_; }
    // The run being received, and the image last installed.
    const std::vector<LoadedRecord>& run() const { return run_; }
    const std::vector<LoadedRecord>& installed() const { return installed_; }
    // Version text of the installed image; empty before the first complete load.
    const std::string& installedVersion() const { return installedVersion_; }
    // Records written since the last complete image: the application is gone.
    bool applicationErased() const { return erased_; }
    int rejectedFrames() const { return rejected_; }
    int installs() const { return installs_; }

  private:
    std::optional<Bytes> onRecord(const Bytes& frame);
    void endRun();
    bool isInfoRecord(const LoadedRecord& r) const;

    BootLoaderConfig config_;
    int announced_ = 0;
    std::uint8_t announcedByte_ = 0;
    std::vector<LoadedRecord> run_;
    std::vector<LoadedRecord> installed_;
    std::string installedVersion_;
    bool erased_ = false;
    std::uint8_t lastCode_ = 0;
    // The reply to the last record went wrong: the tool may send that record again.
    bool recordReplyLost_ = false;
    int rejected_ = 0;
    int installs_ = 0;
};

}  // namespace kx::sim
