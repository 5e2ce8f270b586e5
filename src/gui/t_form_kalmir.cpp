/*
 * The main window: it builds one fixed-size designed panel, then draws it at a single scale factor
 * that fits the window. The panel holds the indicator column, six switchable pages, the
 * autocalibration panel, the page bar, the status strip and the Tx/Rx mirror, and the window also
 * owns the menus and the secondary windows. Signals from the tool only set dirty bits, and a
 * redraw pacer later calls drawDirty, which refreshes the marked parts from the tool's latest
 * state. The arrangement comes from layOutMainPanel, computed at scale 1; a resize restarts the
 * Resize timer, which rescales once the size settles. An application-wide event filter opens
 * floating indicators when a readout is clicked and turns key presses into hot-key commands;
 * closing the window stores the page and the window geometry in the settings.
 */
#include "gui/t_form_kalmir.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QPointer>
#include <QComboBox>
#include <QCloseEvent>
#include <QCheckBox>
#include <QFileDialog>
#include <QSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QActionGroup>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <string_view>

#include "gui/captions.h"
#include "gui/form_inject_detect.h"
#include "gui/form_acb_set.h"
#include "gui/form_adj.h"
#include "gui/form_rpm.h"
#include "gui/form_rpm_scaler.h"
#include "gui/idle_pictures_view.h"
#include "gui/acb_panel.h"
#include "gui/clb_page.h"
#include "gui/config_page.h"
#include "gui/dashboard_view.h"
#include "gui/injector_view.h"
#include "gui/language.h"
#include "gui/obd_page.h"
#include "gui/osc_page.h"
#include "gui/scheme_colours.h"
#include "gui/t_form_kz_drive.h"
#include "gui/t_form_loader.h"
#include "gui/t_form_psw.h"
#include "gui/t_form_set.h"
#include "gui/t_form_ts.h"
#include "gui/tab_page.h"
#include "gui/panel_scaler.h"
#include "gui/t_form_about.h"
#include "gui/t_form_color.h"
#include "gui/t_form_sound.h"
#include "gui/t_form_ico.h"
#include "gui/t_form_tools.h"
#include "layout/help_files.h"
#include "layout/hot_keys.h"
#include "layout/main_layout.h"

namespace kx {
namespace {

// The column width and the strip height are shared with the layout module, so the built panel and
// the computed layout agree.
constexpr int ColumnWidth = IndicatorColumnWidth;
constexpr int StripHeight = StatusStripHeight;
// Height of the autocalibration panel, taken off the bottom of the diagram page so the panel sits
// above the page bar without covering the diagram.
constexpr int AcbHeight = 72;
// Three mirror rows of 20 start at y 2, so they end at 62 inside this 64-pixel panel.
constexpr int TxRxHeight = 64;

// Readout rows: caption at x 4, value at x 119, both 16 high.
constexpr int CaptionX = 4;
// The caption runs from x 4 to 4 + 115 = 119, exactly where the value field begins.
constexpr int CaptionWidth = 115;
constexpr int ValueX = 119;
// The value field ends at 119 + 35 = 154.
constexpr int ValueWidth = 35;
constexpr int RowHeight = 16;
// Header rows span caption and value together: 115 + 35 = 150, from x 4 to 154.
constexpr int CaptionRowWidth = 150;

// Object names of a page's panel and of its page-bar button. The index in kPages is the page
// number used by selectPage.
struct PageEntry {
    const char* panel;
    const char* button;
};

// Page order: 0 diagram, 1 configuration, 2 table, 3 oscilloscope, 4 errors, 5 OBD. The View menu
// entries follow the same order and get F1 to F6.
constexpr PageEntry kPages[TForm_Kalmir::PageCount] = {
    {"Panel_CLB", "Button_CLB"}, {"Panel_CFG", "Button_CFG"}, {"Panel_TAB", "Button_TAB"},
    {"Panel_OSC", "Button_OSC"}, {"Panel_ERR", "Button_ERR"}, {"Panel_OBD", "Button_OBD"},
};

// Height 0: an injector panel, which shares what the fixed panels leave.
struct IndicatorEntry {
    // Object name of the panel in the indicator column.
    const char* name;
    // Fixed pixel height; 0 marks one of the injector panels that share the remaining height.
    int height;
};

// Stacked from y 0 downwards in this order. The fixed heights sum to 292 and the mode panel adds
// 20, so 312 pixels are fixed and the two zero entries split DesignHeight − 312 between them.
constexpr IndicatorEntry kIndicatorPanels[] = {
    {"Panel_GEN_RPM_Panel", 20},
    {"Panel_GEN_Pressure_Panel", 68},
    {"Panel_GEN_Temp_Panel", 68},
    {"Panel_GEN_Voltage_Panel", 20},
    {"Panel_GEN_Lambda_Panel", 44},
    {"Panel_GEN_PB", 24},
    {"Panel_GEN_PI", 0},
    {"Panel_GEN_GB", 24},
    {"Panel_GEN_GI", 0},
    {"Panel_GEN_Jets", 24},
};
// Placed separately at the very bottom of the column, but its height still counts toward the fixed
// total.
constexpr IndicatorEntry kModePanel{"Panel_GEN_Mode", 20};

// One caption and one value field on the same row of a named column panel.
struct Readout {
    const char* panel;
    const char* caption;
    const char* value;
    // Row top inside the panel. Pressure and temperature panels keep y 2 for their group header,
    // so their three rows sit at 18, 34 and 50, 16 apart.
    int y;
};

// The caption keys double as object names and as caption lookups. The value names are the labels
// that refreshLiveData later finds by name.
constexpr Readout kReadouts[] = {
    {"Panel_GEN_RPM_Panel", "Label_GEN_RPM", "Panel_GEN_RPM", 2},
    {"Panel_GEN_Pressure_Panel", "Label_GEN_PressureVap", "Panel_GEN_PressVap", 18},
    {"Panel_GEN_Pressure_Panel", "Label_GEN_PressureCollector", "Panel_GEN_PressColl", 34},
    {"Panel_GEN_Pressure_Panel", "Label_GEN_PressureDifferent", "Panel_GEN_PressDiff", 50},
    {"Panel_GEN_Temp_Panel", "Label_GEN_TempVap", "Panel_GEN_TempVap", 18},
    {"Panel_GEN_Temp_Panel", "Label_GEN_TempGas", "Panel_GEN_TempGas", 34},
    {"Panel_GEN_Temp_Panel", "Label_GEN_TempInside", "Panel_GEN_TempInside", 50},
    {"Panel_GEN_Voltage_Panel", "Label_GEN_Power", "Panel_GEN_Power", 2},
    {"Panel_GEN_Lambda_Panel", "Label_GEN_Liambda", "Panel_GEN_Lambda", 2},
    {"Panel_GEN_PB", "Label_GEN_PETROL", "Panel_GEN_Petrol", 4},
    {"Panel_GEN_GB", "Label_GEN_GAS", "Panel_GEN_Gas", 4},
};

// The object name matters: the rest of the window, and applyLayout, finds panels by name with
// findChild.
QFrame* makePanel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(geometry);
    return panel;
}

// Like every widget here, the label is placed by absolute geometry in design pixels; no Qt layout
// is involved.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    return label;
}

// A value field: a sunken box with the number right-aligned, as the readouts are drawn.
QLabel* makeValue(QWidget* parent, const char* name, const QRect& geometry) {
    // A value starts as "0" until the first refreshLiveData.
    auto* value = makeLabel(parent, name, QStringLiteral("0"), geometry);
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
}

// A faint name in the middle of an empty page, so a screenshot tells the pages apart.
void addPlaceholder(QWidget* panel, const QString& text) {
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    label->setPalette(palette);
    label->setGeometry(panel->rect());
}

// Sets background and text colour through the palette. Auto-fill is needed, otherwise a label does
// not paint its Window colour at all.
void paint(QWidget* widget, const QColor& background, const QColor& text) {
    // Live values arrive several times a second: repaint only what really changes colour.
    if (widget->autoFillBackground() && widget->palette().color(QPalette::Window) == background &&
        widget->palette().color(QPalette::WindowText) == text) {
        // Unchanged colours: no setPalette, so no repaint.
        return;
    }
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Read-only: the fields only mirror the exchange counters and bytes.
QLineEdit* makeMirrorField(QWidget* parent, const char* name, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(true);
    edit->setGeometry(geometry);
    return edit;
}

}  // namespace

// Construction order matters. The column, the pages and the Tx/Rx panel must exist before the
// menus, the engine windows and the overlay, because those wire up to pages and widgets at once.
// applyLayout and selectPage run last.
TForm_Kalmir::TForm_Kalmir(Tool& tool, QWidget* parent) : QMainWindow(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_Kalmir"));
    setWindowTitle(QString::fromStdString(tool_.paths.applicationTitle()));

    // The main panel keeps its designed pixel layout, drawn at one factor that fits the window
    // and centred in it.
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("Frame_Kalmir"));
    auto* mainPanel = new QWidget(frame);
    mainPanel->setObjectName(QStringLiteral("Panel_Kalmir"));
    // Small fixed-pixel text: the rows are 16 pixels high.
    QFont font = mainPanel->font();
    // An 11-pixel font fits the 16-pixel readout rows.
    font.setPixelSize(11);
    mainPanel->setFont(font);
    mainPanel->setFixedSize(DesignWidth, DesignHeight);
    setCentralWidget(frame);
    mainPanel_ = mainPanel;

    // The column comes first, so gasView_ exists when buildGasButtons places the buttons beside
    // its bars.
    buildIndicatorColumn(mainPanel);
    // This creates configPage_, oscPage_ and the other pages, which buildMenus and
    // buildEngineSetupWindows connect to.
    buildPageRegion(mainPanel);
    // Built after the pages and raised, so the mirror stacks above them.
    buildTxRxPanel(mainPanel);
    // The client area below the menu is the designed panel.
    resize(DesignWidth, DesignHeight + menuBar()->sizeHint().height());

    // Replies only mark what changed; the redraw timer draws from the latest values.
    redraw_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_Redraw",
                                            [this] { drawDirty(); });
    links_ += tool_.exchange.mirrorChanged.connect([this] { markDirty(ExchangeDirty); });
    links_ += tool_.connection.viewChanged.connect([this] { markDirty(StatusDirty); });
    links_ += tool_.statusLine.changed.connect([this] { markDirty(StatusDirty); });
    // The blink shows as the letter "A" disappearing while the lit phase is on.
    links_ += tool_.liveData.averagingBlinkChanged.connect([this] {
        averagingButton_->setText(tool_.liveData.averagingBlinkLit ? QString()
                                                                   : QStringLiteral("A"));
    });
    links_ += tool_.liveData.diagramButtonChanged.connect([this] {
        // The blocker keeps the toggled handler from writing the same state back into liveData.
        const QSignalBlocker block(diagramButton_);
        diagramButton_->setChecked(tool_.liveData.diagramButtonDown);
    });
    links_ += tool_.liveData.decoded.connect([this] { markDirty(LiveDirty); });
    links_ += tool_.injectorButtons.changed.connect([this] { markDirty(ButtonsDirty); });
    // The configuration record shown on its page is refreshed at once. The gas buttons wait for
    // the next redraw, since their count follows Inject_Num.
    links_ += tool_.configurationChanged.connect([this] {
        configPage_->showRecord();
        markDirty(ButtonsDirty);  // one gas button per configured injector
    });
    // Identification and disconnection both change which firmware the configuration page
    // describes.
    links_ += tool_.connection.identified.connect([this](int) { configPage_->firmwareChanged(); });
    links_ += tool_.connection.disconnected.connect([this] { configPage_->firmwareChanged(); });
    links_ += tool_.controllerStatus.changed.connect([this] { markDirty(ErrorsDirty); });
    // A close asked by the tool goes through closeEvent like a user's close, so the settings are
    // stored.
    links_ += tool_.closeRequested.connect([this] { close(); });

    // The menus are built after the pages, because the access signal and the defaults entries act
    // on pages_ and acbPanel_.
    buildMenus();
    buildEngineSetupWindows();
    buildOverlayAndWindows();
    applyLayout();
    selectPage(0);
    refreshExchange();
    refreshLiveData();
    // The three windows whose captions applyLanguage rewrites. addLanguageWindow appends the rest.
    languageWindows_ = {this, settingsWindow_, loaderWindow_};
    tagCaptions(tool_, this);
    tagCaptions(tool_, settingsWindow_);
    tagCaptions(tool_, loaderWindow_);
    // Runs when a queued LanguageRefresh fires, usually from chooseLanguage. Each page and window
    // re-reads its own texts after the tagged captions are rewritten.
    tool_.deferred.setAction(DeferredEvent::LanguageRefresh, [this] {
        applyLanguage(tool_, languageWindows_);
        clbPage_->applyTexts();
        acbView_->applyTexts();
        tabPage_->applyTexts();
        oscPage_->applyTexts();
        obdPage_->applyTexts();
        driveWindow_->applyTexts();
        // The units beside the thresholds are texts of the language too.
        refreshRanges();
        refreshViewMenu();
        floating_->applyTexts();
        colourWindow_->applyTexts();
        soundWindow_->applyTexts();
        setupText_->setText(captionOf(tool_, "Panel_GEN_Inject_Set"));
    });
}

