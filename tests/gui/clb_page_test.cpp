/*
 * Drives the calibration diagram page inside an offscreen, shown panel and checks what it draws by
 * sampling pixels of the page's image against scheme colours. ClbPageRig builds the page in a 658
 * by 554 panel with the skin off. It converts petrol times and values or pressures into widget
 * pixels through DiagramScale, feeds live replies through the tool's decoded notification, and
 * advances the host clock by one redraw interval, because the page draws only on that pacer. Tests
 * change calibration points or controls, notify, redraw and compare pixels within a tolerance, or
 * drive the diagram with simulated pointer and key input and read the map back.
 */
#include "gui/clb_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "gui/scheme_colours.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

// The page in a panel of the page region's size, above the autocalibration panel.
struct ClbPageRig : GuiRig {
    // Named Panel_CLB and sized like the page region, so the diagram lays out as it does in the
    // main window.
    QWidget panel;
    std::unique_ptr<ClbPage> page;

    ClbPageRig() {
        panel.setObjectName(QStringLiteral("Panel_CLB"));
        panel.resize(658, 554);
        tool->settings.Skin_On = false;
        page = std::make_unique<ClbPage>(*tool, &panel, 482);
        // Shown (offscreen), so the pointer's events reach the diagram as a user's would.
        panel.show();
        // The panel and the page are shown, and one redraw is run, so an image exists before any
        // test samples it.
        page->setShown(true);
        redraw();
    }

