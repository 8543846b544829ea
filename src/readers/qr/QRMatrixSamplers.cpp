#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/RunProfile.h"
#include "core/SaturatingCast.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace Solvaren {

namespace {

constexpr std::size_t kA = 0;
constexpr std::size_t kB = 1;
constexpr std::size_t kD = 2;
constexpr std::size_t kC = 3;

IntPoint RoundPoint(const DoublePoint& p) {
    return {RoundToInt(p.x), RoundToInt(p.y)};
}

// BitmapIsInk of the truncated point: a coordinate truncates into [0, size) exactly when it lies in (-1, size), and
// one that is not a number lies nowhere, as the saturating truncation puts it.
class InkAtTruncated {
public:
    explicit InkAtTruncated(const tagBITMAP& image) : m_ink(image), m_width(image.bmWidth), m_height(image.bmHeight) {}
    bool operator()(const DoublePoint& p) const {
        return p.x > -1 && p.x < m_width && p.y > -1 && p.y < m_height &&
               m_ink(static_cast<std::int64_t>(p.x), static_cast<std::int64_t>(p.y));
    }

private:
    UncheckedInk m_ink;
    double m_width;
    double m_height;
};

// A line with more pixels than this cannot cross a symbol that the image holds; only degenerate corners make
// one, and walking it would allocate gigabytes.
std::int64_t LinePixelLimit(const tagBITMAP& image) {
    return 2 * (std::int64_t{std::max(image.bmWidth, 0)} + std::max(image.bmHeight, 0)) + 2;
}

std::int64_t LinePixelCount(IntPoint from, IntPoint to) {
    return std::max<std::int64_t>(std::llabs(std::int64_t{to.x} - from.x), std::llabs(std::int64_t{to.y} - from.y)) + 1;
}

// The pixels of the line, or false (nothing walked) when it is longer than the image allows.
bool LinePixels(const tagBITMAP& image, IntPoint from, IntPoint to, std::vector<IntPoint>* out) {
    if (LinePixelCount(from, to) > LinePixelLimit(image)) {
        return false;
    }
    BresenhamLine::GetLinePoints(from, to, out);
    return !out->empty();
}

// The entry at a computed index; the index never passes the last one, whatever the rounding.
const IntPoint& PixelAt(const std::vector<IntPoint>& line, double position) {
    const std::int64_t index = std::clamp<std::int64_t>(TruncToInt64(position), 0, std::int64_t(line.size()) - 1);
    return line[static_cast<std::size_t>(index)];
}

// The ring widths of a pattern of `rings` modules (finder: 1, 2, 5, 6, 7; alignment: 1 .. 5) for u units per
// module.
std::array<int, 5> RingWidths(const std::array<double, 5>& modules, double u) {
    std::array<int, 5> widths{};
    for (std::size_t k = 0; k < widths.size(); ++k) {
        widths[k] = RoundToInt(modules[k] * u);
    }
    return widths;
}

constexpr std::array<double, 5> kFinderRings{1, 2, 5, 6, 7};
constexpr std::array<double, 5> kAlignmentRings{1, 2, 3, 4, 5};

// The alignment coordinates that the cell grid uses: the version's, when the table holds one row and one column
// per coordinate; none otherwise (the whole symbol is one cell).
std::vector<int> CellLines(int version, const std::vector<std::vector<IntPoint>>& points) {
    std::vector<int> coordinates = QRMatrix::AlignmentCoordinates(version);
    if (points.size() != coordinates.size()) {
        return {};
    }
    for (const auto& row : points) {
        if (row.size() != coordinates.size()) {
            return {};
        }
    }
    return coordinates;
}

// How many of the coordinates are at most i.
std::size_t CellIndex(const std::vector<int>& coordinates, int i) {
    return static_cast<std::size_t>(std::upper_bound(coordinates.begin(), coordinates.end(), i) - coordinates.begin());
}

// The grid-to-quad transform of the corners A, B, C, D over n units.
PerspectiveTransform GridTransform(const std::array<IntPoint, 4>& corners, int n) {
    PerspectiveTransform transform;
    transform.SetGridToQuad(corners[kA], corners[kB], corners[kC], corners[kD], n);
    return transform;
}

} // namespace

