/*
 * Edits OBD settings. build creates the controls, applyTexts captions them, and load fills them;
 * load runs again on every configuration change or read and on every show. loading_ is raised for
 * the whole of load, so the change signals that setValue and setChecked fire do not write back.
 * Outside load, each control writes at once. Correction values go through the tool's setters, and
 * display values go into tool_.obd.settings followed by a scanner notify, rebuild or queue.
 * compositeRows_ keeps the rows the scanner offers, index for index with the combo box.
 */
#include "gui/t_form_obd_set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/t_form_obd_detals.h"

namespace kx {

namespace {

// Rounds a decimal value to whole tenths: 1.5 gives 15, and 0.25 gives 3, because lround rounds
// halves away from zero.
int tenths(double value) { return static_cast<int>(std::lround(value * 10.0)); }

}  // namespace

TForm_OBD_SET::TForm_OBD_SET(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_OBD_SET"));
    setFixedSize(330, 428);
    build();
    applyTexts();
    // Showing a value never writes it: loading only fills the controls.
    load();
    // Any change to or fresh read of the configuration reloads the controls, again without
    // writing.
    links_ += tool_.configurationChanged.connect([this] { load(); });
    links_ += tool_.configurationRead.connect([this] { load(); });
}

TForm_OBD_SET::~TForm_OBD_SET() { links_.clear(); }

void TForm_OBD_SET::build() {
    using R = ObdCorrectionRanges;
    // Inner width of the group boxes: 330 minus 12 margins gives 318.
    const int w = width() - 12;
    correction_ = named(new QGroupBox(this), "GroupBox_OBD_Factors");
    correction_->setGeometry(6, 6, w, 166);
    shortOn_ = named(new QRadioButton(correction_), "RadioButton_OBD_Short_ON");
    shortOn_->setGeometry(8, 18, w - 16, 20);
    longOn_ = named(new QRadioButton(correction_), "RadioButton_OBD_Long_ON");
    longOn_->setGeometry(8, 38, w - 16, 20);
    bothOn_ = named(new QRadioButton(correction_), "RadioButton_OBD_Short_Long_ON");
    bothOn_->setGeometry(8, 58, w - 16, 20);
    const struct {
        QRadioButton* button;
        ObdTrimChoice choice;
    } radios[] = {{shortOn_, ObdTrimChoice::Short},
                  {longOn_, ObdTrimChoice::Long},
                  {bothOn_, ObdTrimChoice::ShortAndLong}};
    for (const auto& r : radios) {
        // toggled fires for the button switched off as well as the one switched on; only the one
        // switched on writes, so a switch writes once.
        connect(r.button, &QRadioButton::toggled, this, [this, choice = r.choice](bool on) {
            if (on && !loading_) {
                tool_.setObdTrimChoice(choice);
            }
        });
    }

    rangeLabel_ = named(new QLabel(correction_), "Label_OBD_Range");
    rangeLabel_->setGeometry(8, 84, w - 100, 22);
    range_ = named(new QSpinBox(correction_), "UpDown_OBD_Range");
    range_->setGeometry(w - 86, 84, 78, 22);
    range_->setRange(R::MinRange, R::MaxRange);
    // The range is written as a whole number under the key OBD_Range.
    connect(range_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_) {
            tool_.setObdCorrectionValue("OBD_Range", v);
        }
    });
    const auto tenthBox = [this, w](QWidget* parent, const char* name, int y, int min, int max) {
        auto* box = named(new QDoubleSpinBox(parent), name);
        box->setGeometry(w - 86, y, 78, 22);
        box->setDecimals(1);
        box->setSingleStep(0.1);
        // Bounds held in tenths become decimal bounds; for example, 5 to 100 tenths becomes 0.5 to
        // 10.0.
        box->setRange(min / 10.0, max / 10.0);
        // The decimal point whatever the system's language: the values are the controller's.
        box->setLocale(QLocale::c());
        return box;
    };
    sensitivityLabel_ = named(new QLabel(correction_), "Label_OBD_Sensitivity");
    sensitivityLabel_->setGeometry(8, 110, w - 100, 22);
    sensitivity_ = tenthBox(correction_, "UpDown_OBD_Sensitivity", 110, R::MinSensitivity,
                            R::MaxSensitivity);
    connect(sensitivity_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!loading_) {
            // Written as whole tenths, so 1.5 on screen goes out as 15.
            tool_.setObdCorrectionValue("OBD_Sensitiv", tenths(v));
        }
    });
    idleRunLabel_ = named(new QLabel(correction_), "Label_OBD_Idle_Run");
    idleRunLabel_->setGeometry(8, 136, w - 100, 22);
    idleRun_ = tenthBox(correction_, "UpDown_OBD_Idle_Run", 136, R::MinIdleRun, R::MaxIdleRun);
    connect(idleRun_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!loading_) {
            tool_.setObdCorrectionValue("OBD_Idle_Run", tenths(v));
        }
    });

    data_ = named(new QGroupBox(this), "GroupBox_OBD_Data");
    data_->setGeometry(6, 176, w, 92);
    rowsLabel_ = named(new QLabel(data_), "Label_OBD_Max_Types");
    rowsLabel_->setGeometry(8, 18, w - 100, 22);
    rows_ = named(new QSpinBox(data_), "UpDown_OBD_Max_Types");
    rows_->setGeometry(w - 86, 18, 78, 22);
    rows_->setRange(ObdSettings::MinRows, ObdSettings::MaxRows);
    connect(rows_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_) {
            tool_.obd.settings.OBD_Max_Types = v;
            // A change in the row count rebuilds the scanner's rows, while width and font below
            // only raise changed so views redraw.
            tool_.obd.scanner.rebuildRows();
        }
    });
    widthLabel_ = named(new QLabel(data_), "Label_OBD_Data_Percent");
    widthLabel_->setGeometry(8, 42, 110, 22);
    width_ = named(new QSlider(Qt::Horizontal, data_), "TrackBar_OBD_Data_Percent");
    width_->setGeometry(120, 42, w - 128, 22);
    width_->setRange(ObdSettings::MinPercent, ObdSettings::MaxPercent);
    connect(width_, &QSlider::valueChanged, this, [this](int v) {
        if (!loading_) {
            tool_.obd.settings.OBD_Data_Percent = v;
            tool_.obd.scanner.changed.notify();
        }
    });
    fontLabel_ = named(new QLabel(data_), "Label_OBD_Font_Size");
    fontLabel_->setGeometry(8, 66, w - 100, 22);
    font_ = named(new QSpinBox(data_), "UpDown_OBD_SET_FobtSize");
    font_->setGeometry(w - 86, 66, 78, 22);
    font_->setRange(ObdSettings::MinFont, ObdSettings::MaxFont);
    connect(font_, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_) {
            tool_.obd.settings.OBD_Font_Size = v;
            tool_.obd.scanner.changed.notify();
        }
    });

    composite_ = named(new QGroupBox(this), "GroupBox_OBD_Composite");
    composite_->setGeometry(6, 272, w, 72);
    loop_ = named(new QCheckBox(composite_), "CheckBox_OBD_SET_Complex_Loop");
    loop_->setGeometry(8, 18, w - 16, 20);
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) {
            return;
        }
        // Ticking the box queues the current composite item at once; unticking only clears the
        // flag.
        tool_.obd.settings.OBD_Complex_Loop = on;
        if (on) {
            tool_.obd.scanner.queue(tool_.obd.settings.OBD_Complex_Data);
        }
    });
    compositeItem_ = named(new QComboBox(composite_), "ComboBox_OBD_SET_Complex");
    compositeItem_->setGeometry(8, 42, w - 16, 22);
    // activated fires only on a user's choice, not on setCurrentIndex in load, so no loading_
    // check is needed here.
    connect(compositeItem_, &QComboBox::activated, this, [this](int index) {
        // The combo box and compositeRows_ are filled together in load; an index outside them is
        // ignored.
        if (index < 0 || index >= static_cast<int>(compositeRows_.size())) {
            return;
        }
        tool_.obd.settings.OBD_Complex_Data = compositeRows_[static_cast<std::size_t>(index)];
        if (tool_.obd.settings.OBD_Complex_Loop) {
            tool_.obd.scanner.queue(tool_.obd.settings.OBD_Complex_Data);
        }
    });

    file_ = named(new QGroupBox(this), "GroupBox_OBD_File");
    file_->setGeometry(6, 348, w, 46);
    writeAlways_ = named(new QCheckBox(file_), "CheckBox_OBD_SET_Write_Always");
    writeAlways_->setGeometry(8, 18, w - 16, 20);
    connect(writeAlways_, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_) {
            return;
        }
        tool_.obd.settings.OBD_Write_File = on;
        if (on) {
            // Ticking starts the recorder with the PIDs the scanner records; unticking only clears
            // the flag.
            tool_.obd.recorder.start(tool_.obd.scanner.recordedPids());
        }
    });

    // The details window is a child of this dialog, so Qt deletes it with the dialog.
    details_ = new TForm_OBD_Detals(tool_, this);
    detailsButton_ = named(new QPushButton(this), "Button_OBD_Detals");
    detailsButton_->setGeometry(width() - 106, 398, 100, 24);
    connect(detailsButton_, &QPushButton::clicked, this, [this] {
        details_->show();
        details_->raise();
    });
}

