/*
 * Draws a dashboard design, laid out in fixed design units, stretched to the widget, and lets the
 * user edit it. DashboardPainter maps design rectangles to pixels and caches pictures by name. It
 * paints free objects (drawn shapes, pictures, text and data labels) and the built-in instruments
 * in a fixed layer order, and it gives the hit-test order as the exact reverse of that order.
 * DashboardView repaints through a pacer that the dashboard, live-data, idle-picture and
 * configuration signals mark. While editing, presses select and drag objects, and a small edit
 * panel moves, resizes and frames the selection held in tool_.dashboard. Outside editing, data
 * boxes open a quick-pick list or an indicator, and two instruments click main-window buttons.
 */
#include "gui/dashboard_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QtMath>
#include <cmath>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/scheme_colours.h"
#include "gui/t_form_edit.h"

namespace kx {

namespace {

// Every std::string handed to Qt below goes through here, read as UTF-8.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// A colour of the design: 0x00BBGGRR, or a system colour resolved through the palette.
QColor designColour(ColourCode c) {
    // All four top bits of the high byte set mark a system colour. Its low byte picks the palette
    // role: 5 gives Base, 8 or 18 give WindowText, and any other value gives Button.
    if ((c & 0xFF000000u) == 0xFF000000u) {
        switch (c & 0xFFu) {
            case 5: return QApplication::palette().color(QPalette::Base);
            case 8: case 18: return QApplication::palette().color(QPalette::WindowText);
            default: return QApplication::palette().color(QPalette::Button);
        }
    }
    // Otherwise the high byte is dropped and the low 24 bits are read as blue-green-red, so
    // 0x000000FF is pure red.
    return colourFromBgr(c & 0x00FFFFFFu);
}

// Rounds to nearest under the default rounding mode, so an exact half goes to the even neighbour.
// For example, scaled(10, 0.64) is 6.4, which rounds to 6.
int scaled(int v, double f) { return static_cast<int>(std::nearbyint(v * f)); }

// The largest font that fits the text into the label.
QFont fittedFont(const QFont& base, const QString& text, const QRect& r) {
    QFont f = base;
    // Starts at 70% of the label height, never below 6 px. It then shrinks one pixel at a time
    // until the text fits in the width less 2 px. A 20 px high label starts at 14 px. Text still
    // too wide at 6 px is drawn at 6 px anyway.
    int px = std::max(6, r.height() * 7 / 10);
    f.setPixelSize(px);
    while (px > 6 && QFontMetrics(f).horizontalAdvance(text) > r.width() - 2) {
        f.setPixelSize(--px);
    }
    return f;
}

// Background of the injector instruments.
constexpr QColor Bezel{60, 64, 70};

}  // namespace

// --- drawing ----------------------------------------------------------------------------------

QRect DashboardPainter::toScreen(const DesignRect& r, QSize size) {
    // The x and y factors are separate, so the design stretches unevenly with the widget. Width
    // and height are held at 1 px or more, so even a tiny object stays drawable and can be hit.
    const double fx = size.width() / double(DesignFrameWidth);
    const double fy = size.height() / double(DesignFrameHeight);
    return {scaled(r.left, fx), scaled(r.top, fy), std::max(1, scaled(r.width, fx)),
            std::max(1, scaled(r.height, fy))};
}

// A name whose file is absent or fails to load is cached as a null pixmap. That stops repeated
// lookups, and the caller treats a null pixmap as "no picture". The shown code only ever inserts
// into the cache.
const QPixmap& DashboardPainter::pictureOf(const std::string& name) {
    const QString key = qs(name);
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        QPixmap pix;
        if (const auto file = tool_.dashboard.picture(name)) {
            pix.load(QString::fromStdString(file->string()));
        }
        it = pictures_.insert(key, pix);
    }
    return *it;
}

// The object is taken by value, so it can be forced to fill the whole frame with no frame inset
// without touching the caller's copy.
void DashboardPainter::paintPreview(QPainter& p, QSize size, FreeKind kind, FreeObject object) {
    object.rect = DesignRect{0, 0, DesignFrameWidth, DesignFrameHeight};
    object.frame = 0;
    paintFree(p, size, kind, object, tool_.dashboardInputs());
}