// The window's captions are tagged now and rewritten on every later language refresh.
void TForm_Kalmir::addLanguageWindow(QWidget* window) {
    tagCaptions(tool_, window);
    languageWindows_.append(window);
}

// Each action's object name equals its caption key. hotKey finds the action by that name and
// triggers it, so a hot key does exactly what the menu entry does.
void TForm_Kalmir::buildMenus() {
    QMenu* file = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_File"));
    file->menuAction()->setObjectName(QStringLiteral("Menu_File"));
    QAction* transmit = file->addAction(menuCaptionOf(tool_, "Button_CFG_Transmitt"));
    transmit->setObjectName(QStringLiteral("Button_CFG_Transmitt"));
    // The sequencer queues the full transmit; nothing is sent from here.
    connect(transmit, &QAction::triggered, this,
            [this] { tool_.sequencer.RequestOperation(Op::TransmitEverything); });
    QAction* receive = file->addAction(menuCaptionOf(tool_, "Button_CFG_Receiv"));
    receive->setObjectName(QStringLiteral("Button_CFG_Receiv"));
    connect(receive, &QAction::triggered, this,
            [this] { tool_.sequencer.RequestRead(Op::ReadEverything); });
    QAction* load = file->addAction(menuCaptionOf(tool_, "Button_CFG_Load"));
    load->setObjectName(QStringLiteral("Button_CFG_Load"));
    connect(load, &QAction::triggered, this, [this] { loadConfigurationFile(); });
    QAction* save = file->addAction(menuCaptionOf(tool_, "Button_CFG_Save"));
    save->setObjectName(QStringLiteral("Button_CFG_Save"));
    connect(save, &QAction::triggered, this, [this] { saveConfigurationFile(); });
    // The recording shown on the oscilloscope page (or one chosen) as CSV.
    QAction* exportCsv = file->addAction(menuCaptionOf(tool_, "Menu_File_Export"));
    exportCsv->setObjectName(QStringLiteral("Menu_File_Export"));
    connect(exportCsv, &QAction::triggered, this, [this] { oscPage_->exportCsv(); });
    file->addSeparator();
    QAction* exit = file->addAction(menuCaptionOf(tool_, "Menu_File_Exit"));
    exit->setObjectName(QStringLiteral("Menu_File_Exit"));
    // F10 closes the window through closeEvent, which stores the settings.
    exit->setShortcut(Qt::Key_F10);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    connectMenu_ = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_Connect"));
    connectMenu_->menuAction()->setObjectName(QStringLiteral("Menu_Connect"));
    connectMenu_->setObjectName(QStringLiteral("Menu_Connect"));
    // The list of ports is read when the menu opens.
    connect(connectMenu_, &QMenu::aboutToShow, this, [this] { refreshConnectionMenu(); });
    refreshConnectionMenu();

    buildViewMenu();

    // Factory defaults, each after "Are you sure".
    QMenu* defaults = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_Default"));
    defaults->menuAction()->setObjectName(QStringLiteral("Menu_Default"));
    // The five entries are connected by position below, so the order here fixes which defaults
    // each entry asks for: 0 calibration, 1 configuration, 2 RPM table, 3 adjustment, 4 all.
    for (const char* key : {"Graph", "Label_About_F2", "MAP (rpm)", "TabSheet_ACB_Adjustment",
                            "Button_ACB_SCR_Clear_All"}) {
        // "MAP (rpm)" is shown as it stands; the others are caption keys looked up in the
        // language.
        const bool fixed = std::string_view(key) == "MAP (rpm)";
        QAction* entry = defaults->addAction(fixed ? QString::fromUtf8(key)
                                                   : menuCaptionOf(tool_, key));
        entry->setObjectName(QStringLiteral("Menu_Default_") + QString::fromUtf8(key));
    }
    // Each ask… call shows its own confirmation before anything is reset.
    connect(defaults->actions().at(0), &QAction::triggered, this,
            [this] { tool_.askCalibrationDefaults(); });
    connect(defaults->actions().at(1), &QAction::triggered, this,
            [this] { tool_.askConfigurationDefaults(); });
    connect(defaults->actions().at(2), &QAction::triggered, this,
            [this] { tool_.askRpmTableDefaults(); });
    connect(defaults->actions().at(3), &QAction::triggered, this,
            [this] { tool_.askAdjustmentDefaults(); });
    connect(defaults->actions().at(4), &QAction::triggered, this,
            [this] { tool_.askAllDefaults(); });

    languageMenu_ = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_Language"));
    languageMenu_->menuAction()->setObjectName(QStringLiteral("Menu_Language"));
    languageMenu_->setObjectName(QStringLiteral("Menu_Language"));
    connect(languageMenu_, &QMenu::aboutToShow, this, [this] { refreshLanguageMenu(); });
    refreshLanguageMenu();

    QMenu* tools = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_Tools"));
    tools->menuAction()->setObjectName(QStringLiteral("Menu_Tools"));
    tools->setObjectName(QStringLiteral("Menu_Tools"));
    // The windows behind the Tools entries are created here, so the entries can be connected to
    // them directly.
    settingsWindow_ = new TForm_SET(tool_, this);
    passwordWindow_ = new TForm_PSW(tool_, tool_.accessPassword, this);
    serviceWindow_ = new TForm_TS(tool_, tool_.serviceInterval, this);
    driveWindow_ = new TForm_KZ_Drive(tool_, this);
    acbSetWindow_ = new Form_ACB_Set(tool_, this);
    // The firmware loader: the window shows itself while the loader holds the link. A connected
    // controller of another family cannot take this program's firmware.
    loaderWindow_ = new TForm_Loader(tool_, this);
    loaderEntry_ = tools->addAction(menuCaptionOf(tool_, "Button_HEX_Loader"));
    loaderEntry_->setObjectName(QStringLiteral("Button_HEX_Loader"));
    connect(loaderEntry_, &QAction::triggered, this, [this] { tool_.openLoaderFromMenu(); });
    // A controller of another family disables the loader entry; a disconnect enables it again.
    links_ += tool_.connection.identified.connect(
        [this](int) { loaderEntry_->setEnabled(tool_.connection.OwnFamily); });
    links_ += tool_.connection.disconnected.connect([this] { loaderEntry_->setEnabled(true); });
    maintenanceEntry_ = tools->addAction(menuCaptionOf(tool_, "GroupBox_CFG_Service_Time"));
    maintenanceEntry_->setObjectName(QStringLiteral("GroupBox_CFG_Service_Time"));
    // Disabled until an identified controller reports the maintenance feature.
    maintenanceEntry_->setEnabled(false);
    connect(maintenanceEntry_, &QAction::triggered, serviceWindow_, &TForm_TS::present);
    links_ += tool_.connection.identified.connect([this](int) {
        maintenanceEntry_->setEnabled(tool_.connection.has(Feature::LevelDin1Maintenance));
    });
    strokeEntry_ = tools->addAction(menuCaptionOf(tool_, "Label_GEN_Inject_Set"));
    strokeEntry_->setObjectName(QStringLiteral("Label_GEN_Inject_Set"));
    strokeEntry_->setCheckable(true);
    // The entry's check state is the requested mode. Op::Petrol is requested right after the mode
    // is set.
    connect(strokeEntry_, &QAction::triggered, this, [this](bool on) {
        setInjectorSetup(on);
        tool_.sequencer.RequestOperation(Op::Petrol);
    });
    // The menu or the controller (which reports the mode on its own) changed it.
    links_ += tool_.injectorSetupModeChanged.connect([this] { showInjectorSetup(); });
    QAction* font = tools->addAction(menuCaptionOf(tool_, "Font"));
    font->setObjectName(QStringLiteral("Font"));
    connect(font, &QAction::triggered, settingsWindow_, &TForm_SET::openFontDialog);
    buildAppearanceWindows(tools);
    QAction* drive = tools->addAction(menuCaptionOf(tool_, "Button_OSC_Test_Drive"));
    drive->setObjectName(QStringLiteral("Button_OSC_Test_Drive"));
    connect(drive, &QAction::triggered, driveWindow_, &TForm_KZ_Drive::present);
    QAction* adjustment = tools->addAction(menuCaptionOf(tool_, "TabSheet_ACB_Adjustment"));
    adjustment->setObjectName(QStringLiteral("TabSheet_ACB_Adjustment"));
    connect(adjustment, &QAction::triggered, this, [this] { Form_ADJ::open(tool_, this); });
    QAction* acbSet = tools->addAction(menuCaptionOf(tool_, "Form_ACB_Set"));
    acbSet->setObjectName(QStringLiteral("Form_ACB_Set"));
    connect(acbSet, &QAction::triggered, acbSetWindow_, &Form_ACB_Set::present);
    // The script cannot change under a run.
    links_ += tool_.autocal.changed.connect([this, locked = false]() mutable {
        if (tool_.autocal.running() != locked) {
            locked = tool_.autocal.running();
            acbSetWindow_->setRunActive(locked);
        }
    });
    links_ += settingsWindow_->designEditorChanged.connect([this] {
        tool_.dashboard.editingChanged();
        // The dashboard may not exist yet when the signal first fires.
        if (dashboard_ != nullptr) {
            dashboard_->refresh();
        }
    });
    links_ += settingsWindow_->openScriptWindow.connect([this](bool autocal) {
        // Only the autocalibration script has a window here; other requests are ignored.
        if (autocal) {
            acbSetWindow_->present();
        }
    });
    QAction* password = tools->addAction(menuCaptionOf(tool_, "Button_CFG_User_Password"));
    password->setObjectName(QStringLiteral("Button_CFG_User_Password"));
    connect(password, &QAction::triggered, this,
            [this] { tool_.accessPassword.openWindow(false); });
    // Without access the controller's data stay locked.
    links_ += tool_.accessPassword.accessApplied.connect([this] {
        const bool granted = tool_.accessPassword.AccessGranted;
        for (int i = 0; i < PageCount; ++i) {
            pages_[static_cast<std::size_t>(i)]->setEnabled(granted);
        }
        acbPanel_->setEnabled(granted);
    });
    links_ += tool_.accessPassword.captionChanged.connect([this] {
        // The title is rebuilt from the program name and from whether the first show has happened.
        setWindowTitle(QString::fromStdString(
            tool_.accessPassword.mainCaption(tool_.paths.ProgramName, tool_.run.FirstShowDone)));
    });
    QAction* options = tools->addAction(menuCaptionOf(tool_, "Settings"));
    options->setObjectName(QStringLiteral("Settings"));
    connect(options, &QAction::triggered, this, [this] {
        settingsWindow_->show();
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
    });

    buildHelpMenus();
}