    QWidget* view() { return child(panel, "Image_CLB"); }
    template <typename T>
    T* control(const char* name) {
        auto* widget = child<T>(panel, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Built afresh on each call, so it follows resizes of the view and the editor's current axis
    // top.
    DiagramScale scale() {
        DiagramScale s;
        s.width = view()->width();
        s.height = view()->height();
        s.yTop = tool->calibrationEditor.axisTop();
        return s;
    }
    // Where a value lies on the diagram, in the widget's pixels.
    QPoint pointOf(int petrolUs, int value) {
        // xOfPetrol and yOfValue measure from the plot's corner, so PlotLeft and PlotTop are added
        // to get widget pixels.
        const DiagramScale s = scale();
        return {DiagramScale::PlotLeft + s.xOfPetrol(petrolUs),
                DiagramScale::PlotTop + s.yOfValue(value)};
    }
    QPoint pointOfPressure(int petrolUs, int pressure) {
        const DiagramScale s = scale();
        return {DiagramScale::PlotLeft + s.xOfPetrol(petrolUs),
                DiagramScale::PlotTop + s.yOfPressure(pressure)};
    }
    // Reads the page's own image rather than a screen grab, so sampling does not depend on a
    // window system.
    QColor colourAt(QPoint at) { return page->image().pixelColor(at); }

    // The page draws at the pace of its redraw timer.
    void redraw() { host.advance(RedrawPacer::IntervalMs); }

    // Fills the three live fields the diagram plots and marks a controller as connected, then
    // raises decoded so listeners on live data see the new values.
    void liveReply(int petrolUs, int gasUs, int pressure) {
        tool->run.ControllerConnected = true;
        LiveData& live = tool->liveData.live;
        live.PetrolMean = petrolUs;
        live.GasMean = gasUs;
        live.PressManifold = pressure;
        tool->liveData.decoded.notify();
    }
    // Returns a reference, so tests that hold it see every later change to the map.
    const CalibrationMap& map() { return tool->calibration.map; }
};

// Within antialiasing's reach of the scheme colour.
::testing::AssertionResult hasColour(const QColor& seen, int index) {
    // Each channel may differ from the scheme colour by at most 40. For example, against (255, 0,
    // 0), a pixel of (220, 30, 10) passes, while (200, 0, 0) fails because 55 is more than 40.
    const QColor want = schemeColour(index);
    if (std::abs(seen.red() - want.red()) <= 40 && std::abs(seen.green() - want.green()) <= 40 &&
        std::abs(seen.blue() - want.blue()) <= 40) {
        return ::testing::AssertionSuccess();
    }
    // The failure message gives both colours in hex and the scheme index, so a mismatch can be
    // traced without a screenshot.
    return ::testing::AssertionFailure() << "colour " << seen.name().toStdString()
                                         << " where scheme colour " << index << " ("
                                         << want.name().toStdString() << ") was expected";
}

TEST(ClbPage, DrawsTheMapTheMapPointsAndTheOperatingPoint) {
    ClbPageRig rig;
    Calibration& calibration = rig.tool->calibration;
    // Map point values are in tens of microseconds: 745 is plotted at 7450 µs, as pointOfPressure
    // is called below.
    calibration.mapPoints.gas[9] = 745;       // band 10: 7.45 ms
    calibration.mapPoints.petrol[13] = 1245;  // band 14: 12.45 ms
    calibration.changed.notify();
    // Live values: petrol 14500 µs, gas 17500 µs, manifold pressure 60.
    rig.liveReply(14500, 17500, 60);
    rig.redraw();

    const CalibrationMap& m = rig.map();
    struct Spot {
        const char* what;
        QPoint at;
        int colour;
    };
    // Each spot pairs a diagram position with the scheme colour expected there. The last spot is
    // chosen away from everything drawn, so it shows the plot's ground colour.
    const Spot spots[] = {
        {"map point 3", rig.pointOf(m.Petrol_Point[3], m.Gas_Point[3]), 70},
        {"map line between points 6 and 7",
         rig.pointOf((m.Petrol_Point[6] + m.Petrol_Point[7]) / 2,
                     (m.Gas_Point[6] + m.Gas_Point[7]) / 2),
         69},
        {"map point on gas", rig.pointOfPressure(7450, calibration.bandPressure(10)), 87},
        {"map point on petrol", rig.pointOfPressure(12450, calibration.bandPressure(14)), 88},
        {"live gas time", rig.pointOf(14500, 17500), 75},
        {"live manifold pressure", rig.pointOfPressure(14500, 60), 76},
        {"ground of the plot", rig.pointOf(24500, 31000), 68},
    };
    for (const Spot& spot : spots) {
        EXPECT_TRUE(hasColour(rig.colourAt(spot.at), spot.colour)) << spot.what;
    }
}

TEST(ClbPage, LiveRepliesRedrawAtTheWindowsPaceOnlyWhileThePageIsShown) {
    ClbPageRig rig;
    const QPoint live = rig.pointOf(14500, 17500);
    rig.liveReply(14500, 17500, 60);
    // Right after the reply the spot still shows ground colour 68: nothing is drawn until the
    // pacer ticks.
    EXPECT_TRUE(hasColour(rig.colourAt(live), 68)) << "drawn at the reply";
    rig.redraw();
    EXPECT_TRUE(hasColour(rig.colourAt(live), 75));

    // Once the page is hidden, a new reply is not drawn even after a pacer tick.
    rig.page->setShown(false);
    rig.redraw();
    rig.liveReply(20500, 27500, 60);
    rig.redraw();
    EXPECT_TRUE(hasColour(rig.colourAt(rig.pointOf(20500, 27500)), 68)) << "drawn while hidden";
}

TEST(ClbPage, TheGridBoxRemovesBothGridDirections) {
    ClbPageRig rig;
    // Stretches of one vertical and one horizontal grid line away from the map.
    struct Stretch {
        const char* what;
        QPoint from;
        QPoint step;
    };
    const Stretch stretches[] = {
        {"vertical", rig.pointOf(3000, 20000), {0, 1}},
        {"horizontal", rig.pointOf(2500, 30000), {1, 0}},
    };
    // Counts grid-coloured pixels over 24 steps along a line. The checks below ask for at least 6
    // with the grid on and none with it off, rather than requiring every pixel.
    const auto gridDots = [&rig](const Stretch& s) {
        int dots = 0;
        for (int i = 0; i < 24; ++i) {
            dots += hasColour(rig.colourAt(s.from + i * s.step), 79) ? 1 : 0;
        }
        return dots;
    };
    for (const Stretch& s : stretches) {
        EXPECT_GE(gridDots(s), 6) << s.what;
    }
    // Clicking the box clears CLB_View_Grid. The next redraw draws neither direction.
    rig.control<QCheckBox>("CheckBox_CLB_Grid")->click();
    rig.redraw();
    EXPECT_FALSE(rig.tool->settings.CLB_View_Grid);
    for (const Stretch& s : stretches) {
        EXPECT_EQ(gridDots(s), 0) << s.what;
    }
}

TEST(ClbPage, TheTopLayerIsTheOneTheRadioButtonsNameAndClearingPutsTheClearedSideOnTop) {
    ClbPageRig rig;
    Calibration& calibration = rig.tool->calibration;
    // Both sides of band 12 at the same petrol time: only the top one shows.
    calibration.mapPoints.gas[11] = 1045;
    calibration.mapPoints.petrol[11] = 1045;
    calibration.changed.notify();
    rig.redraw();
    const QPoint band = rig.pointOfPressure(10450, calibration.bandPressure(12));
    auto* petrolOnTop = rig.control<QRadioButton>("RadioButton_MAP_TopLayer0");
    auto* gasOnTop = rig.control<QRadioButton>("RadioButton_MAP_TopLayer1");
    ASSERT_TRUE(petrolOnTop->isChecked());
    EXPECT_TRUE(hasColour(rig.colourAt(band), 88));

    // Choosing gas on top clears petrolPointsOnTop and the shared spot turns to the gas colour 87.
    gasOnTop->click();
    rig.redraw();
    EXPECT_FALSE(calibration.petrolPointsOnTop);
    EXPECT_TRUE(hasColour(rig.colourAt(band), 87));

    // Without a controller clearing empties the table on show, so both sides are filled anew.
    rig.control<QPushButton>("Button_MAP_Clear_Petrol")->click();
    calibration.mapPoints.petrol[11] = 1045;
    calibration.changed.notify();
    rig.redraw();
    // Clearing the petrol side checks the petrol button again, so the refilled petrol point is
    // drawn over the gas point.
    EXPECT_TRUE(petrolOnTop->isChecked());
    EXPECT_TRUE(hasColour(rig.colourAt(band), 88));

    rig.control<QPushButton>("Button_MAP_Clear_Gas")->click();
    calibration.mapPoints.gas[11] = 1045;
    calibration.changed.notify();
    rig.redraw();
    EXPECT_TRUE(gasOnTop->isChecked());
    EXPECT_TRUE(hasColour(rig.colourAt(band), 87));
}

struct PairCase {
    const char* name;
    int gas;
    int petrol;
    // The colour of the line joining the two, scheme index or 0 for black.
    int colour;
};

class ClbPagePairTest : public testing::TestWithParam<PairCase> {};

TEST_P(ClbPagePairTest, APairIsJoinedInTheColourOfItsVerdict) {
    const auto& c = GetParam();
    ClbPageRig rig;
    // Firmware 449 makes mapPairFirmware true, which the assertion below confirms before the pair
    // is drawn.
    rig.tool->connection.FirmwareVersion = 449;  // collects pairs
    Calibration& calibration = rig.tool->calibration;
    ASSERT_TRUE(calibration.mapPairFirmware());
    calibration.mapPoints.gas[11] = c.gas;
    calibration.mapPoints.petrol[11] = c.petrol;
    calibration.changed.notify();
    rig.redraw();
    // (gas + petrol) × 5 is the pair's midpoint in µs, because the values are in tens of µs: for
    // FarApart, (1045 + 745) × 5 = 8950, halfway between 10450 and 7450.
    const QPoint middle =
        rig.pointOfPressure((c.gas + c.petrol) * 5, calibration.bandPressure(12));
    const QColor seen = rig.colourAt(middle);
    // A colour of 0 means black, which is checked by lightness below 40 instead of through
    // hasColour.
    if (c.colour == 0) {
        EXPECT_LT(seen.lightness(), 40) << seen.name().toStdString();
    } else {
        EXPECT_TRUE(hasColour(seen, c.colour));
    }
}

INSTANTIATE_TEST_SUITE_P(
    ClbPage, ClbPagePairTest,
    testing::Values(
        // 3 ms apart above point 2 of the map: the map wants correcting there.
        PairCase{"FarApart", 1045, 745, 86},
        // 0.8 ms apart: within what the map may leave.
        PairCase{"Close", 1045, 965, 0}),
    test::caseNames([](const PairCase& c) { return test::caseName(c.name); }));

TEST(ClbPage, ServiceModeWritesTheAutoCorrectionNoteOnThePlot) {
    ClbPageRig rig;
    rig.tool->configuration.Auto_Corr_MAP = true;
    // Counts pixels in colour 86 in a 295 by 15 strip near the plot's top left corner, where the
    // note is written.
    const auto notePixels = [&rig] {
        int pixels = 0;
        for (int y = 5; y < 20; ++y) {
            for (int x = 5; x < 300; ++x) {
                pixels += hasColour(rig.colourAt({DiagramScale::PlotLeft + x,
                                                  DiagramScale::PlotTop + y}),
                                    86)
                              ? 1
                              : 0;
            }
        }
        return pixels;
    };
    rig.tool->calibration.changed.notify();
    rig.redraw();
    // With Auto_Corr_MAP set but ShowExchange off, no note is drawn. Setting ShowExchange and
    // redrawing brings it.
    EXPECT_EQ(notePixels(), 0);
    rig.tool->exchange.ShowExchange = true;
    rig.tool->calibration.changed.notify();
    rig.redraw();
    EXPECT_GT(notePixels(), 50);
}

TEST(ClbPage, TooSmallADiagramDrawsNothingAndIgnoresThePointer) {
    ClbPageRig rig;
    // At 50 by 30 pixels the view is too small to plot anything: no pixel of the image shows the
    // ground colour 68.
    rig.view()->resize(50, 30);
    rig.liveReply(14500, 17500, 60);
    rig.redraw();
    const QImage& image = rig.page->image();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_FALSE(hasColour(image.pixelColor(x, y), 68)) << x << "," << y;
        }
    }
    const CalibrationMap before = rig.map();
    QWidget* view = rig.view();
    // A press, a one-pixel drag and a right click are made at each corner and at the centre.
    // Afterwards the map and the data label must be unchanged.
    for (const QPoint at : {QPoint(0, 0), QPoint(25, 15), QPoint(49, 29)}) {
        QTest::mouseMove(view, at);
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseMove(view, at + QPoint(1, 1));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 1));
        QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(rig.map(), before);
    EXPECT_TRUE(rig.control<QLabel>("Label_CLB_Diagram_Data")->text().isEmpty());
}