void DashboardPainter::paintFree(QPainter& p, QSize size, FreeKind kind, const FreeObject& o,
                                 const DashboardInputs& in) {
    const QRect r = toScreen(o.rect, size);
    const double fx = size.width() / double(DesignFrameWidth);
    const double fy = size.height() / double(DesignFrameHeight);
    const QColor panel = designColour(tool_.dashboard.design.panelColour);
    // Shape 1 fills the whole rectangle with the font colour. Every other shape first fills with
    // the ground colour and then draws 4 px inside it: 2 an ellipse, 3 an outline rectangle, and 4
    // to 7 triangles pointing up, down, left and right. Other values leave only the fill.
    if (kind == FreeKind::Draw) {
        const QColor pen = designColour(o.fontColour);
        const int shape = shapeOf(o);
        p.fillRect(r, shape == 1 ? pen : designColour(o.groundColour));
        p.setPen(QPen(pen, 1));
        p.setBrush(pen);
        const QRect in4 = r.adjusted(4, 4, -4, -4);
        QPolygon tri;
        switch (shape) {
            case 2: p.drawEllipse(in4); break;
            case 3: p.setBrush(Qt::NoBrush); p.drawRect(in4); break;
            case 4: tri << in4.bottomLeft() << in4.bottomRight() << QPoint(in4.center().x(), in4.top()); break;
            case 5: tri << in4.topLeft() << in4.topRight() << QPoint(in4.center().x(), in4.bottom()); break;
            case 6: tri << in4.topRight() << in4.bottomRight() << QPoint(in4.left(), in4.center().y()); break;
            case 7: tri << in4.topLeft() << in4.bottomLeft() << QPoint(in4.right(), in4.center().y()); break;
            default: break;
        }
        if (!tri.isEmpty()) {
            p.drawPolygon(tri);
        }
        return;
    }
    // The picture overlaps the object by 2 design units on every side; without one the object
    // takes the panel colour.
    const QPixmap& pix = o.image.empty() ? QPixmap() : pictureOf(o.image);
    if (!pix.isNull()) {
        // The 2-unit overlap is scaled per axis, so at fx 1.5 the picture reaches 3 px past each
        // side.
        p.drawPixmap(r.adjusted(-scaled(2, fx), -scaled(2, fy), scaled(2, fx), scaled(2, fy)), pix);
    } else {
        p.fillRect(r, panel);
    }
    // A picture object ends here. Text and data objects go on to draw a label over the picture or
    // the panel fill.
    if (kind == FreeKind::Picture) {
        return;
    }
    QString text;
    QColor fore = designColour(o.fontColour);
    QColor back = designColour(o.groundColour);
    bool opaque = !o.transparent;
    // Text boxes take their label from textBoxLabel, and data boxes take theirs from dataBoxLabel.
    // For data boxes, a port warning forces white on red. Failing that, a nonzero rangePair takes
    // the background from scheme colour rangePair and the text from rangePair+1. Both cases make
    // the label opaque, whatever the transparent flag says.
    if (kind == FreeKind::Text) {
        text = qs(textBoxLabel(o, in));
    } else {
        const LabelLook look = dataBoxLabel(o, in);
        text = qs(look.text);
        if (look.portWarning) {
            back = Qt::red;
            fore = Qt::white;
            opaque = true;
        } else if (look.rangePair != 0) {
            back = schemeColour(look.rangePair);
            fore = schemeColour(look.rangePair + 1);
            opaque = true;
        }
    }
    // The frame insets the label by frame design units per side. Frame 3 at fx 2 insets 6 px. When
    // the inset leaves no area, no text is drawn, though the picture or panel fill already is.
    const QRect label =
        r.adjusted(scaled(o.frame, fx), scaled(o.frame, fy), -scaled(o.frame, fx), -scaled(o.frame, fy));
    if (label.width() < 1 || label.height() < 1) {
        return;
    }
    if (opaque) {
        p.fillRect(label, back);
    }
    p.setPen(fore);
    p.setFont(fittedFont(QApplication::font(), text, label));
    p.drawText(label, Qt::AlignCenter, text);
}

