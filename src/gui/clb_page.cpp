/*
 * The calibration page: a diagram view on the left and a column of controls on the right. The page
 * builds a DiagramPicture from the tool's calibration, settings and live data, has DiagramPainter
 * draw it into image_, and ClbDiagramView paints that image and passes pointer events back.
 * Changes call markRedraw, and the RedrawPacer later calls draw. Pointer and key input is turned
 * into diagram units and handed to the tool's calibrationEditor, while the check boxes write
 * straight into the settings. While the page exists it owns tool.askUser and shows its questions
 * as window-modal boxes over the diagram.
 */
#include "gui/clb_page.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <algorithm>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <functional>
#include <utility>

#include "gui/named.h"
#include "calibration/map_control.h"
#include "gui/captions.h"
#include "gui/key_filter.h"
#include "gui/scheme_colours.h"

namespace kx {

// The diagram image: shows what the page drew and hands pointer events to the page.
class ClbDiagramView : public QWidget {
public:
    // With mouse tracking on, moves arrive even with no button held, so the editor can hover-pick
    // the point under the pointer.
    ClbDiagramView(ClbPage& page, QWidget* parent) : QWidget(parent), page_(page) {
        setObjectName(QStringLiteral("Image_CLB"));
        setMouseTracking(true);
    }

protected:
    // Only shows the page's last image; draw() is what fills image_.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, page_.image_);
    }
    // A resize goes through layOut, which clears the selection, resets the indicators and marks a
    // redraw at the new size.
    void resizeEvent(QResizeEvent*) override { page_.layOut(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        page_.pointerMoved(e->position().toPoint(), e->buttons());
    }
    void mousePressEvent(QMouseEvent* e) override {
        page_.buttonPressed(e->position().toPoint(), e->button(), e->buttons());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        page_.buttonReleased(e->position().toPoint(), e->button());
    }

private:
    ClbPage& page_;
};

namespace {

// Layout of the page: the diagram on the left with a row of axis names above it and the petrol
// axis name below; the controls in a column on the right.
constexpr int Margin = 2;
constexpr int HeaderHeight = 20;
constexpr int ColumnWidth = 118;
constexpr int RowHeight = 20;

// A click on a label switches its check box.
class LabelClick : public QObject {
public:
    LabelClick(QObject* parent, QCheckBox* box) : QObject(parent), box_(box) {}

protected:
    // The press is swallowed only while the box is enabled; with the box disabled, the label
    // handles it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && box_->isEnabled()) {
            box_->toggle();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox* box_;
};

// Microseconds shown as ms with two decimals: 1234 reads 1.23.
QString twoDecimals(int value) { return QString::number(value / 1000.0, 'f', 2); }

Qt::CursorShape cursorOf(PointCursor cursor) {
    switch (cursor) {
        case PointCursor::Vertical:
            return Qt::SizeVerCursor;
        case PointCursor::AllDirections:
            return Qt::SizeAllCursor;
        case PointCursor::VerticalSplit:
            return Qt::SplitVCursor;
        case PointCursor::HorizontalSplit:
            return Qt::SplitHCursor;
        case PointCursor::Normal:
            break;
    }
    return Qt::ArrowCursor;
}

// setAutoFillBackground is needed for the Window colour to paint the label's background at all.
void paintLabel(QLabel* label, int background, int text) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, schemeColour(background));
    palette.setColor(QPalette::WindowText, schemeColour(text));
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

}  // namespace

