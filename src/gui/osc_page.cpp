/*
 * Shows an oscilloscope picture of live data or of up to two replayed recordings, plus the
 * controls to start and stop, record to a file, load, clear, set the grid and scales, and pick
 * which signals each slot shows. Decoded live-data replies reach liveSample, which appends to
 * traces_. Scroll bars and file loads go through tool_.replay, and readReplay then refills
 * traces_. draw packs settings and slot state into an OscPicture, and paintOscPicture renders it
 * into image_, which OscImageView paints. Handlers share traces_, cursor_, latest_, geometry_ and
 * the Start and Record toggle states, and they only call markRedraw; the pacer decides when draw
 * runs.
 */
#include "gui/osc_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "gui/named.h"
#include "gui/captions.h"
#include "gui/scheme_colours.h"
#include "recording/osc_csv.h"

namespace kx {

namespace {

// Colour scheme entries of the traces, in the page's order of the signals, and of the scale
// columns.
constexpr std::array<int, OscSignalCount> TraceColours{0, 22, 20, 9, 10, 7, 6, 3};
// Scheme colour entries of the scale columns and their headers: injection at the far left, rpm
// beside it, pressure and temperature at the right. A temperature row switches to LambdaColour
// where the scale labels flag it as a lambda row.
constexpr int InjectionScaleColour = 21;
constexpr int RpmColour = 0;
constexpr int PressureColour = 4;
constexpr int TemperatureColour = 8;
constexpr int LambdaColour = 3;

// The control strip under the picture is ControlRows rows of RowHeight plus a Margin above and
// below: 6 * 22 + 2 * 2 = 136 pixels, which build takes off the page height. ScrollWidth also
// fixes where the scale spin boxes start.
constexpr int Margin = 2;
constexpr int RowHeight = 22;
constexpr int ControlRows = 6;
constexpr int ScrollWidth = 216;

// A click on a widget runs an action (the file-name edits select their slot).
class ClickFilter : public QObject {
public:
    // The filter is parented to the page, so Qt deletes it with the page.
    ClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    // Runs the action on a press of any mouse button, then returns the base result (false), so the
    // line edit still receives the click.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            action_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

void paintText(QPainter& p, const QRect& box, const QString& text, const QColor& colour) {
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// QString::fromStdString reads the bytes as UTF-8.
QString fromStd(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The picture: shows what the page drew; a click places the cursor.
class OscImageView : public QWidget {
public:
    // The view is a child of the page it refers to, so it is destroyed together with the page.
    OscImageView(OscPage& page, QWidget* parent) : QWidget(parent), page_(page) {
        setObjectName(QStringLiteral("Image_OSC"));
        setCursor(Qt::CrossCursor);
    }

protected:
    // The image is drawn unscaled at the origin. Where the widget is larger than image_, the rest
    // keeps the widget's background.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, page_.image_);
    }
    // A resize recomputes the geometry through layOut, which is rebuild(true). Live points survive
    // only if the capacity stays the same.
    void resizeEvent(QResizeEvent*) override { page_.layOut(); }
    void mousePressEvent(QMouseEvent* e) override { pick(e); }
    // Without mouse tracking, Qt sends move events only while a button is held. Dragging with the
    // left button keeps moving the cursor.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) {
            pick(e);
        }
    }

private:
    // Only x matters. The widget x is shifted by OscGeometry::Left into plot coordinates, so a
    // click at Left + 10 asks for plot x 10. Clicks left of the plot give negative values, which
    // placeCursor clamps.
    void pick(QMouseEvent* e) {
        page_.placeCursor(e->position().toPoint().x() - OscGeometry::Left);
    }
    OscPage& page_;
};

// The image is reallocated only when its size changes, and it is at least 1×1 even for an empty
// widget. Its height is the plot geometry plus OscHeaderBand for the column headers.
void paintOscPicture(QImage& image, const OscPicture& pic, const OscTraces& traces) {
    const OscGeometry& g = pic.geometry;
    const QSize size(std::max(g.width, 1), std::max(g.height + OscHeaderBand, 1));
    if (image.size() != size) {
        image = QImage(size, QImage::Format_RGB32);
    }
    image.fill(pic.background);
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);

    // Column headers in the band above the picture.
    const int w = g.width;
    // The header boxes use the same x spans as the scale labels below: 0–25 and 25–70 on the left,
    // w−62 and w−30 on the right.
    paintText(p, QRect(0, 2, 25, 16), pic.headers[0], schemeOnColour(InjectionScaleColour));
    paintText(p, QRect(25, 2, 45, 16), pic.headers[1], schemeOnColour(RpmColour));
    paintText(p, QRect(w - 62, 2, 32, 16), pic.headers[2], schemeOnColour(PressureColour));
    paintText(p, QRect(w - 30, 2, 30, 16), QStringLiteral("°C"), schemeOnColour(TemperatureColour));
    // With unusable geometry only the background and the headers are drawn; everything after works
    // below the header band.
    if (!g.usable()) {
        return;
    }
    p.translate(0, OscHeaderBand);

    // Frame and ticks.
    const int ph = g.plotHeight;
    const int r = g.right;
    p.setPen(QPen(Qt::black, 2));
    // Left, bottom and right sides only; the top of the frame stays open.
    const QPoint frame[] = {{25, 10}, {25, ph + 20}, {r + 32, ph + 20}, {r + 32, 10}};
    p.drawPolyline(frame, 4);
    p.setPen(QPen(Qt::black, 1));
    // Eleven ticks, k = 0..10, centred on the frame lines at x = 25 and x = r + 32, on both sides.
    for (int k = 0; k <= 10; ++k) {
        const int y = g.gridRowY(k) + OscGeometry::Top;
        p.drawLine(22, y, 28, y);
        p.drawLine(r + 29, y, r + 35, y);
    }

