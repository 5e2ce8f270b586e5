/*
 * Scales a panel's child widgets by one factor. setScale fixes the panel's own size from its
 * design size, then scaleChildren walks the widget tree recursively. It records each widget's
 * design geometry, minimum and maximum size and font size in designs_ the first time it sees the
 * widget, divided by the factor then in force, and rescales the widget from that record. Each
 * widget's current geometry and minimum are compared with what this code last set, so a change
 * made by other code since then becomes the new design and repeated scaling does not pile up
 * rounding.
 */
#include "gui/panel_scaler.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace kx {
namespace {

// Rounds to the nearest pixel, so 15 * 1.5 = 22.5 becomes 23 rather than 22.
int scaled(int v, double f) { return static_cast<int>(std::lround(v * f)); }

// Example at f = 1.5: x = 10 and width 15 give x 15, and the right edge 25 scales to 38, so the
// width is 23; a neighbour starting at 25 also starts at 38.
QRect scaled(const QRect& r, double f) {
    const int x = scaled(r.x(), f);
    const int y = scaled(r.y(), f);
    // From the scaled edges, so neighbours stay flush.
    return {x, y, scaled(r.x() + r.width(), f) - x, scaled(r.y() + r.height(), f) - y};
}

QSize scaled(const QSize& s, double f) { return {scaled(s.width(), f), scaled(s.height(), f)}; }

}  // namespace

PanelScaler::PanelScaler(QWidget* panel, QSize design) : panel_(panel), design_(design) {}

void PanelScaler::scaleChildren(QWidget* parent, double oldFactor) {
    // Geometry is set by hand only when the parent has no layout; under a layout only fonts and
    // minimum sizes are scaled, and the layout places the widgets.
    const bool placedByHand = parent->layout() == nullptr;
    for (QObject* object : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        // Top-level windows parented here are skipped together with their children.
        if (widget == nullptr || widget->isWindow()) {
            continue;
        }
        auto it = designs_.find(widget);
        if (it == designs_.end()) {
            Design d;
            const QFont font = widget->font();
            d.pixelFont = font.pixelSize() > 0;
            // Dividing by the old factor recovers the design size: a 12 px font seen at factor 1.5
            // is stored as 8, so at factor 2 it becomes 16.
            d.fontSize = (d.pixelFont ? font.pixelSize() : font.pointSizeF()) / oldFactor;
            // Values no real widget has, so the first pass always takes the current geometry and
            // minimum as the design.
            d.lastSet = QRect(-1, -1, -1, -1);
            d.lastMinimum = QSize(-2, -2);
            it = designs_.insert(widget, d);
            // A widget that goes away leaves no stale entry for a new one at its address.
            connect(widget, &QObject::destroyed, this, [this, widget] { designs_.remove(widget); });
        }
        Design& d = *it;
        // Moved or made by the program since the last scaling: that is its design now.
        if (widget->geometry() != d.lastSet) {
            d.geometry = scaled(widget->geometry(), 1.0 / oldFactor);
        }
        if (widget->minimumSize() != d.lastMinimum) {
            d.minimum = scaled(widget->minimumSize(), 1.0 / oldFactor);
            // An unbounded maximum is stored as an invalid size, so it never scales into a finite
            // limit.
            d.maximum = widget->maximumSize().width() >= QWIDGETSIZE_MAX
                            ? QSize()
                            : scaled(widget->maximumSize(), 1.0 / oldFactor);
        }
        QFont font = widget->font();
        if (d.pixelFont) {
            // Rounded and kept at 1 pixel or more; a point-size font whose stored size is not
            // positive is left unchanged.
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(d.fontSize * factor_))));
        } else if (d.fontSize > 0) {
            font.setPointSizeF(std::max(1.0, d.fontSize * factor_));
        }
        widget->setFont(font);
        // Equal minimum and maximum mark a fixed-size widget, which stays fixed at the scaled
        // size; otherwise only a non-empty minimum is scaled.
        if (d.maximum.isValid() && d.minimum == d.maximum) {
            widget->setFixedSize(scaled(d.minimum, factor_));
        } else if (!d.minimum.isEmpty()) {
            widget->setMinimumSize(scaled(d.minimum, factor_));
        }
        if (placedByHand) {
            widget->setGeometry(scaled(d.geometry, factor_));
        }
        // Recording what was finally set lets the next pass tell its own geometry from a move made
        // by other code.
        d.lastSet = widget->geometry();
        d.lastMinimum = widget->minimumSize();
        // Children are scaled with the same old factor, because their designs were also recorded
        // under it.
        scaleChildren(widget, oldFactor);
    }
}

void PanelScaler::setScale(double factor) {
    // A non-positive factor, or the factor already in force, changes nothing.
    if (factor <= 0 || factor == factor_) {
        return;
    }
    const double old = factor_;
    factor_ = factor;
    panel_->setFixedSize(scaled(design_, factor_));
    scaleChildren(panel_, old);
}

}  // namespace kx