TEST(ClbPage, DraggingAPointWithThePointerChangesItsRecord) {
    ClbPageRig rig;
    const int k = 4;
    // calibrationFactorCode(k) plus one is the record code of point k's gas time, and recordValue
    // has to have a value for it before the drag.
    const int code = calibrationFactorCode(k) + 1;  // the point's gas time
    const std::optional<std::uint16_t> before = rig.tool->calibration.recordValue(code);
    ASSERT_TRUE(before.has_value());
    const CalibrationMap& m = rig.map();
    const QPoint from = rig.pointOf(m.Petrol_Point[k], m.Gas_Point[k]);
    const int target = m.Gas_Point[k] + 2000;
    const QPoint to = rig.pointOf(m.Petrol_Point[k], target);
    QWidget* view = rig.view();

    // Hovering over the point selects it. The selection shows as a size-all cursor, a "4 point"
    // tooltip and a data label starting with "Point 4: ".
    QTest::mouseMove(view, from);
    EXPECT_EQ(m.SelectedPoint, k);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(view->toolTip().toStdString(), "4 point");
    EXPECT_TRUE(rig.control<QLabel>("Label_CLB_Diagram_Data")->text().startsWith("Point 4: "));

    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    // The pointer passes through a halfway position before it reaches the target, as a real drag
    // would.
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    const std::optional<std::uint16_t> after = rig.tool->calibration.recordValue(code);
    ASSERT_TRUE(after.has_value());
    // Within a pixel and the 100 µs snap of where the pointer let go.
    EXPECT_NEAR(*after, target, rig.scale().valueWindow() / 6 + 100);
    // Releasing the button ends the selection.
    EXPECT_EQ(m.SelectedPoint, -1);
    rig.redraw();
    // After a redraw, the point is drawn in the point colour at its new gas value.
    EXPECT_TRUE(hasColour(rig.colourAt(rig.pointOf(m.Petrol_Point[k], m.Gas_Point[k])), 70));
}

