/*
 * Tests the RPM table page that TabPage builds inside a panel, and its place in the main window
 * TForm_Kalmir. TabPageRig puts the page into a panel of fixed size and applies the table defaults
 * before the page is made. Tests drive the page with Qt mouse and key events, with direct calls on
 * the tool's rpmTable, and with simulated live replies. Drawing only happens when the virtual
 * timer host advances by the redraw interval, so tests call redraw() before they read pixels from
 * the page image. Cell colours are sampled from that image and compared with scheme colours.
 */
#include "gui/tab_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>

#include "gui/scheme_colours.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// The page in a panel of the page region's size.
struct TabPageRig : GuiRig {
    QWidget panel;
    std::unique_ptr<TabPage> page;
    // Last page index passed to the page's page-select callback; -1 until one arrives.
    int selectedPage = -1;

    // fixedSize and the defaults are applied before TabPage is made, because the header counts and
    // the visibility of the size controls checked later come from them; setShown(true) lets the
    // page follow live data.
    explicit TabPageRig(bool fixedSize = false) {
        panel.setObjectName(QStringLiteral("Panel_TAB"));
        panel.resize(658, 554);
        RpmTable& table = tool->rpmTable;
        table.fixedSize = fixedSize;
        table.applyDefaults();
        page = std::make_unique<TabPage>(*tool, &panel, [this](int p) { selectedPage = p; });
        panel.show();
        page->setShown(true);
    }

