#include "gui/clb_diagram.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <cstdlib>

#include "gui/scheme_colours.h"

namespace kx {
namespace {

// Scheme entries of the diagram.
enum Colour : int {
    Background = 68,
    MapLine = 69,
    MapPoint = 70,
    Outline = 71,
    Marked = 72,
    Knee = 73,
    Idle = 74,
    LiveGas = 75,
    LivePressure = 76,
    LiveOutline = 77,
    Proposal = 78,
    Grid = 79,
    FactorScale = 80,
    FactorLine = 81,
    FactorPoint = 82,
    FactorProposal = 83,
    MapPointLine = 86,
    MapPointGas = 87,
    MapPointPetrol = 88,
};

constexpr int PointRadius = 4;
constexpr int BandRadius = 5;
constexpr int ScaleFontPixels = 10;
constexpr int NoteFontPixels = 14;

QPointF at(const DiagramScale& s, int petrolUs, int value) {
    return {static_cast<double>(s.xOfPetrol(petrolUs)), static_cast<double>(s.yOfValue(value))};
}

QPointF atPressure(const DiagramScale& s, int petrolUs, int pressure) {
    return {static_cast<double>(s.xOfPetrol(petrolUs)),
            static_cast<double>(s.yOfPressure(pressure))};
}

// A circle around a pixel centre, drawn on the pixel grid like the lines.
void circle(QPainter& p, QPointF centre, double radius) {
    p.drawEllipse(centre + QPointF(0.5, 0.5), radius, radius);
}

QPointF pixel(QPointF point) { return point + QPointF(0.5, 0.5); }

void drawGrid(QPainter& p, const DiagramPicture& d) {
    const DiagramScale& s = d.scale;
    QPen pen(schemeColour(Grid), 1, Qt::DotLine);
    p.setPen(pen);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int t = 1000; t < PetrolRange; t += 1000) {
        const int x = s.xOfPetrol(t);
        p.drawLine(x, 0, x, s.plotHeight());
    }
    const int step = d.factorView ? s.yTop * 2 / 25 : 5000;
    for (int v = step; step > 0 && v < s.yTop; v += step) {
        const int y = s.yOfValue(v);
        p.drawLine(0, y, s.plotWidth(), y);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
}

// The span a drag of the selected point may use: its neighbours for a middle point, the whole
// map for the end points.
void drawSelectedRange(QPainter& p, const DiagramPicture& d) {
    const int k = d.selected;
    if (k < 0 || k > LastMapPoint) {
        return;
    }
    const int from = (k == 0 || k == LastMapPoint) ? 0 : k - 1;
    const int to = (k == 0 || k == LastMapPoint) ? LastMapPoint : k + 1;
    const QRectF range(pixel(at(d.scale, d.petrol[from], d.values[from])),
                       pixel(at(d.scale, d.petrol[to], d.values[to])));
    p.setPen(QPen(schemeColour(Marked), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(range.normalized());
}

void drawProposal(QPainter& p, const DiagramPicture& d) {
    if (!d.proposal) {
        return;
    }
    const QColor colour = schemeColour(d.factorView ? FactorProposal : Proposal);
    QPolygonF line;
    for (int k = 0; k < MapPointCount; ++k) {
        line << pixel(at(d.scale, d.petrol[k], d.proposed[k]));
    }
    p.setPen(QPen(colour, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    p.setBrush(colour);
    for (int k = 0; k < MapPointCount; ++k) {
        circle(p, at(d.scale, d.petrol[k], d.proposed[k]), 2.5);
    }
}

void drawMap(QPainter& p, const DiagramPicture& d) {
    QPolygonF line;
    for (int k = 0; k < MapPointCount; ++k) {
        line << pixel(at(d.scale, d.petrol[k], d.values[k]));
    }
    p.setPen(QPen(schemeColour(d.factorView ? FactorLine : MapLine), 2, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);

    const QColor plain = schemeColour(d.factorView ? FactorPoint : MapPoint);
    p.setPen(QPen(schemeColour(Outline), 1));
    for (int k = 0; k < MapPointCount; ++k) {
        QColor fill = plain;
        if (d.idling[static_cast<std::size_t>(k)]) {
            fill = schemeColour(Idle);
        }
        if (k == d.knee && k != 0) {
            fill = schemeColour(Knee);
        }
        if (k == d.selected) {
            fill = schemeColour(Marked);
        }
        p.setBrush(fill);
        circle(p, line[k] - QPointF(0.5, 0.5), PointRadius);
    }
    // Point 0 sits on the frame: a ring around it shows that it is the one selected.
    if (d.selected == 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(schemeColour(Marked), 1.5));
        circle(p, line[0] - QPointF(0.5, 0.5), PointRadius + 3);
    }
}

// One table of map points: the joining line (pair firmware), then a ring and a dot per band.
void drawBandLayer(QPainter& p, const DiagramPicture& d, bool gas) {
    const QColor colour = schemeColour(gas ? MapPointGas : MapPointPetrol);
    const auto valueOf = [gas](const DiagramBand& b) { return gas ? b.gasUs : b.petrolUs; };
    if (d.pairs) {
        QPolygonF line;
        for (std::size_t i = 1; i < d.bands.size(); ++i) {
            if (valueOf(d.bands[i]) != 0) {
                line << pixel(atPressure(d.scale, valueOf(d.bands[i]), d.bands[i].pressure));
            }
        }
        p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
    }
    for (std::size_t i = 0; i < d.bands.size(); ++i) {
        const int value = valueOf(d.bands[i]);
        if (value == 0) {
            continue;
        }
        const QPointF centre = atPressure(d.scale, value, d.bands[i].pressure);
        p.setBrush(Qt::NoBrush);
        p.setPen(i == 0 ? QPen(schemeColour(MapPointLine), 2) : QPen(Qt::black, 1));
        circle(p, centre, BandRadius);
        p.setPen(QPen(colour, 4));
        circle(p, centre, 2);
    }
}

// A pair joins the two points of one band; it stops short of the dots.
void drawPairs(QPainter& p, const DiagramPicture& d) {
    constexpr int Clear = 3;
    for (const DiagramBand& band : d.bands) {
        if (band.gasUs == 0 || band.petrolUs == 0) {
            continue;
        }
        const int a = d.scale.xOfPetrol(std::min(band.gasUs, band.petrolUs)) + Clear;
        const int b = d.scale.xOfPetrol(std::max(band.gasUs, band.petrolUs)) - Clear;
        if (b <= a) {
            continue;
        }
        const double y = d.scale.yOfPressure(band.pressure) + 0.5;
        p.setPen(band.demandsCorrection ? QPen(schemeColour(MapPointLine), 2)
                                        : QPen(Qt::black, 1));
        p.drawLine(QPointF(a + 0.5, y), QPointF(b + 0.5, y));
    }
}

void drawMapPoints(QPainter& p, const DiagramPicture& d) {
    if (!d.mapPoints) {
        return;
    }
    // The lower table first: the gas side while the petrol side is on top.
    drawBandLayer(p, d, d.petrolOnTop);
    drawBandLayer(p, d, !d.petrolOnTop);
    if (d.pairs) {
        drawPairs(p, d);
    }
}

void drawMarker(QPainter& p, QPointF centre, const QColor& colour) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(schemeColour(LiveOutline), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(pixel(centre));
    p.setPen(QPen(colour, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPoint(pixel(centre));
}

void drawLive(QPainter& p, const DiagramPicture& d) {
    if (!d.live) {
        return;
    }
    if (d.liveValueShown) {
        drawMarker(p, at(d.scale, d.livePetrolUs, d.liveValue), schemeColour(LiveGas));
    }
    if (d.mapPoints) {
        drawMarker(p, atPressure(d.scale, d.livePetrolUs, d.livePressure),
                   schemeColour(LivePressure));
    }
}

void drawNotes(QPainter& p, const DiagramPicture& d) {
    if (d.notes.empty()) {
        return;
    }
    QFont font = p.font();
    font.setPixelSize(NoteFontPixels);
    p.setFont(font);
    p.setPen(schemeColour(MapPointLine));
    const int lineHeight = 20;
    for (std::size_t i = 0; i < d.notes.size(); ++i) {
        const QRect line(5, 5 + static_cast<int>(i) * lineHeight, d.scale.plotWidth() - 10,
                         lineHeight);
        p.drawText(line, Qt::AlignLeft | Qt::AlignTop, d.notes[i]);
    }
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

// The labels of a vertical scale: text and the plot's y.
struct Tick {
    QString text;
    int y;
};

std::vector<Tick> valueTicks(const DiagramPicture& d) {
    std::vector<Tick> ticks;
    const DiagramScale& s = d.scale;
    if (d.factorView) {
        const int step = s.yTop * 2 / 25;
        for (int v = 0; step > 0 && v <= s.yTop; v += step) {
            // Every other line, so the figures stay apart.
            if ((v / step) % 2 == 0) {
                ticks.push_back({oneDecimal(v / 10000.0), s.yOfValue(v)});
            }
        }
    } else {
        for (int v = 0; v <= s.yTop; v += 5000) {
            ticks.push_back({QString::number(v / 1000), s.yOfValue(v)});
        }
    }
    return ticks;
}

std::vector<Tick> pressureTicks(const DiagramScale& s) {
    std::vector<Tick> ticks;
    for (int p = 0; p <= DiagramScale::PressureTop; p += 50) {
        ticks.push_back({oneDecimal(p / 100.0), s.yOfPressure(p)});
    }
    return ticks;
}

}  // namespace

void DiagramPainter::paint(QImage& image, const DiagramPicture& picture, const QColor& ground,
                           const QColor& text) {
    const DiagramScale& s = picture.scale;
    const QSize size(std::max(s.width, 1), std::max(s.height, 1));
    if (image.size() != size) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    image.fill(ground);
    if (!s.usable()) {
        return;
    }
    paintPlot(picture);
    QPainter p(&image);
    p.drawImage(DiagramScale::PlotLeft, DiagramScale::PlotTop, plot_);
    p.end();
    paintScales(image, picture, text);
}

void DiagramPainter::paintPlot(const DiagramPicture& d) {
    const DiagramScale& s = d.scale;
    const QSize size(s.plotWidth(), s.plotHeight());
    if (plot_.size() != size) {
        plot_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    plot_.fill(d.transparent ? QColor(Qt::transparent) : schemeColour(Background));
    QPainter p(&plot_);
    p.setRenderHint(QPainter::Antialiasing, true);

    p.setPen(QPen(schemeColour(Outline), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, s.plotWidth() - 1, s.plotHeight() - 1);
    if (d.grid) {
        drawGrid(p, d);
    }
    drawSelectedRange(p, d);
    drawProposal(p, d);
    drawMap(p, d);
    drawMapPoints(p, d);
    drawLive(p, d);
    drawNotes(p, d);
}

void DiagramPainter::paintScales(QImage& image, const DiagramPicture& d,
                                 const QColor& text) const {
    const DiagramScale& s = d.scale;
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(ScaleFontPixels);
    p.setFont(font);
    const int left = DiagramScale::PlotLeft;
    const int top = DiagramScale::PlotTop;
    const int right = left + s.plotWidth();
    const int bottom = top + s.plotHeight();
    const int lineHeight = ScaleFontPixels + 4;

    // Petrol time in ms below the plot: every 1, 2 or 5 ms, whichever keeps the figures apart.
    int stepMs = 1;
    for (const int candidate : {1, 2, 5}) {
        stepMs = candidate;
        if (s.xOfPetrol(candidate * 1000) >= 18) {
            break;
        }
    }
    const QColor tickColour = schemeColour(Outline);
    for (int ms = 0; ms * 1000 <= PetrolRange; ms += stepMs) {
        const int x = left + s.xOfPetrol(ms * 1000);
        p.setPen(tickColour);
        p.drawLine(x, bottom, x, bottom + 3);
        p.setPen(text);
        p.drawText(QRect(x - 15, bottom + 4, 30, lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(ms));
    }

    const auto side = [&](const std::vector<Tick>& ticks, bool onLeft, const QColor& colour) {
        for (const Tick& tick : ticks) {
            const int y = top + tick.y;
            p.setPen(tickColour);
            if (onLeft) {
                p.drawLine(left - 3, y, left - 1, y);
            } else {
                p.drawLine(right, y, right + 2, y);
            }
            p.setPen(colour);
            const QRect box = onLeft ? QRect(0, y - lineHeight / 2, left - 4, lineHeight)
                                     : QRect(right + 4, y - lineHeight / 2, left - 4, lineHeight);
            p.drawText(box, (onLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       tick.text);
        }
    };
    const std::vector<Tick> values = valueTicks(d);
    const QColor valueColour = d.factorView ? schemeColour(FactorScale) : text;
    side(d.mapPoints ? pressureTicks(s) : values, true, d.mapPoints ? text : valueColour);
    side(values, false, valueColour);
}

}  // namespace kx
