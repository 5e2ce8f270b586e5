/*
 * Checks the screenshot renderers against a temporary folder. renderScreenshots is given the main
 * window, a list of further windows and a folder path; it creates the folder, writes one PNG per
 * page, per further tab, per replay and layout view and per further window, leaves the selected
 * page as it found it, and on failure returns false with an error text naming the folder or file
 * at fault. The loader and monitor renderers instead walk a window through its states, calling a
 * step callback that advances the rig host's clock by 20 ms between them. The fixture's members
 * initialise in declaration order, so the rig's tool exists before both windows are built from it.
 */
#include "gui/screenshots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <filesystem>
#include <fstream>

#include "gui/t_form_kalmir.h"
#include "gui/t_form_kz_error.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

class ScreenshotTest : public ::testing::Test {
protected:
    // Only builds the path; the subfolders it names do not exist yet, so the renderer has to
    // create them, two levels deep in the first test.
    QString folder(const char* name) const {
        return QString::fromStdString((out.path() / name).string());
    }

    // Declared before main and faults, which take *rig.tool in their initialisers and would
    // otherwise be built from a tool not yet made.
    GuiRig rig;
    TempDir out;
    TForm_Kalmir main{*rig.tool};
    TForm_KZ_Error faults{*rig.tool};
};

TEST_F(ScreenshotTest, WritesEveryPageAndEveryOtherWindow) {
    // Has no object name, yet a file is still expected for it, named after its class: QLabel.png
    // in the list below.
    QLabel unnamed(QStringLiteral("no object name"));
    // A page other than the first is selected so the check after rendering shows that visiting
    // every page puts the selection back.
    main.selectPage(4);
    QString error;
    ASSERT_TRUE(renderScreenshots(main, {&faults, &unnamed}, folder("shots/deeper"), &error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(main.currentPage(), 4);

    const QDir dir(folder("shots/deeper"));
    QStringList expected;
    // One file per page, named after the page's panel; tab 0 is what the page shot already shows,
    // so only tabs from index 1 add a file.
    for (int page = 0; page < TForm_Kalmir::PageCount; ++page) {
        const QString panel = TForm_Kalmir::pagePanelName(page);
        expected << QStringLiteral("TForm_Kalmir_%1.png").arg(panel);
        // Pages with tabs: one more shot per further tab.
        if (auto* tabs = main.findChild<QWidget*>(panel)->findChild<QTabWidget*>()) {
            for (int t = 1; t < tabs->count(); ++t) {
                expected << QStringLiteral("TForm_Kalmir_%1_%2.png")
                                .arg(panel, tabs->widget(t)->objectName());
            }
        }
    }
    // The oscilloscope replaying two recordings.
    expected << QStringLiteral("TForm_Kalmir_Panel_OSC_Replay.png");
    // The OBD page replaying a scan file.
    expected << QStringLiteral("TForm_Kalmir_Panel_OBD_Replay.png");
    expected << QStringLiteral("TForm_Kalmir_Panel_GEN.png")
             << QStringLiteral("TForm_Kalmir_Panel_GEN_Maximised.png");
    // The dashboard's object window; the injector set-up mode.
    expected << QStringLiteral("TForm_Edit.png") << QStringLiteral("TForm_Kalmir_Injector_Setup.png");
    expected << QStringLiteral("Form_ADJ.png");
    expected << QStringLiteral("TForm_KZ_Error.png") << QStringLiteral("QLabel.png");
    // The colour-scheme and sound windows of the Tools menu.
    expected << QStringLiteral("TForm_Color.png") << QStringLiteral("TForm_Sound.png");
    // The arrangement with the column on either side, designed and maximised; the extended
    // view; the tools window and two floating indicators.
    for (const char* side : {"Left", "Right"}) {
        expected << QStringLiteral("TForm_Kalmir_Layout_%1_816x598.png").arg(QString::fromUtf8(side))
                 << QStringLiteral("TForm_Kalmir_Layout_%1_Maximised.png").arg(QString::fromUtf8(side));
    }
    expected << QStringLiteral("TForm_Kalmir_Layout_Extended.png") << QStringLiteral("TForm_Tools.png")
             << QStringLiteral("TForm_ICO_1.png") << QStringLiteral("TForm_ICO_9.png");
    // Equal counts mean nothing besides the listed files was written.
    EXPECT_EQ(dir.entryList(QDir::Files).size(), expected.size());
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QImage image(dir.filePath(name));
        ASSERT_FALSE(image.isNull());
        // A maximised picture's size depends on the screen, so only a non-empty width is required.
        if (name.endsWith(QStringLiteral("_Maximised.png"))) {
            // As large as the screen lets it be.
            EXPECT_GT(image.width(), 0);
        } else if (name.startsWith(QStringLiteral("TForm_Kalmir"))) {
            // The whole window: the designed main panel below the menu bar.
            EXPECT_EQ(image.width(), TForm_Kalmir::DesignWidth);
            // At least the design height, since the menu bar adds to the designed panel's height.
            EXPECT_GE(image.height(), TForm_Kalmir::DesignHeight);
        } else {
            EXPECT_GT(image.width(), 0);
        }
    }
    // Each page shot shows its own page.
    EXPECT_NE(QImage(dir.filePath(expected[0])), QImage(dir.filePath(expected[3])));
}

// A plain file named "blocker" sits where a folder must be created, so making "blocker/shots"
// fails and the error text has to name it.
TEST_F(ScreenshotTest, FailsClearlyWhenTheFolderCannotBeMade) {
    out.write("blocker", "a file, not a folder");
    QString error;
    EXPECT_FALSE(renderScreenshots(main, {&faults}, folder("blocker/shots"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("blocker"))) << error.toStdString();
}

TEST_F(ScreenshotTest, FailsClearlyWhenAFileCannotBeWritten) {
    // A folder squatting on the name of the first picture.
    std::filesystem::create_directories(out.path() / "shots" / "TForm_Kalmir_Panel_CLB.png");
    main.selectPage(2);
    QString error;
    EXPECT_FALSE(renderScreenshots(main, {&faults}, folder("shots"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("TForm_Kalmir_Panel_CLB.png")))
        << error.toStdString();
    // Even after a failed write, the page selected beforehand (2) is selected again.
    EXPECT_EQ(main.currentPage(), 2);
}

TEST_F(ScreenshotTest, TheLoaderWindowIsShownInEachStateItReaches) {
    QString error;
    // The step callback advances the fake clock 20 ms at a time, letting the loader move from one
    // state to the next between pictures.
    ASSERT_TRUE(renderLoaderScreenshots(rig.host, [this] { rig.host.advance(20); }, &main,
                                        folder("loader"), &error))
        << error.toStdString();
    const QDir dir(folder("loader"));
    const QStringList expected{QStringLiteral("TForm_Loader_1_No_Contact.png"),
                               QStringLiteral("TForm_Loader_2_Power_Cycle.png"),
                               QStringLiteral("TForm_Loader_3_List.png"),
                               QStringLiteral("TForm_Loader_4_Loading.png"),
                               QStringLiteral("TForm_Loader_5_Done.png")};
    // The numbered prefixes make name order equal to state order, so the list has to match
    // exactly, in that order.
    EXPECT_EQ(dir.entryList(QDir::Files), expected);
    QList<QImage> images;
    for (const QString& name : expected) {
        images << QImage(dir.filePath(name));
        // Every loader state is drawn 700 px wide.
        EXPECT_EQ(images.back().width(), 700) << name.toStdString();
    }
    // Every state looks different.
    for (qsizetype i = 0; i < images.size(); ++i) {
        for (qsizetype j = i + 1; j < images.size(); ++j) {
            EXPECT_NE(images[i], images[j]) << i << " " << j;
        }
    }
}

TEST_F(ScreenshotTest, TheInnovationalMonitorIsShownWithARunInProgress) {
    QString error;
    ASSERT_TRUE(renderInnovationalScreenshots(rig.host, [this] { rig.host.advance(20); }, &main,
                                              folder("innov"), &error))
        << error.toStdString();
    const QDir dir(folder("innov"));
    const QStringList expected{QStringLiteral("Form_ACB_Monitor.png"),
                               QStringLiteral("Form_ACB_Monitor_Service.png")};
    // Exactly two pictures: the monitor plain and with its service details.
    EXPECT_EQ(dir.entryList(QDir::Files), expected);
    // The service picture shows the details in place of the messages.
    const QImage plain(dir.filePath(expected[0]));
    const QImage service(dir.filePath(expected[1]));
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(service.isNull());
    EXPECT_NE(plain, service);
}

}  // namespace
}  // namespace kx::test
