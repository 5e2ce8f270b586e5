#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "calibration/calibration_map.h"
#include "calibration/diagram_scale.h"

namespace kx {

// One manifold-pressure band of the map points as the diagram draws it.
struct DiagramBand {
    int pressure = 0;  // 0.01 bar
    int gasUs = 0;     // petrol time measured while on gas; 0 = none
    int petrolUs = 0;  // petrol time measured while on petrol; 0 = none
    // Both values exist and they differ enough to ask for a correction of the map.
    bool demandsCorrection = false;
};

// Everything one drawing of the calibration diagram shows. Values on the y axis are in the
// view's units: gas times in µs, or factors (gas time x 10000 / petrol time) in the factor view;
// `scale.yTop` is the top of that axis.
struct DiagramPicture {
    DiagramScale scale;
    bool factorView = false;
    // Drawn on a transparent ground (the skin shows through).
    bool transparent = false;
    bool grid = true;

    MapPoints petrol{};
    MapPoints values{};
    int selected = -1;
    int knee = 0;
    std::array<bool, MapPointCount> idling{};

    // A correction on offer, drawn under the map.
    bool proposal = false;
    MapPoints proposed{};

    // The map points per band (band 1 first) and which of the two tables lies on top.
    bool mapPoints = false;
    std::vector<DiagramBand> bands;
    // The firmware collects pairs: the bands from 2 on are joined and the pairs drawn.
    bool pairs = false;
    bool petrolOnTop = true;

    // The engine's operating point.
    bool live = false;
    int livePetrolUs = 0;
    int liveValue = 0;
    // The factor view has no factor at petrol time 0.
    bool liveValueShown = true;
    int livePressure = 0;

    // Lines written at the top left of the plot (service mode).
    std::vector<QString> notes;
};

// Draws the diagram image: the plot on an off-screen image of the plot's size, copied at
// (30, 20), with the scales in the margins around it (petrol in ms below, on the left the
// pressure in bar when the map points are shown and the y axis otherwise, on the right the y
// axis: ms or factor). Keeps its images between drawings.
class DiagramPainter {
public:
    // `image` takes the scale's size. A scale too small to draw on leaves only the ground.
    void paint(QImage& image, const DiagramPicture& picture, const QColor& ground,
               const QColor& text);

private:
    void paintPlot(const DiagramPicture& picture);
    void paintScales(QImage& image, const DiagramPicture& picture, const QColor& text) const;

    QImage plot_;
    // The round marks in each look they were drawn in.
    std::map<std::uint64_t, QImage> stamps_;
};

}  // namespace kx