// Two checkable view switches come first, then one entry per page with F1 to F6.
void TForm_Kalmir::buildViewMenu() {
    viewMenu_ = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_View"));
    viewMenu_->menuAction()->setObjectName(QStringLiteral("Menu_View"));
    viewMenu_->setObjectName(QStringLiteral("Menu_View"));
    interactiveEntry_ = viewMenu_->addAction(menuCaptionOf(tool_, "Menu_View_Interactive"));
    interactiveEntry_->setObjectName(QStringLiteral("Menu_View_Interactive"));
    interactiveEntry_->setCheckable(true);
    connect(interactiveEntry_, &QAction::triggered, this, [this](bool on) { setInteractive(on); });
    extendedEntry_ = viewMenu_->addAction(menuCaptionOf(tool_, "Menu_View_Extended"));
    extendedEntry_->setObjectName(QStringLiteral("Menu_View_Extended"));
    extendedEntry_->setCheckable(true);
    connect(extendedEntry_, &QAction::triggered, this, [this](bool on) { setExtended(on); });
    connect(viewMenu_, &QMenu::aboutToShow, this, [this] { refreshViewMenu(); });
    // A local type that shadows the file-level PageEntry: the menu's object name and the caption
    // key.
    struct PageEntry {
        const char* name;
        const char* key;  // nullptr: the name is the caption
    };
    static const PageEntry pages[PageCount] = {
        {"Menu_View_CLB", "Graph"},           {"Menu_View_CFG", "Label_About_F2"},
        {"Menu_View_TAB", nullptr},           {"Menu_View_OSC", "Label_About_F4"},
        {"Menu_View_ERR", "TabSheet_Errors"}, {"Menu_View_OBD", nullptr}};
    // Used only where the key is nullptr: the table page shows "MAP (rpm)" and the OBD page shows
    // "OBD".
    static const char* const fixedCaptions[PageCount] = {"", "", "MAP (rpm)", "", "", "OBD"};
    for (int i = 0; i < PageCount; ++i) {
        const PageEntry& e = pages[i];
        QAction* entry = viewMenu_->addAction(e.key != nullptr ? menuCaptionOf(tool_, e.key)
                                                               : QString::fromUtf8(fixedCaptions[i]));
        entry->setObjectName(QString::fromUtf8(e.name));
        // Page i gets key F(i+1): F1 opens the diagram, F6 the OBD page.
        entry->setShortcut(QKeySequence(Qt::Key_F1 + i));
        // selectPageByUser, not selectPage, so choosing a page may switch the dashboard off.
        connect(entry, &QAction::triggered, this, [this, i] { selectPageByUser(i); });
    }
    refreshViewMenu();
}

void TForm_Kalmir::buildHelpMenus() {
    QMenu* help = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_Help"));
    help->menuAction()->setObjectName(QStringLiteral("Menu_Help"));
    help->setObjectName(QStringLiteral("Menu_Help"));
    QAction* manual = help->addAction(menuCaptionOf(tool_, "Button_About_Help"));
    manual->setObjectName(QStringLiteral("Button_About_Help"));
    connect(manual, &QAction::triggered, this, [this] { openManual(); });
    QAction* scheme = help->addAction(menuCaptionOf(tool_, "Button_About_Diagram"));
    scheme->setObjectName(QStringLiteral("Button_About_Diagram"));
    connect(scheme, &QAction::triggered, this, [this] { openWiringScheme(); });
    // The hot-key window is kept in hotKeyWindow_ as well as opened from the Help menu.
    auto* hotKeys = new TForm_HotKey(tool_, this);
    hotKeyWindow_ = hotKeys;
    QAction* keys = help->addAction(menuCaptionOf(tool_, "GroupBox_About_HotKey"));
    keys->setObjectName(QStringLiteral("GroupBox_About_HotKey"));
    connect(keys, &QAction::triggered, hotKeys, &TForm_HotKey::present);

    QMenu* about = menuBar()->addMenu(menuCaptionOf(tool_, "Menu_About"));
    about->menuAction()->setObjectName(QStringLiteral("Menu_About"));
    about->setObjectName(QStringLiteral("Menu_About"));
    const std::pair<const char*, AboutKind> entries[] = {
        {"Menu_About_Firm", AboutKind::Maker},
        {"Menu_About_Support", AboutKind::Support},
        {"Menu_About_Firmware", AboutKind::Firmware},
        {"Menu_About_Software", AboutKind::Program}};
    // The maker's own program shows both; a renamed one as its settings say.
    const bool own = QString::fromStdString(tool_.paths.ProgramName)
                         .compare(QStringLiteral("KALMIR 5"), Qt::CaseInsensitive) == 0;
    for (const auto& [key, kind] : entries) {
        auto* window = new TForm_About(tool_, kind, this);
        QAction* entry = about->addAction(menuCaptionOf(tool_, key));
        entry->setObjectName(QString::fromUtf8(key));
        connect(entry, &QAction::triggered, window, &TForm_About::present);
        // Only the maker and support entries depend on the settings; the firmware and program
        // entries stay enabled.
        if (kind == AboutKind::Maker) {
            entry->setEnabled(own || tool_.settings.Firm_Box_Show);
        } else if (kind == AboutKind::Support) {
            entry->setEnabled(own || tool_.settings.Tech_Box_Show);
        }
    }
}

// Lets the user pick a PDF in the Help folder under the startup folder. A cancelled dialog returns
// an empty name and nothing opens.
void TForm_Kalmir::openManual() {
    const QString folder =
        QString::fromStdString((tool_.paths.StartupFolder / "Help").string());
    const QString chosen =
        chooseFileToOpen(menuCaptionOf(tool_, "Button_About_Help"), folder,
                         QStringLiteral("Help (Documentation) files (*.pdf);;All files (*)"));
    if (!chosen.isEmpty()) {
        openWithSystem(chosen);
    }
}

// The picture for the configured program and language is opened directly. Only when none is found
// does a file dialog open in the Language folder.
void TForm_Kalmir::openWiringScheme() {
    const std::filesystem::path folder = tool_.paths.StartupFolder / "Language";
    const std::filesystem::path picture = wiringSchemePicture(
        folder, tool_.configuration.Program_Name, tool_.settings.Language);
    if (!picture.empty()) {
        openWithSystem(QString::fromStdString(picture.string()));
        return;
    }
    const QString chosen =
        chooseFileToOpen(menuCaptionOf(tool_, "Button_About_Diagram"),
                         QString::fromStdString(folder.string()),
                         QStringLiteral("Scheme (Diagram) files (*.jpg);;All files (*)"));
    if (!chosen.isEmpty()) {
        openWithSystem(chosen);
    }
}

// Called before the View menu exists as well (from toolsWindow_ or language refreshes), hence the
// null checks. It also syncs the two check marks with the settings.
void TForm_Kalmir::refreshViewMenu() {
    const Settings_Class& s = tool_.settings;
    if (interactiveEntry_ != nullptr) {
        interactiveEntry_->setChecked(s.F1_Design);
        extendedEntry_->setChecked(s.GEN_Extended);
        // In the injector set-up mode the View menu and its keys rest.
        for (QAction* entry : viewMenu_->actions()) {
            // Every View entry is disabled during injector setup, the two switches included, so
            // their F-key shortcuts rest too.
            entry->setEnabled(!injectorSetup());
        }
        // The page entries take their captions from other keys than their names.
        static const std::pair<const char*, const char*> captions[] = {
            {"Menu_View_CLB", "Graph"}, {"Menu_View_CFG", "Label_About_F2"},
            {"Menu_View_OSC", "Label_About_F4"}, {"Menu_View_ERR", "TabSheet_Errors"}};
        for (const auto& [name, key] : captions) {
            if (auto* entry = viewMenu_->findChild<QAction*>(QString::fromUtf8(name))) {
                entry->setText(menuCaptionOf(tool_, key));
            }
        }
        viewMenu_->menuAction()->setEnabled(!injectorSetup());
    }
    if (toolsWindow_ != nullptr) {
        toolsWindow_->refresh();
    }
}

// Rebuilt on each opening from the language files found. The entry matching Language, compared
// case-insensitively, is checked, and the group keeps the checks exclusive.
void TForm_Kalmir::refreshLanguageMenu() {
    languageMenu_->clear();
    auto* group = new QActionGroup(languageMenu_);
    for (const auto& name : tool_.textService.languageNames()) {
        QAction* entry = languageMenu_->addAction(QString::fromStdString(name));
        entry->setCheckable(true);
        entry->setChecked(equalsIgnoreCase(name, tool_.settings.Language));
        group->addAction(entry);
        // The name is captured by value; the string in the loop goes away when the loop ends.
        connect(entry, &QAction::triggered, this, [this, name] { chooseLanguage(name); });
    }
}

// The choice is stored and its font reloaded at once. Rewriting the captions is deferred: 500 ms
// while the window is maximised or minimised, otherwise 1 ms.
void TForm_Kalmir::chooseLanguage(const std::string& name) {
    tool_.settings.Language = name;
    ReloadLanguageFont(tool_.settings, tool_.paths);
    // While the window changes its state the captions wait a little.
    const bool changing = isMaximized() || isMinimized();
    tool_.deferred.QueueDeferredEvent(DeferredEvent::LanguageRefresh, changing ? 500 : 1);
}

QWidget* TForm_Kalmir::passwordWindow() const { return passwordWindow_; }
QWidget* TForm_Kalmir::serviceWindow() const { return serviceWindow_; }
TForm_Loader* TForm_Kalmir::loaderWindow() const { return loaderWindow_; }

void TForm_Kalmir::buildEngineSetupWindows() {
    rpmWindow_ = new Form_RPM(tool_, this);
    detectWindow_ = new Form_Inject_Detect(tool_, this);
    scalerWindow_ = new Form_RPM_Scaler(tool_, this);
    // The RPM window opens its scaler through this callback instead of knowing the scaler window
    // itself.
    rpmWindow_->openScaler = [this] {
        scalerWindow_->show();
        scalerWindow_->raise();
    };
    addLanguageWindow(scalerWindow_);
    addLanguageWindow(rpmWindow_);
    addLanguageWindow(detectWindow_);
    links_ += configPage_->rpmSetRequested.connect([this] {
        rpmWindow_->show();
        rpmWindow_->raise();
    });
    links_ += configPage_->injectionDetectRequested.connect(
        [this] { detectWindow_->present(true); });
    // The pictures were brought up to date in the main cycle: they repaint at the window's pace.
    idleRedraw_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_Idle_Pictures", [this] {
        lambdaView_->setVisible(tool_.configuration.Liambda_Sensor);
        lambdaView_->update();
        jetsView_->setVisible(tool_.idlePictures.jets.visible);
        jetsView_->update();
    });
    // Changes are only marked; the pacer repaints at most once per tick.
    links_ += tool_.idlePicturesChanged.connect([this] { idleRedraw_->mark(); });
    // While the RPM set-up moves the threshold, the work mode stays as the set-up chose it.
    links_ += tool_.rpmSweep.changed.connect([this] {
        if (auto* mode = findChild<QPushButton*>(QStringLiteral("Button_WorkMode"))) {
            // Looked up by name because the work-mode button is a local of buildIndicatorColumn.
            mode->setEnabled(!tool_.rpmSweep.controlsLocked());
        }
    });
}

