#pragma once

#include <QMainWindow>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/redraw_pacer.h"
#include "gui/scheme_colours.h"
#include "tool/tool.h"

class QLabel;
class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QMenu;

namespace kx {
class TForm_SET;
class TForm_PSW;
class TForm_TS;
class TForm_Loader;
}
class QLineEdit;
class QPlainTextEdit;
namespace kx {
class InjectorView;
}
class QPushButton;

namespace kx {

// The main window: indicator column, six pages with their page bar, and the status strip.
// Everything it shows comes from the tool; it only calls the tool's operations.
class TForm_Kalmir : public QMainWindow {
    Q_OBJECT

public:
    // The unscaled main panel the fixed pixel layout is made for.
    static constexpr int DesignWidth = 816;
    static constexpr int DesignHeight = 598;
    static constexpr int PageCount = 6;

    explicit TForm_Kalmir(Tool& tool, QWidget* parent = nullptr);
    ~TForm_Kalmir() override;

    // Values outside 0..5 select page 0.
    void selectPage(int page);
    // A page button, a View entry or F1..F6: the dashboard goes first.
    void selectPageByUser(int page);
    // Shows the window where it was last time (settings), maximised when it ended so.
    void restoreWindowPosition();
    int currentPage() const { return page_; }
    QWidget* pagePanel(int page) const;
    static QString pagePanelName(int page);

    // Re-reads the connection flags: port button, activity marker, status colours.
    void refreshStatus();
    // Refills the Tx/Rx fields and the activity marker from the exchange.
    void refreshExchange();
    // The errors page and the work mode from the controller's status.
    void refreshErrors();
    // The indicator column from the latest live data.
    void refreshLiveData();
    // Draws at once what changed since the last redraw (the redraw timer does this at most 25
    // times a second).
    void redrawNow();
    static constexpr int RedrawIntervalMs = RedrawPacer::IntervalMs;

    static constexpr int ErrorsPage = 4;
    static constexpr int TablePage = 2;
    static constexpr int OscPageIndex = 3;
    static constexpr int ObdPageIndex = 5;

    Tool& tool() { return tool_; }

