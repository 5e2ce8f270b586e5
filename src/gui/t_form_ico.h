#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "gui/redraw_pacer.h"
#include "layout/floating_indicators.h"
#include "shell/signal.h"
#include "tool/tool.h"

class QLabel;
class QFrame;

namespace kx {

class TrendImage;

// A floating indicator: one live quantity in large digits, its trend line and its name and
// unit, in a small window that stays on top of the others.
class TForm_ICO : public QWidget {
    Q_OBJECT

public:
    TForm_ICO(Tool& tool, int number, QWidget* parent);

    int number() const { return number_; }
    // Takes the latest value: the digits and the trend (drawn when `draw` runs).
    void takeValue(const QString& text, std::optional<long long> value);
    void draw();
    void applyTexts();
    // The content scaled to the window's width, the height following it.
    void fitToWidth();
    const IndicatorTrend& trend() const { return trend_; }
    QString digitsText() const;

    // The user closed the window.
    Signal<int> closedByUser;
    // The window's size changed: the owner rescales it a moment later.
    Signal<int> resized;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut(int width, int height);
    Tool& tool_;
    int number_;
    QLabel* digits_ = nullptr;
    QFrame* trendPanel_ = nullptr;
    TrendImage* image_ = nullptr;
    QLabel* name_ = nullptr;
    IndicatorTrend trend_;
    int contentWidth_ = IndicatorWidth;
    int contentHeight_ = IndicatorHeight;
    bool fitting_ = false;
    friend class TrendImage;
};

// The thirteen indicator windows: opened on demand, fed with every live-data reply, drawn at the
// redraw pace, restored at start and remembered at exit.
class FloatingWindows : public QObject {
    Q_OBJECT

public:
    FloatingWindows(Tool& tool, QWidget* owner);
    ~FloatingWindows() override;

    // Opens window n (1..13) unless it is open already.
    TForm_ICO* open(int n);
    TForm_ICO* window(int n) const { return windows_[static_cast<std::size_t>(n - 1)]; }
    // Opens the windows the settings file kept, where they were (kept on the visible screen),
    // and rescales them to their width a moment later.
    void restore();
    // Notes where the open windows are, for the settings written at exit; from then on closing
    // them forgets nothing.
    void rememberAtExit();
    // The OBD rows: idle-run and power-mode factors, or in the correction mode the lambda.
    void openFromObdRow(int row, bool rightButton);
    void redrawNow() { pacer_->flush(); }
    // Captions and name lines in the language now chosen.
    void applyTexts();

private:
    void takeLiveData();
    void takeObd();
    void forget(int n);
    bool obdLambda() const;

    Tool& tool_;
    QWidget* owner_;
    std::array<TForm_ICO*, IndicatorCount> windows_{};
    std::unique_ptr<RedrawPacer> pacer_;
    std::unique_ptr<Timer> resizeTimer_;
    int resizedWindow_ = 0;  // 0: all open windows
    Connections links_;
};

}  // namespace kx
