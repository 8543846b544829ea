#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstdint>

class InkProfile;

// The four corners of a barcode region in result order: P1 -> P2 runs along the reading direction (the top
// side), P1 -> P4 across the bars (the start side).
using RegionCorners = std::array<IntPoint, 4>;
// The ends of four consecutive bars found by one probe.
using BarEnds = std::array<IntPoint, 4>;

// Moves the corners of a found barcode region onto its bars, from ink profiles near the corners, so that the
// region covers the bars from the first to the last and from their top to their bottom ends. A plain record
// built on the stack for one solve; it only reads the image. Distances are Manhattan distances.
struct RegionSolver {
    BarEnds TopStart{};    // upper ends of the first four bars (near P1)
    BarEnds TopEnd{};      // upper ends of the last four bars (near P2)
    BarEnds BottomEnd{};   // lower ends of the last four bars (near P3)
    BarEnds BottomStart{}; // lower ends of the first four bars (near P4)
    bool TopStartFound = false;
    bool TopEndFound = false;
    bool BottomEndFound = false;
    bool BottomStartFound = false;
    // The two probes of the start end (and of the far end) saw the bars at the same places.
    bool StartAgrees = false;
    bool EndAgrees = false;
    std::uint64_t SideLength = 0; // distance P1-P2
    std::int64_t SideHeight = 0;  // distance P1-P4 (H)
    IntPoint Back;                // direction P2 -> P1
    IntPoint Forward;             // direction P1 -> P2
    IntPoint Up;                  // direction P4 -> P1
    IntPoint Down;                // direction P1 -> P4

    void Init();
    // Solves the corners in place. 0; a degenerate region keeps its corners.
    int Solve(const tagBITMAP& image, RegionCorners& corners);

    // Steps of Solve.
    void SetAxes(const RegionCorners& corners);
    // Four bars from start along the direction `along`, each walked along `walk` to its end. False when the
    // profile holds fewer than four bars or the first one starts too far in.
    bool ProbeSide(const tagBITMAP& image, InkProfile& profile, IntPoint start, const IntPoint& along,
                   const IntPoint& walk, BarEnds& out) const;
    static bool ProbesAgree(const InkProfile& x, const InkProfile& y, int count);
    void ProbeAll(const tagBITMAP& image, const RegionCorners& corners);
    // Fits the side from r to s onto the ends of the bars along it. 0.
    int FitSideEnds(const tagBITMAP& image, IntPoint& r, IntPoint& s) const;
    bool EndsConsistent(const BarEnds& upper, const BarEnds& lower) const;
    // Centres the side r-s on the bars whose ends are upper and lower; true when it moved.
    bool CentreSide(IntPoint& r, IntPoint& s, const BarEnds& upper, const BarEnds& lower) const;
    // Whether the bar through p0 looks like the bars through p1 and p2 rather than a longer line.
    bool CheckBars(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2) const;
    // Extend the start (far) side over bars that the region missed, or move it in by one bar pitch when its
    // first bar is no bar. 0.
    int ExtendStart(const tagBITMAP& image, RegionCorners& corners);
    int ExtendEnd(const tagBITMAP& image, RegionCorners& corners);

    // Pulls the sides of a region whose bars decoded in to those bars: the start and far sides to one pixel
    // before the first and just past the last bar of the measurement's profile, the top and bottom sides to
    // the bars' ends as FitSideEnds finds them. Sides only ever move inward, and the bar ends only when the bars
    // keep at least half the height. True when a corner moved.
    bool TrimToBars(const tagBITMAP& image, RegionCorners& corners);
};
