/*
 * Draws the firmware loader's view in a fixed-size, application-modal dialog, and passes the
 * user's list choice, filters, load and exit on to the loader. Changes in the loader or connection
 * views only mark a redraw pacer, which calls draw() at its own pace; draw() then updates the
 * panel, list, prompt, bar, filters and file fields. Each update writes a widget only when its
 * value differs, and the list and combo boxes are filled under signal blockers so the drawing does
 * not feed back into the loader. The window's visibility follows the view's windowOpen flag, and
 * closing or Escape ask the loader to exit.
 */
#include "gui/t_form_loader.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "gui/named.h"
#include "gui/captions.h"
#include "gui/scheme_colours.h"

namespace kx {
namespace {

using View = FirmwareLoader::View;

// The layout, in pixels of the fixed window.
constexpr int Margin = 8;
// 700 - 2 * 8 = 684 pixels of usable width.
constexpr int InnerWidth = TForm_Loader::DesignWidth - 2 * Margin;
constexpr int TopRowY = 8;
constexpr int RowHeight = 22;
constexpr int ListLabelY = 38;
constexpr int ListY = 58;
constexpr int ListHeight = 200;
constexpr int PromptHeight = 62;
constexpr int PromptGap = 3;
constexpr int BarHeight = 20;
// 58 + 200 + 3 + 62 + 4 + 20 + 6 = 353: the groups sit 6 pixels below the bar, which ends at 347.
constexpr int GroupY = ListY + ListHeight + PromptGap + PromptHeight + 4 + BarHeight + 6;
constexpr int GroupHeight = 100;
// 353 + 100 + 8 = 461; with 28-pixel buttons they end at 489, inside the 500-pixel window.
constexpr int ButtonY = GroupY + GroupHeight + 8;
constexpr int BigPromptPoints = 20;

// The cylinder counts the filter always offers; drawFilters may add the configuration's own count
// in front.
const char* const kCylinderItems[] = {"4", "5", "6", "8"};

// Green and DarkGreen share one colour; Black, and any value the switch does not list, fall
// through to black.
QColor promptColour(View::PromptColour c) {
    switch (c) {
        case View::PromptColour::Blue: return QColor(0, 0, 255);
        case View::PromptColour::Red: return QColor(255, 0, 0);
        case View::PromptColour::Green:
        case View::PromptColour::DarkGreen: return QColor(0, 128, 0);
        case View::PromptColour::Black: break;
    }
    return QColor(0, 0, 0);
}

// Leaves the palette untouched when the role already has the colour, so a redraw with no change
// sets nothing.
void paint(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    if (w->palette().color(role) == colour) {
        return;
    }
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void setTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) {
        edit->setText(text);
    }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TForm_Loader::TForm_Loader(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_Loader"));
    setWindowTitle(captionOf(tool_, "Form_Loader"));
    // A fixed border and no caption buttons: the window is left by its exit button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The main window waits while the loader holds the link.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(DesignWidth, DesignHeight);
    buildControls();

    // The pacer calls draw(); loader and connection changes only mark it, so bursts of changes
    // share one draw.
    redraw_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_Loader_Redraw",
                                            [this] { draw(); });
    links_ += tool_.loader.viewChanged.connect([this] { redraw_->mark(); });
    // The connection's quality percentage is shown here while the main window waits.
    links_ += tool_.connection.viewChanged.connect([this] {
        // Connection changes are drawn only while the window is open or visible, so a hidden
        // loader window is not redrawn for them.
        if (tool_.loader.view().windowOpen || isVisible()) {
            redraw_->mark();
        }
    });
    // Brings the widgets in line with the loader's current view before the first pacer tick.
    draw();
}

// Subscriptions go first so no signal marks a pacer that is being destroyed; the pacer then goes
// before the widgets.
TForm_Loader::~TForm_Loader() {
    links_.clear();
    redraw_.reset();
}

void TForm_Loader::buildControls() {
    auto label = [this](QWidget* parent, const char* key, const QRect& r) {
        auto* l = named(new QLabel(captionOf(tool_, key), parent), key);
        l->setGeometry(r);
        return l;
    };

    label(this, "Label_Connect_Loader", QRect(Margin, TopRowY, 150, RowHeight))
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connectFrame_ = named(new QFrame(this), "Panel_Connect_Loader");
    connectFrame_->setGeometry(Margin + 154, TopRowY, 420, RowHeight);
    connectFrame_->setFrameShape(QFrame::Panel);
    connectFrame_->setFrameShadow(QFrame::Sunken);
    connectFrame_->setAutoFillBackground(true);
    connectPanel_ = named(new QLabel(connectFrame_), "Label_Connect_Loader_Panel");
    connectPanel_->setGeometry(connectFrame_->rect());
    connectPanel_->setAlignment(Qt::AlignCenter);
    percent_ = named(new QLabel(QStringLiteral("0%"), this), "Label_Connect_Loader_PerCent");
    // Starts at 8 + 580 = 588 and is 684 - 580 = 104 wide, ending at 692, the right margin.
    percent_->setGeometry(Margin + 580, TopRowY, InnerWidth - 580, RowHeight);
    percent_->setAlignment(Qt::AlignCenter);
    percent_->setFrameShape(QFrame::Panel);
    percent_->setFrameShadow(QFrame::Sunken);

    listLabel_ = label(this, "Label_Loader_File_List", QRect(Margin, ListLabelY, 300, 18));
    list_ = named(new QListWidget(this), "ListBox_Loader_File_List");
    list_->setGeometry(Margin, ListY, InnerWidth, ListHeight);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::Monospace);
    fixed.setBold(true);
    fixed.setPointSize(9);
    list_->setFont(fixed);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Only user changes reach the loader: drawList blocks the list's signals, a row of -1 (no
        // row) is ignored, and a row the loader already has selected is not sent again.
        if (row >= 0 && row != tool_.loader.view().selected) {
            tool_.loader.selectLine(row);
        }
    });

    promptPanel_ = named(new QFrame(this), "Panel_Loader_Prompt");
    promptPanel_->setFrameShape(QFrame::StyledPanel);
    promptPanel_->setAutoFillBackground(true);
    prompt_ = named(new QLabel(promptPanel_), "Label_Loader_Prompt");
    prompt_->setWordWrap(true);
    prompt_->setMargin(6);

    bar_ = named(new QProgressBar(this), "Gauge_Loader_Transmit");
    bar_->setFormat(QStringLiteral("%p%"));
    bar_->setTextVisible(true);
    // A range of 0 to 1 keeps the bar from the busy display Qt shows for an empty range until
    // drawBar sets the real maximum.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setGeometry(Margin, ListY + ListHeight + PromptGap + PromptHeight + 4, InnerWidth,
                      BarHeight);

    // 684 / 2 - 4 = 338 pixels for each group; the filter group starts at 8 + 338 + 8 = 354.
    const int groupWidth = InnerWidth / 2 - 4;
    auto* fileGroup = named(new QGroupBox(captionOf(tool_, "GroupBox_Loader"), this),
                            "GroupBox_Loader");
    fileGroup->setGeometry(Margin, GroupY, groupWidth, GroupHeight);
    struct Field {
        const char* label;
        const char* edit;
        QLineEdit** out;
    };
    const Field fields[] = {{"Label_Loader_File_Name", "Edit_Loader_File_Name", &fileName_},
                            {"Label_Loader_File_Data", "Edit_Loader_File_Data", &fileDate_},
                            {"Label_Loader_File_Ver", "Edit_Loader_File_Ver", &fileVersion_}};
    // Rows at y 20, 46 and 72; the last ends at 94, inside the 100-pixel group.
    int y = 20;
    for (const Field& f : fields) {
        label(fileGroup, f.label, QRect(8, y, 80, RowHeight));
        auto* edit = named(new QLineEdit(fileGroup), f.edit);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setGeometry(92, y, groupWidth - 100, RowHeight);
        *f.out = edit;
        y += RowHeight + 4;
    }

    filterGroup_ = named(new QGroupBox(captionOf(tool_, "GroupBox_Loader_Filter"), this),
                         "GroupBox_Loader_Filter");
    filterGroup_->setGeometry(Margin + groupWidth + 8, GroupY, InnerWidth - groupWidth - 8,
                              GroupHeight);
    const int filterWidth = filterGroup_->width();
    label(filterGroup_, "Label_Loader_Filter_Device", QRect(8, 20, 140, RowHeight));
    device_ = named(new QComboBox(filterGroup_), "ComboBox_Loader_Filter_Device");
    device_->setGeometry(150, 20, filterWidth - 158, RowHeight);
    label(filterGroup_, "Label_Loader_Filter_Cylinder", QRect(8, 52, 140, RowHeight));
    cylinders_ = named(new QComboBox(filterGroup_), "ComboBox_Loader_Filter_Cylinder");
    cylinders_->setGeometry(150, 52, 60, RowHeight);
    connect(device_, &QComboBox::activated, this,
            [this](int index) { tool_.loader.chooseDevice(index); });
    connect(cylinders_, &QComboBox::activated, this, [this](int index) {
        bool ok = false;
        // Only numeric item texts are passed on; any other text is ignored.
        const int count = cylinders_->itemText(index).toInt(&ok);
        if (ok) {
            tool_.loader.chooseCylinders(count);
        }
    });

    load_ = named(new QPushButton(captionOf(tool_, "Button_Loader_Load"), this),
                  "Button_Loader_Load");
    load_->setGeometry(Margin, ButtonY, 320, 28);
    connect(load_, &QPushButton::clicked, this, [this] { tool_.loader.load(); });
    exit_ = named(new QPushButton(captionOf(tool_, "Button_Loader_Exit"), this),
                  "Button_Loader_Exit");
    exit_->setGeometry(DesignWidth - Margin - 120, ButtonY, 120, 28);
    connect(exit_, &QPushButton::clicked, this, [this] { tool_.loader.exit(); });
}

