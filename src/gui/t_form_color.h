#pragma once

#include <QDialog>
#include <functional>

#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kx {

// The colour-scheme window: the scheme on or off, text colours as the font colour, and both
// colours of any of the 109 entries, each change applied at once. Stays on top, not modal.
class TForm_Color : public QDialog {
    Q_OBJECT

public:
    explicit TForm_Color(Tool& tool, QWidget* parent = nullptr);
    ~TForm_Color() override;

    void present();
    void applyTexts();
    // Refreshes the boxes and the samples from the settings and the scheme.
    void refresh();
    int currentEntry() const { return current_; }

    // Asks the user for a colour, preset to `initial`; none when cancelled. A test replaces it.
    std::function<std::optional<QColor>(const QColor& initial)> askColour;
    // The "Font" button.
    Signal<> fontRequested;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void fillEntries();
    void chooseColour(bool on);
    void changed();

    Tool& tool_;
    Connections links_;
    int current_ = -1;
    bool filling_ = false;

    QCheckBox* colorsOn_ = nullptr;
    QCheckBox* colorsFont_ = nullptr;
    QComboBox* entries_ = nullptr;
    QLabel* onSample_ = nullptr;
    QLabel* offSample_ = nullptr;
    QPushButton* onButton_ = nullptr;
    QPushButton* offButton_ = nullptr;
    QPushButton* default_ = nullptr;
    QPushButton* font_ = nullptr;
};

}  // namespace kx
