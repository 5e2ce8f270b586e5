#pragma once

#include <array>
#include <cstddef>

namespace kx {

// A rectangle in pixels of the unscaled main panel (or of the panel that holds it).
struct LayoutRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const LayoutRect&) const = default;
};

// The unscaled main panel: the client area of the default 816 x 598 window.
inline constexpr int MainPanelWidth = 816;
inline constexpr int MainPanelHeight = 598;
inline constexpr int IndicatorColumnWidth = 158;
inline constexpr int StatusStripHeight = 20;
inline constexpr int PageBarHeight = 24;
inline constexpr int PageButtonHeight = 20;
inline constexpr int MainPageCount = 6;

// The panels of the indicator column, top to bottom; the work-mode panel sits at the bottom.
enum class ColumnPanel : std::size_t {
    Rpm,       // Panel_GEN_RPM_Panel
    Pressure,  // Panel_GEN_Pressure_Panel
    Temp,      // Panel_GEN_Temp_Panel
    Voltage,   // Panel_GEN_Voltage_Panel
    Lambda,    // Panel_GEN_Lambda_Panel
    PetrolBar, // Panel_GEN_PB
    PetrolInjectors,  // Panel_GEN_PI
    GasBar,    // Panel_GEN_GB
    GasInjectors,     // Panel_GEN_GI
    Jets,      // Panel_GEN_Jets
    Mode,      // Panel_GEN_Mode
    Count,
};
inline constexpr std::size_t ColumnPanelCount = static_cast<std::size_t>(ColumnPanel::Count);

// The object name of a column panel.
const char* columnPanelName(ColumnPanel panel);

struct LayoutInputs {
    int width = MainPanelWidth;    // the unscaled main panel
    int height = MainPanelHeight;
    bool columnRight = false;      // IND_Location
    bool extended = false;         // GEN_Extended
};

// Where every panel of the main panel goes. Column panels are relative to the column, the page
// buttons relative to the page bar; everything else relative to the main panel.
struct MainLayout {
    LayoutRect column;
    std::array<LayoutRect, ColumnPanelCount> columnPanels{};
    // Beside the column (over it when extended): the page bar and the status strip below.
    LayoutRect pageRegion;
    // The pages, the autocalibration panel and the dashboard: from the top down to the page bar.
    LayoutRect pages;
    LayoutRect pageBar;
    std::array<LayoutRect, MainPageCount> pageButtons{};
    LayoutRect statusStrip;
    // The work-mode button comes before its label when the column is on the left.
    bool modeButtonFirst = true;

    const LayoutRect& panel(ColumnPanel p) const {
        return columnPanels[static_cast<std::size_t>(p)];
    }
};

// The arrangement of the main panel at its fixed pixel sizes. The two injector panels share what
// the fixed panels leave, halved as integers.
MainLayout layOutMainPanel(const LayoutInputs& in);

// The factor by which the whole main panel is drawn in a client area of the given size: one factor
// for both directions, so the panel keeps its proportions and fits.
double mainPanelScale(int clientWidth, int clientHeight);

// How a page was chosen.
enum class PageChoice {
    ButtonOrMenu,  // a page button, a View entry or F1..F6 of the main window
    TableGrid,     // F1..F6 in the RPM table's grid
    Start,         // Page_Number at start
};

// What the page region shows after a page was chosen.
struct PageState {
    int page = 0;
    bool dashboard = false;     // F1_Design: the user's dashboard over the page
    bool acbPanel = false;      // the autocalibration panel: page 0 only, never extended
};

// Any page number outside 0..5 becomes 0.
int validPage(int page);
PageState choosePage(int page, PageChoice how, bool dashboardOn, bool extended);

}  // namespace kx
