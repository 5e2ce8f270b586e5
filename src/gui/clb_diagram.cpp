/*
 * Renders the calibration diagram into a QImage. DiagramPainter::paint sizes and fills the target,
 * draws the plot onto its own kept image, copies that into the margins' frame and then writes the
 * scale labels around it. The plot is built in layers in a fixed order (frame, grid, drag range,
 * proposal, map line and points, map-point bands, live markers, notes), so each later layer covers
 * the earlier ones. Round marks go through Stamps, which renders each distinct look once into the
 * painter's stamps_ cache and blits it from then on. Colours are looked up through schemeColour by
 * the entry numbers of the Colour enum.
 */
#include "gui/clb_diagram.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <cstdint>
#include <cstdlib>
#include <map>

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

// Sizes in pixels: PointRadius for the map's points, BandRadius for the rings of the map-point
// bands, then the pixel heights of the scale and note fonts.
constexpr int PointRadius = 4;
constexpr int BandRadius = 5;
constexpr int ScaleFontPixels = 10;
constexpr int NoteFontPixels = 14;

// Maps a map point (petrol time in µs on x, a value in the view's units on y) to plot pixels
// through the scale; atPressure below uses the pressure axis for y instead.
QPointF at(const DiagramScale& s, int petrolUs, int value) {
    return {static_cast<double>(s.xOfPetrol(petrolUs)), static_cast<double>(s.yOfValue(value))};
}

QPointF atPressure(const DiagramScale& s, int petrolUs, int pressure) {
    return {static_cast<double>(s.xOfPetrol(petrolUs)),
            static_cast<double>(s.yOfPressure(pressure))};
}

// Round marks, drawn once per look and stamped where they go: a redraw puts dozens of them on
// the plot, and drawing each anew would cost most of the redraw.
class Stamps {
public:
    // Stamps only borrows the painter's cache, so marks rendered in one redraw are reused by every
    // later one; the cache must outlive the Stamps.
    explicit Stamps(std::map<std::uint64_t, QImage>& cache) : cache_(cache) {}

    // A disc of `radius` around the pixel `centre`, filled with `fill` (none when invalid) and
    // outlined by a pen of `penWidth` (none when 0) in `pen`.
    void disc(QPainter& p, QPointF centre, double radius, const QColor& fill,
              const QColor& pen = QColor(), double penWidth = 0) {
        // The stamp's top-left goes `middle` pixels up and left of the truncated centre: a
        // 13-pixel stamp (middle 6) drawn for (40.7, 20.2) lands at (34, 14).
        const QImage& stamp = look(radius, fill, pen, penWidth);
        const int middle = stamp.width() / 2;
        p.drawImage(static_cast<int>(centre.x()) - middle, static_cast<int>(centre.y()) - middle,
                    stamp);
    }

private:
    const QImage& look(double radius, const QColor& fill, const QColor& pen, double penWidth) {
        const bool filled = fill.isValid();
        const bool outlined = penWidth > 0 && pen.isValid();
        // Sizes enter the key in half pixels, six bits each: a radius of 4 gives 8 and one of 2.5
        // gives 5.
        const auto half = [](double v) { return static_cast<std::uint64_t>(v * 2) & 0x3F; };
        // Key layout: radius in bits 58–63, pen width in 52–57, the filled and outlined flags in
        // 51 and 50, the fill's RGB in 24–47 and the pen's RGB in 0–23. A colour that is not used
        // counts as 0, so looks that differ only in an unused colour share one stamp.
        const std::uint64_t key = half(radius) << 58 | half(penWidth) << 52 |
                                  std::uint64_t{filled} << 51 | std::uint64_t{outlined} << 50 |
                                  std::uint64_t{filled ? fill.rgb() & 0xFFFFFFu : 0u} << 24 |
                                  (outlined ? pen.rgb() & 0xFFFFFFu : 0u);
        auto found = cache_.find(key);
        if (found != cache_.end()) {
            return found->second;
        }
        // Room for the radius, half the pen and 2 pixels for antialiasing: radius 5 with a 2-pixel
        // pen gives 5 + 1 + 2 = 8, so the stamp is 17 × 17.
        const int middle = static_cast<int>(radius + penWidth / 2) + 2;
        QImage stamp(2 * middle + 1, 2 * middle + 1, QImage::Format_ARGB32_Premultiplied);
        stamp.fill(Qt::transparent);
        QPainter sp(&stamp);
        sp.setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(outlined ? QPen(pen, penWidth) : QPen(Qt::NoPen));
        sp.setBrush(filled ? QBrush(fill) : QBrush(Qt::NoBrush));
        // Centred on the middle pixel's centre, so that pixel is the one disc() lines up with the
        // target point.
        sp.drawEllipse(QPointF(middle + 0.5, middle + 0.5), radius, radius);
        sp.end();
        // The reference points into the std::map, whose elements stay in place across later
        // inserts, so it survives further look() calls in the same redraw.
        return cache_.emplace(key, std::move(stamp)).first->second;
    }

