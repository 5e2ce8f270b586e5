#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "calibration/calibration_map.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// How the pointer looks over the diagram: by the point under it.
enum class PointCursor : std::uint8_t {
    Normal,           // no point selected
    Vertical,         // point 0: moves up and down only
    AllDirections,    // a middle point
    VerticalSplit,    // point 8 on the right border
    HorizontalSplit,  // point 8 on the top border
};

enum class ArrowKey : std::uint8_t { Left, Right, Up, Down };

// The diagram's editing rules: which point the pointer or a digit key selects, how a drag or an
// arrow key moves it, the knee point, and the end of a drag. The page converts pixels to µs and
// calls these; everything here is in µs (or factor units in the factor view).
//
// In the factor view the same rules act on `GasFactor` with the factor axis top in place of the
// gas axis top, and the gas points follow the factors after every change.
class CalibrationEditor {
public:
    struct Parts {
        CalibrationMap& map;
        // The connected controller's firmware version (0 without one): which middle-point moves
        // are taken depends on it.
        std::function<int()> firmware;
        // The map is sent at the end of a drag (and after arrow keys have rested) when this
        // says so: the setting `Transmit_Now` is on and a controller is connected.
        std::function<bool()> transmitNow;
        // Starts the map's transmission.
        std::function<void()> transmit;
        // The 200 ms after a right-button press, in which pointer moves do nothing.
        Timer& knee;
        // For the editor's own timer (the rest after arrow keys before the map is sent).
        TimerHost& timers;
    };
    explicit CalibrationEditor(Parts parts);
    ~CalibrationEditor();
    CalibrationEditor(const CalibrationEditor&) = delete;
    CalibrationEditor& operator=(const CalibrationEditor&) = delete;

    // The map changed under an edit (redraw).
    Signal<> changed;

    // --- View ----------------------------------------------------------------------------------
    // The y axis shows factors (gas time x 10000 / petrol time) instead of gas times. Switching in
    // keeps the selection and fits the axis; switching back rebuilds the gas points from the
    // factors and the axis top is 32000 again.
    void setFactorView(bool on);
    bool factorView() const;
    // Top of the y axis: `GasTimeRange` in the gas view; in the factor view 25000, or the largest
    // factor + 2000 when that is larger.
    int axisTop() const;

    // --- Pointer (values in µs, or factor units for y in the factor view) ---------------------
    // A move without buttons: selects the first point within `windowX`/`windowY` of (x, y),
    // skipping the idling point (and the one below it with the marker firmware) while the
    // idling box is checked; -1 when none. Ignored during the knee dead time and during a drag.
    void hover(int x, int y, int windowX, int windowY);
    // Left button down: starts a drag of the selected point (if any) from the map as it is.
    void leftPress();
    // A move with the left button held. `insideMap` is false when the pointer is outside the
    // plot: only point 8 follows it then (at non-negative coordinates).
    void dragTo(int x, int y, bool insideMap);
    // Left button up: the last position once more, the drag ends, nothing stays selected; in
    // the factor view the axis is refitted; a map the drag changed is sent when `transmitNow`
    // says so. A click without a move changes nothing.
    void leftRelease(int x, int y, bool insideMap);
    // Right button down: on a selected middle point it becomes the knee point; on the knee point
    // with the left button held the knee point is cleared. Starts the dead time.
    void rightPress(bool leftHeld);
    bool dragging() const;

    // --- Keys ----------------------------------------------------------------------------------
    // '0'..'8' select that point (its own digit again deselects it). False for any other key.
    bool digitKey(char key);
    // Moves the point selected by key by 50 µs (100 factor units for Up/Down in the factor view)
    // as a drag would; point 8 turns the keys to the axis it can move along. False when no
    // point is selected by key.
    bool arrowKey(ArrowKey key);

    // The knee by keys: a digit while "P" is held makes that middle point the knee and selects
    // it (the arrow keys then move it); a digit after "O" clears the knee when it is that point.
    // False when nothing changed.
    bool kneeKey(char key);
    bool clearKneeKey(char key);

    PointCursor cursor() const;

    // Clears the selection and any drag (reset to defaults, a new reading, a new layout).
    void clearSelection();

private:
    struct State;
    // The y values of the view: gas times, or factors in the factor view.
    const MapPoints& yValues() const;
    void fitFactorAxis(int room);
    // Factors that no longer give the gas points are taken afresh from them.
    void syncFactors();
    // Not the idling point (nor the one below it with the marker) while the idling box is set.
    bool selectable(int point) const;
    void select(int point, bool byKey);
    // The map as it is becomes the state every drag step starts from.
    void beginDrag();
    // One drag step of the selected point to a pointer position; true when the map changed.
    bool dragStep(int x, int y, bool insideMap);
    // The selected point to (x, y) by the drag rules, from the state at the start of the drag.
    bool moveSelected(int x, int y);

    Parts p_;
    std::unique_ptr<State> s_;
};

}  // namespace kx