    // Scale labels, each with its middle on its grid line.
    const OscScaleLabels labels = oscScaleLabels(pic.scales, pic.lambda);
    const int labelHeight = 12;
    for (int k = 0; k <= 10; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // Centres the 12-pixel label on its tick. With gridRowY(k) = 40, the label spans Top + 34
        // to Top + 46.
        const int top = OscGeometry::Top + g.gridRowY(k) - labelHeight / 2;
        paintText(p, QRect(0, top, 25, labelHeight), fromStd(labels.injection[i]),
                  schemeOnColour(InjectionScaleColour));
        paintText(p, QRect(25, top, 35, labelHeight), fromStd(labels.rpm[i]),
                  schemeOnColour(RpmColour));
        paintText(p, QRect(w - 62, top, 32, labelHeight), fromStd(labels.pressure[i]),
                  schemeOnColour(PressureColour));
        // The temperature column's colour is chosen per row, so lambda rows stand out in the same
        // column.
        paintText(p, QRect(w - 30, top, 30, labelHeight), fromStd(labels.temperature[i]),
                  schemeOnColour(labels.lambdaRow[i] ? LambdaColour : TemperatureColour));
    }

    // The plot, clipped to its bitmap.
    p.translate(OscGeometry::Left, OscGeometry::Top);
    // After the translation the plot's origin is at (Left, Top). The clip keeps traces that leave
    // the plot off the scale columns; ph + 1 includes the bottom row.
    p.setClipRect(0, 0, g.plotWidth, ph + 1);
    // Without antialiasing, the dotted grid and the traces fall on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The grid has eleven dotted horizontal lines, the two edge columns and nine interior
    // verticals from verticalLine(1..9).
    if (pic.grid) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        for (int k = 0; k <= 10; ++k) {
            p.drawLine(0, g.gridRowY(k), g.plotWidth - 1, g.gridRowY(k));
        }
        p.drawLine(0, 0, 0, ph);
        for (int k = 1; k <= 9; ++k) {
            p.drawLine(g.verticalLine(k), 0, g.verticalLine(k), ph);
        }
        p.drawLine(g.plotWidth - 1, 0, g.plotWidth - 1, ph);
    }

    // A polyline needs at least two points, so with last below 1 (empty or a single point) no
    // trace is drawn.
    const int last = traces.last();
    if (last >= 1) {
        const OscPlotScale scale(g, pic.scales, pic.lambda);
        // One buffer of last + 1 points is reused for every slot and signal.
        std::vector<QPoint> line(static_cast<std::size_t>(last) + 1);
        for (const OscSlotPen& pen : oscSlotsToDraw(pic.live, pic.slot1Loaded, pic.slot2Loaded)) {
            const auto& points = traces.points(pen.slot);
            // A slot holding fewer than last + 1 points is skipped entirely, not drawn in part.
            if (static_cast<int>(points.size()) <= last) {
                continue;
            }
            // Slot 2 uses the second visibility set; any other slot uses the first.
            const OscVisibility& visible = pic.visible[pen.slot == 2 ? 1 : 0];
            for (const OscSignalInfo& info : oscSignals()) {
                const auto s = static_cast<std::size_t>(info.signal);
                if (!visible[s]) {
                    continue;
                }
                for (int k = 0; k <= last; ++k) {
                    const auto at = static_cast<std::size_t>(k);
                    line[at] = QPoint(g.pointX(k),
                                      scale.row(info.signal, oscValue(points[at], info.field)));
                }
                // Solid pens are 2 pixels wide. The other pen is a 1-pixel dash-dot line, so the
                // two slots can be told apart.
                p.setPen(QPen(schemeOnColour(TraceColours[s]), pen.solid ? 2 : 1,
                              pen.solid ? Qt::SolidLine : Qt::DashDotLine));
                p.drawPolyline(line.data(), last + 1);
            }
        }
    }
    // draw passes −1 while live, so the cursor line appears only over a replay, and only within
    // 0..last.
    if (pic.cursor >= 0 && pic.cursor <= last) {
        p.setPen(QPen(QColor(64, 64, 64), 1, Qt::DashLine));
        const int x = g.pointX(pic.cursor);
        p.drawLine(x, 0, x, ph);
    }
}

// Order matters here. The pacer must exist before build, because applyTexts calls markRedraw.
// build must create view_ before layOut reads its size. layOut must set geometry_ and traces_
// before the first draw.
OscPage::OscPage(Tool& tool, QWidget* panel) : QWidget(panel), tool_(tool) {
    setObjectName(QStringLiteral("OscPage_OSC"));
    // The page fills its panel. build derives every control position and the picture's height from
    // this size.
    setGeometry(0, 0, panel->width(), panel->height());
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_OSC_Redraw",
                                           [this] { draw(); });
    build();
    applyTexts();

    // Points come after decoded live-data replies only; the picture follows at the page's pace.
    links_ += tool_.liveData.replyDecoded.connect([this] { liveSample(); });
    links_ += tool_.recording.blockWritten.connect([this] { blockWritten(); });
    // A stop for any reason unticks Record without running recordToggled.
    links_ += tool_.recording.stopped.connect([this](OscRecorder::StopReason) { releaseRecord(); });
    // A configuration change can change the lambda scale, so geometry and texts are rebuilt while
    // live points are kept.
    links_ += tool_.configurationChanged.connect([this] { rebuild(true); });
    Timer& recTimer = tool_.timer(TimerId::OscRecord);
    // The OscRecord timer works one-shot: it hides the rec label. blockWritten restarts it on each
    // block, so the label stays lit while blocks keep arriving.
    recTimer.setHandler([this] {
        tool_.timer(TimerId::OscRecord).stop();
        recLabel_->hide();
    });
    // At start-up slot 1 is active, nothing loaded, slot 2 sees what slot 1 sees.
    tool_.replay.select(1);
    layOut();
    draw();
}

