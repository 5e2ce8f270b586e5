#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration_map.h"
#include "config/config_file_format.h"
#include "config/configuration.h"
#include "link/connection.h"
#include "link/reply.h"
#include "link/requests.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// The calibration map of the connected car: its defaults, its transfer and its place in the
// configuration file. Edits on the diagram go through `CalibrationEditor`.
class Calibration {
  public:
    struct Parts {
        const Configuration_Class& configuration;
        const Connection& connection;
        const RunFlags& run;
        // The number of map-point bands the controller reported.
        const BlockLengths& lengths;
        // `Save_Load_Data`: "Tr" and "Rv" move the configuration with the map.
        const Settings_Class& settings;
    };
    explicit Calibration(Parts parts);

    CalibrationMap map;
    MapPointTables mapPoints;
    // What the last calibration read brought.
    CalibrationDecode lastRead;

    // The map changed (read, loaded, reset, edited): the diagram redraws.
    Signal<> changed;
    // A transmission (4) or a reception (5) is asked of the sequencer.
    Signal<int> operationRequested;
    // A message for the user: kind and text.
    Signal<int, const std::string&> message;
    // A calibration block held fewer points than the map has: points taken.
    Signal<int> shortBlock;

    // --- Map points ----------------------------------------------------------------------------
    // The map points as last drawn: a value that differs from its shown one is new or moved.
    MapPointTables shownMapPoints;
    // Which table the diagram draws on top: the petrol-side points unless the gas side was
    // cleared last.
    bool petrolPointsOnTop = true;
    // A map point appeared (`fresh`) or moved on the gas side (`gas`) or the petrol side.
    Signal<bool /*gas*/, bool /*fresh*/> mapPointChanged;
    // The controller emptied its gas-side table by itself after correcting its map.
    Signal<> autoCorrectionMade;
    // The diagram has drawn the current tables: a change since the last draw is announced
    // once, and the shown tables follow.
    void mapPointsDrawn();
    // The firmware collects pairs of petrol-side and gas-side points.
    bool mapPairFirmware() const;
    // Band `band` (1..N)'s manifold pressure in 0.01 bar.
    int bandPressure(int band) const;
    // Pairs (bands 2..N with both values) that ask for a correction of the map.
    int pairsDemandingCorrection() const;
    // "Clear" of either table: the controller's table too when one is connected; no sound
    // follows for the cleared values.
    void clearPetrolMapPoints();
    void clearGasMapPoints();
    // After a read or a clear the controller's table counts as shown (nothing to announce).
    void mapPointsShown(bool gas);

    // --- Map control ("To count") --------------------------------------------------------------
    // The correction on offer while the user is asked about it, drawn under the map; all 0 when
    // none.
    MapPoints proposedGas{};
    bool proposalOpen() const;

    // The defaults for the configuration as it stands, without sending them.
    void applyDefaults();
    // "Tr" and "Rv": only with a controller connected. With `Save_Load_Data` on (and no
    // automatic run under way) they move the configuration too. False when nothing was asked.
    bool transmit();
    bool receive();

    // The idling box of the page. Checking it with no idling point chosen takes point 2 with the
    // marker firmware and point 1 without.
    void setIdlingChecked(bool checked);

    // The block write's record codes; the segment factors are brought up to date first.
    std::vector<std::uint8_t> recordCodes();
    std::optional<std::uint16_t> recordValue(int code) const;
    // The reply to the calibration read.
    void decodeReply(const Reply& reply);
    // A reply to a map-point read or clear: 39 and 41 hold the points on gas, 40 and 42 those
    // on petrol.
    void decodeMapPoints(const Reply& reply);

    // The controller was identified (the marker firmware follows it) or went away.
    void identified(int firmware);
    void disconnected();

    // The configuration file's calibration and map-point keys.
    ConfigFileSectionHooks fileSection();
    ConfigFileSectionHooks mapPointsFileSection();

  private:
    bool combinedTransfer() const;
    void clearSide(bool gas);
    Parts p_;
};

}  // namespace kx
