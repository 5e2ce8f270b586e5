#include "layout/main_layout.h"

#include <algorithm>

namespace kx {
namespace {

// Heights of the column's panels; 0 for the two injector panels, which share the rest.
constexpr std::array<int, ColumnPanelCount> kPanelHeights = {20, 68, 68, 20, 44, 24, 0, 24, 0, 24, 20};

constexpr std::array<const char*, ColumnPanelCount> kPanelNames = {
    "Panel_GEN_RPM_Panel", "Panel_GEN_Pressure_Panel", "Panel_GEN_Temp_Panel",
    "Panel_GEN_Voltage_Panel", "Panel_GEN_Lambda_Panel", "Panel_GEN_PB", "Panel_GEN_PI",
    "Panel_GEN_GB", "Panel_GEN_GI", "Panel_GEN_Jets", "Panel_GEN_Mode"};

}  // namespace

const char* columnPanelName(ColumnPanel panel) {
    return kPanelNames[static_cast<std::size_t>(panel)];
}

MainLayout layOutMainPanel(const LayoutInputs& in) {
    MainLayout out;
    const int w = in.width;
    const int h = in.height;
    out.column = {in.columnRight ? w - IndicatorColumnWidth : 0, 0, IndicatorColumnWidth, h};

    int fixed = 0;
    for (const int height : kPanelHeights) {
        fixed += height;
    }
    // A panel too low for the fixed rows leaves the injector panels empty, never negative.
    const int injectors = std::max(0, h - fixed) / 2;
    int y = 0;
    for (std::size_t i = 0; i + 1 < ColumnPanelCount; ++i) {
        const int height = kPanelHeights[i] == 0 ? injectors : kPanelHeights[i];
        out.columnPanels[i] = {0, y, IndicatorColumnWidth, height};
        y += height;
    }
    const int modeHeight = kPanelHeights[ColumnPanelCount - 1];
    out.columnPanels[ColumnPanelCount - 1] = {0, h - modeHeight, IndicatorColumnWidth, modeHeight};
    out.modeButtonFirst = !in.columnRight;

    // The page bar, the strip and the autocalibration panel stay beside the column; with the
    // extended view only the pages reach over it, down to the page bar, which leaves the jets
    // and the work-mode panels (as high as the bar and the strip) in sight.
    const int regionX = in.columnRight ? 0 : IndicatorColumnWidth;
    const int regionW = w - IndicatorColumnWidth;
    out.pageRegion = {regionX, 0, regionW, h};
    out.statusStrip = {regionX, h - StatusStripHeight, regionW, StatusStripHeight};
    out.pageBar = {regionX, out.statusStrip.y - PageBarHeight, regionW, PageBarHeight};
    out.pages = in.extended ? LayoutRect{0, 0, w, out.pageBar.y}
                            : LayoutRect{regionX, 0, regionW, out.pageBar.y};

    const int buttonW = (regionW - 14) / MainPageCount;
    const int rowW = MainPageCount * buttonW + (MainPageCount - 1) * 2;
    const int x0 = (regionW - rowW) / 2;
    const int y0 = (PageBarHeight - PageButtonHeight) / 2;
    for (int i = 0; i < MainPageCount; ++i) {
        out.pageButtons[static_cast<std::size_t>(i)] = {x0 + i * (buttonW + 2), y0, buttonW,
                                                        PageButtonHeight};
    }
    return out;
}

double mainPanelScale(int clientWidth, int clientHeight) {
    if (clientWidth <= 0 || clientHeight <= 0) {
        return 1.0;
    }
    return std::min(static_cast<double>(clientWidth) / MainPanelWidth,
                    static_cast<double>(clientHeight) / MainPanelHeight);
}

int validPage(int page) { return page >= 0 && page < MainPageCount ? page : 0; }

PageState choosePage(int page, PageChoice how, bool dashboardOn, bool extended) {
    PageState state;
    state.page = validPage(page);
    state.dashboard = how == PageChoice::ButtonOrMenu ? false : dashboardOn;
    state.acbPanel = state.page == 0 && !extended;
    return state;
}

}  // namespace kx
