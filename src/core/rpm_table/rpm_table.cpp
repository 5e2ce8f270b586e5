/*
 * Keeps the RPM map table together with its edit state, its live engine-cell marks and the state
 * of one transfer at a time to or from the controller. The sequencer drives a write through
 * prepareTransmission, sizeToWrite, beginWrite, repeated nextChunk calls and transferComplete, and
 * a read through beginRead, takeSize, repeated storeChunk calls, transferComplete and
 * showReceived, with abandonTransfer when the line fails. controllerImage_ records what the
 * controller is taken to hold, so an unchanged table is not sent again, and it is cleared whenever
 * that knowledge is lost. Edits reach the table through applyValue, and each change the page shows
 * is announced on changed.
 */
#include "rpm_table/rpm_table.h"

#include <algorithm>

#include "link/features.h"
#include "link/sequencer.h"

namespace kx {
namespace {

// Scheme colour numbers handed out by cellLook; the on-gas pair is used while onGas_ is set.
constexpr int ActiveOnGasColour = 12;
constexpr int ActiveColour = 14;
constexpr int TrailOnGasColour = 94;
constexpr int TrailColour = 95;
constexpr int SelectedColour = 96;

}  // namespace

RpmTable::RpmTable(Parts parts) : p_(std::move(parts)) {
    p_.trailTimer.setHandler([this] { onTrailTick(); });
    applyDefaults();
}

RpmTable::~RpmTable() {
    p_.trailTimer.stop();
    p_.trailTimer.setHandler(nullptr);
}

int RpmTable::firmware() const { return p_.connection.FirmwareVersion; }

// ---------------------------------------------------------------------------------------------
// The table as a whole

void RpmTable::applyDefaults() {
    // A new table invalidates header indices, the selection and the engine marks, so all of them
    // are dropped with it.
    table = defaultRpmTableFor(fixedSize);
    closeEdit();
    hasSelection_ = false;
    active_ = {};
    trail_.clear();
    changed.notify();
}

bool RpmTable::resize(int columns, int rows) {
    // A refused size leaves the table and the edit untouched.
    if (fixedSize || !validRpmTableSize(columns, rows)) {
        return false;
    }
    table = defaultRpmTable(columns, rows);
    closeEdit();
    hasSelection_ = false;
    active_ = {};
    trail_.clear();
    changed.notify();
    return true;
}

void RpmTable::clear() {
    clearRpmCells(table);
    // Every cell is now neutral, so an open cell edit shows the neutral factor; header edits keep
    // their text because the axes stay.
    if (mode_ == RpmEditMode::Cells) {
        editText_ = rpmValueText(NeutralRpmFactor, 2);
    }
    changed.notify();
}

bool RpmTable::combinedTransfer() const {
    return p_.settings.Save_Load_Data && !p_.run.AutocalibrationActive &&
           !p_.run.AdjustmentTestActive;
}

bool RpmTable::transmit() {
    // Needs both a connected controller and the table feature; otherwise nothing is requested.
    if (!p_.run.ControllerConnected || !p_.connection.has(Feature::RpmTable)) {
        return false;
    }
    operationRequested.notify(combinedTransfer() ? Op::TransmitEverything : Op::TransmitRpmTable);
    return true;
}

bool RpmTable::receive() {
    if (!p_.run.ControllerConnected || !p_.connection.has(Feature::RpmTable)) {
        return false;
    }
    operationRequested.notify(combinedTransfer() ? Op::ReadEverything : Op::ReadRpmTable);
    return true;
}

void RpmTable::identified(int fw) {
    shown = rpmTableFirmware(fw);
    fixedSize = rpmTableFixedSize(fw);
    // A newly identified controller's contents are unknown, so the next transmission sends the
    // table even if it is unchanged.
    controllerImage_.clear();
    // A table of the wrong shape for a fixed-size firmware is replaced by the defaults, and its
    // edits are lost.
    if (fixedSize &&
        (table.columnCount() != FixedRpmColumns || table.rowCount() != FixedRpmRows)) {
        applyDefaults();
    }
}

void RpmTable::disconnected() {
    // Whatever the controller holds now is unknown: a write may have been cut off.
    controllerImage_.clear();
    // Any transfer under way stops counting: remaining reports 0 and later chunks are ignored.
    direction_ = Direction::None;
}

// ---------------------------------------------------------------------------------------------
// Transfer

bool RpmTable::prepareTransmission() {
    if (!p_.connection.has(Feature::RpmTable)) {
        return false;
    }
    if (const std::string fault = rpmTableFault(table); !fault.empty()) {
        message.notify(4, "The RPM table is not sent: " + fault + ".");
        return false;
    }
    // outgoing_ is kept even when it matches controllerImage_; false then means there is nothing
    // new to send.
    outgoing_ = encodeRpmTable(table, firmware());
    return outgoing_ != controllerImage_;
}

std::pair<std::uint8_t, std::uint8_t> RpmTable::sizeToWrite() const {
    // The image starts with the two size bytes; an image shorter than two bytes yields 0 and 0.
    if (outgoing_.size() < 2) {
        return {0, 0};
    }
    return {outgoing_[0], outgoing_[1]};
}

void RpmTable::beginWrite() {
    direction_ = Direction::Write;
    // Restarts from the first byte of outgoing_ as built by the last prepareTransmission.
    written_ = 0;
}

int RpmTable::remaining() const {
    switch (direction_) {
        case Direction::Write:
            // The min keeps the unsigned subtraction from wrapping if written_ ever exceeds the
            // size.
            return static_cast<int>(outgoing_.size() - std::min(written_, outgoing_.size()));
        case Direction::Read:
            // Zero until the size reply is taken; storeChunk never stores more than this, so the
            // result does not go negative.
            return sizeTaken_ ? incomingExpected_ - static_cast<int>(incoming_.size()) : 0;
        case Direction::None:
            break;
    }
    return 0;
}

std::vector<std::uint8_t> RpmTable::nextChunk(int count) {
    if (direction_ != Direction::Write) {
        return {};
    }
    // E.g. 120 bytes with 100 written and a count of 32 give a 20-byte chunk; a count of 0 or less
    // gives an empty chunk, and written_ stays where it is.
    const auto n = static_cast<std::size_t>(std::clamp(count, 0, remaining()));
    const auto from = outgoing_.begin() + static_cast<std::ptrdiff_t>(written_);
    std::vector<std::uint8_t> chunk(from, from + static_cast<std::ptrdiff_t>(n));
    written_ += n;
    return chunk;
}

bool RpmTable::beginRead() {
    // The old read state is cleared before the feature check, so a refused read also leaves
    // lastReadComplete_ false and nothing buffered.
    sizeTaken_ = false;
    lastReadComplete_ = false;
    incoming_.clear();
    incomingExpected_ = 0;
    if (!p_.connection.has(Feature::RpmTable)) {
        direction_ = Direction::None;
        return false;
    }
    direction_ = Direction::Read;
    return true;
}

void RpmTable::takeSize(const Reply& reply) {
    if (direction_ != Direction::Read || reply.code != 47) {
        return;
    }
    const auto size = decodeRpmTableSize(reply.reader());
    if (!size || !validRpmTableSize(size->columns, size->rows)) {
        const int n = size ? size->columns : 0;
        const int m = size ? size->rows : 0;
        message.notify(4, "The controller reported an RPM table of " + std::to_string(n) +
                              " columns and " + std::to_string(m) +
                              " rows; the table is kept as it is.");
        // Ending the read here makes later data replies be ignored and makes showReceived find the
        // read incomplete.
        direction_ = Direction::None;
        return;
    }
    incomingSize_ = *size;
    incomingExpected_ = rpmTableReadBytes(size->columns, size->rows);
    sizeTaken_ = true;
}

void RpmTable::storeChunk(const Reply& reply) {
    if (direction_ != Direction::Read || !sizeTaken_ || reply.code != 55 || reply.bytes.size() < 3) {
        return;
    }
    // The payload starts after the first two bytes and leaves out the last one, capped at what is
    // still expected; e.g. a 35-byte reply with 20 bytes remaining stores bytes 2 to 21.
    const std::size_t count = std::min<std::size_t>(reply.bytes.size() - 3,
                                                    static_cast<std::size_t>(remaining()));
    const auto data = reply.bytes.subspan(2, count);
    incoming_.insert(incoming_.end(), data.begin(), data.end());
}

bool RpmTable::transferComplete() {
    if (remaining() > 0) {
        return false;
    }
    // A finished read keeps its direction so that showReceived can check it; with no direction set
    // the result is also true.
    if (direction_ == Direction::Write) {
        // Only now, with the last chunk acknowledged, the controller holds what was sent.
        if (!outgoing_.empty() && written_ == outgoing_.size()) {
            controllerImage_ = outgoing_;
        }
        direction_ = Direction::None;
    }
    return true;
}

void RpmTable::abandonTransfer() {
    if (direction_ == Direction::Write) {
        message.notify(4, "The RPM table could not be sent whole (the line kept failing); the "
                          "next transmission sends it again.");
    } else if (direction_ == Direction::Read) {
        message.notify(4, "The RPM table could not be read (the line kept failing); the table "
                          "is kept as it is.");
    }
    direction_ = Direction::None;
    // Clearing sizeTaken_ makes a following showReceived treat the read as incomplete.
    sizeTaken_ = false;
}

void RpmTable::showReceived() {
    // Complete only when exactly the expected number of bytes arrived during a read; otherwise the
    // table and lastReadComplete_ stay as they were.
    const bool complete = direction_ == Direction::Read && sizeTaken_ &&
                          incoming_.size() == static_cast<std::size_t>(incomingExpected_);
    direction_ = Direction::None;
    if (!complete) {
        return;
    }
    auto decoded =
        decodeRpmTable(incoming_, incomingSize_.columns, incomingSize_.rows, firmware());
    // A table that does not decode is dropped without a message, and the old one is kept.
    if (!decoded) {
        return;
    }
    table = std::move(*decoded);
    lastReadComplete_ = true;
    // What the tool shows is what it would send back: a table read and not edited is never sent
    // again (the factors do not travel both ways unchanged).
    controllerImage_ = encodeRpmTable(table, firmware());
    shown = true;
    // The new table may have another size, so the edit, the selection and the marks tied to the
    // old one are dropped.
    closeEdit();
    hasSelection_ = false;
    active_ = {};
    trail_.clear();
    changed.notify();
}

// ---------------------------------------------------------------------------------------------
// Editing

std::string RpmTable::rangeText(char separator) const {
    return mode_ == RpmEditMode::None ? std::string() : rpmRangeText(range_, separator);
}

void RpmTable::closeEdit() {
    mode_ = RpmEditMode::None;
    index_ = -1;
    range_ = {};
    editText_.clear();
}

void RpmTable::openHeader(RpmEditMode mode, int index) {
    mode_ = mode;
    index_ = index;
    if (mode == RpmEditMode::Column) {
        range_ = rpmColumnRange(table, index);
        editText_ = rpmValueText(table.columns[static_cast<std::size_t>(index)], 0);
    } else {
        range_ = rpmRowRange(table, index);
        editText_ = rpmValueText(table.rows[static_cast<std::size_t>(index)], 1);
    }
    changed.notify();
}

void RpmTable::pressColumn(int column) {
    if (column < 0 || column >= table.columnCount()) {
        return;
    }
    // Pressing the header already in edit closes the edit instead of reopening it.
    if (mode_ == RpmEditMode::Column && index_ == column) {
        closeEdit();
        changed.notify();
        return;
    }
    openHeader(RpmEditMode::Column, column);
}

void RpmTable::pressRow(int row) {
    if (row < 0 || row >= table.rowCount()) {
        return;
    }
    if (mode_ == RpmEditMode::Row && index_ == row) {
        closeEdit();
        changed.notify();
        return;
    }
    openHeader(RpmEditMode::Row, row);
}

void RpmTable::selectCells(RpmCellRect cells) {
    const int n = table.columnCount();
    const int m = table.rowCount();
    if (n == 0 || m == 0) {
        return;
    }
    // Corners are ordered first and then clamped into the grid; e.g. a drag from (5,3) to (2,7)
    // becomes columns 2..5 and rows 3..7, and column 20 in an 8-column grid becomes 7.
    RpmCellRect r{std::min(cells.left, cells.right), std::min(cells.top, cells.bottom),
                  std::max(cells.left, cells.right), std::max(cells.top, cells.bottom)};
    r.left = std::clamp(r.left, 0, n - 1);
    r.right = std::clamp(r.right, 0, n - 1);
    r.top = std::clamp(r.top, 0, m - 1);
    r.bottom = std::clamp(r.bottom, 0, m - 1);
    selection_ = r;
    hasSelection_ = true;
    mode_ = RpmEditMode::Cells;
    index_ = -1;
    range_ = rpmCellRange();
    editText_ = rpmValueText(
        table.cells[static_cast<std::size_t>(r.left)][static_cast<std::size_t>(r.top)], 2);
    changed.notify();
}

const std::string& RpmTable::type(const std::string& text) {
    // With no edit open nothing is accepted; rejected text leaves the last accepted text in place.
    if (mode_ != RpmEditMode::None && rpmTypingAccepted(text, range_.decimals)) {
        editText_ = text;
    }
    return editText_;
}

void RpmTable::applyValue(int value) {
    switch (mode_) {
        case RpmEditMode::Column: {
            int& v = table.columns[static_cast<std::size_t>(index_)];
            v = applyRpmColumnValue(range_, value);
            // The range is rebuilt from the changed table, so the next step or Enter is checked
            // against it.
            range_ = rpmColumnRange(table, index_);
            editText_ = rpmValueText(v, 0);
            break;
        }
        case RpmEditMode::Row: {
            int& v = table.rows[static_cast<std::size_t>(index_)];
            v = applyRpmRowValue(range_, value);
            range_ = rpmRowRange(table, index_);
            editText_ = rpmValueText(v, 1);
            break;
        }
        case RpmEditMode::Cells: {
            // One clamped value goes into every cell of the inclusive selection.
            const int v = std::clamp(value, range_.low, range_.high);
            for (int c = selection_.left; c <= selection_.right; ++c) {
                for (int r = selection_.top; r <= selection_.bottom; ++r) {
                    table.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] = v;
                }
            }
            editText_ = rpmValueText(v, 2);
            break;
        }
        case RpmEditMode::None:
            // Without an open edit nothing is written and no transmission is asked for.
            return;
    }
    edited();
}

