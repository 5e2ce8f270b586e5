// The simulated gas-injection controller: the controller side of the serial protocol.
// It reads request bytes as they arrive on the line, frames them, answers like a controller
// would and can be told to misbehave in the ways a real line does.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/boot_loader.h"
#include "sim/direct_control.h"
#include "sim/engine_model.h"
#include "sim/obd_module.h"

namespace kx::sim {

inline constexpr int kOwnFamily = 26;  // frame type of the own family
inline constexpr int kKzFamily = 23;   // frame type of the KZ family

struct SimConfig {
    int family = kOwnFamily;
    std::string versionText = "4.49";        // 4 characters on the wire
    std::string name = "DuvelPM";            // 16 characters, blank padded
    std::string ident = "0000000001";        // 10 characters, blank padded
    std::uint32_t workGasMinutes = 6000;     // 24 bits
    std::uint32_t workPetrolMinutes = 1200;  // 24 bits
    int identLength = 46;  // L of the handshake; 47 and above means "newer than the tool"
    // Block lengths announced by the identification; -1 takes the firmware's own value.
    int liveLength = -1;
    int configLength = -1;
    int calibrationLength = -1;
    int adjustLength = -1;
    int mapLength = -1;
    int obdDataLength = -1;
    int obdStatusLength = -1;
    // The engine-speed input (RPM threshold, parameter 128, in 0.01 V): below the low edge the
    // controller counts interference as well and reports twice the speed, above the high edge
    // it sees no signal and reports 0; in between the speed is the engine's.
    int rpmSignalLowEdge = 50;
    int rpmSignalHighEdge = 1200;
    // Pulses the RPM wire gives per engine turn; the controller's speed is the engine's times
    // these pulses divided by its prescaler (parameter 69, byte B). 0: the speed is the
    // engine's whatever the prescaler.
    int rpmPulsesPerTurn = 0;
    // What an injection-type detection finds.
    enum class Injection { Sequential, NonSequential, Mono };
    Injection detectedInjection = Injection::Sequential;
    // Partial input older than this (line silent in between) is thrown away.
    std::int64_t staleInputMs = 300;
    // The wire trace is kept for whoever reads it (the tests); a program that never reads it
    // turns it off, or it grows for as long as the program runs.
    bool keepTrace = true;
    // The boot loader behind frame type 241.
    BootLoaderConfig loader;
    // The engine: its petrol demand at idle (µs) and the gas time it really needs there (µs;
    // empty: what the shipped calibration map gives, so that map is right for it).
    int idlePetrolUs = EngineModel::kDefaultIdlePetrolUs;
    std::optional<int> engineGasNeedUs;
    // One cylinder (1..8; 0: none) whose gas injector delivers `leanPercent` % too little gas.
    int leanCylinder = 0;
    int leanPercent = 0;
    // How the car answers the direct-injection control (request 60).
    DirectControlModel directControl;
};

// delayMs: wait before sending this chunk, counted from the previous chunk (first: from the end
// of the request).
struct ReplyChunk {
    int delayMs = 0;
    std::vector<std::uint8_t> bytes;
};

enum class Direction { Request, Reply };

// The two map-point tables: petrol times collected per manifold-pressure band while running on
// gas (read by 39) and while running on petrol (read by 40). One byte per band, 128 µs units.
enum class MapSide { Gas, Petrol };

struct ServiceInterval {
    std::uint8_t speed = 20;
    std::uint16_t setPoint = 200;
    std::uint32_t counter = 200 * 60;  // remaining minutes, 31 bits
    bool blocked = false;              // bit 31 of the counter on the wire
};

struct TraceEntry {
    std::int64_t timeMs = 0;
    Direction direction = Direction::Request;
    std::vector<std::uint8_t> bytes;
    std::string note;  // empty for a plain exchange; "dropped", "corrupted checksum", ...
};

class ControllerSim {
  public:
    explicit ControllerSim(SimConfig config = {});

    // Bytes from the line, arriving at simulated time nowMs (ms, monotonic). Returns what the
    // controller sends back.
    std::vector<ReplyChunk> receive(const std::uint8_t* data, std::size_t size, std::int64_t nowMs);
    std::vector<ReplyChunk> receive(const std::vector<std::uint8_t>& data, std::int64_t nowMs) {
        return receive(data.data(), data.size(), nowMs);
    }