// The timer handler, the signal connections and the pacer's callback all capture this. They are
// stopped and dropped before the child widgets go.
OscPage::~OscPage() {
    tool_.timer(TimerId::OscRecord).stop();
    tool_.timer(TimerId::OscRecord).setHandler(nullptr);
    links_.clear();
    pacer_.reset();
}

// For example, a page 600 pixels tall gives a picture 600 − 136 = 464 pixels tall, with the
// controls below it.
void OscPage::build() {
    const int controlsHeight = ControlRows * RowHeight + 2 * Margin;
    const int imageHeight = height() - controlsHeight;
    view_ = new OscImageView(*this, this);
    view_->setGeometry(0, 0, width(), imageHeight);

    int y = imageHeight + Margin;
    int x = Margin;
    // Places each button at the running x and moves x on by its width plus 4, so the first row is
    // laid out left to right in creation order.
    const auto button = [this, &x, &y](const char* name, int w, bool toggle) {
        auto* b = named(new QPushButton(this), name);
        b->setCheckable(toggle);
        b->setGeometry(x, y, w, RowHeight - 2);
        x += w + 4;
        return b;
    };
    start_ = button("Button_OSC_StartStop", 70, true);
    connect(start_, &QPushButton::toggled, this, [this](bool down) { startToggled(down); });
    record_ = button("Button_OSC_Record", 70, true);
    connect(record_, &QPushButton::toggled, this, [this](bool down) { recordToggled(down); });
    // The rec label sits between Record and From file. It stays hidden until live starts with
    // Record down or a block is written.
    recLabel_ = named(new QLabel(QStringLiteral("rec"), this), "Label_OSC_Record");
    recLabel_->setGeometry(x, y, 28, RowHeight - 2);
    recLabel_->setAlignment(Qt::AlignCenter);
    recLabel_->setAutoFillBackground(true);
    recLabel_->hide();
    x += 32;
    fromFile_ = button("Button_OSC_FromFile", 80, false);
    connect(fromFile_, &QPushButton::clicked, this, [this] { loadFromFile(); });
    clear_ = button("Button_OSC_Clear", 60, false);
    connect(clear_, &QPushButton::clicked, this, [this] { clearAll(); });

    Settings_Class& s = tool_.settings;
    x += 8;
    // The grid only changes the drawing, not the geometry, so a redraw is enough.
    gridBox_ = named(new QCheckBox(this), "CheckBox_OSC_View_Grid");
    gridBox_->setGeometry(x, y, 60, RowHeight - 2);
    gridBox_->setChecked(s.OSC_View_Grid);
    connect(gridBox_, &QCheckBox::toggled, this, [this](bool on) {
        tool_.settings.OSC_View_Grid = on;
        markRedraw();
    });
    x += 62;
    stepLabel_ = named(new QLabel(this), "Label_OSC_Step_Grid");
    stepLabel_->setGeometry(x, y, 56, RowHeight - 2);
    x += 58;
    // The slider runs from 1 to 7 and starts at oscGridStep of the stored setting. A change stores
    // the slider value and calls rebuild(false), which always resets traces_, so live points are
    // dropped.
    step_ = named(new QSlider(Qt::Horizontal, this), "TrackBar_OSC_Step_Grid");
    step_->setRange(1, 7);
    step_->setPageStep(1);
    step_->setValue(oscGridStep(s.OSC_Step_Grid));
    step_->setGeometry(x, y, 84, RowHeight - 2);
    connect(step_, &QSlider::valueChanged, this, [this](int v) {
        tool_.settings.OSC_Step_Grid = v;
        rebuild(false);
    });
    x += 88;
    // The one-pixel label takes the rest of the first row.
    onePixel_ = named(new QLabel(this), "Label_OSC_One_Pixel");
    onePixel_->setGeometry(x, y, width() - x - Margin, RowHeight - 2);

    // The two slots: file name (a click makes the slot active) and scroll bar.
    for (int n = 0; n < 2; ++n) {
        // Each slot gets its own row under the first one.
        y += RowHeight;
        auto* edit = named(new QLineEdit(this), n == 0 ? "Edit_OSC_FileName_1"
                                                       : "Edit_OSC_FileName_2");
        edit->setReadOnly(true);
        edit->setGeometry(Margin, y, 150, RowHeight - 2);
        // A click on the read-only name makes slot n + 1 the active one, unless live or recording
        // (see selectSlot).
        edit->installEventFilter(new ClickFilter(this, [this, n] { selectSlot(n + 1); }));
        names_[static_cast<std::size_t>(n)] = edit;
        auto* bar = named(new QScrollBar(Qt::Horizontal, this),
                          n == 0 ? "TrackBar_OSC_1" : "TrackBar_OSC_2");
        bar->setGeometry(Margin + 154, y + 2, ScrollWidth, RowHeight - 6);
        // The bar stays disabled with an empty range until refreshControls finds a file loaded in
        // its slot.
        bar->setEnabled(false);
        bar->setRange(0, 0);
        // Moving a bar selects its slot, scrolls the replay there, re-reads the points and
        // redraws. The loadingBoxes_ check drops changes made while the check boxes are being
        // loaded.
        connect(bar, &QScrollBar::valueChanged, this, [this, n](int v) {
            if (loadingBoxes_) {
                return;
            }
            selectSlot(n + 1);
            tool_.replay.scrollTo(n + 1, static_cast<std::uint64_t>(v));
            readReplay();
            markRedraw();
        });
        scrolls_[static_cast<std::size_t>(n)] = bar;
    }
    // The box is enabled only when both slots are loaded. It writes editBoth straight into the
    // replay.
    both_ = named(new QCheckBox(this), "CheckBox_OSC_File_Both");
    both_->setEnabled(false);
    connect(both_, &QCheckBox::toggled, this,
            [this](bool on) { tool_.replay.editBoth = on; });

    // Eight visibility boxes in three columns, each with the readouts of slot 1 and slot 2
    // beside it; "both" in the last cell.
    const int boxesTop = y + RowHeight + 2;
    // The temperatures' long captions stand in the first two columns.
    const int wideCell = (width() - 2 * Margin) * 36 / 100;
    const int readoutWidth = 36;
    // Cell i is in column i % 3 and row i / 3. Index OscSignalCount, the cell after the last
    // signal, holds the "both" box.
    const auto cell = [&](std::size_t i) {
        return QPoint(Margin + static_cast<int>(i % 3) * wideCell,
                      boxesTop + static_cast<int>(i / 3) * RowHeight);
    };
    const auto cellWidth = [&](std::size_t i) {
        return i % 3 < 2 ? wideCell : width() - 2 * Margin - 2 * wideCell;
    };
    both_->setGeometry(QRect(cell(OscSignalCount), QSize(cellWidth(OscSignalCount), RowHeight - 2)));
    for (const OscSignalInfo& info : oscSignals()) {
        const auto i = static_cast<std::size_t>(info.signal);
        const int cx = cell(i).x();
        const int cy = cell(i).y();
        // The box leaves room for two readouts, each 36 pixels plus a 1-pixel gap, and 6 more
        // pixels.
        const int boxWidth = cellWidth(i) - 2 * (readoutWidth + 1) - 6;
        auto* box = named(new QCheckBox(this), info.checkBox);
        box->setGeometry(cx, cy, boxWidth, RowHeight - 2);
        QPalette palette = box->palette();
        // The box's text takes its trace's colour, so each box matches its line in the picture.
        palette.setColor(QPalette::WindowText, schemeOnColour(TraceColours[i]));
        box->setPalette(palette);
        connect(box, &QCheckBox::toggled, this, [this] { visibilityEdited(); });
        boxes_[i] = box;
        for (std::size_t n = 0; n < 2; ++n) {
            // The readout's object name is "Label_OSC_Readout_", the slot number, "_", and the
            // check box's object name without its first 13 characters.
            const std::string name = std::string("Label_OSC_Readout_") + std::to_string(n + 1) +
                                     "_" + std::string(info.checkBox).substr(13);
            auto* readout = new QLabel(this);
            readout->setObjectName(QString::fromStdString(name));
            readout->setGeometry(cx + boxWidth + static_cast<int>(n) * (readoutWidth + 1), cy,
                                 readoutWidth, RowHeight - 2);
            readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            readout->setFrameShape(QFrame::Panel);
            readout->setFrameShadow(QFrame::Sunken);
            // readouts_[n] belongs to slot n + 1; [i] is the signal.
            readouts_[n][i] = readout;
        }
    }

    // The full scales, two beside each slot's scroll bar.
    struct ScaleEdit {
        const char* name;
        int low;
        int high;
        int step;
        // Points at the settings field the spin box edits.
        int Settings_Class::*field;
    };
    // The order must match the scales table in applyTexts: injection, rpm, temperature, pressure.
    const ScaleEdit edits[] = {
        {"UpDown_OSC_Max_mls", 1, 32, 1, &Settings_Class::OSC_Max_mls},
        {"UpDown_OSC_Max_RPM", 500, 8000, 100, &Settings_Class::OSC_Max_RPM},
        {"UpDown_OSC_Max_Deg", 1, 1540, 10, &Settings_Class::OSC_Max_Deg},
        {"UpDown_OSC_Max_Bar", 1, 255, 10, &Settings_Class::OSC_Max_Bar},
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        const ScaleEdit& e = edits[i];
        // Two edits per row, 136 pixels apart, right of the scroll bars, on the two slot rows. For
        // i = 3: x = 2 + 154 + 216 + 4 + 136 = 512, on the second slot row.
        x = Margin + 154 + ScrollWidth + 4 + static_cast<int>(i % 2) * 136;
        y = imageHeight + Margin + static_cast<int>(1 + i / 2) * RowHeight;
        auto* label = new QLabel(this);
        label->setGeometry(x, y, 72, RowHeight - 2);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        scaleLabels_[i] = label;
        auto* spin = named(new QSpinBox(this), e.name);
        spin->setRange(e.low, e.high);
        spin->setSingleStep(e.step);
        // The value is set before the connect, so building the page does not rebuild it. QSpinBox
        // clamps a stored value that is out of range.
        spin->setValue(tool_.settings.*(e.field));
        spin->setGeometry(x + 76, y, 58, RowHeight - 2);
        // Each scale change writes the setting and rebuilds. Live points stay if the capacity is
        // unchanged.
        connect(spin, &QSpinBox::valueChanged, this, [this, field = e.field](int v) {
            tool_.settings.*field = v;
            rebuild(true);
        });
        scaleEdits_[i] = spin;
    }
    // Runs only once every box, bar and edit exists, because both touch all of them.
    loadCheckBoxes();
    refreshControls();
}

