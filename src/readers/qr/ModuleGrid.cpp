#include "readers/qr/ModuleGrid.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapWalk.h"
#include "core/BresenhamLine.h"
#include "core/ProjectiveTransform.h"
#include "core/SaturatingCast.h"
#include "readers/qr/TripleSelector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>

namespace {

using Solvaren::ClampToInt;
using Solvaren::Int128;
using Solvaren::RoundToInt;
using Solvaren::TruncToInt64;

DoublePoint ToDouble(IntPoint p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

int Offset(int base, std::int64_t delta) {
    return ClampToInt(Int128{base} + delta);
}

// base moved by the truncated shift.
int Shift(int base, double shift) {
    return Offset(base, TruncToInt64(shift));
}

// The distance from p to where BitmapSeekInk4 (ink) or BitmapSeekBackground4 (!ink) ends, walking forward. A run
// that starts at the limit or farther yields some distance of at least the limit instead: the callers compare
// such distances with the limit and nothing above it, and on a page with little ink the walk would go on to the
// image's border for every module.
double DistanceToRunOfFour(const tagBITMAP& image, IntPoint p, IntPoint direction, bool ink, double limit) {
    // The distance grows with every step, so a run not begun where a pixel lies a whole pixel beyond the limit
    // begins farther (the margin keeps the root's rounding clear of the limit); a negative limit stops at once.
    IntPoint end = p;
    BitmapSeekFourWithin(image, end, direction, ink, limit < 0 ? 0.0 : (limit + 1) * (limit + 1));
    // Along an axis the length is the one difference, which hypot gives exactly: no root needed.
    const std::int64_t dx = std::int64_t{end.x} - p.x;
    const std::int64_t dy = std::int64_t{end.y} - p.y;
    if (dx == 0 || dy == 0) {
        return static_cast<double>(std::llabs(dx + dy));
    }
    return PointDistance(p, end);
}

// Each row made in place: copying one row n times would copy the bits past its last whole word one by one.
ModuleGrid LightGrid(int n) {
    const auto size = static_cast<std::size_t>(std::max(n, 0));
    ModuleGrid grid(size);
    for (std::vector<bool>& row : grid) {
        row.assign(size, false);
    }
    return grid;
}

long PixelCoordinate(double value, int size) {
    constexpr double kInt64Limit = 9223372036854775808.0;
    const std::int64_t t = value > -kInt64Limit && value < kInt64Limit ? static_cast<std::int64_t>(value) : 0;
    return static_cast<long>(std::max<std::int64_t>(0, std::min<std::int64_t>(t, std::int64_t{size} - 1)));
}

// Module centres and, for the vote, four points about them, as fractions of the module.
struct SamplePoint {
    double u;
    double v;
};
constexpr std::array<SamplePoint, 1> kCentre{{{0.5, 0.5}}};
constexpr std::array<SamplePoint, 5> kVotePoints{{{0.5, 0.5}, {0.25, 0.25}, {0.25, 0.75}, {0.75, 0.25}, {0.75, 0.75}}};

// Each corner goes half a pixel outwards along both of its edges, from pixel centres to the symbol's outer edge;
// every push uses the corners already moved.
template <std::size_t Count>
ModuleGrid SampleTransformed(const tagBITMAP& image, IntPoint c0, IntPoint c1, IntPoint c2, IntPoint c3, int n,
                             const std::array<SamplePoint, Count>& points) {
    if (n <= 0) {
        return {};
    }
    DoublePoint p0 = ToDouble(c0);
    DoublePoint p1 = ToDouble(c1);
    DoublePoint p2 = ToDouble(c2);
    DoublePoint p3 = ToDouble(c3);
    p0 = p0 - (p1 - p0).Normalized() * 0.5 - (p3 - p0).Normalized() * 0.5;
    p1 = p1 - (p0 - p1).Normalized() * 0.5 - (p2 - p1).Normalized() * 0.5;
    p3 = p3 - (p2 - p3).Normalized() * 0.5 - (p0 - p3).Normalized() * 0.5;
    p2 = p2 - (p1 - p2).Normalized() * 0.5 - (p3 - p2).Normalized() * 0.5;
    PerspectiveTransform transform;
    transform.SetGridToQuadReal(p0, p1, p3, p2, n);

    ModuleGrid grid = LightGrid(n);
    std::vector<std::size_t> ink(static_cast<std::size_t>(n));
    // Where every point lies inside the image, it truncates into it and the clamping has nothing to do.
    double low = 1;
    double high = 0;
    for (const SamplePoint& point : points) {
        low = std::min({low, point.u, point.v});
        high = std::max({high, point.u, point.v});
    }
    const double last = n - 1;
    const bool inside =
        TransformCoversRectangle(transform.m, low, last + high, low, last + high, image.bmWidth, image.bmHeight, 0);
    const UncheckedInk inkAt(image);
    for (int r = 0; r < n; ++r) {
        std::fill(ink.begin(), ink.end(), 0);
        // Along each point's row line the transform's products of v are formed once: Apply's sums, in its order.
        for (const SamplePoint& point : points) {
            const TransformAlongLine along(transform, true, r + point.v);
            for (int j = 0; j < n; ++j) {
                const DoublePoint p = along.At(j + point.u);
                const bool dark = inside ? inkAt(static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y))
                                         : SampleClampedPixel(image, p);
                ink[static_cast<std::size_t>(j)] += dark ? 1 : 0;
            }
        }
        for (int j = 0; j < n; ++j) {
            grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] =
                ink[static_cast<std::size_t>(j)] > Count / 2;
        }
    }
    return grid;
}

