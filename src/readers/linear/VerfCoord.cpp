#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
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

void Reader1D::MeasureScanLine(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params,
                               LineStatistics& lines, ElementStatistics& elements, int x, int y) const {
    PixelCursor origin;
    if (!origin.Place(image, x, y)) {
        return;
    }
    const DirectionChain& forward = path.DirectionChains[ScanPath::kForwardChain];
    const DirectionChain& reverse = path.DirectionChains[ScanPath::kReverseChain];
    const uint16_t bar = path.BarBitValue;
    const int64_t limit = int64_t{std::max(path.MaxSpaceWidth, path.MaxBarWidth)} + 4;
    const WalkArea area{std::max<int64_t>(params.Left, 0), std::max<int64_t>(params.Top, 0),
                        std::min<int64_t>(params.Right, image.bmWidth - 1),
                        std::min<int64_t>(params.Bottom, image.bmHeight - 1)};

    // Back to the start of the bars, then over the space in front of them.
    IntPoint barsStart(-1, -1);
    int64_t spaceInFront = 0;
    PixelCursor walk = origin;
    std::size_t position = 0;
    if (walk.IsBar(image, bar)) {
        bool onSpace = false;
        for (;;) {
            barsStart = walk.Point();
            PixelCursor next = walk;
            StepAlongChain(image, reverse, position, next);
            if (!area.Contains(next)) {
                break;
            }
            walk = next;
            if (!walk.IsBar(image, bar)) {
                onSpace = true;
                break;
            }
        }
        if (onSpace) {
            spaceInFront = 1;
            while (spaceInFront <= limit) {
                PixelCursor next = walk;
                StepAlongChain(image, reverse, position, next);
                if (!area.Contains(next) || next.IsBar(image, bar)) {
                    break;
                }
                walk = next;
                ++spaceInFront;
            }
        }
        walk = origin;
        position = 0;
    } else if (area.Contains(walk)) {
        spaceInFront = 1;
        for (;;) {
            PixelCursor next = walk;
            StepAlongChain(image, forward, position, next);
            if (!area.Contains(next)) {
                break;
            }
            walk = next;
            if (walk.IsBar(image, bar)) {
                break;
            }
            ++spaceInFront;
        }
    }

    // Runs forward: bar, space, bar, ...
    std::array<int64_t, kMaxRunWidths + 1> runs{};
    runs[0] = spaceInFront;
    int k = 1;
    if (area.Contains(walk)) {
        bool expectBar = true;
        int64_t length = 0;
        for (;;) {
            if (walk.IsBar(image, bar) == expectBar) {
                ++length;
                if (!expectBar && length > limit) {
                    runs[k++] = length;
                    break;
                }
                PixelCursor next = walk;
                StepAlongChain(image, forward, position, next);
                if (!area.Contains(next)) {
                    if (length > 0) {
                        runs[k++] = length;
                    }
                    break;
                }
                walk = next;
            } else {
                runs[k++] = length;
                if (k >= kMaxRunWidths) {
                    break;
                }
                expectBar = !expectBar;
                length = 0;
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

int Reader1D::VerfCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    const std::array<IntPoint, 4> q = OrderCornersForInsideTest(path);
    LineStatistics lines;
    ElementStatistics elements{};
    if (!IsInsideCorners(image, path.BarsStart.x, path.BarsStart.y, q)) {
        return kPassRepeat;
    }
    MeasureScanLine(image, path, params, lines, elements, path.BarsStart.x, path.BarsStart.y);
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
            MeasureScanLine(image, path, params, lines, elements, static_cast<int>(px), static_cast<int>(py));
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
