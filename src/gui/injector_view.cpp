/*
 * Holds either per-injector bars or a timing diagram and repaints only when the data handed in
 * differs from what it already holds. Each setter switches the mode and stores a copy.
 * `paintEvent` then draws one numbered row per configured injector or per diagram bar, never more
 * than `MaxInjectors`. Bar mode scales each time against `FullScaleUs` and writes its text at the
 * right. Diagram mode places the bars at the x offsets and widths given.
 */
#include "gui/injector_view.h"

#include <QPainter>

namespace kx {

InjectorView::InjectorView(QWidget* parent) : QWidget(parent) {}

void InjectorView::setBars(const std::array<int, MaxInjectors>& times,
                           const std::array<std::string, MaxInjectors>& texts, int injectors,
                           const QColor& colour) {
    // The texts are converted first so that they can be compared with the stored `QString`s.
    std::array<QString, MaxInjectors> shown;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i] = QString::fromStdString(texts[i]);
    }
    // A switch from diagram mode always repaints, even if the bar data equals the last bars shown.
    if (!diagramMode_ && times == times_ && shown == texts_ && injectors == injectors_ &&
        colour == colour_) {
        return;  // nothing to redraw
    }
    diagramMode_ = false;
    times_ = times;
    texts_ = shown;
    // The clamp keeps the paint loop within the arrays, whatever count the caller passes.
    injectors_ = std::clamp(injectors, 0, MaxInjectors);
    colour_ = colour;
    update();
}

void InjectorView::setDiagram(const std::vector<DiagramBar>& bars, const QColor& colour) {
    if (diagramMode_ && bars == diagram_ && colour == colour_) {
        return;
    }
    diagramMode_ = true;
    diagram_ = bars;
    colour_ = colour;
    update();
}

void InjectorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // With no injectors or bars, one row is still laid out, so row 1 is numbered.
    const int rows = std::max(1, diagramMode_ ? static_cast<int>(diagram_.size()) : injectors_);
    const int rowHeight = rowHeightFor(height());
    const int textWidth = 44;
    // The bar area leaves the 18-pixel number column on the left and the text column on the right.
    // It is at least 1 pixel, because the bar width is divided by nothing but scales with it.
    const int barArea = std::max(1, width() - textWidth - 22);
    p.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < rows && i < MaxInjectors; ++i) {
        const int y = 2 + i * rowHeight;
        p.drawText(QRect(4, y, 14, rowHeight), Qt::AlignVCenter, QString::number(i + 1));
        QRect bar;
        if (diagramMode_) {
            if (i >= static_cast<int>(diagram_.size())) {
                break;
            }
            const DiagramBar& b = diagram_[static_cast<std::size_t>(i)];
            // Diagram x offsets are relative to the bar area, which begins after the number
            // column.
            bar = QRect(18 + b.x, y + 2, b.width, rowHeight - 4);
        } else {
            // A time of 12500 µs with a 300-pixel bar area gives 12500 × 300 / 25000 = 150 pixels.
            // The product is taken in `long long`, and times above full scale fill the whole area.
            const int t = std::clamp(times_[static_cast<std::size_t>(i)], 0, FullScaleUs);
            bar = QRect(18, y + 2, static_cast<int>(static_cast<long long>(t) * barArea / FullScaleUs),
                        rowHeight - 4);
            p.drawText(QRect(width() - textWidth - 2, y, textWidth, rowHeight),
                       Qt::AlignRight | Qt::AlignVCenter, texts_[static_cast<std::size_t>(i)]);
        }
        // Zero-width bars are not filled, so an idle injector shows only its number and text.
        if (bar.width() > 0) {
            p.fillRect(bar, colour_);
        }
    }
}

}  // namespace kx