    // --- identity -------------------------------------------------------------------------------
    const SimConfig& config() const { return config_; }
    int firmware() const { return firmware_; }
    int frameType() const { return config_.family; }
    int liveLength() const;
    int configLength() const;
    int calibrationLength() const;
    int adjustLength() const;
    int mapLength() const;

    // --- fault injection (one-shot faults apply to the next reply that is sent) ------------------
    void dropReplies(int count);
    void corruptNextChecksum();
    // The fault for the reply to the `nth` request with command `code` from now (1: the next one
    // with that code); requests with other codes are answered as usual meanwhile.
    enum class ReplyFault { Drop, CorruptChecksum };
    void faultReplyTo(int code, int nth, ReplyFault fault);
    void wrongTypeEchoNext();
    void wrongCodeEchoNext();
    void shortenNextReply(int bytesSent);    // send only the first bytesSent bytes
    void appendToNextReply(int extraBytes);  // trailing bytes after a good reply
    void splitNextReply(int firstPartBytes, int pauseMs);
    void delayNextReply(int delayMs);
    void wrongHandshakeCheck(bool on) { wrongCheck_ = on; }
    void silenceUntil(std::int64_t timeMs) { silentUntilMs_ = timeMs; }
    void setUnplugged(bool unplugged) { unplugged_ = unplugged; }
    bool unplugged() const { return unplugged_; }
    // Periodic faults, counted over all replies (0 switches off).
    void dropEvery(int n) { dropEvery_ = n; }
    // A request repeated after a reply that went wrong gets that reply again (on by default).
    // Off, every request is carried out again, as by firmware that keeps no record of its last
    // reply: a repeated RPM-table chunk is then stored twice and a repeated read moves on.
    void replayRepeatedRequests(bool on) { replayRepeats_ = on; }
    void corruptEvery(int n) { corruptEvery_ = n; }
    void clearFaults();

    // --- engine ---------------------------------------------------------------------------------
    EngineModel& engine() { return engine_; }
    void setRevving(bool revving) { engine_.setRevving(revving); }
    void setEngineRunning(bool running) { engine_.setRunning(running); }
    // Off: the engine runs on but the petrol computer's pulses stop (all petrol times 0).
    void setPetrolPulses(bool on) { engine_.setPetrolPulses(on); }
    // Live data from fixed values instead of the engine model (until unfreezeLive).
    void freezeLive(const LiveValues& values);
    void unfreezeLive() { frozen_ = false; }
    // The sample the next live-data reply at nowMs would carry (advances the engine model).
    LiveValues liveValuesAt(std::int64_t nowMs);

    // --- controller state -----------------------------------------------------------------------
    int fuelState() const { return fuelState_; }  // 1 petrol, 2 transitional, 4 gas
    void setFuelState(int state);
    std::uint8_t gasMask() const;  // injectors on gas, bit 0 = injector 1
    bool strokeMode() const { return stroke_; }
    int injectors() const;  // configured injectors (parameter 70 B)
    void setErrorBytes(std::uint8_t a, std::uint8_t b) { errors_ = {a, b}; }
    std::array<std::uint8_t, 2> errorBytes() const { return errors_; }
    std::array<std::uint8_t, 2> parameter(int code) const;
    void setParameter(int code, std::uint8_t a, std::uint8_t b);
    std::array<std::uint8_t, 8> carName() const { return carName_; }
    void setCarName(const std::array<std::uint8_t, 8>& name) { carName_ = name; }
    int announcedLength() const { return announced_; }
    const std::vector<std::uint8_t>& mapPoints(MapSide side) const {
        return side == MapSide::Gas ? gasMap_ : petrolMap_;
    }
    void setMapPoints(MapSide side, std::vector<std::uint8_t> bands);  // cut or 0-padded to N
    std::array<std::uint8_t, 64> passwordArea() const { return password_; }
    void setPasswordArea(const std::array<std::uint8_t, 64>& area) { password_ = area; }
    ServiceInterval serviceInterval() const { return service_; }
    void setServiceInterval(const ServiceInterval& s) { service_ = s; }
    std::uint16_t controlWord() const { return controlWord_; }
    // Every control word written, oldest first.
    const std::vector<std::uint16_t>& controlWordsWritten() const { return controlWords_; }
    // The RPM threshold the controller works with (0.01 V), from parameter 128.
    int rpmThreshold() const;
    // Writes of parameter 128 that carried the measurement flag (bit 7 of byte A).
    int measurementThresholdWrites() const { return measurementWrites_; }
    // The finding of the next injection-type detection.
    void setDetectedInjection(SimConfig::Injection type) { config_.detectedInjection = type; }
    // RPM correction table (firmware with the table only): size and the image as it is read by
    // 55, i.e. speed words, time bytes, then the cells column by column.
    int rpmColumns() const { return rpmCols_; }
    int rpmRows() const { return rpmRows_; }
    const std::vector<std::uint8_t>& rpmImage() const { return rpmImage_; }

