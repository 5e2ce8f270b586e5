/*
 * Drives the OBD screen from the controller's replies. Requests pass through a queue of table
 * rows. queue and manualRequest set pending_, and requestPayload sends the head and marks an
 * answer outstanding. decodeTextReply or ignoreAnswer settles it through finishAnswer, which pops
 * the head and sets pending_ again while rows remain. Status blocks fill rows 1 to 8 with values
 * and colours. In replay the rows show recorded samples instead.
 */
#include "obd/obd_scanner.h"

#include <algorithm>

namespace kx {

// Firmware inside the listed ranges can use OBD. Scanner mode also needs firmware 400 or later and
// model index 9 to 11. Firmware 380 with model 10 gives Correction, and 450 gives Unavailable.
ObdMode obdModeOf(int fw, int modelIndex) {
    const bool capable = (fw >= 170 && fw <= 199) || (fw >= 370 && fw <= 399) ||
                         (fw >= 570 && fw <= 599) || (fw >= 670 && fw <= 799) ||
                         (fw >= 870 && fw <= 899);
    if (!capable) {
        return ObdMode::Unavailable;
    }
    const bool obdModel = modelIndex >= 9 && modelIndex <= 11;
    return fw >= 400 && obdModel ? ObdMode::Scanner : ObdMode::Correction;
}

// Only the newest HistoryLength values are kept; the oldest go first.
void ObdValueRow::addHistory(std::uint32_t raw) {
    history.push_back(raw);
    while (history.size() > HistoryLength) {
        history.pop_front();
    }
}

// Until a bitmap arrives every PID 1 to 96 counts as supported, so the lists built here hold every
// value and composite PID of the table.
ObdScanner::ObdScanner(Parts parts) : p_(std::move(parts)) {
    supported_.fill(true);
    supported_[0] = false;
    p_.composite.setInterval(5000);
    p_.composite.setHandler([this] { onCompositeTimer(); });
    rebuildRows();
    rebuildLists();
}

// ---------------------------------------------------------------------------------------------
// Controller

void ObdScanner::identified(int firmwareVersion, int modelIndex) {
    // The firmware number also decides the byte order of the status word in later blocks.
    firmware_ = firmwareVersion;
    mode_ = obdModeOf(firmwareVersion, modelIndex);
    changed.notify();
}

void ObdScanner::disconnected() {
    // Everything about the current exchange is dropped. Rows, support flags, codes and the
    // protocol name stay.
    queue_.clear();
    pending_ = outstanding_ = readyFlag_ = false;
    ignored_ = 0;
    manual_.clear();
    blockSeen_ = false;
    block_ = ObdStatusBlock{};
    searching_ = false;
    p_.composite.stop();
    changed.notify();
}

void ObdScanner::setOn(bool on) {
    if (on_ != on) {
        on_ = on;
        changed.notify();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void ObdScanner::queue(int row) {
    // A row already queued is not added twice, and nothing is added once QueueLimit is reached.
    if (!validObdRow(row)) {
        return;
    }
    if (queue_.size() < QueueLimit &&
        std::find(queue_.begin(), queue_.end(), row) == queue_.end()) {
        queue_.push_back(row);
    }
    // While an answer is awaited the next request waits for it.
    if (queue_.size() < QueueLimit && !outstanding_) {
        pending_ = true;
    }
}

// Blanks are removed and at most four characters kept, so "01 0C" becomes "010C". The queue
// becomes row 0 alone, which requestPayload treats as the manual request while manual_ is set. Any
// awaited answer is given up.
void ObdScanner::manualRequest(const std::string& text) {
    std::string t;
    for (char c : text) {
        if (c != ' ') {
            t += c;
        }
    }
    if (t.empty()) {
        return;
    }
    manual_ = t.substr(0, 4);
    queue_.assign(1, 0);
    outstanding_ = false;
    ignored_ = 0;
    pending_ = true;
}

bool ObdScanner::replyReady() const {
    // An answer counts as ready once a status block set the ready bit, or once AnswerPatienceMs
    // have passed since the request.
    return outstanding_ &&
           (readyFlag_ || p_.clock.nowMs() - askedAtMs_ >= AnswerPatienceMs);
}

std::uint8_t ObdScanner::scanMask() const {
    // Row k (3 to the row count) with its scan box on sets bit k − 3, so rows 3 and 5 give 0x05.
    std::uint8_t mask = 0;
    for (int k = 3; k <= rowCount_; ++k) {
        if (rows_[static_cast<std::size_t>(k - 1)].scanOn) {
            mask = static_cast<std::uint8_t>(mask | (1 << (k - 3)));
        }
    }
    return mask;
}

// Sixteen bytes: the scan mask and a zero come first. Bytes 2 to 13 hold, for each of rows 3 to 8,
// the third and fourth characters of its request text. The last two bytes are zero.
std::vector<std::uint8_t> ObdScanner::setupPayload() const {
    std::vector<std::uint8_t> p(16, 0);
    p[0] = scanMask();
    // Rows past the count send the PIDs they hold; their mask bits are clear.
    for (std::size_t k = 2; k < ObdMaxRows; ++k) {
        const auto& request = obdRow(rows_[k].pid).request;
        p[2 + 2 * (k - 2)] = static_cast<std::uint8_t>(request[2]);
        p[3 + 2 * (k - 2)] = static_cast<std::uint8_t>(request[3]);
    }
    return p;
}

std::vector<std::uint8_t> ObdScanner::requestPayload() {
    ObdSentRequest sent;
    sent.row = head();
    sent.queued = queue_;
    // A manual code has at most four characters; a table row sends the first `length` characters
    // of its request.
    if (!manual_.empty() && head() == 0) {
        sent.manual = manual_;
        std::copy(manual_.begin(), manual_.end(), sent.code.begin());
    } else {
        const ObdRequestRow& r = obdRow(head());
        std::copy_n(r.request.begin(), r.length, sent.code.begin());
    }
    pending_ = false;
    // Nothing is awaited when there was neither a queued row nor a manual code.
    outstanding_ = !queue_.empty() || !manual_.empty();
    readyFlag_ = false;
    askedAtMs_ = p_.clock.nowMs();
    textRequestSent.notify(sent);
    return {sent.code.begin(), sent.code.end()};
}

// ---------------------------------------------------------------------------------------------
// Status block

void ObdScanner::decodeStatusBlock(const Reply& reply) {
    if (replaying_) {
        // The replayed rows stay; the module's state is kept for when the replay ends.
        const ObdStatusBlock live = decodeObdStatusBlock(reply, firmware_, p_.settings.scanPid);
        if (!live.malformed && outstanding_) {
            readyFlag_ = readyFlag_ || live.has(ObdStatus::ReplyReady);
        }
        return;
    }
    const ObdStatusBlock block = decodeObdStatusBlock(reply, firmware_, rowPids());
    if (block.malformed) {
        return;
    }
    block_ = block;
    blockSeen_ = true;
    // The first block without the bus bit starts a search: rows not being edited turn red and
    // progress starts at 0. Later blocks step the progress from 0 to SearchProgressMaximum and
    // back to 0.
    if (on_ && !block.has(ObdStatus::BusConnected)) {
        if (!searching_) {
            searching_ = true;
            searchProgress_ = 0;
            for (int k = 1; k <= rowCount_; ++k) {
                ObdValueRow& r = rows_[static_cast<std::size_t>(k - 1)];
                if (!r.editing) {
                    r.colour = ObdRowColour::Red;
                }
            }
        } else {
            searchProgress_ = (searchProgress_ + 1) % (SearchProgressMaximum + 1);
        }
    } else {
        searching_ = false;
    }
    // Every block with the protocol flag names the protocol (the module may change it).
    if (block.has(ObdStatus::ProtocolFound) && block.protocol) {
        if (auto name = obdProtocolName(*block.protocol)) {
            protocol_ = *name;
            // A named protocol ends the search even while the bus bit is clear.
            searching_ = false;
        }
    }
    // The trim texts are cleared on every block. They are filled only while row 1 or 2 has its
    // status bit and both the idle and power bytes came; a missing average stays empty.
    idleFactor.clear();
    powerFactor.clear();
    idleAverage.clear();
    powerAverage.clear();
    if ((block.has(obdRowStatusBit(1)) || block.has(obdRowStatusBit(2))) && block.idle &&
        block.power) {
        idleFactor = obdTrimText(*block.idle);
        powerFactor = obdTrimText(*block.power);
        idleAverage = block.idleAverage ? obdTrimText(*block.idleAverage) : "";
        powerAverage = block.powerAverage ? obdTrimText(*block.powerAverage) : "";
    }
    if (outstanding_ && block.has(ObdStatus::ReplyReady)) {
        readyFlag_ = true;
    }
    // Correction and Unavailable modes update only row 1.
    const int rows = mode_ == ObdMode::Scanner ? rowCount_ : 1;
    for (int k = 1; k <= rows; ++k) {
        updateRow(k);
    }
    blockDecoded.notify();
    changed.notify();
}

// Rows 3 and up are left alone while being edited and turn grey with their scan box off. A row
// whose bytes or status bit are missing turns red and keeps its last value and history. A valid
// one turns lime and adds its raw value to the history.
void ObdScanner::updateRow(int k) {
    ObdValueRow& r = rows_[static_cast<std::size_t>(k - 1)];
    if (k >= 3) {
        if (r.editing) {
            return;
        }
        if (!r.scanOn || (scanMask() & (1 << (k - 3))) == 0) {
            r.colour = ObdRowColour::Grey;
            return;
        }
    }
    if (!block_.rowValid(k)) {
        r.colour = ObdRowColour::Red;
        return;
    }
    r.bytes = block_.rows[static_cast<std::size_t>(k - 1)];
    r.colour = ObdRowColour::Lime;
    r.valueText = obdValueText(r.pid, r.bytes);
    r.addHistory(obdRawValue(r.pid, r.bytes));
}

// ---------------------------------------------------------------------------------------------
// Text replies

void ObdScanner::decodeTextReply(const Reply& reply) {
    const ObdTextReply text = parseObdTextReply(reply);
    // Listeners get every answer, incomplete ones included.
    textReplyReceived.notify(text);
    const int row = head();
    if (!text.prompt) {
        ignoreAnswer();
        return;
    }
    const int count = obdRow(row).dataBytes;
    // An unreadable bitmap is retried through ignoreAnswer, while an unreadable composite answer
    // is finished without text. Any answer with a prompt ends the request, also for rows handled
    // nowhere else here.
    if (row == 0x00 || row == 0x20 || row == 0x40) {
        const auto data = obdDataPairs(text, count);
        if (!data) {
            ignoreAnswer();
            return;
        }
        supportAnswer(row, *data);
    } else if (obdComposite(row)) {
        if (const auto data = obdDataPairs(text, count)) {
            compositeAnswer(row, *data);
        }
    } else if (row == ObdReadCodesRow) {
        codesAnswer(text);
    } else if (row == ObdClearCodesRow) {
        ++codeClearings_;
    }
    finishAnswer(row);
}

// Below MaxIgnoredAnswers the same head is asked again. At the limit the head is dropped. For a
// bitmap, the lists are rebuilt from the support flags as they stand and the codes are queued, so
// the walk does not stall.
void ObdScanner::ignoreAnswer() {
    outstanding_ = false;
    readyFlag_ = false;
    // Asked again at the next pending check, but not for ever.
    if (++ignored_ >= MaxIgnoredAnswers) {
        ignored_ = 0;
        const int row = head();
        if (row == 0x00 || row == 0x20 || row == 0x40) {
            // No bitmap: the lists stay as they are and the walk goes on to the codes.
            rebuildLists();
            queue_.erase(queue_.begin());
            queue(ObdReadCodesRow);
            // With row −1 finishAnswer pops nothing; it still clears the manual code and sets
            // pending_ from the queue.
            finishAnswer(-1);
            return;
        }
        if (!queue_.empty()) {
            queue_.erase(queue_.begin());
        }
        finishAnswer(-1);
        return;
    }
    pending_ = !queue_.empty();
    changed.notify();
}

void ObdScanner::finishAnswer(int row) {
    ignored_ = 0;
    outstanding_ = false;
    readyFlag_ = false;
    manual_.clear();
    // Only the answer to the head pops it. With the loop setting on, the chosen composite PID is
    // queued again when it was the last row, so it is asked without pause.
    if (row >= 0 && !queue_.empty() && queue_.front() == row) {
        queue_.erase(queue_.begin());
        if (queue_.empty() && p_.settings.OBD_Complex_Loop && row == p_.settings.OBD_Complex_Data) {
            queue_.push_back(row);
        }
    }
    pending_ = !queue_.empty();
    changed.notify();
}

// The bitmap of row R covers PIDs R + 1 to R + 32, each read through its table byte and mask. If
// it announces R + 0x20 and R is not 0x40, that bitmap is asked next. Otherwise the walk ends: for
// 0x00 without 0x20, PIDs 33 to 96 become unsupported. The lists are then rebuilt, the codes
// queued and the composite timer started.
void ObdScanner::supportAnswer(int row, const std::vector<std::uint8_t>& bitmap) {
    const int first = row + 1;
    for (int r = first; r < first + 32 && r <= ObdLastPid; ++r) {
        const ObdRequestRow& def = obdRow(r);
        supported_[static_cast<std::size_t>(r)] = (bitmap[def.supportByte - 1] & def.supportMask) != 0;
    }
    const int next = row + 0x20;
    if (row != 0x40 && supported(next)) {
        queue(next);
        return;
    }
    // Ranges past the last bitmap the car sent are not supported either.
    for (int r = first + 32; r <= ObdLastPid; ++r) {
        supported_[static_cast<std::size_t>(r)] = false;
    }
    rebuildLists();
    queue(ObdReadCodesRow);
    p_.composite.start();
}

bool ObdScanner::supported(int row) const {
    return row >= 1 && row <= ObdLastPid && supported_[static_cast<std::size_t>(row)];
}

void ObdScanner::rebuildLists() {
    // A PID may land in both lists.
    valueList_.clear();
    compositeList_.clear();
    for (int r = 1; r <= ObdLastPid; ++r) {
        if (!supported(r)) {
            continue;
        }
        if (obdOfferedAsValue(r)) {
            valueList_.push_back(r);
        }
        if (obdComposite(r)) {
            compositeList_.push_back(r);
        }
    }
}

void ObdScanner::compositeAnswer(int row, const std::vector<std::uint8_t>& data) {
    const bool listed =
        std::find(compositeList_.begin(), compositeList_.end(), row) != compositeList_.end();
    // A PID missing from the composite list (unsupported, or not a bit-field PID) shows its key
    // instead of a name.
    const std::string name = listed ? p_.text(obdCommandKey(row)) : obdCommandKey(row);
    info = name + " : \n" + obdCompositeText(row, data, p_.text);
    restartComposite();
}

void ObdScanner::codesAnswer(const ObdTextReply& text) {
    // The timer is stopped while codes are handled and started afresh afterwards, so the composite
    // request waits a whole interval.
    p_.composite.stop();
    const auto codes = decodeTroubleCodes(text);
    if (!codes) {
        // Too short to hold a code: the list and the label stay.
        restartComposite();
        return;
    }
    // Every decoded answer, even an empty one, replaces codes_ and counts as a reading.
    codes_ = *codes;
    ++codeReadings_;
    info = p_.text("ERR_Code_Error") + " :\n";
    for (const TroubleCode& c : codes_) {
        info += p_.text("ERR_Code_Error") + " : " + c.text() + "\n";
    }
    if (codes_.empty()) {
        info += "DTC : " + p_.text("MSG_Not_Error");
    }
    codesRead.notify();
    restartComposite();
}

void ObdScanner::restartComposite() {
    // Stopping before starting makes the interval count from now.
    p_.composite.stop();
    p_.composite.start();
}

void ObdScanner::onCompositeTimer() {
    // Once stopped here, the timer runs again only when an answer handler restarts it.
    p_.composite.stop();
    if (p_.settings.OBD_Complex_Loop) {
        queue(p_.settings.OBD_Complex_Data);
    }
}

// ---------------------------------------------------------------------------------------------
// Rows

void ObdScanner::rebuildRows() {
    ObdSettings& s = p_.settings;
    s.clamp();
    rowCount_ = s.OBD_Max_Types;
    // All eight rows are reset from the settings, history and colour included. Rows past the count
    // keep their PIDs for setupPayload and rowPids.
    for (std::size_t k = 0; k < ObdMaxRows; ++k) {
        ObdValueRow& r = rows_[k];
        r = ObdValueRow{};
        r.pid = s.scanPid[k];
        r.scanOn = s.scanOn[k];
    }
    changed.notify();
}

void ObdScanner::toggleEditing(int k) {
    if (k < 3 || k > rowCount_ || mode_ != ObdMode::Scanner) {
        return;
    }
    // Every row is closed first, so at most one row edits. Row k opens only if it was closed and
    // its scan box is on, so a second call closes it.
    const bool down = !rows_[static_cast<std::size_t>(k - 1)].editing;
    for (auto& r : rows_) {
        r.editing = false;
    }
    rows_[static_cast<std::size_t>(k - 1)].editing = down && rows_[static_cast<std::size_t>(k - 1)].scanOn;
    operationRequested.notify(35);
    changed.notify();
}

void ObdScanner::choosePid(int k, int pid) {
    if (k < 3 || k > rowCount_ || pid < 1 || pid > ObdLastPid) {
        return;
    }
    ObdValueRow& r = rows_[static_cast<std::size_t>(k - 1)];
    // The history belonged to the old PID and is cleared. Setting editing before toggling closes
    // the editor and sends the same operation as a toggle.
    r.pid = pid;
    r.history.clear();
    r.valueText.clear();
    r.bytes = {};
    p_.settings.scanPid[static_cast<std::size_t>(k - 1)] = pid;
    r.editing = true;
    toggleEditing(k);
}

void ObdScanner::setScanBox(int k, bool on) {
    if (k < 3 || k > rowCount_) {
        return;
    }
    rows_[static_cast<std::size_t>(k - 1)].scanOn = on;
    p_.settings.scanOn[static_cast<std::size_t>(k - 1)] = on;
    operationRequested.notify(35);
    changed.notify();
}

// All eight rows are included, those past the count too, because decodeObdStatusBlock reads rows 3
// to 8 by position.
std::array<int, ObdMaxRows> ObdScanner::rowPids() const {
    std::array<int, ObdMaxRows> pids{};
    for (std::size_t k = 0; k < ObdMaxRows; ++k) {
        pids[k] = rows_[k].pid;
    }
    return pids;
}

std::vector<int> ObdScanner::recordedPids() const {
    std::vector<int> pids;
    // Rows 1 and 2 are always recorded, and rows 3 and up only with their scan box on.
    // recordedRaws uses the same filter, so each raw lines up with its PID. Correction mode
    // records row 1 alone.
    const int rows = mode_ == ObdMode::Correction ? 1 : rowCount_;
    for (int k = 1; k <= rows; ++k) {
        const ObdValueRow& r = rows_[static_cast<std::size_t>(k - 1)];
        if (k <= 2 || r.scanOn) {
            pids.push_back(r.pid);
        }
    }
    return pids;
}

std::vector<std::uint32_t> ObdScanner::recordedRaws() const {
    std::vector<std::uint32_t> raws;
    const int rows = mode_ == ObdMode::Correction ? 1 : rowCount_;
    for (int k = 1; k <= rows; ++k) {
        const ObdValueRow& r = rows_[static_cast<std::size_t>(k - 1)];
        if (k <= 2 || r.scanOn) {
            raws.push_back(obdRawValue(r.pid, r.bytes));
        }
    }
    return raws;
}

void ObdScanner::enterReplay(const std::vector<int>& pids) {
    replaying_ = true;
    // At most eight rows are kept, and rows past the recording get PID 0.
    rowCount_ = static_cast<int>(std::min<std::size_t>(pids.size(), ObdMaxRows));
    for (std::size_t k = 0; k < ObdMaxRows; ++k) {
        ObdValueRow& r = rows_[k];
        r = ObdValueRow{};
        r.pid = k < pids.size() ? pids[k] : 0;
        r.colour = ObdRowColour::Aqua;
    }
    changed.notify();
}

void ObdScanner::showReplay(const std::vector<std::vector<std::uint16_t>>& samples) {
    // Each row's history is refilled from all samples. The value shown comes from the first
    // sample, rebuilt into bytes by obdBytesOfRaw; with no samples the text is empty.
    for (int k = 0; k < rowCount_; ++k) {
        ObdValueRow& r = rows_[static_cast<std::size_t>(k)];
        r.history.clear();
        for (const auto& sample : samples) {
            if (static_cast<std::size_t>(k) < sample.size()) {
                r.addHistory(sample[static_cast<std::size_t>(k)]);
            }
        }
        r.bytes = samples.empty() || samples.front().size() <= static_cast<std::size_t>(k)
                      ? ObdBytes{}
                      : obdBytesOfRaw(r.pid, samples.front()[static_cast<std::size_t>(k)]);
        r.valueText = samples.empty() ? "" : obdValueText(r.pid, r.bytes);
        r.colour = ObdRowColour::Aqua;
    }
    changed.notify();
}

void ObdScanner::leaveReplay() {
    replaying_ = false;
    // Rows come back from the settings with empty histories and fill again from the next status
    // block.
    info.clear();
    rebuildRows();
}

// ---------------------------------------------------------------------------------------------
// Views

std::string ObdScanner::driverLabel() const {
    const std::string head = "OBD " + p_.text("OBD_Driver") + " : ";
    // Until a status block has been seen, or while OBD is off, both labels read disabled.
    if (!blockSeen_ || !on_) {
        return head + p_.text("OBD_Disabled");
    }
    return head + (block_.has(ObdStatus::DriverConnected) ? p_.text("OBD_Connected")
                                                          : p_.text("OBD_Searching") + "...");
}

std::string ObdScanner::busLabel() const {
    const std::string head = "OBD " + p_.text("OBD_Bus") + " : ";
    if (!blockSeen_ || !on_) {
        return head + p_.text("OBD_Disabled");
    }
    std::string t = head + (block_.has(ObdStatus::BusConnected) ? p_.text("OBD_Connected")
                                                               : p_.text("OBD_Searching") + "...");
    // The protocol line appears only while the block has the protocol bit and a name was found.
    if (block_.has(ObdStatus::ProtocolFound) && !protocol_.empty()) {
        t += "\n" + protocol_;
    }
    return t;
}

}  // namespace kx
