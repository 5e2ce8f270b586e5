/*
 * Simulates the controller on the serial line. receive() buffers incoming bytes, and frameInput()
 * cuts them into frames using the type byte, a per-code request length and the trailing byte sum.
 * handleFrame() offers each frame to the boot-loader path first, then to a handler taken from a
 * 256-entry command table. Handlers append their data to a reply that already echoes type and
 * code; handleFrame adds the sum, and send() applies any pending faults before returning timed
 * chunks. Parameters are kept as byte pairs indexed by code. The firmware number, parsed from the
 * version text and replaced when the loader installs an image, selects reply layouts, lengths and
 * byte order.
 */
#include "sim/controller_sim.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "sim/firmware.h"
#include "sim/ntc_model.h"

namespace kx::sim {

namespace {

// Factor, gas and petrol codes of calibration point k (0..8).
int calibrationBase(int k) {
    // Points 0..5 start at codes 97, 100, ..., 112 and points 6..8 at 118, 121, 124, so codes
    // 115..117 are skipped; for example, k = 7 gives 118 + 3 = 121. Each point takes three
    // consecutive codes, read as factor, gas and petrol.
    return k < 6 ? 97 + 3 * k : 118 + 3 * (k - 6);
}

// The tool gives up on a reply after 500 ms and ends a read after 300 ms of line silence, so a
// reply delayed or paused that long is as good as lost.
constexpr int kReplyTimeoutMs = 500;
// send() marks a reply as faulted when its delay reaches kReplyTimeoutMs or its split pause
// reaches this value, which in turn enables the repeat paths.
constexpr int kReadSilenceMs = 300;

// The sum of the bytes modulo 256; a frame is valid when its last byte equals this sum over all
// bytes before it.
std::uint8_t checksum(const std::uint8_t* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        sum += data[i];
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

// XORs the two request bytes with 0xA5, then rotates the result left by three within one byte; for
// example, c1 = c2 = 0 gives x = 0xA5, (0x528 | 0x05) & 0xFF = 0x2D.
std::uint8_t handshakeCheck(std::uint8_t c1, std::uint8_t c2) {
    const unsigned x = (c1 ^ c2 ^ 0xA5u) & 0xFFu;
    return static_cast<std::uint8_t>(((x << 3) | (x >> 5)) & 0xFFu);
}

// Writes exactly `width` bytes: longer text is cut, shorter text is padded with spaces.
void putText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '});
    }
}

// A negative configured value selects the controller's own length; the result is clamped to
// 0..252, so configured -1 with own 54 gives 54, and configured 300 gives 252.
std::uint8_t lengthByte(int configured, int own) {
    return static_cast<std::uint8_t>(std::clamp(configured >= 0 ? configured : own, 0, 252));
}

std::uint8_t hi(unsigned v) {
    return static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
std::uint8_t lo(unsigned v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

const std::array<ControllerSim::Command, 256>& ControllerSim::commands() {
    // The table is built once, on the first call, and shared by every simulator instance.
    static const std::array<Command, 256> table = buildCommandTable();
    return table;
}

std::array<ControllerSim::Command, 256> ControllerSim::buildCommandTable() {
    // Value-initialised, so any code left unset has request length 0 and no handler; frameInput
    // then treats its type byte as unframed and drops it.
    std::array<Command, 256> t{};
    // Request lengths of every code, answered or not, so that the byte stream stays framed.
    for (int c :
         {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 53, 55, 57, 59, 62, 64}) {
        // Five bytes: type, code, two data bytes and the sum.
        t[c].requestLength = 5;
    }
    t[45].requestLength = 11;
    t[56].requestLength = 67;
    // A marker that requestLength() resolves by firmware, because the service write grows by one
    // byte above firmware 400.
    t[58].requestLength = kServiceWrite;
    t[60].requestLength = 11;
    t[61].requestLength = 19;
    t[63].requestLength = 7;
    for (int c : {50, 51, 52, 54}) {
        // Marker for a length announced beforehand by code 49 (onAnnounce).
        t[c].requestLength = kAnnounced;
    }
    for (int c = 65; c <= 176; ++c) {
        // Each code from 65 to 176 writes one parameter; the assignments below only touch codes
        // 33..64, so these entries stay as set here.
        t[c] = {5, &ControllerSim::onParameterWrite};
    }

    // A code that has a length but is given no handler below is still framed, then traced as not
    // supported and left without an answer.
    t[33].handler = &ControllerSim::onHandshake;
    t[34].handler = &ControllerSim::onModeSwitch;
    t[35].handler = &ControllerSim::onLiveData;
    t[36].handler = &ControllerSim::onConfigRead;
    t[38].handler = &ControllerSim::onClearErrors;
    t[44].handler = &ControllerSim::onNameRead;
    t[45].handler = &ControllerSim::onNameWrite;
    t[48].handler = &ControllerSim::onIdentification;
    t[49].handler = &ControllerSim::onAnnounce;
    t[50].handler = &ControllerSim::onConfigWrite;
    t[37].handler = &ControllerSim::onCalibrationRead;
    t[51].handler = &ControllerSim::onCalibrationWrite;
    t[39].handler = &ControllerSim::onMapRead;
    t[40].handler = &ControllerSim::onMapRead;
    t[41].handler = &ControllerSim::onMapClear;
    t[42].handler = &ControllerSim::onMapClear;
    t[43].handler = &ControllerSim::onAdjustRead;
    t[52].handler = &ControllerSim::onAdjustWrite;
    t[46].handler = &ControllerSim::onTableSizeWrite;
    t[47].handler = &ControllerSim::onTableSizeRead;
    t[54].handler = &ControllerSim::onTableWrite;
    t[55].handler = &ControllerSim::onTableRead;
    t[53].handler = &ControllerSim::onControlWord;
    t[56].handler = &ControllerSim::onPasswordWrite;
    t[57].handler = &ControllerSim::onPasswordRead;
    t[58].handler = &ControllerSim::onServiceWrite;
    t[59].handler = &ControllerSim::onServiceRead;
    t[60].handler = &ControllerSim::onDirectControl;
    // OBD module (answered only by firmware with OBD).
    t[61].handler = &ControllerSim::onObdSetup;
    t[62].handler = &ControllerSim::onObdStatus;
    t[63].handler = &ControllerSim::onObdRequest;
    t[64].handler = &ControllerSim::onObdText;
    return t;
}

ControllerSim::ControllerSim(SimConfig config)
    : config_(std::move(config)), firmware_(parseVersion(config_.versionText)),
      loader_(config_.loader) {
    // Name and password start as 0xFF bytes until the tool writes them.
    carName_.fill(0xFF);
    password_.fill(0xFF);
    // The factory values and tables depend on firmware_ and mapLength(), so both calls come after
    // firmware_ has been parsed.
    setFactoryParameters();
    setFactoryTables();
    engine_.setIdlePetrolUs(config_.idlePetrolUs);
    engine_.setGasNeedUs(config_.engineGasNeedUs);
    engine_.setLeanCylinder(config_.leanCylinder, config_.leanPercent);
}

int ControllerSim::liveLength() const {
    // 54 bytes before firmware 400 and 92 from 400 on, which are the sizes onLiveData fills before
    // it resizes to this length.
    return lengthByte(config_.liveLength, firmware_ < 400 ? 54 : 92);
}

int ControllerSim::configLength() const {
    // Two bytes per parameter in the firmware's full list, the same list onConfigRead walks.
    return lengthByte(config_.configLength,
                      2 * static_cast<int>(fullParameterList(firmware_).size()));
}

int ControllerSim::calibrationLength() const {
    return lengthByte(config_.calibrationLength, 54);
}

int ControllerSim::adjustLength() const {
    return lengthByte(config_.adjustLength, firmware_ < 400 ? 4 : 8);
}

int ControllerSim::mapLength() const {
    return lengthByte(config_.mapLength, 32);
}

// ---------------------------------------------------------------------------------------------
// Line input and framing

std::vector<ReplyChunk> ControllerSim::receive(const std::uint8_t* data, std::size_t size,
                                               std::int64_t nowMs) {
    std::vector<ReplyChunk> out;
    nowMs_ = nowMs;
    // While unplugged, input is only traced as lost; nothing is buffered, so no partial frame
    // survives the unplugging.
    if (unplugged_) {
        addTrace(nowMs, Direction::Request, Bytes(data, data + size), "lost: unplugged");
        return out;
    }
    // Buffered bytes that waited staleInputMs or longer since the last byte are dropped before new
    // bytes arrive, so a frame cut by a pause never joins onto a later one.
    if (!rx_.empty() && nowMs - lastRxMs_ >= config_.staleInputMs) {
        addTrace(lastRxMs_, Direction::Request, rx_, "discarded: incomplete");
        rx_.clear();
    }
    // An empty call still runs the framer but does not refresh lastRxMs_, so it can expire stale
    // input without counting as line activity.
    if (size > 0) {
        lastRxMs_ = nowMs;
        rx_.insert(rx_.end(), data, data + size);
    }
    frameInput(nowMs, out);
    return out;
}

int ControllerSim::requestLength(std::uint8_t code) const {
    const int len = commands()[code].requestLength;
    if (len == kAnnounced) {
        return announced_;
    }
    if (len == kServiceWrite) {
        // Ten bytes up to firmware 400 and eleven above, matching the extra leading byte that
        // onServiceWrite skips above 400.
        return firmware_ <= 400 ? 10 : 11;
    }
    return len;
}

void ControllerSim::frameInput(std::int64_t nowMs, std::vector<ReplyChunk>& out) {
    // A frame starts with a frame type, has a length known from its code and ends with its
    // checksum; anything else is dropped one byte at a time until a frame lines up again.
    while (!rx_.empty()) {
        const std::uint8_t type = rx_[0];
        // Only the two application frame types and the loader type can start a frame; any other
        // byte is collected for one "discarded" trace entry.
        if (type != kOwnFamily && type != kKzFamily && type != kLoaderFrame) {
            discarded_.push_back(type);
            rx_.erase(rx_.begin());
            continue;
        }
        // The code byte is needed before the length is known, so a lone type byte waits for more
        // input.
        if (rx_.size() < 2) {
            break;
        }
        const int len = type == kLoaderFrame ? loader_.requestLength(rx_[1]) : requestLength(rx_[1]);
        // Loader frames need at least type, code and sum; application frames need four bytes.
        // Length 0 (an unknown code) and an announced length above 255 both fail this test and
        // cost only the first byte.
        if (len < (type == kLoaderFrame ? 3 : 4) || len > 255) {
            discarded_.push_back(type);
            rx_.erase(rx_.begin());
            continue;
        }
        const auto n = static_cast<std::size_t>(len);
        // An incomplete frame stays in rx_ until more bytes arrive or it goes stale.
        if (rx_.size() < n) {
            break;
        }
        // On a bad sum only the first byte is dropped, so a real frame that starts inside the
        // rejected bytes can still be found on the next pass.
        if (checksum(rx_.data(), n - 1) != rx_[n - 1]) {
            discarded_.push_back(type);
            rx_.erase(rx_.begin());
            continue;
        }
        // Dropped bytes are traced before the frame that follows them, which keeps the trace in
        // line order.
        flushDiscarded(nowMs);
        Bytes frame(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
        handleFrame(frame, nowMs, out);
    }
    flushDiscarded(nowMs);
}

void ControllerSim::flushDiscarded(std::int64_t nowMs) {
    if (!discarded_.empty()) {
        addTrace(nowMs, Direction::Request, std::move(discarded_), "discarded");
        discarded_.clear();
    }
}

void ControllerSim::handleFrame(const Bytes& frame, std::int64_t nowMs,
                                std::vector<ReplyChunk>& out) {
    const Frame f{frame[0], frame[1], frame};
    const Command& cmd = commands()[f.code];
    // The loader path runs first: it claims every loader frame and, while the application is
    // erased, every other frame as well.
    if (handleLoaderFrame(frame, nowMs, out)) {
        return;
    }
    // Frames of the other accepted type are framed so the stream stays aligned, but they are not
    // answered.
    if (f.type != config_.family) {
        addTrace(nowMs, Direction::Request, frame, "ignored: other family");
        return;
    }
    // silentUntilMs_ is set by powerCycle(); frames that arrive before it are not answered.
    if (nowMs < silentUntilMs_) {
        addTrace(nowMs, Direction::Request, frame, "ignored: silent");
        return;
    }
    if (cmd.handler == nullptr) {
        addTrace(nowMs, Direction::Request, frame, "ignored: not supported");
        return;
    }
    // The tool repeats a request unchanged when its reply went wrong; a request that carries no
    // position (RPM-table chunks) must then not be executed twice.
    if (replayRepeats_ && lastReplyFaulted_ && frame == lastRequest_) {
        addTrace(nowMs, Direction::Request, frame, "repeated: previous reply sent again");
        send(lastReply_, nowMs, out);
        return;
    }
    addTrace(nowMs, Direction::Request, frame, "");
    // The countdown moves only on frames with the targeted code, thanks to the short-circuit. For
    // example, faultReplyTo(35, 3, Drop) drops the reply to the third code-35 request, and corrupt
    // faults arm a changed sum instead.
    if (targeted_.left > 0 && f.code == targeted_.code && --targeted_.left == 0) {
        if (targeted_.fault == ReplyFault::Drop) {
            dropCount_ = std::max(dropCount_, 1);
        } else {
            next_.corrupt = true;
        }
    }
    // Every reply starts by echoing the request's type and code; handlers append only their data.
    Bytes reply{f.type, f.code};
    // A handler that returns false leaves no reply, and lastRequest_ and lastReply_ keep their
    // previous values.
    if (!(this->*cmd.handler)(f, reply)) {
        return;
    }
    reply.push_back(checksum(reply.data(), reply.size()));
    // Kept so that a byte-identical repeat after a faulted reply can be answered from the cache.
    lastRequest_ = frame;
    lastReply_ = reply;
    send(std::move(reply), nowMs, out);
}

// ---------------------------------------------------------------------------------------------
// Boot loader

bool ControllerSim::handleLoaderFrame(const Bytes& frame, std::int64_t nowMs,
                                      std::vector<ReplyChunk>& out) {
    // Returns true when the frame has been dealt with here, whether it was answered or refused,
    // and false to hand it on to the application.
    if (frame[0] != kLoaderFrame) {
        // The application is gone while a load is incomplete: only the loader answers.
        if (loader_.applicationErased()) {
            addTrace(nowMs, Direction::Request, frame, "ignored: no application");
            return true;
        }
        return false;
    }
    if (nowMs < silentUntilMs_) {
        addTrace(nowMs, Direction::Request, frame, "ignored: silent");
        return true;
    }
    // The same repeat rule as the application path, applied before the loader sees the frame, so
    // the loader's own state does not move on a replayed frame.
    if (replayRepeats_ && lastReplyFaulted_ && frame == lastRequest_) {
        addTrace(nowMs, Direction::Request, frame, "repeated: previous reply sent again");
        send(lastReply_, nowMs, out);
        return true;
    }
    // An install is detected by comparing the loader's install count before and after handle().
    const int installs = loader_.installs();
    auto reply = loader_.handle(frame);
    addTrace(nowMs, Direction::Request, frame, reply ? "" : "ignored: refused by the loader");
    if (loader_.installs() != installs) {
        // A complete image: the application starts with its version.
        config_.versionText = loader_.installedVersion();
        firmware_ = parseVersion(config_.versionText);
    }
    if (!reply) {
        return true;
    }
    // Targeted faults apply to loader codes as well, counted the same way as in handleFrame.
    if (targeted_.left > 0 && frame[1] == targeted_.code && --targeted_.left == 0) {
        if (targeted_.fault == ReplyFault::Drop) {
            dropCount_ = std::max(dropCount_, 1);
        } else {
            next_.corrupt = true;
        }
    }
    reply->push_back(checksum(reply->data(), reply->size()));
    lastRequest_ = frame;
    lastReply_ = *reply;
    send(std::move(*reply), nowMs, out);
    // Called after send() has set lastReplyFaulted_, so the loader learns whether its reply
    // reached the line; a lost reply to a 134 is what lets the loader accept that record again.
    loader_.replySent(lastReplyFaulted_);
    return true;
}

void ControllerSim::powerCycle(std::int64_t nowMs, int offMs) {
    // Never shortens a silence already in force; the buffered input is lost and the loader forgets
    // any announced record.
    silentUntilMs_ = std::max(silentUntilMs_, nowMs + offMs);
    rx_.clear();
    loader_.powerLost();
    addTrace(nowMs, Direction::Request, {}, "power off for " + std::to_string(offMs) + " ms");
}

// ---------------------------------------------------------------------------------------------
// Faults

void ControllerSim::dropReplies(int count) {
    // Replaces any earlier count; negative counts become 0.
    dropCount_ = std::max(0, count);
}
void ControllerSim::corruptNextChecksum() {
    next_.corrupt = true;
}
void ControllerSim::faultReplyTo(int code, int nth, ReplyFault fault) {
    // A negative nth becomes 0, which never fires because the countdown needs left > 0.
    targeted_ = {code, std::max(nth, 0), fault};
}
void ControllerSim::wrongTypeEchoNext() {
    next_.wrongType = true;
}
void ControllerSim::wrongCodeEchoNext() {
    next_.wrongCode = true;
}
void ControllerSim::shortenNextReply(int bytesSent) {
    // Keeps only the first bytesSent bytes of the next reply, sum included, when that is fewer
    // than the reply holds.
    next_.shortTo = std::max(0, bytesSent);
}
void ControllerSim::appendToNextReply(int extraBytes) {
    next_.extra = std::max(0, extraBytes);
}
void ControllerSim::delayNextReply(int delayMs) {
    next_.delayMs = std::max(0, delayMs);
}

void ControllerSim::splitNextReply(int firstPartBytes, int pauseMs) {
    next_.splitAt = std::max(0, firstPartBytes);
    next_.splitPauseMs = std::max(0, pauseMs);
}

void ControllerSim::clearFaults() {
    // Clears fault settings only; the repeat cache and lastReplyFaulted_ are left as they are.
    dropCount_ = 0;
    next_ = {};
    targeted_ = {};
    wrongCheck_ = false;
    silentUntilMs_ = 0;
    unplugged_ = false;
    dropEvery_ = 0;
    corruptEvery_ = 0;
}

void ControllerSim::send(Bytes reply, std::int64_t nowMs, std::vector<ReplyChunk>& out) {
    // Dropped replies are counted too, so periodic drops and periodic corruption count along the
    // same sequence; with dropEvery_ = 3, replies 3, 6 and 9 are dropped.
    ++replyCount_;
    const bool periodicDrop =
        dropEvery_ > 0 && replyCount_ % static_cast<unsigned>(dropEvery_) == 0;
    if (dropCount_ > 0 || periodicDrop) {
        if (dropCount_ > 0) {
            --dropCount_;
        }
        // One-shot faults stay pending: they are meant for a reply that reaches the line.
        addTrace(nowMs, Direction::Reply, std::move(reply), "dropped");
        // A dropped reply counts as faulted, which arms the repeat path for an identical next
        // request.
        lastReplyFaulted_ = true;
        return;
    }

    // Takes the pending one-shot faults and resets them in one step, so each applies to one reply
    // only.
    const OneShotFaults f = std::exchange(next_, OneShotFaults{});
    const bool periodicCorrupt =
        corruptEvery_ > 0 && replyCount_ % static_cast<unsigned>(corruptEvery_) == 0;
    std::string note;
    auto addNote = [&note](const std::string& s) { note += note.empty() ? s : ", " + s; };
    bool faulted = false;

    if (f.wrongType || f.wrongCode) {
        if (f.wrongType) {
            // Swaps the two application types; any other type, such as the loader's 241, becomes
            // kOwnFamily.
            reply[0] = reply[0] == kOwnFamily ? kKzFamily : kOwnFamily;
            addNote("wrong type echo");
        }
        if (f.wrongCode) {
            reply[1] = static_cast<std::uint8_t>(reply[1] + 1);
            addNote("wrong code echo");
        }
        // Only the echo is wrong: the checksum matches the bytes sent.
        reply.back() = checksum(reply.data(), reply.size() - 1);
        faulted = true;
    }
    if (f.corrupt || periodicCorrupt) {
        // Adds one modulo 256 to the last byte, so the sum never matches.
        reply.back() = static_cast<std::uint8_t>(reply.back() + 1);
        addNote("corrupted checksum");
        faulted = true;
    }
    // Shortening comes after the sum has been set, so the cut bytes include the sum.
    if (f.shortTo >= 0 && static_cast<std::size_t>(f.shortTo) < reply.size()) {
        reply.resize(static_cast<std::size_t>(f.shortTo));
        addNote("short");
        faulted = true;
    }
    if (f.extra > 0) {
        // Trailing 0x55 bytes; on their own they do not mark the reply as faulted.
        reply.insert(reply.end(), static_cast<std::size_t>(f.extra), std::uint8_t{0x55});
        addNote("extra bytes");
    }
    if (f.delayMs > 0) {
        addNote("delayed " + std::to_string(f.delayMs) + " ms");
        faulted = faulted || f.delayMs >= kReplyTimeoutMs;
    }

    std::vector<ReplyChunk> chunks;
    // The first chunk goes out after delayMs and the second a further splitPauseMs later, since t
    // accumulates. For example, delay 100, split at 3, pause 350 sends at now+100 and now+450, and
    // the reply is faulted because 350 >= 300.
    if (f.splitAt > 0 && static_cast<std::size_t>(f.splitAt) < reply.size()) {
        const auto at = reply.begin() + f.splitAt;
        chunks.push_back({f.delayMs, Bytes(reply.begin(), at)});
        chunks.push_back({f.splitPauseMs, Bytes(at, reply.end())});
        addNote("split, pause " + std::to_string(f.splitPauseMs) + " ms");
        faulted = faulted || f.splitPauseMs >= kReadSilenceMs;
    } else {
        chunks.push_back({f.delayMs, std::move(reply)});
    }

    std::int64_t t = nowMs;
    for (auto& c : chunks) {
        t += c.delayMs;
        addTrace(t, Direction::Reply, c.bytes, note);
        out.push_back(std::move(c));
    }
    // This flag drives both repeat paths and the loader's replySent().
    lastReplyFaulted_ = faulted;
}

// ---------------------------------------------------------------------------------------------
// Trace

void ControllerSim::addTrace(std::int64_t timeMs, Direction dir, Bytes bytes, std::string note) {
    if (!config_.keepTrace) {
        return;
    }
    // When full, all but the newest half is erased; with a limit of 1000, 500 entries remain
    // before the new one is added.
    if (trace_.size() >= traceLimit_) {
        // Drop the older half at once so that trimming stays cheap.
        const std::size_t keep = traceLimit_ / 2;
        trace_.erase(trace_.begin(), trace_.end() - static_cast<std::ptrdiff_t>(keep));
    }
    trace_.push_back({timeMs, dir, std::move(bytes), std::move(note)});
}

std::string ControllerSim::traceText() const {
    std::string text;
    char buf[32];
    for (const auto& e : trace_) {
        // Time right-aligned in ten columns, then -> for requests and <- for replies, then the
        // bytes in hex and any note in brackets.
        std::snprintf(buf, sizeof buf, "%10lld %s", static_cast<long long>(e.timeMs),
                      e.direction == Direction::Request ? "->" : "<-");
        text += buf;
        for (auto b : e.bytes) {
            std::snprintf(buf, sizeof buf, " %02X", b);
            text += buf;
        }
        if (!e.note.empty()) {
            text += "  [" + e.note + "]";
        }
        text += '\n';
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// State access

void ControllerSim::setFuelState(int state) {
    // Values other than 1, 2 and 4 are ignored.
    if (state == 1 || state == 2 || state == 4) {
        fuelState_ = state;
    }
}

int ControllerSim::injectors() const {
    // Byte B of parameter 70, clamped to 1..injectorLimit(firmware_).
    return std::clamp<int>(params_[70][1], 1, injectorLimit(firmware_));
}

std::uint8_t ControllerSim::gasMask() const {
    // The low n bits set; 4 injectors give 0x0F. In state 4 a selection of 0x33 gives 0x03, and an
    // empty selection means every configured injector.
    const unsigned configured = (1u << injectors()) - 1u;
    switch (fuelState_) {
        case 4:
            return static_cast<std::uint8_t>(selectedGasMask_ != 0 ? selectedGasMask_ & configured
                                                                   : configured);
        case 2:
            return 0x01;  // switching over: the first injector already runs on gas
        default:
            return 0;
    }
}

std::array<std::uint8_t, 2> ControllerSim::parameter(int code) const {
    // The code is masked to 0..255, so any int indexes inside params_.
    return params_[static_cast<std::size_t>(code & 0xFF)];
}

void ControllerSim::setParameter(int code, std::uint8_t a, std::uint8_t b) {
    // Only parameter codes 65..176 are stored; any other code in a write is ignored.
    if (code >= 65 && code <= 176) {
        params_[static_cast<std::size_t>(code)] = {a, b};
    }
}

std::uint16_t ControllerSim::parameterWord(int code) const {
    const auto& p = params_[static_cast<std::size_t>(code)];
    // Byte A is the high byte of the word.
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void ControllerSim::freezeLive(const LiveValues& values) {
    frozenValues_ = values;
    frozen_ = true;
}

LiveValues ControllerSim::liveValuesAt(std::int64_t nowMs) {
    if (frozen_) {
        return frozenValues_;
    }
    EngineInputs in;
    in.firmware = firmware_;
    in.injectors = injectors();
    in.gasMask = gasMask();
    in.pressure1Bar = parameterWord(90);
    for (std::size_t k = 0; k < in.map.size(); ++k) {
        const int base = calibrationBase(static_cast<int>(k));
        // The petrol word has its top bit cleared before it reaches the engine model.
        in.map[k] = {parameterWord(base), parameterWord(base + 1), parameterWord(base + 2) & 0x7FFF};
    }
    LiveValues v = engine_.sample(nowMs, in);
    // Direct control changes the petrol times only while the car runs on gas (state 4).
    if (direct_.active() && fuelState_ == 4) {
        applyDirectControl(v, nowMs);
    }
    v.rpmRaw = rpmRawAtThreshold(v.rpmRaw, rpmThreshold(), config_.rpmSignalLowEdge,
                                 config_.rpmSignalHighEdge);
    // 0 and 0xFFFF pass unchanged; other values are scaled and clamped to 1..0xFFFE so they never
    // become one of those two. For example, raw 10000, prescaler 1 and 2 pulses per turn give
    // 5000.
    if (config_.rpmPulsesPerTurn > 0 && v.rpmRaw != 0 && v.rpmRaw != 0xFFFF) {
        // Byte B of parameter 69, clamped to 1..7; the factory value is 1.
        const long long prescaler = std::clamp<int>(params_[69][1], 1, 7);
        v.rpmRaw = static_cast<std::uint16_t>(
            std::clamp<long long>(v.rpmRaw * prescaler / config_.rpmPulsesPerTurn, 1, 0xFFFE));
    }
    return v;
}

int ControllerSim::rpmThreshold() const {
    // The low 10 bits of the word are the threshold code; bit 7 of the high byte is the
    // measurement flag.
    return (parameterWord(128) & 0x3FF) * 2500 / 1023;
}

void ControllerSim::setFactoryParameters() {
    const int fw = firmware_;
    const double k = pressureScale(fw);
    const int p1 = 1316;
    // Byte A takes the high byte and byte B the low byte.
    auto word = [this](int code, unsigned v) { setParameter(code, hi(v), lo(v)); };
    auto temp = [&word](int code, int celsius) {
        word(code, static_cast<unsigned>(ntcRawFromTenths(celsius * 10)));
    };
    auto press = [&](int code, int hundredths) {
        word(code, pressureRawFromHundredths(hundredths, p1, k));
    };
    // Stored as 30000000 / rpm with integer division, so 1800 becomes 16666.
    auto rpm = [&word](int code, int r) { word(code, static_cast<unsigned>(30000000 / r)); };

    word(95, 0x1234);
    word(90, p1);
    temp(65, 35);
    press(66, 50);
    rpm(67, 1800);
    press(68, 40);
    setParameter(69, 10, 1);  // 1 s, RPM source 1:1
    setParameter(70, 1, 4);   // first injector type, 4 injectors
    word(71, 32000);  // injector range 32 ms
    word(72, 2500);
    word(73, fw < 400 ? 280 : 560);
    word(74, fw < 400 ? 140 : 1120);
    // One tenth of parameter 74's value: 14 below firmware 400 and 112 from 400.
    word(75, (fw < 400 ? 140 : 1120) * 10 / 100);
    setParameter(79, 10, 1);     // save period, lambda 0 - 1 V
    setParameter(82, 10, 0x01);  // lambda sensor on
    setParameter(83, 1, 64);
    word(84, 0x4000 | 100);  // low-level warning, level 1 = 100
    word(85, 200);
    word(86, 300);
    word(87, 400);
    word(88, 500);
    word(89, 1500);
    temp(91, 60);
    setParameter(92, 5, 0x00);  // LPG, no automatic map correction
    word(128, 400 * 1023 / 2500);
    word(129, 10 * 100 / 4);
    rpm(130, 1500);
    rpm(131, 1200);
    rpm(132, 1000);
    rpm(133, 5000);
    // With a yellow wire these two codes hold byte pairs rather than RPM periods.
    if (hasYellowWire(fw)) {
        setParameter(134, 1, 0);
        setParameter(135, 10, 20);
    } else {
        rpm(134, 2000);
        rpm(135, 3000);
    }
    rpm(136, 4000);
    press(137, 50);
    for (int c = 138; c <= 145; ++c) {
        setParameter(c, 5, 0);  // no influence
    }
    press(146, 100);
    setParameter(147, 5, 0);
    setParameter(148, 5, 0);
    temp(149, 30);
    setParameter(150, 5, 0);
    setParameter(151, 5, 0);
    // 700, or 45 * 1023 / 500 = 92 after integer division.
    word(152, hasPowerInput(fw) ? 1400 / 2 : 45 * 1023 / 500);
    setParameter(153, 5, 0);
    word(154, 1288);
    word(155, 2000);
    temp(156, 40);
    word(157, 5000);
    temp(158, 45);
    setParameter(159, 0, 0);
    setParameter(163, 0, 128);
    setParameter(164, 0, 128);
    press(165, 300);
    rpm(166, 1100);
    setParameter(167, 0, 128);
    rpm(168, 3000);
    word(169, 0);
    press(170, 250);
    press(171, 150);
    setParameter(172, 10, 10);
    temp(173, 20);
    setParameter(174, 5, 0);
    // This overrides the 174 written just above. The module is enabled directly, because
    // setParameter() does not call obdParameterWritten().
    if (hasObd(fw)) {
        // A controller with the OBD module fitted has it on, following the short trim.
        setParameter(174, 5, 0x01 | 0x04);
        obd_.setEnabled(true, 0);
    }
    setParameter(175, 20, 10);
    word(176, 0);
    // The calibration map as shipped, right for the simulated engine.
    const CalibrationPoints shipped = shippedMap();
    for (int k9 = 0; k9 < 9; ++k9) {
        const auto& point = shipped[static_cast<std::size_t>(k9)];
        const int base = calibrationBase(k9);
        word(base, static_cast<unsigned>(point.factor));
        word(base + 1, static_cast<unsigned>(point.gas));
        word(base + 2, static_cast<unsigned>(point.petrol));
    }
    for (int c : {115, 116, 117, 127}) {
        setParameter(c, 128, 128);  // adjustment factors 1.00
    }
}

void ControllerSim::putWord(Bytes& out, std::uint16_t value) const {
    // From firmware 400 on, words go out low byte first; earlier firmware sends the high byte
    // first.
    if (firmware_ >= 400) {
        out.push_back(lo(value));
        out.push_back(hi(value));
    } else {
        out.push_back(hi(value));
        out.push_back(lo(value));
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

bool ControllerSim::onHandshake(const Frame& f, Bytes& reply) {
    // The handshake reports the same clamped identification length that onIdentification uses.
    const auto len = static_cast<std::uint8_t>(std::clamp(config_.identLength, 3, 252));
    reply.push_back(len);
    if (f.type == kOwnFamily) {
        // Only one of the two application types gets a check byte, computed from the two request
        // data bytes.
        std::uint8_t chk = handshakeCheck(f.bytes[2], f.bytes[3]);
        if (wrongCheck_) {
            // XORing with 0x5A makes the check wrong while keeping the frame's sum valid.
            chk = static_cast<std::uint8_t>(chk ^ 0x5A);
        }
        reply.push_back(chk);
    }
    return true;
}

bool ControllerSim::onModeSwitch(const Frame& f, Bytes&) {
    // Switching the car ends a direct-injection control.
    direct_.end();
    const std::uint8_t b2 = f.bytes[2];
    const std::uint8_t b3 = f.bytes[3];
    // The state is the low three bits of b3; b3 = 0x34 gives state 4 with injectors 1 and 2
    // selected.
    const int state = b3 & 0x07;
    if (state != 1 && state != 2 && state != 4) {
        return true;  // acknowledged, nothing to switch to
    }
    fuelState_ = state;
    if (state == 4) {
        // Injectors 1-4 selected in the high nibble of b3, 5-8 in the high nibble of b2.
        selectedGasMask_ = static_cast<std::uint8_t>((b3 >> 4) | (b2 & 0xF0));
    } else {
        selectedGasMask_ = 0;
    }
    if (state == 1) {
        // The stroke flag changes only on a switch to state 1.
        stroke_ = (b3 & 0x80) != 0;
    }
    return true;
}

bool ControllerSim::onLiveData(const Frame& f, Bytes& reply) {
    const LiveValues v = liveValuesAt(nowMs_);
    const std::uint8_t mask = gasMask();
    // A running injection-type detection ends after a few polls: the controller finds the
    // configured type, stores it and reports "data saved" once.
    bool dataSaved = false;
    // Counts down on each live poll; on the poll that reaches 0, bits 0x24 of parameter 82's byte
    // B are cleared and replaced by the detected type's bit. This one reply carries the saved
    // flag.
    if (detectionPolls_ > 0 && --detectionPolls_ == 0) {
        std::uint8_t flags = static_cast<std::uint8_t>(params_[82][1] & ~0x24u);
        if (config_.detectedInjection == SimConfig::Injection::NonSequential) {
            flags |= 0x20;
        } else if (config_.detectedInjection == SimConfig::Injection::Mono) {
            flags |= 0x04;
        }
        params_[82][1] = flags;
        dataSaved = true;
    }
    const bool newLayout = firmware_ >= 400;
    // Filled high byte first at reply positions; the new layout's byte order is applied later by a
    // pairwise swap.
    Bytes d(newLayout ? 92 : 54, 0);  // d[i] is reply byte i + 2, high byte first
    auto put8 = [&d](int pos, unsigned v8) { d[static_cast<std::size_t>(pos - 2)] = lo(v8); };
    auto put16 = [&put8](int pos, unsigned v16) {
        put8(pos, hi(v16));
        put8(pos + 1, lo(v16));
    };
    auto putBits = [&put8](int pos, unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            put8(pos + i, (value >> (8 * (bytes - 1 - i))) & 0xFF);
        }
    };
    auto onGas = [mask](int injector) { return (mask >> injector) & 1u; };
    std::array<std::uint16_t, 8> gas = v.gasUs;
    if (f.type == kKzFamily && firmware_ == 160) {
        // This firmware reports the on-gas flags of injectors 1-4 in bit 15 of their gas times.
        for (int i = 0; i < 4; ++i) {
            if (onGas(i)) {
                gas[static_cast<std::size_t>(i)] |= 0x8000;
            }
        }
    }

    put16(2, v.rpmRaw);
    // Bits 0-1 hold the top bits of the vaporizer temperature, bit 3 the stroke flag and bits 4-6
    // the fuel state.
    put8(4, ((v.vaporizerTempRaw >> 8) & 3) | (v.extraStatusA & 0x84) | (stroke_ ? 0x08 : 0) |
                (static_cast<unsigned>(fuelState_) << 4));
    put8(5, v.vaporizerTempRaw & 0xFF);
    put8(6, ((v.gasTempRaw >> 8) & 3) | (v.extraStatusB & 0x3C) | (dataSaved ? 0x10 : 0) |
                (v.pressureNormal ? 0x40 : 0) | (v.engineRunning ? 0x80 : 0));
    put8(7, v.gasTempRaw & 0xFF);
    // Injectors 5 and 6 sit in bits 2-3 and injectors 1 to 4 in bits 4-7.
    put8(8, ((v.levelRaw >> 8) & 3) | onGas(4) << 2 | onGas(5) << 3 | onGas(0) << 4 |
                onGas(1) << 5 | onGas(2) << 6 | onGas(3) << 7);
    put8(9, v.levelRaw & 0xFF);
    put16(10, v.vaporizerPressureRaw);
    put16(12, v.manifoldPressureRaw);
    put16(14, v.lambdaRaw);
    put8(16,
         ((v.insideTempRaw >> 8) & 3) | (v.extraStatusD & 0x04) | onGas(6) << 6 | onGas(7) << 7);
    put8(17, v.insideTempRaw & 0xFF);
    put16(18, v.supplyRaw);
    for (int i = 0; i < 4; ++i) {
        put16(20 + 2 * i, v.petrolUs[static_cast<std::size_t>(i)]);
        put16(28 + 2 * i, gas[static_cast<std::size_t>(i)]);
    }
    put8(36, errors_[0]);
    put8(37, errors_[1]);
    if (!newLayout) {
        put8(38, v.levelModeValue);
        put8(39, v.levelModeState);
        putBits(40, v.consumption, 4);
        for (int i = 0; i < 4; ++i) {
            putBits(44 + 3 * i, v.diagram[static_cast<std::size_t>(i)] & 0xFFFFFF, 3);
        }
    } else {
        put16(38, v.petrolUs[4]);
        put16(40, v.petrolUs[5]);
        put16(42, gas[4]);
        put16(44, gas[5]);
        putBits(46, v.consumption, 4);
        put8(50, v.levelModeState);
        put8(51, v.levelModeValue);
        for (int i = 0; i < 6; ++i) {
            putBits(52 + 4 * i, v.diagram[static_cast<std::size_t>(i)], 4);
        }
        put16(76, v.lambda2Raw);
        put16(78, v.petrolUs[6]);
        put16(80, v.petrolUs[7]);
        put16(82, gas[6]);
        put16(84, gas[7]);
        putBits(86, v.diagram[6], 4);
        putBits(90, v.diagram[7], 4);
    }
    // Truncated or zero-padded to the configured length, which can differ from the layout's own
    // size.
    d.resize(static_cast<std::size_t>(liveLength()), 0);
    if (newLayout) {
        // From firmware 400 on every 16-bit word goes out low byte first.
        for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
            std::swap(d[i], d[i + 1]);
        }
    }
    reply.insert(reply.end(), d.begin(), d.end());
    return true;
}

bool ControllerSim::onConfigRead(const Frame&, Bytes& reply) {
    Bytes d;
    for (int code : fullParameterList(firmware_)) {
        const auto& p = params_[static_cast<std::size_t>(code)];
        // From firmware 400 word parameters go out low byte first, while byte-pair parameters keep
        // A before B.
        if (firmware_ >= 400 && !isBytePairParameter(code, firmware_)) {
            d.push_back(p[1]);
            d.push_back(p[0]);
        } else {
            d.push_back(p[0]);
            d.push_back(p[1]);
        }
    }
    // Cut or zero-padded to configLength(), which may be configured differently from the list
    // size.
    d.resize(static_cast<std::size_t>(configLength()), 0);
    reply.insert(reply.end(), d.begin(), d.end());
    return true;
}

bool ControllerSim::onClearErrors(const Frame&, Bytes&) {
    errors_ = {0, 0};
    return true;
}

bool ControllerSim::onNameRead(const Frame&, Bytes& reply) {
    reply.insert(reply.end(), carName_.begin(), carName_.end());
    return true;
}

bool ControllerSim::onNameWrite(const Frame& f, Bytes&) {
    std::copy_n(f.bytes.begin() + 2, carName_.size(), carName_.begin());
    return true;
}

bool ControllerSim::onIdentification(const Frame&, Bytes& reply) {
    // The length byte counts itself, so len - 1 data bytes follow it; with len 3 only two bytes of
    // the name are sent.
    const int len = std::clamp(config_.identLength, 3, 252);
    const int fw = firmware_;
    const bool obd = hasObd(fw);
    Bytes d;  // from reply byte 3
    putText(d, config_.name, 16);
    putText(d, config_.ident, 10);
    putText(d, config_.versionText, 4);
    for (std::uint32_t minutes : {config_.workGasMinutes, config_.workPetrolMinutes}) {
        // Each minute counter goes out as three bytes, high first; higher bits are dropped.
        d.push_back(static_cast<std::uint8_t>((minutes >> 16) & 0xFF));
        d.push_back(hi(minutes));
        d.push_back(lo(minutes));
    }
    d.push_back(static_cast<std::uint8_t>(liveLength()));
    d.push_back(static_cast<std::uint8_t>(configLength()));
    d.push_back(static_cast<std::uint8_t>(calibrationLength()));
    d.push_back(static_cast<std::uint8_t>(adjustLength()));
    d.push_back(static_cast<std::uint8_t>(mapLength()));
    d.push_back(0);
    d.push_back(0);
    d.push_back(lengthByte(config_.obdDataLength, obd ? 34 : 0));
    d.push_back(lengthByte(config_.obdStatusLength, obd && fw >= 400 ? 64 : 0));
    // Cuts or zero-pads the fields to the announced length.
    d.resize(static_cast<std::size_t>(len - 1), 0);
    reply.push_back(static_cast<std::uint8_t>(len));
    reply.insert(reply.end(), d.begin(), d.end());
    return true;
}

bool ControllerSim::onAnnounce(const Frame& f, Bytes&) {
    // High byte first; this becomes the request length of codes 50, 51, 52 and 54 until the next
    // announcement.
    announced_ = f.bytes[2] << 8 | f.bytes[3];
    return true;
}

bool ControllerSim::onConfigWrite(const Frame& f, Bytes&) {
    const std::size_t end = f.bytes.size() - 1;  // checksum
    // Reads triples of code, A and B up to the sum, ignoring a partial one. A 12-byte frame has
    // end 11 and holds triples at 2, 5 and 8.
    for (std::size_t i = 2; i + 3 <= end; i += 3) {
        setParameter(f.bytes[i], f.bytes[i + 1], f.bytes[i + 2]);
    }
    return true;
}

bool ControllerSim::onParameterWrite(const Frame& f, Bytes&) {
    // Counts writes of parameter 128 that set the measurement flag, bit 7 of the high byte.
    if (f.code == 128 && (f.bytes[2] & 0x80) != 0) {
        ++measurementWrites_;
    }
    setParameter(f.code, f.bytes[2], f.bytes[3]);
    // Lets a write of parameter 174 switch the OBD module on or off.
    obdParameterWritten(f.code);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Calibration, map points, adjustment

namespace {

bool isCalibrationCode(int code) {
    // Code 95 passes both this filter and the adjustment filter.
    return (code >= 97 && code <= 114) || (code >= 118 && code <= 126) || code == 95;
}

bool isAdjustCode(int code) {
    return (code >= 115 && code <= 117) || code == 127 || code == 95;
}

constexpr std::array<int, 4> kAdjustCodes = {115, 116, 117, 127};

// Default axes of the two table sizes a controller starts with.
constexpr std::array<int, 13> kColumns13 = {0,    500,  1000, 1500, 2000, 2500, 3000,
                                            3500, 4000, 4500, 5000, 5500, 6000};
constexpr std::array<int, 8> kColumns8 = {0, 500, 1000, 1500, 2000, 2500, 3000, 4000};
constexpr std::array<int, 12> kRows12 = {0, 1, 2, 3, 4, 5, 7, 9, 12, 15, 18, 22};  // ms

std::size_t rpmImageSize(int cols, int rows) {
    // Two bytes per column, one byte per row and one factor per cell; 8 × 12 gives 16 + 12 + 96 =
    // 124.
    return static_cast<std::size_t>(2 * cols + rows + cols * rows);
}

}  // namespace

template <typename Accept>
void ControllerSim::storeTriples(const Frame& f, Accept accept) {
    const std::size_t end = f.bytes.size() - 1;  // checksum
    for (std::size_t i = 2; i + 3 <= end; i += 3) {
        // Same triple layout as onConfigWrite, but codes the filter rejects are skipped.
        if (accept(f.bytes[i])) {
            setParameter(f.bytes[i], f.bytes[i + 1], f.bytes[i + 2]);
        }
    }
}

void ControllerSim::setFactoryTables() {
    // A few bands already collected, as after a short drive: on gas the petrol computer asks for
    // slightly more time at higher load (a lean mixture there).
    const std::array<std::uint8_t, 8> petrol = {22, 26, 30, 36, 42, 49, 57, 66};
    const std::array<std::uint8_t, 6> gas = {22, 26, 31, 37, 44, 52};
    const auto n = static_cast<std::size_t>(mapLength());
    petrolMap_.assign(n, 0);
    gasMap_.assign(n, 0);
    // The bands start at index 5 and are clipped when the map is shorter.
    for (std::size_t i = 0; i < petrol.size() && 5 + i < n; ++i) {
        petrolMap_[5 + i] = petrol[i];
    }
    for (std::size_t i = 0; i < gas.size() && 5 + i < n; ++i) {
        gasMap_[5 + i] = gas[i];
    }

    // Firmware without an RPM table keeps an empty image and zero sizes.
    if (!hasRpmTable(firmware_)) {
        return;
    }
    const bool fixed = hasFixedSizeRpmTable(firmware_);
    rpmCols_ = fixed ? 8 : 13;
    rpmRows_ = fixed ? 12 : 24;
    rpmImage_.clear();
    for (int c = 0; c < rpmCols_; ++c) {
        const int rpm = fixed ? kColumns8[static_cast<std::size_t>(c)]
                              : kColumns13[static_cast<std::size_t>(c)];
        // Column 0 is stored as 0xFFFF; the others as 30000000 / rpm, so 500 becomes 60000, in the
        // firmware's word order.
        putWord(rpmImage_, rpm == 0 ? 0xFFFF : static_cast<std::uint16_t>(30000000 / rpm));
    }
    for (int r = 0; r < rpmRows_; ++r) {
        const int ms = fixed ? kRows12[static_cast<std::size_t>(r)] : r;
        // ms * 10 kept in one byte, so 22 ms is stored as 220.
        rpmImage_.push_back(lo(static_cast<unsigned>(ms * 10)));
    }
    // Every cell is filled with 128.
    rpmImage_.resize(rpmImageSize(rpmCols_, rpmRows_), 128);  // every factor 1.00
}

void ControllerSim::setMapPoints(MapSide side, std::vector<std::uint8_t> bands) {
    // Padded or cut to the map length so that reads stay a fixed size.
    bands.resize(static_cast<std::size_t>(mapLength()), 0);
    (side == MapSide::Gas ? gasMap_ : petrolMap_) = std::move(bands);
}

bool ControllerSim::onCalibrationRead(const Frame&, Bytes& reply) {
    Bytes d;
    for (int k = 0; k < 9; ++k) {
        const int base = calibrationBase(k);
        for (int code = base; code < base + 3; ++code) {
            putWord(d, parameterWord(code));
        }
    }
    d.resize(static_cast<std::size_t>(calibrationLength()), 0);
    reply.insert(reply.end(), d.begin(), d.end());
    return true;
}

bool ControllerSim::onCalibrationWrite(const Frame& f, Bytes&) {
    storeTriples(f, isCalibrationCode);
    return true;
}

bool ControllerSim::onMapRead(const Frame& f, Bytes& reply) {
    // Code 39 reads the gas map and 40 the petrol map; codes 41 and 42 below clear them in the
    // same way.
    const Bytes& map = f.code == 39 ? gasMap_ : petrolMap_;
    reply.insert(reply.end(), map.begin(), map.end());
    return true;
}

bool ControllerSim::onMapClear(const Frame& f, Bytes& reply) {
    Bytes& map = f.code == 41 ? gasMap_ : petrolMap_;
    std::fill(map.begin(), map.end(), std::uint8_t{0});
    reply.insert(reply.end(), map.begin(), map.end());
    return true;
}

bool ControllerSim::onAdjustRead(const Frame&, Bytes& reply) {
    Bytes d;
    for (int code : kAdjustCodes) {
        const auto& p = params_[static_cast<std::size_t>(code)];
        d.push_back(p[0]);
        d.push_back(p[1]);
    }
    // Below firmware 400 the length of 4 keeps only codes 115 and 116; 128 pads only a longer
    // configured length.
    d.resize(static_cast<std::size_t>(adjustLength()), 128);
    reply.insert(reply.end(), d.begin(), d.end());
    return true;
}

bool ControllerSim::onAdjustWrite(const Frame& f, Bytes&) {
    storeTriples(f, isAdjustCode);
    return true;
}

// ---------------------------------------------------------------------------------------------
// RPM table

bool ControllerSim::onTableSizeWrite(const Frame& f, Bytes&) {
    if (!hasRpmTable(firmware_)) {
        return false;
    }
    const int cols = f.bytes[2];
    const int rows = f.bytes[3];
    // Fixed-size firmware accepts only 8 × 12; the others accept 2..13 columns and an even number
    // of rows from 2 to 24.
    const bool fits = hasFixedSizeRpmTable(firmware_)
                          ? cols == 8 && rows == 12
                          : cols >= 2 && cols <= 13 && rows >= 2 && rows <= 24 && rows % 2 == 0;
    // A size the controller cannot hold is acknowledged, but the chunks after it are not kept.
    rpmWriting_ = fits;
    rpmPendingCols_ = cols;
    rpmPendingRows_ = rows;
    rpmIncoming_.clear();
    return true;
}

bool ControllerSim::onTableSizeRead(const Frame&, Bytes& reply) {
    if (!hasRpmTable(firmware_)) {
        return false;
    }
    reply.push_back(static_cast<std::uint8_t>(rpmCols_));
    reply.push_back(static_cast<std::uint8_t>(rpmRows_));
    rpmReadPos_ = 0;
    return true;
}

bool ControllerSim::onTableWrite(const Frame& f, Bytes&) {
    if (!hasRpmTable(firmware_)) {
        return false;
    }
    if (!rpmWriting_) {
        return true;
    }
    // The image starts with the two counts again, then the table as 55 reads it back.
    const std::size_t total = 2 + rpmImageSize(rpmPendingCols_, rpmPendingRows_);
    const std::size_t room = total - rpmIncoming_.size();
    const auto data = f.bytes.begin() + 2;
    // The chunk's data lies between code and sum; bytes beyond the image are ignored, so
    // rpmIncoming_ never exceeds total.
    const auto n = std::min(room, f.bytes.size() - 3);
    rpmIncoming_.insert(rpmIncoming_.end(), data, data + static_cast<std::ptrdiff_t>(n));
    if (rpmIncoming_.size() < total) {
        return true;
    }
    rpmWriting_ = false;
    // An image whose leading counts disagree with the announced size is discarded, although each
    // of its chunks was acknowledged.
    if (rpmIncoming_[0] == rpmPendingCols_ && rpmIncoming_[1] == rpmPendingRows_) {
        rpmCols_ = rpmPendingCols_;
        rpmRows_ = rpmPendingRows_;
        rpmImage_.assign(rpmIncoming_.begin() + 2, rpmIncoming_.end());
        rpmReadPos_ = 0;
    }
    rpmIncoming_.clear();
    return true;
}

bool ControllerSim::onTableRead(const Frame& f, Bytes& reply) {
    if (!hasRpmTable(firmware_)) {
        return false;
    }
    // Reads continue from rpmReadPos_, which a size read or a completed write resets to 0; past
    // the end each byte reads as 0xFF.
    const std::size_t count = f.bytes[2];
    for (std::size_t i = 0; i < count; ++i) {
        reply.push_back(rpmReadPos_ < rpmImage_.size() ? rpmImage_[rpmReadPos_] : 0xFF);
        rpmReadPos_ = std::min(rpmReadPos_ + 1, rpmImage_.size());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Control word, password, service interval

bool ControllerSim::onControlWord(const Frame& f, Bytes&) {
    // High byte first; every word is also logged in controlWords_.
    controlWord_ = static_cast<std::uint16_t>(f.bytes[2] << 8 | f.bytes[3]);
    controlWords_.push_back(controlWord_);
    if (controlWord_ & 0x01) {
        // Starts the injection-type detection that onLiveData completes on the third following
        // live poll.
        detectionPolls_ = 3;
    }
    if (controlWord_ & 0x02) {
        params_[164][0] = 0;  // emergency-gas start counter
    }
    if (controlWord_ & 0x04) {
        obd_.clearFactors();
    }
    return true;
}

bool ControllerSim::onPasswordWrite(const Frame& f, Bytes&) {
    std::copy_n(f.bytes.begin() + 2, password_.size(), password_.begin());
    return true;
}

bool ControllerSim::onPasswordRead(const Frame&, Bytes& reply) {
    reply.insert(reply.end(), password_.begin(), password_.end());
    return true;
}

bool ControllerSim::onServiceWrite(const Frame& f, Bytes&) {
    // Written high byte first in every firmware; above 400 after a leading unused byte.
    const std::size_t at = firmware_ > 400 ? 3 : 2;
    const Bytes& b = f.bytes;
    service_.speed = b[at];
    service_.setPoint = static_cast<std::uint16_t>(b[at + 1] << 8 | b[at + 2]);
    service_.blocked = (b[at + 3] & 0x80) != 0;
    // The counter takes 31 bits; the top bit of its first byte is the blocked flag.
    service_.counter = static_cast<std::uint32_t>(b[at + 3] & 0x7F) << 24 |
                       static_cast<std::uint32_t>(b[at + 4]) << 16 |
                       static_cast<std::uint32_t>(b[at + 5]) << 8 | b[at + 6];
    return true;
}

bool ControllerSim::onServiceRead(const Frame&, Bytes& reply) {
    // The leading zero byte appears only above firmware 400, while putWord() turns low byte first
    // at 400. Firmware 400 therefore sends no leading byte but low-first words.
    if (firmware_ > 400) {
        reply.push_back(0);
    }
    reply.push_back(service_.speed);
    // Rebuilds the counter with the blocked flag in bit 31 before splitting it into two words.
    const std::uint32_t c = (service_.counter & 0x7FFFFFFFu) | (service_.blocked ? 1u << 31 : 0u);
    putWord(reply, service_.setPoint);
    putWord(reply, static_cast<std::uint16_t>(c >> 16));
    putWord(reply, static_cast<std::uint16_t>(c & 0xFFFF));
    return true;
}

}  // namespace kx::sim

// ---------------------------------------------------------------------------------------------
// OBD module

namespace kx::sim {

namespace {

int obdHex(std::uint8_t c) {
    // A character that is not a hex digit counts as 0.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

void ControllerSim::obdParameterWritten(int code) {
    // Bit 0 of parameter 174's byte B switches the module on.
    if (code == 174 && hasObd(firmware_)) {
        // Enabled or disabled at the current simulated time, following bit 0 of byte B.
        obd_.setEnabled((params_[174][1] & 0x01) != 0, nowMs_);
    }
}

bool ControllerSim::onObdSetup(const Frame& f, Bytes&) {
    if (!hasObd(firmware_)) {
        return false;
    }
    std::array<int, 6> pids{};
    for (std::size_t k = 0; k < pids.size(); ++k) {
        // Six PIDs from ASCII hex pairs at bytes 4-5 through 14-15; "0C", for example, gives 12.
        pids[k] = obdHex(f.bytes[4 + 2 * k]) * 16 + obdHex(f.bytes[5 + 2 * k]);
    }
    obd_.configure(f.bytes[2], pids);
    return true;
}

bool ControllerSim::onObdStatus(const Frame&, Bytes& reply) {
    if (!hasObd(firmware_)) {
        return false;
    }
    const int length = lengthByte(config_.obdDataLength, 34);
    ObdEngineState e;
    e.rpm = engine_.rpm();
    e.revving = engine_.revving();
    e.running = engine_.running();
    e.nowMs = nowMs_;
    const auto data = obd_.statusBlock(e, firmware_, length);
    reply.insert(reply.end(), data.begin(), data.end());
    return true;
}

bool ControllerSim::onObdRequest(const Frame& f, Bytes&) {
    if (!hasObd(firmware_)) {
        return false;
    }
    std::string text;
    // Up to four characters from bytes 2..5, stopping at the first zero byte.
    for (std::size_t i = 2; i < 6 && f.bytes[i] != 0; ++i) {
        text += static_cast<char>(f.bytes[i]);
    }
    obd_.request(text, nowMs_);
    return true;
}

bool ControllerSim::onObdText(const Frame&, Bytes& reply) {
    // The text block also needs firmware 400 or later.
    if (!hasObd(firmware_) || firmware_ < 400) {
        return false;
    }
    const auto data = obd_.textReply(lengthByte(config_.obdStatusLength, 64));
    reply.insert(reply.end(), data.begin(), data.end());
    return true;
}

// --- Direct-injection control -------------------------------------------------------------------

bool ControllerSim::onDirectControl(const Frame& f, Bytes&) {
    if (!hasInnovational(firmware_)) {
        // Returning false makes handleFrame send no reply.
        return false;  // firmware without the control does not answer
    }
    direct_.take(f.bytes, nowMs_);
    return true;
}

void ControllerSim::applyDirectControl(LiveValues& v, std::int64_t nowMs) const {
    // Only the first n injectors are used, and only those with a non-zero pulse count toward the
    // mean.
    const int n = std::clamp(injectors(), 1, 8);
    long long sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (v.petrolUs[static_cast<std::size_t>(i)] != 0) {
            sum += v.petrolUs[static_cast<std::size_t>(i)];
            ++count;
        }
    }
    if (count == 0) {
        return;  // no petrol pulses to answer with
    }
    // Every pulse moves by the same amount: the alternating jitter stays, and the mean becomes
    // the answer.
    const int target = direct_.petrolTime(engine_.petrolDemandUs(), nowMs, config_.directControl);
    // One shift for every pulse: pulses of 3000 and 3100 with target 3500 have mean 3050 and shift
    // 450, giving 3450 and 3550.
    const int shift = target - static_cast<int>(sum / count);
    for (int i = 0; i < n; ++i) {
        auto& t = v.petrolUs[static_cast<std::size_t>(i)];
        if (t != 0) {
            // The clamp keeps kJitterUs of room at both ends of the 16-bit range.
            t = static_cast<std::uint16_t>(std::clamp(int(t) + shift, EngineModel::kJitterUs + 1,
                                                      65535 - EngineModel::kJitterUs));
        }
    }
}

}  // namespace kx::sim