struct LineRun {
    IntPoint first;
    IntPoint last;
    bool ink = false;
    std::uint64_t count = 0;

    double Length() const { return PointDistance(first, last); }
    double PerModule() const { return Length() / static_cast<double>(count); }
};

} // namespace

bool SampleClampedPixel(const tagBITMAP& image, DoublePoint point) {
    return BitmapIsInk(image, PixelCoordinate(point.x, image.bmWidth), PixelCoordinate(point.y, image.bmHeight));
}

bool TransformCoversRectangle(const std::array<double, 9>& m, double u0, double u1, double v0, double v1, double width,
                              double height, double offset) {
    const double u = std::max(std::fabs(u0), std::fabs(u1));
    const double v = std::max(std::fabs(v0), std::fabs(v1));
    const auto scale = [&](std::size_t row) {
        return std::fabs(m[row]) * u + std::fabs(m[row + 1]) * v + std::fabs(m[row + 2]);
    };
    const double xScale = scale(0);
    const double yScale = scale(3);
    const double wScale = scale(6);
    if (!std::isfinite(xScale + yScale + wScale)) {
        return false;
    }
    const double wFloor = std::max(wScale * 0x1p-10, std::max(xScale, yScale) * 0x1p-40);
    if (!(wFloor > 0)) {
        return false;
    }
    // The sign of w at the first corner, which the others share.
    const bool positive = m[6] * u0 + m[7] * v0 + m[8] > 0;
    for (const double cu : {u0, u1}) {
        for (const double cv : {v0, v1}) {
            const double w = m[6] * cu + m[7] * cv + m[8];
            // Negated, so that a value that is not a number fails too.
            if (!((positive ? w : -w) >= wFloor)) {
                return false;
            }
            const double x = (m[0] * cu + m[1] * cv + m[2]) / w + offset;
            const double y = (m[3] * cu + m[4] * cv + m[5]) / w + offset;
            if (!(x >= 0 && x <= width - 1 && y >= 0 && y <= height - 1)) {
                return false;
            }
        }
    }
    return true;
}

ModuleGrid SampleGridPerspective(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n) {
    return SampleTransformed(image, p0, p1, p2, p3, n, kCentre);
}