// The pacer is made before build() and layOut() because both call markRedraw. The factor view is
// set from the setting before the texts are applied, because the axis names depend on it.
ClbPage::ClbPage(Tool& tool, QWidget* panel, int height) : QWidget(panel), tool_(tool) {
    setObjectName(QStringLiteral("ClbPage_CLB"));
    setGeometry(0, 0, panel->width(), height);
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_CLB_Redraw",
                                           [this] { draw(); });
    // The view follows the setting from the start.
    tool_.calibrationEditor.setFactorView(tool_.settings.CLB_Diagram);
    build();
    applyTexts();

    // Calibration changes always mark a redraw; decoded live data is tracked and drawn only while
    // the page is shown.
    links_ += tool_.calibration.changed.connect([this] { markRedraw(); });
    links_ += tool_.liveData.decoded.connect([this] {
        if (shown_) {
            trackLive();
            markRedraw();
        }
    });
    links_ += tool_.connection.identified.connect([this](int) { markRedraw(); });
    links_ += tool_.connection.disconnected.connect([this] { markRedraw(); });
    // The page takes over tool.askUser; the destructor clears it so the tool never calls into a
    // destroyed page.
    tool_.askUser = [this](const std::string& key, bool yesNo, std::function<void(bool)> answered) {
        askOverDiagram(key, yesNo, std::move(answered));
    };
    // The first image is drawn right away, so the view has something to show before the pacer's
    // first tick.
    layOut();
    draw();
}

// askUser and the signal links are dropped before the pacer, so no callback or pending redraw can
// reach the page while it is being destroyed.
ClbPage::~ClbPage() {
    tool_.askUser = nullptr;
    links_.clear();
    pacer_.reset();
}