TEST(ClbPage, DigitAndArrowKeysOnTheKeyFieldMoveThePointTheyChose) {
    ClbPageRig rig;
    auto* key = rig.control<QLineEdit>("Edit_CLB_Key");
    const CalibrationMap& m = rig.map();
    // Digit 3 selects point 3 and is shown in the field.
    QTest::keyClick(key, Qt::Key_3);
    EXPECT_EQ(m.SelectedPoint, 3);
    EXPECT_EQ(key->text().toStdString(), "3");
    const int gas = m.Gas_Point[3];
    const int petrol = m.Petrol_Point[3];
    // One step each, on the drag's 100 µs grid.
    QTest::keyClick(key, Qt::Key_Up);
    QTest::keyClick(key, Qt::Key_Right);
    EXPECT_GT(m.Gas_Point[3], gas);
    EXPECT_LE(m.Gas_Point[3], gas + 100);
    EXPECT_GT(m.Petrol_Point[3], petrol);
    EXPECT_LE(m.Petrol_Point[3], petrol + 100);
    // Nothing is typed into the field.
    QTest::keyClick(key, Qt::Key_9);
    EXPECT_EQ(key->text().toStdString(), "3");
    // Pressing the digit of the chosen point again clears both the choice and the field.
    QTest::keyClick(key, Qt::Key_3);
    EXPECT_EQ(m.SelectedPoint, -1);
    EXPECT_TRUE(key->text().isEmpty());
}

