// The RPM settings window and the injection-type detection window, offscreen.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "gui/form_inject_detect.h"
#include "gui/form_rpm.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// Paints the widget into an image of its own size, so pixels can be read without a display.
QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image;
}

// Pixels of the curve's colour inside the plot.
int curvePixels(const QImage& image, const RpmGraphGeometry& g) {
    // Counts pixels that are clearly blue: blue above 100 with red and green below 100. The scan
    // covers the rows from top to bottom and the columns from two pixels right of left up to
    // right.
    int n = 0;
    for (int y = static_cast<int>(g.top()); y < static_cast<int>(g.bottom()); ++y) {
        for (int x = static_cast<int>(g.left()) + 2; x < static_cast<int>(g.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.blue() > 100 && c.red() < 100 && c.green() < 100 ? 1 : 0;
        }
    }
    return n;
}

TEST(FormRpm, TheGraphDrawsAxesOnlyUntilASpeedIsMeasuredThenTheCurve) {
    GuiRig rig;
    RpmGraph graph(rig.tool->rpmSweep, nullptr);
    graph.resize(730, 300);
    const RpmGraphGeometry g{730, 300};
    // This render is taken before any step is measured. The checks read the bottom axis at x 365,
    // the middle of the 730-wide graph, and the left axis at y 150, the middle of 300. Each must
    // be dark, with lightness below 100.
    const QImage empty = render(graph);
    // Both axes are there.
    EXPECT_LT(empty.pixelColor(365, static_cast<int>(g.bottom())).lightness(), 100);
    EXPECT_LT(empty.pixelColor(static_cast<int>(g.left() + 0.5), 150).lightness(), 100);
    EXPECT_EQ(curvePixels(empty, g), 0);

    // The table is indexed by step minus 1, so steps 10 to 40 fill entries 9 to 39.
    for (int step = 10; step <= 40; ++step) {
        rig.tool->rpmSweep.table[static_cast<std::size_t>(step - 1)] = 800;
    }
    EXPECT_GT(curvePixels(render(graph), g), 100);
}

TEST(FormRpm, AClickSelectsAStepAndARightDragTheFlattestRunInIt) {
    GuiRig rig;
    Form_RPM window(*rig.tool);
    window.resize(760, 420);
    window.show();
    auto& sweep = rig.tool->rpmSweep;
    // Steps 5 to 11 read 1600 and steps 12 to 40 read 800, so the curve is level from step 12 on.
    for (int step = 5; step <= 40; ++step) {
        sweep.table[static_cast<std::size_t>(step - 1)] = step < 12 ? 1600 : 800;
    }
    auto* graph = child<RpmGraph>(window, "Image_RPM");
    const RpmGraphGeometry g{graph->width(), graph->height()};
    const int y = graph->height() / 2;
    // Clicking at the x of step 20 moves the cursor there. The edit shows that step's 800 only
    // after refreshView.
    QTest::mouseClick(graph, Qt::LeftButton, {}, QPoint(static_cast<int>(g.xOfStep(20)), y));
    EXPECT_EQ(sweep.cursorStep(), 20);
    window.refreshView();
    EXPECT_EQ(child<QLineEdit>(window, "Edit_RPM_Cursor")->text(), "800");
    EXPECT_EQ(child<QLineEdit>(window, "Edit_RPM_Sensitiv_Cursor")->text(), "1.10");

    // The right drag spans steps 2 to 30. Within that span, steps 12 to 30 all hold 800 while 5 to
    // 11 hold 1600, so the selected run is 12 to 30 and its text goes to the prompt.
    QTest::mousePress(graph, Qt::RightButton, {}, QPoint(static_cast<int>(g.xOfStep(2)), y));
    QTest::mouseMove(graph, QPoint(static_cast<int>(g.xOfStep(30)), y));
    QTest::mouseRelease(graph, Qt::RightButton, {}, QPoint(static_cast<int>(g.xOfStep(30)), y));
    EXPECT_EQ(sweep.selectedRun(), (RpmFlatRun{12, 30}));
    window.refreshView();
    EXPECT_EQ(child<QLabel>(window, "Label_RPM_Prompt")->text().toStdString(),
              rpmFlatRunText({12, 30}));
}

TEST(FormInjectDetect, TheFoundTypeIsPaintedLimeAndTheWindowClosesAfterTheCountdown) {
    GuiRig rig;
    // A connected controller and 800 rpm are in place before present(false), which must leave
    // detection in the Detecting stage.
    rig.tool->run.ControllerConnected = true;
    rig.tool->liveData.live.Rpm = 800;
    Form_Inject_Detect window(*rig.tool);
    window.present(false);
    ASSERT_EQ(rig.tool->injectionDetection.stage(), InjectionDetection::Stage::Detecting);
    // The configuration reports no sequential injection before showResult. So the NoSequent panel
    // is painted lime (0, 255, 0) and the Sequent panel is not.
    rig.tool->configuration.NoSequentInject = true;
    rig.tool->injectionDetection.showResult();
    window.refreshView();
    const auto colour = [&](const char* panel) {
        return child<QFrame>(window, panel)->palette().color(QPalette::Window);
    };
    EXPECT_EQ(colour("Panel_WID_NoSequent"), QColor(0, 255, 0));
    EXPECT_NE(colour("Panel_WID_Sequent"), QColor(0, 255, 0));
    EXPECT_EQ(child<QLabel>(window, "Label_Wait_Inject_Detect")->text(), "3");
    // The countdown starts at 3. After 3500 ms of virtual time it has passed, the window is hidden
    // and the stage is Closed.
    rig.host.advance(3500);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(rig.tool->injectionDetection.stage(), InjectionDetection::Stage::Closed);
}

}  // namespace
}  // namespace kx::test