void OscPage::applyTexts() {
    const auto text = [this](const char* key) { return captionOf(tool_, key); };
    // The Start button's caption follows its toggle state, so reapplying texts while live keeps
    // "Stop".
    start_->setText(text(start_->isChecked() ? "Button_OSC_Stop" : "Button_OSC_Start"));
    start_->setToolTip(text("Button_OSC_StartStop_Hint"));
    record_->setText(text("Button_OSC_Record"));
    record_->setToolTip(text("Button_OSC_Record_Hint"));
    fromFile_->setText(text("Button_OSC_FromFile"));
    fromFile_->setToolTip(text("Button_OSC_FromFile_Hint"));
    clear_->setText(text("Button_OSC_Clear"));
    clear_->setToolTip(text("Button_OSC_Clear_Hint"));
    both_->setText(text("CheckBox_OSC_File_Both"));
    gridBox_->setText(text("Label_CLB_Grid"));
    gridBox_->setToolTip(text("OSC_View_Grid_Hint"));
    stepLabel_->setText(text("Label_OSC_Step_Grid"));
    step_->setToolTip(text("OSC_Step_Grid_Hint"));
    for (const OscSignalInfo& info : oscSignals()) {
        boxes_[static_cast<std::size_t>(info.signal)]->setText(text(info.checkBox));
    }
    // Captions and hints in the same order as scaleLabels_ and scaleEdits_.
    const std::array<std::pair<const char*, const char*>, 4> scales{{
        {"GroupBox_OSC_Injection", "OSC_Max_Mls_Hint"},
        {"GroupBox_OSC_RPM", "OSC_Max_RPM_Hint"},
        {"GroupBox_OSC_Temperature", "OSC_Max_Deg_Hint"},
        {"GroupBox_OSC_Pressure", "OSC_Max_Bar_Hint"},
    }};
    for (std::size_t i = 0; i < scales.size(); ++i) {
        scaleLabels_[i]->setText(text(scales[i].first));
        scaleEdits_[i]->setToolTip(text(scales[i].second));
    }
    // The division time is shown in seconds: 200 ms gives "0.2" followed by the long seconds
    // caption.
    const int ms = oscDivisionMs(tool_.settings.OSC_Step_Grid);
    onePixel_->setText(QString::number(ms / 1000.0) + QLatin1Char(' ') + text("Dim_Sec_Long"));
    // The picture's headers come from captions, so new texts need a redraw. rebuild also calls
    // applyTexts, so every rebuild marks one.
    markRedraw();
}