ModuleGrid SampleGridPerspectiveVote(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3,
                                     int n) {
    return SampleTransformed(image, p0, p1, p2, p3, n, kVotePoints);
}

ModuleGrid SampleGridFromLocators(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p3, int n,
                                  const Solvaren::QRPositionLocator& topLeft,
                                  const Solvaren::QRPositionLocator& topRight,
                                  const Solvaren::QRPositionLocator& bottomLeft) {
    ModuleGrid grid = LightGrid(n);
    // The finder regions and the rows' y vote need the 7 x 7 finders.
    if (n < 7) {
        return grid;
    }
    const int pitchX = RoundToInt((static_cast<double>(p1.x) - p0.x) / n);
    const int pitchY = RoundToInt((static_cast<double>(p3.y) - p0.y) / n);
    IntPoint left;
    left.SetDirectionBetween(p1, p0);
    IntPoint right = left;
    right.Negate();
    IntPoint down;
    down.SetDirectionBetween(p0, p3);
    IntPoint up = down;
    up.Negate();

    const std::array<const Solvaren::QRPositionLocator*, 3> finders{&topLeft, &topRight, &bottomLeft};
    std::vector<IntPoint> previous(static_cast<std::size_t>(n));
    std::vector<IntPoint> current(static_cast<std::size_t>(n));
    std::vector<int> rowYs(7);
    // The last centring's estimate, row above and result: a pitch that rounds to 0 asks the same again and again.
    struct Centring {
        IntPoint estimate;
        int previousRowY = 0;
        IntPoint centre;
    };
    std::optional<Centring> last;
    IntPoint start = p0;
    for (int r = 0; r < n; ++r) {
        IntPoint p = start;
        for (int j = 0; j < n; ++j) {
            const auto column = static_cast<std::size_t>(j);
            const int region = FinderRegionOf(r, j, n);
            if (region != 0) {
                p = ModuleCenterInFinder(*finders[static_cast<std::size_t>(region - 1)], r, j, n);
            } else {
                const int previousRowY = r == 0 ? -1 : previous[column].y;
                if (!last || last->estimate != p || last->previousRowY != previousRowY) {
                    last = Centring{p, previousRowY,
                                    CenterModuleOnRuns(image, up, down, left, right, p, pitchX, pitchY, previousRowY)};
                }
                p = last->centre;
            }
            grid[static_cast<std::size_t>(r)][column] = BitmapIsInkAt(image, p);
            current[column] = p;
            p.x = Offset(p.x, pitchX);
        }
        if (r == 0) {
            start.y = Offset(start.y, pitchY);
        } else {
            for (std::size_t j = 0; j < rowYs.size(); ++j) {
                rowYs[j] = current[j].y;
            }
            start = IntPoint(current[0].x, Offset(MostFrequentValue(rowYs), pitchY));
        }
        std::swap(previous, current);
    }
    return grid;
}

