#pragma once

#include <QFrame>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QListWidget;
class QPushButton;
class QSpinBox;

namespace kx {

class TForm_Edit;

// Draws a design on a painter of `size` pixels: the panel, the instruments and the free objects
// with the latest values. Pictures come from `pictures` (a null pixmap: missing).
class DashboardPainter {
  public:
    explicit DashboardPainter(Tool& tool) : tool_(tool) {}
    void paint(QPainter& p, QSize size, const std::optional<ObjectRef>& selected);
    // Screen rectangle of a design rectangle on a panel of `size`.
    static QRect toScreen(const DesignRect& r, QSize size);
    // Where a free object or an instrument lies, topmost first (what a click hits).
    std::vector<std::pair<ObjectRef, QRect>> hitOrder(QSize size) const;
    // A free object drawn over the whole of `size`, as the object window previews it.
    void paintPreview(QPainter& p, QSize size, FreeKind kind, FreeObject object);

  private:
    const QPixmap& pictureOf(const std::string& name);
    void paintFree(QPainter& p, QSize size, FreeKind kind, const FreeObject& o,
                   const DashboardInputs& in);
    void paintInstrument(QPainter& p, Instrument i, const QRect& r, const DashboardInputs& in);

    Tool& tool_;
    QHash<QString, QPixmap> pictures_;
};

// The dashboard panel `Panel_GEN` over the page area: the user's design, redrawn from the latest
// values at the window's pace. In the editing mode a click selects an object, a drag moves it and
// the edit panel beside it resizes, copies, deletes or opens it in the object window; otherwise a
// click on a set-up fact opens the quick pick of that setting.
class DashboardView : public QFrame {
    Q_OBJECT

  public:
    DashboardView(Tool& tool, QWidget* parent);
    ~DashboardView() override;

    // Shown exactly when the dashboard is on; the editing state and the file follow the tool.
    void refresh();
    // "Save design" rests while the main window is maximised: a design is saved as drawn at its
    // own size.
    void followWindowState();
    // The object window (created on first use).
    TForm_Edit* objectWindow();
    // A quick pick's choice goes through this (the configuration page's own change rule).
    std::function<void(const std::string& key, const std::string& choice)> pickConfiguration;
    // A click on a live value's data box (its data type) opens its floating indicator.
    std::function<void(int dataType)> openIndicator;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // In the editing mode a double click on free space opens the object window for a new object.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void placeEditPanel(bool underneath);
    void openQuickPick(int number, const QRect& box);
    void closeQuickPick();
    void saveDesign();

    Tool& tool_;
    DashboardPainter painter_;
    RedrawPacer pacer_;
    Connections links_;
    QFrame* editPanel_ = nullptr;
    QSpinBox* widthStep_ = nullptr;
    QSpinBox* heightStep_ = nullptr;
    QSpinBox* frameStep_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QFrame* pickPanel_ = nullptr;
    QListWidget* pickList_ = nullptr;
    int pickBox_ = 0;
    std::string pickKey_;
    TForm_Edit* editWindow_ = nullptr;
    // A drag under way: where it started and the object's place then.
    std::optional<QPoint> dragFrom_;
    QRect dragRect_;
    QPoint dragOffset_;
};

}  // namespace kx