void DashboardPainter::paintInstrument(QPainter& p, Instrument i, const QRect& r,
                                       const DashboardInputs& in) {
    // Both input pointers are dereferenced without checks. save and restore keep the antialiasing,
    // pen, brush and font set here from reaching the free objects painted next.
    const LiveData& live = *in.live;
    const Configuration_Class& c = *in.configuration;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (i) {
        case Instrument::GasInjectors:
        case Instrument::PetrolInjectors: {
            const bool gas = i == Instrument::GasInjectors;
            // The injector count is clamped to 1..MaxInjectors, so a zero count cannot divide the
            // row height by zero below.
            const int n = std::clamp(static_cast<int>(c.Inject_Num), 1, MaxInjectors);
            p.fillRect(r, Bezel);
            const double rowH = (r.height() - 4) / double(n);
            // Scheme colour 24 is used for gas and 23 for petrol, with a fixed fallback when the
            // scheme has no valid colour.
            const QColor bar = schemeColour(gas ? 24 : 23).isValid() ? schemeColour(gas ? 24 : 23)
                                                                    : QColor(gas ? Qt::darkGreen : Qt::darkYellow);
            QFont f = QApplication::font();
            f.setPixelSize(std::max(6, static_cast<int>(rowH * 0.7)));
            p.setFont(f);
            // The value column is at least 30 px wide or a sixth of the panel, and the bar track
            // takes the rest of the row.
            const int valueW = std::max(30, r.width() / 6);
            for (int k = 0; k < n; ++k) {
                const int us = gas ? live.GasAvg[static_cast<std::size_t>(k)]
                                   : live.PetrolAvg[static_cast<std::size_t>(k)];
                const QRectF row(r.left() + 2, r.top() + 2 + k * rowH, r.width() - 4, rowH - 1);
                p.fillRect(QRectF(row.left(), row.top(), valueW, row.height()), QColor(30, 32, 36));
                p.setPen(QColor(0xF8, 0xC3, 0x00));
                p.drawText(QRectF(row.left(), row.top(), valueW - 3, row.height()),
                           Qt::AlignRight | Qt::AlignVCenter, qs(formatInjectionTime(us)));
                const double track = row.width() - valueW - 4;
                // The bar fills the value's share of 25000, clamped to 0..1. A value of 5000 fills
                // a fifth of the track, and 30000 fills all of it.
                const double w = std::clamp(us / 25000.0, 0.0, 1.0) * track;
                p.fillRect(QRectF(row.left() + valueW + 2, row.top() + 1, track, row.height() - 2),
                           QColor(90, 96, 104));
                p.fillRect(QRectF(row.left() + valueW + 2, row.top() + 1, w, row.height() - 2), bar);
            }
            break;
        }
        case Instrument::LambdaScope: {
            p.fillRect(r, QColor(20, 24, 28));
            // The trace keeps its own size (so it runs on while the dashboard is hidden) and is
            // stretched over the picture.
            const LambdaTrace& trace = tool_.idlePictures.lambdaDashboard;
            const QRect inner = r.adjusted(4, 4, -4, -4);
            // A line needs at least two rows, and a zero trace size would make the scale factors
            // divide by zero.
            if (trace.rows().size() >= 2 && trace.width() > 0 && trace.height() > 0) {
                QPolygonF line;
                const double kx = inner.width() / double(trace.width());
                const double ky = inner.height() / double(trace.height());
                const double step = trace.xStep() * kx;
                // The samples are laid right-aligned, so the newest lands on inner.right(). With 5
                // rows and a step of 2 px, the first x is right minus 8.
                double x = inner.right() - step * static_cast<double>(trace.rows().size() - 1);
                for (const int row : trace.rows()) {
                    line << QPointF(x, inner.top() + row * ky);
                    x += step;
                }
                p.setPen(QPen(QColor(0x40, 0xE0, 0x40), 1.5));
                p.drawPolyline(line);
            }
            break;
        }
        case Instrument::RemoteControl: {
            p.setBrush(QColor(40, 40, 44));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(r, 6, 6);
            // LEDs G1..G5 follow the level, Y petrol, R reserve.
            const int level = std::clamp(static_cast<int>(live.LevelRaw * 5 / 1023), 0, 5);
            // The diameter is chosen so that seven LEDs, spaced 1.2 d apart from a top margin of
            // d, fit within 9 d of height and 3.5 d of width.
            const double d = std::min(r.width() / 3.5, r.height() / 9.0);
            for (int k = 0; k < 7; ++k) {
                QColor on = k < 5 ? QColor(0, 220, 0) : k == 5 ? QColor(255, 210, 0) : QColor(230, 0, 0);
                bool lit = k < 5 ? (in.connected && live.ControllerState == 4 && 5 - k <= level)
                                 : k == 5 ? (in.connected && live.ControllerState == 1)
                                          : (in.connected && level == 0 && live.ControllerState == 4);
                p.setBrush(lit ? on : on.darker(400));
                p.drawEllipse(QPointF(r.center().x(), r.top() + d * (1.0 + k * 1.2)), d / 2, d / 2);
            }
            break;
        }
        case Instrument::ButtonsPanel: {
            const char* labels[] = {"=", "D", "A"};
            // Three equal key faces. mousePressEvent maps a click to a button by the same thirds,
            // in the same order.
            const int w = r.width() / 3;
            QFont f = QApplication::font();
            f.setPixelSize(std::max(8, r.height() / 2));
            f.setBold(true);
            p.setFont(f);
            for (int k = 0; k < 3; ++k) {
                const QRect b(r.left() + k * w + 1, r.top() + 1, w - 2, r.height() - 2);
                p.setPen(QColor(120, 120, 120));
                p.setBrush(QColor(225, 225, 225));
                p.drawRoundedRect(b, 4, 4);
                p.setPen(Qt::black);
                p.drawText(b, Qt::AlignCenter, QString::fromLatin1(labels[k]));
            }
            break;
        }
        case Instrument::JetsIndicator: {
            const JetsPicture& jets = tool_.idlePictures.jets;
            p.fillRect(r, QColor(200, 200, 200));
            // Zone and marker positions are in units of jetsWidth, scaled to the rectangle's
            // width. jetsWidth is held at 1 or more to avoid dividing by zero, and the marker is
            // drawn at least 2 px wide so it never vanishes.
            const int width = std::max(1, tool_.idlePictures.jetsWidth);
            const double k = r.width() / double(width);
            for (const auto& z : jets.zones) {
                p.fillRect(QRectF(r.left() + z.from * k, r.top(), (z.to - z.from) * k, r.height()),
                           schemeColour(z.colour));
            }
            if (jets.marker) {
                p.fillRect(QRectF(r.left() + jets.marker->from * k, r.top(),
                                  std::max(2.0, (jets.marker->to - jets.marker->from) * k), r.height()),
                           schemeColour(jets.marker->colour));
            }
            break;
        }
        case Instrument::Din1: {
            p.fillRect(r, QColor(16, 16, 16));
            QFont f = QApplication::font();
            f.setPixelSize(std::max(8, r.height() * 6 / 10));
            f.setBold(true);
            p.setFont(f);
            p.setPen(QColor(255, 60, 40));
            p.drawText(r, Qt::AlignCenter, QString::number(tool_.dashboard.din1Level));
            break;
        }
        case Instrument::Tachometer: {
            // The radius is half the smaller side less 1 px, so the dial stays inside the
            // rectangle. Direction (sin a, cos a) with y downwards makes angle 0 point straight
            // down. The same tachometerAngle places the ticks (0 to 8 thousand rpm, red from 6)
            // and the needle.
            const QPointF centre = QRectF(r).center();
            const double radius = std::min(r.width(), r.height()) / 2.0 - 1;
            p.setPen(QPen(QColor(90, 90, 90), 2));
            p.setBrush(QColor(34, 36, 40));
            p.drawEllipse(centre, radius, radius);
            // Ticks every 1000 rpm, with figures; the angle is as the needle's (y downwards).
            QFont f = QApplication::font();
            f.setPixelSize(std::max(6, static_cast<int>(radius / 5)));
            p.setFont(f);
            for (int k = 0; k <= 8; ++k) {
                const double a = qDegreesToRadians(tachometerAngle(k * 1000));
                const QPointF dir(std::sin(a), std::cos(a));
                p.setPen(QPen(k >= 6 ? QColor(230, 40, 40) : QColor(220, 220, 220), 2));
                p.drawLine(centre + dir * radius * 0.78, centre + dir * radius * 0.95);
                p.drawText(QRectF(centre + dir * radius * 0.6 - QPointF(radius / 5, radius / 6),
                                  QSizeF(radius / 2.5, radius / 3)),
                           Qt::AlignCenter, QString::number(k));
            }
            const double a = qDegreesToRadians(tachometerAngle(live.Rpm));
            const QPointF dir(std::sin(a), std::cos(a));
            const QPointF side(-dir.y(), dir.x());
            QPolygonF needle;
            // The needle is a triangle from a tip at 0.88 of the radius to a base 0.06 of the
            // radius either side of the centre, covered by a hub disc.
            needle << centre + dir * radius * 0.88 << centre + side * radius * 0.06
                   << centre - side * radius * 0.06;
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.setBrush(QColor(255, 0, 0));
            p.drawPolygon(needle);
            p.setBrush(QColor(80, 80, 80));
            p.drawEllipse(centre, radius * 0.08, radius * 0.08);
            break;
        }
    }
    p.restore();
}

