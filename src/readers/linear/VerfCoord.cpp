#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using Solvaren::kTypePatchCode;

using Solvaren::Int128;

// A line holds at most this many run widths, the space in front included.
constexpr int kMaxRunWidths = 19;

// Welford's running mean and sum of squared deviations, over a divisor the caller chooses.
void AddSample(double& mean, double& squaredDeviations, double x, int64_t divisor) {
    const double delta = x - mean;
    mean += delta / static_cast<double>(divisor);
    squaredDeviations += delta * (x - mean);
}

int64_t RoundedMean(double mean) {
    return Solvaren::TruncToInt64(mean + 0.5);
}

// The search area cut to the image: the walks read pixels only inside it.
struct WalkArea {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    bool Contains(const PixelCursor& c) const { return c.x >= left && c.x <= right && c.y >= top && c.y <= bottom; }
};

// A line continues the accepted ones when its point lies within 5 pixels per line since the last accepted one
// of that line's point (no anchor yet: any point).
bool IsNear(const IntPoint& anchor, const IntPoint& p, int64_t lines) {
    if (anchor.x == 0 || anchor.y == 0) {
        return true;
    }
    const Int128 dx = Int128{p.x} - anchor.x;
    const Int128 dy = Int128{p.y} - anchor.y;
    return Int128{25} * lines * lines >= dx * dx + dy * dy;
}

} // namespace

std::array<IntPoint, 4> Reader1D::OrderCornersForInsideTest(const ScanPath& path) noexcept {
    const std::array<IntPoint, 4>& p = path.Corners;
    const auto dx = [&p](std::size_t from, std::size_t to) { return std::llabs(int64_t{p[to].x} - p[from].x); };
    const auto dy = [&p](std::size_t from, std::size_t to) { return std::llabs(int64_t{p[to].y} - p[from].y); };
    std::size_t start;
    if (p[0].y <= p[1].y) {
        if (p[0].y <= p[2].y) {
            start = dy(0, 3) > dx(0, 3) ? 0 : 3;
        } else {
            start = dy(2, 3) > dx(2, 3) ? 1 : 2;
        }
    } else if (p[1].y <= p[3].y) {
        start = dy(1, 0) > dx(1, 0) ? 1 : 0;
    } else {
        start = dy(3, 0) > dx(3, 0) ? 2 : 3;
    }
    std::array<IntPoint, 4> q;
    for (std::size_t i = 0; i < 4; ++i) {
        q[i] = p[(start + i) % 4];
    }
    return q;
}

int64_t Reader1D::ColumnOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept {
    if (a.y == b.y) {
        return y - b.y;
    }
    const Int128 offset = Int128{x - a.x} * (int64_t{b.y} - a.y) - Int128{int64_t{b.x} - a.x} * (y - a.y);
    return Solvaren::ClampToInt64(b.y < a.y ? -offset : offset);
}

int64_t Reader1D::RowOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept {
    if (a.x == b.x) {
        return x - b.x;
    }
    const Int128 offset = Int128{y - a.y} * (int64_t{b.x} - a.x) - Int128{int64_t{b.y} - a.y} * (x - a.x);
    return Solvaren::ClampToInt64(b.x < a.x ? -offset : offset);
}

bool Reader1D::IsInsideCorners(const tagBITMAP& image, int64_t x, int64_t y,
                               const std::array<IntPoint, 4>& q) noexcept {
    if (x < 0 || x >= image.bmWidth || y < 0 || y >= image.bmHeight) {
        return false;
    }
    return ColumnOffsetFromEdge(x + 1, y, q[3], q[0]) >= 0 && RowOffsetFromEdge(x, y + 1, q[0], q[1]) >= 0 &&
           ColumnOffsetFromEdge(x - 1, y, q[1], q[2]) <= 0 && RowOffsetFromEdge(x, y - 1, q[2], q[3]) <= 0;
}

namespace {

// What every line walk of one verification shares.
struct LineWalk {
    const tagBITMAP& image;
    WalkArea area;
    uint16_t bar;
    int64_t limit;
    const DirectionChain& forward;
    const DirectionChain& reverse;
    RowWalk forwardRow;
    RowWalk reverseRow;

