#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace kx {

// Draws a panel laid out at fixed pixel sizes at any size with one factor: every child keeps its
// place, size and font in proportion. The designed geometry of each widget is remembered
// (divided by the factor then in force) the first time it is seen and whenever the program moved
// it since, so the panel can be scaled again and again without drift.
class PanelScaler : public QObject {
public:
    explicit PanelScaler(QWidget* panel, QSize design);

    void setScale(double factor);
    double scale() const { return factor_; }

private:
    struct Design {
        QRect geometry;
        QRect lastSet;
        QSize minimum;
        QSize lastMinimum;
        QSize maximum;
        qreal fontSize = 0;  // pixels when `pixelFont`, else points
        bool pixelFont = false;
    };
    void scaleChildren(QWidget* parent, double oldFactor);

    QWidget* panel_;
    QSize design_;
    double factor_ = 1.0;
    QHash<QWidget*, Design> designs_;
};

}  // namespace kx