void ClbPage::build() {
    // The control column is ColumnWidth wide at the right edge; the view takes the rest, with a
    // header row above it and the petrol axis row below.
    const int columnX = width() - ColumnWidth - Margin;
    const int viewWidth = columnX - 2 * Margin;
    const int viewTop = Margin + HeaderHeight;
    const int viewHeight = height() - viewTop - HeaderHeight;

    // Placed with their texts.
    yLeft_ = named(new QLabel(this), "Label_CLB_Y_Left");
    yRight_ = named(new QLabel(this), "Label_CLB_Y_Right");
    yRight_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    data_ = named(new QLabel(this), "Label_CLB_Diagram_Data");
    data_->setAlignment(Qt::AlignCenter);

    view_ = new ClbDiagramView(*this, this);
    view_->setGeometry(Margin, viewTop, viewWidth, viewHeight);
    xLabel_ = named(new QLabel(this), "Label_CLB_X");
    xLabel_->setGeometry(Margin, viewTop + viewHeight, viewWidth, HeaderHeight);
    xLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    int y = Margin;
    const int half = (ColumnWidth - 4) / 2;
    transmit_ = named(new QPushButton(this), "Button_CLB_Tr");
    transmit_->setGeometry(columnX, y, half, 24);
    // Transmit and receive go straight to the calibration; refreshControls enables them only while
    // a controller is connected.
    connect(transmit_, &QPushButton::clicked, this, [this] { tool_.calibration.transmit(); });
    receive_ = named(new QPushButton(this), "Button_CLB_Rv");
    receive_->setGeometry(columnX + half + 4, y, half, 24);
    connect(receive_, &QPushButton::clicked, this, [this] { tool_.calibration.receive(); });

    // The key field shows the point chosen by key; it takes the keys while the page is up.
    y += 32;
    pointLabel_ = named(new QLabel(this), "Label_CLB_Key");
    pointLabel_->setGeometry(columnX, y, ColumnWidth - 34, RowHeight);
    keyEdit_ = named(new QLineEdit(this), "Edit_CLB_Key");
    keyEdit_->setReadOnly(true);
    keyEdit_->setAlignment(Qt::AlignCenter);
    keyEdit_->setGeometry(columnX + ColumnWidth - 30, y, 30, RowHeight);
    // The field is read-only and only receives keys: KeyFilter hands each key to keyPressed, which
    // returns whether it was used.
    keyEdit_->installEventFilter(new KeyFilter(this, [this](int key) { return keyPressed(key); }));
    y += RowHeight + 6;
    idling_ = named(new QCheckBox(this), "CheckBox_CLB_Idling");
    idling_->setGeometry(columnX, y, 20, RowHeight);
    // The box writes the map's idling flag through the calibration; refreshControls sets the box
    // back from that flag with its signals blocked.
    connect(idling_, &QCheckBox::toggled, this,
            [this](bool on) { tool_.calibration.setIdlingChecked(on); });
    idlingLabel_ = named(new QLabel(this), "Label_CLB_Idling");
    idlingLabel_->setGeometry(columnX + 20, y, ColumnWidth - 20, RowHeight);
    idlingLabel_->installEventFilter(new LabelClick(this, idling_));

    // The check state is set before the handler is connected, so the initial value does not fire
    // it.
    const auto box = [this, columnX](const char* name, int top, bool on,
                                     std::function<void(bool)> toggled) {
        auto* check = named(new QCheckBox(this), name);
        check->setGeometry(columnX, top, ColumnWidth, RowHeight);
        check->setChecked(on);
        connect(check, &QCheckBox::toggled, this, std::move(toggled));
        return check;
    };
    Settings_Class& s = tool_.settings;
    y += RowHeight + 2;
    grid_ = box("CheckBox_CLB_Grid", y, s.CLB_View_Grid, [this](bool on) {
        tool_.settings.CLB_View_Grid = on;
        markRedraw();
    });
    y += RowHeight + 2;
    // Switching the factor view updates the setting, the editor's view, the axis names and the
    // drawing.
    factor_ = box("CheckBox_CLB_Diagram", y, s.CLB_Diagram, [this](bool on) {
        tool_.settings.CLB_Diagram = on;
        tool_.calibrationEditor.setFactorView(on);
        applyTexts();
        markRedraw();
    });
    y += RowHeight + 2;
    mapPoints_ = box("CheckBox_CLB_Map_Points", y, s.CLB_Map_Points, [this](bool on) {
        tool_.settings.CLB_Map_Points = on;
        applyTexts();
        markRedraw();
    });

    y += RowHeight + 12;
    // Switching on resets the reading for the current scale; switching off only blanks its label.
    minPetrol_ = box("CheckBox_CLB_Min_Petrol", y, s.CLB_Min_Petrol, [this](bool on) {
        tool_.settings.CLB_Min_Petrol = on;
        if (on) {
            indicators_.resetMinPetrol(scale());
        }
        refreshIndicatorLabels();
    });
    y += RowHeight;
    minPetrolData_ = named(new QLabel(this), "Label_CLB_Min_Petrol_Data");
    minPetrolData_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    y += RowHeight + 6;
    maxRpm_ = box("CheckBox_CLB_Max_RPM", y, s.CLB_Max_RPM, [this](bool on) {
        tool_.settings.CLB_Max_RPM = on;
        if (on) {
            indicators_.resetMaxRpm(scale());
        }
        refreshIndicatorLabels();
    });
    y += RowHeight;
    maxRpmData_ = named(new QLabel(this), "Label_CLB_Max_RPM_Data");
    maxRpmData_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    for (QLabel* data : {minPetrolData_, maxRpmData_}) {
        data->setAlignment(Qt::AlignCenter);
        data->setFrameShape(QFrame::Panel);
        data->setFrameShadow(QFrame::Sunken);
    }
    // Scheme entries for the background and text of the two indicator readouts.
    paintLabel(minPetrolData_, 89, 90);
    paintLabel(maxRpmData_, 91, 92);

    y += RowHeight + 16;
    mapControl_ = named(new QPushButton(this), "Button_CLB_Map_Ctrl");
    mapControl_->setGeometry(columnX, y, ColumnWidth, 24);
    connect(mapControl_, &QPushButton::clicked, this, [this] { tool_.runMapControl(); });

    y += 32;
    clearLabel_ = named(new QLabel(this), "Label_MAP_Clear");
    clearLabel_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    y += RowHeight;
    clearPetrol_ = named(new QPushButton(this), "Button_MAP_Clear_Petrol");
    clearPetrol_->setGeometry(columnX, y, half, 24);
    connect(clearPetrol_, &QPushButton::clicked, this, [this] {
        tool_.calibration.clearPetrolMapPoints();
        markRedraw();
    });
    clearGas_ = named(new QPushButton(this), "Button_MAP_Clear_Gas");
    clearGas_->setGeometry(columnX + half + 4, y, half, 24);
    connect(clearGas_, &QPushButton::clicked, this, [this] {
        tool_.calibration.clearGasMapPoints();
        markRedraw();
    });

    y += 32;
    topLabel_ = named(new QLabel(this), "Label_MAP_Top");
    topLabel_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    y += RowHeight;
    petrolOnTop_ = named(new QRadioButton(this), "RadioButton_MAP_TopLayer0");
    petrolOnTop_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    y += RowHeight;
    gasOnTop_ = named(new QRadioButton(this), "RadioButton_MAP_TopLayer1");
    gasOnTop_->setGeometry(columnX, y, ColumnWidth, RowHeight);
    // Only the petrol button is connected: the two radio buttons are exclusive, so choosing gas
    // unchecks petrol and writes false.
    connect(petrolOnTop_, &QRadioButton::toggled, this, [this](bool on) {
        tool_.calibration.petrolPointsOnTop = on;
        markRedraw();
    });
    // Sets the controls' state from the calibration once everything exists.
    refreshControls();
}