std::vector<int> QRMatrix::AlignmentCoordinates(int version) {
    std::vector<int> coordinates;
    if (version < 1 || version > 40) {
        return coordinates;
    }
    const auto& record = QRAlignmentTable[static_cast<std::size_t>(version - 1)];
    for (std::size_t k = 2; k < record.size() && record[k] >= 0; ++k) {
        coordinates.push_back(record[k]);
    }
    return coordinates;
}

bool QRMatrix::SampleByRows(const tagBITMAP& image, bool edgeAvoiding) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    std::vector<IntPoint> left;
    std::vector<IntPoint> right;
    if (!LinePixels(image, corners[kA], corners[kC], &left) || !LinePixels(image, corners[kB], corners[kD], &right)) {
        return false;
    }
    const auto nL = static_cast<double>(left.size());
    const auto nR = static_cast<double>(right.size());
    const double stepL = nL / size;
    const double stepR = nR / size;
    double posL = std::max(0.5 * stepL, 0.0);
    double posR = std::max(0.5 * stepR, 0.0);
    // The finders' colour is a raw bit code (2 a set bit); the line scan codes the view's ink as 1.
    const bool inkIsClear = (image.bmType & kBitmapPolarity) != 0;
    const int darkRun = (color == 1 || color == 2) && !inkIsClear ? 3 - color : color;
    const std::int64_t limit = LinePixelLimit(image);
    for (int i = 0; i < size; ++i) {
        IntPoint p = PixelAt(left, posL);
        IntPoint q = PixelAt(right, posR);
        if (edgeAvoiding) {
            const std::int64_t f = TruncToInt64(posL + 0.5);
            const std::int64_t d = TruncToInt64(posR + 0.5);
            if (f >= 0 && d >= 0 && f < nL && d < nR) {
                const auto fi = static_cast<std::size_t>(f);
                const auto di = static_cast<std::size_t>(d);
                p = left[fi];
                q = right[di];
                // A row line that starts on an edge pixel of the left side would read the edge: move both ends on.
                if (i > 0 && i < size - 1 && f + 1 < nL && d + 1 < nR &&
                    BitmapIsInkAt(image, left[fi]) != BitmapIsInkAt(image, left[fi + 1])) {
                    p = left[fi + 1];
                    q = right[di + 1];
                }
            }
        }
        const std::int64_t pixels = LinePixelCount(p, q);
        RunProfile profile;
        if (pixels > limit || profile.ScanLine(image, p, q) != 0 || profile.GetCount() == 0) {
            return false;
        }
        const double w = static_cast<double>(pixels) / size;
        double centre = w / 2;
        double acc = 0;
        int run = 0;
        const PixelRun* current = profile.GetRunPointer(0);
        QRModule* row = modules[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) {
            while (centre > acc + current->length) {
                if (run + 1 >= profile.GetCount()) {
                    return false;
                }
                acc += current->length;
                current = profile.GetRunPointer(++run);
            }
            row[static_cast<std::size_t>(j)].SetValue(current->colour == darkRun);
            centre += w;
        }
        posL += stepL;
        posR += stepR;
    }
    return true;
}