    // --- direct-injection control (request 60) -------------------------------------------------
    const DirectControl& directControl() const { return direct_; }

    // --- OBD module -----------------------------------------------------------------------------
    ObdModuleSim& obd() { return obd_; }
    const ObdModuleSim& obd() const { return obd_; }

    // --- boot loader ----------------------------------------------------------------------------
    BootLoader& bootLoader() { return loader_; }
    const BootLoader& bootLoader() const { return loader_; }
    // Power off for `offMs` from nowMs (nothing is heard meanwhile), then on again.
    void powerCycle(std::int64_t nowMs, int offMs);

    // --- wire trace -----------------------------------------------------------------------------
    const std::vector<TraceEntry>& trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }
    // Oldest entries go first once the trace holds more than this (a long-running sim).
    void setTraceLimit(std::size_t maxEntries) {
        traceLimit_ = std::max<std::size_t>(maxEntries, 1);
    }
    std::string traceText() const;

  private:
    using Bytes = std::vector<std::uint8_t>;
    struct Frame {
        std::uint8_t type;
        std::uint8_t code;
        const Bytes& bytes;  // the whole request, checksum included
    };
    // A handler builds the reply (checksum excluded: added on sending); false = no answer.
    using Handler = bool (ControllerSim::*)(const Frame&, Bytes&);
    static constexpr int kAnnounced = -1;     // length given by the last request 49
    static constexpr int kServiceWrite = -2;  // 10 or 11 bytes by firmware
    struct Command {
        int requestLength = 0;  // 0: not a command of this controller
        Handler handler = nullptr;
    };
    struct OneShotFaults {
        bool corrupt = false;
        bool wrongType = false;
        bool wrongCode = false;
        int shortTo = -1;
        int extra = 0;
        int splitAt = -1;
        int splitPauseMs = 0;
        int delayMs = 0;
    };

    // One entry per command code: request length and handler. New commands go in here.
    static std::array<Command, 256> buildCommandTable();
    static const std::array<Command, 256>& commands();
    int requestLength(std::uint8_t code) const;
    void frameInput(std::int64_t nowMs, std::vector<ReplyChunk>& out);
    void flushDiscarded(std::int64_t nowMs);
    void handleFrame(const Bytes& frame, std::int64_t nowMs, std::vector<ReplyChunk>& out);
    void send(Bytes reply, std::int64_t nowMs, std::vector<ReplyChunk>& out);
    void addTrace(std::int64_t timeMs, Direction dir, Bytes bytes, std::string note);
    void setFactoryParameters();
    void putWord(Bytes& out, std::uint16_t value) const;  // in the firmware's reply byte order
    std::uint16_t parameterWord(int code) const;

