#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "readers/linear/RegionSolver.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const IntPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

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

// The bar field grown by the given pixels on every side, as result corners.
RegionCorners GrownCorners(const IntRect& bars, int grow);

// A fixture file name unique to the text: parallel test processes that draw different texts never share a file.
std::string FixtureNameFor(const std::string& prefix, const std::string& text);

// Sets pixels of the page to ink.
void PaintInk(OwnedBitmap& bitmap, const IntRect& inclusive);

} // namespace Solvaren::Test
