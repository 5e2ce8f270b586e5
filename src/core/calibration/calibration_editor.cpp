#include "calibration/calibration_editor.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

namespace kx {
namespace {

// Petrol time of point 8 at and below which it does not move along the top border.
constexpr int TopBorderLowestPetrol = 10000;
// Point 8 keeps at least this much more petrol time than its anchor on the top border.
constexpr int AnchorPetrolGap = 100;
// Arrow-key steps: µs on either axis, factor units for the y axis in the factor view.
constexpr int KeyStep = 50;
constexpr int FactorKeyStep = 100;
// The factor axis: its lowest top, and the room above the largest factor.
constexpr int FactorAxisLowestTop = 25000;
constexpr int FactorAxisRoom = 2000;
constexpr int FactorAxisRoomAfterDrag = 1000;
// The rest after the last arrow key before the map is sent.
constexpr int KeysRestMs = 700;

// Pointer values land on the 50 of their hundred.
int snap(int v) {
    return v % 100 > 0 ? v / 100 * 100 + 50 : v;
}

// Firmware that also holds a middle point between its neighbours' gas times.
bool middleGasLimited(int firmware) {
    return firmware < 155 || (firmware >= 200 && firmware <= 204);
}

bool petrolRising(const MapPoints& p) {
    for (int k = 1; k < MapPointCount; ++k) {
        if (p[k] <= p[k - 1]) {
            return false;
        }
    }
    return true;
}

// The point about which drags of point 0 or point 8 rescale the map (0 for none).
int anchorOf(const CalibrationMap& m, int point) {
    if (!m.IdlingChecked) {
        return m.KneePoint;
    }
    if (point == LastMapPoint) {
        return std::max(m.KneePoint, m.IdlePointIndex);
    }
    return m.IdleMarkerFirmware ? std::max(m.IdlePointIndex - 1, 0) : m.IdlePointIndex;
}

// One drag step on a working map whose `Gas_Point` holds the y values of the view and whose
// top is `top`. Every change is validated; false when the move is not taken or any change
// fails, and the caller then keeps the map it had.
class DragRules {
  public:
    DragRules(CalibrationMap& w, int top, int firmware) : w_(w), top_(top), firmware_(firmware) {}

    bool move(int point, int x, int y) {
        if (point == 0) {
            return movePointZero(y);
        }
        if (point == LastMapPoint) {
            return moveLastPoint(x, y);
        }
        return moveMiddlePoint(point, x, y);
    }

  private:
    bool valid() { return validateMap(w_, top_); }

    bool moveMiddlePoint(int k, int x, int y) {
        const auto& p = w_.Petrol_Point;
        const auto& g = w_.Gas_Point;
        if (x <= p[k - 1] || x >= p[k + 1]) {
            return false;
        }
        if (middleGasLimited(firmware_) && (y <= g[k - 1] || y >= g[k + 1])) {
            return false;
        }
        w_.Petrol_Point[k] = x;
        w_.Gas_Point[k] = y;
        return valid();
    }

    bool movePointZero(int y) {
        auto& g = w_.Gas_Point;
        const int t = anchorOf(w_, 0);
        const int d = y - g[0];
        const bool right = w_.LastPointOnRightBorder;
        if (g[LastMapPoint] + d >= top_ && right) {
            // Point 8 would leave the top: it goes to the corner and point 0 stays.
            w_.LastPointOnRightBorder = false;
            return rescaleGas(w_, t, LastMapPoint, top_, t + 1, LastMapPoint, top_) && valid();
        }
        if (t > 0) {
            return rescaleGas(w_, t, 0, y, 0, t - 1, top_) && valid();
        }
        if (right) {
            for (int& v : g) {
                v += d;
            }
            return valid();
        }
        // On the top border point 8 gives way along it, and the map below it follows point 0.
        const int along = w_.Petrol_Point[LastMapPoint] - d;
        if (along <= TopBorderLowestPetrol || along >= PetrolRange) {
            return false;
        }
        return rescalePetrol(w_, 0, along) && valid() &&
               rescaleGas(w_, LastMapPoint, 0, y, 0, LastMapPoint - 1, top_) && valid();
    }