    bool onHandshake(const Frame& f, Bytes& reply);
    bool onModeSwitch(const Frame& f, Bytes& reply);
    bool onLiveData(const Frame& f, Bytes& reply);
    bool onConfigRead(const Frame& f, Bytes& reply);
    bool onClearErrors(const Frame& f, Bytes& reply);
    bool onNameRead(const Frame& f, Bytes& reply);
    bool onNameWrite(const Frame& f, Bytes& reply);
    bool onIdentification(const Frame& f, Bytes& reply);
    bool onAnnounce(const Frame& f, Bytes& reply);
    bool onConfigWrite(const Frame& f, Bytes& reply);
    bool onParameterWrite(const Frame& f, Bytes& reply);
    bool onCalibrationRead(const Frame& f, Bytes& reply);
    bool onCalibrationWrite(const Frame& f, Bytes& reply);
    bool onMapRead(const Frame& f, Bytes& reply);
    bool onMapClear(const Frame& f, Bytes& reply);
    bool onAdjustRead(const Frame& f, Bytes& reply);
    bool onAdjustWrite(const Frame& f, Bytes& reply);
    bool onTableSizeWrite(const Frame& f, Bytes& reply);
    bool onTableSizeRead(const Frame& f, Bytes& reply);
    bool onTableWrite(const Frame& f, Bytes& reply);
    bool onTableRead(const Frame& f, Bytes& reply);
    bool onControlWord(const Frame& f, Bytes& reply);
    bool onPasswordWrite(const Frame& f, Bytes& reply);
    bool onPasswordRead(const Frame& f, Bytes& reply);
    bool onServiceWrite(const Frame& f, Bytes& reply);
    bool onServiceRead(const Frame& f, Bytes& reply);
    // Direct-injection control: request 60, and the petrol times the car answers it with.
    bool onDirectControl(const Frame& f, Bytes& reply);
    void applyDirectControl(LiveValues& v, std::int64_t nowMs) const;
    DirectControl direct_;
    void setFactoryTables();
    // OBD module: requests 61 to 64.
    bool onObdSetup(const Frame& f, Bytes& reply);
    bool onObdStatus(const Frame& f, Bytes& reply);
    bool onObdRequest(const Frame& f, Bytes& reply);
    bool onObdText(const Frame& f, Bytes& reply);
    void obdParameterWritten(int code);
    ObdModuleSim obd_;
    // Stores the triples of a block write whose codes pass the filter.
    template <typename Accept>
    void storeTriples(const Frame& f, Accept accept);

    SimConfig config_;
    int firmware_ = 0;

    // Line input.
    Bytes rx_;
    Bytes discarded_;
    std::int64_t lastRxMs_ = 0;
    std::int64_t nowMs_ = 0;

    // Controller state.
    int announced_ = 0;
    std::array<std::array<std::uint8_t, 2>, 256> params_{};
    std::array<std::uint8_t, 8> carName_{};
    int fuelState_ = 1;
    std::uint8_t selectedGasMask_ = 0;  // 0 = every configured injector
    bool stroke_ = false;
    std::array<std::uint8_t, 2> errors_{};
    EngineModel engine_;
    bool frozen_ = false;
    LiveValues frozenValues_;
    std::vector<std::uint8_t> gasMap_;
    std::vector<std::uint8_t> petrolMap_;
    std::array<std::uint8_t, 64> password_{};
    ServiceInterval service_;
    std::uint16_t controlWord_ = 0;
    std::vector<std::uint16_t> controlWords_;
    int measurementWrites_ = 0;
    int detectionPolls_ = 0;  // live replies left until an injection-type detection ends
    // RPM table: the stored table, a write in progress (46, then 54 chunks) and the read cursor
    // of 55 (restarted by 47).
    int rpmCols_ = 0;
    int rpmRows_ = 0;
    Bytes rpmImage_;
    bool rpmWriting_ = false;
    int rpmPendingCols_ = 0;
    int rpmPendingRows_ = 0;
    Bytes rpmIncoming_;
    std::size_t rpmReadPos_ = 0;

    // Faults and the repeat rule.
    int dropCount_ = 0;
    OneShotFaults next_;
    bool wrongCheck_ = false;
    std::int64_t silentUntilMs_ = 0;
    bool unplugged_ = false;
    int dropEvery_ = 0;
    int corruptEvery_ = 0;
    std::uint64_t replyCount_ = 0;
    Bytes lastRequest_;
    Bytes lastReply_;
    bool lastReplyFaulted_ = false;
    bool replayRepeats_ = true;
    struct TargetedFault {
        int code = -1;
        int left = 0;
        ReplyFault fault = ReplyFault::Drop;
    };
    TargetedFault targeted_;

    std::vector<TraceEntry> trace_;
    std::size_t traceLimit_ = 100000;

    // Boot loader: frames of type 241 go to it; an erased application answers nothing.
    bool handleLoaderFrame(const Bytes& frame, std::int64_t nowMs, std::vector<ReplyChunk>& out);
    BootLoader loader_;
};

}  // namespace kx::sim
