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
#include <bit>
#include <cstdlib>

namespace {

using ScanLineMeasure::WalkArea;
using Solvaren::kCode128Types;
using Solvaren::kTypePatchCode;

// Widths are 16-bit: a run that reaches this length ends the walk instead of wrapping.
constexpr int64_t kLongestRun = 0xFFFF;

uint16_t Saturate16(int64_t v) noexcept {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// A chain along a row: every position starts a stretch round the whole ring.
constexpr RowStretches kAlongRow = [] {
    RowStretches stretches{};
    stretches.fill(static_cast<uint16_t>(kDirectionChainLength));
    return stretches;
}();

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
    const RowWalk row = RowWalkOf(chain);
    // A chain along a row is one stretch all round. The memo's entry is read where it stands: nothing below asks the
    // memo again.
    const RowStretches& stretches = row == RowWalk::kNone ? Memo.rowStretches.Of(chain) : kAlongRow;

    // Outside the area or the image alike ends a walk.
    const WalkArea area = WalkArea::Of(image, params);
    // The running sums, counts, limits and extremes, held here while the walk runs (a width stored in the list could
    // alias them there) and written to the path and the list wherever it ends.
    float barSum = 0.0f;
    float spaceSum = 0.0f;
    float barCount = 1.0f;
    float spaceCount = 1.0f;
    uint16_t barLimit = 0;
    uint16_t spaceLimit = 0;
    const uint16_t barFloor = path.BarLimitFloor;
    const uint16_t spaceFloor = path.SpaceLimitFloor;
    uint16_t minBar = bars.MinBar;
    uint16_t maxBar = bars.MaxBar;
    uint16_t minSpace = bars.MinSpace;
    uint16_t maxSpace = bars.MaxSpace;
    const auto publish = [&] {
        path.BarWidthSum = barSum;
        path.SpaceWidthSum = spaceSum;
        path.BarCount = barCount;
        path.SpaceCount = spaceCount;
        path.BarWidthLimit = barLimit;
        path.SpaceWidthLimit = spaceLimit;
        bars.MinBar = minBar;
        bars.MaxBar = maxBar;
        bars.MinSpace = minSpace;
        bars.MaxSpace = maxSpace;
    };
    // The running limit of the run's colour; the limits change only where a run ends.
    const auto limitOf = [&](bool bar) -> int64_t {
        return bar ? std::max(barLimit, barFloor) : std::max(spaceLimit, spaceFloor);
    };
    // The pixels after the run's first, a word at a time; the position of the run's first pixel.
    ChainBits pixels(image, chain, stretches, area.left, area.top, area.right, area.bottom, cursor);
    uint64_t word = 0;
    int64_t held = 0;
    ChainPosition at{cursor.x, cursor.y, 0};
    int64_t behind = 0;
    const uint64_t barBits = path.BarBitValue != 0 ? ~uint64_t{0} : 0;
    bool inBar = cursor.IsBar(image, path.BarBitValue);
    bool atAreaEnd = false;
    int64_t m = 0;
    int64_t total = 0;
    bool barEndSeen = false;
    IntPoint lastBarEnd;
    Extreme maxSpaceMove;
    Extreme minSpaceMove;
    bool endedInBar = false;
    // Only the last bar's end is kept: its distance past the position held, its point taken once the walk ends or
    // the position moves on (-1: none pending).
    int64_t barEndBehind = -1;
    const auto takeBarEnd = [&] {
        if (barEndBehind < 0) {
            return;
        }
        at.Advance(chain, stretches, barEndBehind);
        behind -= barEndBehind;
        barEndBehind = -1;
        const IntPoint end(static_cast<int>(at.x), static_cast<int>(at.y));
        bars.End = end;
        path.BarsEnd = end;
        lastBarEnd = end;
    };
    for (;;) {
        // A walk stops at the first pixel of a run that is longer than the limit of its colour (once more than the
        // least elements are seen), or that lies outside the area. A walk along a row has always let a run one over
        // the limit pass.
        const int64_t limit = limitOf(inBar);
        const bool limited = m > minElements;
        const int64_t longest = row != RowWalk::kNone && limit >= 1 ? limit + 1 : limit;
        if ((limited && longest < 1) || atAreaEnd) {
            endedInBar = inBar;
            break;
        }
        if (m >= capacity) {
            publish();
            takeBarEnd();
            return kTooManyBars;
        }
        // The pixels after the first that keep its colour, counted as far as a decision needs.
        const int64_t enough = limited ? std::min(longest, kLongestRun - 1) : kLongestRun - 1;
        const uint64_t fill = inBar ? barBits : ~barBits;
        int64_t same = 0;
        bool changed = false;
        while (same < enough) {
            if (held == 0) {
                pixels.TopUp(word, held);
                if (held == 0) {
                    break;
                }
            }
            // The bits behind the held ones are clear: a run of set bits stops at them as at a change.
            const uint64_t differ = word ^ fill;
            const int64_t run = std::min<int64_t>(differ == 0 ? 64 : std::countl_zero(differ), held);
            const int64_t taken = std::min(run, enough - same);
            same += taken;
            held -= taken;
            word = taken >= 64 ? 0 : word << taken;
            if (taken == run && held > 0) {
                // The pixel of the other colour starts the next run: its own bit is passed with it.
                changed = true;
                --held;
                word <<= 1;
                break;
            }
        }
        if (same >= enough) {
            if (limited && longest < kLongestRun - 1) {
                endedInBar = inBar;
                break;
            }
            publish();
            takeBarEnd();
            return kLineRejected;
        }
        // The pixel after the run: of the other colour inside the area, or the first outside it. Its position is
        // taken only where a point is kept.
        behind += same + 1;
        bool bar = !inBar;
        if (!changed) {
            takeBarEnd();
            at.Advance(chain, stretches, behind);
            behind = 0;
            PixelCursor outside;
            bar = outside.Place(image, at.x, at.y) && outside.RawBit(image) == (path.BarBitValue != 0);
            atAreaEnd = true;
            if (bar == inBar) {
                if (same + 2 >= kLongestRun) {
                    publish();
                    takeBarEnd();
                    return kLineRejected;
                }
                endedInBar = inBar;
                break;
            }
        }
        const int64_t n = same + 1;
        const auto point = [&] {
            takeBarEnd();
            at.Advance(chain, stretches, behind);
            behind = 0;
            return IntPoint(static_cast<int>(at.x), static_cast<int>(at.y));
        };
        if (bar) {
            if (m == 0) {
                bars.Start = point();
            } else {
                const auto w = static_cast<uint16_t>(n);
                bars.Widths[static_cast<std::size_t>(m)] = w;
                if (w > maxSpace) {
                    maxSpaceMove = {m, maxSpace};
                    maxSpace = w;
                }
                if (w < minSpace) {
                    minSpaceMove = {m, minSpace};
                    minSpace = w;
                }
                spaceSum += static_cast<float>(n);
                if (m != 1) {
                    spaceCount += 1.0f;
                }
                spaceLimit = WidthLimitFrom(spaceSum, spaceCount, f);
                ++m;
                total += n;
            }
        } else {
            const auto w = static_cast<uint16_t>(n);
            bars.Widths[static_cast<std::size_t>(m)] = w;
            maxBar = std::max(maxBar, w);
            minBar = std::min(minBar, w);
            ++m;
            if (m > 2) {
                barCount += 1.0f;
            }
            barSum += static_cast<float>(n);
            barLimit = WidthLimitFrom(barSum, barCount, f);
            barEndBehind = behind;
            barEndSeen = true;
            total += n;
        }
        inBar = bar;
    }
    publish();
    takeBarEnd();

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
            if (maxSpaceMove.index == m - 1) {
                bars.MaxSpace = maxSpaceMove.before;
            }
            if (minSpaceMove.index == m - 1) {
                bars.MinSpace = minSpaceMove.before;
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
            path.SpaceWidthLimit = WidthLimitFrom(path.SpaceWidthSum, path.SpaceCount, f);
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
                path.BarWidthLimit = WidthLimitFrom(path.BarWidthSum, path.BarCount, f);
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
                path.BarWidthLimit = WidthLimitFrom(path.BarWidthSum, path.BarCount, f);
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