void OscPage::setShown(bool shown) {
    shown_ = shown;
    if (shown) {
        // What came in while the page was away, at once.
        redrawNow();
    }
}

// While the page is neither shown nor visible, marks are dropped. setShown(true) calls redrawNow
// to catch up.
void OscPage::markRedraw() {
    if (shown_ || isVisible()) {
        pacer_->mark();
    }
}

void OscPage::redrawNow() { pacer_->flush(); }

void OscPage::layOut() { rebuild(true); }

// The view anew after a change of size, scale or grid step: a live trace keeps its points when
// the screen still holds as many; a replay is read again from its scroll positions.
void OscPage::rebuild(bool keepLive) {
    // The geometry comes from the view's size without the header band, at the current grid step.
    const int step = oscGridStep(tool_.settings.OSC_Step_Grid);
    geometry_ = oscGeometry(view_->width(), view_->height() - OscHeaderBand, step);
    // Live points are kept only when asked, when the capacity is the same and when the traces are
    // live. A replay is always reset here and read again below.
    if (!keepLive || geometry_.capacity != traces_.capacity() || !traces_.live()) {
        traces_.reset(geometry_.capacity);
    }
    const OscSlot& one = tool_.replay.slot(1);
    const OscSlot& two = tool_.replay.slot(2);
    // Slot 1 counts only when it holds a file, not the live view; slot 2 counts whenever it is
    // loaded.
    if ((one.loaded && !one.live) || two.loaded) {
        readReplay();
    }
    applyTexts();
}

void OscPage::readReplay() {
    // One point more than the screen's capacity, so that the replay spans the full width.
    const OscReplayData data =
        tool_.replay.read(static_cast<std::size_t>(geometry_.capacity) + 1);
    // Each non-empty error is shown on its own; empty entries are skipped.
    for (const std::string& error : data.errors) {
        if (!error.empty()) {
            showError(error);
        }
    }
    traces_.showReplay(data);
    refreshReadouts();
}

// pointAt maps the plot x to a point index bounded by the last point. Clamping at 0 keeps the
// cursor valid for clicks left of the plot and for an empty trace.
void OscPage::placeCursor(int plotX) {
    cursor_ = std::max(0, geometry_.pointAt(plotX, traces_.last()));
    refreshReadouts();
    markRedraw();
}

// A replay counts only while Start is up.
bool OscPage::replaying() const {
    const OscSlot& one = tool_.replay.slot(1);
    const OscSlot& two = tool_.replay.slot(2);
    return !start_->isChecked() && ((one.loaded && !one.live) || two.loaded);
}

