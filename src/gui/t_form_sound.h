#pragma once

#include <QDialog>
#include <functional>

#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace kx {

// The sound setting: which file each event plays (a file of the sounds folder or none), the
// thresholds of the alarms, sounds on or off, a test play of the chosen file.
class TForm_Sound : public QDialog {
    Q_OBJECT

public:
    explicit TForm_Sound(Tool& tool, QWidget* parent = nullptr);
    ~TForm_Sound() override;

    void present();
    void applyTexts();
    // Selects an event as a click on the list does.
    void selectEvent(int event);
    int selectedEvent() const { return selected_; }

    // Asks for a ".wav" file in the sounds folder; empty when cancelled. A test replaces it.
    std::function<QString(const QString& folder)> askFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refreshList();
    void refreshFiles();
    void showSelected();
    void showParam();
    void fileChosen(const QString& text);
    void itemChanged(QListWidgetItem* item);

    Tool& tool_;
    Connections links_;
    int selected_ = -1;
    bool filling_ = false;

    QListWidget* events_ = nullptr;
    QCheckBox* soundOn_ = nullptr;
    QLabel* eventsLabel_ = nullptr;
    QLabel* soundLabel_ = nullptr;
    QComboBox* files_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* default_ = nullptr;
    QLabel* paramLabel_ = nullptr;
    QLineEdit* paramEdit_ = nullptr;
    QSpinBox* paramUpDown_ = nullptr;
    QLabel* queue_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace kx