ModuleGrid SampleGridFromEdgeRuns(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n,
                                  std::uint64_t type) {
    if (n <= 0) {
        return {};
    }
    const DoublePoint d0 = ToDouble(p0);
    const DoublePoint d1 = ToDouble(p1);
    const DoublePoint d2 = ToDouble(p2);
    const DoublePoint d3 = ToDouble(p3);
    const double size = n;
    const DoublePoint sLeft = (d3 - d0) / size;
    const DoublePoint sRight = (d2 - d1) / size;
    const DoublePoint sTop = (d1 - d0) / size;
    const DoublePoint sBottom = (d2 - d3) / size;
    // A QR Code has finders at both ends of its top row and left column and at the start of the other two.
    const bool qr = type == Solvaren::kTypeQrCode;
    const int both = qr ? 2 : 0;
    const int first = qr ? 1 : 0;
    const auto top =
        SegmentModulesAlongLine(image, RoundedPoint(d0 + sLeft * 0.5), RoundedPoint(d1 + sRight * 0.5), n, both);
    const auto bottom =
        SegmentModulesAlongLine(image, RoundedPoint(d3 - sLeft * 0.5), RoundedPoint(d2 - sRight * 0.5), n, first);
    const auto leftSide =
        SegmentModulesAlongLine(image, RoundedPoint(d0 + sTop * 0.5), RoundedPoint(d3 + sBottom * 0.5), n, both);
    const auto rightSide =
        SegmentModulesAlongLine(image, RoundedPoint(d1 - sTop * 0.5), RoundedPoint(d2 - sBottom * 0.5), n, first);

    const auto midpoint = [](const ModuleSegment& segment) { return PointMidpoint(segment.start, segment.end); };
    ModuleGrid grid = LightGrid(n);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        const IntPoint mTop = midpoint(top[i]);
        const IntPoint mBottom = midpoint(bottom[i]);
        IntPoint column;
        column.SetDirectionBetween(mTop, mBottom);
        for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
            const IntPoint mLeft = midpoint(leftSide[j]);
            IntPoint row;
            row.SetDirectionBetween(mLeft, midpoint(rightSide[j]));
            // Parallel lines meet outside any image: the module reads light.
            IntPoint at;
            IntersectLines(&at, mLeft, row, mTop, column);
            grid[i][j] = BitmapIsInkAt(image, at);
        }
    }
    return grid;
}

std::vector<ModuleSegment> SegmentModulesAlongLine(const tagBITMAP& image, IntPoint from, IntPoint to, int n,
                                                   int fixedFinderRuns) {
    if (n <= 0) {
        return {};
    }
    std::vector<IntPoint> pixels;
    Solvaren::BresenhamLine::GetLinePoints(from, to, &pixels);
    const double pitch = static_cast<double>(from.ManhattanDistance(to)) / n;

    std::vector<LineRun> runs;
    for (const IntPoint& pixel : pixels) {
        const bool ink = BitmapIsInkAt(image, pixel);
        if (runs.empty() || runs.back().ink != ink) {
            runs.push_back({pixel, pixel, ink, 0});
        } else {
            runs.back().last = pixel;
        }
    }

    for (LineRun& run : runs) {
        // A line of one pixel has no pitch: every run then counts its floor of one module.
        const double estimate = std::round(run.Length() / pitch);
        run.count = estimate >= 1 ? static_cast<std::uint64_t>(TruncToInt64(estimate)) : 1;
    }
    if (fixedFinderRuns == 1 || fixedFinderRuns == 2) {
        runs.front().count = 7;
        if (fixedFinderRuns == 2) {
            runs.back().count = 7;
        }
    }

    std::uint64_t total = 0;
    for (const LineRun& run : runs) {
        total += run.count;
    }
    const auto target = static_cast<std::uint64_t>(n);
    while (total != target) {
        const bool fixFirst = (fixedFinderRuns == 1 || fixedFinderRuns == 2) && runs.size() >= 2;
        const bool fixLast = fixedFinderRuns == 2 && runs.size() >= 3;
        const std::size_t begin = fixFirst ? 1 : 0;
        const std::size_t end = fixLast ? runs.size() - 1 : runs.size();
        std::size_t chosen = begin;
        for (std::size_t k = begin + 1; k < end; ++k) {
            const double perModule = runs[k].PerModule();
            if (total < target ? perModule > runs[chosen].PerModule() : perModule < runs[chosen].PerModule()) {
                chosen = k;
            }
        }
        if (total < target) {
            ++runs[chosen].count;
            ++total;
        } else {
            --runs[chosen].count;
            --total;
            if (runs[chosen].count == 0) {
                runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(chosen));
            }
        }
    }

    std::vector<ModuleSegment> segments;
    segments.reserve(target);
    for (const LineRun& run : runs) {
        if (run.count == 1) {
            segments.push_back({run.first, run.last, run.ink});
            continue;
        }
        const DoublePoint step = (ToDouble(run.last) - ToDouble(run.first)) / static_cast<double>(run.count);
        DoublePoint q = ToDouble(run.first);
        for (std::uint64_t i = 0; i < run.count; ++i) {
            const IntPoint a = RoundedPoint(q);
            q = q + step;
            segments.push_back({a, RoundedPoint(q), run.ink});
        }
    }
    return segments;
}

