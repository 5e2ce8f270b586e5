/*
 * Two widgets that paint the pictures held in `tool_.idlePictures` and report their own size back
 * to them. The lambda widget gives its width and height to `lambdaMain` and draws its rows as a
 * polyline ending at the right edge. The jets widget stores only its width in `jetsWidth` and
 * fills each zone, then the optional marker, as a full-height band. Neither widget computes the
 * pictures; it only paints what is stored there.
 */
#include "gui/idle_pictures_view.h"

#include <QPainter>
#include <QPolygonF>

#include "gui/scheme_colours.h"

namespace kx {

LambdaTraceView::LambdaTraceView(Tool& tool, QWidget* parent) : QWidget(parent), tool_(tool) {
    setObjectName(QStringLiteral("Image_GEN_Lambda"));
}

void LambdaTraceView::resizeEvent(QResizeEvent* event) {
    // The trace learns the new pixel size before the base handler runs; its rows are later used
    // directly as y pixel positions.
    tool_.idlePictures.lambdaMain.resize(width(), height());
    QWidget::resizeEvent(event);
}

void LambdaTraceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    p.setPen(QColor(160, 160, 160));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const LambdaTrace& trace = tool_.idlePictures.lambdaMain;
    // With fewer than two rows there is no segment to draw, so only the background and frame are
    // painted.
    if (trace.rows().size() < 2) {
        return;
    }
    // New samples enter at the right.
    QPolygonF line;
    const double step = trace.xStep();
    // Starts far enough left that the last row lands at x = width - 1. For example, width 200,
    // step 2 and 11 rows give a start of 200 - 20 - 1 = 179 and a last point at 199.
    double x = width() - step * static_cast<double>(trace.rows().size() - 1) - 1;
    for (const int row : trace.rows()) {
        line << QPointF(x, row);
        x += step;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(schemeColour(3), 2));
    p.drawPolyline(line);
}

JetsView::JetsView(Tool& tool, QWidget* parent) : QWidget(parent), tool_(tool) {
    setObjectName(QStringLiteral("Image_GEN_Jets"));
}

void JetsView::resizeEvent(QResizeEvent* event) {
    tool_.idlePictures.jetsWidth = width();
    QWidget::resizeEvent(event);
}

void JetsView::paintEvent(QPaintEvent*) {
    const JetsPicture& jets = tool_.idlePictures.jets;
    // A hidden jets picture leaves the widget unpainted, with no background or frame.
    if (!jets.visible) {
        return;
    }
    QPainter p(this);
    for (const JetsSpan& zone : jets.zones) {
        // Each zone spans `from` to `to` in pixels across the full height; a zone with `to` not
        // above `from` gives an empty rectangle.
        p.fillRect(QRect(zone.from, 0, zone.to - zone.from, height()), schemeColour(zone.colour));
    }
    // The marker is filled after the zones, so it lies on top of any zone it overlaps.
    if (jets.marker) {
        p.fillRect(QRect(jets.marker->from, 0, jets.marker->to - jets.marker->from, height()),
                   schemeColour(jets.marker->colour));
    }
}

}  // namespace kx
