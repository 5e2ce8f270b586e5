/*
 * Builds the OBD page in fixed pixel geometry: up to `ObdMaxRows` value rows on the left, and the
 * module state, factors, composite list, error, file and replay controls on the right. The widgets
 * only mirror `tool_.obd.scanner` and the configuration. Core signals call `markRedraw`, the
 * `RedrawPacer` later calls `draw`, and `draw` re-lays the rows only when their count, width
 * percent, font or PIDs changed before refreshing every control. User actions go straight to
 * `Tool` or the scanner and show up at the next draw. Control states set during a draw are wrapped
 * in `QSignalBlocker`.
 */
#include "gui/obd_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <filesystem>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/t_form_obd_errors.h"
#include "gui/t_form_obd_set.h"

namespace kx {

namespace {

// The page's layout: the rows on the left, the module's state and the buttons on the right.
constexpr int SideWidth = 218;
constexpr int Margin = 4;
constexpr int HeaderHeight = 16;
// Height of the commands strip reserved under the rows; it is subtracted from the rows' area
// whether or not the strip is shown.
constexpr int CommandsHeight = 26;

// Any value outside the switch falls back to grey.
QColor rowColour(ObdRowColour c) {
    switch (c) {
        case ObdRowColour::Red: return QColor(Qt::red);
        case ObdRowColour::Lime: return QColor(0, 255, 0);
        case ObdRowColour::Grey: return QColor(Qt::gray);
        case ObdRowColour::Blue: return QColor(Qt::blue);
        case ObdRowColour::Aqua: return QColor(0, 255, 255);
    }
    return QColor(Qt::gray);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Draws into an image the caller owns: a white background, a one-pixel frame and then the history
// as a red path. The x step is one hundredth of the width, so on a 200-pixel image the samples lie
// 2 pixels apart. The y values come from `obdHistoryPixelRow`. Fewer than two samples, or a zero
// full scale, leave only the frame.
void paintObdHistory(QImage& image, const std::deque<std::uint32_t>& history,
                     std::uint32_t fullScale) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(0, 0, image.width() - 1, image.height() - 1);
    if (history.size() < 2 || fullScale == 0) {
        return;
    }
    // Antialiasing is switched off for the history path.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::red, 2));
    const double step = image.width() / 100.0;
    QPainterPath path;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const QPointF point(static_cast<double>(i) * step,
                            obdHistoryPixelRow(history[i], image.height(), fullScale));
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    p.drawPath(path);
}

ObdPage::ObdPage(Tool& tool, QWidget* panel) : QWidget(panel), tool_(tool) {
    setObjectName(QStringLiteral("ObdPage_OBD"));
    // The page fills its panel; `build` reads `width()` and `height()`, so the geometry has to be
    // set first.
    setGeometry(0, 0, panel->width(), panel->height());
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_OBD_Redraw",
                                           [this] { draw(); });
    build();
    // Both child windows must exist before `applyTexts`, which calls their own `applyTexts`, and
    // before `draw`, which refreshes the errors window.
    errorsWindow_ = new TForm_OBD_Errors(tool_, this);
    settingsWindow_ = new TForm_OBD_SET(tool_, this);
    applyTexts();
    // The module's state changes with each status block; the page follows at its own pace.
    links_ += tool_.obd.scanner.changed.connect([this] { markRedraw(); });
    links_ += tool_.configurationChanged.connect([this] { markRedraw(); });
    links_ += tool_.configurationRead.connect([this] { markRedraw(); });
    links_ += tool_.connection.identified.connect([this](int) { markRedraw(); });
    links_ += tool_.connection.disconnected.connect([this] { markRedraw(); });
    draw();
}

ObdPage::~ObdPage() {
    // Disconnects from the core before the pacer is dropped, so a late signal cannot reach
    // `markRedraw` while `pacer_` is empty.
    links_.clear();
    pacer_.reset();
}

QString ObdPage::text(const char* key) const { return captionOf(tool_, key); }

void ObdPage::build() {
    // `side` is the x position where the right-hand column begins; the rows use the width to its
    // left.
    const int side = width() - SideWidth;
    header_ = named(new QLabel(this), "Label_OBD_Columns");
    header_->setGeometry(Margin, Margin, side - 2 * Margin, HeaderHeight);

    commandsPanel_ = named(new QWidget(this), "Panel_OBD_Commands");
    commandsPanel_->setGeometry(Margin, height() - CommandsHeight - Margin, side - 2 * Margin,
                                CommandsHeight);
    commands_ = named(new QComboBox(commandsPanel_), "ComboBox_OBD_Commands");
    commands_->setGeometry(0, 2, commandsPanel_->width(), 22);
    // The commands strip starts hidden; `draw` shows it only while some row is being edited and no
    // file is replayed.
    commandsPanel_->hide();
    // A chosen command goes to the first row from 3 upward that is in edit mode; rows 1 and 2
    // never take a PID from this list. The index is checked against `shownCommands_`, which holds
    // the PIDs behind the entries.
    connect(commands_, &QComboBox::activated, this, [this](int index) {
        const ObdScanner& s = tool_.obd.scanner;
        for (int k = 3; k <= s.rowCount(); ++k) {
            if (s.row(k).editing && index >= 0 && index < static_cast<int>(shownCommands_.size())) {
                tool_.obd.scanner.choosePid(k, shownCommands_[static_cast<std::size_t>(index)]);
                return;
            }
        }
    });

    for (int k = 1; k <= ObdMaxRows; ++k) {
        RowView& r = rows_[static_cast<std::size_t>(k - 1)];
        const QString n = QString::number(k);
        r.box = named(new QGroupBox(this), QStringLiteral("GroupBox_OBD_Row_") + n);
        r.value = named(new QPushButton(r.box), QStringLiteral("Button_OBD_Value_") + n);
        r.value->setCheckable(true);
        r.raw = named(new QLabel(r.box), QStringLiteral("Label_OBD_Raw_") + n);
        r.raw->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        r.unit = named(new QLabel(r.box), QStringLiteral("Label_OBD_Unit_") + n);
        r.scan = named(new QCheckBox(r.box), QStringLiteral("CheckBox_OBD_Scan_") + n);
        // Only rows from 3 upward have a scan box.
        r.scan->setVisible(k >= 3);
        r.graph = named(new QLabel(r.box), QStringLiteral("Image_OBD_History_") + n);
        // A left click toggles editing and redraws at once rather than at the pacer's pace. The
        // listener gets the zero-based row and `false`; a right click passes `true` instead.
        connect(r.value, &QPushButton::clicked, this, [this, k] {
            tool_.obd.scanner.toggleEditing(k);
            redrawNow();
            if (rowClicked) {
                rowClicked(k - 1, false);
            }
        });
        // A right click may open the floating indicators of the factors.
        r.value->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(r.value, &QWidget::customContextMenuRequested, this, [this, k] {
            if (rowClicked) {
                rowClicked(k - 1, true);
            }
        });
        connect(r.scan, &QCheckBox::clicked, this,
                [this, k](bool on) { tool_.obd.scanner.setScanBox(k, on); });
    }

    const int x = side;
    const int w = SideWidth - Margin;
    int y = Margin;
    obdOn_ = named(new QCheckBox(this), "CheckBox_OBD_On");
    obdOn_->setGeometry(x, y, w / 2, 20);
    // Both checkboxes only forward the click; their checked state is set back from the
    // configuration at the next draw.
    connect(obdOn_, &QCheckBox::clicked, this, [this](bool on) { tool_.setObdOn(on); });
    corrOn_ = named(new QCheckBox(this), "CheckBox_OBD_Corr_On");
    corrOn_->setGeometry(x + w / 2, y, w / 2, 20);
    connect(corrOn_, &QCheckBox::clicked, this,
            [this](bool on) { tool_.setObdCorrectionOn(on); });
    y += 22;
    driver_ = named(new QLabel(this), "Label_OBD_Connect_Driver");
    driver_->setGeometry(x, y, w, 16);
    y += 16;
    bus_ = named(new QLabel(this), "Label_OBD_Connect_Bus");
    bus_->setGeometry(x, y, w, 32);
    bus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    y += 32;
    search_ = named(new QProgressBar(this), "ProgressBar_OBD_Search");
    search_->setGeometry(x, y, w, 12);
    // The bar's range is the scanner's own maximum, so `searchProgress` can be shown without
    // scaling.
    search_->setRange(0, ObdScanner::SearchProgressMaximum);
    search_->setTextVisible(false);
    search_->hide();
    y += 14;

    factorsBox_ = named(new QGroupBox(this), "GroupBox_OBD_Factors");
    factorsBox_->setGeometry(x, y, w, 74);
    factors_ = named(new QLabel(factorsBox_), "Label_OBD_Factors");
    factors_->setGeometry(6, 16, w - 12, 32);
    factors_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    factorsClear_ = named(new QPushButton(factorsBox_), "Button_OBD_Factors_Clear");
    factorsClear_->setGeometry(w - 86, 48, 80, 22);
    connect(factorsClear_, &QPushButton::clicked, this, [this] { tool_.clearObdFactors(); });
    // The right column is stacked top to bottom: each block advances `y` by its height plus a
    // small gap.
    y += 78;

    composite_ = named(new QComboBox(this), "ComboBox_OBD_Composite");
    composite_->setGeometry(x, y, w - 30, 22);
    connect(composite_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(shownComposite_.size())) {
            tool_.obd.scanner.queue(shownComposite_[static_cast<std::size_t>(index)]);
        }
    });
    // Both the list's activation and the ">" button queue the selected entry, so ">" can queue the
    // current entry again without choosing it anew.
    showComposite_ = named(new QPushButton(QStringLiteral(">"), this), "Button_OBD_Show_Composite");
    showComposite_->setGeometry(x + w - 26, y, 26, 22);
    connect(showComposite_, &QPushButton::clicked, this, [this] {
        const int index = composite_->currentIndex();
        if (index >= 0 && index < static_cast<int>(shownComposite_.size())) {
            tool_.obd.scanner.queue(shownComposite_[static_cast<std::size_t>(index)]);
        }
    });
    y += 26;
    info_ = named(new QLabel(this), "Label_OBD_Info");
    info_->setGeometry(x, y, w, 150);
    info_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    info_->setWordWrap(true);
    info_->setFrameShape(QFrame::StyledPanel);
    y += 154;

    errorsBox_ = named(new QGroupBox(this), "GroupBox_OBD_Errors");
    errorsBox_->setGeometry(x, y, w, 48);
    // Three equal buttons with 4-pixel gaps. With `w` = 214, `bw` = (214 - 16) / 3 = 66, so the
    // buttons start at 4, 74 and 144.
    const int bw = (w - 16) / 3;
    errorsRead_ = named(new QPushButton(errorsBox_), "Button_OBD_Errors_Read");
    errorsRead_->setGeometry(4, 18, bw, 24);
    errorsClear_ = named(new QPushButton(errorsBox_), "Button_OBD_Errors_Clear");
    errorsClear_->setGeometry(8 + bw, 18, bw, 24);
    errorsDetails_ = named(new QPushButton(errorsBox_), "Button_OBD_Errors_Detals");
    errorsDetails_->setGeometry(12 + 2 * bw, 18, bw, 24);
    connect(errorsRead_, &QPushButton::clicked, this, [this] { tool_.readObdCodes(); });
    connect(errorsClear_, &QPushButton::clicked, this, [this] { tool_.askClearObdCodes(); });
    connect(errorsDetails_, &QPushButton::clicked, this, [this] {
        errorsWindow_->show();
        errorsWindow_->raise();
    });
    y += 52;

    fileOpen_ = named(new QPushButton(this), "Button_OBD_File_Open");
    fileOpen_->setCheckable(true);
    fileOpen_->setGeometry(x, y, w / 2 - 2, 24);
    // The open button is checkable: pressing it down opens a scan file for replay, and releasing
    // it closes the replay.
    connect(fileOpen_, &QPushButton::clicked, this, [this](bool down) { openScanFile(down); });
    fileSave_ = named(new QPushButton(this), "Button_OBD_File_Save");
    fileSave_->setGeometry(x + w / 2 + 2, y, w / 2 - 2, 24);
    connect(fileSave_, &QPushButton::clicked, this, [this] { saveScanFile(); });
    y += 28;
    track_ = named(new QSlider(Qt::Horizontal, this), "TrackBar_OBD_OSC");
    track_->setGeometry(x, y, w, 20);
    // The position slider stays disabled until a replay is open.
    track_->setEnabled(false);
    connect(track_, &QSlider::valueChanged, this,
            [this](int position) { tool_.showObdScanPosition(position); });
    y += 24;
    settings_ = named(new QPushButton(this), "Button_OBD_Setting");
    settings_->setGeometry(x, y, w, 24);
    connect(settings_, &QPushButton::clicked, this, [this] {
        settingsWindow_->show();
        settingsWindow_->raise();
    });
}