void ClbPage::applyTexts() {
    const auto text = [this](const char* key) { return captionOf(tool_, key); };
    // Transmit, receive and the factor box get fixed short texts; their captions go into tooltips.
    transmit_->setText(QStringLiteral("Tr"));
    transmit_->setToolTip(text("Button_CLB_Transmitt_Hint"));
    receive_->setText(QStringLiteral("Rv"));
    receive_->setToolTip(text("Button_CLB_Receiv_Hint"));
    pointLabel_->setText(text("Point"));
    idlingLabel_->setText(text("Label_CLB_Idling"));
    grid_->setText(text("Label_CLB_Grid"));
    factor_->setText(QStringLiteral("Alt"));
    factor_->setToolTip(text("Label_CLB_Factor"));
    mapPoints_->setText(text("Label_CLB_Map"));
    mapPoints_->setToolTip(text("Button_CLB_Map_Hint"));
    minPetrol_->setText(text("Label_CLB_Min_Petrol"));
    maxRpm_->setText(text("Label_CLB_Max_RPM"));
    mapControl_->setText(text("Button_CLB_Map_Ctrl"));
    clearLabel_->setText(text("Label_MAP_Clear"));
    clearPetrol_->setText(text("Petrol"));
    clearPetrol_->setToolTip(text("Button_MAP_Clear_Petrol_Hint"));
    clearGas_->setText(text("Gas"));
    clearGas_->setToolTip(text("Button_MAP_Clear_Gas_Hint"));
    topLabel_->setText(text("Label_MAP_Top"));
    petrolOnTop_->setText(text("Petrol"));
    gasOnTop_->setText(text("Gas"));

    // The axes: the pressure on the left while the map points are shown.
    const QString ms = text("Dim_MS_Short");
    const QString valueAxis = tool_.calibrationEditor.factorView()
                                  ? text("Label_CLB_Factor")
                                  : text("Label_CLB_Gas") + QStringLiteral(", ") + ms;
    yLeft_->setText(tool_.settings.CLB_Map_Points
                        ? text("Label_CLB_Vacuum") + QStringLiteral(", ") + text("Dim_Bar_Long")
                        : valueAxis);
    yRight_->setText(valueAxis);
    // The axis names at the diagram's corners, the pointer's values between them.
    const QRect diagram = view_->geometry();
    // The headers are placed against the view's geometry from build(): the axis names sit at its
    // corners, and the pointer readout fills the gap between them with 8–9 pixels to spare on each
    // side.
    yLeft_->setGeometry(diagram.left(), Margin, yLeft_->sizeHint().width(), HeaderHeight);
    const int rightWidth = yRight_->sizeHint().width();
    yRight_->setGeometry(diagram.right() + 1 - rightWidth, Margin, rightWidth, HeaderHeight);
    const int dataLeft = yLeft_->geometry().right() + 9;
    data_->setGeometry(dataLeft, Margin, yRight_->x() - 8 - dataLeft, HeaderHeight);
    xLabel_->setText(text("Label_CLB_Petrol") + QStringLiteral(", ") + ms);
    refreshIndicatorLabels();
}

