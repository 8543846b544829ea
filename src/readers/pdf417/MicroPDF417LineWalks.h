#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <vector>

namespace Solvaren {

// One run read along a line; end is the first pixel of the next run or the first position outside the image.
struct MicroPDF417Run {
    int startX = 0;
    int startY = 0;
    int endX = 0;
    int endY = 0;
    bool ink = false;
};

// Walk from p (p is the first pixel tested) along the direction to the first run of count background (ink)
// pixels. p moves to the first pixel of every run of the sought colour that begins, even one that turns out
// shorter than count. False when the run is found, p on its first pixel; true when the walk leaves the image
// first, p on the first position outside. A zero direction returns true with p unchanged; a start more than one
// pixel outside the image returns false with p unchanged.
bool BitmapSeekBackgroundRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count);
bool BitmapSeekInkRunOrBorder(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, int count);

// A test of the first runs read, for a reading whose use fails where the test does: the reading gives up as soon
// as count runs are read and fits(runs, leadingEdge) is false.
struct MicroPDF417RunsPrefixTest {
    unsigned count = 0;
    bool (*fits)(const MicroPDF417Run* runs, bool leadingEdge) = nullptr;
    bool leadingEdge = false;
};

// Reads runCount alternating runs from start along the direction into out (resized to runCount zeroed runs). A run
// ends only where at least minRunPixels of the other colour follow, so shorter interruptions belong to it. Reading
// stops at the border or when the budget expectedLength + longerTolerance falls below minRunPixels. True when all
// runs were read, their total is at least expectedLength - shorterTolerance (when that tolerance is non-zero) and,
// when longerTolerance is 0, at most expectedLength. Reading stops as soon as the result is known to be false, so
// out then holds no useful runs. With a prefix test, the result is also false where the test fails on the first
// runs.
bool BitmapTryReadRunsAlongLine(const tagBITMAP& bitmap, IntPoint start, const IntPoint& direction,
                                std::vector<MicroPDF417Run>* out, unsigned runCount, int minRunPixels,
                                double expectedLength, double shorterTolerance, double longerTolerance,
                                const MicroPDF417RunsPrefixTest& prefix = {});

} // namespace Solvaren
