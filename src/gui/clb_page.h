#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <memory>

#include "calibration/diagram_scale.h"
#include "gui/clb_diagram.h"
#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kx {

class ClbDiagramView;

// The calibration page: the diagram of the map with the map points and the engine's operating
// point, its indicators and its buttons. Pointer and keys on the diagram go to the calibration
// editor in axis units; the page decides no edit itself.
class ClbPage : public QWidget {
    Q_OBJECT

public:
    // Fills the top `height` pixels of `panel` (the page panel `Panel_CLB`).
    ClbPage(Tool& tool, QWidget* panel, int height);
    ~ClbPage() override;

    // The page was selected or left: the keys go to the diagram while it is shown, and the
    // live values redraw it only then.
    void setShown(bool shown);
    // Draws now what was marked for the next redraw.
    void redrawNow();
    // Captions in the current language.
    void applyTexts();

    // The diagram's image as last drawn.
    const QImage& image() const { return image_; }
    // What the next drawing shows.
    DiagramPicture picture() const;

private:
    friend class ClbDiagramView;

    void build();
    void markRedraw();
    void draw();
    void refreshControls();
    void refreshIndicatorLabels();
    // The diagram got its size: scales anew, nothing selected, indicators from the start.
    void layOut();
    DiagramScale scale() const;
    void trackLive();

    // From the diagram widget, in its pixels.
    void pointerMoved(QPoint at, Qt::MouseButtons buttons);
    void buttonPressed(QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons);
    void buttonReleased(QPoint at, Qt::MouseButton button);
    bool keyPressed(int key);
    void showPointer(QPoint at);
    // A warning or a question of the map control, over the diagram; the answer arrives when
    // the user presses a button (the window goes on meanwhile).
    void askOverDiagram(const std::string& textKey, bool yesNo,
                        std::function<void(bool)> answered);

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    DiagramPainter painter_;
    QImage image_;
    DiagramIndicators indicators_;
    bool shown_ = false;

    ClbDiagramView* view_ = nullptr;
    QLabel* pointLabel_ = nullptr;
    QLineEdit* keyEdit_ = nullptr;
    QLabel* data_ = nullptr;
    QLabel* yLeft_ = nullptr;
    QLabel* yRight_ = nullptr;
    QLabel* xLabel_ = nullptr;
    QPushButton* transmit_ = nullptr;
    QPushButton* receive_ = nullptr;
    QCheckBox* idling_ = nullptr;
    QLabel* idlingLabel_ = nullptr;
    QCheckBox* grid_ = nullptr;
    QCheckBox* factor_ = nullptr;
    QCheckBox* mapPoints_ = nullptr;
    QCheckBox* minPetrol_ = nullptr;
    QLabel* minPetrolData_ = nullptr;
    QCheckBox* maxRpm_ = nullptr;
    QLabel* maxRpmData_ = nullptr;
    QPushButton* mapControl_ = nullptr;
    QLabel* clearLabel_ = nullptr;
    QPushButton* clearPetrol_ = nullptr;
    QPushButton* clearGas_ = nullptr;
    QLabel* topLabel_ = nullptr;
    QRadioButton* petrolOnTop_ = nullptr;
    QRadioButton* gasOnTop_ = nullptr;
};

}  // namespace kx