void ObdPage::applyTexts() {
    // The columns of every row: the value as shown, the raw value the history and the scan
    // file keep, and the unit.
    header_->setText(QStringLiteral("Value  |  Raw / Unit  |  History"));
    // This text and the column header are fixed and do not come from the language.
    obdOn_->setText(QStringLiteral("OBD KX-Z8"));
    corrOn_->setText(text("Correction"));
    factorsBox_->setTitle(text("OBD_Factors"));
    factorsClear_->setText(text("OBD_Clear"));
    errorsBox_->setTitle(text("OBD_Errors"));
    errorsRead_->setText(text("OBD_Read"));
    errorsClear_->setText(text("OBD_Clear"));
    errorsDetails_->setText(text("OBD_Detal"));
    fileSave_->setText(text("OBD_Save_File"));
    settings_->setText(text("Settings"));
    errorsWindow_->applyTexts();
    settingsWindow_->applyTexts();
    // Row captions and list entries are texts too: rebuilt at the next draw.
    shownRowCount_ = -1;
    // Setting `shownRowCount_` to -1 makes it differ from any row count, so the next draw lays the
    // rows out again and retitles them. The emptied lists force both combo boxes to refill.
    shownComposite_.clear();
    shownCommands_.clear();
    markRedraw();
}

// Showing the page redraws at once; hiding it only lets later marks be dropped.
void ObdPage::setShown(bool shown) {
    shown_ = shown;
    if (shown) {
        redrawNow();
    }
}

