/*
 * Tests the main window layout. `layOutMainPanel` places the indicator column, the pages, the page
 * bar and the status strip for a given size, column side and extended flag. Inside the column it
 * stacks the fixed panels and splits the remaining height between the two injector panels. Other
 * tests cover the scale factor for the whole panel, page number validation, and how the way a page
 * is chosen affects the dashboard and the ACB panel.
 */
#include "layout/main_layout.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kx::test {
namespace {

// Inputs are width, height, column-on-the-right and extended. The other fields are the expected
// rectangles, the expected height of each injector panel, and whether the mode button comes first.
struct LayoutCase {
    const char* name;
    LayoutInputs in;
    LayoutRect column;
    LayoutRect pages;
    LayoutRect pageBar;
    LayoutRect strip;
    int injectorHeight;
    bool modeButtonFirst;
};

class MainLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Besides the rectangles from the table, this checks that the column panels stack from y 0 without
// gaps, all at the column width, and that the page buttons are equal and centred.
TEST_P(MainLayoutTest, PlacesTheColumnThePagesTheBarAndTheStrip) {
    const LayoutCase& c = GetParam();
    const MainLayout l = layOutMainPanel(c.in);
    EXPECT_EQ(l.column, c.column);
    EXPECT_EQ(l.pages, c.pages);
    EXPECT_EQ(l.pageBar, c.pageBar);
    EXPECT_EQ(l.statusStrip, c.strip);
    EXPECT_EQ(l.modeButtonFirst, c.modeButtonFirst);

    // The column's panels stack without gaps, both injector panels equally high, and the
    // work-mode panel ends at the bottom.
    EXPECT_EQ(l.panel(ColumnPanel::PetrolInjectors).height, c.injectorHeight);
    EXPECT_EQ(l.panel(ColumnPanel::GasInjectors).height, c.injectorHeight);
    int y = 0;
    for (std::size_t i = 0; i + 1 < ColumnPanelCount; ++i) {
        EXPECT_EQ(l.columnPanels[i].y, y) << columnPanelName(static_cast<ColumnPanel>(i));
        EXPECT_EQ(l.columnPanels[i].width, IndicatorColumnWidth);
        y += l.columnPanels[i].height;
    }
    EXPECT_EQ(l.panel(ColumnPanel::Mode).bottom(), c.in.height);
    // With an odd rest the odd pixel is left between the jets and the work mode.
    EXPECT_LE(c.in.height - l.panel(ColumnPanel::Mode).height - y, 1);

    // Six equal buttons, 2 pixels apart, centred in the bar.
    const int w = (l.pageBar.width - 14) / 6;
    for (int i = 0; i < 6; ++i) {
        const LayoutRect& b = l.pageButtons[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.width, w);
        EXPECT_EQ(b.height, 20);
        EXPECT_EQ(b.y, 2);
        EXPECT_EQ(b.x, l.pageButtons[0].x + i * (w + 2));
    }
    const int leftMargin = l.pageButtons[0].x;
    const int rightMargin = l.pageBar.width - l.pageButtons[5].right();
    EXPECT_LE(std::abs(leftMargin - rightMargin), 1);
}

// In every case the pages are 44 pixels shorter than the window, with the 24-pixel bar and the
// 20-pixel strip below them. The nine fixed panels take 312 pixels of the column.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainLayoutTest,
    ::testing::Values(
        // 598 - 312 fixed = 286: 143 each.
        LayoutCase{"left", {816, 598, false, false}, {0, 0, 158, 598}, {158, 0, 658, 554},
                   {158, 554, 658, 24}, {158, 578, 658, 20}, 143, true},
        LayoutCase{"right", {816, 598, true, false}, {658, 0, 158, 598}, {0, 0, 658, 554},
                   {0, 554, 658, 24}, {0, 578, 658, 20}, 143, false},
        // The pages reach over the column; bar and strip stay beside it.
        LayoutCase{"left_extended", {816, 598, false, true}, {0, 0, 158, 598}, {0, 0, 816, 554},
                   {158, 554, 658, 24}, {158, 578, 658, 20}, 143, true},
        LayoutCase{"right_extended", {816, 598, true, true}, {658, 0, 158, 598}, {0, 0, 816, 554},
                   {0, 554, 658, 24}, {0, 578, 658, 20}, 143, false},
        // An odd rest is halved as integers: 601 - 312 = 289 -> 144 each.
        LayoutCase{"odd_rest", {900, 601, false, false}, {0, 0, 158, 601}, {158, 0, 742, 557},
                   {158, 557, 742, 24}, {158, 581, 742, 20}, 144, true},
        // Too low for the fixed panels: the injector panels are empty, never negative.
        LayoutCase{"too_low", {816, 300, false, false}, {0, 0, 158, 300}, {158, 0, 658, 256},
                   {158, 256, 658, 24}, {158, 280, 658, 20}, 0, true}),
    CaseNameField{});

