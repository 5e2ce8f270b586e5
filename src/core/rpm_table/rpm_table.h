#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file_format.h"
#include "link/connection.h"
#include "link/reply.h"
#include "rpm_table/rpm_table_model.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// How a cell of the grid is drawn, strongest first: the cell the engine runs in, a cell of the
// trail, a selected cell, a changed factor, a factor of 1.00. `schemeColour` is the colour of the
// scheme for the first three (0 for the others, which take the grid's own colours).
enum class RpmCellShade : std::uint8_t { Neutral, Changed, Selected, Trail, Active };
struct RpmCellLook {
    RpmCellShade shade = RpmCellShade::Neutral;
    int schemeColour = 0;
    bool operator==(const RpmCellLook&) const = default;
};

// The RPM map table of the connected car: its defaults, its editing, the cell the engine runs in,
// its transfer and its place in the configuration file. The page only shows it and forwards the
// user's input.
class RpmTable {
  public:
    struct Parts {
        const Connection& connection;
        const RunFlags& run;
        // `Save_Load_Data`: "Tr" and "Rv" move the configuration with the table.
        const Settings_Class& settings;
        // Timer_CFG_RPM_Tail: every tick the oldest cell of the trail goes.
        Timer& trailTimer;
        // An applied edit asks for the table to go out soon (when `Transmit_Now` is on and a
        // controller is connected); empty: never.
        std::function<void()> transmitSoon;
    };
    explicit RpmTable(Parts parts);
    ~RpmTable();
    RpmTable(const RpmTable&) = delete;
    RpmTable& operator=(const RpmTable&) = delete;

    RpmTableModel table;
    // `RpmTableFirmware`: the page is offered. Set by the identification of firmware with a
    // table and by loading a configuration file.
    bool shown = false;
    // The controller's table is always 8 x 12: the size cannot be changed.
    bool fixedSize = false;

    // The table changed (read, loaded, reset, resized, edited) or its marks moved: the page
    // redraws.
    Signal<> changed;
    // A transmission (25 or 37) or a reception (26 or 38) is asked of the sequencer.
    Signal<int> operationRequested;
    // A message for the user: kind and text.
    Signal<int, const std::string&> message;

    // --- The table as a whole ----------------------------------------------------------------
    // Default size of the firmware, default axes, every factor 1.00.
    void applyDefaults();
    // A new size with its default axes and neutral factors (all edits are gone). False, with
    // nothing changed, for a size outside the limits or with a fixed size.
    bool resize(int columns, int rows);
    // Every factor back to 1.00; the axes stay.
    void clear();
    // "Tr" and "Rv": only with a controller connected. With `Save_Load_Data` on (and no automatic
    // run under way) they move the configuration too. False when nothing was asked.
    bool transmit();
    bool receive();

    // The controller was identified or went away. A new identification brings the fixed size
    // with it; a lost link forgets what the controller held, so the next transmission sends the
    // whole table.
    void identified(int firmware);
    void disconnected();

    // --- Transfer (the sequencer's steps and conditions) --------------------------------------
    // The table is built for sending: true when it differs from what the controller holds (and
    // the controller has a table). A table the controller could not hold is not sent: false,
    // and the user is told.
    bool prepareTransmission();
    // Size of the table being sent (request 46).
    std::pair<std::uint8_t, std::uint8_t> sizeToWrite() const;
    // Request 46 goes out: the write starts from the first byte.
    void beginWrite();
    // Bytes left to move in the current direction.
    int remaining() const;
    // The next `count` bytes to write (request 54).
    std::vector<std::uint8_t> nextChunk(int count);
    // Request 47 goes out: the read starts anew. False when the controller has no table (nothing
    // is asked then).
    bool beginRead();
    // The size reply (47). A size outside the limits reads nothing and keeps the table.
    void takeSize(const Reply& reply);
    // A data reply (55).
    void storeChunk(const Reply& reply);
    // Everything moved (condition 209): after the last acknowledged chunk of a write the sent
    // image counts as the controller's. False, with nothing changed, while bytes remain.
    bool transferComplete();
    // The read ended: the received table replaces the tool's.
    void showReceived();
    // The line kept breaking the transfer: it is given up. A write does not count as done (the
    // next transmission sends the table again); a read leaves the table as it was.
    void abandonTransfer();
    // The last read brought a whole table (false while one is under way, and after a read that
    // brought none).
    bool lastReadComplete() const { return lastReadComplete_; }
    // What the controller holds as far as the tool knows: the image last sent or received
    // (counts included); empty when unknown.
    const std::vector<std::uint8_t>& controllerImage() const { return controllerImage_; }

