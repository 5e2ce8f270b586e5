/*
 * Drives a CalibrationEditor over a CalibrationMap the way the mouse and keyboard would, and
 * checks the gas times, petrol times and border flag it leaves. Each test builds a fresh
 * EditorRig. The rig hands the editor the map, callbacks for the firmware number and for whether
 * to transmit, a transmission counter, a knee timer, and a virtual timer host whose time the tests
 * move with advance. Drags run hover, leftPress, dragTo, leftRelease in that order. Keys pick a
 * point with digitKey or kneeKey before arrowKey moves it. The expected maps are exact to the
 * microsecond, so each rounding and anchor choice shows in the numbers.
 */
#include "calibration/calibration_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/virtual_timer_host.h"

namespace kx {
namespace {

using test::VirtualTimerHost;

// The default map with the 2.0 ms offset on LPG: gas = 2000 + 0.92 x petrol.
constexpr MapPoints DefaultGas{2000, 3840, 5680, 7520, 10280, 13040, 16720, 20400, 25000};
// The default map rescaled about point 0 until point 8 reaches the top: gas = 2000 + 1.2 x
// petrol, point 8 on the top border at 25000 µs.
constexpr MapPoints CornerGas{2000, 4400, 6800, 9200, 12800, 16400, 21200, 26000, 32000};
// The default petrol times scaled by 0.802: point 8 moved along the top border to 20050 µs.
constexpr MapPoints ShortPetrol{0, 1604, 3208, 4812, 7218, 9624, 12832, 16040, 20050};

// The tables assume applyDefaultMap gives DefaultGas over DefaultPetrolPoints, with no knee and
// point 8 on the right border.
CalibrationMap defaultMap() {
    CalibrationMap m;
    Configuration_Class c;
    c.Inject_Type = "ANOTHER";
    c.LPG_on = true;
    applyDefaultMap(m, c);
    return m;
}

// CornerGas ends at 32000, the top, so point 8 counts as on the top border, not the right one. The
// factors are recomputed because the factor view reads GasFactor, not the gas points.
void onTopBorder(CalibrationMap& m, const MapPoints& petrol) {
    m.Petrol_Point = petrol;
    m.Gas_Point = CornerGas;
    m.LastPointOnRightBorder = false;
    computeGasFactors(m);
}

// Members initialise in declaration order. The host must come before the knee timer made from it,
// the map and knee before the editor given them, and the editor before counting. Reordering them
// breaks construction.
struct EditorRig {
    VirtualTimerHost host;
    // The tests see a 200 ms dead time after right clicks: advancing 199 keeps the pointer frozen,
    // and 200 releases it.
    std::unique_ptr<Timer> knee = host.createTimer("Timer_KnikPoint", 200);
    CalibrationMap map = defaultMap();
    int firmware = 0;
    bool transmitNow = false;
    int transmissions = 0;
    // The callbacks read firmware and transmitNow when the editor calls them, so a test may set
    // them after the rig is built. The third callback counts each transmission.
    CalibrationEditor editor{{map, [this] { return firmware; }, [this] { return transmitNow; },
                              [this] { ++transmissions; }, *knee, host}};
    int changes = 0;
    ScopedConnection counting = editor.changed.connect([this] { ++changes; });