// While live, slot 1 shows latest_ and slot 2 stays blank. Otherwise each slot shows its point at
// the cursor, clamped to the last point. A slot without a sample gets empty texts, which clear its
// readouts.
void OscPage::refreshReadouts() {
    const bool live = start_->isChecked();
    std::array<std::string, OscSignalCount> active{};
    for (std::size_t n = 0; n < 2; ++n) {
        std::array<std::string, OscSignalCount> texts{};
        const int slot = static_cast<int>(n) + 1;
        std::optional<OscSample> sample;
        if (live) {
            if (slot == 1) {
                sample = latest_;
            }
        } else if (traces_.last() >= 0) {
            const int k = std::min(cursor_, traces_.last());
            const auto& points = traces_.points(slot);
            if (k >= 0 && static_cast<std::size_t>(k) < points.size()) {
                sample = points[static_cast<std::size_t>(k)];
            }
        }
        if (sample) {
            texts = oscReadouts(*sample, tool_.replay.visibility(slot));
        }
        // Any active slot other than 2 counts as slot 1. Its texts are the ones passed on through
        // replayReadoutsChanged.
        if (slot == (tool_.replay.activeSlot() == 2 ? 2 : 1)) {
            active = texts;
        }
        for (std::size_t i = 0; i < OscSignalCount; ++i) {
            const QString text = fromStd(texts[i]);
            // Only labels whose text changed are set, since this runs after every live sample.
            if (readouts_[n][i]->text() != text) {
                readouts_[n][i]->setText(text);
            }
        }
    }
    const bool replay = replaying();
    // Outside a replay the published readouts are empty.
    if (!replay) {
        active = {};
    }
    // The signal fires only when the replay state or the active slot's texts change, not on every
    // call.
    if (replay != wasReplaying_ || active != replayReadouts_) {
        wasReplaying_ = replay;
        replayReadouts_ = active;
        emit replayReadoutsChanged();
    }
}

// Each draw builds the picture afresh from the settings, the configuration's lambda type, slot
// state, visibility and captions, so draw needs no state of its own beyond traces_ and cursor_.
void OscPage::draw() {
    OscPicture pic;
    pic.geometry = geometry_;
    pic.scales = oscScaleSettingsOf(tool_.settings);
    pic.lambda = oscLambdaScale(tool_.configuration.Liambda_Type);
    pic.grid = tool_.settings.OSC_View_Grid;
    pic.live = start_->isChecked();
    const OscSlot& one = tool_.replay.slot(1);
    const OscSlot& two = tool_.replay.slot(2);
    pic.slot1Loaded = one.loaded && !one.live;
    pic.slot2Loaded = two.loaded && !two.live;
    pic.visible = {tool_.replay.visibility(1), tool_.replay.visibility(2)};
    // Live pictures get cursor −1, which paintOscPicture skips.
    pic.cursor = pic.live ? -1 : std::min(cursor_, traces_.last());
    pic.background = palette().color(QPalette::Window);
    pic.headers = {captionOf(tool_, "Dim_MS_Short"), captionOf(tool_, "Dim_RPM_Short"),
                   captionOf(tool_, "Dim_Bar_Long")};
    paintOscPicture(image_, pic, traces_);
    view_->update();
}

// Replies that arrive while Start is up are dropped. latest_ keeps the sample for the readouts as
// well as appending it to the traces.
void OscPage::liveSample() {
    if (!start_->isChecked()) {
        return;
    }
    latest_ = oscSampleFromLive(tool_.liveData.live);
    traces_.appendLive(*latest_);
    refreshReadouts();
    markRedraw();
}

// The flag and the signal blockers together keep visibilityEdited from writing back a half-loaded
// set. The boxes show the active slot's visibility; any slot but 2 counts as 1.
void OscPage::loadCheckBoxes() {
    loadingBoxes_ = true;
    const int active = tool_.replay.activeSlot();
    const OscVisibility visible = tool_.replay.visibility(active == 2 ? 2 : 1);
    for (std::size_t i = 0; i < OscSignalCount; ++i) {
        const QSignalBlocker block(boxes_[i]);
        boxes_[i]->setChecked(visible[i]);
    }
    loadingBoxes_ = false;
}

// Collects all boxes into one set and hands it to the replay in one call.
void OscPage::visibilityEdited() {
    if (loadingBoxes_) {
        return;
    }
    OscVisibility visible{};
    for (std::size_t i = 0; i < OscSignalCount; ++i) {
        visible[i] = boxes_[i]->isChecked();
    }
    tool_.replay.setVisibility(visible);
    refreshReadouts();
    markRedraw();
}

// Slots cannot be switched while live or recording. When they can, the boxes, controls, readouts
// and picture all follow the newly active slot.
void OscPage::selectSlot(int n) {
    if (start_->isChecked() || record_->isChecked()) {
        return;
    }
    tool_.replay.select(n);
    loadCheckBoxes();
    refreshControls();
    refreshReadouts();
    markRedraw();
}

