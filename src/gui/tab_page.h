#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class RpmGridView;

// The RPM table page: the grid of factors with a button per column (engine speed) and per row
// (petrol time), the edit shared by the three edit modes, the size controls and Tr/Rv. Every
// rule is the table's; the page shows it and forwards the user's input.
class TabPage : public QWidget {
    Q_OBJECT

public:
    // Fills `panel` (the page panel `Panel_TAB`). `selectPage` selects a page of the main
    // window (F1 to F6 in the grid).
    TabPage(Tool& tool, QWidget* panel, std::function<void(int)> selectPage = {});
    ~TabPage() override;

    // The page was selected or left: the table follows the engine only while it is shown.
    void setShown(bool shown);
    // Draws now what was marked for the next redraw.
    void redrawNow();
    void applyTexts();

    // The grid as last drawn, and how many times it was drawn.
    const QImage& image() const { return image_; }
    int drawCount() const { return drawCount_; }
    // A cell's rectangle in the grid image (0-based column and row).
    QRect cellRect(int column, int row) const;
    // The point size the headers and the grid use.
    int fontSize() const { return fontSize_; }

private:
    friend class RpmGridView;

    void build();
    void markRedraw();
    void draw();
    void layOut();
    void rebuildHeaders();
    void refreshControls();
    void fitFont();
    char separator() const;
    QString shown(const std::string& text) const;
    void focusEdit();
    void focusGrid();

    // From the grid, in cells.
    void cellPressed(int column, int row);
    void cellDragged(int column, int row);
    bool gridKey(int key, Qt::KeyboardModifiers modifiers);
    bool editKey(int key);
    int cellAt(QPoint at, int* row) const;

    Tool& tool_;
    std::function<void(int)> selectPage_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    QImage image_;
    int drawCount_ = 0;
    bool shown_ = false;
    int fontSize_ = 8;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    int builtColumns_ = -1;
    int builtRows_ = -1;
    // The grid's keyboard cell and the corner a drag or Shift+arrows started from.
    int cursorColumn_ = 0;
    int cursorRow_ = 0;
    int anchorColumn_ = 0;
    int anchorRow_ = 0;

    QWidget* area_ = nullptr;
    QLabel* corner_ = nullptr;
    RpmGridView* grid_ = nullptr;
    std::vector<QPushButton*> columnButtons_;
    std::vector<QPushButton*> rowButtons_;
    QPushButton* transmit_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* columnsLabel_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QLabel* rowsLabel_ = nullptr;
    QSpinBox* rows_ = nullptr;
    QLabel* rangeLabel_ = nullptr;
    QLineEdit* edit_ = nullptr;
};

}  // namespace kx