// Without dialogs the save goes straight to the file that ConfigurationFiles proposes. With
// dialogs, a cancelled dialog leaves that choice as it was and still requests the save. A name
// without an extension gets ".cfg", so "car" becomes "car.cfg".
void TForm_Kalmir::saveConfigurationFile() {
    ConfigurationFiles& files = tool_.configurationFiles;
    if (tool_.settings.Show_Dialogs) {
        const QString proposal = QString::fromStdString(
            (files.dialogFolder() / files.saveProposal()).string());
        const QString chosen = QFileDialog::getSaveFileName(
            this, captionOf(tool_, "Button_CFG_Save"), proposal,
            QStringLiteral("Configuration files (*.cfg);;All files (*)"));
        if (!chosen.isEmpty()) {
            std::filesystem::path path = chosen.toStdString();
            if (path.extension().empty()) {
                path += ".cfg";
            }
            // A refused file shows message 4 with the file's name and saves nothing.
            if (!files.chooseSaveFile(path)) {
                tool_.showMessage(4, tool_.text("Error_CFG_file_not_select") + ": " +
                                         path.filename().string());
                return;
            }
        }
    }
    files.requestSave();
}

// requestLoad takes whether a dialog was used and whether a file was confirmed. Without dialogs
// that is (false, false); a cancelled or refused choice gives (true, false).
void TForm_Kalmir::loadConfigurationFile() {
    ConfigurationFiles& files = tool_.configurationFiles;
    if (!tool_.settings.Show_Dialogs) {
        files.requestLoad(false, false);
        return;
    }
    const QString proposal =
        QString::fromStdString((files.dialogFolder() / files.loadProposal()).string());
    const QString chosen = QFileDialog::getOpenFileName(
        this, captionOf(tool_, "Button_CFG_Load"), proposal,
        QStringLiteral("Configuration files (*.cfg);;All files (*)"));
    const bool confirmed =
        !chosen.isEmpty() && files.chooseLoadFile(std::filesystem::path(chosen.toStdString()));
    files.requestLoad(true, confirmed);
}

// Rebuilt on each opening. The auto-search switch comes first, then one exclusive entry per port
// found. The port equal to Port_Name, compared case-insensitively, is checked, and the whole menu
// is disabled while the search window is open.
void TForm_Kalmir::refreshConnectionMenu() {
    connectMenu_->clear();
    QAction* automatic = connectMenu_->addAction(menuCaptionOf(tool_, "Menu_Connect_Auto"));
    automatic->setObjectName(QStringLiteral("Menu_Connect_Auto"));
    automatic->setCheckable(true);
    automatic->setChecked(tool_.settings.Search_Port);
    connect(automatic, &QAction::triggered, this,
            [this](bool on) { tool_.connection.SetAutoSearch(on); });
    connectMenu_->addSeparator();
    auto* group = new QActionGroup(connectMenu_);
    // The list shown is also kept in menuPorts_.
    menuPorts_ = tool_.RefreshPortList();
    for (const auto& name : menuPorts_) {
        QAction* port = connectMenu_->addAction(QString::fromStdString(name));
        port->setCheckable(true);
        port->setChecked(equalsIgnoreCase(name, tool_.settings.Port_Name));
        group->addAction(port);
        connect(port, &QAction::triggered, this,
                [this, name] { tool_.connection.choosePort(name); });
    }
    connectMenu_->setEnabled(!tool_.connection.searchWindowOpen);
}

// Teardown order: links, the redraw pacer, the event filter and the Resize handler go first, since
// each captures this. Then the pages and the drive window are deleted, and only after that does
// the tool shut down.
TForm_Kalmir::~TForm_Kalmir() {
    // Shutdown may close the port and touch the exchange: nothing may call back into this
    // half-destroyed window.
    links_.clear();
    redraw_.reset();
    qApp->removeEventFilter(this);
    tool_.timer(TimerId::Resize).stop();
    // The handler captures this; clearing it keeps a later tick of the tool-owned timer from
    // reaching a destroyed window.
    tool_.timer(TimerId::Resize).setHandler(nullptr);
    delete clbPage_;
    clbPage_ = nullptr;
    delete acbView_;
    acbView_ = nullptr;
    delete tabPage_;
    tabPage_ = nullptr;
    delete oscPage_;
    oscPage_ = nullptr;
    delete obdPage_;
    obdPage_ = nullptr;
    delete driveWindow_;
    driveWindow_ = nullptr;
    // The language action captures this as well.
    tool_.deferred.setAction(DeferredEvent::LanguageRefresh, nullptr);
    tool_.destroy();
}

// The column spans the full design height. The fixed panels take their listed heights and the
// injector panels split what is left.
void TForm_Kalmir::buildIndicatorColumn(QWidget* mainPanel) {
    auto* column = makePanel(mainPanel, "Panel_GEN_Ind", QRect(0, 0, ColumnWidth, DesignHeight));
    column->setFrameShape(QFrame::NoFrame);

    int fixed = kModePanel.height;
    int shared = 0;
    for (const auto& entry : kIndicatorPanels) {
        fixed += entry.height;
        shared += entry.height == 0 ? 1 : 0;
    }
    // Integer division. With a design height of 600, say, each injector panel gets (600 − 312) / 2
    // = 144 pixels; an odd remainder leaves one spare pixel above the mode panel.
    const int injectorHeight = (DesignHeight - fixed) / shared;

    int y = 0;
    for (const auto& entry : kIndicatorPanels) {
        const int height = entry.height == 0 ? injectorHeight : entry.height;
        makePanel(column, entry.name, QRect(0, y, ColumnWidth, height));
        y += height;
    }
    // The mode panel goes at the bottom, outside the stacked loop.
    auto* mode =
        makePanel(column, kModePanel.name,
                  QRect(0, DesignHeight - kModePanel.height, ColumnWidth, kModePanel.height));

    // Direct children only, so a panel is found by name and not a same-named widget deeper down.
    const auto panel = [column](const char* name) {
        return column->findChild<QWidget*>(QString::fromUtf8(name), Qt::FindDirectChildrenOnly);
    };
    // Group headers for the pressure and temperature panels, at y 2 above their three rows.
    makeLabel(panel("Panel_GEN_Pressure_Panel"), "Label_GEN_Pressure",
              captionOf(tool_, "Label_GEN_Pressure"), QRect(CaptionX, 2, CaptionRowWidth, RowHeight));
    makeLabel(panel("Panel_GEN_Temp_Panel"), "Label_GEN_Temp", captionOf(tool_, "Label_GEN_Temp"),
              QRect(CaptionX, 2, CaptionRowWidth, RowHeight));
    for (const auto& row : kReadouts) {
        QWidget* parent = panel(row.panel);
        makeLabel(parent, row.caption, captionOf(tool_, row.caption),
                  QRect(CaptionX, row.y, CaptionWidth, RowHeight));
        makeValue(parent, row.value, QRect(ValueX, row.y, ValueWidth, RowHeight));
    }

    // Petrol times above, gas times below, one bar an injector.
    for (int side = 0; side < 2; ++side) {
        QWidget* parent = panel(side == 0 ? "Panel_GEN_PI" : "Panel_GEN_GI");
        auto* view = new InjectorView(parent);
        view->setObjectName(side == 0 ? QStringLiteral("Image_GEN_Petrol_Injectors")
                                      : QStringLiteral("Image_GEN_Gas_Injectors"));
        view->setGeometry(parent->rect().adjusted(1, 1, -1, -1));
        (side == 0 ? petrolView_ : gasView_) = view;
    }
    // "A" averages the times shown; "D" shows the petrol pulses of one engine cycle.
    QWidget* petrolCaption = panel("Panel_GEN_PB");
    // Both buttons sit in the petrol caption row, at x 78 and 98, each 18 × 18.
    averagingButton_ = new QPushButton(QStringLiteral("A"), petrolCaption);
    averagingButton_->setObjectName(QStringLiteral("Button_GEN_Averaging_Petrol_Gas"));
    averagingButton_->setCheckable(true);
    averagingButton_->setChecked(tool_.settings.GEN_Averaging);
    averagingButton_->setGeometry(78, 3, 18, 18);
    // The setting changes directly; the displayed times follow on the next refresh.
    connect(averagingButton_, &QPushButton::toggled, this, [this](bool on) {
        tool_.settings.GEN_Averaging = on;
    });
    diagramButton_ = new QPushButton(QStringLiteral("D"), petrolCaption);
    diagramButton_->setObjectName(QStringLiteral("Button_GEN_Injection_Diagram"));
    diagramButton_->setCheckable(true);
    diagramButton_->setGeometry(98, 3, 18, 18);
    // The toggle only sets the flag. refreshLiveData then draws the one-cycle diagram in place of
    // the bars.
    connect(diagramButton_, &QPushButton::toggled, this, [this](bool on) {
        tool_.liveData.diagramButtonDown = on;
    });

    // Needs gasView_ from the loop above for the bar positions.
    buildGasButtons(panel("Panel_GEN_GI"), panel("Panel_GEN_GB"));
    QWidget* petrolRows = panel("Panel_GEN_PI");
    // Covers the petrol bars while injector setup is on; hidden until showInjectorSetup shows it.
    setupText_ = makeLabel(petrolRows, "Label_GEN_Inject_Set_Panel", QString(),
                           petrolRows->rect().adjusted(1, 1, -1, -1));
    setupText_->setAlignment(Qt::AlignCenter);
    setupText_->setWordWrap(true);
    paint(setupText_, QColor(Qt::red), QColor(Qt::white));
    setupText_->hide();

    lambdaView_ = new LambdaTraceView(tool_, panel("Panel_GEN_Lambda_Panel"));
    // Starts at y 19, just below the lambda readout row (2 + 16 = 18).
    lambdaView_->setGeometry(CaptionX, 19, 150, 24);
    jetsView_ = new JetsView(tool_, panel("Panel_GEN_Jets"));
    jetsView_->setGeometry(CaptionX, 2, 150, 20);

    // The column is on the left, so the work-mode button comes first.
    auto* modeButton = new QPushButton(captionOf(tool_, "Button_WorkMode"), mode);
    modeButton->setObjectName(QStringLiteral("Button_WorkMode"));
    modeButton->setGeometry(2, 1, 60, 18);
    auto* modeLabel = makeLabel(mode, "Label_WorkMode", captionOf(tool_, "Panel_WorkMode_Automat"),
                                QRect(64, 2, 90, RowHeight));
    modeLabel->setAlignment(Qt::AlignCenter);
    workModeLabel_ = modeLabel;
}

// The gas buttons line up with the bar rows, row i at y = view top + 2 + i × rowHeight + 1. With
// the view at y 1 and rows of 14, button 0 is at 4 and button 1 at 18, each 13 high. All
// MaxInjectors buttons are made here; refreshGasButtons shows only the configured count.
void TForm_Kalmir::buildGasButtons(QWidget* rows, QWidget* caption) {
    // One beside each gas bar, at the bar rows of the view.
    const int rowHeight = InjectorView::rowHeightFor(gasView_->height());
    for (int i = 0; i < MaxInjectors; ++i) {
        auto* button = new QPushButton(QString::number(i + 1), rows);
        button->setObjectName(QStringLiteral("Button_Gas_Fors_%1").arg(i + 1));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(gasView_->x() + 1, gasView_->y() + 2 + i * rowHeight + 1, 16,
                            rowHeight - 1);
        // `clicked`, not `toggled`: the model toggles, then refreshGasButtons sets the check from
        // the model, so the button shows the model's state and not Qt's own toggle.
        connect(button, &QPushButton::clicked, this, [this, i] {
            tool_.injectorButtons.toggle(i);
            refreshGasButtons();
        });
        gasButtons_[static_cast<std::size_t>(i)] = button;
    }
    // Same place as the diagram button, but in the gas caption panel.
    allGasButton_ = new QPushButton(QStringLiteral("*"), caption);
    allGasButton_->setObjectName(QStringLiteral("Button_Gas_Fors_All"));
    allGasButton_->setCheckable(true);
    allGasButton_->setFocusPolicy(Qt::NoFocus);
    allGasButton_->setGeometry(98, 3, 18, 18);
    connect(allGasButton_, &QPushButton::clicked, this, [this] {
        tool_.injectorButtons.toggleAll();
        refreshGasButtons();
    });
    refreshGasButtons();
}