void ObdPage::markRedraw() {
    // Changes arriving while the page is neither flagged shown nor visible are not marked.
    // `setShown(true)` catches up with a full redraw.
    if (shown_ || isVisible()) {
        pacer_->mark();
    }
}

void ObdPage::redrawNow() { pacer_->flush(); }

// `k` is one-based like the rows; out of range gives a null image.
QImage ObdPage::historyImage(int k) const {
    if (k < 1 || k > ObdMaxRows) {
        return {};
    }
    return rows_[static_cast<std::size_t>(k - 1)].image;
}

void ObdPage::layOutRows() {
    const ObdScanner& s = tool_.obd.scanner;
    const ObdSettings& settings = tool_.obd.settings;
    // Correction mode shows a single row; otherwise the scanner's row count is kept within 1 to
    // `ObdMaxRows`.
    const int rows = std::clamp(s.mode() == ObdMode::Correction ? 1 : s.rowCount(), 1, ObdMaxRows);
    const int side = width() - SideWidth;
    const int top = Margin + HeaderHeight;
    const int bottom = height() - CommandsHeight - 2 * Margin;
    // Rows are at least 40 pixels high. For example, 300 pixels of space give 50 per row for 6
    // rows, but 10 rows get 40 each instead of 30 and run past the bottom.
    const int rowHeight = std::max((bottom - top) / rows, 40);
    // The settings are kept in range by the core; the clamps here only guard the layout.
    const int percent = std::clamp(settings.OBD_Data_Percent, ObdSettings::MinPercent,
                                   ObdSettings::MaxPercent);
    const int font = std::clamp(settings.OBD_Font_Size, ObdSettings::MinFont, ObdSettings::MaxFont);
    for (int k = 1; k <= ObdMaxRows; ++k) {
        RowView& r = rows_[static_cast<std::size_t>(k - 1)];
        r.box->setVisible(k <= rows);
        if (k > rows) {
            continue;
        }
        const int w = side - 2 * Margin;
        r.box->setGeometry(Margin, top + (k - 1) * rowHeight, w, rowHeight - 2);
        // The row content sits below the group box title, which starts at y = 16, leaving 20
        // pixels less than the box height.
        const int inner = rowHeight - 2 - 20;
        // The value button takes the configured percent of the row width, at least 40: 30% of 500
        // pixels gives 150.
        const int valueWidth = std::max(w * percent / 100, 40);
        r.value->setGeometry(6, 16, valueWidth, inner);
        QFont f = r.value->font();
        // The font size is the configured size, capped at half the content height and never below
        // 6 points.
        f.setPointSize(std::min(font, std::max(inner / 2, 6)));
        f.setBold(true);
        r.value->setFont(f);
        int x = 10 + valueWidth;
        r.raw->setGeometry(x, 16, 70, inner / 2);
        r.unit->setGeometry(x, 16 + inner / 2, 70, inner / 2);
        x += 74;
        r.scan->setGeometry(x, 16 + (inner - 18) / 2, 18, 18);
        x += 22;
        const int graphWidth = std::max(w - x - 6, 20);
        r.graph->setGeometry(x, 16, graphWidth, inner);
        // The history image is reallocated only when the graph's size changes; `drawRow` repaints
        // its contents each time.
        if (r.image.size() != r.graph->size()) {
            r.image = QImage(r.graph->size(), QImage::Format_RGB32);
        }
    }
    // These remember the clamped settings, and `draw` compares the current settings against them.
    shownPercent_ = percent;
    shownFont_ = font;
}