    RpmTable& table() { return tool->rpmTable; }
    QWidget* grid() { return child(panel, "Grid_RPM"); }
    QLineEdit* edit() { return child<QLineEdit>(panel, "Edit_CFG_Depend"); }
    // Records a non-fatal failure naming the widget when no child of that type and name exists,
    // and returns null in that case.
    template <typename T = QWidget>
    T* control(const QString& name) {
        auto* widget = panel.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QPoint centre(int column, int row) { return page->cellRect(column, row).center(); }
    QColor colourOf(int column, int row) {
        // A corner of the cell, clear of its text and its border.
        return page->image().pixelColor(page->cellRect(column, row).topLeft() + QPoint(3, 3));
    }
    // The page draws at the pace of its redraw timer.
    void redraw() { host.advance(RedrawPacer::IntervalMs); }

    // One reply with live data: the main cycle runs, then the live values are announced.
    void liveReply(int rpm, int petrolUs, int workMode) {
        // ControllerState carries the work mode; these tests use 4 for gas colours and 1 for
        // petrol colours, and PetrolMean is in microseconds (5500 is 5.5 ms).
        tool->run.ControllerConnected = true;
        tool->run.ControllerState = workMode;
        tool->liveData.live.Rpm = rpm;
        tool->liveData.live.PetrolMean = petrolUs;
        tool->mainCycle.run();
        tool->liveData.decoded.notify();
    }
    // Factors are stored in hundredths, indexed [column][row] from zero: a factor of 1.25 is held
    // as 125.
    int cell(int column, int row) {
        return table().table.cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
    }
};

struct SizeCase {
    const char* name;
    bool fixedSize;
    int columns;
    int rows;
    const char* lastColumn;
    const char* lastRow;
};

// Header buttons are numbered from 1; finding the last one and not the next proves the count
// exactly.
TEST(TabPage, BuildsAHeaderPerColumnAndRowAndHidesTheSizeForFixedFirmware) {
    const SizeCase cases[] = {
        {"default 13 x 24", false, 13, 24, "6000", "23.0"},
        {"fixed 8 x 12", true, 8, 12, "4000", "22.0"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabPageRig rig(c.fixedSize);
        const auto column = [&](int i) {
            return rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Col_%1").arg(i));
        };
        const auto row = [&](int i) {
            return rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Row_%1").arg(i));
        };
        ASSERT_NE(column(c.columns), nullptr);
        EXPECT_EQ(column(c.columns + 1), nullptr);
        ASSERT_NE(row(c.rows), nullptr);
        EXPECT_EQ(row(c.rows + 1), nullptr);
        EXPECT_EQ(column(1)->text(), QStringLiteral("0"));
        EXPECT_EQ(column(c.columns)->text(), QString::fromUtf8(c.lastColumn));
        EXPECT_EQ(row(c.rows)->text(), QString::fromUtf8(c.lastRow));
        EXPECT_TRUE(column(1)->font().bold());

        // The size controls: shown with their counts, hidden when the size is fixed.
        auto* columns = rig.control<QSpinBox>(QStringLiteral("UpDown_CFG_Grid_RPM_Cols"));
        auto* rows = rig.control<QSpinBox>(QStringLiteral("UpDown_CFG_Grid_RPM_Rows"));
        EXPECT_EQ(columns->isHidden(), c.fixedSize);
        EXPECT_EQ(rows->isHidden(), c.fixedSize);
        EXPECT_EQ(columns->value(), c.columns);
        EXPECT_EQ(rows->value(), c.rows);

        // Every cell is drawn, and the block sits inside the panel with "8000" fitting the
        // corner.
        rig.redraw();
        // cellRect takes zero-based indices, so (columns - 1, rows - 1) is the last cell.
        const QRect last = rig.page->cellRect(c.columns - 1, c.rows - 1);
        EXPECT_TRUE(rig.page->image().rect().contains(last)) << "last cell outside the image";
        const QRect block = rig.grid()->geometry();
        EXPECT_TRUE(QRect(QPoint(0, 0), rig.grid()->parentWidget()->size()).contains(block));
        auto* corner = rig.control<QLabel>(QStringLiteral("Panel_CFG_Grid_RPM"));
        QFont font = column(1)->font();
        EXPECT_EQ(font.pointSize(), rig.page->fontSize());
        // The header font must fit the corner label with 6 pixels to spare.
        EXPECT_LE(QFontMetrics(font).height(), corner->height() - 6);
        EXPECT_GE(rig.page->fontSize(), 8) << "the headers are large enough to fit a bigger font";
    }
}

// Dragging from cell (1, 2) to (3, 4) selects that block with both corners included; its common
// factor 1.00 appears in the edit, which becomes writable, and the caption ends with the allowed
// range.
TEST(TabPage, ABlockDraggedInTheGridTakesTheTypedFactorOnEnter) {
    TabPageRig rig;
    QTest::mousePress(rig.grid(), Qt::LeftButton, {}, rig.centre(1, 2));
    QTest::mouseMove(rig.grid(), rig.centre(3, 4));
    QTest::mouseRelease(rig.grid(), Qt::LeftButton, {}, rig.centre(3, 4));
    ASSERT_EQ(rig.table().editMode(), RpmEditMode::Cells);
    EXPECT_EQ(rig.table().selection(), (RpmCellRect{1, 2, 3, 4}));
    EXPECT_EQ(rig.edit()->text(), QStringLiteral("1.00"));
    EXPECT_FALSE(rig.edit()->isReadOnly());
    EXPECT_TRUE(rig.control<QLabel>(QStringLiteral("Label_CFG_Depend"))
                    ->text()
                    .endsWith(QStringLiteral("0.01 .. 1.99")));

    rig.edit()->clear();
    // The letter and the third decimal are refused as they are typed.
    QTest::keyClicks(rig.edit(), QStringLiteral("1.2x57"));
    // From "1.2x57" the x and the final 7 are refused, leaving 1.25.
    EXPECT_EQ(rig.edit()->text(), QStringLiteral("1.25"));
    QTest::keyClick(rig.edit(), Qt::Key_Return);
    // Only columns 1 to 3 and rows 2 to 4 take 125; the cells bordering the block keep the default
    // 100.
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 6; ++r) {
            const bool inside = c >= 1 && c <= 3 && r >= 2 && r <= 4;
            EXPECT_EQ(rig.cell(c, r), inside ? 125 : 100) << c << "," << r;
        }
    }
    // Up steps the block at once.
    QTest::keyClick(rig.edit(), Qt::Key_Up);
    // One step is one hundredth: 125 becomes 126.
    EXPECT_EQ(rig.cell(3, 4), 126);

    rig.redraw();
    EXPECT_EQ(rig.colourOf(2, 3), schemeColour(96)) << "selected";
    EXPECT_EQ(rig.colourOf(0, 0), QColor(Qt::white)) << "neutral";
    // Escape closes the mode; the changed cells keep the colour of their text.
    QTest::keyClick(rig.edit(), Qt::Key_Escape);
    EXPECT_EQ(rig.table().editMode(), RpmEditMode::None);
    EXPECT_TRUE(rig.edit()->isReadOnly());
}