void TForm_Loader::redrawNow() { redraw_->flush(); }

// Escape does not hide the dialog itself: the loader decides, and draw() hides the window once
// windowOpen is false.
void TForm_Loader::reject() { tool_.loader.exit(); }

void TForm_Loader::closeEvent(QCloseEvent* event) {
    // The window goes when the loader lets the link go, never under a running transfer.
    if (tool_.loader.view().windowOpen) {
        // The close is refused and turned into an exit request; the loader's next view decides
        // whether the window goes.
        event->ignore();
        tool_.loader.exit();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm_Loader::draw() {
    ++draws_;
    const View& v = tool_.loader.view();

    setTextIfChanged(connectPanel_, qs(v.panelText));
    // The panel's scheme pair is its background colour and the next entry is its text colour.
    paint(connectFrame_, QPalette::Window, schemeColour(v.panelPair));
    paint(connectPanel_, QPalette::WindowText, schemeColour(v.panelPair + 1));
    setTextIfChanged(percent_, qs(tool_.connection.view.qualityText));

    drawList();
    drawPrompt();
    drawBar();
    drawFilters();

    setTextIfChanged(fileName_, qs(v.fileDevice));
    setTextIfChanged(fileDate_, qs(v.fileDate));
    setTextIfChanged(fileVersion_, qs(v.fileVersion));
    // A selected index below zero means no file, so Load stays disabled even when the loader
    // allows loading.
    load_->setEnabled(v.loadEnabled && v.selected >= 0);

    if (v.windowOpen && !isVisible()) {
        if (QWidget* owner = parentWidget()) {
            // Centred on the owner's frame only when it is shown, so a window the user moved keeps
            // its place while it stays open.
            move(owner->frameGeometry().center() - rect().center());
        }
        show();
        raise();
        activateWindow();
    } else if (!v.windowOpen && isVisible()) {
        hide();
    }
}

void TForm_Loader::drawList() {
    const View& v = tool_.loader.view();
    std::vector<std::string> lines;
    lines.reserve(v.lines.size());
    for (const auto& line : v.lines) {
        lines.push_back(line.text);
    }
    const QSignalBlocker quiet(list_);
    // The list is cleared and refilled only when the texts differ, so the selection and scroll
    // survive redraws that change nothing.
    if (lines != shownLines_) {
        list_->clear();
        for (const std::string& line : lines) {
            list_->addItem(qs(line));
        }
        shownLines_ = std::move(lines);
    }
    if (list_->currentRow() != v.selected) {
        // A selected index of -1 clears the current row; the blocker keeps this from coming back
        // as a user choice.
        list_->setCurrentRow(v.selected);
    }
    if (list_->isEnabled() != v.listEnabled) {
        list_->setEnabled(v.listEnabled);
        // A list that is ready takes the keys: the arrows choose a file.
        if (v.listEnabled && !v.lines.empty()) {
            list_->setFocus();
        }
    }
}

void TForm_Loader::drawPrompt() {
    const View& v = tool_.loader.view();
    using Mode = FirmwareLoader::PromptMode;
    const bool listMode = v.promptMode == Mode::List;
    // In every mode but the list the prompt takes the place of the list, its label and the bar.
    listLabel_->setVisible(listMode);
    list_->setVisible(listMode);
    bar_->setVisible(listMode);
    const QRect normal(Margin, ListY + ListHeight + PromptGap, InnerWidth, PromptHeight);
    // Covers from the list label (y 38) down to the bar's end: 62 + 200 + 20 + 6 + 20 = 308
    // pixels, ending at 346, before the groups at 353.
    const QRect over(Margin, ListLabelY, InnerWidth,
                     PromptHeight + ListHeight + BarHeight + 6 + (ListY - ListLabelY));
    const QRect place = listMode ? normal : over;
    if (promptPanel_->geometry() != place) {
        promptPanel_->setGeometry(place);
        prompt_->setGeometry(promptPanel_->rect());
    }
    paint(promptPanel_, QPalette::Window,
          palette().color(listMode ? QPalette::Button : QPalette::Window));

    QFont font = prompt_->font();
    // A font size of zero or below in the settings falls back to 9 points.
    const int settingsPoints = tool_.settings.Font_Size > 0 ? tool_.settings.Font_Size : 9;
    font.setBold(true);
    font.setUnderline(v.promptMode == Mode::OldController);
    // OldController and PowerCycle prompts are drawn at 20 points; only OldController is also
    // underlined.
    font.setPointSize(v.promptMode == Mode::OldController || v.promptMode == Mode::PowerCycle
                          ? BigPromptPoints
                          : settingsPoints);
    if (prompt_->font() != font) {
        prompt_->setFont(font);
    }
    const Qt::Alignment align = v.promptMode == Mode::Help
                                    ? Qt::AlignLeft | Qt::AlignTop
                                    : Qt::AlignHCenter | Qt::AlignVCenter;
    if (prompt_->alignment() != align) {
        prompt_->setAlignment(align);
    }
    paint(prompt_, QPalette::WindowText, promptColour(v.promptColour));
    // The texts end their lines with a line feed and a carriage return.
    QString text = qs(v.promptText);
    text.remove(QLatin1Char('\r'));
    setTextIfChanged(prompt_, text.trimmed());
}

void TForm_Loader::drawBar() {
    const View& v = tool_.loader.view();
    // A maximum of zero or below becomes 1, so the bar never gets an empty range.
    const int max = v.progressMax > 0 ? v.progressMax : 1;
    if (bar_->maximum() != max) {
        bar_->setRange(0, max);
    }
    // Keeps the value inside the range: a progress of 150 with a maximum of 100 shows 100, and -5
    // shows 0.
    const int value = std::clamp(v.progress, 0, max);
    if (bar_->value() != value) {
        bar_->setValue(value);
    }
    paint(bar_, QPalette::Highlight,
          v.barColour == View::BarColour::Lime ? QColor(0, 255, 0) : QColor(0, 0, 255));
}

void TForm_Loader::drawFilters() {
    const View& v = tool_.loader.view();
    // The device box is compared by its item texts and refilled only when they differ, under a
    // blocker so activated is not sent.
    filterGroup_->setEnabled(v.filterEnabled);
    {
        const QSignalBlocker quiet(device_);
        QStringList items;
        for (const std::string& item : v.deviceItems) {
            items << qs(item);
        }
        QStringList shown;
        for (int i = 0; i < device_->count(); ++i) {
            shown << device_->itemText(i);
        }
        if (items != shown) {
            device_->clear();
            device_->addItems(items);
        }
        if (device_->currentIndex() != v.deviceIndex) {
            device_->setCurrentIndex(v.deviceIndex);
        }
    }
    const QSignalBlocker quiet(cylinders_);
    // The choices, and a count of the configuration that is none of them (shown, not chosen).
    QStringList items;
    for (const char* item : kCylinderItems) {
        items << QString::fromUtf8(item);
    }
    const QString current = qs(v.cylinderText);
    // A count that is none of the choices goes first: "3" gives 3, 4, 5, 6, 8 with index 0, while
    // "6" keeps the list and picks index 3.
    if (!current.isEmpty() && !items.contains(current)) {
        items.prepend(current);
    }
    QStringList shown;
    for (int i = 0; i < cylinders_->count(); ++i) {
        shown << cylinders_->itemText(i);
    }
    if (items != shown) {
        cylinders_->clear();
        cylinders_->addItems(items);
    }
    // An empty or missing text gives -1, which leaves the box with no current item.
    const int index = cylinders_->findText(current);
    if (cylinders_->currentIndex() != index) {
        cylinders_->setCurrentIndex(index);
    }
}

}  // namespace kx