void TForm_OBD_SET::applyTexts() {
    const auto text = [this](const char* key) { return captionOf(tool_, key); };
    setWindowTitle(QStringLiteral("OBD ") + text("Settings"));
    correction_->setTitle(text("OBD_Factors"));
    shortOn_->setText(text("OBD_Short_Trim"));
    longOn_->setText(text("OBD_Long_Trim"));
    // The third choice is built from the two trim captions joined by the word for "and".
    bothOn_->setText(text("OBD_Short_Trim") + QLatin1Char(' ') + text("OBD_And") +
                     QLatin1Char(' ') + text("OBD_Long_Trim"));
    rangeLabel_->setText(text("OBD_Range") + QStringLiteral(",%"));
    sensitivityLabel_->setText(text("OBD_Sensitivity") + QStringLiteral(", ") +
                               text("Dim_Sec_Long"));
    idleRunLabel_->setText(text("OBD_Idle_Run") + QStringLiteral(", ") + text("Dim_MS_Short"));
    data_->setTitle(text("F1_OBJ_Data_Box"));
    rowsLabel_->setText(text("Label_Port_Quantity"));
    widthLabel_->setText(text("Label_EDT_Width"));
    fontLabel_->setText(text("OBD_Font_Size"));
    composite_->setTitle(text("OBD_Composite_Data"));
    loop_->setText(text("OBD_Read_Always"));
    file_->setTitle(text("OBD_File"));
    writeAlways_->setText(text("OBD_Write_Always"));
    detailsButton_->setText(text("OBD_Detals"));
}