// Showing puts the focus in the key field so keys reach the editor; hiding only stops live
// tracking in the decoded handler.
void ClbPage::setShown(bool shown) {
    shown_ = shown;
    if (shown) {
        keyEdit_->setFocus();
        markRedraw();
    }
}

// markRedraw leaves the drawing to the pacer's pace; redrawNow makes the pacer draw at once.
void ClbPage::markRedraw() { pacer_->mark(); }

void ClbPage::redrawNow() { pacer_->flush(); }

// Built fresh on each use from the view's size and the editor's axis top, so it follows resizes
// and switches of view.
DiagramScale ClbPage::scale() const {
    DiagramScale s;
    s.width = view_->width();
    s.height = view_->height();
    s.yTop = tool_.calibrationEditor.axisTop();
    return s;
}

// The selection is cleared and the indicators reset because pixel positions mean something else at
// the new size.
void ClbPage::layOut() {
    const DiagramScale s = scale();
    tool_.calibrationEditor.clearSelection();
    indicators_.resetMinPetrol(s);
    indicators_.resetMaxRpm(s);
    refreshIndicatorLabels();
    markRedraw();
}

DiagramPicture ClbPage::picture() const {
    const Calibration& calibration = tool_.calibration;
    const CalibrationMap& map = calibration.map;
    const bool factorView = tool_.calibrationEditor.factorView();
    const Settings_Class& settings = tool_.settings;

    DiagramPicture d;
    d.scale = scale();
    d.factorView = factorView;
    // Transparent only when the skin is on and its own colours are off.
    d.transparent = settings.Skin_On && !settings.Colors_ON;
    d.grid = settings.CLB_View_Grid;
    d.petrol = map.Petrol_Point;
    d.values = map.Gas_Point;
    // In the factor view the points' y values become the factors in force.
    if (factorView) {
        d.values = gasFactorsInForce(map);
    }
    d.selected = map.SelectedPoint;
    d.knee = map.KneePoint;
    // The idle index must lie in 1..LastMapPoint. Firmware with IdleMarkerFirmware also marks the
    // point before it: index 3 marks points 2 and 3. The lower bound of 1 keeps index - 1 in
    // range.
    if (map.IdlingChecked && map.IdlePointIndex > 0 && map.IdlePointIndex <= LastMapPoint) {
        d.idling[static_cast<std::size_t>(map.IdlePointIndex)] = true;
        if (map.IdleMarkerFirmware) {
            d.idling[static_cast<std::size_t>(map.IdlePointIndex - 1)] = true;
        }
    }
    d.proposal = calibration.proposalOpen();
    if (d.proposal) {
        if (factorView) {
            // The proposal's factors by the map's own rule.
            CalibrationMap proposed = map;
            proposed.Gas_Point = calibration.proposedGas;
            computeGasFactors(proposed);
            d.proposed = proposed.GasFactor;
        } else {
            d.proposed = calibration.proposedGas;
        }
    }

    d.mapPoints = settings.CLB_Map_Points;
    if (d.mapPoints) {
        const MapPointTables& tables = calibration.mapPoints;
        // There are as many bands as the longer table has entries; a missing entry counts as 0
        // (none). Bands are numbered from 1 for bandPressure, and table values are scaled by 10,
        // so 250 becomes 2500 µs.
        const std::size_t bands = std::max(tables.gas.size(), tables.petrol.size());
        d.bands.resize(bands);
        for (std::size_t i = 0; i < bands; ++i) {
            DiagramBand& band = d.bands[i];
            band.pressure = calibration.bandPressure(static_cast<int>(i) + 1);
            const int gas = i < tables.gas.size() ? tables.gas[i] : 0;
            const int petrol = i < tables.petrol.size() ? tables.petrol[i] : 0;
            band.gasUs = 10 * gas;
            band.petrolUs = 10 * petrol;
            band.demandsCorrection =
                gas != 0 && petrol != 0 && pairDemandsCorrection(map, gas, petrol);
        }
        d.pairs = calibration.mapPairFirmware();
        d.petrolOnTop = calibration.petrolPointsOnTop;
        // Notes are written only while ShowExchange is on: the auto-correction note when
        // Auto_Corr_MAP is set, and the pair count only when it is positive.
        if (tool_.exchange.ShowExchange) {
            const int pairs = calibration.pairsDemandingCorrection();
            const QString count = captionOf(tool_, "Image_CLB_Pair_GP") + QStringLiteral(" : ") +
                                  QString::number(pairs);
            if (tool_.configuration.Auto_Corr_MAP) {
                d.notes.push_back(captionOf(tool_, "Image_CLB_Pair_Auto"));
            }
            if (pairs > 0) {
                d.notes.push_back(count);
            }
        }
    }

    d.live = tool_.run.ControllerConnected;
    const LiveData& live = tool_.liveData.live;
    d.livePetrolUs = live.PetrolMean;
    d.livePressure = live.PressManifold;
    if (factorView) {
        // With no petrol time there is no factor and no marker. Otherwise the factor is gas ×
        // 10000 / petrol, worked in 64 bits: gas 3300 and petrol 3000 give 11000.
        d.liveValueShown = live.PetrolMean != 0;
        d.liveValue = d.liveValueShown ? static_cast<int>(std::int64_t{live.GasMean} * 10000 /
                                                          live.PetrolMean)
                                       : 0;
    } else {
        d.liveValue = live.GasMean;
    }
    return d;
}