    // The arrangement of the main panel after `IND_Location` or `GEN_Extended` changed.
    void applyLayout();
    void setExtended(bool on);
    void setInteractive(bool on);
    // The factor the main panel is drawn at; `rescaleNow` fits it to the window without waiting
    // for the size to settle.
    double panelScale() const;
    void rescaleNow();
    // A key of the main window; true when it was a hot key that acted.
    bool hotKey(int key);
    class TForm_Tools* toolsWindow() const { return toolsWindow_; }
    class FloatingWindows* floatingWindows() const { return floating_; }
    // How a chosen file is opened with its default program and how a file to open is chosen;
    // a test or a script may answer instead. An empty choice is a cancel.
    std::function<void(const QString& file)> openWithSystem;
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)>
        chooseFileToOpen;
    // The injector set-up mode (Tools "Stroke").
    void setInjectorSetup(bool on);
    bool injectorSetup() const { return tool_.run.InjectorSetupMode; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildIndicatorColumn(QWidget* mainPanel);
    void buildPageRegion(QWidget* mainPanel);
    void buildStatusStrip(QWidget* strip);
    void buildTxRxPanel(QWidget* mainPanel);
    void layoutStatusStrip();
    void placeTxRxPanel();
    void buildMenus();
    void buildErrorsPage(QWidget* page);
    void refreshRanges();
    void refreshConnectionMenu();
    void refreshLanguageMenu();
    // The File menu's configuration files, with the dialogs when the settings want them.
    void saveConfigurationFile();
    void loadConfigurationFile();

public:
    // Switches the language; the windows are captioned again by the deferred event.
    void chooseLanguage(const std::string& name);
    // Another window to caption with the main window.
    void addLanguageWindow(QWidget* window);

private:

    // What changed since the last redraw.
    enum Dirty : unsigned {
        LiveDirty = 1,
        ExchangeDirty = 2,
        StatusDirty = 4,
        ErrorsDirty = 8,
        ButtonsDirty = 16,
    };
    void markDirty(unsigned what);

    Tool& tool_;
    // The windows paint with this tool's colour scheme.
    std::unique_ptr<SchemeInUse> schemeInUse_ =
        std::make_unique<SchemeInUse>(tool_.colourScheme, tool_.settings);
    // The colour-scheme and sound windows with their Tools entries (t_form_kalmir_appearance.cpp).
    void buildAppearanceWindows(QMenu* tools);
    class TForm_Color* colourWindow_ = nullptr;
    class TForm_Sound* soundWindow_ = nullptr;
    unsigned dirty_ = 0;
    void drawDirty();
    std::unique_ptr<RedrawPacer> redraw_;
    Connections links_;
    std::array<QLabel*, 11> liveLabels_{};
    InjectorView* petrolView_ = nullptr;
    InjectorView* gasView_ = nullptr;
    QPushButton* averagingButton_ = nullptr;
    QPushButton* diagramButton_ = nullptr;
    // The gas buttons: one per injector beside the gas bars, and "all".
    std::array<QPushButton*, MaxInjectors> gasButtons_{};
    QPushButton* allGasButton_ = nullptr;
    // Shown in place of the bars while the injector set-up mode is on.
    QLabel* setupText_ = nullptr;
    // The knee keys of the calibration diagram: "P" is held; "O" was the last key.
    bool kneeKeyHeld_ = false;
    bool kneeClearArmed_ = false;
    // The window as the injector set-up mode wants it (the mode is the tool's).
    void showInjectorSetup();
    void buildGasButtons(QWidget* rows, QWidget* caption);
    void refreshGasButtons();
    QPlainTextEdit* errorMemo_ = nullptr;
    QLabel* cpuFrequency_ = nullptr;
    QLabel* workModeLabel_ = nullptr;
    std::array<QCheckBox*, MonitoredCount> rangeChecks_{};
    std::array<std::array<QDoubleSpinBox*, 4>, MonitoredCount> rangeEdits_{};
    int page_ = 0;

    std::array<QWidget*, PageCount> pages_{};
    QWidget* acbPanel_ = nullptr;
    QWidget* pageBar_ = nullptr;
    QWidget* statusStrip_ = nullptr;
    QPushButton* portButton_ = nullptr;
    QLabel* marker_ = nullptr;
    QLabel* connectLabel_ = nullptr;
    QLabel* statusLine_ = nullptr;

    QMenu* connectMenu_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    TForm_SET* settingsWindow_ = nullptr;
    TForm_PSW* passwordWindow_ = nullptr;
    class ConfigPage* configPage_ = nullptr;
    class ClbPage* clbPage_ = nullptr;
    class AcbPanel* acbView_ = nullptr;
    class TabPage* tabPage_ = nullptr;
    class OscPage* oscPage_ = nullptr;
    class ObdPage* obdPage_ = nullptr;
    class DashboardView* dashboard_ = nullptr;
    class TForm_KZ_Drive* driveWindow_ = nullptr;
    class Form_ACB_Set* acbSetWindow_ = nullptr;
    TForm_TS* serviceWindow_ = nullptr;
    TForm_Loader* loaderWindow_ = nullptr;
    QAction* maintenanceEntry_ = nullptr;
    QList<QWidget*> languageWindows_;

public:
    TForm_SET* settingsWindow() const { return settingsWindow_; }
    QWidget* passwordWindow() const;
    QWidget* serviceWindow() const;
    OscPage* oscPage() const { return oscPage_; }
    class ObdPage* obdPage() const { return obdPage_; }
    TForm_KZ_Drive* driveWindow() const { return driveWindow_; }
    class Form_ACB_Set* acbSetWindow() const { return acbSetWindow_; }
    TForm_Loader* loaderWindow() const;

private:
    std::vector<std::string> menuPorts_;

    // Layout, scaling, View/Help/About menus, hot keys, tools and indicator windows.
    void buildViewMenu();
    void buildOverlayAndWindows();
    void buildHelpMenus();
    void rescale();
    void openManual();
    void openWiringScheme();
    void refreshViewMenu();
    std::unique_ptr<class PanelScaler> scaler_;
    QWidget* mainPanel_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* overlay_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    QAction* interactiveEntry_ = nullptr;
    QAction* extendedEntry_ = nullptr;
    QAction* loaderEntry_ = nullptr;
    QAction* strokeEntry_ = nullptr;
    class TForm_Tools* toolsWindow_ = nullptr;
    class FloatingWindows* floating_ = nullptr;
    QWidget* hotKeyWindow_ = nullptr;

    QWidget* txRxPanel_ = nullptr;
    QLineEdit* txByte_ = nullptr;
    QLineEdit* txBuf_ = nullptr;
    QLineEdit* rxByte_ = nullptr;
    QLineEdit* rxBuf_ = nullptr;
    QLineEdit* rxErrorByte_ = nullptr;
    QLineEdit* rxErrorBuf_ = nullptr;

    // The RPM settings window, the injection-type detection window and the idle pictures of
    // the live panel.
public:
    class Form_RPM* rpmWindow() const { return rpmWindow_; }
    class Form_Inject_Detect* detectWindow() const { return detectWindow_; }
    class Form_RPM_Scaler* scalerWindow() const { return scalerWindow_; }

private:
    void buildEngineSetupWindows();
    class Form_RPM* rpmWindow_ = nullptr;
    class Form_Inject_Detect* detectWindow_ = nullptr;
    class Form_RPM_Scaler* scalerWindow_ = nullptr;
    QWidget* lambdaView_ = nullptr;
    QWidget* jetsView_ = nullptr;
    std::unique_ptr<RedrawPacer> idleRedraw_;
};

}  // namespace kx