// The whole background is filled first, which the opaque-paint attribute set on the view relies
// on.
void DashboardPainter::paint(QPainter& p, QSize size, const std::optional<ObjectRef>& selected) {
    const Dashboard& board = tool_.dashboard;
    const Design& d = board.design;
    const DashboardInputs in = tool_.dashboardInputs();
    p.fillRect(QRect(QPoint(0, 0), size), designColour(d.panelColour));
    // Draw boxes below, then pictures, then the instruments and labels; objects raised to the
    // front last.
    const FreeKind order[] = {FreeKind::Draw, FreeKind::Picture, FreeKind::Text, FreeKind::Data};
    // Pass 0 paints the objects not brought to front, then the visible instruments over them. Pass
    // 1 paints the objects brought to front over everything. Within a pass, later list entries
    // overdraw earlier ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (FreeKind kind : order) {
            for (const auto& o : d.list(kind)) {
                if (o.bringToFront == (pass == 1) && objectShown(o, in)) {
                    paintFree(p, size, kind, o, in);
                }
            }
        }
        if (pass == 0) {
            for (int i = 1; i <= InstrumentCount; ++i) {
                const auto inst = static_cast<Instrument>(i);
                if (instrumentShown(d, inst, *in.configuration)) {
                    paintInstrument(p, inst, toScreen(*d.instrument(inst), size), in);
                }
            }
        }
    }
    // The selection gets a white solid outline and a dark dashed one a pixel further out, so it
    // shows on light and dark backgrounds alike.
    if (selected) {
        if (const DesignRect* r = board.rectOf(*selected)) {
            const QRect s = toScreen(*r, size);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(s.adjusted(-1, -1, 0, 0));
            p.setPen(QPen(QColor(40, 40, 40), 1, Qt::DashLine));
            p.drawRect(s.adjusted(-2, -2, 1, 1));
        }
    }
}