void ClbPage::draw() {
    const DiagramPicture d = picture();
    const bool transparent = d.transparent;
    // A transparent ground goes with the skin; otherwise the widget's own palette gives the ground
    // and the text colour.
    painter_.paint(image_, d, transparent ? QColor(Qt::transparent) : palette().color(QPalette::Window),
                   palette().color(QPalette::WindowText));
    // The calibration learns that the map points were drawn only when they were shown on a usable
    // scale.
    if (d.mapPoints && d.scale.usable()) {
        tool_.calibration.mapPointsDrawn();
    }
    // The controls are refreshed on every draw, so they follow calibration changes that arrive by
    // signal.
    refreshControls();
    view_->update();
}

void ClbPage::refreshControls() {
    const Calibration& calibration = tool_.calibration;
    const bool connected = tool_.run.ControllerConnected;
    transmit_->setEnabled(connected);
    receive_->setEnabled(connected);
    {
        // The signal blockers stop these setChecked calls from writing back into the calibration.
        const QSignalBlocker block(idling_);
        idling_->setChecked(calibration.map.IdlingChecked);
    }
    {
        const QSignalBlocker blockPetrol(petrolOnTop_);
        const QSignalBlocker blockGas(gasOnTop_);
        petrolOnTop_->setChecked(calibration.petrolPointsOnTop);
        gasOnTop_->setChecked(!calibration.petrolPointsOnTop);
    }
    const int selected = calibration.map.SelectedPoint;
    // The key field shows the selected index, or stays empty with no selection; it is set only
    // when its text changes.
    const QString key = selected >= 0 ? QString::number(selected) : QString();
    if (keyEdit_->text() != key) {
        keyEdit_->setText(key);
    }
    refreshIndicatorLabels();
}

void ClbPage::refreshIndicatorLabels() {
    QString minText;
    // The minimum petrol time in ms with one decimal (2345 µs reads 2.3 ms). It stays empty while
    // the setting is off or there is no reading yet.
    if (tool_.settings.CLB_Min_Petrol && indicators_.minPetrolUs > 0) {
        minText = QString::number(indicators_.minPetrolUs / 1000.0, 'f', 1) + QLatin1Char(' ') +
                  captionOf(tool_, "Dim_MS_Short");
    }
    QString maxText;
    if (tool_.settings.CLB_Max_RPM && indicators_.maxRpm > 0) {
        maxText = QString::number(indicators_.maxRpm);
    }
    if (minPetrolData_->text() != minText) {
        minPetrolData_->setText(minText);
    }
    if (maxRpmData_->text() != maxText) {
        maxRpmData_->setText(maxText);
    }
}