    // The height at which point k is drawn: its factor in the factor view, its gas time otherwise.
    // grab aims there.
    int y(int k) const { return editor.factorView() ? map.GasFactor[k] : map.Gas_Point[k]; }
    // The pointer over point k, the left button down.
    void grab(int k) {
        // A zero window means the pointer must sit exactly on the point. A failed ASSERT returns
        // only from grab, so the calling test runs on and reports further failures.
        editor.hover(map.Petrol_Point[k], y(k), 0, 0);
        ASSERT_EQ(map.SelectedPoint, k);
        editor.leftPress();
        ASSERT_TRUE(editor.dragging());
    }
};

// --- Drags ---------------------------------------------------------------------------------------

struct Move {
    int x;
    int y;
    // inside tells the editor whether the pointer is within the plotted map; false lets a row move
    // beyond the borders.
    bool inside = true;
};

// One table row: setup alters the default map before the grab, point is the one grabbed, and gas,
// petrol and rightBorder are the map expected after the release.
struct DragCase {
    const char* name;
    void (*setup)(CalibrationMap&);
    int point;
    std::vector<Move> moves;  // released at the last one
    MapPoints gas;
    MapPoints petrol;
    bool rightBorder;
};

void asShipped(CalibrationMap&) {}
void kneeAtFour(CalibrationMap& m) { m.KneePoint = 4; }
void kneeAtFive(CalibrationMap& m) { m.KneePoint = 5; }
// The default petrol times under CornerGas, which puts point 8 at 25000 / 32000 on the top border.
void topBorder(CalibrationMap& m) { onTopBorder(m, DefaultPetrolPoints); }
void shortTopBorder(CalibrationMap& m) { onTopBorder(m, ShortPetrol); }
void topBorderKneeAtFive(CalibrationMap& m) {
    topBorder(m);
    m.KneePoint = 5;
}
// The idling box checked on point 2; the knee is not point 0's anchor then.
void idlingWithMarker(CalibrationMap& m) {
    m.IdlingChecked = true;
    m.IdlePointIndex = 2;
    m.IdleMarkerFirmware = true;
    m.KneePoint = 4;
}
// Without the marker, point 0 pivots about the idling point itself, so point 1 goes from 3840 to
// 5680 - 1840 × 3130 / 3680 = 4115.
void idlingWithoutMarker(CalibrationMap& m) {
    m.IdlingChecked = true;
    m.IdlePointIndex = 2;
}
void idlingBelowKneeAtSix(CalibrationMap& m) {
    idlingWithoutMarker(m);
    m.KneePoint = 6;
}
// The backup is set to match, so this lowered map is the sound state to spring back to. With point
// 1 only 50 µs up, a downward shift of point 0 soon drives it below 0.
void pointOneLow(CalibrationMap& m) {
    m.Gas_Point[1] = 50;
    m.Gas_Point_Backup = m.Gas_Point;
}
// The knee, point 7, is raised level with point 8 at 25000; the drag row expects the map to stay
// exactly as set up.
void kneeLevelWithPointEight(CalibrationMap& m) {
    m.Gas_Point[7] = 25000;
    m.Gas_Point_Backup = m.Gas_Point;
    m.KneePoint = 7;
}

// Results round to the nearest µs. Point 0 from 2000 to 2550 adds 550 to every gas time (3840 →
// 4390). With the knee at 4 (10280), it scales points 1 to 3 by (10280 - 2550) / (10280 - 2000),
// so 3840 → 4268. Point 8 on the right border raised to 27300 scales every rise above point 0 by
// 25300 / 23000 = 1.1, so 3840 → 4024.
TEST(CalibrationEditor, DragsFollowTheMapRules) {
    constexpr MapPoints D = DefaultPetrolPoints;
    // On the top border, point 0 raised 1050 to 3050 moves point 8's petrol time left by 1050 to
    // 23950. It scales the other petrol times by 23950 / 25000 (2000 → 1916) and the gas rises by
    // 28950 / 30000 (4400 → 5366). Moves that would leave point 8 at 10000 or less, or past 25000,
    // are refused. With the knee at 5 (12000), 12050 is refused and 12150 puts 16000 at 12000 +
    // 4000 × 150 / 13000 = 12046.
    const DragCase cases[] = {
        {"a middle point snaps to the 50 of its hundred", asShipped, 3, {{6123, 7777}},
         {2000, 3840, 5680, 7750, 10280, 13040, 16720, 20400, 25000},
         {0, 2000, 4000, 6150, 9000, 12000, 16000, 20000, 25000}, true},
        {"a value on the hundred stays", asShipped, 3, {{6100, 7800}},
         {2000, 3840, 5680, 7800, 10280, 13040, 16720, 20400, 25000},
         {0, 2000, 4000, 6100, 9000, 12000, 16000, 20000, 25000}, true},
        {"not onto the right neighbour's petrol time", asShipped, 3, {{9000, 7800}}, DefaultGas,
         D, true},
        {"not onto the left neighbour's petrol time", asShipped, 3, {{4000, 7800}}, DefaultGas,
         D, true},
        {"outside the map a middle point stays", asShipped, 3, {{6100, 7800, false}}, DefaultGas,
         D, true},
        {"point 0 moves only up and down and shifts the whole map", asShipped, 0, {{3000, 2550}},
         {2550, 4390, 6230, 8070, 10830, 13590, 17270, 20950, 25550}, D, true},
        {"point 0 rescales the points below the knee", kneeAtFour, 0, {{0, 2550}},
         {2550, 4268, 5986, 7703, 10280, 13040, 16720, 20400, 25000}, D, true},
        {"idling box with the marker: point 0 about the point below the idling point",
         idlingWithMarker, 0, {{0, 2550}},
         {2550, 3840, 5680, 7520, 10280, 13040, 16720, 20400, 25000}, D, true},
        {"idling box without the marker: point 0 about the idling point", idlingWithoutMarker, 0,
         {{0, 2550}}, {2550, 4115, 5680, 7520, 10280, 13040, 16720, 20400, 25000}, D, true},
        {"point 0 sends point 8 to the corner and stays", asShipped, 0, {{0, 9050}}, CornerGas, D,
         false},
        {"the corner move with a knee rescales above it", kneeAtFive, 0, {{0, 17050}},
         {2000, 3840, 5680, 7520, 10280, 13040, 18874, 24708, 32000}, D, false},
        {"point 0 pushes point 8 along the top border", topBorder, 0, {{0, 3050}},
         {3050, 5366, 7682, 9998, 13472, 16946, 21578, 26210, 32000},
         {0, 1916, 3832, 5748, 8622, 11496, 15328, 19160, 23950}, false},
        {"point 0 there and back ends where one move does", topBorder, 0,
         {{0, 3050}, {0, 4050}, {0, 3050}, {0, 3050}},
         {3050, 5366, 7682, 9998, 13472, 16946, 21578, 26210, 32000},
         {0, 1916, 3832, 5748, 8622, 11496, 15328, 19160, 23950}, false},
        {"point 0 does not push point 8 to 10000 or below", topBorder, 0, {{0, 17050}}, CornerGas,
         D, false},
        {"point 0 does not pull point 8 past the right border", topBorder, 0, {{0, 1550}},
         CornerGas, D, false},
        {"point 8 on the right border rescales the map", asShipped, 8, {{25000, 27300}},
         {2000, 4024, 6048, 8072, 11108, 14144, 18192, 22240, 27300}, D, true},
        {"point 8 outside to the right follows the pointer's height", asShipped, 8,
         {{25600, 27300, false}}, {2000, 4024, 6048, 8072, 11108, 14144, 18192, 22240, 27300}, D,
         true},
        {"point 8 outside at a negative height stays", asShipped, 8, {{25000, -500, false}},
         DefaultGas, D, true},
        {"point 8 above the top goes onto the top border", asShipped, 8,
         {{25000, 32500, false}}, CornerGas, D, false},
        {"and then moves along it in the same drag", asShipped, 8,
         {{25000, 32500, false}, {20050, 31000}}, CornerGas, ShortPetrol, false},
        {"point 8 on the top border moves its petrol time", topBorder, 8, {{20050, 31000}},
         CornerGas, ShortPetrol, false},
        {"point 8 on the top border not to 10000 or below", topBorder, 8, {{10000, 31000}},
         CornerGas, D, false},
        {"point 8 on the top border keeps 100 above the knee", topBorderKneeAtFive, 8,
         {{12050, 31000}}, CornerGas, D, false},
        {"point 8 on the top border rescales above the knee", topBorderKneeAtFive, 8,
         {{12150, 31000}}, CornerGas, {0, 2000, 4000, 6000, 9000, 12000, 12046, 12092, 12150},
         false},
        {"past the right border the overshoot lowers point 8's gas time", shortTopBorder, 8,
         {{25550, 31000, false}}, {2000, 4356, 6712, 9068, 12602, 16136, 20848, 25560, 31450}, D,
         true},
        {"the knee anchors point 8", kneeAtFour, 8, {{25000, 27300}},
         {2000, 3840, 5680, 7520, 10280, 13471, 17726, 21981, 27300}, D, true},
        {"idling box: point 8 about the later of knee and idling point", idlingBelowKneeAtSix, 8,
         {{25000, 27300}}, {2000, 3840, 5680, 7520, 10280, 13040, 16720, 21422, 27300}, D, true},
        {"a map driven below 0 springs back to the last sound step", pointOneLow, 0,
         {{0, 2550}, {0, 550}}, {2550, 600, 6230, 8070, 10830, 13590, 17270, 20950, 25550}, D,
         true},
        {"no rescale about an anchor level with point 8", kneeLevelWithPointEight, 8,
         {{25000, 27300}}, {2000, 3840, 5680, 7520, 10280, 13040, 16720, 25000, 25000}, D, true},
    };
    // Past the right border, 550 µs of overshoot lowers point 8 from 32000 to 31450 and sets it
    // back on the right border. In the spring-back row, the move to 550 would put point 1 at
    // -1400, so the map returns to its state after the first move.
    for (const DragCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        c.setup(rig.map);
        rig.grab(c.point);
        for (const Move& m : c.moves) {
            rig.editor.dragTo(m.x, m.y, m.inside);
        }
        const Move& last = c.moves.back();
        // leftRelease also applies a position, so the release is made where the last move ended.
        rig.editor.leftRelease(last.x, last.y, last.inside);
        EXPECT_EQ(rig.map.Gas_Point, c.gas);
        EXPECT_EQ(rig.map.Petrol_Point, c.petrol);
        EXPECT_EQ(rig.map.LastPointOnRightBorder, c.rightBorder);
        // What the drag left is the map's sound state.
        EXPECT_EQ(rig.map.Gas_Point_Backup, rig.map.Gas_Point);
    }
}

// Of the numbers tried, 155, 199, 205 and 449 let point 3 go above its right neighbour's 10280 or
// below its left one's 5680. 0, 154, 200 and 204 leave it at 7520. Both heights end in 50, so
// snapping cannot hide the result.
TEST(CalibrationEditor, OnlySomeFirmwareHoldsAMiddlePointBetweenItsNeighboursGasTimes) {
    struct Case {
        int firmware;
        bool anyGasTime;
    };
    const Case cases[] = {{0, false},   {154, false}, {155, true},  {199, true},
                          {200, false}, {204, false}, {205, true},  {449, true}};
    for (const Case& c : cases) {
        // Above the right neighbour's gas time and below the left one's.
        for (const int y : {10350, 5650}) {
            SCOPED_TRACE(::testing::Message() << c.firmware << " to " << y);
            EditorRig rig;
            rig.firmware = c.firmware;
            rig.grab(3);
            rig.editor.dragTo(6000, y, true);
            EXPECT_EQ(rig.map.Gas_Point[3], c.anyGasTime ? y : 7520);
        }
    }
}

// The grab's selection may announce on its own, so counting starts after it. A move to the same
// spot and a refused move onto point 4's petrol time announce nothing.
TEST(CalibrationEditor, EveryChangeIsAnnouncedAndARestingPointerChangesNothing) {
    EditorRig rig;
    rig.grab(3);
    const int afterSelection = rig.changes;
    rig.editor.dragTo(6150, 7750, true);
    EXPECT_EQ(rig.changes, afterSelection + 1);
    rig.editor.dragTo(6150, 7750, true);
    rig.editor.dragTo(9000, 7750, true);  // refused
    EXPECT_EQ(rig.changes, afterSelection + 1);
    EXPECT_EQ(rig.map.Petrol_Point[3], 6150);
    // The gas factors follow the gas points.
    EXPECT_EQ(rig.map.GasFactor[3], 7750 * 10000 / 6150);
}

// --- Selection -----------------------------------------------------------------------------------

TEST(CalibrationEditor, HoverSelectsTheFirstSelectablePointInItsWindow) {
    // windowX and windowY are an inclusive tolerance on each side: 6040 / 7470 lies within 50 of
    // 6000 / 7520, while 6051 and 7571 do not.
    struct Case {
        const char* name;
        int x, y, windowX, windowY;
        bool idlingChecked;
        bool marker;
        int selected;
    };
    // With the idling box checked, idle point 2 is skipped; with the marker too, point 1 below it
    // is skipped, but point 0 stays selectable.
    const Case cases[] = {
        {"on the point", 6000, 7520, 0, 0, false, false, 3},
        {"within the window", 6040, 7470, 50, 50, false, false, 3},
        {"just outside it across", 6051, 7520, 50, 50, false, false, -1},
        {"just outside it upward", 6000, 7571, 50, 50, false, false, -1},
        {"two in the window: the lower index", 3000, 4760, 1000, 1000, false, false, 1},
        {"the idling point with the box unchecked", 4000, 5680, 0, 0, false, false, 2},
        {"the idling point with the box checked", 4000, 5680, 0, 0, true, false, -1},
        {"the next point in the window instead", 5000, 6600, 1000, 1000, true, false, 3},
        {"the point below it without the marker", 2000, 3840, 0, 0, true, false, 1},
        {"the point below it with the marker", 2000, 3840, 0, 0, true, true, -1},
        {"point 0 with the marker", 0, 2000, 0, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        rig.map.IdlePointIndex = 2;
        rig.map.IdlingChecked = c.idlingChecked;
        rig.map.IdleMarkerFirmware = c.marker;
        // Starting from 7 makes a miss show as -1 rather than as an untouched default.
        rig.map.SelectedPoint = 7;
        rig.editor.hover(c.x, c.y, c.windowX, c.windowY);
        EXPECT_EQ(rig.map.SelectedPoint, c.selected);
    }
}

// Hover is ignored during a drag. The right click over point 4 sets the knee there and freezes
// hover: 199 ms later the pointer over point 3 still leaves 4 selected, and at 200 it selects 3.
TEST(CalibrationEditor, HoverIsIgnoredDuringADragAndTheKneeDeadTime) {
    EditorRig rig;
    rig.grab(3);
    rig.editor.hover(9000, 10280, 0, 0);
    EXPECT_EQ(rig.map.SelectedPoint, 3);
    rig.editor.leftRelease(6000, 7520, true);

    rig.editor.hover(9000, 10280, 0, 0);
    rig.editor.rightPress(false);
    rig.editor.hover(6000, 7520, 0, 0);
    EXPECT_EQ(rig.map.SelectedPoint, 4);
    rig.host.advance(199);
    rig.editor.hover(6000, 7520, 0, 0);
    EXPECT_EQ(rig.map.SelectedPoint, 4);
    rig.host.advance(1);
    rig.editor.hover(6000, 7520, 0, 0);
    EXPECT_EQ(rig.map.SelectedPoint, 3);
}

// -1 is no selection. Point 8's cursor depends on which border it is on.
TEST(CalibrationEditor, CursorByTheKindOfPoint) {
    struct Case {
        int selected;
        bool rightBorder;
        PointCursor cursor;
    };
    const Case cases[] = {
        {-1, true, PointCursor::Normal},       {0, true, PointCursor::Vertical},
        {1, true, PointCursor::AllDirections}, {7, true, PointCursor::AllDirections},
        {8, true, PointCursor::VerticalSplit}, {8, false, PointCursor::HorizontalSplit},
    };
    for (const Case& c : cases) {
        EditorRig rig;
        rig.map.SelectedPoint = c.selected;
        rig.map.LastPointOnRightBorder = c.rightBorder;
        EXPECT_EQ(rig.editor.cursor(), c.cursor) << c.selected << " " << c.rightBorder;
    }
}

// Keys '0' to '8' are taken, and the selected digit again deselects. Other keys are refused and
// leave the selection alone. With the idling box checked, key '2' is still taken but selects
// nothing.
TEST(CalibrationEditor, DigitKeysSelectAndTheSameDigitDeselects) {
    EditorRig rig;
    EXPECT_TRUE(rig.editor.digitKey('3'));
    EXPECT_EQ(rig.map.SelectedPoint, 3);
    EXPECT_TRUE(rig.editor.digitKey('8'));
    EXPECT_EQ(rig.map.SelectedPoint, 8);
    EXPECT_TRUE(rig.editor.digitKey('8'));
    EXPECT_EQ(rig.map.SelectedPoint, -1);
    for (const char other : {'9', 'a', ' ', '/'}) {
        EXPECT_FALSE(rig.editor.digitKey(other)) << other;
    }
    EXPECT_EQ(rig.map.SelectedPoint, -1);
    // The idling point is out of reach of the keys too while the box is checked.
    rig.map.IdlingChecked = true;
    rig.map.IdlePointIndex = 2;
    EXPECT_TRUE(rig.editor.digitKey('2'));
    EXPECT_EQ(rig.map.SelectedPoint, -1);
}

// --- Arrow keys ----------------------------------------------------------------------------------

TEST(CalibrationEditor, ArrowKeysMoveTheKeySelectedPointAsADragWould) {
    struct Case {
        const char* name;
        void (*setup)(CalibrationMap&);
        int point;
        ArrowKey key;
        int petrol;
        int gas;
    };
    using enum ArrowKey;
    const Case cases[] = {
        {"middle point left", asShipped, 3, Left, 5950, 7520},
        {"middle point right", asShipped, 3, Right, 6050, 7520},
        // 7520 + 50 lands on the 50 of its hundred.
        {"middle point up", asShipped, 3, Up, 6000, 7550},
        {"middle point down", asShipped, 3, Down, 6000, 7450},
        {"point 0 does not move sideways", asShipped, 0, Right, 0, 2000},
        {"point 0 up", asShipped, 0, Up, 0, 2050},
        {"point 8 on the right border: left raises it", asShipped, 8, Left, 25000, 25050},
        {"point 8 on the right border: right lowers it", asShipped, 8, Right, 25000, 24950},
        {"point 8 on the right border: up", asShipped, 8, Up, 25000, 25050},
        {"point 8 on the right border: down", asShipped, 8, Down, 25000, 24950},
        {"point 8 on the top border: up shortens it", shortTopBorder, 8, Up, 20000, 32000},
        {"point 8 on the top border: down lengthens it", shortTopBorder, 8, Down, 20100, 32000},
        {"point 8 on the top border: left", shortTopBorder, 8, Left, 20000, 32000},
        {"point 8 on the top border: right", shortTopBorder, 8, Right, 20100, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorRig rig;
        c.setup(rig.map);
        // Selection by key is what arrowKey needs, and it stays after the move, unlike after a
        // drag's release.
        ASSERT_TRUE(rig.editor.digitKey(static_cast<char>('0' + c.point)));
        EXPECT_TRUE(rig.editor.arrowKey(c.key));
        EXPECT_EQ(rig.map.Petrol_Point[c.point], c.petrol);
        EXPECT_EQ(rig.map.Gas_Point[c.point], c.gas);
        EXPECT_EQ(rig.map.SelectedPoint, c.point);
        EXPECT_EQ(rig.map.Gas_Point_Backup, rig.map.Gas_Point);
    }
}

TEST(CalibrationEditor, ArrowKeysRepeatAndTurnPointEightAtTheCorner) {
    EditorRig rig;
    rig.editor.digitKey('3');
    rig.editor.arrowKey(ArrowKey::Right);
    rig.editor.arrowKey(ArrowKey::Right);
    EXPECT_EQ(rig.map.Petrol_Point[3], 6100);

    // Point 8 climbs the right border to the top and then runs along it.
    rig.map.Gas_Point = CornerGas;
    // One 50 step short of the top: the next Left lifts point 8 to 32000 and turns it onto the top
    // border.
    rig.map.Gas_Point[8] = 31950;
    rig.editor.digitKey('8');
    rig.editor.arrowKey(ArrowKey::Left);
    EXPECT_EQ(rig.map.Gas_Point[8], 32000);
    EXPECT_FALSE(rig.map.LastPointOnRightBorder);
    EXPECT_EQ(rig.editor.cursor(), PointCursor::HorizontalSplit);
    // On the top border, Left now shortens the petrol time: 25000 → 24950.
    rig.editor.arrowKey(ArrowKey::Left);
    EXPECT_EQ(rig.map.Petrol_Point[8], 24950);
    EXPECT_EQ(rig.map.Gas_Point[8], 32000);
    // Back over the right border it turns down it again.
    rig.editor.arrowKey(ArrowKey::Down);
    EXPECT_TRUE(rig.map.LastPointOnRightBorder);
    EXPECT_EQ(rig.map.Petrol_Point[8], 25000);
    EXPECT_EQ(rig.map.Gas_Point[8], 32000);

    // A key that would drive point 0 below 0 is undone.
    rig.map.Gas_Point = DefaultGas;
    // At 0, Down would give -50; the key still reports handled, but the whole map is left as it
    // was.
    rig.map.Gas_Point[0] = 0;
    rig.editor.digitKey('0');
    EXPECT_TRUE(rig.editor.arrowKey(ArrowKey::Down));
    EXPECT_EQ(rig.map.Gas_Point[0], 0);
    EXPECT_EQ(rig.map.Gas_Point[1], 3840);
}

// A point picked by hover does not count; arrows act only after a digitKey or kneeKey selection.
TEST(CalibrationEditor, ArrowKeysNeedAPointSelectedByKey) {
    EditorRig rig;
    EXPECT_FALSE(rig.editor.arrowKey(ArrowKey::Up));
    rig.editor.hover(6000, 7520, 0, 0);
    EXPECT_FALSE(rig.editor.arrowKey(ArrowKey::Up));
    EXPECT_EQ(rig.map.Gas_Point, DefaultGas);
}

// Keys at 0, 300 and 600 ms each restart the wait. The send comes 700 ms after the last key (300 +
// 399 + 1), and only when transmitNow is set.
TEST(CalibrationEditor, AfterArrowKeysTheMapIsSentOnceTheyHaveRested) {
    for (const bool transmitNow : {true, false}) {
        SCOPED_TRACE(transmitNow);
        EditorRig rig;
        rig.transmitNow = transmitNow;
        rig.editor.digitKey('3');
        for (int i = 0; i < 3; ++i) {
            rig.editor.arrowKey(ArrowKey::Right);
            rig.host.advance(300);
        }
        EXPECT_EQ(rig.transmissions, 0);
        rig.host.advance(399);
        EXPECT_EQ(rig.transmissions, 0);
        rig.host.advance(1);
        EXPECT_EQ(rig.transmissions, transmitNow ? 1 : 0);
        // A key that moves nothing sends nothing.
        rig.editor.digitKey('0');
        rig.editor.arrowKey(ArrowKey::Left);
        rig.host.advance(2000);
        EXPECT_EQ(rig.transmissions, transmitNow ? 1 : 0);
    }
}

// --- Knee point and the end of a drag ------------------------------------------------------------

TEST(CalibrationEditor, RightClickSetsAndClearsTheKneeWithADeadTime) {
    EditorRig rig;
    for (const int end : {0, 8}) {
        rig.editor.hover(rig.map.Petrol_Point[end], rig.map.Gas_Point[end], 0, 0);
        rig.editor.rightPress(false);
        rig.host.advance(200);
        EXPECT_EQ(rig.map.KneePoint, 0) << end;
    }
    rig.editor.hover(9000, 10280, 0, 0);
    rig.editor.rightPress(false);
    EXPECT_EQ(rig.map.KneePoint, 4);
    rig.host.advance(200);

    // Right button on the knee point while it is dragged: cleared, and the pointer is still
    // for the dead time.
    rig.grab(4);
    rig.editor.rightPress(true);
    EXPECT_EQ(rig.map.KneePoint, 0);
    rig.editor.dragTo(9150, 10450, true);
    // Inside the dead time the drag is ignored; the same 9150 is taken once 200 ms have passed.
    EXPECT_EQ(rig.map.Petrol_Point[4], 9000);
    rig.host.advance(200);
    rig.editor.dragTo(9150, 10450, true);
    EXPECT_EQ(rig.map.Petrol_Point[4], 9150);
}

// kneeKey takes only the middle digits and selects the point by key, as digitKey would.
// clearKneeKey clears only when its digit is the current knee.
TEST(CalibrationEditor, KneeKeysSetAMiddlePointAndClearOnlyThatPoint) {
    EditorRig rig;
    // The ends and anything not a point are no knee.
    for (const char key : {'0', '8', '9', 'x'}) {
        EXPECT_FALSE(rig.editor.kneeKey(key)) << key;
    }
    EXPECT_EQ(rig.map.KneePoint, 0);
    EXPECT_TRUE(rig.editor.kneeKey('4'));
    EXPECT_EQ(rig.map.KneePoint, 4);
    // Selected by key, so the arrows move it.
    EXPECT_EQ(rig.map.SelectedPoint, 4);
    EXPECT_TRUE(rig.editor.arrowKey(ArrowKey::Right));
    EXPECT_FALSE(rig.editor.clearKneeKey('3'));
    EXPECT_EQ(rig.map.KneePoint, 4);
    EXPECT_TRUE(rig.editor.clearKneeKey('4'));
    EXPECT_EQ(rig.map.KneePoint, 0);
    // The idling point is out of reach while the box is checked.
    rig.map.IdlingChecked = true;
    rig.map.IdlePointIndex = 2;
    EXPECT_FALSE(rig.editor.kneeKey('2'));
    EXPECT_EQ(rig.map.KneePoint, 0);
}

// The release position wins over the last drag position (6250 / 7850, not 6150 / 7750). The
// selection and cursor reset, and a send follows only with transmitNow.
TEST(CalibrationEditor, EndOfADragTakesTheLastPositionClearsTheSelectionAndMaySend) {
    for (const bool transmitNow : {true, false}) {
        SCOPED_TRACE(transmitNow);
        EditorRig rig;
        rig.transmitNow = transmitNow;
        rig.grab(3);
        rig.editor.dragTo(6150, 7750, true);
        rig.editor.leftRelease(6250, 7850, true);
        EXPECT_EQ(rig.map.Petrol_Point[3], 6250);
        EXPECT_EQ(rig.map.Gas_Point[3], 7850);
        EXPECT_FALSE(rig.editor.dragging());
        EXPECT_EQ(rig.map.SelectedPoint, -1);
        EXPECT_EQ(rig.editor.cursor(), PointCursor::Normal);
        EXPECT_EQ(rig.transmissions, transmitNow ? 1 : 0);

        // A click on a point changes nothing, not even onto the 50s, and sends nothing.
        rig.grab(4);
        rig.editor.leftRelease(9000, 10280, true);
        EXPECT_EQ(rig.map.Gas_Point[4], 10280);
        EXPECT_EQ(rig.transmissions, transmitNow ? 1 : 0);

        // A press with nothing selected starts no drag, and its release sends nothing.
        rig.editor.hover(100, 100, 0, 0);
        rig.editor.leftPress();
        EXPECT_FALSE(rig.editor.dragging());
        rig.editor.leftRelease(100, 100, true);
        EXPECT_EQ(rig.transmissions, transmitNow ? 1 : 0);
    }
}

// After clearSelection the editor holds no drag, so a later dragTo moves nothing.
TEST(CalibrationEditor, ClearingTheSelectionEndsADrag) {
    EditorRig rig;
    rig.grab(3);
    rig.editor.clearSelection();
    EXPECT_FALSE(rig.editor.dragging());
    EXPECT_EQ(rig.map.SelectedPoint, -1);
    rig.editor.dragTo(6150, 7750, true);
    EXPECT_EQ(rig.map.Gas_Point, DefaultGas);
}

// --- Factor view ---------------------------------------------------------------------------------

TEST(CalibrationEditor, FactorViewFitsItsAxisAndLeavesTheGasPointsAsTheyWere) {
    EditorRig rig;
    rig.map.SelectedPoint = 3;
    rig.editor.setFactorView(true);
    EXPECT_TRUE(rig.editor.factorView());
    EXPECT_EQ(rig.map.SelectedPoint, 3);
    // The largest default factor is point 1's, 19200.
    EXPECT_EQ(rig.editor.axisTop(), 25000);
    rig.editor.setFactorView(false);
    EXPECT_EQ(rig.editor.axisTop(), GasTimeRange);
    // 10280 as a factor of 9000 would come back as 10279.
    EXPECT_EQ(rig.map.Gas_Point, DefaultGas);

    rig.map.Gas_Point[1] = 6000;
    rig.editor.setFactorView(true);
    EXPECT_EQ(rig.map.GasFactor[1], 30000);
    EXPECT_EQ(rig.editor.axisTop(), 32000);
}

// Firmware 449 frees middle points vertically, as the firmware test shows. In this view the drag
// height is the factor: 15050 on petrol 6000 gives 9030 µs.
TEST(CalibrationEditor, FactorViewEditsFactorsAndTheGasPointsFollow) {
    EditorRig rig;
    rig.firmware = 449;
    rig.editor.setFactorView(true);
    rig.grab(3);
    rig.editor.dragTo(6000, 15050, true);
    EXPECT_EQ(rig.map.GasFactor[3], 15050);
    MapPoints expected = DefaultGas;
    expected[3] = 9030;
    // The other points keep their gas times to the µs (10280 from its factor would be 10279).
    EXPECT_EQ(rig.map.Gas_Point, expected);
    // A factor whose gas time would reach the top of the map is undone.
    rig.editor.leftRelease(6000, 15050, true);
    // Factor 16050 on petrol 20000 would give 32100 µs, over the top, so the move is undone and
    // 20400 stays.
    rig.grab(7);
    rig.editor.dragTo(20000, 16050, true);
    EXPECT_EQ(rig.map.Gas_Point[7], 20400);
    rig.editor.leftRelease(20000, 16050, true);
    EXPECT_EQ(rig.editor.axisTop(), 25000);

    // Gas points rewritten behind the factor view's back are not overwritten by old factors.
    rig.map.Gas_Point[5] = 14000;
    // The arrow on point 4 recomputes the factors from the current gas points, so point 5's 14000
    // survives and its factor becomes 140000000 / 12000 = 11666.
    rig.editor.digitKey('4');
    rig.editor.arrowKey(ArrowKey::Down);
    EXPECT_EQ(rig.map.Gas_Point[5], 14000);
    EXPECT_EQ(rig.map.GasFactor[5], 14000 * 10000 / 12000);

    // Up and down step the factor by 100.
    rig.editor.digitKey('2');
    // Point 2's factor 5680 × 10000 / 4000 = 14200 becomes 14300, giving 14300 × 4000 / 10000 =
    // 5720 µs.
    rig.editor.arrowKey(ArrowKey::Up);
    EXPECT_EQ(rig.map.GasFactor[2], 14300);
    EXPECT_EQ(rig.map.Gas_Point[2], 5720);
}

// Factor 31050 on petrol 2000 gives 6210 µs. The axis keeps 32000 during the drag and is refitted
// to 32050 only on release.
TEST(CalibrationEditor, FactorAxisIsRefittedAtTheEndOfADrag) {
    EditorRig rig;
    rig.firmware = 449;
    rig.map.Gas_Point[1] = 6000;
    rig.editor.setFactorView(true);
    ASSERT_EQ(rig.editor.axisTop(), 32000);
    rig.grab(1);
    rig.editor.dragTo(2000, 31050, true);
    EXPECT_EQ(rig.editor.axisTop(), 32000);
    EXPECT_EQ(rig.map.Gas_Point[1], 6210);
    rig.editor.leftRelease(2000, 31050, true);
    EXPECT_EQ(rig.editor.axisTop(), 32050);
}

}  // namespace
}  // namespace kx