struct IndicatorCase {
    const char* name;
    bool boxOn;
    // Live points (petrol, gas) in the order they arrive.
    std::vector<std::pair<int, int>> live;
    const char* maxRpm;
    const char* minPetrol;
};

class ClbPageIndicatorTest : public testing::TestWithParam<IndicatorCase> {};

TEST_P(ClbPageIndicatorTest, LabelsFollowTheOperatingPoints) {
    const auto& c = GetParam();
    ClbPageRig rig;
    // The speed check below assumes sequential injection, so NoSequentInject must start out false.
    ASSERT_FALSE(rig.tool->configuration.NoSequentInject);
    // Clicking the two boxes turns them off, which leaves both labels empty whatever the live
    // points were.
    if (!c.boxOn) {
        rig.control<QCheckBox>("CheckBox_CLB_Max_RPM")->click();
        rig.control<QCheckBox>("CheckBox_CLB_Min_Petrol")->click();
    }
    // Every point is fed before one redraw, so the labels must hold the extremes over all points,
    // not just the last one.
    for (const auto& [petrol, gas] : c.live) {
        rig.liveReply(petrol, gas, 60);
    }
    rig.redraw();
    EXPECT_EQ(rig.control<QLabel>("Label_CLB_Max_RPM_Data")->text().toStdString(), c.maxRpm);
    EXPECT_EQ(rig.control<QLabel>("Label_CLB_Min_Petrol_Data")->text().toStdString(),
              c.minPetrol);
}