// The active slot's name turns lime only when neither Start nor Record is down.
void OscPage::refreshControls() {
    const OscReplay& replay = tool_.replay;
    const bool start = start_->isChecked();
    const bool rec = record_->isChecked();
    for (int n = 0; n < 2; ++n) {
        QLineEdit* edit = names_[static_cast<std::size_t>(n)];
        QPalette palette = edit->palette();
        const bool lime = !start && !rec && replay.activeSlot() == n + 1;
        palette.setColor(QPalette::Base, lime ? QColor(0, 255, 0) : QPalette().color(QPalette::Base));
        edit->setPalette(palette);
        const OscSlot& slot = replay.slot(n + 1);
        QScrollBar* bar = scrolls_[static_cast<std::size_t>(n)];
        const bool fromFile = slot.loaded && !slot.live;
        bar->setEnabled(fromFile);
        // Blocked so that setting the range and value does not scroll the replay or re-read it.
        const QSignalBlocker block(bar);
        // The bar covers range − 1 positions, capped at INT_MAX. For example, range 5000 gives
        // 0..4999; a slot that is not from a file, or has range 0, gets 0..0.
        const int range = fromFile && slot.range > 0 ? static_cast<int>(std::min<std::uint64_t>(
                                                           slot.range - 1, 0x7FFFFFFF))
                                                     : 0;
        bar->setRange(0, range);
        // One page step is a screenful of points, at least 1.
        bar->setPageStep(std::max(1, geometry_.capacity));
        bar->setValue(static_cast<int>(std::min<std::uint64_t>(slot.scroll, 0x7FFFFFFF)));
    }
    both_->setEnabled(replay.bothLoaded());
    // When both slots are no longer loaded, "both" is unticked without a signal.
    if (!replay.bothLoaded() && both_->isChecked()) {
        const QSignalBlocker block(both_);
        both_->setChecked(false);
    }
}

// Sets Start without running startToggled, then updates the caption and the recording's running
// state to match.
void OscPage::setStart(bool down) {
    const QSignalBlocker block(start_);
    start_->setChecked(down);
    start_->setText(captionOf(tool_, down ? "Button_OSC_Stop" : "Button_OSC_Start"));
    tool_.recording.setRunning(down);
}

// Pressing Start clears everything, puts the replay into live mode and starts empty traces. The
// rec label shows red when Record is already down. setStart then runs the recording. Record is
// locked while live.
void OscPage::startToggled(bool down) {
    if (down) {
        clearAll();
        tool_.replay.startLive();
        traces_.reset(geometry_.capacity);
        latest_.reset();
        QPalette palette = recLabel_->palette();
        palette.setColor(QPalette::Window, Qt::red);
        recLabel_->setPalette(palette);
        recLabel_->setVisible(record_->isChecked());
    } else {
        recLabel_->hide();
    }
    setStart(down);
    record_->setEnabled(!down);
    loadCheckBoxes();
    refreshControls();
    refreshReadouts();
    markRedraw();
}

// The file proposal is the remembered folder joined with the remembered name.
QString OscPage::proposal() const {
    const Settings_Class& s = tool_.settings;
    return fromStd((std::filesystem::path(s.OSC_File_Path) / s.OSC_File_Name).string());
}

// Used when no chooseFile is set. The Qt dialogs return an empty string when cancelled.
QString OscPage::defaultChoice(FileChoice choice, const QString& proposal) {
    const QString filter = QStringLiteral("oscilloscope files (*.osc)");
    switch (choice) {
        case FileChoice::OpenRecording:
            return QFileDialog::getOpenFileName(this, captionOf(tool_, "Button_OSC_FromFile"),
                                                proposal, filter);
        // Overwrite confirmation is off because armRecording asks its own three-way question when
        // the file exists.
        case FileChoice::SaveRecording:
            // The page asks itself whether to start anew or append.
            return QFileDialog::getSaveFileName(this, captionOf(tool_, "Button_OSC_Record"),
                                                proposal, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
        case FileChoice::SaveCsv:
            return QFileDialog::getSaveFileName(this, captionOf(tool_, "Menu_File_Export"),
                                                proposal,
                                                QStringLiteral("CSV files (*.csv)"));
    }
    return {};
}

// Releasing Record just releases the recording. Pressing it clears the page, asks for a file and
// adds ".osc" when there is no suffix ("run" becomes "run.osc"). A cancelled or unsplittable
// choice unticks Record again.
void OscPage::recordToggled(bool down) {
    if (!down) {
        tool_.recording.release();
        refreshControls();
        return;
    }
    clearAll();
    start_->setEnabled(true);
    QString chosen = chooseFile ? chooseFile(FileChoice::SaveRecording, proposal())
                                : defaultChoice(FileChoice::SaveRecording, proposal());
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".osc");
    }
    const std::optional<RecordingPath> path =
        chosen.isEmpty() ? std::nullopt : splitRecordingPath(chosen.toStdString());
    if (!path) {
        releaseRecord();
        return;
    }
    tool_.rememberRecordingFile(path->folder, path->name);
    // clearAll kept this name because Record was down, and now it shows the new recording file.
    names_[0]->setText(fromStd(oscShownName(path->name)));
    const std::filesystem::path file = std::filesystem::path(path->folder) / path->name;
    std::error_code error;
    // If the existence check fails, exists returns false through error, so the file is armed
    // without the question.
    armRecording(file, std::filesystem::exists(file, error));
}