// Lists everything from topmost to bottommost, so the caller's first containing rectangle is the
// object seen under the pointer. Free objects use kind numbers Data 2, Text 1, Picture 3 and Draw
// 4 with a 1-based list index. Instruments take the kind from editorKindNumber with number 0.
std::vector<std::pair<ObjectRef, QRect>> DashboardPainter::hitOrder(QSize size) const {
    const Design& d = tool_.dashboard.design;
    const DashboardInputs in = tool_.dashboardInputs();
    std::vector<std::pair<ObjectRef, QRect>> out;
    // The reverse of the drawing order.
    const std::pair<FreeKind, int> kinds[] = {{FreeKind::Data, 2}, {FreeKind::Text, 1},
                                              {FreeKind::Picture, 3}, {FreeKind::Draw, 4}};
    for (int pass = 1; pass >= 0; --pass) {
        if (pass == 0) {
            // In pass 0 the instruments go before the other objects and after the front ones,
            // matching paint, which draws them over pass-0 objects but under brought-to-front
            // ones.
            for (int i = InstrumentCount; i >= 1; --i) {
                const auto inst = static_cast<Instrument>(i);
                if (instrumentShown(d, inst, *in.configuration)) {
                    out.push_back({{editorKindNumber({false, FreeKind::Text, inst}), 0},
                                   toScreen(*d.instrument(inst), size)});
                }
            }
        }
        for (const auto& [kind, number] : kinds) {
            const auto& list = d.list(kind);
            // Walks each list backwards, because later entries are painted over earlier ones.
            for (int j = static_cast<int>(list.size()); j >= 1; --j) {
                const FreeObject& o = list[static_cast<std::size_t>(j - 1)];
                if (o.bringToFront == (pass == 1) && objectShown(o, in)) {
                    out.push_back({{number, j}, toScreen(o.rect, size)});
                }
            }
        }
    }
    return out;
}

// --- the panel ----------------------------------------------------------------------------------