void ClbPage::trackLive() {
    if (!tool_.run.ControllerConnected) {
        return;
    }
    // Indicators always track on a gas-time scale up to GasTimeRange, so the view in use does not
    // change them.
    DiagramScale gasScale = scale();
    gasScale.yTop = GasTimeRange;
    const LiveData& live = tool_.liveData.live;
    indicators_.track(gasScale, tool_.configuration, live.PetrolMean, live.GasMean);
}

void ClbPage::showPointer(QPoint at) {
    const DiagramScale s = scale();
    const CalibrationMap& map = tool_.calibration.map;
    const bool factorView = tool_.calibrationEditor.factorView();
    // Factors are shown over 10000 with two decimals; gas times are shown in ms.
    const auto value = [factorView](int v) {
        return factorView ? QString::number(v / 10000.0, 'f', 2) : twoDecimals(v);
    };
    const QString ms = captionOf(tool_, "Dim_MS_Short");
    const QString yName = factorView ? captionOf(tool_, "Label_CLB_Factor")
                                     : captionOf(tool_, "Label_CLB_Gas");
    const auto pair = [&](int petrol, int v) {
        return captionOf(tool_, "Label_CLB_Petrol") + QLatin1Char(' ') + twoDecimals(petrol) +
               QLatin1Char(' ') + ms + QStringLiteral(", ") + yName + QLatin1Char(' ') +
               value(v) + (factorView ? QString() : QLatin1Char(' ') + ms);
    };
    // The pointer's pixel is turned into a petrol time and a y value in the view's units.
    QString text = pair(s.petrolAt(at.x(), view_->width()), s.valueAt(at.y(), view_->height()));
    const int k = map.SelectedPoint;
    QString hint;
    // With a point selected, the readout starts with that point's petrol time and value, and the
    // tooltip names it.
    if (k >= 0 && k <= LastMapPoint) {
        const auto i = static_cast<std::size_t>(k);
        // The point first, then the pointer.
        const int y = factorView ? map.GasFactor[i] : map.Gas_Point[i];
        text = captionOf(tool_, "Point") + QLatin1Char(' ') + QString::number(k) +
               QStringLiteral(": ") + twoDecimals(map.Petrol_Point[i]) + QLatin1Char(' ') + ms +
               QStringLiteral(" / ") + value(y) + (factorView ? QString() : QLatin1Char(' ') + ms) +
               QStringLiteral("     ") + text;
        hint = QString::number(k) + QStringLiteral(" point");
    }
    data_->setText(text);
    view_->setToolTip(hint);
    // The cursor comes from the editor's state, so this must run after the editor has handled the
    // move or press.
    view_->setCursor(cursorOf(tool_.calibrationEditor.cursor()));
}

void ClbPage::pointerMoved(QPoint at, Qt::MouseButtons buttons) {
    const DiagramScale s = scale();
    if (!s.usable()) {
        return;
    }
    const int x = s.petrolAt(at.x(), view_->width());
    const int y = s.valueAt(at.y(), view_->height());
    CalibrationEditor& editor = tool_.calibrationEditor;
    // With the left button held the move drags, telling the editor whether the position is inside
    // the plot; otherwise it is a hover, with the windows used to hit-test points.
    if (buttons & Qt::LeftButton) {
        editor.dragTo(x, y, s.insidePlot(x, y));
    } else {
        editor.hover(x, y, s.petrolWindow(), s.valueWindow());
    }
    showPointer(at);
}

