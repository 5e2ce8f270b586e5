#pragma once

#include <QDialog>
#include <vector>

#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class QPushButton;
class QSpinBox;

namespace kx {

class TForm_OBD_Detals;

// The OBD settings: the controller's correction (which fuel trims it follows, its range,
// sensitivity and idle-run threshold; each change is written to the controller at once) and the
// OBD page's own display (rows, value width, font, composite item, scan file). Opening the
// window shows the stored values, clamped to the controls' ranges, and writes nothing.
class TForm_OBD_SET : public QDialog {
    Q_OBJECT

public:
    explicit TForm_OBD_SET(Tool& tool, QWidget* parent = nullptr);
    ~TForm_OBD_SET() override;

    void applyTexts();
    // Loads every control from the record and the settings.
    void load();
    TForm_OBD_Detals* detailsWindow() const { return details_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();

    Tool& tool_;
    Connections links_;
    bool loading_ = false;
    std::vector<int> compositeRows_;

    QGroupBox* correction_ = nullptr;
    QRadioButton* shortOn_ = nullptr;
    QRadioButton* longOn_ = nullptr;
    QRadioButton* bothOn_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QSpinBox* range_ = nullptr;
    QLabel* sensitivityLabel_ = nullptr;
    QDoubleSpinBox* sensitivity_ = nullptr;
    QLabel* idleRunLabel_ = nullptr;
    QDoubleSpinBox* idleRun_ = nullptr;

    QGroupBox* data_ = nullptr;
    QLabel* rowsLabel_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QSlider* width_ = nullptr;
    QLabel* fontLabel_ = nullptr;
    QSpinBox* font_ = nullptr;

    QGroupBox* composite_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QComboBox* compositeItem_ = nullptr;

    QGroupBox* file_ = nullptr;
    QCheckBox* writeAlways_ = nullptr;
    // The details window, offered while the exchange mirror is on.
    QPushButton* detailsButton_ = nullptr;
    TForm_OBD_Detals* details_ = nullptr;
};

}  // namespace kx