IntPoint CenterModuleOnRuns(const tagBITMAP& image, IntPoint up, IntPoint down, IntPoint left, IntPoint right,
                            IntPoint p, double pitchX, double pitchY, int previousRowY) {
    const bool ink = BitmapIsInkAt(image, p);
    const double dU = DistanceToRunOfFour(image, p, up, !ink, pitchY + 2);
    const double dD = DistanceToRunOfFour(image, p, down, !ink, pitchY + 2);
    const double dL = DistanceToRunOfFour(image, p, left, !ink, pitchX + 2);
    const double dR = DistanceToRunOfFour(image, p, right, !ink, pitchX + 2);

    const double m = pitchY;
    const double h = m / 2;
    int y = p.y;
    if (dU < m + 2 && dD < m + 2) {
        if (std::fabs(dU - dD) >= 2) {
            // Up: the whole difference; down: half of it, at most half a module.
            y = dU > dD ? Shift(p.y, -(dU - dD)) : Shift(p.y, std::min((dD - dU) / 2, h));
        }
    } else if (dU < m && dD >= m) {
        y = Shift(p.y, -(dU - h));
    } else if (dD < m && dU >= m) {
        y = Shift(p.y, dD - h);
    }
    // A move that lands next to the row above is taken back.
    if (previousRowY > 0 && std::fabs(static_cast<double>(y) - previousRowY) <= h + 1) {
        y = p.y;
    }

    const double s = pitchX;
    const double g = s / 2;
    int x = p.x;
    if (dL < s + 2 && dR < s + 2) {
        if (std::fabs(dL - dR) > 2) {
            x = dL > dR ? Shift(p.x, -std::min((dL - dR) / 2, g)) : Shift(p.x, std::min((dR - dL) / 2, g));
        }
    } else if (dL < s && dR >= s) {
        if (std::fabs(dL - g) > 1 && dL > g) {
            x = Shift(p.x, -(dL - g));
        }
    } else if (dR < s && dL >= s && dR > g) {
        x = Shift(p.x, dR - g);
    }
    return IntPoint(x, y);
}

int FinderRegionOf(int row, int column, int n) {
    if (row <= 6 && column <= 6) {
        return 1;
    }
    if (row <= 6 && column >= n - 7) {
        return 2;
    }
    if (row >= n - 7 && column <= 6) {
        return 3;
    }
    return 0;
}

IntPoint ModuleCenterInFinder(const Solvaren::QRPositionLocator& locator, int row, int column, int n) {
    const std::int64_t localRow = row > 6 ? std::int64_t{row} + 7 - n : row;
    const std::int64_t localColumn = column > 6 ? std::int64_t{column} + 7 - n : column;
    if (localRow == 3 && localColumn == 3) {
        return locator.center;
    }
    const auto& k = locator.corners;
    const int rowPitch = RoundToInt((PointDistance(k[0], k[3]) + PointDistance(k[1], k[2])) * 0.5 / 7);
    const int columnPitch = RoundToInt((PointDistance(k[0], k[1]) + PointDistance(k[3], k[2])) * 0.5 / 7);
    return IntPoint(ClampToInt(Int128{locator.center.x} + Int128{localColumn - 3} * columnPitch),
                    ClampToInt(Int128{locator.center.y} + Int128{localRow - 3} * rowPitch));
}

int MostFrequentValue(const std::vector<int>& values) {
    std::size_t best = 0;
    std::ptrdiff_t bestCount = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::ptrdiff_t count = std::count(values.begin(), values.end(), values[i]);
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    return values.at(best);
}
