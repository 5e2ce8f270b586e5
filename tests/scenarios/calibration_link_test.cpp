/*
 * Scenario tests of the calibration map link, run against the simulated controller on virtual
 * time. A rig connects the tool and records every frame it sends. Tests then edit the map, either
 * through the record or by dragging on the diagram editor. They check the frame codes sent after a
 * mark taken on rig.sent, and the two-byte parameters the controller ends up holding. Each
 * transmit or receive is followed by an advance of virtual time before results are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// The map the simulated controller ships with: gas 0.92 of petrol plus 1.5 ms.
constexpr MapPoints ShippedGas{1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500};

struct CalibrationSimRig : SimToolRig {
    // Frame recording starts before the tool is created, so every frame from the connection onward
    // is kept. Port and data settings are set before afterFormsStart, and the 6000 ms advance lets
    // the connection finish before tests assert ControllerConnected.
    explicit CalibrationSimRig(const std::string& version) : SimToolRig(withVersion(version)) {
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        tool->afterFormsStart();
        host.advance(6000);
    }
    // What the controller holds for point k: gas and petrol (marker included).
    std::array<int, 2> held(int k) {
        // Point k occupies the codes after calibrationFactorCode(k): gas at base + 1 and petrol at
        // base + 2. Each is read big-endian, so the bytes {0x2A, 0xF8} give 11000.
        const int base = calibrationFactorCode(k);
        const auto word = [this](int code) {
            const auto p = controller().parameter(code);
            return p[0] << 8 | p[1];
        };
        return {word(base + 1), word(base + 2)};
    }
};

TEST(CalibrationLink, TheMapIsReadAtConnectionAndAnEditedMapIsWrittenBack) {
    // Both firmware texts must read the shipped map and accept the same write and idle marker.
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        CalibrationSimRig rig(version);
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        EXPECT_EQ(t.calibration.map.Gas_Point, ShippedGas);
        EXPECT_EQ(t.calibration.map.Petrol_Point, DefaultPetrolPoints);
        EXPECT_TRUE(t.calibration.map.LastPointOnRightBorder);

        // Raise point 4 and send: the announcement of 87 bytes, then the block.
        t.calibration.map.Gas_Point[4] = 11000;
        // Choosing point 2 as the idle point makes the controller hold point 2's petrol word with
        // the 0x8000 marker bit set, as checked below.
        t.calibration.map.IdlePointIndex = 2;
        // Only frames sent from here on are inspected, so the connection traffic cannot satisfy
        // the search for 51.
        const std::size_t mark = rig.sent.size();
        ASSERT_TRUE(t.calibration.transmit());
        rig.host.advance(3000);
        const auto codes = rig.codesSince(mark);
        const auto block = std::find(codes.begin(), codes.end(), 51);
        ASSERT_NE(block, codes.end()) << ::testing::PrintToString(codes);
        ASSERT_NE(block, codes.begin());
        EXPECT_EQ(*(block - 1), 49);
        // codesSince yields one code per sent frame, so the block's offset plus the mark, minus
        // one, indexes the announcement frame; its bytes 2 and 3 hold the announced length,
        // big-endian.
        const auto& announcement = rig.sent[mark + static_cast<std::size_t>(block - codes.begin()) - 1];
        EXPECT_EQ(announcement[2] << 8 | announcement[3], 87);

        EXPECT_EQ(rig.held(4), (std::array<int, 2>{11000, 9000}));
        // 4.49 and 3.05 both take the idling marker on point 2.
        EXPECT_EQ(rig.held(2), (std::array<int, 2>{5180, 0x8000 | 4000}));

        // Read back, the controller's map is the tool's.
        t.calibration.map.Gas_Point[4] = 1;
        ASSERT_TRUE(t.calibration.receive());
        rig.host.advance(2000);
        EXPECT_EQ(t.calibration.map.Gas_Point[4], 11000);
        EXPECT_EQ(t.calibration.map.IdlePointIndex, 2);
    }
}

TEST(CalibrationLink, ADragOnTheDiagramIsSentAtItsEndWhenTransmitNowIsOn) {
    CalibrationSimRig rig("4.49");
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    t.settings.Transmit_Now = true;
    CalibrationEditor& editor = t.calibrationEditor;

    // Point 3 (6000 µs, 7020 µs) taken up and to the right.
    editor.hover(6000, 7020, 100, 100);
    // Hovering over the coordinates of point 3 selects it: petrol 6000 on x, gas 7020 on y,
    // matching ShippedGas[3].
    ASSERT_EQ(t.calibration.map.SelectedPoint, 3);
    editor.leftPress();
    editor.dragTo(6400, 7600, true);
    // The mark is taken after the first drag step, so the assertion below proves the second step
    // sends nothing.
    const std::size_t mark = rig.sent.size();
    editor.dragTo(6550, 8050, true);
    EXPECT_EQ(rig.sent.size(), mark) << "nothing goes out while the point is dragged";
    editor.leftRelease(6550, 8050, true);
    rig.host.advance(3000);

    const auto codes = rig.codesSince(mark);
    const auto block = std::find(codes.begin(), codes.end(), 51);
    ASSERT_NE(block, codes.end()) << ::testing::PrintToString(codes);
    ASSERT_NE(block, codes.begin());
    EXPECT_EQ(*(block - 1), 49);
    // A single block means the whole drag goes out once, at release.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 51), 1);
    // The release at (6550, 8050) leaves point 3 with gas 8050 from y and petrol 6550 from x.
    EXPECT_EQ(rig.held(3), (std::array<int, 2>{8050, 6550}));
    // The neighbouring point keeps its shipped gas value, so the drag moved only the selected
    // point.
    EXPECT_EQ(rig.held(4), (std::array<int, 2>{ShippedGas[4], 9000}));

    // Read back, the controller's map is the edited one.
    t.calibration.map.Gas_Point[3] = 1;
    ASSERT_TRUE(t.calibration.receive());
    rig.host.advance(2000);
    EXPECT_EQ(t.calibration.map.Gas_Point[3], 8050);
    EXPECT_EQ(t.calibration.map.Petrol_Point[3], 6550);
}

TEST(CalibrationLink, WithoutAControllerNothingIsAsked) {
    CalibrationSimRig rig("4.49");
    Tool& t = *rig.tool;
    // Unplugging, then advancing 5000 ms, lets the tool notice the loss before the asserts.
    rig.port.controller().setUnplugged(true);
    rig.host.advance(5000);
    ASSERT_FALSE(t.run.ControllerConnected);
    EXPECT_FALSE(t.calibration.transmit());
    EXPECT_FALSE(t.calibration.receive());
    // The idling choice is the car's: it goes with the controller.
    EXPECT_EQ(t.calibration.map.IdlePointIndex, 0);
    EXPECT_FALSE(t.calibration.map.IdlingChecked);
}

}  // namespace
}  // namespace kx::test