void RpmTable::edited() {
    changed.notify();
    // The change is announced before any early transmission; with no callback set, edits are never
    // pushed out on their own.
    if (p_.transmitSoon) {
        p_.transmitSoon();
    }
}

void RpmTable::enter() {
    if (mode_ == RpmEditMode::None) {
        return;
    }
    // Text that does not parse applies nothing, yet a header edit still closes below, while a cell
    // edit stays open for further values.
    if (const auto value = parseRpmValue(editText_, range_.decimals)) {
        applyValue(*value);
    }
    if (mode_ != RpmEditMode::Cells) {
        // Enter releases the header.
        closeEdit();
        changed.notify();
    }
}

void RpmTable::escape() {
    if (mode_ == RpmEditMode::None) {
        return;
    }
    closeEdit();
    changed.notify();
}

void RpmTable::step(int direction) {
    int current = 0;
    switch (mode_) {
        case RpmEditMode::Column:
            current = table.columns[static_cast<std::size_t>(index_)];
            break;
        case RpmEditMode::Row:
            current = table.rows[static_cast<std::size_t>(index_)];
            break;
        case RpmEditMode::Cells:
            current = table.cells[static_cast<std::size_t>(selection_.left)]
                                 [static_cast<std::size_t>(selection_.top)];
            break;
        case RpmEditMode::None:
            return;
    }
    // The step starts from the typed value when it parses and from the stored one otherwise, so an
    // entry not yet applied becomes the base; columns use their own step function.
    const int from = parseRpmValue(editText_, range_.decimals).value_or(current);
    applyValue(mode_ == RpmEditMode::Column ? stepRpmColumnValue(range_, from, direction)
                                            : stepRpmValue(range_, from, direction));
}

