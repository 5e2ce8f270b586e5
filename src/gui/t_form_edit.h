#pragma once

#include <QDialog>
#include <optional>

#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

// The object window: the properties of one dashboard object, staged until "Create" (a new object
// of the chosen kind) or "Apply" (the selected object replaced); "Default" writes the built-in
// design after asking.
class TForm_Edit : public QDialog {
    Q_OBJECT

  public:
    TForm_Edit(Tool& tool, QWidget* parent);

    // Opens the window on the selected object / for a new object.
    void editObject(ObjectRef ref);
    // A new object starts at `left`, `top` (design units).
    void createObject(int left = 0, int top = 0);

    const FreeObject& staging() const { return staging_; }

  private:
    void build();
    void fillControls();
    void fillChoices();
    void kindChosen();
    void choicePicked();
    void refreshPreview();
    void pickColour(bool font);

    Tool& tool_;
    FreeObject staging_;
    std::optional<ObjectRef> editing_;
    bool filling_ = false;

    QListWidget* kinds_ = nullptr;
    QListWidget* choices_ = nullptr;
    QLineEdit* caption_ = nullptr;
    QLineEdit* image_ = nullptr;
    QSpinBox* width_ = nullptr;
    QSpinBox* height_ = nullptr;
    QSpinBox* frame_ = nullptr;
    QPushButton* fontColour_ = nullptr;
    QPushButton* groundColour_ = nullptr;
    QCheckBox* transparent_ = nullptr;
    QComboBox* dimension_ = nullptr;
    QComboBox* condition_ = nullptr;
    QRadioButton* whenTrue_ = nullptr;
    QRadioButton* whenFalse_ = nullptr;
    QCheckBox* front_ = nullptr;
    QSpinBox* grid_ = nullptr;
    QCheckBox* gridOn_ = nullptr;
    QLabel* example_ = nullptr;
    // Pictures and shapes are previewed as they will be drawn.
    QWidget* examplePicture_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace kx
