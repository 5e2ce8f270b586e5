/*
 * Drives the main window the way a user would: menu entries, hot keys, gas buttons, layout and
 * scaling, the tools window, the hot-key help and the loader entry. MenuRig builds a shown, active
 * window over a connected controller, with dialogs off and the file opener and file chooser
 * replaced by recorders. It then runs 200 ms of virtual start-up and clears PendingOperation, so
 * each case sees only the operation it caused. The two parameterised suites share one pattern: an
 * optional before step, a triggered entry or a typed key, another 200 ms, then a predicate on the
 * tool or window. The remaining tests build plain windows and check geometry in exact pixels.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/form_acb_set.h"
#include "gui/form_adj.h"
#include "gui/t_form_about.h"
#include "gui/t_form_color.h"
#include "gui/t_form_kz_drive.h"
#include "gui/t_form_loader.h"
#include "gui/t_form_set.h"
#include "gui/t_form_sound.h"
#include "gui/t_form_ico.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_tools.h"
#include "gui_rig.h"
#include "shell/key_value_table.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

// A main window shown and active, with a controller taken as connected, files chosen without
// dialogs, and the system's file opener and file choice recorded.
struct MenuRig {
    // The window is built in the constructor only after the settings and hooks it reads are in
    // place.
    GuiRig rig;
    std::unique_ptr<TForm_Kalmir> window;
    // These record the files handed to openWithSystem and the folders offered by chooseFileToOpen,
    // in call order. The Help and Diagram cases read them.
    QStringList opened;
    QStringList choiceFolders;

    MenuRig() {
        Tool& t = *rig.tool;
        t.settings.Show_Dialogs = false;
        // The configuration folder lies in the rig's temporary directory. The Load cases write
        // Config/AB123.cfg there to match this file name.
        t.settings.CFG_File_Path = (rig.dir.path() / "Config").string();
        t.settings.CFG_File_Name = "AB123.cfg";
        t.run.ControllerConnected = true;
        t.sequencer.prepareNameChange = [] { return false; };
        window = std::make_unique<TForm_Kalmir>(t);
        window->openWithSystem = [this](const QString& file) { opened << file; };
        // Returning an empty name means no file is chosen, so only the folder offered is kept.
        window->chooseFileToOpen = [this](const QString&, const QString& folder, const QString&) {
            choiceFolders << folder;
            return QString();
        };
        window->show();
        // The hot-key suite asserts the window is active. So it is activated in both ways, and
        // pending events are processed before start-up time runs.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QCoreApplication::processEvents();
        rig.host.advance(200);
        // What the start asked of the controller is not the test's concern.
        t.sequencer.PendingOperation = 0;
    }
    Tool& tool() { return *rig.tool; }
    QAction* action(const char* name) {
        return window->findChild<QAction*>(QString::fromUtf8(name));
    }
    bool visible(const char* name) {
        auto* w = window->findChild<QWidget*>(QString::fromUtf8(name));
        return w != nullptr && w->isVisible();
    }
    // PendingOperation is cleared to 0 after start-up, so 0 means the case asked the sequencer for
    // nothing.
    int pending() const { return rig.tool->sequencer.PendingOperation; }
    // True when the tool's message of kind 14 is showing; every Default entry is checked for this
    // reaction.
    bool askedKind14() { return tool().messages.shown && tool().messages.MessageKind == 14; }
    // A key as the user types it, to whatever has the focus (the window without one).
    void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        // A key goes to the focused widget only if that widget belongs to this window. Otherwise
        // it goes to the window itself.
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr || target->window() != window.get()) {
            target = window.get();
        }
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers,
                        text.isEmpty() && qtKey < 128 ? QString(QChar(qtKey)) : text);
        QApplication::sendEvent(target, &press);
    }
    // Releases go straight to the window, whatever has the focus, which is what the P-release case
    // needs.
    void release(int qtKey) {
        QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &up);
    }
    QAbstractButton* button(const char* name) {
        return window->findChild<QAbstractButton*>(QString::fromUtf8(name));
    }
};

// A case with enabled false only checks that the entry rests. Its before and acted steps may then
// be empty.
struct EntryCase {
    const char* name;  // the entry's object name
    bool enabled;
    std::function<void(MenuRig&)> before;
    std::function<bool(MenuRig&)> acted;
};

class MenuEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(MenuEntryTest, ActsOrIsDisabledAsItShould) {
    const EntryCase& c = GetParam();
    MenuRig m;
    if (c.before) {
        c.before(m);
    }
    // Entries are looked up by object name among the window's actions, and a name with no action
    // fails the case.
    QAction* entry = m.action(c.name);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->isEnabled(), c.enabled);
    if (!c.enabled) {
        return;
    }
    // Triggering runs the entry as a click would. Then 200 ms of virtual time and a pass of the
    // event loop let deferred work run and new windows appear.
    entry->trigger();
    m.rig.host.advance(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.acted(m));
}

// The before step selects a different page, 1 when the target is 0 and 0 otherwise, and turns
// F1_Design on. A pass then proves both that the page switched and that the View entry turned the
// dashboard off.
const auto pageCase = [](const char* name, int page) {
    return EntryCase{name, true,
                     [page](MenuRig& m) {
                         m.window->selectPage(page == 0 ? 1 : 0);
                         m.tool().settings.F1_Design = true;
                     },
                     [page](MenuRig& m) {
                         return m.window->currentPage() == page && !m.tool().settings.F1_Design;
                     }};
};

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntryTest,
    ::testing::Values(
        EntryCase{"Button_CFG_Transmitt", true, {},
                  [](MenuRig& m) { return m.pending() == Op::TransmitEverything; }},
        EntryCase{"Button_CFG_Receiv", true, {},
                  [](MenuRig& m) { return m.pending() == Op::ReadEverything; }},
        // With a controller the file is saved from what it holds, and a loaded one goes to it.
        EntryCase{"Button_CFG_Save", true, {}, [](MenuRig& m) { return m.pending() == Op::SaveFile; }},
        EntryCase{"Button_CFG_Load", true,
                  [](MenuRig& m) { m.rig.dir.write("Config/AB123.cfg", "PG_Temper 40 {}\r\n"); },
                  [](MenuRig& m) {
                      // The file holds PG_Temper 40. Either the loaded value or a pending LoadFile
                      // operation counts as the entry having acted.
                      return m.tool().configuration.PG_Temper == 40 ||
                             m.pending() == Op::LoadFile;
                  }},
        EntryCase{"Menu_File_Exit", true, {}, [](MenuRig& m) { return !m.window->isVisible(); }},
        EntryCase{"Menu_Connect_Auto", true, [](MenuRig& m) { m.tool().settings.Search_Port = false; },
                  [](MenuRig& m) { return m.tool().settings.Search_Port; }},
        EntryCase{"Menu_View_Extended", true, {},
                  [](MenuRig& m) {
                      // Extended means the page panel starts at the indicator column's left edge
                      // and runs more than 600 pixels past its right edge, covering the column.
                      const QRect page = m.window->pagePanel(0)->geometry();
                      const QRect column =
                          m.window->findChild<QWidget*>(QStringLiteral("Panel_GEN_Ind"))->geometry();
                      return m.tool().settings.GEN_Extended && page.left() == column.left() &&
                             page.right() > column.right() + 600;
                  }},
        pageCase("Menu_View_CLB", 0), pageCase("Menu_View_CFG", 1), pageCase("Menu_View_TAB", 2),
        pageCase("Menu_View_OSC", 3), pageCase("Menu_View_ERR", 4), pageCase("Menu_View_OBD", 5),
        EntryCase{"Menu_Default_Graph", true, {}, [](MenuRig& m) { return m.askedKind14(); }},
        EntryCase{"Menu_Default_Label_About_F2", true, {}, [](MenuRig& m) { return m.askedKind14(); }},
        EntryCase{"Menu_Default_MAP (rpm)", true, {}, [](MenuRig& m) { return m.askedKind14(); }},
        EntryCase{"Menu_Default_TabSheet_ACB_Adjustment", true, {},
                  [](MenuRig& m) { return m.askedKind14(); }},
        EntryCase{"Menu_Default_Button_ACB_SCR_Clear_All", true, {},
                  [](MenuRig& m) { return m.askedKind14(); }},
        EntryCase{"Button_HEX_Loader", true, [](MenuRig& m) { m.tool().run.ControllerConnected = false; },
                  [](MenuRig& m) { return m.window->loaderWindow()->isVisible(); }},
        // Without an identified controller the service interval is unknown.
        EntryCase{"GroupBox_CFG_Service_Time", false, {}, {}},
        EntryCase{"Label_GEN_Inject_Set", true, {},
                  [](MenuRig& m) {
                      // The injector setup mode shows its own panel, label and the gas buttons in
                      // place of the petrol injector picture. It also disables the MAP (rpm) view
                      // and asks for Op::Petrol.
                      return m.window->injectorSetup() && m.tool().run.InjectorSetupMode &&
                             m.visible("Panel_GEN_Inject_Set") &&
                             m.visible("Label_GEN_Inject_Set_Panel") &&
                             !m.visible("Image_GEN_Petrol_Injectors") &&
                             m.visible("Button_Gas_Fors_1") &&
                             !m.action("Menu_View_TAB")->isEnabled() &&
                             m.pending() == Op::Petrol;
                  }},
        EntryCase{"Button_OSC_Test_Drive", true, {},
                  [](MenuRig& m) { return m.window->driveWindow()->isVisible(); }},
        EntryCase{"Color", true, {},
                  [](MenuRig& m) {
                      auto* w = m.window->findChild<TForm_Color*>();
                      return w != nullptr && w->isVisible();
                  }},
        EntryCase{"Button_INI_Sound", true, {},
                  [](MenuRig& m) {
                      auto* w = m.window->findChild<TForm_Sound*>();
                      return w != nullptr && w->isVisible();
                  }},
        EntryCase{"TabSheet_ACB_Adjustment", true, {},
                  [](MenuRig& m) {
                      auto* w = m.window->findChild<Form_ADJ*>();
                      return w != nullptr && w->isVisible();
                  }},
        EntryCase{"Form_ACB_Set", true, {},
                  [](MenuRig& m) { return m.window->acbSetWindow()->isVisible(); }},
        EntryCase{"Button_CFG_User_Password", true, {},
                  [](MenuRig& m) { return m.window->passwordWindow()->isVisible(); }},
        EntryCase{"Settings", true, {},
                  [](MenuRig& m) { return m.window->settingsWindow()->isVisible(); }},
        EntryCase{"Button_About_Help", true, {},
                  [](MenuRig& m) {
                      // Help offers exactly one folder, Help under the rig's directory; the
                      // chooser returns nothing, so no file opens.
                      return m.choiceFolders ==
                             QStringList{QString::fromStdString(
                                 (m.rig.dir.path() / "Help").string())};
                  }},
        // The model's picture in the user's language is missing: the English one opens.
        EntryCase{"Button_About_Diagram", true,
                  [](MenuRig& m) {
                      // For KX-4 only KX-4_Eng.jpg exists, with no Russian picture. So that file
                      // is the single one handed to the system opener.
                      m.tool().configuration.Program_Name = "KX-4";
                      m.tool().settings.Language = "Russian";
                      m.rig.dir.write("Language/KX-4_Eng.jpg", "jpg");
                  },
                  [](MenuRig& m) {
                      return m.opened == QStringList{QString::fromStdString(
                                             (m.rig.dir.path() / "Language" / "KX-4_Eng.jpg")
                                                 .string())};
                  }},
        EntryCase{"GroupBox_About_HotKey", true, {},
                  [](MenuRig& m) {
                      auto* w = m.window->findChild<TForm_HotKey*>();
                      return w != nullptr && w->isVisible();
                  }},
        EntryCase{"Menu_About_Firm", true, {},
                  [](MenuRig& m) { return m.visible("TForm_About_Firm"); }},
        EntryCase{"Menu_About_Support", true, {},
                  [](MenuRig& m) { return m.visible("TForm_About_Support"); }},
        EntryCase{"Menu_About_Firmware", true, {},
                  [](MenuRig& m) { return m.visible("TForm_About_Firmware"); }},
        EntryCase{"Menu_About_Software", true, {},
                  [](MenuRig& m) { return m.visible("TForm_About_Software"); }}),
    CaseNameField{});

TEST(MainMenu, MenusInTheirOrderWithTheFunctionKeysOnTheirEntries) {
    MenuRig m;
    QStringList menus;
    for (QAction* a : m.window->menuBar()->actions()) {
        menus << a->objectName();
    }
    EXPECT_EQ(menus, (QStringList{"Menu_File", "Menu_Connect", "Menu_View", "Menu_Default",
                                  "Menu_Language", "Menu_Tools", "Menu_Help", "Menu_About"}));
    // Each view entry carries its function key, F1 for page 0 through F6 for page 5, and Exit
    // carries F10.
    const std::pair<const char*, Qt::Key> shortcuts[] = {
        {"Menu_View_CLB", Qt::Key_F1}, {"Menu_View_CFG", Qt::Key_F2}, {"Menu_View_TAB", Qt::Key_F3},
        {"Menu_View_OSC", Qt::Key_F4}, {"Menu_View_ERR", Qt::Key_F5}, {"Menu_View_OBD", Qt::Key_F6},
        {"Menu_File_Exit", Qt::Key_F10}};
    for (const auto& [name, key] : shortcuts) {
        EXPECT_EQ(m.action(name)->shortcut(), QKeySequence(key)) << name;
    }
    EXPECT_EQ(m.action("Menu_View_TAB")->text(), QStringLiteral("MAP (rpm)"));
    EXPECT_EQ(m.action("Menu_View_OBD")->text(), QStringLiteral("OBD"));
}

// In the RPM grid F1..F6 choose the page as the grid's own keys: the dashboard stays on, where
// the View menu's F-keys switch it off.
TEST(MainMenu, FunctionKeysInTheRpmGridKeepTheDashboard) {
    MenuRig m;
    // Page 2 holds the RPM grid. The grid must actually own the focus before its own keys can be
    // tested.
    m.window->selectPage(2);
    auto* grid = m.window->findChild<QWidget*>(QStringLiteral("Grid_RPM"));
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    m.tool().settings.F1_Design = true;
    // In the grid, F2 goes to page 1 while F1_Design stays on.
    QTest::keyClick(grid, Qt::Key_F2);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.window->currentPage(), 1);
    EXPECT_TRUE(m.tool().settings.F1_Design);

    // Elsewhere the same key is the View menu's: the dashboard goes off.
    m.window->findChild<QWidget*>(QStringLiteral("Panel_GEN_RPM"))->setFocus();
    // With the focus on a panel outside the grid, F3 acts as the View menu's key and turns
    // F1_Design off.
    QTest::keyClick(m.window.get(), Qt::Key_F3);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.window->currentPage(), 2);
    EXPECT_FALSE(m.tool().settings.F1_Design);
}

TEST(MainMenu, ViewChecksFollowTheSettingsAndARenamedProgramFollowsItsAboutKeys) {
    MenuRig m;
    m.tool().settings.GEN_Extended = true;
    // Check marks are set from the settings when the View menu is about to show, so the signal is
    // emitted by hand.
    emit m.window->findChild<QMenu*>(QStringLiteral("Menu_View"))->aboutToShow();
    EXPECT_TRUE(m.action("Menu_View_Extended")->isChecked());
    EXPECT_FALSE(m.action("Menu_View_Interactive")->isChecked());

    // A second rig named KX-SERVICE, with Firm_Box_Show on, builds its own window. There the Firm
    // entry is enabled and Support is disabled.
    ToolRig other("KX-SERVICE");
    other.tool->settings.Firm_Box_Show = true;
    TForm_Kalmir window(*other.tool);
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("Menu_About_Firm"))->isEnabled());
    EXPECT_FALSE(window.findChild<QAction*>(QStringLiteral("Menu_About_Support"))->isEnabled());
}

// Same shape as EntryCase, except that the Qt key is typed through MenuRig::key instead of
// triggering an entry.
struct KeyCase {
    const char* name;
    int key;
    std::function<void(MenuRig&)> before;
    std::function<bool(MenuRig&)> acted;
};

class HotKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HotKeyTest, ActsOnlyWhereItShould) {
    const KeyCase& c = GetParam();
    MenuRig m;
    // The window must be active before any key is typed; MenuRig sets this up, and the assertion
    // stops the case if it did not take.
    ASSERT_TRUE(m.window->isActiveWindow());
    if (c.before) {
        c.before(m);
    }
    m.key(c.key);
    m.rig.host.advance(200);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.acted(m));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyTest,
    ::testing::Values(
        KeyCase{"T_transmits", Qt::Key_T, {}, [](MenuRig& m) { return m.pending() == Op::TransmitEverything; }},
        KeyCase{"R_reads", Qt::Key_R, {}, [](MenuRig& m) { return m.pending() == Op::ReadEverything; }},
        KeyCase{"S_saves", Qt::Key_S, {}, [](MenuRig& m) { return m.pending() == Op::SaveFile; }},
        KeyCase{"L_loads", Qt::Key_L,
                [](MenuRig& m) { m.rig.dir.write("Config/AB123.cfg", "PG_Temper 40 {}\r\n"); },
                [](MenuRig& m) {
                    return m.tool().configuration.PG_Temper == 40 ||
                           m.pending() == Op::LoadFile;
                }},
        KeyCase{"M_switches_the_mode", Qt::Key_M, {}, [](MenuRig& m) { return m.pending() == Op::ModeSwitch; }},
        KeyCase{"M_needs_a_controller", Qt::Key_M,
                [](MenuRig& m) { m.tool().run.ControllerConnected = false; },
                [](MenuRig& m) { return m.pending() == 0; }},
        KeyCase{"E_extends", Qt::Key_E, {}, [](MenuRig& m) { return m.tool().settings.GEN_Extended; }},
        KeyCase{"E_rests_in_the_injector_set_up", Qt::Key_E,
                [](MenuRig& m) { m.window->setInjectorSetup(true); },
                [](MenuRig& m) { return !m.tool().settings.GEN_Extended; }},
        KeyCase{"F_maximises", Qt::Key_F, {}, [](MenuRig& m) { return m.window->isMaximized(); }},
        KeyCase{"F3_hides_the_dashboard", Qt::Key_F3,
                [](MenuRig& m) {
                    // F1_Design is switched on first, so the check can show that F3 turned it off.
                    m.tool().settings.F1_Design = true;
                    // A menu shortcut is a key as well: the key press comes when the entry
                    // is not there to take it.
                    m.action("Menu_View_TAB")->setShortcut({});
                },
                [](MenuRig& m) {
                    return m.window->currentPage() == 2 && !m.tool().settings.F1_Design;
                }},
        KeyCase{"F3_rests_in_the_injector_set_up", Qt::Key_F3,
                [](MenuRig& m) { m.window->setInjectorSetup(true); },
                [](MenuRig& m) { return m.window->currentPage() == 0; }},
        // Typed into the car number, a letter is a letter.
        KeyCase{"S_in_the_car_number_is_typed", Qt::Key_S,
                [](MenuRig& m) {
                    // The car-number edit is made writable, enabled and focused. Events are
                    // processed so the focus lands there before the S is typed.
                    m.window->selectPage(1);
                    auto* edit = m.window->findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Car_Num"));
                    edit->setReadOnly(false);
                    edit->setEnabled(true);
                    edit->setFocus();
                    QCoreApplication::processEvents();
                },
                [](MenuRig& m) {
                    auto* edit = m.window->findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Car_Num"));
                    // The S must end up as text in the edit and start no save.
                    return m.pending() == 0 && edit->text().endsWith(QLatin1Char('S'));
                }},
        KeyCase{"digit_selects_a_point_on_the_diagram", Qt::Key_0,
                [](MenuRig& m) { m.window->selectPage(0); },
                [](MenuRig& m) { return m.tool().calibration.map.SelectedPoint == 0; }},
        KeyCase{"Esc_releases_the_point", Qt::Key_Escape,
                [](MenuRig& m) {
                    m.window->selectPage(0);
                    // Point 0 is selected first, so Esc has a point to release.
                    m.key(Qt::Key_0);
                },
                [](MenuRig& m) { return m.tool().calibration.map.SelectedPoint < 0; }},
        KeyCase{"digit_elsewhere_does_nothing", Qt::Key_0,
                [](MenuRig& m) { m.window->selectPage(4); },
                [](MenuRig& m) { return m.tool().calibration.map.SelectedPoint < 0; }},
        KeyCase{"Z_presses_the_first_gas_button", Qt::Key_Z, {},
                [](MenuRig& m) {
                    // Z presses only the first gas button. It also checks the All button and asks
                    // for GasSelected.
                    return m.pending() == Op::GasSelected &&
                           m.button("Button_Gas_Fors_1")->isChecked() &&
                           m.button("Button_Gas_Fors_All")->isChecked();
                }},
        KeyCase{"B_with_four_injectors_does_nothing", Qt::Key_B,
                [](MenuRig& m) { m.tool().configuration.Inject_Num = 4; },
                [](MenuRig& m) { return m.pending() == 0 && !m.tool().injectorButtons.allDown(); }},
        // The star of the keypad; the one of the main row (the key of the case) is no hot key.
        KeyCase{"keypad_star_presses_every_gas_button", Qt::Key_Asterisk,
                [](MenuRig& m) { m.key(Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("*")); },
                [](MenuRig& m) {
                    // The before step already pressed the keypad star. The case's own key then
                    // sends the main-row star, which must leave every button down, including the
                    // fourth at index 3.
                    const auto& b = m.tool().injectorButtons;
                    return m.pending() == Op::GasSelected && b.allDown() && b.down()[3] &&
                           m.button("Button_Gas_Fors_4")->isChecked();
                }},
        KeyCase{"Z_with_the_engine_stopped_does_nothing", Qt::Key_Z,
                [](MenuRig& m) {
                    // The reply that said so redraws the column.
                    m.tool().statusLine.RememberedStatus = 0x40;
                    // Notifying decoded makes the window redraw the gas column. The buttons must
                    // then be disabled, so Z finds nothing to press.
                    m.tool().liveData.decoded.notify();
                },
                [](MenuRig& m) {
                    return m.pending() == 0 && !m.button("Button_Gas_Fors_1")->isEnabled();
                }},
        KeyCase{"I_switches_the_dashboard", Qt::Key_I, {},
                [](MenuRig& m) { return m.action("Menu_View_Interactive")->isChecked(); }},
        KeyCase{"F10_closes_the_window", Qt::Key_F10, {},
                [](MenuRig& m) { return !m.window->isVisible(); }},
        KeyCase{"arrow_moves_the_point_chosen_by_key", Qt::Key_Right,
                [](MenuRig& m) {
                    // Key 4 first selects point 4. Right then moves Petrol_Point[4], which must
                    // end at 9050.
                    m.window->selectPage(0);
                    m.key(Qt::Key_4);
                },
                [](MenuRig& m) { return m.tool().calibration.map.Petrol_Point[4] == 9050; }},
        KeyCase{"right_arrow_on_the_configuration_page_next_group", Qt::Key_Right,
                [](MenuRig& m) { m.window->selectPage(1); },
                [](MenuRig& m) {
                    // On the configuration page, Right moves the tab widget from group 0 to group
                    // 1.
                    auto* tabs = m.window->findChild<QTabWidget*>();
                    return tabs != nullptr && tabs->currentIndex() == 1;
                }},
        KeyCase{"P_held_then_a_digit_sets_the_knee", Qt::Key_4,
                [](MenuRig& m) {
                    // No release of P is sent, so P counts as held and the digit 4 sets the knee
                    // at 4.
                    m.window->selectPage(0);
                    m.key(Qt::Key_P);
                },
                [](MenuRig& m) { return m.tool().calibration.map.KneePoint == 4; }},
        KeyCase{"P_released_a_digit_selects_again", Qt::Key_4,
                [](MenuRig& m) {
                    // With P released, the digit selects point 4 again and leaves the knee at 0.
                    m.window->selectPage(0);
                    m.key(Qt::Key_P);
                    m.release(Qt::Key_P);
                },
                [](MenuRig& m) {
                    return m.tool().calibration.map.KneePoint == 0 &&
                           m.tool().calibration.map.SelectedPoint == 4;
                }},
        KeyCase{"O_then_the_knee_clears_it", Qt::Key_4,
                [](MenuRig& m) {
                    // The knee is at 4 and point 4 is selected when O is pressed. The case's own
                    // key 4 must then clear the knee to 0.
                    m.window->selectPage(0);
                    m.tool().calibration.map.KneePoint = 4;
                    m.key(Qt::Key_4);
                    m.key(Qt::Key_O);
                },
                [](MenuRig& m) { return m.tool().calibration.map.KneePoint == 0; }}),
    CaseNameField{});

TEST(GasButtons, OnePerConfiguredInjectorAndAClickPressesIt) {
    MenuRig m;
    // The count drops to 4. The configuration notice and 200 ms of virtual time let the gas column
    // rebuild with four buttons.
    m.tool().configuration.Inject_Num = 4;
    m.tool().configurationChanged.notify();
    m.rig.host.advance(200);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(m.visible(QStringLiteral("Button_Gas_Fors_%1").arg(i).toUtf8().constData()),
                  i <= 4)
            << i;
    }
    EXPECT_EQ(m.button("Button_Gas_Fors_All")->text(), QStringLiteral("*"));
    // Pressing one cylinder's button also checks All and asks for GasSelected. Pressing All again
    // asks for Op::Petrol and unchecks both buttons.
    m.button("Button_Gas_Fors_3")->click();
    EXPECT_EQ(m.pending(), Op::GasSelected);
    EXPECT_TRUE(m.button("Button_Gas_Fors_3")->isChecked());
    EXPECT_TRUE(m.button("Button_Gas_Fors_All")->isChecked());
    m.button("Button_Gas_Fors_All")->click();
    EXPECT_EQ(m.pending(), Op::Petrol);
    EXPECT_FALSE(m.button("Button_Gas_Fors_3")->isChecked());
    EXPECT_FALSE(m.button("Button_Gas_Fors_All")->isChecked());

    // Without a controller they rest.
    m.tool().run.ControllerConnected = false;
    // The changed notice and 200 ms let the buttons reflect the lost connection.
    m.tool().injectorButtons.changed.notify();
    m.rig.host.advance(200);
    EXPECT_FALSE(m.button("Button_Gas_Fors_1")->isEnabled());
    EXPECT_FALSE(m.button("Button_Gas_Fors_All")->isEnabled());
}

TEST(Layout, ColumnRightPutsThePagesLeftAndTheModeLabelFirst) {
    GuiRig rig;
    // With IND_Location on, the indicator column sits at x 658, right of the 658-pixel pages. 658
    // plus 158 gives the 816 width, and 554 plus 24 plus 20 the 598 height.
    rig.tool->settings.IND_Location = true;
    TForm_Kalmir window(*rig.tool);
    const auto geometry = [&](const char* name) {
        return window.findChild<QWidget*>(QString::fromUtf8(name))->geometry();
    };
    EXPECT_EQ(geometry("Panel_GEN_Ind"), QRect(658, 0, 158, 598));
    EXPECT_EQ(geometry("Panel_CLB"), QRect(0, 0, 658, 554));
    EXPECT_EQ(geometry("Panel_GEN_Pages"), QRect(0, 554, 658, 24));
    EXPECT_EQ(geometry("Panel_GEN_Tools"), QRect(0, 578, 658, 20));
    EXPECT_LT(geometry("Label_WorkMode").x(), geometry("Button_WorkMode").x());

    // The extended view covers the column with the pages; page 0 hides the autocalibration.
    window.setExtended(true);
    window.selectPage(0);
    // In the extended view Panel_OSC spans the full 816 pixels, over the column. On page 0 the
    // autocalibration panel is hidden.
    EXPECT_EQ(geometry("Panel_OSC"), QRect(0, 0, 816, 554));
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("Panel_GEN_ACB"))->isVisibleTo(&window));
}

TEST(Layout, TheWholePanelScalesWithOneFactor) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    window.show();
    QCoreApplication::processEvents();
    QWidget* panel = window.findChild<QWidget*>(QStringLiteral("Panel_Kalmir"));
    auto* column = window.findChild<QWidget*>(QStringLiteral("Panel_GEN_Ind"));
    auto* pressure = window.findChild<QWidget*>(QStringLiteral("Panel_GEN_Pressure_Panel"));
    const int menu = window.menuBar()->height();
    // The menu bar's height is added because the panel's size excludes it. 1632 by 1196 is exactly
    // twice 816 by 598, so the scale is 2.0 and every geometry doubles: the column goes from 158
    // to 316 wide, and the pressure panel from y 20 and height 68 to y 40 and height 136.
    window.resize(1632, 1196 + menu);
    QCoreApplication::processEvents();
    rig.host.advance(100);  // scaled once the size has settled
    EXPECT_DOUBLE_EQ(window.panelScale(), 2.0);
    EXPECT_EQ(panel->size(), QSize(1632, 1196));
    EXPECT_EQ(column->geometry(), QRect(0, 0, 316, 1196));
    EXPECT_EQ(pressure->geometry(), QRect(0, 40, 316, 136));

    // Back at the base size, the scale returns to 1.0 and every geometry to its base value.
    window.resize(816, 598 + menu);
    QCoreApplication::processEvents();
    rig.host.advance(100);
    EXPECT_DOUBLE_EQ(window.panelScale(), 1.0);
    EXPECT_EQ(column->geometry(), QRect(0, 0, 158, 598));
    EXPECT_EQ(pressure->geometry(), QRect(0, 20, 158, 68));
}

TEST(ToolsWindow, FollowsTheViewAndHidesTheTransfersWhenEveryChangeGoesOutAtOnce) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    TForm_Tools* tools = window.toolsWindow();
    auto* extended = tools->findChild<QPushButton*>(QStringLiteral("Button_Tools_Extended"));
    // The extended button's caption names the E key and the view a click would switch to: Extended
    // view before the click, Normal view after it.
    EXPECT_TRUE(extended->text().startsWith(QStringLiteral("\"E\" - ")));
    EXPECT_TRUE(extended->text().endsWith(QStringLiteral("Extended view")));
    extended->click();
    EXPECT_TRUE(rig.tool->settings.GEN_Extended);
    EXPECT_TRUE(extended->text().endsWith(QStringLiteral("Normal view")));
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("Menu_View_Extended"))->isChecked());

    auto* label = tools->findChild<QLabel*>(QStringLiteral("Label_Tools_Interactive"));
    EXPECT_EQ(label->text(), QStringLiteral("\"I\" - Interactive dashboard"));
    // The window's width is the label's right edge plus 1 plus a 4-pixel margin.
    EXPECT_EQ(tools->width(), label->geometry().right() + 1 + 4);
    auto* transmit = tools->findChild<QPushButton*>(QStringLiteral("Button_Tools_Transmitt"));
    rig.tool->run.ControllerConnected = true;
    rig.tool->sequencer.prepareNameChange = [] { return false; };
    transmit->click();
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::TransmitEverything);

    // With Transmit_Now every change goes out at once, and refresh hides the transmit button. The
    // height then shrinks to the extended button's bottom plus 1 plus 4.
    rig.tool->settings.Transmit_Now = true;
    tools->refresh();
    EXPECT_TRUE(transmit->isHidden());
    EXPECT_EQ(tools->height(), extended->geometry().bottom() + 1 + 4);

    // Its place is kept when it closes.
    tools->present();
    // After present and a move, closing writes the window's position into GEN_Tools_Pos_X and
    // GEN_Tools_Pos_Y.
    tools->move(300, 200);
    tools->close();
    EXPECT_EQ(rig.tool->settings.GEN_Tools_Pos_X, tools->x());
    EXPECT_EQ(rig.tool->settings.GEN_Tools_Pos_Y, tools->y());
}

TEST(HotKeyHelp, NamesEveryKeyWithItsAction) {
    GuiRig rig;
    // The help comes as three key blocks plus one block for the points. The points block has six
    // newlines, so it holds seven lines.
    const HotKeyHelpTexts h = hotKeyHelpTexts(*rig.tool);
    ASSERT_EQ(h.keys.size(), 3);
    EXPECT_TRUE(h.keys[0].startsWith(QStringLiteral("\"F1\" - Diagram\n\"F2\" - Configuration")));
    EXPECT_TRUE(h.keys[0].endsWith(QStringLiteral("\"F10\" - Exit")));
    EXPECT_TRUE(h.keys[1].contains(QStringLiteral("\"I\" - View : Interactive dashboard")));
    EXPECT_TRUE(h.keys[1].contains(QStringLiteral("\"T\" - Transmit everything to the ECU")));
    EXPECT_TRUE(h.keys[2].endsWith(QStringLiteral("\"A\" or \"*\" - Gas on all injectors, or back to petrol")));
    EXPECT_TRUE(h.points.startsWith(QStringLiteral("\"0\", \"1\"")));
    EXPECT_EQ(h.points.count(QLatin1Char('\n')), 6);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// A controller of another family cannot take this program's firmware: the loader entry rests
// while it is connected and comes back when it goes.
TEST(MainMenu, LoaderEntryFollowsTheFamilyOfTheConnectedController) {
    MenuRig m;
    QAction* loader = m.action("Button_HEX_Loader");
    struct Case {
        bool ownFamily;
        bool enabled;
    };
    // Each case sets OwnFamily and fires identified. After that, the loader entry must be enabled
    // for the own family and disabled for another one.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        m.tool().connection.OwnFamily = c.ownFamily;
        m.tool().connection.identified.notify(450);
        EXPECT_EQ(loader->isEnabled(), c.enabled) << c.ownFamily;
    }
    // A foreign controller disables the entry again, and the disconnection alone must re-enable
    // it.
    m.tool().connection.OwnFamily = false;
    m.tool().connection.identified.notify(450);
    m.tool().connection.disconnected.notify();
    EXPECT_TRUE(loader->isEnabled());
}

}  // namespace
}  // namespace kx::test