    // --- Editing ------------------------------------------------------------------------------
    RpmEditMode editMode() const { return mode_; }
    // The header in edit (0-based column or row); -1 in the cell mode and without a mode.
    int editIndex() const { return index_; }
    const RpmCellRect& selection() const { return selection_; }
    const RpmEditRange& editRange() const { return range_; }
    // The edit's text and its range label ("low .. high").
    const std::string& editText() const { return editText_; }
    std::string rangeText(char separator = '.') const;
    // Pressing a header down: its value goes into the edit. Pressing the header in edit again
    // closes the mode.
    void pressColumn(int column);
    void pressRow(int row);
    // Cells selected (a drag or Enter in the grid): the cell mode with the first cell's value.
    void selectCells(RpmCellRect cells);
    // A text typed into the edit: taken when it may stand there, else the last accepted text
    // stays. Returns the text the edit holds now.
    const std::string& type(const std::string& text);
    // Enter: applies the edit (closing a header's mode). Escape: closes without applying.
    void enter();
    void escape();
    // Up (+1) or Down (-1): one step, applied at once.
    void step(int direction);

    // --- The cell the engine runs in -----------------------------------------------------------
    // The page shows or hides: the trail timer runs only while it is shown, and only then the
    // main cycle follows the engine.
    void setPageVisible(bool visible);
    bool pageVisible() const { return pageVisible_; }
    // One pass of the main cycle with the live speed and petrol time: the active cell and the
    // trail follow; `onGas` (work mode 4) picks their colours.
    void followEngine(int rpm, int petrolUs, bool onGas);
    // 1-based, 0 for none.
    int activeColumn() const { return active_.column; }
    int activeRow() const { return active_.row; }
    const std::deque<RpmCellRef>& trail() const { return trail_; }
    // How cell (column, row), 0-based, is drawn now.
    RpmCellLook cellLook(int column, int row) const;

    // --- Configuration file --------------------------------------------------------------------
    ConfigFileSectionHooks fileSection();
    // What the last file load did with the table.
    const RpmTableFileResult& lastFileLoad() const { return lastFileLoad_; }

  private:
    enum class Direction : std::uint8_t { None, Write, Read };
    bool combinedTransfer() const;
    int firmware() const;
    void closeEdit();
    void openHeader(RpmEditMode mode, int index);
    void applyValue(int value);
    void edited();
    void onTrailTick();

    Parts p_;
    std::vector<std::uint8_t> controllerImage_;
    Direction direction_ = Direction::None;
    std::vector<std::uint8_t> outgoing_;
    std::size_t written_ = 0;
    RpmTableSize incomingSize_;
    int incomingExpected_ = 0;
    bool sizeTaken_ = false;
    bool lastReadComplete_ = false;
    std::vector<std::uint8_t> incoming_;

    RpmEditMode mode_ = RpmEditMode::None;
    int index_ = -1;
    RpmCellRect selection_;
    bool hasSelection_ = false;
    RpmEditRange range_;
    std::string editText_;

    bool pageVisible_ = false;
    bool onGas_ = false;
    RpmCellRef active_;
    std::deque<RpmCellRef> trail_;
    RpmTableFileResult lastFileLoad_;
};

}  // namespace kx
