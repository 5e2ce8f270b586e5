/*
 * Encodes and decodes the controller's service interval frames and keeps the interval in the
 * configuration record in step with its window and the status line. A reply passes through
 * decodeServiceReply into DecodeService, which copies speed, set point, block flag and counter
 * into the record, then raises or clears the notices and fills the window through showValues.
 * Window events edit the record directly. Set and Disable rewrite the counter and ask for
 * operation 30, and Refresh asks for 31; all three do nothing without a connected controller. The
 * set point is in hours and the counter in minutes.
 */
#include "config/service_interval.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/configuration.h"

namespace kx {
namespace {

// The counter's top bit carries the block flag, and the lower 31 bits hold the minutes left.
constexpr std::uint32_t BlockBit = 0x80000000u;
constexpr std::uint32_t CounterMask = 0x7FFFFFFFu;

// The cast keeps only the low 8 bits of the shifted value.
std::uint8_t byteOf(std::uint32_t v, int shift) {
    return static_cast<std::uint8_t>(v >> shift);
}

// Values from a file may be far out of range; the product must not overflow.
int mileageOf(std::int32_t hours, std::int32_t speed) {
    // Negative inputs count as zero, and the product is taken in 64 bits and capped: 100000 hours
    // at 100000 km/h would be 10^10 km, so it yields 2147483647.
    const long long km = static_cast<long long>(std::max(hours, 0)) * std::max(speed, 0);
    return static_cast<int>(std::min<long long>(km, 0x7FFFFFFF));
}

}  // namespace

int serviceFrameLength(int firmware) {
    return firmware > 400 ? 11 : 10;
}

std::vector<std::uint8_t> encodeServiceWrite(const Configuration_Class& r, int firmware) {
    // Values from a file are not range-checked: clamp rather than let them wrap.
    const auto speed = static_cast<std::uint32_t>(std::clamp(r.Service_Time_Speed, 0, 255));
    // Hours are clamped to what two bytes can carry. Times 60 gives minutes, e.g. 500 hours is
    // 30000 minutes, which are masked to 31 bits before the flag is or-ed in.
    const auto hours = static_cast<std::uint32_t>(std::clamp(r.Service_Time, 0, 0xFFFF));
    const std::uint32_t c = (hours * 60u & CounterMask) | (r.Service_Time_Block ? BlockBit : 0u);
    std::vector<std::uint8_t> data;
    if (firmware > 400) {
        data.push_back(0);
    }
    // Speed, then hours high byte first, then the counter most significant byte first, on every
    // firmware.
    data.push_back(static_cast<std::uint8_t>(speed));
    data.push_back(byteOf(hours, 8));
    data.push_back(byteOf(hours, 0));
    for (int shift : {24, 16, 8, 0}) {
        data.push_back(byteOf(c, shift));
    }
    return data;
}

std::optional<ServiceReading> decodeServiceReply(ByteReader reply, int firmware) {
    // Skips the header before the speed byte, one byte more above firmware 400 to match the longer
    // frame.
    reply.seek(firmware > 400 ? 3 : 2);
    const auto speed = reply.u8();
    std::optional<std::uint16_t> setPoint;
    std::optional<std::uint32_t> counter;
    // Below firmware 400 the words are big-endian and the counter is one 32-bit value. Otherwise,
    // words 0x8000 then 0x01E0 give 0x800001E0, which means blocked with 480 minutes left.
    if (firmware < 400) {
        setPoint = reply.u16be();
        counter = reply.u32be();
    } else {
        setPoint = reply.u16le();
        const auto high = reply.u16le();
        const auto low = reply.u16le();
        // A half that did not arrive leaves the counter empty, and the malformed reader rejects
        // the reply below.
        if (high && low) {
            counter = static_cast<std::uint32_t>(*high) << 16 | *low;
        }
    }
    if (reply.malformed()) {
        return std::nullopt;
    }
    ServiceReading r;
    // The block flag is split off the raw counter, so `counter` holds minutes only.
    const std::uint32_t c = counter.value_or(0);
    r.speed = speed.value_or(0);
    r.setPoint = setPoint.value_or(0);
    r.block = (c & BlockBit) != 0;
    r.counter = c & CounterMask;
    return r;
}

// --- ServiceIntervalControl ---

bool ServiceIntervalControl::due() const {
    // A set point of 0 means the interval is off, so a zero counter then is not due.
    return record_.Service_Time > 0 && record_.Service_Time_Cnt == 0;
}

int ServiceIntervalControl::setPoint() const {
    return record_.Service_Time;
}

bool ServiceIntervalControl::block() const {
    return record_.Service_Time_Block;
}

ServiceIntervalControl::ServiceIntervalControl(Parts parts)
    : record_(parts.record),
      connection_(parts.connection),
      run_(parts.run),
      statusLine_(parts.statusLine),
      text_(std::move(parts.text)) {}

std::string ServiceIntervalControl::text(const std::string& key) const {
    // Without a text source the key itself is shown.
    return text_ ? text_(key) : key;
}

void ServiceIntervalControl::pushStatus(const std::string& key) {
    // Notices are pushed under StatusPair but removed by their translated text, so both must go
    // through the same lookup.
    statusLine_.PushStatus(StatusPair, text(key));
}

void ServiceIntervalControl::removeStatus(const std::string& key) {
    statusLine_.RemoveStatus(text(key));
}

bool ServiceIntervalControl::canWrite() const {
    return run_.ControllerConnected;
}

std::string ServiceIntervalControl::remainsText() const {
    char hours[32];
    // Minutes to hours, e.g. 90 minutes shows 1.50.
    std::snprintf(hours, sizeof hours, "%.2f", record_.Service_Time_Cnt / 60.0);
    const std::string caption = text("Label_CFG_ST_Remains");
    return caption + " " + hours;
}

void ServiceIntervalControl::DecodeService(const Reply& reply) {
    // The layout follows the firmware version held by the connection at the moment the reply
    // arrives.
    const auto r = decodeServiceReply(reply.reader(), connection_.FirmwareVersion);
    if (!r) {
        return;
    }
    record_.Service_Time_Speed = r->speed;
    record_.Service_Time_Block = r->block;
    record_.Service_Time = r->setPoint;
    record_.Service_Time_Cnt = static_cast<std::int32_t>(r->counter);
    // A due reading adds the due notice; showValues below then sets or clears the block notice.
    if (due()) {
        pushStatus("ST_Message_Din_Indic");
    } else {
        // A service done elsewhere must not leave the notices of an earlier reading.
        removeBoth();
    }
    showValues();
}

void ServiceIntervalControl::showValues() {
    // The window's own speed is replaced by the record's, and the mileage is derived as hours
    // times speed.
    speedShown = record_.Service_Time_Speed;
    mileageShown = mileageOf(record_.Service_Time, speedShown);
    if (due()) {
        updateBlockMessage();
    }
    changed.notify();
}

void ServiceIntervalControl::updateBlockMessage() {
    // Outside the due state the block notice is left as it stands; Set, Disable and a reading that
    // is not due clear it through removeBoth.
    if (!due()) {
        return;
    }
    if (record_.Service_Time_Block) {
        pushStatus("ST_Message_Block_Indic");
    } else {
        removeStatus("ST_Message_Block_Indic");
    }
}

void ServiceIntervalControl::removeBoth() {
    removeStatus("ST_Message_Din_Indic");
    removeStatus("ST_Message_Block_Indic");
}

void ServiceIntervalControl::setPointChanged(int hours) {
    // The shown mileage follows the clamped hours at the window's current speed.
    record_.Service_Time = std::clamp(hours, 0, MaxSetPoint);
    mileageShown = mileageOf(record_.Service_Time, speedShown);
    changed.notify();
}

void ServiceIntervalControl::speedChanged(int kmh) {
    // Only the window's speed changes, and nothing is signalled. The record takes the speed on the
    // next mileage edit.
    speedShown = std::clamp(kmh, 0, MaxSpeed);
}

void ServiceIntervalControl::mileageChanged(int km) {
    mileageShown = std::clamp(km, 0, MaxMileage);
    // Without a speed there is no interval to derive: the set point stays.
    if (speedShown > 0) {
        record_.Service_Time_Speed = speedShown;
        // Integer division drops the remainder: 1050 km at 20 km/h gives a set point of 52 hours.
        record_.Service_Time = std::min(mileageShown / speedShown, MaxSetPoint);
    }
    changed.notify();
}

void ServiceIntervalControl::blockChanged(bool ticked) {
    record_.Service_Time_Block = ticked;
    updateBlockMessage();
    changed.notify();
}

void ServiceIntervalControl::Set() {
    // Without a controller nothing is written: the record and the notices stay as read.
    if (!canWrite()) {
        return;
    }
    // What goes out is what the window shows; a set point read from the controller may lie
    // beyond its range.
    record_.Service_Time = std::clamp(record_.Service_Time, 0, MaxSetPoint);
    // The counter restarts at the full interval, e.g. 250 hours gives 15000 minutes.
    record_.Service_Time_Cnt = record_.Service_Time * 60;
    showValues();
    // The notices are cleared as soon as the write is asked for, without waiting for its
    // acknowledgement.
    operationRequested.notify(30);
    removeBoth();
}

void ServiceIntervalControl::Disable() {
    if (!canWrite()) {
        return;
    }
    // With set point, counter and block all cleared, due() is false from here on.
    record_.Service_Time = 0;
    record_.Service_Time_Cnt = 0;
    record_.Service_Time_Block = false;
    showValues();
    operationRequested.notify(30);
    removeBoth();
}

void ServiceIntervalControl::Refresh() {
    if (canWrite()) {
        operationRequested.notify(31);
    }
}

void ServiceIntervalControl::connectionChanged() {
    changed.notify();
}


}  // namespace kx