void ObdPage::refillComposite() {
    const ObdScanner& s = tool_.obd.scanner;
    // The combo box is rebuilt only when the scanner's list differs from the one shown, or when
    // the box is empty. The blocker keeps the rebuild from emitting the box's signals.
    if (s.compositeList() == shownComposite_ && composite_->count() > 0) {
        return;
    }
    shownComposite_ = s.compositeList();
    const QSignalBlocker block(composite_);
    composite_->clear();
    for (int row : shownComposite_) {
        composite_->addItem(qs(tool_.text(obdCommandKey(row))));
    }
}

void ObdPage::refillCommands() {
    const ObdScanner& s = tool_.obd.scanner;
    if (s.valueList() == shownCommands_ && commands_->count() > 0) {
        return;
    }
    shownCommands_ = s.valueList();
    const QSignalBlocker block(commands_);
    commands_->clear();
    for (int row : shownCommands_) {
        commands_->addItem(qs(tool_.text(obdCommandKey(row))));
    }
}

void ObdPage::drawRow(int k) {
    const ObdScanner& s = tool_.obd.scanner;
    const ObdValueRow& row = s.row(k);
    RowView& r = rows_[static_cast<std::size_t>(k - 1)];
    const std::string unitKey = obdUnitKey(row.pid);
    // A unit key starting with `Dim_` is looked up as a text; any other key is shown as it stands.
    const QString unit = unitKey.rfind("Dim_", 0) == 0 ? qs(tool_.text(unitKey)) : qs(unitKey);
    const bool correction = s.mode() == ObdMode::Correction;
    // In correction mode the first row is titled as the correction and gets no unit suffix; other
    // rows show the command name with their unit.
    QString title = correction && k == 1
                        ? text("Correction") + QStringLiteral(" : OBD KX-Z8, %")
                        : qs(tool_.text(obdCommandKey(row.pid)));
    if (!(correction && k == 1) && !unit.isEmpty()) {
        title += QStringLiteral(", ") + unit;
    }
    r.box->setTitle(title);
    {
        // Setting the state under a blocker keeps the value button from signalling a toggle.
        const QSignalBlocker block(r.value);
        r.value->setChecked(row.editing);
    }
    r.value->setText(qs(row.valueText));
    r.value->setStyleSheet(QStringLiteral("background-color: %1; color: black;")
                               .arg(rowColour(row.editing ? ObdRowColour::Blue : row.colour).name()));
    const bool hasValue = !row.history.empty();
    // The raw column stays blank until the row's history has at least one sample.
    r.raw->setText(hasValue ? QString::number(obdRawValue(row.pid, row.bytes)) : QString());
    r.unit->setText(unit);
    {
        const QSignalBlocker block(r.scan);
        r.scan->setChecked(row.scanOn);
    }
    // The scan box is locked while the row is edited or a file is replayed.
    r.scan->setEnabled(!row.editing && !s.replaying());
    paintObdHistory(r.image, row.history, obdRow(row.pid).fullScale);
    r.graph->setPixmap(QPixmap::fromImage(r.image));
}