DashboardView::DashboardView(Tool& tool, QWidget* parent)
    : QFrame(parent), tool_(tool), painter_(tool),
      pacer_(tool.timerHost(), "Timer_Dashboard", [this] { update(); }) {
    // Only the pacer's callback calls update. The signal handlers below just mark it, so bursts of
    // changes share one repaint.
    setObjectName(QStringLiteral("Panel_GEN"));
    // The dashboard's lambda trace in the instrument's design size.
    if (tool_.idlePictures.lambdaDashboard.width() == 0) {
        tool_.idlePictures.lambdaDashboard.resize(160, 60);
    }
    // Qt skips erasing the background before painting, since paint fills the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    editPanel_ = named(new QFrame(this), "Panel_Gen_F1_Edit");
    editPanel_->setFrameShape(QFrame::Panel);
    editPanel_->setFrameShadow(QFrame::Raised);
    editPanel_->setAutoFillBackground(true);
    // A 96×70 panel: four 46×20 buttons in a 2×2 grid, with three up-downs on a row at y 46.
    editPanel_->setGeometry(0, 0, 96, 70);
    const struct {
        const char* name;
        const char* caption;
        QRect place;
        std::function<void()> action;
    } buttons[] = {
        {"Button_Gen_F1_Edit", "Edit", {2, 2, 46, 20}, [this] {
             // Edit does nothing when nothing is selected.
             if (tool_.dashboard.selected()) {
                 objectWindow()->editObject(*tool_.dashboard.selected());
             }
         }},
        {"Button_Gen_F1_Delete", "Del", {48, 2, 46, 20}, [this] { tool_.dashboard.deleteSelected(); }},
        {"Button_Gen_F1_Copy", "Copy", {2, 24, 46, 20}, [this] { tool_.dashboard.copySelected(); }},
        // Pictures are not rotated: the button redraws the picture as it is.
        {"Button_Gen_F1_Rot", "R", {48, 24, 46, 20}, [this] { update(); }},
    };
    for (const auto& b : buttons) {
        auto* button = named(new QPushButton(QString::fromUtf8(b.caption), editPanel_), b.name);
        button->setGeometry(b.place);
        connect(button, &QPushButton::clicked, this, b.action);
    }
    // The up-downs step their property by the arrow pressed and stay at 0.
    const auto upDown = [this](const char* name, int x, std::function<void(bool)> step) {
        auto* box = named(new QSpinBox(editPanel_), name);
        box->setRange(-1, 1);
        box->setGeometry(x, 46, 30, 22);
        box->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        connect(box, &QSpinBox::valueChanged, this, [box, step](int v) {
            if (v != 0) {
                const QSignalBlocker block(box);
                box->setValue(0);
                step(v > 0);
            }
        });
        return box;
    };
    widthStep_ = upDown("UpDown_Gen_F1_Edit_Width", 2, [this](bool grow) {
        tool_.dashboard.resizeSelected(true, grow);
        // After a width step the panel goes under the object, and after a height step it goes
        // beside it.
        placeEditPanel(true);
    });
    heightStep_ = upDown("UpDown_Gen_F1_Edit_Height", 33, [this](bool grow) {
        tool_.dashboard.resizeSelected(false, grow);
        placeEditPanel(false);
    });
    frameStep_ = upDown("UpDown1", 64, [this](bool grow) {
        // Drawn smaller than designed, one design unit may not move the label a pixel: the
        // frame steps on until it does (or can go no further).
        const auto selected = tool_.dashboard.selected();
        const FreeObject* o = selected ? tool_.dashboard.objectOf(*selected) : nullptr;
        if (o == nullptr) {
            return;
        }
        const double fx = width() / double(DesignFrameWidth);
        const int before = scaled(o->frame, fx);
        // The loop has an empty body. frameSelected reports whether the frame changed, and
        // stepping stops once the pixel inset differs or no step is possible. At fx 0.4, frame 2
        // gives 1 px; frame 3 still gives 1 px, so stepping continues to frame 4, which gives 2
        // px.
        while (tool_.dashboard.frameSelected(grow) && scaled(o->frame, fx) == before) {
        }
    });
    editPanel_->hide();

    // The save button is only visible while editing, which refresh decides.
    saveButton_ = named(new QPushButton(captionOf(tool_, "Button_F1_Save"), this), "Button_F1_Save");
    saveButton_->setGeometry(4, 4, 100, 22);
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveDesign(); });

    pickPanel_ = named(new QFrame(this), "Panel_Gen_F1_CFG");
    pickPanel_->setFrameShape(QFrame::Panel);
    pickPanel_->setFrameShadow(QFrame::Raised);
    pickList_ = named(new QListWidget(pickPanel_), "ListBox_Gen_F1_CFG");
    pickPanel_->hide();
    // The key and the chosen text are copied before the list is closed. When pickConfiguration is
    // empty, the pick just closes.
    connect(pickList_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const std::string key = pickKey_;
        const std::string choice = item->text().toStdString();
        closeQuickPick();
        if (pickConfiguration) {
            pickConfiguration(key, choice);
        }
        update();
    });

    // A change to the design may call for another design, so it goes through the full refresh, not
    // only a repaint.
    links_ += tool_.dashboard.changed.connect([this] {
        refresh();
        pacer_.mark();
    });
    // Losing the selection hides both the edit panel and the object window, since their target is
    // gone.
    links_ += tool_.dashboard.selectionChanged.connect([this] {
        if (!tool_.dashboard.selected()) {
            editPanel_->hide();
            if (editWindow_ != nullptr) {
                editWindow_->hide();
            }
        }
        pacer_.mark();
    });
    // A reload: the quick pick and the object window refer to objects that are gone.
    links_ += tool_.dashboard.loaded.connect([this] {
        closeQuickPick();
        if (editWindow_ != nullptr) {
            editWindow_->hide();
        }
    });
    links_ += tool_.liveData.replyDecoded.connect([this] { pacer_.mark(); });
    links_ += tool_.idlePicturesChanged.connect([this] { pacer_.mark(); });
    links_ += tool_.configurationChanged.connect([this] { pacer_.mark(); });
    refresh();
}

