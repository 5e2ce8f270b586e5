// The RPM table as the tool holds it: the edit session the page forwards its input to, the
// delayed transmission after an edit, and the active cell with its trail on virtual time.
#include "rpm_table/rpm_table.h"

#include <gtest/gtest.h>

#include "support/tool_fixture.h"

namespace kx::test {
namespace {

struct RpmTableRig : ToolRig {
    RpmTableRig() {
        create();
        tool->settings.Save_Load_Data = false;
    }
    RpmTable& table() { return tool->rpmTable; }
};

TEST(RpmTableEditing, HeaderEditTakesTypedValuesWithinItsRange) {
    RpmTableRig rig;
    RpmTable& t = rig.table();
    int changes = 0;
    Connections links;
    links += t.changed.connect([&] { ++changes; });

    t.pressColumn(1);
    EXPECT_EQ(t.editMode(), RpmEditMode::Column);
    EXPECT_EQ(t.editText(), "500");
    EXPECT_EQ(t.rangeText(), "500 .. 900");
    EXPECT_EQ(t.type("7a"), "500");  // refused: the last accepted text stays
    EXPECT_EQ(t.type("750"), "750");
    t.enter();
    EXPECT_EQ(t.table.columns[1], 700);
    EXPECT_EQ(t.editMode(), RpmEditMode::None);  // Enter releases the header

    // Up applies at once and keeps the mode; Escape leaves without applying.
    t.pressRow(5);
    EXPECT_EQ(t.editText(), "5.0");
    t.step(1);
    EXPECT_EQ(t.table.rows[5], 51);
    EXPECT_EQ(t.editText(), "5.1");
    EXPECT_EQ(t.editMode(), RpmEditMode::Row);
    t.type("5.5");
    t.escape();
    EXPECT_EQ(t.table.rows[5], 51);
    EXPECT_EQ(t.editMode(), RpmEditMode::None);

    // Pressing the header in edit once more releases it.
    t.pressColumn(3);
    t.pressColumn(3);
    EXPECT_EQ(t.editMode(), RpmEditMode::None);
    // Without a mode the edit takes nothing.
    EXPECT_EQ(t.type("123"), "");
    EXPECT_GT(changes, 0);
}

TEST(RpmTableEditing, CellModeWritesEverySelectedCell) {
    RpmTableRig rig;
    RpmTable& t = rig.table();
    // Dragged from the lower right to the upper left.
    t.selectCells({2, 3, 0, 1});
    EXPECT_EQ(t.selection(), (RpmCellRect{0, 1, 2, 3}));
    EXPECT_EQ(t.editMode(), RpmEditMode::Cells);
    EXPECT_EQ(t.rangeText(), "0.01 .. 1.99");
    t.type("1,5");
    t.enter();
    for (int c = 0; c < 13; ++c) {
        for (int r = 0; r < 24; ++r) {
            const bool inside = c <= 2 && r >= 1 && r <= 3;
            EXPECT_EQ(t.table.cells[c][r], inside ? 150 : 100) << c << "," << r;
        }
    }
    EXPECT_EQ(t.cellLook(1, 2), (RpmCellLook{RpmCellShade::Selected, 96}));
    EXPECT_EQ(t.cellLook(5, 5), (RpmCellLook{RpmCellShade::Neutral, 0}));
    // Down steps from the edit's value and applies at once, clamped at 0.01.
    t.type("0.01");
    t.step(-1);
    EXPECT_EQ(t.table.cells[2][3], 1);
    EXPECT_EQ(t.editText(), "0.01");

    // Outside the selection a changed factor has its own look; Clear brings back 1.00.
    t.selectCells({4, 4, 4, 4});
    t.type("0.9");
    t.enter();
    EXPECT_EQ(t.cellLook(0, 1).shade, RpmCellShade::Changed);
    t.clear();
    EXPECT_EQ(t.cellLook(0, 1).shade, RpmCellShade::Neutral);
    EXPECT_EQ(t.table.cells[4][4], 100);
    EXPECT_EQ(t.table.columns, defaultRpmColumns(13));
}

TEST(RpmTableEditing, AnAppliedEditGoesOutAfterTheTransmitNowDelayWhenAskedFor) {
    struct Case {
        bool transmitNow;
        bool connected;
        int pending;
    };
    for (const Case c : {Case{true, true, Op::TransmitRpmTable}, Case{false, true, 0},
                         Case{true, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.transmitNow) + " " + std::to_string(c.connected));
        RpmTableRig rig;
        Tool& tool = *rig.tool;
        tool.settings.Transmit_Now = c.transmitNow;
        tool.run.ControllerConnected = c.connected;
        RpmTable& t = rig.table();
        t.selectCells({0, 0, 0, 0});
        t.type("1.1");
        t.enter();
        rig.host.advance(400);
        // A second change restarts the wait.
        t.step(1);
        rig.host.advance(400);
        EXPECT_EQ(tool.sequencer.RememberedOperation, 0);
        rig.host.advance(400);
        // (A changed configuration name would go first; the operation is remembered.)
        EXPECT_EQ(tool.sequencer.RememberedOperation, c.pending);
    }
}

TEST(RpmTableEditing, ResizeDiscardsEditsAndAFixedSizeCannotChange) {
    RpmTableRig rig;
    RpmTable& t = rig.table();
    t.selectCells({0, 0, 1, 1});
    t.type("1.5");
    t.enter();
    ASSERT_TRUE(t.resize(5, 6));
    EXPECT_EQ(t.table, defaultRpmTable(5, 6));
    EXPECT_EQ(t.editMode(), RpmEditMode::None);
    EXPECT_FALSE(t.resize(5, 7));
    EXPECT_FALSE(t.resize(14, 6));
    EXPECT_EQ(t.table, defaultRpmTable(5, 6));

    // A controller whose table is always 8 x 12.
    t.identified(305);
    EXPECT_TRUE(t.fixedSize);
    EXPECT_TRUE(t.shown);
    EXPECT_EQ(t.table, defaultRpmTable(8, 12));
    EXPECT_FALSE(t.resize(13, 24));
    t.identified(420);
    EXPECT_FALSE(t.shown);
}

TEST(RpmTableActiveCell, FollowsTheEngineWhileThePageIsShownAndTheTrailFades) {
    RpmTableRig rig;
    Tool& tool = *rig.tool;
    RpmTable& t = rig.table();
    auto pass = [&](int rpm, int petrolUs, int state) {
        tool.liveData.live.Rpm = rpm;
        tool.liveData.live.PetrolMean = petrolUs;
        tool.run.ControllerState = state;
        tool.mainCycle.run();
    };

    // Hidden page: the main cycle leaves the table alone.
    pass(800, 3500, 1);
    EXPECT_EQ(t.activeColumn(), 0);

    t.setPageVisible(true);
    pass(800, 3500, 1);
    EXPECT_EQ(t.activeColumn(), 2);
    EXPECT_EQ(t.activeRow(), 4);
    EXPECT_EQ(t.cellLook(1, 3), (RpmCellLook{RpmCellShade::Active, 14}));
    rig.host.advance(200);
    pass(1200, 3500, 4);  // on gas: the other colours
    EXPECT_EQ(t.cellLook(2, 3), (RpmCellLook{RpmCellShade::Active, 12}));
    EXPECT_EQ(t.cellLook(1, 3), (RpmCellLook{RpmCellShade::Trail, 94}));
    pass(1200, 3500, 1);
    EXPECT_EQ(t.cellLook(1, 3), (RpmCellLook{RpmCellShade::Trail, 95}));
    ASSERT_EQ(t.trail().size(), 2u);

    // Every 500 ms the oldest cell of the trail goes.
    rig.host.advance(300);
    ASSERT_EQ(t.trail().size(), 1u);
    EXPECT_EQ(t.cellLook(1, 3).shade, RpmCellShade::Neutral);
    // Below the first row there is no active cell.
    pass(1200, 3500, 1);
    pass(1200, -1, 1);
    EXPECT_EQ(t.activeColumn(), 0);
    EXPECT_EQ(t.activeRow(), 0);

    // Hidden, the trail stays as it is.
    t.setPageVisible(false);
    rig.host.advance(2000);
    EXPECT_EQ(t.trail().size(), 1u);
}

}  // namespace
}  // namespace kx::test