void ObdPage::draw() {
    ++draws_;
    const ObdScanner& s = tool_.obd.scanner;
    const ObdSettings& settings = tool_.obd.settings;
    // The layout is redone only when the shown row count, the width percent, the font size or any
    // row's PID differs from the last layout.
    std::array<int, ObdMaxRows> pids = s.rowPids();
    const int rows = s.mode() == ObdMode::Correction ? 1 : s.rowCount();
    if (rows != shownRowCount_ || settings.OBD_Data_Percent != shownPercent_ ||
        settings.OBD_Font_Size != shownFont_ || pids != shownPids_) {
        layOutRows();
        shownRowCount_ = rows;
        shownPids_ = pids;
    }
    refillComposite();
    refillCommands();

    const bool on = tool_.configuration.OBD_ON;
    const bool capable = s.capable();
    const bool replaying = s.replaying();
    {
        const QSignalBlocker a(obdOn_);
        const QSignalBlocker b(corrOn_);
        // Both boxes show as checked only when the module is capable, whatever the configuration
        // says.
        obdOn_->setChecked(on && capable);
        corrOn_->setChecked(tool_.configuration.OBD_Corr_ON && capable);
    }
    obdOn_->setEnabled(capable);
    corrOn_->setEnabled(capable && on);
    driver_->setText(qs(s.driverLabel()));
    bus_->setText(qs(s.busLabel()));
    // The search bar appears only while searching live. The info text gives way to it during a
    // search, but stays visible while replaying.
    search_->setVisible(on && s.searching() && !replaying);
    search_->setValue(s.searchProgress());

    QString factors;
    // Two lines, idle and power factor, each with a percent sign; the label is emptied while the
    // factors are not valid.
    if (s.factorsValid()) {
        factors = text("OBD_Factor_IR") + QLatin1Char(' ') + text("OBD_Fac") + QStringLiteral(" : ") +
                  qs(s.idleFactor) + QLatin1Char('%') + QLatin1Char('\n') + text("OBD_Factor_PW") +
                  QLatin1Char(' ') + text("OBD_Fac") + QStringLiteral(" : ") + qs(s.powerFactor) +
                  QLatin1Char('%');
    }
    factors_->setText(factors);
    info_->setText(qs(s.info));
    info_->setVisible(!s.searching() || replaying);

    // Settings open either for a live capable module or for a replay.
    const bool enabled = (on && capable) || replaying;
    const bool scanner = s.mode() == ObdMode::Scanner;
    factorsBox_->setEnabled(on && capable);
    composite_->setEnabled(on && scanner && !shownComposite_.empty() && !replaying);
    showComposite_->setEnabled(composite_->isEnabled());
    errorsBox_->setEnabled(on && scanner && !replaying);
    errorsDetails_->setEnabled(on && scanner);
    settings_->setEnabled(enabled);
    fileSave_->setEnabled(!replaying && tool_.obd.recorder.exists());
    fileOpen_->setText(replaying ? text("OBD_Close_File") : text("OBD_Open_File"));
    {
        const QSignalBlocker block(fileOpen_);
        fileOpen_->setChecked(replaying);
    }
    track_->setEnabled(replaying);

    bool editing = false;
    // While drawing the rows, the commands list is pointed at the PID of each row in edit mode,
    // with -1 when that PID is not listed. If several rows are edited, the last one wins.
    for (int k = 1; k <= std::min(rows, ObdMaxRows); ++k) {
        drawRow(k);
        editing = editing || s.row(k).editing;
        if (s.row(k).editing) {
            const auto it = std::find(shownCommands_.begin(), shownCommands_.end(), s.row(k).pid);
            const QSignalBlocker block(commands_);
            commands_->setCurrentIndex(it == shownCommands_.end()
                                           ? -1
                                           : static_cast<int>(it - shownCommands_.begin()));
        }
    }
    commandsPanel_->setVisible(editing && !replaying);
    errorsWindow_->refresh();
}