void ClbPage::buttonPressed(QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const DiagramScale s = scale();
    if (!s.usable()) {
        return;
    }
    // Any press gives the focus back to the key field, so digits and arrows keep working after a
    // click.
    keyEdit_->setFocus();
    CalibrationEditor& editor = tool_.calibrationEditor;
    if (button == Qt::LeftButton) {
        // A press where the pointer has not moved before still takes the point under it.
        if (!editor.dragging()) {
            editor.hover(s.petrolAt(at.x(), view_->width()), s.valueAt(at.y(), view_->height()),
                         s.petrolWindow(), s.valueWindow());
        }
        editor.leftPress();
    } else if (button == Qt::RightButton) {
        // The editor is told whether the left button is also held during the right press.
        editor.rightPress((buttons & Qt::LeftButton) != 0);
    }
    showPointer(at);
}

void ClbPage::buttonReleased(QPoint at, Qt::MouseButton button) {
    const DiagramScale s = scale();
    // Only the left button's release ends a drag.
    if (!s.usable() || button != Qt::LeftButton) {
        return;
    }
    const int x = s.petrolAt(at.x(), view_->width());
    const int y = s.valueAt(at.y(), view_->height());
    tool_.calibrationEditor.leftRelease(x, y, s.insidePlot(x, y));
    showPointer(at);
}

bool ClbPage::keyPressed(int key) {
    // Digits and arrows stay with the field whether the editor takes them or not.
    CalibrationEditor& editor = tool_.calibrationEditor;
    // Qt's digit keys run in sequence, so the offset from Key_0 gives the character: Key_7 gives
    // '7'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        editor.digitKey(static_cast<char>('0' + (key - Qt::Key_0)));
    } else {
        switch (key) {
            case Qt::Key_Left:
                editor.arrowKey(ArrowKey::Left);
                break;
            case Qt::Key_Right:
                editor.arrowKey(ArrowKey::Right);
                break;
            case Qt::Key_Up:
                editor.arrowKey(ArrowKey::Up);
                break;
            case Qt::Key_Down:
                editor.arrowKey(ArrowKey::Down);
                break;
            case Qt::Key_Escape:
                editor.clearSelection();
                break;
            default:
                // Other keys are not used, and returning false lets the filter pass them on.
                return false;
        }
    }
    // A handled key may change the selection, so the key field is refreshed and a redraw marked.
    refreshControls();
    markRedraw();
    return true;
}

void ClbPage::askOverDiagram(const std::string& textKey, bool yesNo,
                             std::function<void(bool)> answered) {
    const QString text = QString::fromStdString(tool_.text(textKey));
    // A question with Yes and No for a yes/no prompt, otherwise a warning with Ok; the title uses
    // the Error_Message text.
    auto* box = new QMessageBox(yesNo ? QMessageBox::Question : QMessageBox::Warning,
                                QString::fromStdString(tool_.text("Error_Message")), text,
                                yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                                this);
    box->setObjectName(QStringLiteral("Message_CLB_Map_Ctrl"));
    // The box deletes itself on close and is opened without blocking; the answer comes through
    // finished, where only Yes counts as true, so Ok or closing the box gives false.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (yesNo) {
        box->button(QMessageBox::Yes)->setText(QString::fromStdString(tool_.text("Error_Yes")));
        box->button(QMessageBox::No)->setText(QString::fromStdString(tool_.text("Error_No")));
    }
    connect(box, &QMessageBox::finished, this, [answered = std::move(answered)](int result) {
        if (answered) {
            answered(result == QMessageBox::Yes);
        }
    });
    // Over the middle of the diagram, where the user is looking.
    box->adjustSize();
    const QWidget* diagram = view_ != nullptr ? static_cast<const QWidget*>(view_) : this;
    // The box's left edge is estimated from the text at 6 pixels per character plus 35, centred
    // and kept at 0 or more: a 600-pixel view and 50 characters give (600 − 300 − 35) / 2 = 132.
    const int x = std::max(0, (diagram->width() - 6 * static_cast<int>(text.size()) - 35) / 2);
    box->move(diagram->mapToGlobal(QPoint(x, diagram->height() / 2)));
    box->open();
}

}  // namespace kx