INSTANTIATE_TEST_SUITE_P(
    ClbPage, ClbPageIndicatorTest,
    testing::Values(
        // Sequential injection: one opening per two turns.
        IndicatorCase{"Sequential8ms", true, {{12000, 8000}}, "15000", "12.0 ms"},
        // The highest gas marker counts, and the smallest petrol time.
        IndicatorCase{"HighestGasSmallestPetrol",
                      true,
                      {{12000, 6000}, {15000, 10000}, {9000, 5000}, {14000, 8000}},
                      "12000",
                      "9.0 ms"},
        // Up to 10 ms of petrol the speed is not judged.
        IndicatorCase{"ShortPetrolTime", true, {{10000, 8000}}, "", "10.0 ms"},
        IndicatorCase{"BoxesOff", false, {{12000, 8000}}, "", ""}),
    test::caseNames([](const IndicatorCase& c) { return test::caseName(c.name); }));

TEST(ClbPage, TrAndRvAskTheControllerOnlyWhenOneIsConnected) {
    ClbPageRig rig;
    auto* tr = rig.control<QPushButton>("Button_CLB_Tr");
    auto* rv = rig.control<QPushButton>("Button_CLB_Rv");
    // Both buttons stay disabled until a controller is connected and identified.
    EXPECT_FALSE(tr->isEnabled());
    EXPECT_FALSE(rv->isEnabled());

    rig.tool->settings.Save_Load_Data = false;
    rig.tool->run.ControllerConnected = true;
    // prepareNameChange returns false, so the operations go to the sequencer directly. identified
    // then carries firmware 449 to the page.
    rig.tool->sequencer.prepareNameChange = [] { return false; };
    rig.tool->connection.identified.notify(449);
    rig.redraw();
    ASSERT_TRUE(tr->isEnabled());
    tr->click();
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::TransmitCalibration);
    // The second click replaces the pending operation, which the test reads after each click.
    rv->click();
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::ReadCalibration);
}

TEST(ClbPage, TheAltBoxSwitchesTheEditorToFactorsAndNamesTheAxis) {
    ClbPageRig rig;
    auto* alt = rig.control<QCheckBox>("CheckBox_CLB_Diagram");
    auto* right = rig.control<QLabel>("Label_CLB_Y_Right");
    const QString gasAxis = right->text();
    // Switching on factor view sets CLB_Diagram, switches the editor to factors and renames the
    // right axis. Point 3 is then plotted at its gas factor in colour 82.
    alt->click();
    EXPECT_TRUE(rig.tool->settings.CLB_Diagram);
    EXPECT_TRUE(rig.tool->calibrationEditor.factorView());
    EXPECT_NE(right->text(), gasAxis);
    rig.redraw();
    const CalibrationMap& m = rig.map();
    EXPECT_TRUE(hasColour(rig.colourAt(rig.pointOf(m.Petrol_Point[3], m.GasFactor[3])), 82));
    // A map read meanwhile shows at once with the factors of its gas points.
    CalibrationMap& held = rig.tool->calibration.map;
    held.Gas_Point[5] += 3000;
    rig.tool->calibration.changed.notify();
    rig.redraw();
    // The factor is gas × 10000 / petrol: for example, equal gas and petrol times give 10000.
    const int factor = m.Gas_Point[5] * 10000 / m.Petrol_Point[5];
    EXPECT_TRUE(hasColour(rig.colourAt(rig.pointOf(m.Petrol_Point[5], factor)), 82));

    // Switching back clears factor view and restores the gas axis caption.
    alt->click();
    EXPECT_FALSE(rig.tool->calibrationEditor.factorView());
    EXPECT_EQ(right->text(), gasAxis);
}

TEST(ClbPage, ThePageTakesTheFactorViewFromTheSettingWhenBuilt) {
    GuiRig rig;
    rig.tool->settings.CLB_Diagram = true;
    QWidget panel;
    panel.resize(658, 554);
    ClbPage page(*rig.tool, &panel, 482);
    // The setting is read while the page is built: the box and the editor agree without any click
    // or redraw.
    EXPECT_TRUE(rig.tool->calibrationEditor.factorView());
    EXPECT_TRUE(child<QCheckBox>(panel, "CheckBox_CLB_Diagram")->isChecked());
}