    std::map<std::uint64_t, QImage>& cache_;
};

// Half a pixel right and down puts thin lines on pixel centres, so the antialiased lines come out
// sharp.
QPointF pixel(QPointF point) { return point + QPointF(0.5, 0.5); }

void drawGrid(QPainter& p, const DiagramPicture& d) {
    const DiagramScale& s = d.scale;
    QPen pen(schemeColour(Grid), 1, Qt::DotLine);
    p.setPen(pen);
    // The dotted grid is drawn without antialiasing so its 1-pixel dots stay crisp; antialiasing
    // is switched back on for the later layers.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A vertical line every 1000 µs of petrol time, starting after 0 and stopping before
    // PetrolRange, where the frame already runs.
    for (int t = 1000; t < PetrolRange; t += 1000) {
        const int x = s.xOfPetrol(t);
        p.drawLine(x, 0, x, s.plotHeight());
    }
    // The factor view divides its axis into 12.5 steps: a yTop of 20000 gives a step of 1600.
    // `step > 0` ends the loop at once when yTop is 12 or less and the step would be 0.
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
    // The end points may move over the whole map; a middle point k is bounded by k-1 and k+1, so k
    // = 3 frames points 2 to 4. normalized() is needed because the corners can come in any order.
    const int from = (k == 0 || k == LastMapPoint) ? 0 : k - 1;
    const int to = (k == 0 || k == LastMapPoint) ? LastMapPoint : k + 1;
    const QRectF range(pixel(at(d.scale, d.petrol[from], d.values[from])),
                       pixel(at(d.scale, d.petrol[to], d.values[to])));
    p.setPen(QPen(schemeColour(Marked), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(range.normalized());
}

// The proposal is drawn before the map, thinner and with 2.5-pixel dots, so the map stays readable
// on top of it.
void drawProposal(QPainter& p, Stamps& stamps, const DiagramPicture& d) {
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
    for (int k = 0; k < MapPointCount; ++k) {
        stamps.disc(p, at(d.scale, d.petrol[k], d.proposed[k]), 2.5, colour);
    }
}

void drawMap(QPainter& p, Stamps& stamps, const DiagramPicture& d) {
    QPolygonF line;
    for (int k = 0; k < MapPointCount; ++k) {
        line << pixel(at(d.scale, d.petrol[k], d.values[k]));
    }
    p.setPen(QPen(schemeColour(d.factorView ? FactorLine : MapLine), 2, Qt::SolidLine,
                  Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);

    const QColor plain = schemeColour(d.factorView ? FactorPoint : MapPoint);
    const QColor outline = schemeColour(Outline);
    for (int k = 0; k < MapPointCount; ++k) {
        QColor fill = plain;
        // The later checks win: the selected colour beats the knee, the knee beats idle, and a
        // knee at point 0 keeps its other colour.
        if (d.idling[static_cast<std::size_t>(k)]) {
            fill = schemeColour(Idle);
        }
        if (k == d.knee && k != 0) {
            fill = schemeColour(Knee);
        }
        if (k == d.selected) {
            fill = schemeColour(Marked);
        }
        stamps.disc(p, at(d.scale, d.petrol[k], d.values[k]), PointRadius, fill, outline, 1);
    }
    // Point 0 sits on the frame: a ring around it shows that it is the one selected.
    if (d.selected == 0) {
        stamps.disc(p, at(d.scale, d.petrol[0], d.values[0]), PointRadius + 3, QColor(),
                    schemeColour(Marked), 1.5);
    }
}

// One table of map points: the joining line (pair firmware), then a ring and a dot per band.
void drawBandLayer(QPainter& p, Stamps& stamps, const DiagramPicture& d, bool gas) {
    const QColor colour = schemeColour(gas ? MapPointGas : MapPointPetrol);
    const auto valueOf = [gas](const DiagramBand& b) { return gas ? b.gasUs : b.petrolUs; };
    // With pair firmware the joining line starts at band 2 (index 1) and skips bands without a
    // value in this table.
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
        // Band 1 gets a thicker ring in the MapPointLine colour; the other bands get a thin black
        // one.
        if (i == 0) {
            stamps.disc(p, centre, BandRadius, QColor(), schemeColour(MapPointLine), 2);
        } else {
            stamps.disc(p, centre, BandRadius, QColor(), Qt::black, 1);
        }
        // A dot of radius 2 under a 4-pixel pen: a disc of radius 4.
        stamps.disc(p, centre, 4, colour);
    }
}

// A pair joins the two points of one band; it stops short of the dots.
void drawPairs(QPainter& p, const DiagramPicture& d) {
    // Each end stops 3 pixels short, so points 6 pixels apart or less get no line at all.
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
        // A pair that asks for a correction is drawn thicker and in the MapPointLine colour; the
        // others are thin and black.
        p.setPen(band.demandsCorrection ? QPen(schemeColour(MapPointLine), 2)
                                        : QPen(Qt::black, 1));
        p.drawLine(QPointF(a + 0.5, y), QPointF(b + 0.5, y));
    }
}

void drawMapPoints(QPainter& p, Stamps& stamps, const DiagramPicture& d) {
    if (!d.mapPoints) {
        return;
    }
    // The lower table first: the gas side while the petrol side is on top.
    drawBandLayer(p, stamps, d, d.petrolOnTop);
    drawBandLayer(p, stamps, d, !d.petrolOnTop);
    if (d.pairs) {
        drawPairs(p, d);
    }
}

// A point under a 6-pixel pen, ringed by the outline colour.
void drawMarker(QPainter& p, Stamps& stamps, QPointF centre, const QColor& colour) {
    // The 3-pixel disc over the 4-pixel one leaves a 1-pixel ring in the outline colour.
    stamps.disc(p, centre, 4, schemeColour(LiveOutline));
    stamps.disc(p, centre, 3, colour);
}

void drawLive(QPainter& p, Stamps& stamps, const DiagramPicture& d) {
    if (!d.live) {
        return;
    }
    // The value marker is skipped when the factor view has no factor; the pressure marker appears
    // only with the map points.
    if (d.liveValueShown) {
        drawMarker(p, stamps, at(d.scale, d.livePetrolUs, d.liveValue), schemeColour(LiveGas));
    }
    if (d.mapPoints) {
        drawMarker(p, stamps, atPressure(d.scale, d.livePetrolUs, d.livePressure),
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
    // Notes are 20 pixels apart from the top left, each one clipped to the plot's width less 10.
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
        // Only every other grid line is labelled, as the factor over 10000 with one decimal: with
        // a step of 1600, the labels at 0, 3200 and 6400 read 0.0, 0.3 and 0.6.
        const int step = s.yTop * 2 / 25;
        for (int v = 0; step > 0 && v <= s.yTop; v += step) {
            // Every other line, so the figures stay apart.
            if ((v / step) % 2 == 0) {
                ticks.push_back({oneDecimal(v / 10000.0), s.yOfValue(v)});
            }
        }
    } else {
        // Gas times are labelled in whole ms every 5000 µs: 5000 reads 5.
        for (int v = 0; v <= s.yTop; v += 5000) {
            ticks.push_back({QString::number(v / 1000), s.yOfValue(v)});
        }
    }
    return ticks;
}

std::vector<Tick> pressureTicks(const DiagramScale& s) {
    std::vector<Tick> ticks;
    // Pressure labels every 50 hundredths of a bar (0.5 bar) up to PressureTop, shown in bar with
    // one decimal.
    for (int p = 0; p <= DiagramScale::PressureTop; p += 50) {
        ticks.push_back({oneDecimal(p / 100.0), s.yOfPressure(p)});
    }
    return ticks;
}

}  // namespace

void DiagramPainter::paint(QImage& image, const DiagramPicture& picture, const QColor& ground,
                           const QColor& text) {
    const DiagramScale& s = picture.scale;
    // At least 1 × 1, so even a zero-sized scale leaves a valid image to fill.
    const QSize size(std::max(s.width, 1), std::max(s.height, 1));
    if (image.size() != size) {
        // The image is made anew only when the size changes; otherwise it is reused and just
        // refilled.
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    image.fill(ground);
    // Returns with only the ground: plot_ and the scales are left as they were.
    if (!s.usable()) {
        return;
    }
    paintPlot(picture);
    QPainter p(&image);
    p.drawImage(DiagramScale::PlotLeft, DiagramScale::PlotTop, plot_);
    p.end();
    // The scales go on the same image after the plot is copied in, into the margins left around
    // it.
    paintScales(image, picture, text);
}

void DiagramPainter::paintPlot(const DiagramPicture& d) {
    const DiagramScale& s = d.scale;
    const QSize size(s.plotWidth(), s.plotHeight());
    if (plot_.size() != size) {
        plot_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    // The transparent ground lets the skin show through the plot.
    plot_.fill(d.transparent ? QColor(Qt::transparent) : schemeColour(Background));
    QPainter p(&plot_);
    p.setRenderHint(QPainter::Antialiasing, true);

    p.setPen(QPen(schemeColour(Outline), 1));
    p.setBrush(Qt::NoBrush);
    // The frame is one pixel smaller than the plot, so its right and bottom edges fall inside the
    // image.
    p.drawRect(0, 0, s.plotWidth() - 1, s.plotHeight() - 1);
    if (d.grid) {
        drawGrid(p, d);
    }
    drawSelectedRange(p, d);
    // The Stamps wrapper is rebuilt on each paint, but its cache is the member stamps_, so the
    // rendered marks persist between paints.
    Stamps stamps(stamps_);
    drawProposal(p, stamps, d);
    drawMap(p, stamps, d);
    drawMapPoints(p, stamps, d);
    drawLive(p, stamps, d);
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
    // Takes the first of 1, 2 and 5 ms whose x reaches 18 pixels; if none does, 5 is kept.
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
        // Each number is centred in a 30-pixel box under its tick.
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
            // The right-hand label boxes use the left margin's width less 4 as their own width.
            const QRect box = onLeft ? QRect(0, y - lineHeight / 2, left - 4, lineHeight)
                                     : QRect(right + 4, y - lineHeight / 2, left - 4, lineHeight);
            p.drawText(box, (onLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       tick.text);
        }
    };
    const std::vector<Tick> values = valueTicks(d);
    const QColor valueColour = d.factorView ? schemeColour(FactorScale) : text;
    // The left side shows pressure in the text colour while the map points are shown, and the
    // value axis otherwise; the right side always shows the value axis, in FactorScale colour in
    // the factor view.
    side(d.mapPoints ? pressureTicks(s) : values, true, d.mapPoints ? text : valueColour);
    side(values, false, valueColour);
}

}  // namespace kx
