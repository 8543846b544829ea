#pragma once

#include "core/BitmapView.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <cstdint>

// The measuring of one scan line that VerfCoord repeats over every line parallel to the first.
namespace ScanLineMeasure {

// The search area cut to the image: the walks read pixels only inside it.
struct WalkArea {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    static WalkArea Of(const tagBITMAP& image, const ScanParameters& params) noexcept {
        return {std::max<int64_t>(params.Left, 0), std::max<int64_t>(params.Top, 0),
                std::min<int64_t>(params.Right, image.bmWidth - 1),
                std::min<int64_t>(params.Bottom, image.bmHeight - 1)};
    }
    bool Contains(const PixelCursor& c) const { return c.x >= left && c.x <= right && c.y >= top && c.y <= bottom; }
};

// What every line walk of one verification shares.
struct LineWalk {
    const tagBITMAP& image;
    WalkArea area;
    uint16_t bar;
    int64_t limit;
    const DirectionChain& forward;
    const DirectionChain& reverse;
    RowStretches forwardStretches;
    RowStretches reverseStretches;

    LineWalk(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, RowStretchesMemo& memo)
        : image(view), area(WalkArea::Of(view, params)), bar(path.BarBitValue),
          limit(int64_t{std::max(path.MaxSpaceWidth, path.MaxBarWidth)} + 4),
          forward(path.DirectionChains[ScanPath::kForwardChain]),
          reverse(path.DirectionChains[ScanPath::kReverseChain]), forwardStretches(memo.Of(forward)),
          reverseStretches(memo.Of(reverse)) {}
};

// Measures the line through (x, y) and, when it continues the accepted lines, adds it to the statistics. Under
// a walk number of the memo (walk >= 0) a line measured before is taken again as it was; walk < 0 leaves the
// memo alone.
void MeasureLineOnce(const LineWalk& line, ScanLineMemo& memo, int64_t walk, LineStatistics& lines,
                     ElementStatistics& elements, int x, int y);

} // namespace ScanLineMeasure
