#include "gui/dashboard_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>
#include <memory>

#include "gui/t_form_edit.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// The dashboard in a panel of exactly the design frame (one pixel is one design unit), with the
// built-in design written to the model's file and the editor switched on in service mode.
struct DashboardViewRig : GuiRig, ::testing::Test {
    QWidget panel;
    std::unique_ptr<DashboardView> view;

    DashboardViewRig() {
        panel.resize(DesignFrameWidth, DesignFrameHeight);
        tool->settings.ShowExchange = true;
        tool->settings.DesignEditorOn = true;
        tool->loadDashboard();
        EXPECT_TRUE(tool->dashboard.writeDefault());
        tool->settings.F1_Design = true;
        view = std::make_unique<DashboardView>(*tool, &panel);
        view->setGeometry(0, 0, DesignFrameWidth, DesignFrameHeight);
        panel.show();
        view->refresh();
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, QPointF(at), view->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to);
    }
    template <typename T>
    T* control(const QWidget& in, const char* name) {
        auto* widget = child<T>(in, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    const FreeObject& data(int n) {
        return tool->dashboard.design.list(FreeKind::Data)[static_cast<std::size_t>(n - 1)];
    }
};

TEST_F(DashboardViewRig, MoveResizeCreateSaveAndReloadToTheSameDesign) {
    // Data box 1 of the built-in design lies at (345, 44), 105 x 26.
    ASSERT_EQ(data(1).rect, (DesignRect{44, 345, 105, 26}));
    drag({350, 50}, {401, 70});
    EXPECT_EQ(tool->dashboard.selected(), (ObjectRef{2, 1}));
    // 345 + 51 = 396 and 44 + 20 = 64 go to the next grid lines of 5.
    EXPECT_EQ(data(1).rect, (DesignRect{65, 400, 105, 26}));
    auto* editPanel = control<QWidget>(*view, "Panel_Gen_F1_Edit");
    EXPECT_TRUE(editPanel->isVisible());

    control<QSpinBox>(*view, "UpDown_Gen_F1_Edit_Width")->stepUp();
    control<QSpinBox>(*view, "UpDown_Gen_F1_Edit_Height")->stepDown();
    EXPECT_EQ(data(1).rect, (DesignRect{65, 400, 110, 21}));

    // A double click on free space opens the object window for a new object; "Create" waits for
    // a kind.
    mouse(QEvent::MouseButtonPress, {700, 440});
    EXPECT_FALSE(tool->dashboard.selected());
    mouse(QEvent::MouseButtonDblClick, {700, 440});
    TForm_Edit* window = view->objectWindow();
    ASSERT_TRUE(window->isVisible());
    auto* create = control<QPushButton>(*window, "Button_EDT_Create");
    EXPECT_FALSE(create->isEnabled());
    control<QListWidget>(*window, "ListBox_EDT_Objects")->setCurrentRow(1);  // data box
    EXPECT_TRUE(create->isEnabled());
    control<QListWidget>(*window, "ListBox_EDT_Language")->setCurrentRow(0);  // engine speed
    create->click();
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(tool->dashboard.design.list(FreeKind::Data).size(), 18u);
    EXPECT_EQ(data(18).dataGen, 1);
    EXPECT_EQ(data(18).rect.left, 700);

    const Design edited = tool->dashboard.design;
    auto* save = control<QPushButton>(*view, "Button_F1_Save");
    ASSERT_TRUE(save->isVisible());
    save->click();
    tool->dashboard.design = Design{};
    ASSERT_EQ(tool->dashboard.load(tool->dashboard.file()), Dashboard::LoadResult::Loaded);
    EXPECT_EQ(tool->dashboard.design, edited);
}

// The object window previews a shape as it will be drawn, a value or text in its label.
TEST_F(DashboardViewRig, TheObjectWindowPreviewsShapesAsDrawn) {
    TForm_Edit* window = view->objectWindow();
    window->createObject();
    window->show();
    auto* picture = control<QWidget>(*window, "Image_EDT_Example");
    auto* label = control<QWidget>(*window, "Label_EDT_Example");
    control<QListWidget>(*window, "ListBox_EDT_Objects")->setCurrentRow(3);  // draw box
    control<QListWidget>(*window, "ListBox_EDT_Language")->setCurrentRow(1);  // ellipse
    ASSERT_EQ(window->staging().dataGen, 2);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_FALSE(label->isVisible());
    const QImage drawn = picture->grab().toImage();
    const QColor pen = drawn.pixelColor(drawn.rect().center());
    EXPECT_EQ(pen, QColor(Qt::black));
    EXPECT_NE(drawn.pixelColor(1, 1), pen);  // the ellipse leaves the corners

    control<QListWidget>(*window, "ListBox_EDT_Objects")->setCurrentRow(0);  // text box
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(label->isVisible());
}

TEST_F(DashboardViewRig, CopyAndDeleteFromTheEditPanel) {
    drag({350, 50}, {350, 50});
    ASSERT_EQ(tool->dashboard.selected(), (ObjectRef{2, 1}));
    control<QPushButton>(*view, "Button_Gen_F1_Copy")->click();
    ASSERT_EQ(tool->dashboard.design.list(FreeKind::Data).size(), 18u);
    EXPECT_EQ(data(18), data(1));
    EXPECT_FALSE(control<QWidget>(*view, "Panel_Gen_F1_Edit")->isVisible());

    drag({350, 50}, {350, 50});
    control<QPushButton>(*view, "Button_Gen_F1_Delete")->click();
    EXPECT_EQ(tool->dashboard.design.list(FreeKind::Data).size(), 17u);
    EXPECT_FALSE(tool->dashboard.selected());
}

// Maximised, the design is drawn scaled: it is saved only from the window at its own size.
TEST_F(DashboardViewRig, SaveRestsWhileTheWindowIsMaximised) {
    auto* save = control<QPushButton>(*view, "Button_F1_Save");
    ASSERT_TRUE(save->isVisible());
    EXPECT_TRUE(save->isEnabled());
    panel.showMaximized();
    view->followWindowState();
    EXPECT_FALSE(save->isEnabled());
    panel.showNormal();
    view->followWindowState();
    EXPECT_TRUE(save->isEnabled());
}

// Drawn at half size, every click of the frame arrows moves the label on screen by a pixel,
// however many design units that takes.
TEST_F(DashboardViewRig, TheFrameStepsUntilTheLabelMovesOnScreen) {
    ASSERT_TRUE(tool->dashboard.select(ObjectRef{2, 1}));
    auto* frame = control<QSpinBox>(*view, "UpDown1");
    const int before = data(1).frame;
    frame->setValue(1);
    EXPECT_EQ(data(1).frame, before + 1);  // at full size one unit is one pixel
    view->setGeometry(0, 0, DesignFrameWidth / 2, DesignFrameHeight / 2);
    const auto shown = [&] { return static_cast<int>(std::nearbyint(data(1).frame * 0.5)); };
    for (const int click : {1, 1, 1, -1, -1}) {
        const int inset = shown();
        frame->setValue(click);
        EXPECT_EQ(shown(), inset + click) << "frame " << data(1).frame;
    }
}

TEST_F(DashboardViewRig, OutsideServiceModeNothingIsEdited) {
    tool->settings.ShowExchange = false;
    view->refresh();
    const Design before = tool->dashboard.design;
    drag({350, 50}, {450, 150});
    EXPECT_FALSE(tool->dashboard.selected());
    EXPECT_EQ(tool->dashboard.design, before);
    EXPECT_FALSE(control<QPushButton>(*view, "Button_F1_Save")->isVisible());
}

TEST_F(DashboardViewRig, AQuickPickGoesThroughTheGivenRoute) {
    tool->settings.DesignEditorOn = false;
    view->refresh();
    std::vector<std::pair<std::string, std::string>> picks;
    view->pickConfiguration = [&](const std::string& key, const std::string& choice) {
        picks.emplace_back(key, choice);
    };
    // Data box 17 of the built-in design shows the gas type at (125, 36).
    ASSERT_EQ(data(17).dataGen, 21);
    mouse(QEvent::MouseButtonPress, {130, 40});
    mouse(QEvent::MouseButtonRelease, {130, 40});
    auto* list = control<QListWidget>(*view, "ListBox_Gen_F1_CFG");
    ASSERT_TRUE(control<QWidget>(*view, "Panel_Gen_F1_CFG")->isVisible());
    ASSERT_EQ(list->count(), 2);
    emit list->itemDoubleClicked(list->item(1));
    EXPECT_EQ(picks, (std::vector<std::pair<std::string, std::string>>{{"LPG_on", "CNG"}}));
    EXPECT_FALSE(control<QWidget>(*view, "Panel_Gen_F1_CFG")->isVisible());

    // A reload of the design closes an open quick pick.
    mouse(QEvent::MouseButtonPress, {130, 40});
    ASSERT_TRUE(control<QWidget>(*view, "Panel_Gen_F1_CFG")->isVisible());
    tool->dashboard.load(tool->dashboard.file());
    EXPECT_FALSE(control<QWidget>(*view, "Panel_Gen_F1_CFG")->isVisible());
}

TEST_F(DashboardViewRig, TheNeedleFollowsTheEngineSpeed) {
    // The tachometer lies at (10, 10), 103 x 103: sample a point on the needle's path.
    const auto at = [&](int rpm) {
        tool->liveData.live.Rpm = rpm;
        QImage image(view->size(), QImage::Format_RGB32);
        view->render(&image);
        // Straight up at 4000 rpm: a point above the centre.
        return image.pixelColor(61, 30);
    };
    const QColor up = at(4000);
    const QColor idle = at(800);
    EXPECT_GT(up.red(), 180);
    EXPECT_LT(up.green(), 80);
    EXPECT_NE(idle, up);
}

}  // namespace
}  // namespace kx::test