// Buttons past model.count() are hidden. Enabled, down and all-down all come from the model, so
// keys and clicks show the same state.
void TForm_Kalmir::refreshGasButtons() {
    const InjectorButtons& model = tool_.injectorButtons;
    const bool enabled = model.enabled();
    for (int i = 0; i < MaxInjectors; ++i) {
        QPushButton* button = gasButtons_[static_cast<std::size_t>(i)];
        button->setVisible(i < model.count());
        button->setEnabled(enabled);
        button->setChecked(model.down()[static_cast<std::size_t>(i)]);
    }
    allGasButton_->setEnabled(enabled);
    allGasButton_->setChecked(model.allDown());
}

// Layout: a caption at y 8, the memo 200 high from y 26, and the Clear row at y 8 + 16 + 2 + 200 +
// 8 = 234. The range rows start 36 lower, at 270, one every 24 pixels.
void TForm_Kalmir::buildErrorsPage(QWidget* page) {
    makeLabel(page, "Label_ERR_Current", captionOf(tool_, "Label_ERR_Current"),
              QRect(8, 8, 300, RowHeight));
    errorMemo_ = new QPlainTextEdit(page);
    errorMemo_->setObjectName(QStringLiteral("Memo_ERR_Current"));
    errorMemo_->setReadOnly(true);
    errorMemo_->setGeometry(8, 8 + RowHeight + 2, page->width() - 16, 200);
    const int y = 8 + RowHeight + 2 + 200 + 8;
    auto* clear = new QPushButton(captionOf(tool_, "Button_ERR_Clear"), page);
    clear->setObjectName(QStringLiteral("Button_ERR_Clear"));
    clear->setGeometry(8, y, 120, 24);
    // Clearing goes to the controller status; the memo empties when that status reports the
    // change.
    connect(clear, &QPushButton::clicked, this, [this] { tool_.controllerStatus.clearErrors(); });
    makeLabel(page, "Label_ERR_CPU_Freq", captionOf(tool_, "Label_ERR_CPU_Freq"),
              QRect(140, y + 4, 110, RowHeight));
    cpuFrequency_ = makeLabel(page, "Label_ERR_CPU_Freq_Value", QStringLiteral("0"),
                              QRect(250, y + 4, 40, RowHeight));
    makeLabel(page, "Label_ERR_CPU_Freq_Dim", captionOf(tool_, "Label_ERR_CPU_Freq_Dim"),
              QRect(292, y + 4, 40, RowHeight));

    // The control ranges of the six monitored values: below T1 or above T4 unacceptable,
    // between T2 and T3 normal, acceptable in between.
    static const char* const captions[MonitoredCount] = {
        "Label_GEN_TempVap", "Label_GEN_TempGas", "Label_GEN_PressureVap",
        "Label_GEN_PressureCollector", "Label_GEN_PressureDifferent", "Label_GEN_Power"};
    const int top = y + 36;
    for (std::size_t n = 0; n < MonitoredCount; ++n) {
        const int rowY = top + static_cast<int>(n) * 24;
        // The group's name first: "Vaporizer" is a temperature and a pressure.
        const char* group = n < 2 ? "Label_GEN_Temp" : n < 5 ? "Label_GEN_Pressure" : nullptr;
        const QString caption = group != nullptr ? captionOf(tool_, group) + QStringLiteral(": ") +
                                                       captionOf(tool_, captions[n])
                                                 : captionOf(tool_, captions[n]);
        auto* check = new QCheckBox(caption, page);
        check->setObjectName(QStringLiteral("CheckBox_ERR_Range_%1").arg(n + 1));
        check->setGeometry(8, rowY, 150, 20);
        connect(check, &QCheckBox::toggled, this,
                [this, n](bool on) { tool_.diagnosticRanges.ranges[n].check = on; });
        rangeChecks_[n] = check;
        // Thresholds read in the unit of the live panel (50.0 degC, not the kept 500); one step
        // of an arrow is one kept step.
        const auto quantity = static_cast<Monitored>(n);
        // Four boxes per quantity, for T1 to T4, at x 160, 244, 328 and 412.
        for (std::size_t k = 0; k < 4; ++k) {
            auto* edit = new QDoubleSpinBox(page);
            edit->setObjectName(QStringLiteral("SpinEdit_ERR_Range_%1_%2").arg(n + 1).arg(k + 1));
            // The C locale keeps '.' as the decimal point whatever the user's locale.
            edit->setLocale(QLocale::c());
            edit->setDecimals(panelUnit(quantity).decimals);
            // The limits −9999 and 99999 are in kept units, converted like the values so the box
            // shows panel units.
            edit->setRange(panelValue(quantity, -9999), panelValue(quantity, 99999));
            edit->setSingleStep(panelValue(quantity, 1));
            edit->setGeometry(160 + static_cast<int>(k) * 84, rowY, 80, 20);
            // The edit goes into the LPG or the CNG set, whichever fuel is configured now,
            // converted back to kept units. refreshLiveData then recolours the readouts against
            // the new threshold.
            connect(edit, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                    [this, n, k, quantity](double v) {
                        auto& r = tool_.diagnosticRanges.ranges[n];
                        (tool_.configuration.LPG_on ? r.lpg : r.cng)[k] =
                            static_cast<int>(keptValue(quantity, v));
                        refreshLiveData();
                    });
            rangeEdits_[n][k] = edit;
        }
    }
    auto* defaults = new QPushButton(captionOf(tool_, "Button_ERR_Default"), page);
    defaults->setObjectName(QStringLiteral("Button_ERR_Default"));
    defaults->setGeometry(8, top + static_cast<int>(MonitoredCount) * 24 + 6, 160, 24);
    connect(defaults, &QPushButton::clicked, this, [this] {
        // All six ranges reset at once; refreshRanges then shows them without writing them back.
        tool_.diagnosticRanges.ranges = DiagnosticRanges::defaults();
        refreshRanges();
        refreshLiveData();
    });
    refreshRanges();
}

// The blockers keep setChecked and setValue from firing the handlers that would write the shown
// values back into the ranges. The suffix is rebuilt because the unit text depends on the
// language.
void TForm_Kalmir::refreshRanges() {
    for (std::size_t n = 0; n < MonitoredCount; ++n) {
        const auto quantity = static_cast<Monitored>(n);
        const QString unit = QStringLiteral(" ") + captionOf(tool_, panelUnit(quantity).unitKey);
        const auto& r = tool_.diagnosticRanges.ranges[n];
        const QSignalBlocker blockCheck(rangeChecks_[n]);
        rangeChecks_[n]->setChecked(r.check);
        // The thresholds of the fuel configured now; switching LPG_on shows the other set on the
        // next call.
        const auto& t = tool_.configuration.LPG_on ? r.lpg : r.cng;
        for (std::size_t k = 0; k < 4; ++k) {
            const QSignalBlocker block(rangeEdits_[n][k]);
            rangeEdits_[n][k]->setSuffix(unit);
            rangeEdits_[n][k]->setValue(panelValue(quantity, t[k]));
        }
    }
}

// Bits accumulate until the next draw. The null check covers marks made before the pacer exists.
void TForm_Kalmir::markDirty(unsigned what) {
    dirty_ |= what;
    if (redraw_) {
        redraw_->mark();
    }
}

// Draws pending marks at once instead of waiting for the pacer.
void TForm_Kalmir::redrawNow() {
    if (redraw_) {
        redraw_->flush();
    }
}

void TForm_Kalmir::drawDirty() {
    // Taken and cleared before drawing, so marks made during the refreshes are kept for the next
    // draw and not lost.
    const unsigned what = dirty_;
    dirty_ = 0;
    if (what & ExchangeDirty) {
        refreshExchange();
    }
    if (what & StatusDirty) {
        refreshStatus();
    }
    if (what & LiveDirty) {
        refreshLiveData();
    }
    if (what & ErrorsDirty) {
        refreshErrors();
    }
    // The status of every reply may enable or disable them.
    if (what & (ButtonsDirty | LiveDirty | StatusDirty)) {
        refreshGasButtons();
    }
}

// Fills the readouts, their range colours, the injector bars and the CPU frequency from one
// snapshot of the live panel view. The level mode shows 0 while no controller is connected.
void TForm_Kalmir::refreshLiveData() {
    configPage_->showLevelMode(tool_.run.ControllerConnected ? tool_.liveData.extras.levelModeValue
                                                         : 0);
    const LivePanelView view = tool_.liveData.panelView();
    configPage_->showLive(view);
    // The index i links three arrays: these fields, liveLabels_ and replaySignal. All three must
    // keep the same order.
    const std::pair<const char*, const PanelField*> fields[] = {
        {"Panel_GEN_RPM", &view.rpm},           {"Panel_GEN_Gas", &view.gas},
        {"Panel_GEN_Petrol", &view.petrol},     {"Panel_GEN_PressVap", &view.pressVap},
        {"Panel_GEN_PressColl", &view.pressColl}, {"Panel_GEN_PressDiff", &view.pressDiff},
        {"Panel_GEN_TempVap", &view.tempVap},   {"Panel_GEN_TempGas", &view.tempGas},
        {"Panel_GEN_TempInside", &view.tempInside}, {"Panel_GEN_Power", &view.power},
        {"Panel_GEN_Lambda", &view.lambda},
    };
    // While a recording is replayed the readouts show its values: the eight recorded signals
    // at the cursor, the others empty.
    const bool replay = oscPage_ != nullptr && oscPage_->replaying();
    // Replay signal per field, with −1 where nothing was recorded: vaporiser pressure, inside
    // temperature and power show empty, and the other eight show the recording at the cursor.
    constexpr std::array<int, 11> replaySignal{
        static_cast<int>(OscSignal::Rpm),          static_cast<int>(OscSignal::Gas),
        static_cast<int>(OscSignal::Petrol),       -1,
        static_cast<int>(OscSignal::PressManifold), static_cast<int>(OscSignal::PressDiff),
        static_cast<int>(OscSignal::TempVaporizer), static_cast<int>(OscSignal::TempGas),
        -1,                                        -1,
        static_cast<int>(OscSignal::Lambda)};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const auto& [name, field] = fields[i];
        // Looked up by name once and then cached.
        if (liveLabels_[i] == nullptr) {
            liveLabels_[i] = findChild<QLabel*>(QString::fromUtf8(name));
        }
        QLabel* label = liveLabels_[i];
        // A readout missing from the panel is skipped.
        if (label == nullptr) {
            continue;
        }
        QString text = QString::fromStdString(field->text);
        if (replay) {
            const int s = replaySignal[i];
            text = s < 0 ? QString()
                         : QString::fromStdString(
                               oscPage_->replayReadouts()[static_cast<std::size_t>(s)]);
        }
        // Text is set only when it changes, so an unchanged value does not repaint.
        if (label->text() != text) {
            label->setText(text);
        }
        // No range colour, or a replay: a label painted earlier goes back to the scheme's own
        // colours. A label never painted is left alone.
        if (field->colourPair == 0 || replay) {
            if (label->autoFillBackground()) {
                // Back from a range colour: the field's own colours of the scheme.
                label->setAutoFillBackground(false);
                label->setPalette(QPalette());
                applySchemeTextColour(label);
            }
        } else {
            // A colour pair is two scheme entries: background at the pair and text at pair + 1.
            paint(label, schemeColour(field->colourPair), schemeColour(field->colourPair + 1));
        }
    }
    if (auto* lambda = findChild<QLabel*>(QStringLiteral("Panel_GEN_Lambda"))) {
        lambda->setVisible(view.lambdaShown);
    }
    const LiveData& live = tool_.liveData.live;
    const int injectors = tool_.configuration.Inject_Num;
    if (tool_.liveData.diagramButtonDown) {
        // One engine cycle's petrol pulses are spread over the view width less 20 pixels.
        petrolView_->setDiagram(injectionDiagramBars(tool_.liveData.extras.diagramStart,
                                                     live.PetrolTime, injectors, 0,
                                                     petrolView_->width() - 20),
                                schemeColour(view.gaugeColour));
    } else {
        petrolView_->setBars(live.PetrolAvg, view.petrolTimes, injectors,
                             schemeColour(view.gaugeColour));
    }
    gasView_->setBars(live.GasAvg, view.gasTimes, injectors, schemeColour(view.gaugeColour));
    // Syncs the button when the flag changed elsewhere, blocked so no toggle is written back.
    if (diagramButton_->isChecked() != tool_.liveData.diagramButtonDown) {
        const QSignalBlocker block(diagramButton_);
        diagramButton_->setChecked(tool_.liveData.diagramButtonDown);
    }
    // The averaging button blinks when petrol times differ between the fuels.
    averagingButton_->setText(tool_.liveData.averagingBlinkLit ? QString() : QStringLiteral("A"));
    if (cpuFrequency_ != nullptr) {
        cpuFrequency_->setText(QString::fromStdString(view.clockFrequency));
    }
}