TEST(MainLayout, FixedPanelsKeepTheirHeights) {
    // With default inputs, even when the injector panels get no height, each fixed panel keeps its
    // own height.
    const MainLayout l = layOutMainPanel({});
    const std::pair<ColumnPanel, int> fixed[] = {
        {ColumnPanel::Rpm, 20},      {ColumnPanel::Pressure, 68}, {ColumnPanel::Temp, 68},
        {ColumnPanel::Voltage, 20},  {ColumnPanel::Lambda, 44},   {ColumnPanel::PetrolBar, 24},
        {ColumnPanel::GasBar, 24},   {ColumnPanel::Jets, 24},     {ColumnPanel::Mode, 20}};
    for (const auto& [panel, height] : fixed) {
        EXPECT_EQ(l.panel(panel).height, height) << columnPanelName(panel);
    }
}

TEST(MainLayout, OneFactorKeepsThePanelsProportionsAndFits) {
    struct Case {
        int w, h;
        double scale;
    };
    // The factor is the smaller of width / 816 and height / 598. A zero width gives 1.0, not 0.
    const Case cases[] = {{816, 598, 1.0}, {1632, 1196, 2.0}, {1632, 598, 1.0},
                          {408, 1196, 0.5}, {0, 598, 1.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(mainPanelScale(c.w, c.h), c.scale) << c.w << "x" << c.h;
    }
}

TEST(PageSelection, PageNumberOutsideTheSixPagesSelectsTheFirst) {
    struct Case {
        int requested;
        int page;
    };
    // Pages 0 to 5 are kept; any other number, negative or too large, falls back to page 0.
    const Case cases[] = {{0, 0}, {3, 3}, {5, 5}, {6, 0}, {9, 0}, {-1, 0}, {-100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(validPage(c.requested), c.page) << c.requested;
    }
}

TEST(PageSelection, ButtonsAndMenuSwitchTheDashboardOffTheGridAndStartDoNot) {
    struct Case {
        const char* name;
        int page;
        PageChoice how;
        bool dashboard;
        bool extended;
        PageState expected;
    };
    // A button or menu choice hides the dashboard, while the table grid and the start choice keep
    // it. The start choice also resets page 9 to 0. The ACB panel shows only on page 0 and only
    // when not extended.
    const Case cases[] = {
        {"button_hides_dashboard", 2, PageChoice::ButtonOrMenu, true, false, {2, false, false}},
        {"grid_keeps_dashboard", 2, PageChoice::TableGrid, true, false, {2, true, false}},
        {"start_keeps_dashboard", 9, PageChoice::Start, true, false, {0, true, true}},
        {"acb_on_first_page", 0, PageChoice::ButtonOrMenu, false, false, {0, false, true}},
        {"acb_hidden_extended", 0, PageChoice::ButtonOrMenu, false, true, {0, false, false}},
        {"acb_only_first_page", 3, PageChoice::ButtonOrMenu, false, false, {3, false, false}},
    };
    for (const auto& c : cases) {
        const PageState s = choosePage(c.page, c.how, c.dashboard, c.extended);
        EXPECT_EQ(s.page, c.expected.page) << c.name;
        EXPECT_EQ(s.dashboard, c.expected.dashboard) << c.name;
        EXPECT_EQ(s.acbPanel, c.expected.acbPanel) << c.name;
    }
}

}  // namespace
}  // namespace kx::test