bool QRMatrix::SampleByArea(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    std::vector<IntPoint> left;
    std::vector<IntPoint> right;
    if (!LinePixels(image, corners[kA], corners[kC], &left) || !LinePixels(image, corners[kB], corners[kD], &right)) {
        return false;
    }
    const double stepL = static_cast<double>(left.size()) / size;
    const double stepR = static_cast<double>(right.size()) / size;
    std::vector<IntPoint> line;
    for (int i = 0; i < size; ++i) {
        const IntPoint p = PixelAt(left, i * stepL + stepL / 2.2);
        const IntPoint q = PixelAt(right, i * stepR + stepR / 2.2);
        if (!LinePixels(image, p, q, &line)) {
            return false;
        }
        // Exactly one byte per pixel of the line.
        std::vector<uint8_t> ink(line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            ink[k] = BitmapIsInkAt(image, line[k]) ? 1 : 0;
        }
        const std::size_t count = ink.size();
        // Never an index at or past the line's end: (j + 1) w of the last module may pass the count by an ulp.
        const auto inkAt = [&](std::size_t k) { return k < count ? ink[k] : 0; };
        const double w = static_cast<double>(count) / size;
        const double threshold = w / 1.9;
        QRModule* row = modules[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) {
            const double s = j * w;
            const double e = (j + 1) * w;
            const auto startPixel = static_cast<std::size_t>(s);
            const auto endPixel = static_cast<std::size_t>(e);
            const std::size_t first = j == 0 ? 0 : static_cast<std::size_t>(std::ceil(s));
            double sum = 0;
            for (std::size_t k = first; k < endPixel && k < count; ++k) {
                sum += ink[k];
            }
            // A whole-numbered s counts its pixel twice: as the start pixel and among the full ones.
            if (j > 0) {
                sum += (static_cast<double>(startPixel) + 1 - s) * inkAt(startPixel);
            }
            sum += (e - static_cast<double>(endPixel)) * inkAt(endPixel);
            row[static_cast<std::size_t>(j)].SetValue(sum >= threshold);
        }
    }
    return true;
}

int QRMatrix::VirtualGridSize() const {
    std::int64_t span = 0;
    const auto widen = [&span](int a, int b) { span = std::max<std::int64_t>(span, std::llabs(std::int64_t{a} - b)); };
    const IntPoint& a = corners[kA];
    const IntPoint& b = corners[kB];
    const IntPoint& c = corners[kC];
    const IntPoint& d = corners[kD];
    widen(a.y, c.y);
    widen(a.x, c.x);
    widen(a.y, b.y);
    widen(a.x, b.x);
    widen(b.y, d.y);
    widen(b.x, d.x);
    widen(c.y, d.y);
    widen(c.x, d.x);
    std::int64_t s = span + 1;
    if (rows > 0 && static_cast<double>(s) / rows < searchOffset) {
        s = std::int64_t{searchOffset} * rows;
    }
    return ClampToInt(s);
}

