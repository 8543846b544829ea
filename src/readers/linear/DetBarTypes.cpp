#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanLineMeasure.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceLog.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <cstdlib>

namespace {

using ScanLineMeasure::WalkArea;
using Solvaren::kCode128Types;
using Solvaren::kTypePatchCode;

// Widths are 16-bit: a run that reaches this length ends the walk instead of wrapping.
constexpr int64_t kLongestRun = 0xFFFF;

uint16_t LimitFrom(float sum, float count, double factor) noexcept {
    return static_cast<uint16_t>(std::clamp(Solvaren::TruncToInt(sum / count * factor + 0.5), 0, 0xFFFF));
}

uint16_t Saturate16(int64_t v) noexcept {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

constexpr RowStretches kNoStretches{};

// Remembers the element that last moved an extreme and the value before it, so that it can be taken back.
struct Extreme {
    int64_t index = -1;
    uint16_t before = 0;
};

} // namespace

int Reader1D::DetBarTypes(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const {
    PixelCursor cursor;
    if (bars.Start.x < params.Left || bars.Start.x > params.Right || bars.Start.y < params.Top ||
        bars.Start.y > params.Bottom || !cursor.Place(image, bars.Start.x, bars.Start.y)) {
        return kLineRejected;
    }
    const bool patchOnly = TypeMask == kTypePatchCode;
    const double f = patchOnly ? 2.5 : 3.5;
    const int64_t minElements = patchOnly ? 6 : params.MinElementCount;
    const int64_t capacity = std::min<int64_t>(bars.Capacity, static_cast<int64_t>(bars.Widths.size()));

    path.SpaceWidthLimit = path.BarWidthLimit = 0;
    path.BarCount = path.SpaceCount = 1.0f;
    path.BarWidthSum = path.SpaceWidthSum = 0.0f;
    bars.Length = 0;
    const DirectionChain& chain =
        path.DirectionChains[(path.Flags & 1) != 0 ? ScanPath::kForwardChain : ScanPath::kReverseChain];
    std::size_t position = 0;
    const RowWalk row = RowWalkOf(chain);
    // A chain along a row needs no stretches: every step is one. The memo's entry is read where it stands: nothing
    // below asks the memo again.
    const RowStretches& stretches = row == RowWalk::kNone ? Memo.rowStretches.Of(chain) : kNoStretches;

    // Outside the area or the image alike ends a walk.
    const WalkArea area = WalkArea::Of(image, params);
    // The running limit of the run's colour; the limits change only where a run ends.
    const auto limitOf = [&path](bool bar) -> int64_t {
        return bar ? std::max(path.BarWidthLimit, path.BarLimitFloor)
                   : std::max(path.SpaceWidthLimit, path.SpaceLimitFloor);
    };
    bool inBar = cursor.IsBar(image, path.BarBitValue);
    int64_t limit = limitOf(inBar);
    int64_t n = 1;
    int64_t m = 0;
    int64_t total = 0;
    bool barEndSeen = false;
    IntPoint lastBarEnd;
    Extreme maxSpace;
    Extreme minSpace;
    bool endedInBar = false;
    for (;;) {
        if ((n > limit && m > minElements) || !area.Contains(cursor)) {
            endedInBar = inBar;
            break;
        }
        if (m >= capacity) {
            return kTooManyBars;
        }
        // Along a row, or a stretch of one row code of a chain, the pixels of this run that no check above would
        // stop at are passed at once.
        const int64_t stretch = row != RowWalk::kNone ? kLongestRun : stretches[position];
        if (stretch > 0) {
            const RowWalk along = row != RowWalk::kNone      ? row
                                  : chain[position] == kWest ? RowWalk::kWest
                                                             : RowWalk::kEast;
            const bool west = along == RowWalk::kWest;
            const int64_t ahead = west ? cursor.x - area.left : area.right - cursor.x;
            int64_t most = std::min({ahead, kLongestRun - 1 - n, stretch});
            if (m > minElements) {
                // A chain's stretch stops where a pixel step would test the limit. A walk along a row has always
                // taken one pixel more: a run one over the limit, ended by the step after it, passes there.
                most = std::min(most, limit + (row != RowWalk::kNone ? 1 : 0) - n);
            }
            int64_t same = 0;
            if (most > 0) {
                same = CountEqualBits(ImageRow(image, cursor.y), image.bmWidth, west ? cursor.x - 1 : cursor.x + 1,
                                      (path.BarBitValue != 0) == inBar, most, west);
                n += same;
            }
            if (row != RowWalk::kNone) {
                // The run's pixels and the step after them at once; a walk along a row never reads its chain
                // position.
                MoveAlongRow(image, cursor, along, same + 1);
            } else {
                MoveAlongRow(image, cursor, position, along, same);
                StepAlongChain(image, chain, position, cursor);
            }
        } else {
            StepAlongChain(image, chain, position, cursor);
        }
        bool bar = cursor.IsBar(image, path.BarBitValue);
        if (bar == inBar) {
            if (++n >= kLongestRun) {
                return kLineRejected;
            }
            if (row != RowWalk::kNone) {
                continue;
            }
            // The steps off the row stretches that keep the colour, taken as the loop above takes them: its checks
            // pass alike while the colour, and so the limit and the element count, stay.
            while ((n <= limit || m <= minElements) && area.Contains(cursor) && stretches[position] == 0) {
                StepAlongChain(image, chain, position, cursor);
                bar = cursor.IsBar(image, path.BarBitValue);
                if (bar != inBar) {
                    break;
                }
                if (++n >= kLongestRun) {
                    return kLineRejected;
                }
            }
            if (bar == inBar) {
                continue;
            }
        }
        if (bar) {
            if (m == 0) {
                bars.Start = cursor.Point();
            } else {
                const auto w = static_cast<uint16_t>(n);
                bars.Widths[static_cast<std::size_t>(m)] = w;
                if (w > bars.MaxSpace) {
                    maxSpace = {m, bars.MaxSpace};
                    bars.MaxSpace = w;
                }
                if (w < bars.MinSpace) {
                    minSpace = {m, bars.MinSpace};
                    bars.MinSpace = w;
                }
                path.SpaceWidthSum += static_cast<float>(n);
                if (m != 1) {
                    path.SpaceCount += 1.0f;
                }
                path.SpaceWidthLimit = LimitFrom(path.SpaceWidthSum, path.SpaceCount, f);
                ++m;
                total += n;
            }
        } else {
            const auto w = static_cast<uint16_t>(n);
            bars.Widths[static_cast<std::size_t>(m)] = w;
            bars.MaxBar = std::max(bars.MaxBar, w);
            bars.MinBar = std::min(bars.MinBar, w);
            ++m;
            if (m > 2) {
                path.BarCount += 1.0f;
            }
            path.BarWidthSum += static_cast<float>(n);
            path.BarWidthLimit = LimitFrom(path.BarWidthSum, path.BarCount, f);
            bars.End = path.BarsEnd = lastBarEnd = cursor.Point();
            barEndSeen = true;
            total += n;
        }
        inBar = bar;
        limit = limitOf(inBar);
        n = 1;
    }

    if (bars.MinBar == 0xFFFF || bars.MinSpace == 0xFFFF || bars.MaxBar == 0 || bars.MaxSpace == 0) {
        return kLineRejected;
    }
    if (endedInBar) {
        // The bar that ran too long is no element; the space before it goes too.
        if (barEndSeen) {
            bars.End = lastBarEnd;
        }
        bars.ElementCount = static_cast<uint16_t>(m >= 1 ? m - 1 : 0);
        if (m >= 2) {
            const uint16_t w = bars.Widths[static_cast<std::size_t>(m - 1)];
            path.SpaceCount -= 1.0f;
            path.SpaceWidthSum -= static_cast<float>(w);
            total -= w;
            if (maxSpace.index == m - 1) {
                bars.MaxSpace = maxSpace.before;
            }
            if (minSpace.index == m - 1) {
                bars.MinSpace = minSpace.before;
            }
        }
    } else {
        bars.ElementCount = static_cast<uint16_t>(m);
    }
    path.MaxSpaceWidth = bars.MaxSpace;
    path.MaxBarWidth = bars.MaxBar;
    const int64_t length =
        std::max(std::llabs(int64_t{bars.Start.x} - bars.End.x), std::llabs(int64_t{bars.Start.y} - bars.End.y));
    const uint16_t newLength = Saturate16(length);
    if (bars.Extent != 0 &&
        std::abs(int{bars.Extent} - int{path.BarsLength}) < std::abs(int{newLength} - int{path.BarsLength})) {
        bars.Length = bars.Extent;
    } else {
        bars.Length = bars.Extent = newLength;
    }

    const int64_t sb = int64_t{bars.MaxBar} - bars.MinBar;
    const int64_t ss = int64_t{bars.MaxSpace} - bars.MinSpace;
    if (!patchOnly && ((sb > 0 && 15 * sb < ss) || (ss > 0 && 15 * ss < sb))) {
        return kLineRejected;
    }
    if (15 * int64_t{bars.MinSpace} < bars.MaxSpace || 15 * int64_t{bars.MinBar} < bars.MaxBar) {
        return kLineRejected;
    }
    if (path.BarWidthSum > 5 * path.SpaceWidthSum || path.SpaceWidthSum > 5 * path.BarWidthSum) {
        return kLineRejected;
    }
    if (patchOnly) {
        // A diagonal step covers sqrt(2) pixels.
        const int64_t span = path.Direction == 2 || path.Direction == 3
                                 ? Solvaren::TruncToInt64(static_cast<double>(total) * 1.414214)
                                 : total;
        if (span <= 49) {
            return kLineRejected;
        }
    }
    return 0;
}

int Reader1D::CheckEdgeCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params,
                             BarList& bars) const {
    const double f = TypeMask == kTypePatchCode ? 2.5 : 3.5;
    const IntPoint origin = path.BarsStart;
    PixelCursor cursor;
    if (bars.ElementCount == 0 || !cursor.Place(image, origin.x, origin.y)) {
        return 0;
    }
    const int64_t capacity = std::min<int64_t>(bars.Capacity, static_cast<int64_t>(bars.Widths.size()));
    const DirectionChain& chain = path.DirectionChains[ScanPath::kReverseChain];
    const WalkArea area = WalkArea::Of(image, params);
    std::size_t position = 0;
    int64_t j = int64_t{bars.ElementCount} - 1;
    int64_t k = 0;
    int64_t n = 0;
    bool inBar = true;
    Extreme maxSpace;
    for (;;) {
        if (j >= capacity) {
            return kTooManyBars;
        }
        const bool bar = cursor.IsBar(image, path.BarBitValue);
        if (bar && !inBar) {
            const auto w = static_cast<uint16_t>(n);
            if (w > bars.MaxSpace) {
                maxSpace = {j, bars.MaxSpace};
                bars.MaxSpace = w;
            }
            bars.MinSpace = std::min(bars.MinSpace, w);
            bars.Widths[static_cast<std::size_t>(j)] = w;
            path.SpaceCount += 1.0f;
            path.SpaceWidthSum += static_cast<float>(n);
            path.SpaceWidthLimit = LimitFrom(path.SpaceWidthSum, path.SpaceCount, f);
            ++j;
            ++k;
            n = 1;
        } else if (!bar && inBar) {
            if (k > 0) {
                const auto w = static_cast<uint16_t>(n);
                bars.Widths[static_cast<std::size_t>(j)] = w;
                bars.MaxBar = std::max(bars.MaxBar, w);
                bars.MinBar = std::min(bars.MinBar, w);
                path.BarCount += 1.0f;
                path.BarWidthSum += static_cast<float>(n);
                path.BarWidthLimit = LimitFrom(path.BarWidthSum, path.BarCount, f);
            } else if (n > 1) {
                // The bar holding the start: its pixels behind the start belong to the first element.
                const int64_t grown = int64_t{bars.Widths[0]} + n;
                if (grown >= kLongestRun) {
                    return kLineRejected;
                }
                bars.Widths[0] = static_cast<uint16_t>(grown);
                bars.MaxBar = std::max(bars.MaxBar, bars.Widths[0]);
                bars.MinBar = std::min(bars.MinBar, bars.Widths[0]);
                path.BarWidthSum += static_cast<float>(n);
                path.BarWidthLimit = LimitFrom(path.BarWidthSum, path.BarCount, f);
            }
            path.BarsStart = cursor.Point();
            n = 1;
            ++j;
            ++k;
        } else if (++n >= kLongestRun) {
            return kLineRejected;
        }
        inBar = bar;

        const bool outside = !area.Contains(cursor);
        if (bar) {
            if (n > std::max(path.BarWidthLimit, path.BarLimitFloor) || outside) {
                bars.ElementCount = path.ElementEstimate = static_cast<uint16_t>(std::max<int64_t>(j - 1, 0));
                if (maxSpace.index == j - 1) {
                    bars.MaxSpace = maxSpace.before;
                }
                break;
            }
        } else if (n > std::max(path.SpaceWidthLimit, path.SpaceLimitFloor) || outside) {
            bars.ElementCount = path.ElementEstimate = static_cast<uint16_t>(j);
            break;
        }
        StepAlongChain(image, chain, position, cursor);
    }
    if (k > 1) {
        return kBarsBehindStart;
    }
    return path.BarsStart == origin ? kQuietZoneBehindStart : 0;
}

int Reader1D::CalculateBarcodeFormat(ScanPath& path, BarList& bars) const {
    bars.UpdateExtremes();
    bars.BuildWidthHistograms();
    if (const int r = DetermineWidthLimits(path, bars); r != 0) {
        return r;
    }
    path.BuildWidthText(bars, TypeMask);
    return 0;
}

int Reader1D::DetEdgeCoords(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const {
    LinearTrace(LogSink, "DetEdgeCoords");
    bars.Reset(params);
    bars.Start = path.BarsStart;
    path.Flags = 1;
    LinearTrace(LogSink, "DetBarTypes in DetEdgeCoords");
    if (const int r = DetBarTypes(image, path, params, bars); r != 0) {
        return r;
    }
    LinearTrace(LogSink, "CheckEdgeCoord in DetEdgeCoords");
    const int edge = CheckEdgeCoord(image, path, params, bars);
    if (edge != 0 && edge != kBarsBehindStart) {
        return edge;
    }
    if ((TypeMask & kCode128Types) != 0) {
        bars.UpdateExtremes();
        if (DecodeCode128EdgeDifferences(path, bars) == 0) {
            path.BarTypeCount = 4;
            return kPassCode128Read;
        }
    }
    LinearTrace(LogSink, "Trace CalculateBarcodeFormat in DetEdgeCoords");
    if (const int r = CalculateBarcodeFormat(path, bars); r != 0) {
        return r;
    }
    return edge;
}