void TForm_OBD_SET::load() {
    loading_ = true;
    const Configuration_Class& c = tool_.configuration;
    // Checking one radio unchecks the other two, because radio buttons in one group box are
    // auto-exclusive.
    switch (obdTrimChoice(c)) {
        case ObdTrimChoice::Short: shortOn_->setChecked(true); break;
        case ObdTrimChoice::Long: longOn_->setChecked(true); break;
        case ObdTrimChoice::ShortAndLong: bothOn_->setChecked(true); break;
    }
    // Shown clamped; the record keeps what it holds until the user changes a value.
    range_->setValue(shownObdRange(c));
    // Stored tenths are divided by 10 for display, so 15 shows as 1.5.
    sensitivity_->setValue(shownObdSensitivity(c) / 10.0);
    idleRun_->setValue(shownObdIdleRun(c) / 10.0);

    ObdSettings& s = tool_.obd.settings;
    // The display settings are clamped in place in tool_.obd.settings before they are shown, so
    // the controls hold exactly what the settings hold.
    s.clamp();
    rows_->setValue(s.OBD_Max_Types);
    width_->setValue(s.OBD_Data_Percent);
    font_->setValue(s.OBD_Font_Size);
    loop_->setChecked(s.OBD_Complex_Loop);
    writeAlways_->setChecked(s.OBD_Write_File);

    const ObdScanner& scanner = tool_.obd.scanner;
    // The list is rebuilt on each load; each row is captioned with the tool's text for its command
    // key.
    compositeRows_ = scanner.compositeList();
    compositeItem_->clear();
    for (int row : compositeRows_) {
        compositeItem_->addItem(QString::fromStdString(tool_.text(obdCommandKey(row))));
    }
    const auto at = std::find(compositeRows_.begin(), compositeRows_.end(), s.OBD_Complex_Data);
    if (at != compositeRows_.end()) {
        compositeItem_->setCurrentIndex(static_cast<int>(at - compositeRows_.begin()));
    } else if (!compositeRows_.empty()) {
        // The car does not offer the stored item: the first one it offers becomes the item.
        compositeItem_->setCurrentIndex(0);
        s.OBD_Complex_Data = compositeRows_.front();
    }
    // The trim choice and the composite box are locked in correction mode, and the composite box
    // is also locked when the scanner offers no rows.
    const bool scannerMode = scanner.mode() != ObdMode::Correction;
    for (QRadioButton* r : {shortOn_, longOn_, bothOn_}) {
        r->setEnabled(scannerMode);
    }
    composite_->setEnabled(scannerMode && !compositeRows_.empty());
    // The details button appears only while ShowExchange is set.
    detailsButton_->setVisible(tool_.settings.ShowExchange);
    loading_ = false;
}

void TForm_OBD_SET::showEvent(QShowEvent* event) {
    load();
    QDialog::showEvent(event);
}

}  // namespace kx