QRMatrix::ConcentricMatch QRMatrix::FindConcentricPattern(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                                          const std::array<int, 5>& widths, IntPoint start,
                                                          int radius) {
    const std::int64_t w4 = widths[4];
    const std::int64_t n = 2 * std::int64_t{radius} + w4;
    ConcentricMatch best{ClampToInt(Int128{n} * n), start.x, start.y};
    const bool ordered = widths[0] >= 0 && std::is_sorted(widths.begin(), widths.end());
    if (radius < 0 || !ordered || n <= 0 || Int128{n} * n > kMaximumPatchCells) {
        return best;
    }
    const auto side = static_cast<std::size_t>(n);
    const std::int64_t left = std::int64_t{start.x} - radius;
    const std::int64_t top = std::int64_t{start.y} - radius;
    std::vector<uint8_t> patch(side * side);
    // The transform's sums and quotients as Apply forms them, with each column's and each row's products formed
    // once: the same operations in the same order give the same pixels.
    const std::array<double, 9>& m = toPixels.m;
    const UncheckedInk inkAt(image);
    const double width = image.bmWidth;
    const double height = image.bmHeight;
    // BitmapIsInk of the rounded point: a rounded coordinate c + 0.5 truncates into [0, size) exactly when it lies
    // in (-1, size), and a coordinate that is not a number lies nowhere.
    const auto inkRounded = [&](const DoublePoint& p) {
        const double x = p.x + 0.5;
        const double y = p.y + 0.5;
        return x > -1 && x < width && y > -1 && y < height &&
               inkAt(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
    };
    std::vector<std::array<double, 3>> columnTerms(side);
    for (std::size_t c = 0; c < side; ++c) {
        const auto u = static_cast<double>(left + std::int64_t(c));
        columnTerms[c] = {m[0] * u, m[3] * u, m[6] * u};
    }
    for (std::size_t r = 0; r < side; ++r) {
        const auto v = static_cast<double>(top + std::int64_t(r));
        const double xv = m[1] * v;
        const double yv = m[4] * v;
        const double wv = m[7] * v;
        uint8_t* row = &patch[r * side];
        for (std::size_t c = 0; c < side; ++c) {
            const std::array<double, 3>& t = columnTerms[c];
            const double w = t[2] + wv + m[8];
            const DoublePoint p = w == 0 ? toPixels.Apply(static_cast<double>(left + std::int64_t(c)), v)
                                         : DoublePoint{(t[0] + xv + m[2]) / w, (t[1] + yv + m[5]) / w};
            row[c] = inkRounded(p) ? 1 : 0;
        }
    }

    // The ends of the five column bands [0, e0), [e0, e1), .. [e3, e4). Per patch row, the window's ink in all
    // five, in the middle three [e0, e3) and in the core [e1, e2), slid along the columns; per window column, the
    // three row kinds' mismatches summed down the rows. The counts are whole numbers: any grouping gives the
    // band-by-band totals.
    const auto e0 = static_cast<std::size_t>(widths[0]);
    const auto e1 = static_cast<std::size_t>(widths[1]);
    const auto e2 = static_cast<std::size_t>(widths[2]);
    const auto e3 = static_cast<std::size_t>(widths[3]);
    const auto e4 = static_cast<std::size_t>(widths[4]);
    struct RowInk {
        std::int64_t all = 0;
        std::int64_t middle = 0;
        std::int64_t core = 0;
    };
    std::vector<RowInk> ink(side);
    for (std::size_t r = 0; r < side; ++r) {
        const uint8_t* row = &patch[r * side];
        RowInk& k = ink[r];
        k.all = std::accumulate(row, row + e4, std::int64_t{0});
        k.middle = std::accumulate(row + e0, row + e3, std::int64_t{0});
        k.core = std::accumulate(row + e1, row + e2, std::int64_t{0});
    }
    // Light cells in the outer ring's bands, the core's width.
    const std::int64_t outerWidth = widths[0] + (widths[4] - widths[3]);
    const std::int64_t coreWidth = widths[2] - widths[1];
    // Prefix sums over the rows of the mismatches of a row that is all dark (0), dark-light-dark (1) and
    // dark-light-core-light-dark (2).
    std::array<std::vector<std::int64_t>, 3> rowSums;
    for (auto& sums : rowSums) {
        sums.assign(side + 1, 0);
    }
    const std::array<std::size_t, 6> bounds{0, e0, e1, e2, e3, e4};
    const std::size_t candidates = 2 * static_cast<std::size_t>(radius) + 1;
    const auto window = [&](std::size_t kind, std::size_t from, std::size_t to) {
        return rowSums[kind][to] - rowSums[kind][from];
    };
    bool first = true;
    for (std::size_t xo = 0; xo < candidates; ++xo) {
        if (xo > 0) {
            const std::size_t c = xo - 1;
            for (std::size_t r = 0; r < side; ++r) {
                const uint8_t* row = &patch[r * side];
                RowInk& k = ink[r];
                k.all += row[c + e4] - row[c];
                k.middle += row[c + e3] - row[c + e0];
                k.core += row[c + e2] - row[c + e1];
            }
        }
        for (std::size_t r = 0; r < side; ++r) {
            const RowInk& k = ink[r];
            const std::int64_t outer = outerWidth - (k.all - k.middle);
            rowSums[0][r + 1] = rowSums[0][r] + (widths[4] - k.all);
            rowSums[1][r + 1] = rowSums[1][r] + outer + k.middle;
            rowSums[2][r + 1] = rowSums[2][r] + outer + k.middle - 2 * k.core + coreWidth;
        }
        for (std::size_t yo = 0; yo < candidates; ++yo) {
            const std::int64_t mismatches = window(0, yo, yo + bounds[1]) + window(0, yo + bounds[4], yo + bounds[5]) +
                                            window(1, yo + bounds[1], yo + bounds[2]) +
                                            window(1, yo + bounds[3], yo + bounds[4]) +
                                            window(2, yo + bounds[2], yo + bounds[3]);
            if (first || mismatches < best.mismatches) {
                first = false;
                best = {ClampToInt(mismatches), ClampToInt(left + std::int64_t(xo)),
                        ClampToInt(top + std::int64_t(yo))};
            }
        }
    }
    return best;
}

QRMatrix::ConcentricMatch QRMatrix::SearchConcentric(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                                     const std::array<int, 5>& widths, IntPoint start, int radius) {
    if (!m_keepSearches) {
        return FindConcentricPattern(image, toPixels, widths, start, radius);
    }
    // The transform compared bit for bit: equal bits give equal pixels.
    for (const ConcentricSearch& kept : m_searches) {
        if (std::memcmp(kept.transform.data(), toPixels.m.data(), sizeof kept.transform) == 0 &&
            kept.widths == widths && kept.start == start && kept.radius == radius) {
            return kept.match;
        }
    }
    const ConcentricMatch match = FindConcentricPattern(image, toPixels, widths, start, radius);
    if (m_searches.size() < kKeptSearches) {
        m_searches.push_back({toPixels.m, widths, start, radius, match});
    }
    return match;
}

bool QRMatrix::RefineCorners(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    const int size = rows;
    {
        const int s = VirtualGridSize();
        const PerspectiveTransform toPixels = GridTransform(corners, s);
        const double u = static_cast<double>(s) / size;
        const std::array<int, 5> widths = RingWidths(kFinderRings, u);
        const int radius = RoundToInt(2 * u);
        const double w4 = widths[4];
        const ConcentricMatch r1 = SearchConcentric(image, toPixels, widths, {0, 0}, radius);
        const IntPoint a = RoundPoint(toPixels.Apply(r1.x, r1.y));
        const ConcentricMatch r2 = SearchConcentric(image, toPixels, widths, {s - widths[4], 0}, radius);
        const IntPoint b = RoundPoint(toPixels.Apply(r2.x + w4 + 1, r2.y));
        const ConcentricMatch r3 = SearchConcentric(image, toPixels, widths, {0, s - widths[4]}, radius);
        const IntPoint c = RoundPoint(toPixels.Apply(r3.x, r3.y + w4 + 1));
        const IntPoint d0 = corners[kD];
        corners[kA] = a;
        corners[kB] = b;
        corners[kC] = c;
        corners[kD] = b + c - a;

        // When the old D lies on the dark corner module of the symbol's bottom-right, the parallelogram point
        // stands.
        if (BitmapIsInkAt(image, d0)) {
            IntPoint down;
            down.SetDirectionBetween(a, c);
            IntPoint across;
            across.SetDirectionBetween(a, b);
            IntPoint up = down;
            up.Negate();
            IntPoint back = across;
            back.Negate();
            IntPoint p = d0.FollowInk(down, image, 0).OffsetAlong(up, 1);
            p = p.FollowInk(across, image, 0).OffsetAlong(back, 1);
            const int dist = TruncToInt(PointDistance(p, d0));
            if (dist > 0 && dist < 2 * std::int64_t{searchOffset} && BitmapIsInkAt(image, p.OffsetAlong(back, 1)) &&
                BitmapIsInkAt(image, p.OffsetAlong(up, 1))) {
                return true;
            }
        }
    }

    // D from the outermost ink of the right and the bottom edge near the corner.
    const InkAtTruncated inkTruncated(image);
    for (int iteration = 0; iteration < 10; ++iteration) {
        const int s = VirtualGridSize();
        const PerspectiveTransform toPixels = GridTransform(corners, s);
        const double m = static_cast<double>(s) / size;
        const std::int64_t lo = std::int64_t{s} - RoundToInt(10 * m);
        const std::int64_t hi = std::int64_t{s} - RoundToInt(m);
        // As in the template search, a grid this coarse only comes from degenerate corners.
        if (Int128{hi - lo} * (hi - lo) > kMaximumPatchCells) {
            break;
        }
        const IntPoint origin(0, 0);
        // One edge: along each line of the band (rows for the right edge, columns for the bottom one), the first
        // ink from the far end of the range; the point with the largest angle at the edge's start corner wins,
        // and the range narrows to just beyond it.
        const auto edgePoint = [&](bool right, IntPoint* found) {
            WidestAngleAtVertex widest(right ? IntPoint(s, 0) : IntPoint(0, s), origin);
            bool any = false;
            std::int64_t from = lo;
            std::int64_t to = hi - 1;
            for (int pass = 0; pass < 4; ++pass) {
                const IntPoint before = *found;
                bool larger = false;
                for (std::int64_t line = lo; line < hi; ++line) {
                    const TransformAlongLine along(toPixels, right, static_cast<double>(line));
                    for (std::int64_t k = to; k >= from; --k) {
                        const std::int64_t x = right ? k : line;
                        const std::int64_t y = right ? line : k;
                        const DoublePoint p = along.At(static_cast<double>(k));
                        if (!inkTruncated(p)) {
                            continue;
                        }
                        const IntPoint point(ClampToInt(x), ClampToInt(y));
                        if (widest.Offer(point)) {
                            *found = point;
                            larger = true;
                            any = true;
                        }
                        break;
                    }
                }
                if (!larger || (pass > 0 && *found == before)) {
                    break;
                }
                const std::int64_t at = right ? found->x : found->y;
                from = at + 1;
                to = at + RoundToInt(m / 2);
            }
            return any;
        };
        IntPoint r;
        IntPoint q;
        if (!edgePoint(true, &r) || !edgePoint(false, &q)) {
            break;
        }
        DoublePoint meeting;
        if (!IntersectEdgeLines(s, r, q, &meeting)) {
            break;
        }
        const IntPoint next = RoundPoint(toPixels.Apply(meeting.x, meeting.y));
        if (next.AngleAtVertex(corners[kB], corners[kC]) <= 75 || next == corners[kD]) {
            break;
        }
        corners[kD] = next;
    }
    return true;
}

bool QRMatrix::IntersectEdgeLines(int s, IntPoint r, IntPoint q, DoublePoint* out) {
    const IntPoint rightStart(s, 0);
    const IntPoint bottomStart(0, s);
    IntPoint rightDirection;
    rightDirection.SetDirectionBetween(rightStart, IntPoint(ClampToInt(std::int64_t{r.x} + 1), r.y));
    IntPoint bottomDirection;
    bottomDirection.SetDirectionBetween(bottomStart, IntPoint(q.x, ClampToInt(std::int64_t{q.y} + 1)));
    IntPoint unused;
    if (!IntersectLinesChecked(&unused, rightStart, rightDirection, bottomStart, bottomDirection)) {
        return false;
    }
    // In doubles: the checked intersection rounds to whole units, which could hide a move of less than one.
    const double d1x = static_cast<double>(r.x) + 1 - s;
    const double d1y = r.y;
    const double d2x = q.x;
    const double d2y = static_cast<double>(q.y) + 1 - s;
    const double t = (-static_cast<double>(s) * d2y - static_cast<double>(s) * d2x) / (d1x * d2y - d1y * d2x);
    *out = {s + t * d1x, t * d1y};
    return true;
}

bool QRMatrix::FindAlignmentPatterns(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    if (version == 1) {
        alignmentPoints.clear();
        return false;
    }
    const int s = VirtualGridSize();
    const PerspectiveTransform toPixels = GridTransform(corners, s);
    const PerspectiveTransform modulesToPixels = GridTransform(corners, rows);
    PerspectiveTransform inverse;
    inverse.SetAdjoint(toPixels);
    PerspectiveTransform toVirtual;
    toVirtual.SetProduct(inverse, modulesToPixels);
    inverse.SetAdjoint(modulesToPixels);
    PerspectiveTransform toModules;
    toModules.SetProduct(inverse, toPixels);

    const double u = static_cast<double>(s) / rows;
    const std::array<int, 5> widths = RingWidths(kAlignmentRings, u);
    const int radius = RoundToInt(2 * u);
    const std::vector<int> coordinates = AlignmentCoordinates(version);
    const std::size_t k = coordinates.size();
    alignmentPoints.assign(k, std::vector<IntPoint>(k));
    for (std::size_t a = 0; a < k; ++a) {
        for (std::size_t b = 0; b < k; ++b) {
            const double pa = coordinates[a];
            const double pb = coordinates[b];
            IntPoint& entry = alignmentPoints[a][b];
            entry = RoundPoint(modulesToPixels.Apply(pb, pa));
            // The finders sit where the first and last coordinates meet, except at the bottom-right.
            const bool finder = (a == 0 && b == 0) || (a == 0 && b == k - 1) || (a == k - 1 && b == 0);
            if (finder) {
                continue;
            }
            const IntPoint start = RoundPoint(toVirtual.Apply(pb - 2, pa - 2));
            const ConcentricMatch match = SearchConcentric(image, toPixels, widths, start, radius);
            const DoublePoint v = toModules.Apply(match.x, match.y);
            entry = RoundPoint(modulesToPixels.Apply(v.x + 2, v.y + 2));
        }
    }
    return true;
}

void QRMatrix::BuildCellTransforms(int version, int size, const std::vector<std::vector<IntPoint>>& points,
                                   const PerspectiveTransform& whole,
                                   std::vector<std::vector<PerspectiveTransform>>* cells) {
    const std::vector<int> coordinates = CellLines(version, points);
    const std::size_t k = coordinates.size();
    std::vector<int> lines{0};
    lines.insert(lines.end(), coordinates.begin(), coordinates.end());
    lines.push_back(size);
    std::vector<std::vector<IntPoint>> grid(k + 2, std::vector<IntPoint>(k + 2));
    for (std::size_t a = 0; a < k + 2; ++a) {
        for (std::size_t b = 0; b < k + 2; ++b) {
            const bool inside = a >= 1 && a <= k && b >= 1 && b <= k;
            grid[a][b] = inside ? points[a - 1][b - 1] : RoundPoint(whole.Apply(lines[b], lines[a]));
        }
    }
    cells->assign(k + 1, std::vector<PerspectiveTransform>(k + 1));
    for (std::size_t a = 0; a <= k; ++a) {
        for (std::size_t b = 0; b <= k; ++b) {
            (*cells)[a][b].SetRectToQuad(grid[a][b], grid[a][b + 1], grid[a + 1][b], grid[a + 1][b + 1],
                                         IntPoint(lines[b], lines[a]), IntPoint(lines[b + 1], lines[a + 1]));
        }
    }
}

bool QRMatrix::SampleByAlignmentGrid(const tagBITMAP& image) {
    if (version < 1 || version > 40 || rows <= 0 || rows > kMaximumSize) {
        return false;
    }
    std::vector<std::vector<PerspectiveTransform>> cells;
    BuildCellTransforms(version, rows, alignmentPoints, GridTransform(corners, rows), &cells);
    const std::vector<int> coordinates = CellLines(version, alignmentPoints);
    const InkAtTruncated inkTruncated(image);
    for (int i = 0; i < rows; ++i) {
        const auto& cellRow = cells[CellIndex(coordinates, i)];
        QRModule* line = modules[static_cast<std::size_t>(i)];
        for (int j = 0; j < columns && j < rows; ++j) {
            const DoublePoint p = cellRow[CellIndex(coordinates, j)].Apply(j + 0.5, i + 0.5);
            line[static_cast<std::size_t>(j)].SetValue(inkTruncated(p));
        }
    }
    return true;
}

} // namespace Solvaren