    bool moveLastPoint(int x, int y) {
        const int t = anchorOf(w_, LastMapPoint);
        if (w_.LastPointOnRightBorder) {
            if (y < top_) {
                return rescaleGas(w_, t, LastMapPoint, y, t + 1, LastMapPoint, top_) && valid();
            }
            w_.LastPointOnRightBorder = false;
            return rescaleGas(w_, t, LastMapPoint, top_, t + 1, LastMapPoint, top_) && valid();
        }
        if (x <= TopBorderLowestPetrol || x <= w_.Petrol_Point[t] + AnchorPetrolGap) {
            return false;
        }
        if (x < PetrolRange) {
            if (!rescalePetrol(w_, t, x)) {
                return false;
            }
            w_.Petrol_Point[LastMapPoint] = x;
            return valid();
        }
        // Past the right border: point 8 goes onto it, the overshoot taken off its gas time.
        w_.LastPointOnRightBorder = true;
        if (!rescalePetrol(w_, t, PetrolRange)) {
            return false;
        }
        w_.Petrol_Point[LastMapPoint] = PetrolRange;
        return valid() &&
               rescaleGas(w_, t, LastMapPoint, top_ - (x - PetrolRange), t + 1, LastMapPoint,
                          top_) &&
               valid();
    }

    CalibrationMap& w_;
    int top_;
    int firmware_;
};

}  // namespace

struct CalibrationEditor::State {
    bool factorView = false;
    int factorTop = FactorAxisLowestTop;
    bool dragging = false;
    // The selection came from a digit key: the arrow keys move it.
    bool keySelected = false;
    // The factors as they were at the start of the drag (the factor view's backup).
    MapPoints factorBackup{};
    // The pointer position of the drag's last step: the same position again changes nothing,
    // so the map stays put while the pointer rests (and at the release there).
    std::optional<std::tuple<int, int, bool>> lastPosition;
    // The pointer's last position over the diagram with no button held.
    std::optional<std::pair<int, int>> pointer;
    // The drag has changed the map.
    bool dragChanged = false;
    // Arrow keys changed the map since it was last sent.
    bool keysPending = false;
    std::unique_ptr<Timer> keysRest;
};

CalibrationEditor::CalibrationEditor(Parts parts)
    : p_(std::move(parts)), s_(std::make_unique<State>()) {
    // The dead time is one interval long.
    p_.knee.setHandler([&knee = p_.knee] { knee.stop(); });
    s_->keysRest = p_.timers.createTimer("CalibrationKeysRest", KeysRestMs);
    s_->keysRest->setHandler([this] {
        s_->keysRest->stop();
        const bool send = std::exchange(s_->keysPending, false);
        if (send && p_.transmitNow()) {
            p_.transmit();
        }
    });
}

CalibrationEditor::~CalibrationEditor() = default;

// --- View ----------------------------------------------------------------------------------------

void CalibrationEditor::setFactorView(bool on) {
    if (s_->factorView == on) {
        return;
    }
    s_->factorView = on;
    if (on) {
        syncFactors();
        fitFactorAxis(FactorAxisRoom);
    }
    // Every edit in the factor view has already rebuilt the gas points it moved: doing it again
    // for all of them here would only lose the rounding of the factors.
    changed.notify();
}

void CalibrationEditor::syncFactors() {
    // The gas points are what the controller gets: factors that no longer give them (the map
    // was read, loaded or rewritten meanwhile) are taken afresh from them.
    p_.map.GasFactor = gasFactorsInForce(p_.map);
}

bool CalibrationEditor::factorView() const {
    return s_->factorView;
}

int CalibrationEditor::axisTop() const {
    return s_->factorView ? s_->factorTop : GasTimeRange;
}

void CalibrationEditor::fitFactorAxis(int room) {
    const auto& f = p_.map.GasFactor;
    const int largest = *std::max_element(f.begin(), f.end());
    s_->factorTop = largest > FactorAxisLowestTop ? largest + room : FactorAxisLowestTop;
}

const MapPoints& CalibrationEditor::yValues() const {
    return s_->factorView ? p_.map.GasFactor : p_.map.Gas_Point;
}

// --- Pointer -------------------------------------------------------------------------------------

bool CalibrationEditor::selectable(int k) const {
    const CalibrationMap& m = p_.map;
    if (!m.IdlingChecked || m.IdlePointIndex <= 0) {
        return true;
    }
    return k != m.IdlePointIndex && !(m.IdleMarkerFirmware && k == m.IdlePointIndex - 1);
}

void CalibrationEditor::hover(int x, int y, int windowX, int windowY) {
    if (s_->dragging) {
        return;
    }
    s_->pointer = std::make_pair(x, y);
    if (p_.knee.isActive()) {
        return;
    }
    if (s_->factorView) {
        syncFactors();
    }
    const auto& petrol = p_.map.Petrol_Point;
    const auto& ys = yValues();
    int found = -1;
    for (int k = 0; k < MapPointCount; ++k) {
        if (std::abs(x - petrol[k]) <= windowX && std::abs(y - ys[k]) <= windowY && selectable(k)) {
            found = k;
            break;
        }
    }
    select(found, false);
}

void CalibrationEditor::select(int point, bool byKey) {
    if (p_.map.SelectedPoint == point) {
        s_->keySelected = s_->keySelected || byKey;
        return;
    }
    p_.map.SelectedPoint = point;
    s_->keySelected = byKey && point >= 0;
    changed.notify();
}

void CalibrationEditor::beginDrag() {
    CalibrationMap& m = p_.map;
    m.Gas_Point_Backup = m.Gas_Point;
    m.Petrol_Point_Backup = m.Petrol_Point;
    if (s_->factorView) {
        syncFactors();
    }
    s_->factorBackup = m.GasFactor;
}

bool CalibrationEditor::dragStep(int x, int y, bool insideMap) {
    const int k = p_.map.SelectedPoint;
    if (insideMap) {
        return moveSelected(snap(x), snap(y));
    }
    return k == LastMapPoint && x >= 0 && y >= 0 && moveSelected(x, y);
}

bool CalibrationEditor::moveSelected(int x, int y) {
    CalibrationMap& m = p_.map;
    const int k = m.SelectedPoint;
    if (k < 0 || k > LastMapPoint) {
        return false;
    }
    // The step starts again from the map as it was at the start of the drag.
    CalibrationMap w = m;
    w.Petrol_Point = m.Petrol_Point_Backup;
    w.Gas_Point = s_->factorView ? s_->factorBackup : m.Gas_Point_Backup;
    w.Gas_Point_Backup = w.Gas_Point;
    if (!DragRules(w, axisTop(), p_.firmware()).move(k, x, y) || !petrolRising(w.Petrol_Point)) {
        return false;
    }
    CalibrationMap next = m;
    next.Petrol_Point = w.Petrol_Point;
    next.LastPointOnRightBorder = w.LastPointOnRightBorder;
    if (s_->factorView) {
        // Only the points whose factor or petrol time moved take their gas time from the
        // factor: the others keep theirs to the µs.
        CalibrationMap rebuilt = next;
        rebuilt.GasFactor = w.Gas_Point;
        gasPointsFromFactors(rebuilt);
        next.Gas_Point = m.Gas_Point_Backup;
        next.GasFactor = s_->factorBackup;
        for (int i = 1; i < MapPointCount; ++i) {
            if (w.Gas_Point[i] != s_->factorBackup[i] ||
                w.Petrol_Point[i] != m.Petrol_Point_Backup[i]) {
                next.Gas_Point[i] = rebuilt.Gas_Point[i];
                next.GasFactor[i] = rebuilt.GasFactor[i];
            }
        }
        next.GasFactor[0] = next.GasFactor[1];
        // The factors must also give gas times the controller can take.
        CalibrationMap probe = next;
        if (!validateMap(probe)) {
            return false;
        }
    } else {
        next.Gas_Point = w.Gas_Point;
        computeGasFactors(next);
    }
    if (next == m) {
        return false;
    }
    const bool borderSwitched = next.LastPointOnRightBorder != m.LastPointOnRightBorder;
    m = next;
    if (borderSwitched) {
        // Point 8 now moves along the other border: the rest of the drag starts from here.
        beginDrag();
    }
    return true;
}

void CalibrationEditor::leftPress() {
    if (p_.map.SelectedPoint < 0) {
        return;
    }
    s_->dragging = true;
    s_->dragChanged = false;
    // Where the button went down counts as applied: a click without a move changes nothing.
    s_->lastPosition.reset();
    if (s_->pointer) {
        s_->lastPosition = std::make_tuple(s_->pointer->first, s_->pointer->second, true);
    }
    beginDrag();
}

void CalibrationEditor::dragTo(int x, int y, bool insideMap) {
    if (!s_->dragging || p_.knee.isActive()) {
        return;
    }
    const auto position = std::make_tuple(x, y, insideMap);
    if (std::exchange(s_->lastPosition, position) == position) {
        return;
    }
    if (dragStep(x, y, insideMap)) {
        s_->dragChanged = true;
        changed.notify();
    }
}

void CalibrationEditor::leftRelease(int x, int y, bool insideMap) {
    if (!s_->dragging) {
        return;
    }
    dragTo(x, y, insideMap);
    s_->dragging = false;
    s_->keySelected = false;
    p_.map.SelectedPoint = -1;
    p_.map.Gas_Point_Backup = p_.map.Gas_Point;
    if (s_->factorView) {
        fitFactorAxis(FactorAxisRoomAfterDrag);
    }
    changed.notify();
    if (s_->dragChanged && p_.transmitNow()) {
        // The map going now carries whatever the arrow keys left pending.
        s_->keysPending = false;
        s_->keysRest->stop();
        p_.transmit();
    }
}

void CalibrationEditor::rightPress(bool leftHeld) {
    CalibrationMap& m = p_.map;
    const int k = m.SelectedPoint;
    const int before = m.KneePoint;
    if (leftHeld && k > 0 && k == m.KneePoint) {
        m.KneePoint = 0;
    } else if (k > 0 && k < LastMapPoint) {
        m.KneePoint = k;
    }
    p_.knee.start();
    if (m.KneePoint != before) {
        changed.notify();
    }
}

bool CalibrationEditor::dragging() const {
    return s_->dragging;
}

// --- Keys ----------------------------------------------------------------------------------------

bool CalibrationEditor::digitKey(char key) {
    if (key < '0' || key > '8') {
        return false;
    }
    if (s_->dragging) {
        return true;
    }
    const int k = key - '0';
    if (p_.map.SelectedPoint == k) {
        select(-1, false);
    } else if (selectable(k)) {
        select(k, true);
    }
    return true;
}

bool CalibrationEditor::kneeKey(char key) {
    const int k = key - '0';
    CalibrationMap& m = p_.map;
    if (k <= 0 || k >= LastMapPoint || s_->dragging || !selectable(k)) {
        return false;
    }
    select(k, true);
    if (m.KneePoint != k) {
        m.KneePoint = k;
        changed.notify();
    }
    return true;
}

bool CalibrationEditor::clearKneeKey(char key) {
    const int k = key - '0';
    CalibrationMap& m = p_.map;
    if (k <= 0 || k >= LastMapPoint || m.KneePoint != k || s_->dragging) {
        return false;
    }
    m.KneePoint = 0;
    changed.notify();
    return true;
}

bool CalibrationEditor::arrowKey(ArrowKey key) {
    CalibrationMap& m = p_.map;
    const int k = m.SelectedPoint;
    if (!s_->keySelected || k < 0 || s_->dragging) {
        return false;
    }
    const int yStep = s_->factorView ? FactorKeyStep : KeyStep;
    // Point 8 turns every key to the one axis it moves along: its gas time on the right
    // border (Left raises it), its petrol time on the top border (Up shortens it).
    const bool lastOnRight = k == LastMapPoint && m.LastPointOnRightBorder;
    const bool lastOnTop = k == LastMapPoint && !m.LastPointOnRightBorder;
    int dx = 0;
    int dy = 0;
    switch (key) {
        case ArrowKey::Left:
            if (lastOnRight) {
                dy = yStep;
            } else {
                dx = -KeyStep;
            }
            break;
        case ArrowKey::Right:
            if (lastOnRight) {
                dy = -yStep;
            } else {
                dx = KeyStep;
            }
            break;
        case ArrowKey::Up:
            if (lastOnTop) {
                dx = -KeyStep;
            } else {
                dy = yStep;
            }
            break;
        case ArrowKey::Down:
            if (lastOnTop) {
                dx = KeyStep;
            } else {
                dy = -yStep;
            }
            break;
    }
    // Only the axis the key moves along lands on the 50 of its hundred.
    const int x = dx != 0 ? snap(m.Petrol_Point[k] + dx) : m.Petrol_Point[k];
    const int y = dy != 0 ? snap(yValues()[k] + dy) : yValues()[k];
    beginDrag();
    const bool moved = moveSelected(x, y);
    m.Gas_Point_Backup = m.Gas_Point;
    if (moved) {
        changed.notify();
        s_->keysPending = true;
        s_->keysRest->start();
    }
    return true;
}

PointCursor CalibrationEditor::cursor() const {
    const int k = p_.map.SelectedPoint;
    if (k < 0) {
        return PointCursor::Normal;
    }
    if (k == 0) {
        return PointCursor::Vertical;
    }
    if (k < LastMapPoint) {
        return PointCursor::AllDirections;
    }
    return p_.map.LastPointOnRightBorder ? PointCursor::VerticalSplit
                                         : PointCursor::HorizontalSplit;
}

void CalibrationEditor::clearSelection() {
    p_.map.SelectedPoint = -1;
    s_->dragging = false;
    s_->keySelected = false;
    if (s_->factorView) {
        fitFactorAxis(FactorAxisRoom);
    }
}

}  // namespace kx
