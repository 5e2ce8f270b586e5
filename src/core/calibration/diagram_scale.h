#pragma once

#include <cstdint>

#include "config/configuration.h"

namespace kx {

// Geometry of the calibration diagram: an image of `width` x `height` pixels holding a plot of
// (width - 60) x (height - 40) at (30, 20). Petrol time runs 0..`PetrolRange` to the right, the y
// axis 0..`yTop` upwards (gas time, or factor in the factor view), and manifold pressure
// 0..200 (0.01 bar) on the same height. Pixel results truncate.
struct DiagramScale {
    static constexpr int PlotLeft = 30;
    static constexpr int PlotTop = 20;
    static constexpr int PressureTop = 200;
    // The pointer's reach around a point, in pixels each way.
    static constexpr int HitPixels = 6;

    int width = 0;
    int height = 0;
    int yTop = 32000;

    int plotWidth() const { return width - 60; }
    int plotHeight() const { return height - 40; }
    // Too small an image is neither drawn nor hit-tested.
    bool usable() const { return plotWidth() > 0 && plotHeight() > 0 && yTop > 0; }

    // Plot pixels of a value.
    int xOfPetrol(int petrolUs) const;
    int yOfValue(int value) const;
    int yOfPressure(int pressure) const;

    // Back from a pointer position on a widget of `shownWidth` x `shownHeight` that shows the
    // image (stretched when the two differ).
    int petrolAt(int x, int shownWidth) const;
    int valueAt(int y, int shownHeight) const;
    // The pointer is over the plot: petrol 0..`PetrolRange`, value 0..`yTop`.
    bool insidePlot(int petrolUs, int value) const;

    // The hit window in axis units.
    int petrolWindow() const;
    int valueWindow() const;
};

// The highest engine speed the gas injectors can serve at an opening time of `gasUs`: one
// opening per two turns with sequential injection, one per turn for a bank of injectors firing
// together with the petrol pass-through, and two per turn otherwise. 0 for no gas time.
int maxRpmForGasTime(const Configuration_Class& config, int gasUs);

// The two indicators the diagram tracks from the live point: the smallest petrol time seen and
// the highest speed the gas injectors could serve. Pixel trackers, so what is shown is what the
// diagram can resolve.
struct DiagramIndicators {
    int minPetrolX = 0;
    int maxGasY = 0;
    // Petrol time at `minPetrolX` (µs), and the speed of the highest gas marker, 0 until seen.
    int minPetrolUs = 0;
    int maxRpm = 0;

    // Back to nothing seen: on the page's layout and when an indicator's box is switched on.
    void resetMinPetrol(const DiagramScale& scale);
    void resetMaxRpm(const DiagramScale& scale);
    // One live point (gas view scale). Petrol 0 leaves both as they are.
    void track(const DiagramScale& gasScale, const Configuration_Class& config, int petrolUs,
               int gasUs);
};

}  // namespace kx