DashboardView::~DashboardView() = default;

// The object window is made on first use, with this view as its Qt parent. Until then, the
// editWindow_ checks elsewhere skip hiding it.
TForm_Edit* DashboardView::objectWindow() {
    if (editWindow_ == nullptr) {
        editWindow_ = new TForm_Edit(tool_, this);
    }
    return editWindow_;
}

void DashboardView::refresh() {
    // A MAP sensor of another scale has its own design.
    tool_.loadDashboard(true);
    // Visibility follows the F1_Design setting, and a shown view is raised over its siblings.
    setVisible(tool_.settings.F1_Design);
    if (isVisible()) {
        raise();
    }
    const bool editing = tool_.dashboard.editing();
    saveButton_->setVisible(editing);
    followWindowState();
    // Leaving edit mode drops the selection, so no edit panel or selection outline is left behind.
    if (!editing) {
        tool_.dashboard.clearSelection();
    }
    if (!tool_.dashboard.selected()) {
        editPanel_->hide();
    }
    pacer_.mark();
}

void DashboardView::followWindowState() {
    // Saving is offered only while the window is not maximized.
    saveButton_->setEnabled(!window()->isMaximized());
}

void DashboardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    painter_.paint(p, size(), tool_.dashboard.selected());
    if (dragFrom_) {
        p.setPen(QPen(Qt::black, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        // During a drag only this dashed ghost moves. The object itself moves once, on release.
        p.drawRect(dragRect_.translated(dragOffset_));
    }
}

void DashboardView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    std::optional<std::pair<ObjectRef, QRect>> hit;
    // The first rectangle in hitOrder that contains the point is the topmost object there.
    for (const auto& h : painter_.hitOrder(size())) {
        if (h.second.contains(at)) {
            hit = h;
            break;
        }
    }
    Dashboard& board = tool_.dashboard;
    // In edit mode every press first clears the selection and closes the quick pick. A right
    // press, or a press on empty space, therefore leaves nothing selected. A left press on an
    // object selects it and starts a drag.
    if (board.editing()) {
        board.clearSelection();
        closeQuickPick();
        if (event->button() != Qt::LeftButton || !hit) {
            return;
        }
        board.select(hit->first);
        dragFrom_ = at;
        dragRect_ = hit->second;
        dragOffset_ = {};
        return;
    }
    if (!hit || event->button() != Qt::LeftButton) {
        return;
    }
    const ObjectRef ref = hit->first;
    // Outside edit mode, a data box's number is its 1-based index in the Data list, as made by
    // hitOrder. Clicking the box whose pick is open closes it. Failing that, the type's quick pick
    // for the current firmware opens, or else openIndicator is asked.
    if (ref.kind == 2) {
        const int type = dataTypeOf(board.design.list(FreeKind::Data)[static_cast<std::size_t>(ref.number - 1)]);
        if (pickPanel_->isVisible() && pickBox_ == ref.number) {
            closeQuickPick();
        } else if (quickPickOf(type, tool_.connection.FirmwareVersion)) {
            openQuickPick(ref.number, hit->second);
        } else if (openIndicator) {
            openIndicator(type);
        }
        return;
    }
    // The remote control and the buttons act as the main page's buttons do.
    const auto click = [this](const char* name) {
        // The click finds the button by object name anywhere in the window and does nothing if no
        // such button exists.
        if (auto* b = window()->findChild<QAbstractButton*>(QString::fromUtf8(name))) {
            b->click();
        }
    };
    if (ref.kind == 8) {
        click("Button_WorkMode");
    } else if (ref.kind == 9) {
        // The click's third across the box picks the button. With left 100 and width 90, x 160
        // gives 60*3/90 = 2, the third button. The clamp keeps a click on the right edge in range.
        const int third = (at.x() - hit->second.left()) * 3 / std::max(1, hit->second.width());
        static const char* const names[] = {"Button_GEN_Idle_Run_Correction",
                                            "Button_GEN_Injection_Diagram",
                                            "Button_GEN_Averaging_Petrol_Gas"};
        click(names[std::clamp(third, 0, 2)]);
    }
}

void DashboardView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_) {
        dragOffset_ = event->position().toPoint() - *dragFrom_;
        update();
    }
}