// The fallback dialogs are used when no `chooseFile` hook is set; saving proposes `Scan.obd` in
// the folder.
QString ObdPage::defaultChoice(FileChoice choice, const QString& folder) {
    const QString filter = QStringLiteral("OBD oscilloscope files (*.obd)");
    if (choice == FileChoice::SaveScan) {
        return QFileDialog::getSaveFileName(this, QString(), folder + QStringLiteral("/Scan.obd"),
                                            filter);
    }
    return QFileDialog::getOpenFileName(this, QString(), folder, filter);
}

void ObdPage::saveScanFile() {
    // Without a recording there is nothing to save.
    if (!tool_.obd.recorder.exists()) {
        return;
    }
    const QString folder =
        QString::fromStdString(tool_.obd.recorder.file().parent_path().string());
    // An empty answer, from either the hook or the dialog, counts as cancelled.
    QString target = chooseFile ? chooseFile(FileChoice::SaveScan, folder)
                                : defaultChoice(FileChoice::SaveScan, folder);
    if (target.isEmpty()) {
        return;
    }
    // The extension is appended unless the name already ends with it, in any letter case.
    if (!target.endsWith(QStringLiteral(".obd"), Qt::CaseInsensitive)) {
        target += QStringLiteral(".obd");
    }
    const std::string error = tool_.obd.recorder.saveAs(target.toStdString());
    if (!error.empty()) {
        // A save error is shown through `ask` with no callback to run afterwards.
        tool_.ask(error, false, nullptr);
    }
    markRedraw();
}