// ---------------------------------------------------------------------------------------------
// The cell the engine runs in

void RpmTable::setPageVisible(bool visible) {
    pageVisible_ = visible;
    if (visible) {
        // Trail cells are removed only while the page is shown; stopping the timer freezes the
        // trail.
        p_.trailTimer.start();
    } else {
        p_.trailTimer.stop();
    }
}

void RpmTable::followEngine(int rpm, int petrolUs, bool onGas) {
    const int c = rpmActiveColumn(table, rpm);
    const int r = rpmActiveRow(table, petrolUs);
    // Both indices must be positive, as they are 1-based; otherwise no cell is active and the
    // trail is not extended.
    const RpmCellRef now = c > 0 && r > 0 ? RpmCellRef{c, r} : RpmCellRef{};
    const bool moved = now != active_ || onGas != onGas_;
    const std::size_t before = trail_.size();
    active_ = now;
    onGas_ = onGas;
    if (now.column > 0) {
        addRpmTrail(trail_, now);
    }
    // Redraws only when the cell, the gas flag or the trail length changed.
    if (moved || trail_.size() != before) {
        changed.notify();
    }
}

void RpmTable::onTrailTick() {
    if (trail_.empty()) {
        return;
    }
    // Each tick removes the oldest trail cell; an empty trail causes no redraw.
    trail_.pop_front();
    changed.notify();
}