// The memo is replaced only when its text differs, so the view does not reset while the user reads
// it. A work-mode state of 0 leaves the label as it was.
void TForm_Kalmir::refreshErrors() {
    const ControllerStatus& status = tool_.controllerStatus;
    QStringList lines;
    for (const auto& line : status.memo) {
        lines << QString::fromStdString(line);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (errorMemo_->toPlainText() != text) {
        errorMemo_->setPlainText(text);
    }
    if (workModeLabel_ != nullptr && status.workModeState != 0) {
        workModeLabel_->setText(QString::fromStdString(status.workModeText));
        paint(workModeLabel_, schemeColour(status.workModePair),
              schemeColour(status.workModePair + 1));
    }
}

// The pages, the autocalibration panel and the dashboard share one region right of the column and
// above the page bar. The page bar sits above the status strip at the bottom.
void TForm_Kalmir::buildPageRegion(QWidget* mainPanel) {
    const int left = ColumnWidth;
    const int width = DesignWidth - ColumnWidth;
    const int stripTop = DesignHeight - StripHeight;
    // barTop = DesignHeight − StripHeight − PageBarHeight: the pages' height.
    const int barTop = stripTop - PageBarHeight;

    for (int i = 0; i < PageCount; ++i) {
        pages_[static_cast<std::size_t>(i)] =
            makePanel(mainPanel, kPages[i].panel, QRect(left, 0, width, barTop));
        // Every page except those listed here gets a faint name as well as whatever content it is
        // given later.
        if (i != ErrorsPage && i != 0 && i != TablePage && i != OscPageIndex &&
            i != ObdPageIndex) {
            addPlaceholder(pages_[static_cast<std::size_t>(i)],
                           captionOf(tool_, kPages[i].button));
        }
    }
    buildErrorsPage(pages_[ErrorsPage]);
    configPage_ = new ConfigPage(tool_, pages_[1]);
    // The table page switches pages through this callback with selectPage, so the dashboard state
    // stays as it is.
    tabPage_ = new TabPage(tool_, pages_[TablePage], [this](int page) { selectPage(page); });
    oscPage_ = new OscPage(tool_, pages_[OscPageIndex]);
    // A replay shows its values in the readouts in place of the live ones.
    connect(oscPage_, &OscPage::replayReadoutsChanged, this, [this] { markDirty(LiveDirty); });
    // The OBD page: the module behind the controller, its codes and its scan files.
    obdPage_ = new ObdPage(tool_, pages_[ObdPageIndex]);
    // The autocalibration panel covers the bottom of the diagram's page.
    clbPage_ = new ClbPage(tool_, pages_[0], barTop - AcbHeight);
    // A sibling of the pages and not their child, so selectPage can show it over the bottom of a
    // page.
    acbPanel_ =
        makePanel(mainPanel, "Panel_GEN_ACB", QRect(left, barTop - AcbHeight, width, AcbHeight));
    acbView_ = new AcbPanel(tool_, acbPanel_);
    // The user's dashboard covers the pages while it is on; its quick picks go through the
    // configuration page's own controls.
    dashboard_ = new DashboardView(tool_, mainPanel);
    dashboard_->setGeometry(left, 0, width, barTop);
    // Dashboard picks are routed through the configuration page's own widgets, so they take the
    // same path as a user's choice. "LPG_on" selects the LPG or CNG radio; any other key k sets
    // the combo named "ComboBox_CFG_" + k, and an unknown key does nothing.
    dashboard_->pickConfiguration = [this](const std::string& key, const std::string& choice) {
        if (key == "LPG_on") {
            const QString name = choice == "LPG" ? QStringLiteral("RadioButton_CFG_LPG")
                                                 : QStringLiteral("RadioButton_CFG_CNG");
            if (auto* radio = configPage_->findChild<QAbstractButton*>(name)) {
                radio->setChecked(true);
            }
        } else if (auto* box = configPage_->findChild<QComboBox*>(
                       QString::fromStdString("ComboBox_CFG_" + key))) {
            box->setCurrentText(QString::fromStdString(choice));
        }
    };

    pageBar_ = makePanel(mainPanel, "Panel_GEN_Pages", QRect(left, barTop, width, PageBarHeight));
    // Six buttons with gaps of 2, centred. For a width of 614: buttons of (614 − 14) / 6 = 100, a
    // row of 6 × 100 + 10 = 610, and x0 = 2.
    const int buttonWidth = (width - 14) / PageCount;
    const int rowWidth = PageCount * buttonWidth + (PageCount - 1) * 2;
    const int x0 = (width - rowWidth) / 2;
    for (int i = 0; i < PageCount; ++i) {
        auto* button = new QPushButton(captionOf(tool_, kPages[i].button), pageBar_);
        button->setObjectName(QString::fromUtf8(kPages[i].button));
        button->setGeometry(x0 + i * (buttonWidth + 2), (PageBarHeight - 20) / 2, buttonWidth, 20);
        connect(button, &QPushButton::clicked, this, [this, i] { selectPageByUser(i); });
    }

    // Its items are created at x 0 and placed by layoutStatusStrip after each status change.
    auto* strip =
        makePanel(mainPanel, "Panel_GEN_Tools", QRect(left, stripTop, width, StripHeight));
    strip->setFrameShape(QFrame::NoFrame);
    statusStrip_ = strip;
    buildStatusStrip(strip);
}

void TForm_Kalmir::buildStatusStrip(QWidget* strip) {
    portButton_ = new QPushButton(QStringLiteral("I"), strip);
    portButton_->setObjectName(QStringLiteral("Button_GEN_Port"));
    portButton_->setFixedSize(StripHeight, StripHeight);
    // The button switches the automatic port search on.
    connect(portButton_, &QPushButton::clicked, this,
            [this] { tool_.connection.SetAutoSearch(true); });

    marker_ = makeLabel(strip, "Label_ProtokolStatus", QString(), QRect(0, 0, 14, StripHeight));
    marker_->setFrameShape(QFrame::Panel);
    marker_->setFrameShadow(QFrame::Sunken);

    connectLabel_ =
        makeLabel(strip, "Label_GEN_Connect", QStringLiteral("0%"), QRect(0, 0, 40, StripHeight));
    connectLabel_->setAlignment(Qt::AlignCenter);
    connectLabel_->setFrameShape(QFrame::Panel);
    connectLabel_->setFrameShadow(QFrame::Sunken);

    // Its width here is a placeholder; layoutStatusStrip gives it everything right of the visible
    // items.
    statusLine_ =
        makeLabel(strip, "Label_ErrorStatus", captionOf(tool_, "Panel_ConnectStatus_Not_Connect"),
                  QRect(0, 0, 100, StripHeight));
    statusLine_->setFrameShape(QFrame::Panel);
    statusLine_->setFrameShadow(QFrame::Sunken);
    statusLine_->setIndent(4);
}

// Rows at y 2, 22 and 42. The count field sits at x 58, 36 wide, and the byte field runs from 96
// to 4 pixels short of the right edge.
void TForm_Kalmir::buildTxRxPanel(QWidget* mainPanel) {
    const int width = DesignWidth - ColumnWidth;
    txRxPanel_ = makePanel(mainPanel, "Panel_TxRx", QRect(ColumnWidth, 0, width, TxRxHeight));
    struct Row {
        const char* caption;
        const char* countName;
        const char* bytesName;
        // Member pointers, so the loop fills txByte_, rxBuf_ and the rest by their rows.
        QLineEdit** count;
        QLineEdit** bytes;
    };
    const Row rows[] = {
        {"Tx", "Edit_Tx_byte", "Edit_Tx_buf", &txByte_, &txBuf_},
        {"Rx", "Edit_Rx_byte", "Edit_Rx_buf", &rxByte_, &rxBuf_},
        {"Rx error", "Edit_Rx_Error_byte", "Edit_Rx_Error_buf", &rxErrorByte_, &rxErrorBuf_},
    };
    int y = 2;
    for (const auto& row : rows) {
        auto* caption = new QLabel(QString::fromUtf8(row.caption), txRxPanel_);
        caption->setGeometry(4, y, 52, 20);
        *row.count = makeMirrorField(txRxPanel_, row.countName, QRect(58, y, 36, 20));
        *row.bytes = makeMirrorField(txRxPanel_, row.bytesName, QRect(96, y, width - 100, 20));
        y += 20;
    }
    // Above the pages, which were made earlier and would otherwise cover it.
    txRxPanel_->raise();
}

// Out of range returns nullptr rather than indexing past pages_.
QWidget* TForm_Kalmir::pagePanel(int page) const {
    if (page < 0 || page >= PageCount) {
        return nullptr;
    }
    return pages_[static_cast<std::size_t>(page)];
}

// Out of range returns an empty name.
QString TForm_Kalmir::pagePanelName(int page) {
    if (page < 0 || page >= PageCount) {
        return {};
    }
    return QString::fromUtf8(kPages[page].panel);
}

// choosePage may replace the requested page and decides whether the autocalibration panel shows.
// The null checks cover calls made while the pages are still being built.
void TForm_Kalmir::selectPage(int page) {
    const PageState state = choosePage(page, PageChoice::Start, tool_.settings.F1_Design,
                                       tool_.settings.GEN_Extended);
    page = state.page;
    page_ = page;
    if (dashboard_ != nullptr) {
        dashboard_->refresh();
    }
    if (clbPage_ != nullptr) {
        // Each page with its own view is told whether it is shown.
        clbPage_->setShown(page == 0);
    }
    if (tabPage_ != nullptr) {
        tabPage_->setShown(page == TablePage);
    }
    if (oscPage_ != nullptr) {
        oscPage_->setShown(page == OscPageIndex);
    }
    if (obdPage_ != nullptr) {
        obdPage_->setShown(page == ObdPageIndex);
    }
    // Only the configuration page resets to its first group when selected.
    if (page == 1 && configPage_ != nullptr) {
        configPage_->selectFirstGroup();
    }
    for (int i = 0; i < PageCount; ++i) {
        pages_[static_cast<std::size_t>(i)]->setVisible(i == page);
    }
    acbPanel_->setVisible(state.acbPanel);
    // After the autocalibration panel's visibility is set, since the mirror's place depends on it.
    placeTxRxPanel();
}

// isHidden, not isVisible: before the window is first shown no child counts as visible, but the
// hidden flag is already right.
void TForm_Kalmir::placeTxRxPanel() {
    // Above the autocalibration panel when that is shown, so neither hides the other.
    int bottom = pageBar_->geometry().top();
    if (!acbPanel_->isHidden()) {
        bottom = acbPanel_->geometry().top();
    }
    // Only y changes, so the mirror's bottom touches the top of whichever panel lies below it.
    txRxPanel_->move(txRxPanel_->x(), bottom - TxRxHeight);
    txRxPanel_->raise();
}

// Visible items are packed from x 0 and the status line takes the rest. With a 20-pixel port
// button hidden, the 14-pixel marker and the 40-pixel quality label, the line starts at 54 and
// spans the strip width less 54.
void TForm_Kalmir::layoutStatusStrip() {
    int x = 0;
    for (QWidget* item : {static_cast<QWidget*>(portButton_), static_cast<QWidget*>(marker_),
                          static_cast<QWidget*>(connectLabel_)}) {
        if (!item->isHidden()) {
            item->move(x, 0);
            x += item->width();
        }
    }
    statusLine_->setGeometry(x, 0, statusStrip_->width() - x, StripHeight);
}

void TForm_Kalmir::refreshStatus() {
    const ConnectionView& view = tool_.connection.view;
    portButton_->setVisible(view.portButtonVisible);
    // The marker also shows whenever the port is open.
    marker_->setVisible(view.markerVisible || tool_.exchange.PortOpened);
    const KxMSG_Class& line = tool_.statusLine;
    paint(statusLine_, schemeColour(line.linePair), schemeColour(line.linePair + 1));
    const QString lineText = QString::fromStdString(line.lineText);
    if (statusLine_->text() != lineText) {
        statusLine_->setText(lineText);
    }
    paint(connectLabel_, schemeColour(view.qualityPair), schemeColour(view.qualityPair + 1));
    const QString quality = QString::fromStdString(view.qualityText);
    if (connectLabel_->text() != quality) {
        connectLabel_->setText(quality);
    }
    // The connection view can disable the whole panel at once.
    centralWidget()->setEnabled(view.mainWindowEnabled);
    if (connectMenu_ != nullptr) {
        connectMenu_->setEnabled(!tool_.connection.searchWindowOpen);
    }
    // Repacked because the visibility of the port button and the marker may just have changed.
    layoutStatusStrip();
}

// Mirror texts are written only while the mirror is shown. The marker colour and the status are
// updated either way.
void TForm_Kalmir::refreshExchange() {
    const FrameExchange& exchange = tool_.exchange;
    txRxPanel_->setVisible(exchange.ShowExchange);
    if (exchange.ShowExchange) {
        const ExchangeMirror& mirror = exchange.mirror();
        txByte_->setText(QString::fromStdString(mirror.txCount));
        txBuf_->setText(QString::fromStdString(mirror.txBytes));
        rxByte_->setText(QString::fromStdString(mirror.rxCount));
        rxBuf_->setText(QString::fromStdString(mirror.rxBytes));
        rxErrorByte_->setText(QString::fromStdString(mirror.rxErrorCount));
        rxErrorBuf_->setText(QString::fromStdString(mirror.rxErrorBytes));
    }

    const ExchangeMirror& mirror = exchange.mirror();
    const QColor colour = schemeColour(mirror.markerColour);
    // Opaque with a valid colour paints the marker; otherwise the auto-fill goes off and it shows
    // through.
    if (mirror.markerOpaque && colour.isValid()) {
        paint(marker_, colour, Qt::black);
    } else {
        marker_->setAutoFillBackground(false);
    }
    // The marker's visibility depends on PortOpened, which refreshStatus reads.
    refreshStatus();
}

// The saved page is selected first. A maximised ending reopens maximised without touching the
// saved normal geometry.
void TForm_Kalmir::restoreWindowPosition() {
    Settings_Class& s = tool_.settings;
    selectPage(s.Page_Number);
    if (s.Full_Screen) {
        // Set again by the window state when the program ends maximised.
        s.Full_Screen = false;
        showMaximized();
        return;
    }
    setGeometry(s.Position_Left, s.Position_Top, s.Position_Width, s.Position_Height);
    show();
}

// Stores the page and whether the window is maximised. The normal geometry is stored only from a
// normal window, so a maximised or minimised exit keeps the last normal size.
void TForm_Kalmir::closeEvent(QCloseEvent* event) {
    Settings_Class& s = tool_.settings;
    s.Page_Number = page_;
    s.Full_Screen = isMaximized();
    if (!isMaximized() && !isMinimized()) {
        const QRect r = geometry();
        s.Position_Left = r.x();
        s.Position_Top = r.y();
        s.Position_Width = r.width();
        s.Position_Height = r.height();
    }
    // The indicator and tools windows are remembered as they stand, not forgotten by closing.
    if (floating_ != nullptr) {
        // From here on, windows closed during shutdown still count as open in the settings.
        floating_->rememberAtExit();
    }
    if (toolsWindow_ != nullptr && toolsWindow_->isVisible()) {
        toolsWindow_->hide();
    }
    // The tool shuts down before the close is accepted.
    tool_.close();
    event->accept();
}

}  // namespace kx