void ObdPage::openScanFile(bool down) {
    // Releasing the button closes the replay and redraws at once.
    if (!down) {
        tool_.closeObdScanReplay();
        redrawNow();
        return;
    }
    const auto choose = [this] {
        const QString folder =
            QString::fromStdString(tool_.obd.recorder.file().parent_path().string());
        const QString file = chooseFile ? chooseFile(FileChoice::OpenScan, folder)
                                        : defaultChoice(FileChoice::OpenScan, folder);
        const bool opened = !file.isEmpty() && tool_.openObdScanReplay(file.toStdString());
        if (opened) {
            const QSignalBlocker block(track_);
            // The slider covers 0 to the replay's last position, never below 0. Setting it under a
            // blocker keeps the reset to 0 from calling `showObdScanPosition`.
            track_->setRange(0, std::max(tool_.obdScanReplay()->maxPosition(), 0));
            track_->setValue(0);
        }
        redrawNow();
    };
    // With no recording pending, the file is chosen at once without a question.
    if (!tool_.obd.recorder.exists()) {
        choose();
        return;
    }
    // A recording not saved yet: saved or given up before another file is shown.
    tool_.ask("save the data?", true, [this, choose](bool yes) {
        // Either answer ends with choosing the file: yes saves the recording first, no discards
        // it.
        if (yes) {
            saveScanFile();
        } else {
            tool_.obd.recorder.discard();
        }
        choose();
    });
}

}  // namespace kx