TEST(ClbPage, TheIdlingLabelSwitchesItsBoxAndTheBoxFollowsTheMap) {
    ClbPageRig rig;
    auto* box = rig.control<QCheckBox>("CheckBox_CLB_Idling");
    // A click on the label toggles the box, which sets IdlingChecked with idle point 1 in the map.
    QTest::mouseClick(rig.control<QLabel>("Label_CLB_Idling"), Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(rig.map().IdlingChecked);
    EXPECT_EQ(rig.map().IdlePointIndex, 1);
    // A disconnect resets the map's idling state, and the box follows on the next redraw.
    rig.tool->calibration.disconnected();
    rig.redraw();
    EXPECT_FALSE(box->isChecked());
}

TEST(ClbPage, ToCountAsksOverTheDiagramAndTheAnswersReachTheMapControl) {
    ClbPageRig rig;
    Tool& t = *rig.tool;
    // The message box is looked up by object name each time, because each answer may replace or
    // delete it.
    auto box = [&rig]() { return rig.page->findChild<QMessageBox*>(QStringLiteral("Message_CLB_Map_Ctrl")); };

    // No pairs: a warning with OK, nothing changes.
    const MapPoints before = t.calibration.map.Gas_Point;
    // With no pairs, the warning offers only OK and the map stays as it was.
    rig.control<QPushButton>("Button_CLB_Map_Ctrl")->click();
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text().toStdString(), t.text("Error_MAP_Ctrl_No_Pair"));
    box()->button(QMessageBox::Ok)->click();
    // The answered box is removed with deleteLater, so deferred deletes are flushed before the
    // null check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(box(), nullptr);

    // A pair 1.5 ms apart at 13 ms: the proposal is offered, shown while sending is asked, and
    // taken on Yes.
    t.calibration.mapPoints.gas.assign(32, 0);
    t.calibration.mapPoints.petrol.assign(32, 0);
    // Gas 14.5 ms against petrol 13 ms is a 1.5 ms pair in band 9.
    t.calibration.mapPoints.gas[8] = 1450;
    t.calibration.mapPoints.petrol[8] = 1300;
    rig.control<QPushButton>("Button_CLB_Map_Ctrl")->click();
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text().toStdString(), t.text("Error_MAP_Ctrl"));
    box()->button(QMessageBox::Yes)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(box(), nullptr);
    // The proposal stays open while the send question is shown. Yes applies it, raising
    // Gas_Point[5] by 1500 µs, the size of the gap.
    EXPECT_EQ(box()->text().toStdString(), t.text("Error_MAP_Ctrl_Transmit"));
    EXPECT_TRUE(t.calibration.proposalOpen());
    box()->button(QMessageBox::Yes)->click();
    EXPECT_FALSE(t.calibration.proposalOpen());
    EXPECT_EQ(t.calibration.map.Gas_Point[5], before[5] + 1500);
}

TEST(ClbMainWindow, ThePageFillsPageZeroAndTheDefaultMenuResetsTheMapAfterYes) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    // Page 0 of the main window hosts the diagram view, and the Menu_Default_Graph entry is
    // enabled with the caption "Diagram".
    EXPECT_NE(window.pagePanel(0)->findChild<QWidget*>(QStringLiteral("Image_CLB")), nullptr);
    auto* entry = window.findChild<QAction*>(QStringLiteral("Menu_Default_Graph"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->text().toStdString(), "Diagram");

    CalibrationMap& map = rig.tool->calibration.map;
    const MapPoints defaults = map.Gas_Point;
    map.Gas_Point[4] += 700;
    entry->trigger();
    // The clock is advanced 200 ms, so the question is raised before it is answered.
    rig.host.advance(200);
    ASSERT_TRUE(rig.tool->messages.shown);
    // No leaves the edited point in place. Yes after a second trigger restores every gas point to
    // its default.
    rig.tool->messages.answer(MessageButton::No);
    EXPECT_NE(map.Gas_Point, defaults);
    entry->trigger();
    rig.host.advance(200);
    rig.tool->messages.answer(MessageButton::Yes);
    EXPECT_EQ(map.Gas_Point, defaults);
}

}  // namespace
}  // namespace kx::test