// A new file is armed at once. An existing one gets a window-modal Yes/No/Cancel box that deletes
// itself on close and is answered asynchronously.
void OscPage::armRecording(const std::filesystem::path& file, bool askFirst) {
    if (!askFirst) {
        tool_.recording.arm(file);
        refreshControls();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, fromStd(tool_.text("Error_Message")),
                                fromStd(tool_.text("Text_Save_In_File")),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("Message_OSC_Save_In_File"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->button(QMessageBox::Yes)->setText(fromStd(tool_.text("Error_Yes")));
    box->button(QMessageBox::No)->setText(fromStd(tool_.text("Error_No")));
    box->button(QMessageBox::Cancel)->setText(fromStd(tool_.text("Error_Cancel")));
    connect(box, &QMessageBox::finished, this, [this, file](int result) {
        // Record may have been released while the box was open; then the answer is ignored.
        if (!record_->isChecked()) {
            return;
        }
        if (result == QMessageBox::Yes) {
            // A new recording: the old file goes now, the first block creates it again.
            if (const auto error = tool_.recording.armAnew(file)) {
                showError(file.string() + ": " + *error);
                releaseRecord();
            }
        } else if (result == QMessageBox::No) {
            // No keeps the existing file and arms it as it stands.
            tool_.recording.arm(file);
        } else {
            // Cancel, or closing the box, unticks Record.
            releaseRecord();
        }
        refreshControls();
    });
    box->open();
}

// Unticks Record without running recordToggled, then releases the recording itself. This is also
// the handler for the recording's stop signal.
void OscPage::releaseRecord() {
    {
        const QSignalBlocker block(record_);
        record_->setChecked(false);
    }
    tool_.recording.release();
    recLabel_->hide();
    refreshControls();
}

// Each written block lights the label green, re-enables Record and restarts the timer that hides
// the label again.
void OscPage::blockWritten() {
    QPalette palette = recLabel_->palette();
    palette.setColor(QPalette::Window, QColor(0, 255, 0));
    recLabel_->setPalette(palette);
    recLabel_->show();
    record_->setEnabled(true);
    tool_.timer(TimerId::OscRecord).start();
}

// A cancelled or unsplittable choice, or a failed load, only re-enables Start. A successful load
// names the file in the active slot's edit and stops live without running startToggled. It then
// locks Start and Record, releases any recording and reads the replay from point 0.
void OscPage::loadFromFile() {
    const QString chosen = chooseFile ? chooseFile(FileChoice::OpenRecording, proposal())
                                      : defaultChoice(FileChoice::OpenRecording, proposal());
    const std::optional<RecordingPath> path =
        chosen.isEmpty() ? std::nullopt : splitRecordingPath(chosen.toStdString());
    if (!path) {
        start_->setEnabled(true);
        return;
    }
    const std::filesystem::path file = std::filesystem::path(path->folder) / path->name;
    if (const auto error = tool_.replay.load(file)) {
        showError(file.string() + ": " + *error);
        start_->setEnabled(true);
        return;
    }
    const int active = tool_.replay.activeSlot();
    names_[static_cast<std::size_t>(active == 2 ? 1 : 0)]->setText(
        fromStd(oscShownName(path->name)));
    // A slot the live view had filled shows nothing now.
    if (active == 2 && !tool_.replay.slot(1).loaded) {
        names_[0]->clear();
    }
    setStart(false);
    start_->setEnabled(false);
    releaseRecord();
    record_->setEnabled(false);
    recLabel_->hide();
    cursor_ = 0;
    loadCheckBoxes();
    refreshControls();
    readReplay();
    markRedraw();
}

// Clears both slots and the traces. Slot 1's name is kept while Record is down, because it shows
// the recording file. Record is enabled only when not live. "both" is unticked silently and
// editBoth is reset to match.
void OscPage::clearAll() {
    tool_.replay.clear();
    if (!record_->isChecked()) {
        names_[0]->clear();
    }
    names_[1]->clear();
    start_->setEnabled(true);
    record_->setEnabled(!start_->isChecked());
    {
        const QSignalBlocker block(both_);
        both_->setChecked(false);
    }
    tool_.replay.editBoth = false;
    traces_.reset(geometry_.capacity);
    latest_.reset();
    cursor_ = 0;
    loadCheckBoxes();
    refreshControls();
    refreshReadouts();
    markRedraw();
}

void OscPage::showError(const std::string& text) { tool_.showMessage(4, text); }

void OscPage::exportCsv() {
    // The recording of the active slot, else of the other; without one, the user picks it.
    std::filesystem::path recording;
    // Searches the active slot first (anything but 2 counts as 1), then the other, for a slot
    // loaded from a file; without one, the user picks the recording.
    for (const int n : {tool_.replay.activeSlot() == 2 ? 2 : 1, tool_.replay.activeSlot() == 2 ? 1 : 2}) {
        const OscSlot& slot = tool_.replay.slot(n);
        if (slot.loaded && !slot.live) {
            recording = slot.file();
            break;
        }
    }
    if (recording.empty()) {
        const QString chosen = chooseFile ? chooseFile(FileChoice::OpenRecording, proposal())
                                          : defaultChoice(FileChoice::OpenRecording, proposal());
        if (chosen.isEmpty()) {
            return;
        }
        recording = chosen.toStdString();
    }
    std::filesystem::path csvProposal = recording;
    // The CSV proposal is the recording's path with a .csv extension: "/d/run.osc" becomes
    // "/d/run.csv".
    csvProposal.replace_extension(".csv");
    QString chosen = chooseFile ? chooseFile(FileChoice::SaveCsv, fromStd(csvProposal.string()))
                                : defaultChoice(FileChoice::SaveCsv, fromStd(csvProposal.string()));
    if (chosen.isEmpty()) {
        return;
    }
    // A name without a suffix gets ".csv".
    if (QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QStringLiteral(".csv");
    }
    const OscCsvResult result = exportOscCsvFile(recording, chosen.toStdString());
    if (!result.ok()) {
        // The error names the export caption, the recording path and the exporter's error text.
        showError(tool_.text("Menu_File_Export") + ": " + recording.string() + ": " +
                  result.error);
    }
}

}  // namespace kx
