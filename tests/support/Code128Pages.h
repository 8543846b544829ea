#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "readers/linear/RegionSolver.h"
#include "support/BitmapGrid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvaren::Test {

// zint Code 128 symbols (-b 20 --quietzones --scale=1.5: 3 px modules, bars 150 rows tall, the text below)
// read through the image model and placed on a page of background. The --reverse twins (light bars on dark)
// are placed on a dark page whose view has the polarity clear, so both show the same ink.
struct Code128Page {
    OwnedBitmap bitmap;
    // Each symbol's bar field: first and last ink column, top and bottom ink row of its bars.
    std::vector<IntRect> bars;
};

struct Placement {
    std::string text;
    int x;
    int y;
};

inline constexpr int kPageMargin = 16;
// The Code 128 bit of the type mask.
inline constexpr uint64_t kCode128 = 0x800;

Code128Page PlaceCode128(const std::vector<Placement>& symbols, int width, int height, bool reverse = false);
// One symbol with kPageMargin pixels of background around it.
Code128Page PlaceCode128(const std::string& text, bool reverse = false);

// A fixture file name unique to the text: parallel test processes that draw different texts never share a file.
std::string FixtureNameFor(const std::string& prefix, const std::string& text);

// The bar field grown by the given pixels on every side, as result corners.
RegionCorners GrownCorners(const IntRect& bars, int grow);
// The bar field as the region solver fits it: P1 and P4 one pixel before the first bar, P2 and P3 one pixel
// after the last, on the top and bottom ink rows.
RegionCorners FittedCorners(const IntRect& bars);
// Every coordinate of got within the tolerance of want (gtest expectations).
void ExpectCornersWithin(const RegionCorners& got, const RegionCorners& want, int tolerance);

// On row y: the left end of the bar after the one holding x, and the right end of the bar before it.
int NextBarLeft(const tagBITMAP& view, int x, int y);
int PreviousBarRight(const tagBITMAP& view, int x, int y);

// Sets the pixels of the inclusive rectangle inside the page to ink.
void PaintInk(OwnedBitmap& bitmap, const IntRect& inclusive);

} // namespace Solvaren::Test