TEST(TabPage, EnterInTheGridOpensTheBlockFromTheArrowKeys) {
    // Right moves the cursor from (0, 0) to column 1, and the shifted Down and Right widen the
    // block to rows 0–1 and columns 1–2, which Enter then opens.
    TabPageRig rig;
    QTest::keyClick(rig.grid(), Qt::Key_Right);
    QTest::keyClick(rig.grid(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(rig.grid(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(rig.grid(), Qt::Key_Return);
    ASSERT_EQ(rig.table().editMode(), RpmEditMode::Cells);
    EXPECT_EQ(rig.table().selection(), (RpmCellRect{1, 0, 2, 1}));

    // F1 to F6 in the grid select the main window's pages.
    QTest::keyClick(rig.grid(), Qt::Key_F4);
    // F4 yields index 3, so the function keys map to zero-based page indices.
    EXPECT_EQ(rig.selectedPage, 3);
}

struct HeaderCase {
    const char* name;
    const char* button;
    const char* typed;
    int key;
    bool column;
    int index;
    int expected;
    const char* shownText;
};

// Indices are zero-based, so RPM_Col_3 is index 2. Rows hold tenths: "4,3" is read with a comma
// separator and stored as 43. Row 5 is 4.0 and row 6 is 5.0, so a typed 9 ends at 4.9 and Down
// gives 3.9. Columns step by 500 from 0, so column 3 is 1000 and Up gives 1100.
TEST(TabPage, AHeaderButtonEditsItsValueAndIsReleasedByEnter) {
    const HeaderCase cases[] = {
        // Column 3 lies between 500 and 1500: 1234 is rounded down to the hundred.
        {"column typed", "RPM_Col_3", "1234", Qt::Key_Return, true, 2, 1200, "1200"},
        {"column stepped", "RPM_Col_3", nullptr, Qt::Key_Up, true, 2, 1100, "1100"},
        {"row typed", "RPM_Row_5", "4,3", Qt::Key_Return, false, 4, 43, "4.3"},
        {"row clamped", "RPM_Row_5", "9", Qt::Key_Return, false, 4, 49, "4.9"},
        {"row stepped down", "RPM_Row_5", nullptr, Qt::Key_Down, false, 4, 39, "3.9"},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TabPageRig rig;
        auto* button = rig.control<QPushButton>(QString::fromUtf8(c.button));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked());
        ASSERT_EQ(rig.table().editIndex(), c.index);
        if (c.typed != nullptr) {
            rig.edit()->clear();
            QTest::keyClicks(rig.edit(), QString::fromUtf8(c.typed));
        }
        QTest::keyClick(rig.edit(), static_cast<Qt::Key>(c.key));
        // Columns and rows are separate vectors; the case picks the one its header edits.
        const auto& axis = c.column ? rig.table().table.columns : rig.table().table.rows;
        EXPECT_EQ(axis[static_cast<std::size_t>(c.index)], c.expected);
        rig.redraw();
        EXPECT_EQ(button->text(), QString::fromUtf8(c.shownText));
        // Enter releases the header; a step keeps it down.
        EXPECT_EQ(button->isChecked(), c.key != Qt::Key_Return);
    }
}

TEST(TabPage, PressingTheHeaderThatIsDownReleasesIt) {
    TabPageRig rig;
    auto* button = rig.control<QPushButton>(QStringLiteral("RPM_Col_2"));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(rig.table().editMode(), RpmEditMode::Column);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(rig.table().editMode(), RpmEditMode::None);
    EXPECT_FALSE(button->isChecked());
    EXPECT_TRUE(rig.edit()->isReadOnly());
}

// The block is edited through the table's own calls instead of events; 0.5 is stored as 50.
TEST(TabPage, TheSizeControlsRebuildTheGridAndClearResetsTheFactors) {
    TabPageRig rig;
    rig.table().selectCells({0, 0, 1, 1});
    rig.table().type("0.5");
    rig.table().enter();
    rig.table().escape();
    ASSERT_EQ(rig.cell(1, 1), 50);

    // Clear brings the changed factor back to 100.
    QTest::mouseClick(rig.control<QPushButton>(QStringLiteral("Button_TAB_Clear")),
                      Qt::LeftButton);
    EXPECT_EQ(rig.cell(1, 1), 100);

    rig.control<QSpinBox>(QStringLiteral("UpDown_CFG_Grid_RPM_Cols"))->setValue(5);
    rig.control<QSpinBox>(QStringLiteral("UpDown_CFG_Grid_RPM_Rows"))->setValue(6);
    rig.redraw();
    EXPECT_EQ(rig.table().table.columnCount(), 5);
    EXPECT_EQ(rig.table().table.rowCount(), 6);
    EXPECT_NE(rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Col_5")), nullptr);
    EXPECT_EQ(rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Col_6")), nullptr);
    EXPECT_EQ(rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Row_7")), nullptr);
    // With six rows the last header reads 15.0, whereas under the defaults row 6 is 5.0.
    EXPECT_EQ(rig.panel.findChild<QPushButton*>(QStringLiteral("RPM_Row_6"))->text(),
              QStringLiteral("15.0"));
    EXPECT_TRUE(rig.page->image().rect().contains(rig.page->cellRect(4, 5)));
}

TEST(TabPage, TheLiveCellAndItsTrailFollowSpeedAndPetrolTime) {
    TabPageRig rig;
    // 2600 rpm, 5.5 ms: column 2500 (the 6th), row 5.0 (the 6th).
    rig.liveReply(2600, 5500, 4);
    rig.redraw();
    // activeColumn and activeRow count from 1, while colourOf counts from 0, so the 6th column and
    // row is cell (5, 5).
    EXPECT_EQ(rig.table().activeColumn(), 6);
    EXPECT_EQ(rig.table().activeRow(), 6);
    EXPECT_EQ(rig.colourOf(5, 5), schemeColour(12)) << "live cell on gas";

    // The engine moves on, on petrol: the old cell joins the trail.
    rig.liveReply(4100, 9200, 1);
    rig.redraw();
    // 4100 rpm and 9.2 ms fall in column 4000 (index 8) and row 9.0 (index 9).
    EXPECT_EQ(rig.colourOf(8, 9), schemeColour(14)) << "live cell on petrol";
    EXPECT_EQ(rig.colourOf(5, 5), schemeColour(95)) << "trail on petrol";

    // The trail fades with its timer.
    rig.host.advance(600);
    EXPECT_NE(rig.colourOf(5, 5), schemeColour(95));

    // Hidden, the page no longer follows the engine.
    rig.page->setShown(false);
    rig.liveReply(600, 1200, 4);
    rig.redraw();
    // The hidden page ignores the 600 rpm reply, so the active column stays at 9 from the petrol
    // reply.
    EXPECT_EQ(rig.table().activeColumn(), 9);
}

TEST(TabPage, RepliesRedrawAtTheWindowsPaceOnlyWhileThePageIsShown) {
    TabPageRig rig;
    rig.redraw();
    const int before = rig.page->drawCount();
    // Ten replies, from 1000 rpm and 3 ms up to 1900 rpm and 7.5 ms, arrive within one redraw
    // interval.
    for (int i = 0; i < 10; ++i) {
        rig.liveReply(1000 + 100 * i, 3000 + 500 * i, 4);
    }
    // Replies alone must not draw; only the redraw timer does.
    EXPECT_EQ(rig.page->drawCount(), before) << "drawn at a reply";
    rig.redraw();
    EXPECT_EQ(rig.page->drawCount(), before + 1) << "one drawing for the replies of an interval";
    // Drawn from the latest values: the last reply's cell (1900 rpm, 7.5 ms).
    EXPECT_EQ(rig.colourOf(3, 7), schemeColour(12));

    rig.page->setShown(false);
    rig.redraw();
    const int hidden = rig.page->drawCount();
    rig.liveReply(3000, 5000, 4);
    rig.redraw();
    EXPECT_EQ(rig.page->drawCount(), hidden) << "drawn while hidden";
}

// The page is built into the table page when the window is made, but the table counts as visible
// only while that page is selected.
TEST(TabMainWindow, ThePageFillsPageTwoAndShowsTheTableOnlyWhileSelected) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    QWidget* panel = window.pagePanel(TForm_Kalmir::TablePage);
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("Grid_RPM")), nullptr);
    EXPECT_NE(panel->findChild<QWidget*>(QStringLiteral("RPM_Col_1")), nullptr);
    EXPECT_FALSE(rig.tool->rpmTable.pageVisible());
    window.selectPage(TForm_Kalmir::TablePage);
    EXPECT_TRUE(rig.tool->rpmTable.pageVisible());
    window.selectPage(0);
    EXPECT_FALSE(rig.tool->rpmTable.pageVisible());
}

TEST(TabMainWindow, TheDefaultMenusRpmEntryResetsTheTableAfterYes) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    auto* entry = window.findChild<QAction*>(QStringLiteral("Menu_Default_MAP (rpm)"));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());

    RpmTableModel& table = rig.tool->rpmTable.table;
    // Copied before the change so the reset can be compared with the default contents.
    const RpmTableModel defaults = table;
    table.cells.at(3).at(4) = 120;
    entry->trigger();
    // The confirmation only appears once virtual time has advanced; answering No leaves the
    // changed cell in place, and Yes restores the copy.
    rig.host.advance(200);
    ASSERT_TRUE(rig.tool->messages.shown);
    rig.tool->messages.answer(MessageButton::No);
    EXPECT_NE(table, defaults);
    entry->trigger();
    rig.host.advance(200);
    rig.tool->messages.answer(MessageButton::Yes);
    EXPECT_EQ(table, defaults);
}

}  // namespace
}  // namespace kx::test