namespace kx {
namespace {

// LayoutRect and QRect share the x, y, width and height order.
QRect toRect(const LayoutRect& r) { return {r.x, r.y, r.width, r.height}; }

// Which floating indicator a readout of the column opens.
struct ReadoutIndicator {
    const char* name;
    int indicator;
};
constexpr ReadoutIndicator kReadoutIndicators[] = {
    {"Label_GEN_RPM", 1},         {"Panel_GEN_RPM", 1},
    {"Label_GEN_PETROL", 2},      {"Panel_GEN_Petrol", 2},
    {"Label_GEN_GAS", 3},         {"Panel_GEN_Gas", 3},
    {"Label_GEN_TempVap", 4},     {"Panel_GEN_TempVap", 4},
    {"Label_GEN_TempGas", 5},     {"Panel_GEN_TempGas", 5},
    {"Label_GEN_TempInside", 6},  {"Panel_GEN_TempInside", 6},
    {"Label_GEN_PressureVap", 7}, {"Panel_GEN_PressVap", 7},
    {"Label_GEN_PressureCollector", 8}, {"Panel_GEN_PressColl", 8},
    {"Label_GEN_PressureDifferent", 9}, {"Panel_GEN_PressDiff", 9},
    {"Label_GEN_Power", 10},      {"Panel_GEN_Power", 10},
    {"Label_GEN_Liambda", 11},    {"Panel_GEN_Lambda", 11},
    {"Image_GEN_Lambda", 11},
};
// Dynamic property name. eventFilter reads it on a mouse press to know which indicator a widget
// opens.
const char* const kIndicatorProperty = "kxIndicator";

// A field that takes typing keeps its letters and digits.
bool takesTyping(const QWidget* w) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return !edit->isReadOnly();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) {
        return !edit->isReadOnly();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(w)) {
        return !edit->isReadOnly();
    }
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        return box->isEditable();
    }
    return qobject_cast<const QAbstractSpinBox*>(w) != nullptr;
}

// Turns a key into a hot-key code, or 0 for none. Shift is not filtered, so Shift+A still gives
// 'A'.
int hotKeyCode(const QKeyEvent& e) {
    // Combinations belong to the fields and the menus.
    if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return 0;
    }
    const int k = e.key();
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) {
        // Qt's codes for A–Z and 0–9 equal the uppercase ASCII characters, so 'P' and '0' compare
        // directly.
        return k;  // the same codes as the characters
    }
    // Only the keypad's asterisk counts, not Shift+8.
    if (k == Qt::Key_Asterisk && (e.modifiers() & Qt::KeypadModifier)) {
        return '*';
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) {
        // F1 to F12 map onto consecutive codes from hotkey::F1: F5 gives hotkey::F1 + 4.
        return hotkey::F1 + (k - Qt::Key_F1);
    }
    switch (k) {
        case Qt::Key_Escape: return hotkey::Escape;
        case Qt::Key_Left: return hotkey::Left;
        case Qt::Key_Right: return hotkey::Right;
        case Qt::Key_Up: return hotkey::Up;
        case Qt::Key_Down: return hotkey::Down;
        default: return 0;
    }
}

}  // namespace

void TForm_Kalmir::buildOverlayAndWindows() {
    // Stored as callables, so the help actions open files through these two functions only.
    openWithSystem = [](const QString& file) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    };
    chooseFileToOpen = [this](const QString& caption, const QString& folder,
                              const QString& filter) {
        return QFileDialog::getOpenFileName(this, caption, folder, filter);
    };
    // Over the pages while the injector set-up mode is on.
    overlay_ = new QLabel(mainPanel_);
    overlay_->setObjectName(QStringLiteral("Panel_GEN_Inject_Set"));
    auto* overlayText = static_cast<QLabel*>(overlay_);
    overlayText->setAlignment(Qt::AlignCenter);
    overlayText->setWordWrap(true);
    overlayText->setMargin(8);
    QFont bold = overlayText->font();
    bold.setBold(true);
    bold.setPointSize(24);
    overlayText->setFont(bold);
    paint(overlayText, QColor(Qt::red), QColor(Qt::white));
    overlay_->hide();

    toolsWindow_ = new TForm_Tools(tool_, this);
    toolsWindow_->interactiveChosen = [this](bool on) { setInteractive(on); };
    // The tools window's extended button toggles the current setting.
    toolsWindow_->extendedChosen = [this] { setExtended(!tool_.settings.GEN_Extended); };
    toolsWindow_->transmitChosen = [this] {
        tool_.sequencer.RequestOperation(Op::TransmitEverything);
    };
    toolsWindow_->receiveChosen = [this] { tool_.sequencer.RequestRead(Op::ReadEverything); };
    addLanguageWindow(toolsWindow_);

    // Readouts found by name get their indicator number and this window's filter. A name not found
    // is skipped.
    floating_ = new FloatingWindows(tool_, this);
    for (const auto& r : kReadoutIndicators) {
        if (auto* w = findChild<QWidget*>(QString::fromUtf8(r.name))) {
            w->setProperty(kIndicatorProperty, r.indicator);
            w->installEventFilter(this);
        }
    }
    if (dashboard_ != nullptr) {
        // The dashboard's data types are mapped to indicator numbers by indicatorOfDataBox.
        dashboard_->openIndicator = [this](int dataType) {
            floating_->open(indicatorOfDataBox(dataType));
        };
    }
    if (obdPage_ != nullptr) {
        obdPage_->rowClicked = [this](int row, bool right) { floating_->openFromObdRow(row, right); };
    }

    // Once the link is open and the colours are set: the tools window and the indicators of
    // last time.
    tool_.addHook(LifecycleStep::AfterAppearance, [self = QPointer<TForm_Kalmir>(this)] {
        if (self == nullptr) {
            return;
        }
        if (self->tool_.settings.GEN_Tools_Show) {
            self->toolsWindow_->present();
        }
        self->floating_->restore();
    });

    // The scaler draws the design-size panel at a factor.
    scaler_ = std::make_unique<PanelScaler>(mainPanel_, QSize(DesignWidth, DesignHeight));
    Timer& resize = tool_.timer(TimerId::Resize);
    // The handler stops the timer first, so one settled resize gives one rescale. The timer
    // belongs to the tool, hence the reference.
    resize.setHandler([this, &resize] {
        resize.stop();
        rescale();
        if (dashboard_ != nullptr) {
            dashboard_->followWindowState();
        }
    });
    // Application-wide: key presses reach eventFilter from any widget, not only those tagged
    // above.
    qApp->installEventFilter(this);
}