void DashboardView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragFrom_) {
        return;
    }
    // The drag ends even without a selection.
    const QPoint delta = event->position().toPoint() - *dragFrom_;
    dragFrom_.reset();
    Dashboard& board = tool_.dashboard;
    if (!board.selected()) {
        return;
    }
    if (!delta.isNull()) {
        // The move in design units, added to the object's own place: nothing else rounds.
        const DesignRect r = *board.rectOf(*board.selected());
        const double fx = width() / double(DesignFrameWidth);
        const double fy = height() / double(DesignFrameHeight);
        // The pixel move is divided by the scale factors and rounded once, then added to the
        // stored design position. At fx 2, a 10 px drag moves 5 units.
        board.moveSelected(r.left + static_cast<int>(std::nearbyint(delta.x() / fx)),
                           r.top + static_cast<int>(std::nearbyint(delta.y() / fy)));
    }
    // This runs even for a zero move, so a plain click on an object shows the edit panel beside
    // it.
    placeEditPanel(false);
    update();
}

void DashboardView::mouseDoubleClickEvent(QMouseEvent* event) {
    Dashboard& board = tool_.dashboard;
    // A press on an object has already selected it, so only a double click on empty space, where
    // the press cleared the selection, creates an object.
    if (!board.editing() || board.selected()) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // Pixels become design units. Holding the width and height at 1 or more avoids dividing by
    // zero. At twice the design width, x 50 gives 25.
    const int left = static_cast<int>(std::nearbyint(at.x() * DesignFrameWidth / double(std::max(1, width()))));
    const int top = static_cast<int>(std::nearbyint(at.y() * DesignFrameHeight / double(std::max(1, height()))));
    objectWindow()->createObject(left, top);
}

void DashboardView::placeEditPanel(bool underneath) {
    const auto& sel = tool_.dashboard.selected();
    const DesignRect* r = sel ? tool_.dashboard.rectOf(*sel) : nullptr;
    if (r == nullptr) {
        editPanel_->hide();
        return;
    }
    const QRect box = DashboardPainter::toScreen(*r, size());
    const QSize s = editPanel_->size();
    QPoint at;
    // Underneath, the panel goes 3 px below the box. It flips above the box if it would pass the
    // bottom, and it goes left of the box if it would pass the right edge.
    if (underneath) {
        at = {box.left(), box.bottom() + 3};
        if (at.y() + s.height() > height()) {
            at.setY(box.top() - s.height() - 3);
        }
        if (at.x() + s.width() > width()) {
            at.setX(box.left() - s.width() - 3);
        }
    } else {
        // Beside, the panel goes 3 px right of the box, flips to the left if it would overflow,
        // and is pulled up to fit the bottom edge.
        at = {box.right() + 3, box.top()};
        if (at.x() + s.width() > width()) {
            at.setX(box.left() - s.width() - 3);
        }
        if (at.y() + s.height() > height()) {
            at.setY(height() - s.height());
        }
    }
    // Clamping to 0 keeps a flipped panel from leaving the top or left edge.
    editPanel_->move(std::max(0, at.x()), std::max(0, at.y()));
    editPanel_->show();
    editPanel_->raise();
}

void DashboardView::openQuickPick(int number, const QRect& box) {
    const FreeObject& o = tool_.dashboard.design.list(FreeKind::Data)[static_cast<std::size_t>(number - 1)];
    // The result is dereferenced without a check, so callers open the pick only for a type that
    // quickPickOf accepts.
    const auto pick = quickPickOf(dataTypeOf(o), tool_.connection.FirmwareVersion);
    pickList_->clear();
    for (const auto& choice : pick->choices) {
        pickList_->addItem(qs(choice));
    }
    pickKey_ = pick->key;
    pickBox_ = number;
    // Up to 12 rows of 18 px plus 8 px of border. The width is the box width but at least 120 px.
    // besideBox places the panel next to the box within the view.
    const int rows = std::min(12, pickList_->count());
    const QSize s(std::max(120, box.width()), rows * 18 + 8);
    pickList_->setGeometry(2, 2, s.width() - 4, s.height() - 4);
    const auto [x, y] = besideBox(box.left(), box.top(), box.width(), box.height(), s.width(),
                                  s.height(), width(), height());
    pickPanel_->setGeometry(x, y, s.width(), s.height());
    pickPanel_->show();
    pickPanel_->raise();
}

void DashboardView::closeQuickPick() {
    pickPanel_->hide();
    // Zero means no box is open, so the next click on the same box reopens the pick instead of
    // toggling it shut.
    pickBox_ = 0;
}

void DashboardView::saveDesign() {
    if (window()->isMaximized()) {
        // A maximized window is restored to normal size before the design is saved.
        window()->showNormal();
    }
    tool_.dashboard.save();
}

}  // namespace kx