    LineWalk(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params)
        : image(view), area{std::max<int64_t>(params.Left, 0), std::max<int64_t>(params.Top, 0),
                            std::min<int64_t>(params.Right, view.bmWidth - 1),
                            std::min<int64_t>(params.Bottom, view.bmHeight - 1)},
          bar(path.BarBitValue), limit(int64_t{std::max(path.MaxSpaceWidth, path.MaxBarWidth)} + 4),
          forward(path.DirectionChains[ScanPath::kForwardChain]),
          reverse(path.DirectionChains[ScanPath::kReverseChain]), forwardRow(RowWalkOf(forward)),
          reverseRow(RowWalkOf(reverse)) {}
};

// Why a run ended: a pixel of the other colour (the cursor stands on it), the next step leaving the area, or the
// cap on its length (the cursor stands on its last pixel in both).
enum class RunStop { kOtherColour, kAreaEnd, kCap };

struct Run {
    int64_t length = 0;
    RunStop stop = RunStop::kOtherColour;
    // The run's last pixel; (-1, -1) for an empty run.
    IntPoint last{-1, -1};
};

// Measures the run of bar (or space) pixels from the cursor along the chain, at most cap pixels; steps that
// leave the area end it. A chain along a row counts whole words of the row at once.
Run MeasureRun(const LineWalk& walk, const DirectionChain& chain, RowWalk row, PixelCursor& cursor,
               std::size_t& position, bool barColour, int64_t cap) {
    const bool bit = (walk.bar != 0) == barColour;
    Run run;
    if (row != RowWalk::kNone && walk.area.Contains(cursor)) {
        const bool west = row == RowWalk::kWest;
        const int64_t available = west ? cursor.x - walk.area.left + 1 : walk.area.right - cursor.x + 1;
        run.length = CountRowRun(walk.image, cursor, row, bit, std::min(cap, available));
        if (run.length == 0) {
            return run;
        }
        int64_t steps = run.length;
        if (run.length >= cap) {
            run.stop = RunStop::kCap;
            --steps;
        } else if (run.length == available) {
            run.stop = RunStop::kAreaEnd;
            --steps;
        }
        MoveAlongRow(walk.image, cursor, position, row, steps);
        run.last = cursor.Point();
        if (run.stop == RunStop::kOtherColour) {
            run.last.x += west ? 1 : -1;
        } else if (run.stop == RunStop::kAreaEnd) {
            // The step past the area is taken from the ring too.
            position = (position + 1) % kDirectionChainLength;
        }
        return run;
    }
    for (;;) {
        if (cursor.IsBar(walk.image, walk.bar) != barColour) {
            return run;
        }
        run.last = cursor.Point();
        if (++run.length >= cap) {
            run.stop = RunStop::kCap;
            return run;
        }
        PixelCursor next = cursor;
        StepAlongChain(walk.image, chain, position, next);
        if (!walk.area.Contains(next)) {
            run.stop = RunStop::kAreaEnd;
            return run;
        }
        cursor = next;
    }
}

constexpr int64_t kUncapped = INT64_MAX;

// Measures the line through (x, y) and, when it continues the accepted lines, adds it to the statistics.
void MeasureLine(const LineWalk& line, LineStatistics& lines, ElementStatistics& elements, int x, int y) {
    const tagBITMAP& image = line.image;
    PixelCursor origin;
    if (!origin.Place(image, x, y)) {
        return;
    }
    const WalkArea& area = line.area;
    const int64_t limit = line.limit;

    // Back to the start of the bars, then over the space in front of them.
    IntPoint barsStart(-1, -1);
    int64_t spaceInFront = 0;
    PixelCursor walk = origin;
    std::size_t position = 0;
    if (walk.IsBar(image, line.bar)) {
        const Run bars = MeasureRun(line, line.reverse, line.reverseRow, walk, position, true, kUncapped);
        barsStart = bars.last;
        if (bars.stop == RunStop::kOtherColour) {
            spaceInFront = MeasureRun(line, line.reverse, line.reverseRow, walk, position, false, limit + 1).length;
        }
        walk = origin;
        position = 0;
    } else if (area.Contains(walk)) {
        spaceInFront = MeasureRun(line, line.forward, line.forwardRow, walk, position, false, kUncapped).length;
    }

    // Runs forward: bar, space, bar, ...
    std::array<int64_t, kMaxRunWidths + 1> runs{};
    runs[0] = spaceInFront;
    int k = 1;
    if (area.Contains(walk)) {
        for (bool bar = true;; bar = !bar) {
            const Run run =
                MeasureRun(line, line.forward, line.forwardRow, walk, position, bar, bar ? kUncapped : limit + 1);
            if (run.stop != RunStop::kOtherColour) {
                runs[k++] = run.length;
                break;
            }
            runs[k++] = run.length;
            if (k >= kMaxRunWidths) {
                break;
            }
        }
    }
    const IntPoint end = walk.Point();

    const int64_t gap = int64_t{lines.GapCounter} + 1;
    if (!IsNear(lines.StartAnchor, barsStart, gap) || !IsNear(lines.EndAnchor, end, gap)) {
        lines.GapCounter = static_cast<int32_t>(std::min<int64_t>(gap, INT32_MAX));
        return;
    }

    const int64_t accepted = int64_t{lines.AcceptedLines} + 1;
    lines.GapCounter = 0;
    lines.StartAnchor = barsStart;
    lines.EndAnchor = end;
    AddSample(lines.MeanElements, lines.SquaredDeviations, k, accepted);
    const auto take = [&elements, accepted](std::size_t j, int64_t width) {
        ++elements[j].Count;
        AddSample(elements[j].MeanWidth, elements[j].SquaredDeviations, static_cast<double>(width), accepted);
    };
    take(0, runs[0]);

    // Match the widths to the element positions, stepping over a pair of runs the line has in excess and
    // over a pair of positions it lacks.
    if (k > 1 && lines.MeanElements + 0.5 > 1) {
        int i = 1;
        std::size_t j = 1;
        int64_t a = 0;
        int64_t b = 0;
        while (i < k && lines.MeanElements + 0.5 > static_cast<double>(j) && j < kElementStatisticCount) {
            const int64_t width = runs[static_cast<std::size_t>(i)];
            const double mean = elements[j].MeanWidth;
            const bool far = std::fabs(mean - static_cast<double>(width)) >= 5;
            if (mean == 0) {
                take(j, width);
                a += RoundedMean(elements[j].MeanWidth);
                b += width;
                ++i;
                ++j;
            } else if (width == 0) {
                if (!far) {
                    take(j, width);
                }
                ++i;
                ++j;
            } else if (const int64_t widthEnd = b + width; a - widthEnd > 2) {
                if (i + 1 >= k) {
                    break;
                }
                b = widthEnd + runs[static_cast<std::size_t>(i + 1)];
                i += 2;
            } else if (const int64_t entryEnd = a + RoundedMean(mean); b - entryEnd < 3) {
                if (!far) {
                    take(j, width);
                }
                a += RoundedMean(elements[j].MeanWidth);
                b = widthEnd;
                ++i;
                ++j;
            } else {
                // An entry beyond the table ends the matching.
                if (lines.MeanElements <= static_cast<double>(j + 1) || j + 1 >= kElementStatisticCount) {
                    break;
                }
                a = entryEnd + RoundedMean(elements[j + 1].MeanWidth);
                j += 2;
            }
        }
    }
    lines.AcceptedLines = static_cast<int32_t>(std::min<int64_t>(accepted, INT32_MAX));
}

} // namespace