// The scale is set to 1 while geometries are set, so all rectangles are in design pixels; the
// previous factor is restored at the end.
void TForm_Kalmir::applyLayout() {
    const Settings_Class& s = tool_.settings;
    // The arrangement is made on the unscaled panel, then drawn at the window's factor.
    const double factor = panelScale();
    if (scaler_) {
        scaler_->setScale(1.0);
    }
    const MainLayout l =
        layOutMainPanel({DesignWidth, DesignHeight, s.IND_Location, s.GEN_Extended});
    column_ = findChild<QWidget*>(QStringLiteral("Panel_GEN_Ind"));
    column_->setGeometry(toRect(l.column));
    // Column panels are moved by name; a name missing from the column is skipped.
    for (std::size_t i = 0; i < ColumnPanelCount; ++i) {
        if (auto* panel = column_->findChild<QWidget*>(
                QString::fromUtf8(columnPanelName(static_cast<ColumnPanel>(i))),
                Qt::FindDirectChildrenOnly)) {
            panel->setGeometry(toRect(l.columnPanels[i]));
        }
    }
    // On the left the button comes first, on the right the label.
    if (auto* button = findChild<QPushButton*>(QStringLiteral("Button_WorkMode"))) {
        button->setGeometry(l.modeButtonFirst ? QRect(2, 1, 60, 18) : QRect(94, 1, 60, 18));
    }
    if (workModeLabel_ != nullptr) {
        workModeLabel_->setGeometry(l.modeButtonFirst ? QRect(64, 2, 90, RowHeight)
                                                      : QRect(2, 2, 90, RowHeight));
    }
    for (QWidget* page : pages_) {
        page->setGeometry(toRect(l.pages));
        // Over the column in the extended view: nothing of it shows through.
        page->setAutoFillBackground(true);
    }
    dashboard_->setGeometry(toRect(l.pages));
    overlay_->setGeometry(toRect(l.pages));
    // The autocalibration panel's bottom edge is the pages' bottom edge.
    acbPanel_->setGeometry(l.pageRegion.x, l.pages.bottom() - AcbHeight, l.pageRegion.width,
                           AcbHeight);
    pageBar_->setGeometry(toRect(l.pageBar));
    for (int i = 0; i < PageCount; ++i) {
        if (auto* button = pageBar_->findChild<QPushButton*>(QString::fromUtf8(kPages[i].button))) {
            button->setGeometry(toRect(l.pageButtons[static_cast<std::size_t>(i)]));
        }
    }
    statusStrip_->setGeometry(toRect(l.statusStrip));
    // Only x and width here; placeTxRxPanel sets y through selectPage below.
    txRxPanel_->setGeometry(l.pageRegion.x, txRxPanel_->y(), l.pageRegion.width, TxRxHeight);
    layoutStatusStrip();
    selectPage(page_);
    if (scaler_) {
        scaler_->setScale(factor);
    }
}

double TForm_Kalmir::panelScale() const { return scaler_ ? scaler_->scale() : 1.0; }

// The factor fits the central area, and the panel is centred by its current size. A panel larger
// than the area gets negative offsets.
void TForm_Kalmir::rescale() {
    if (!scaler_) {
        return;
    }
    const QWidget* area = centralWidget();
    scaler_->setScale(mainPanelScale(area->width(), area->height()));
    mainPanel_->move((area->width() - mainPanel_->width()) / 2,
                     (area->height() - mainPanel_->height()) / 2);
    // Maximised, the tools window keeps to the top-right corner of the screen.
    if (isMaximized() && toolsWindow_ != nullptr && toolsWindow_->isVisible()) {
        if (const QScreen* screen = this->screen()) {
            const QRect a = screen->availableGeometry();
            // a.right() + 1 is the first pixel past the screen's usable area, so the window's
            // frame ends exactly at the right edge.
            toolsWindow_->move(a.right() + 1 - toolsWindow_->frameGeometry().width(), a.top());
        }
    }
}

// Cancels a pending timed rescale and does it at once.
void TForm_Kalmir::rescaleNow() {
    tool_.timer(TimerId::Resize).stop();
    rescale();
}

void TForm_Kalmir::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Scaled once the size has settled.
    tool_.timer(TimerId::Resize).start();
}

// A page chosen by button, menu or key may also switch the dashboard off; the result is stored in
// F1_Design.
void TForm_Kalmir::selectPageByUser(int page) {
    const PageState state = choosePage(page, PageChoice::ButtonOrMenu, tool_.settings.F1_Design,
                                       tool_.settings.GEN_Extended);
    tool_.settings.F1_Design = state.dashboard;
    selectPage(state.page);
    refreshViewMenu();
}

// The whole arrangement is recomputed, because the extended view changes the column and the pages.
void TForm_Kalmir::setExtended(bool on) {
    tool_.settings.GEN_Extended = on;
    applyLayout();
    refreshViewMenu();
}

// The dashboard is loaded first. The interactive view stays on only if that dashboard is switched
// on.
void TForm_Kalmir::setInteractive(bool on) {
    tool_.loadDashboard(true);
    tool_.settings.F1_Design = on && tool_.dashboard.switchedOn();
    dashboard_->refresh();
    refreshViewMenu();
}

void TForm_Kalmir::setInjectorSetup(bool on) { tool_.setInjectorSetupMode(on); }

// Follows the tool's mode, whether the menu or the controller changed it. The overlay and the
// panel text show, the bars hide, and the gas buttons stay usable.
void TForm_Kalmir::showInjectorSetup() {
    const bool on = injectorSetup();
    strokeEntry_->setChecked(on);
    auto* text = static_cast<QLabel*>(overlay_);
    text->setText(captionOf(tool_, "Panel_GEN_Inject_Set"));
    overlay_->setVisible(on);
    overlay_->raise();
    // The injector panel says so in place of the bars; the gas buttons stay to fire injectors.
    setupText_->setText(captionOf(tool_, "Panel_GEN_Inject_Set"));
    setupText_->setVisible(on);
    petrolView_->setVisible(!on);
    gasView_->setVisible(!on);
    if (auto* mode = findChild<QPushButton*>(QStringLiteral("Button_WorkMode"))) {
        // The work mode is locked during setup, and also while the RPM sweep holds the controls.
        mode->setEnabled(!on && !tool_.rpmSweep.controlsLocked());
    }
    refreshViewMenu();
}

// hotKeyAction decides from the key and a snapshot of the window's state. This method carries the
// command out and returns whether the key was used.
bool TForm_Kalmir::hotKey(int key) {
    const QWidget* focus = QApplication::focusWidget();
    HotKeyContext c;
    c.windowActive = true;
    // Only a typing field of this window counts; focus in another window does not.
    c.typingField = focus != nullptr && focus->window() == this && takesTyping(focus);
    c.page = page_;
    c.connected = tool_.run.ControllerConnected;
    c.viewMenuEnabled = !injectorSetup();
    c.injectors = tool_.injectorButtons.count();
    // Every injector button has the same enabled state, taken from the model.
    c.injectorButtonEnabled.fill(tool_.injectorButtons.enabled());
    c.allButtonEnabled = tool_.injectorButtons.enabled();
    c.pointSelected = tool_.calibration.map.SelectedPoint >= 0;
    c.kneeKeyHeld = kneeKeyHeld_;
    c.kneeClearArmed = kneeClearArmed_;
    const HotKeyAction a = hotKeyAction(key, c);
    // "O" holds for the one key after it.
    kneeClearArmed_ = a.command == HotKeyCommand::ArmKneeClear;
    // Finds the menu action by its object name, so the key behaves exactly like the menu entry.
    const auto trigger = [this](const char* name) {
        if (auto* action = findChild<QAction*>(QString::fromUtf8(name))) {
            action->trigger();
        }
    };
    switch (a.command) {
        case HotKeyCommand::None:
            // False lets the key go on to its widget.
            return false;
        case HotKeyCommand::SelectPage:
            selectPageByUser(a.argument);
            break;
        case HotKeyCommand::CloseWindow:
            close();
            break;
        case HotKeyCommand::WorkMode:
            tool_.sequencer.RequestOperation(Op::ModeSwitch);
            break;
        case HotKeyCommand::FullScreen:
            isMaximized() ? showNormal() : showMaximized();
            break;
        case HotKeyCommand::ToggleExtended:
            setExtended(!tool_.settings.GEN_Extended);
            break;
        case HotKeyCommand::ToggleInteractive:
            setInteractive(!tool_.settings.F1_Design);
            break;
        case HotKeyCommand::TransmitEverything:
            trigger("Button_CFG_Transmitt");
            break;
        case HotKeyCommand::ReadEverything:
            trigger("Button_CFG_Receiv");
            break;
        case HotKeyCommand::SaveFile:
            trigger("Button_CFG_Save");
            break;
        case HotKeyCommand::LoadFile:
            trigger("Button_CFG_Load");
            break;
        case HotKeyCommand::SelectPoint:
        case HotKeyCommand::ReleasePoint:
        case HotKeyCommand::MovePoint: {
            // The diagram's key field takes them as if it had the focus.
            auto* field = findChild<QWidget*>(QStringLiteral("Edit_CLB_Key"));
            if (field == nullptr) {
                return false;
            }
            Qt::Key qtKey = Qt::Key_Escape;
            if (a.command == HotKeyCommand::SelectPoint) {
                qtKey = static_cast<Qt::Key>(Qt::Key_0 + a.argument);
            } else if (a.command == HotKeyCommand::MovePoint) {
                const Qt::Key arrows[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
                qtKey = arrows[a.argument - hotkey::Left];
            }
            QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
            QApplication::sendEvent(field, &press);
            break;
        }
        case HotKeyCommand::PreviousGroup:
        case HotKeyCommand::NextGroup: {
            // The configuration page's group tabs. The index is clamped, so the first and last
            // groups do not wrap.
            auto* tabs = pages_[1]->findChild<QTabWidget*>();
            if (tabs == nullptr) {
                return false;
            }
            const int step = a.command == HotKeyCommand::NextGroup ? 1 : -1;
            tabs->setCurrentIndex(std::clamp(tabs->currentIndex() + step, 0, tabs->count() - 1));
            break;
        }
        case HotKeyCommand::HoldKnee:
            // Held until 'P' is released; eventFilter clears it.
            kneeKeyHeld_ = true;
            break;
        case HotKeyCommand::ArmKneeClear:
            break;
        case HotKeyCommand::SelectKnee:
            // The argument becomes the digit character: 3 gives '3'.
            tool_.calibrationEditor.kneeKey(static_cast<char>('0' + a.argument));
            break;
        case HotKeyCommand::ClearKnee:
            tool_.calibrationEditor.clearKneeKey(static_cast<char>('0' + a.argument));
            break;
        case HotKeyCommand::ToggleInjector:
            tool_.injectorButtons.toggle(a.argument);
            refreshGasButtons();
            break;
        case HotKeyCommand::ToggleAllInjectors:
            tool_.injectorButtons.toggleAll();
            refreshGasButtons();
            break;
    }
    // The key was used; the filter consumes the event.
    return true;
}

// Runs for every object in the application. Left clicks on tagged readouts open their indicator,
// releasing 'P' ends the knee hold, and key presses in this active window become hot keys.
bool TForm_Kalmir::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const QVariant n = watched->property(kIndicatorProperty);
        // Only a left click opens an indicator; other buttons reach the widget.
        if (n.isValid() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            floating_ != nullptr) {
            floating_->open(n.toInt());
            return true;
        }
    }
    if (event->type() == QEvent::KeyRelease && kneeKeyHeld_) {
        const auto* release = static_cast<QKeyEvent*>(event);
        // Auto-repeat releases are ignored, so a 'P' held down stays held.
        if (release->key() == Qt::Key_P && !release->isAutoRepeat()) {
            kneeKeyHeld_ = false;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int key = hotKeyCode(*static_cast<QKeyEvent*>(event));
        // The diagram's key field has its own digits and arrows, not the knee keys.
        const bool kneeKey = key == 'P' || key == 'O' ||
                             ((kneeKeyHeld_ || kneeClearArmed_) && key >= '0' && key <= '8');
        // Keys of this window while it is the active one.
        if (widget != nullptr && widget->window() == this && isActiveWindow() &&
            (kneeKey || widget->objectName() != QStringLiteral("Edit_CLB_Key"))) {
            // The RPM table's grid takes its own function keys.
            const bool inGrid = pages_[TablePage]->isAncestorOf(widget);
            // F1 to F12, hotkey::F1 to hotkey::F1 + 11, stay with the RPM table's grid when the
            // press comes from inside that page.
            if (key != 0 && !(inGrid && key >= hotkey::F1 && key <= hotkey::F1 + 11) &&
                hotKey(key)) {
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kx