RpmCellLook RpmTable::cellLook(int column, int row) const {
    // The grid's 0-based position is shifted to the 1-based numbering that active_ and trail_ use.
    const RpmCellRef cell{column + 1, row + 1};
    if (active_.column > 0 && cell == active_) {
        return {RpmCellShade::Active, onGas_ ? ActiveOnGasColour : ActiveColour};
    }
    if (std::find(trail_.begin(), trail_.end(), cell) != trail_.end()) {
        return {RpmCellShade::Trail, onGas_ ? TrailOnGasColour : TrailColour};
    }
    if (hasSelection_ && selection_.contains(column, row)) {
        return {RpmCellShade::Selected, SelectedColour};
    }
    // Below the marks, a factor that differs from its default is told apart from a neutral one;
    // both leave the colour to the grid.
    return {rpmCellChanged(table, column, row) ? RpmCellShade::Changed : RpmCellShade::Neutral, 0};
}

// ---------------------------------------------------------------------------------------------
// Configuration file

ConfigFileSectionHooks RpmTable::fileSection() {
    return {ConfigFileSection::RpmTable,
            [this](KeyValueTable& file, const ConfigFileWriteContext&) {
                writeRpmTableKeys(file, table);
            },
            [this](const KeyValueTable& file, const ConfigFileReadContext&) {
                lastFileLoad_ = readRpmTableKeys(file, table, fixedSize);
                // The page is offered after any load, whether or not the file held a usable table.
                shown = true;
                switch (lastFileLoad_.status) {
                    case RpmTableFileLoad::Loaded:
                        // A loaded table replaces the one in use, so the edit, the selection and
                        // the engine marks are reset.
                        closeEdit();
                        hasSelection_ = false;
                        active_ = {};
                        trail_.clear();
                        break;
                    case RpmTableFileLoad::Refused:
                        message.notify(4, "The RPM table of the file cannot be used (" +
                                              lastFileLoad_.fault +
                                              "); the table is kept as it was and not sent.");
                        break;
                    case RpmTableFileLoad::NotInFile:
                        break;
                }
                // Redraws after every load, even when the table was refused or absent.
                changed.notify();
            },
            [](std::string_view key) { return isRpmTableFileKey(key); }};
}

}  // namespace kx