void Reader1D::MeasureScanLine(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params,
                               LineStatistics& lines, ElementStatistics& elements, int x, int y) const {
    MeasureLine(LineWalk(image, path, params), lines, elements, x, y);
}

int Reader1D::VerfCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    if (!Memo.verifications.Enabled()) {
        return Verify(image, path, params);
    }
    const VerfCoordKey key(image, path, params, TypeMask);
    if (const int* outcome = Memo.verifications.Find(key)) {
        return *outcome;
    }
    const int outcome = Verify(image, path, params);
    Memo.verifications.Store(key, outcome);
    return outcome;
}

int Reader1D::Verify(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params) const {
    const std::array<IntPoint, 4> q = OrderCornersForInsideTest(path);
    LineStatistics lines;
    ElementStatistics elements{};
    if (!IsInsideCorners(image, path.BarsStart.x, path.BarsStart.y, q)) {
        return kPassRepeat;
    }
    const LineWalk line(image, path, params);
    MeasureLine(line, lines, elements, path.BarsStart.x, path.BarsStart.y);
    if (Solvaren::TruncToInt(lines.MeanElements) <= 6) {
        return kPassRepeat;
    }
    if (TypeMask == kTypePatchCode && lines.MeanElements >= 12) {
        return kPassRepeat;
    }

    // Every line parallel to the first, on both sides, while its point stays inside the corners. The chains
    // leave any quadrilateral inside the image within this many steps.
    const int64_t maxSteps = 2 * (int64_t{image.bmWidth} + image.bmHeight) + 8;
    for (const std::size_t side : {ScanPath::kFirstSideChain, ScanPath::kSecondSideChain}) {
        const DirectionChain& chain = path.DirectionChains[side];
        int64_t px = path.BarsStart.x;
        int64_t py = path.BarsStart.y;
        std::size_t position = 0;
        for (int64_t step = 0; step < maxSteps; ++step) {
            const IntPoint move = DirectionStep(chain[position]);
            position = (position + 1) % chain.size();
            px += move.x;
            py += move.y;
            if (!IsInsideCorners(image, px, py, q)) {
                break;
            }
            MeasureLine(line, lines, elements, static_cast<int>(px), static_cast<int>(py));
        }
        lines.StartAnchor = IntPoint();
        lines.EndAnchor = IntPoint();
    }

    const int positions = Solvaren::TruncToInt(lines.MeanElements);
    if (positions <= 1) {
        return 0;
    }
    for (int j = 1; j < std::min<int>(positions, kElementStatisticCount); ++j) {
        const ElementStatistic& e = elements[static_cast<std::size_t>(j)];
        if (e.Count < 2 || e.Count < 0.31 * lines.AcceptedLines ||
            e.SquaredDeviations > 0.26 * e.MeanWidth * e.MeanWidth * (e.Count - 1)) {
            return kPassRepeat;
        }
    }
    return 0;
}
