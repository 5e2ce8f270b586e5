/*
 * Checks that choosing a language recaptions the main window, its menus and an open colour-scheme
 * window, and that the Language menu lists the choices. Each test gets a rig with the shipped
 * Russian.lng copied into its own Language folder before the main window is built. A language
 * choice takes effect through a deferred event. Tests therefore advance virtual time by 10 ms,
 * plus the window's redraw interval where labels must change, before reading captions.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "gui/captions.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

class LanguageTest : public ::testing::Test {
protected:
    // The file is copied from the data directory into the rig's temporary folder. The menu test
    // expects English and Russian as the only entries.
    void SetUp() override {
        std::filesystem::create_directories(rig.dir.path() / "Language");
        std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "Language" / "Russian.lng",
                                   rig.dir.path() / "Language" / "Russian.lng");
        window = std::make_unique<TForm_Kalmir>(*rig.tool);
    }

    // Both helpers look widgets up by object name. menuTitle returns an empty string when no
    // top-level menu has that name, so a check on it fails instead of dereferencing null.
    QString labelText(const char* name) { return child<QLabel>(*window, name)->text(); }
    QString menuTitle(const char* name) {
        for (QAction* action : window->menuBar()->actions()) {
            if (action->objectName() == QLatin1String(name)) {
                return action->text();
            }
        }
        return {};
    }

    GuiRig rig;
    std::unique_ptr<TForm_Kalmir> window;
};

TEST_F(LanguageTest, ShippedLanguageRecaptionsWindowAndMenusAndEnglishBringsThemBack) {
    const QString englishRpm = labelText("Label_GEN_RPM");
    const QString englishFile = menuTitle("Menu_File");
    // The starting captions must be the English ones from captionOf. They are kept to compare with
    // after switching back.
    ASSERT_EQ(englishRpm, captionOf("Label_GEN_RPM"));
    ASSERT_EQ(englishFile, captionOf("Menu_File"));

    window->chooseLanguage("Russian");
    // The deferred language event, then the window's redraw.
    rig.host.advance(10 + TForm_Kalmir::RedrawIntervalMs);
    EXPECT_EQ(labelText("Label_GEN_RPM"), QStringLiteral("Обороты"));
    EXPECT_EQ(menuTitle("Menu_File"), QStringLiteral("Файл"));
    EXPECT_EQ(labelText("Label_ErrorStatus"), QStringLiteral("Нет связи"));
    // Value fields are not captions: they keep what the program shows.
    EXPECT_EQ(labelText("Panel_GEN_RPM"), QStringLiteral("0"));

    // With English menus the menus stay English while the window speaks the language.
    rig.tool->settings.English_Menu = true;
    window->chooseLanguage("Russian");
    // The labels are already Russian from the first switch, so only the deferred event needs to
    // run before the menu is read.
    rig.host.advance(10);
    EXPECT_EQ(menuTitle("Menu_File"), englishFile);
    EXPECT_EQ(labelText("Label_GEN_RPM"), QStringLiteral("Обороты"));

    rig.tool->settings.English_Menu = false;
    window->chooseLanguage("English");
    rig.host.advance(10 + TForm_Kalmir::RedrawIntervalMs);
    EXPECT_EQ(labelText("Label_GEN_RPM"), englishRpm);
    EXPECT_EQ(menuTitle("Menu_File"), englishFile);
    // The status label returns to the tool's text for the not-connected state, not to a caption.
    EXPECT_EQ(labelText("Label_ErrorStatus").toStdString(),
              rig.tool->text("Panel_ConnectStatus_Not_Connect"));
}

// An open colour-scheme window takes the new language at once, keeping the entry chosen.
TEST_F(LanguageTest, OpenColourWindowSpeaksTheNewLanguageAtOnce) {
    auto* entry = window->findChild<QAction*>(QStringLiteral("Color"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto* colour = window->findChild<QWidget*>(QStringLiteral("TForm_Color"));
    ASSERT_TRUE(colour != nullptr && colour->isVisible());
    auto* entries = colour->findChild<QComboBox*>();
    ASSERT_NE(entries, nullptr);
    // Entry 5 is chosen first so the check can show that the language switch keeps the selection.
    entries->setCurrentIndex(5);
    window->chooseLanguage("Russian");
    rig.host.advance(10 + TForm_Kalmir::RedrawIntervalMs);
    EXPECT_EQ(colour->windowTitle(), QStringLiteral("Цветовая схема"));
    EXPECT_EQ(entries->currentIndex(), 5);
}

TEST_F(LanguageTest, LanguageMenuListsEnglishThenTheShippedFiles) {
    QMenu* menu = nullptr;
    for (QAction* action : window->menuBar()->actions()) {
        if (action->objectName() == QLatin1String("Menu_Language")) {
            menu = action->menu();
        }
    }
    ASSERT_NE(menu, nullptr);
    // The entries are read only after aboutToShow is emitted by hand, the signal a user's opening
    // of the menu would send.
    emit menu->aboutToShow();
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
    }
    EXPECT_EQ(entries, (QStringList{"English", "Russian"}));
}

}  // namespace
}  // namespace kx::test
