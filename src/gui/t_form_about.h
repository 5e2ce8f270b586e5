#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "tool/tool.h"

class QLabel;

namespace kx {

// The hot-key help: the texts of its first group (three blocks) and of its second (one).
struct HotKeyHelpTexts {
    QString caption;
    QString keysTitle;
    QStringList keys;
    QString pointsTitle;
    QString points;
};
HotKeyHelpTexts hotKeyHelpTexts(Tool& tool);

// The hot-key help window, a fixed window centred on its parent.
class TForm_HotKey : public QDialog {
    Q_OBJECT
public:
    TForm_HotKey(Tool& tool, QWidget* parent);
    void present();

private:
    Tool& tool_;
};

// The four windows of the About menu.
enum class AboutKind { Maker, Support, Firmware, Program };

class TForm_About : public QDialog {
    Q_OBJECT
public:
    TForm_About(Tool& tool, AboutKind kind, QWidget* parent);
    // What the window says, refreshed each time it opens.
    QString text() const;
    void present();

private:
    Tool& tool_;
    AboutKind kind_;
    QLabel* body_ = nullptr;
};

}  // namespace kx
