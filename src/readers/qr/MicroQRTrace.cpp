/*
 * Locates a Micro QR symbol from its single finder. The tracer extends the finder's four sides
 * both ways, reads several parallel scan lines along every extension, and collects the dark timing
 * modules found there. Trace then picks two such extensions that fit as the symbol's two timing
 * edges, and LocateCorners turns them into a version and four corners, with an optional refined
 * corner opposite the finder. The lengths searched and tolerated scale with the mean module size,
 * fixed at construction together with the finder's corners. MicroQRSkew works afterwards, on the
 * finished symbol's corners alone.
 */
#include "core/SaturatingCast.h"
#include "readers/qr/MicroQRSymbol.h"
#include "readers/qr/QRPositionLocator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace Solvaren {

namespace {

IntPoint Negated(const IntPoint& p) {
    IntPoint n;
    n.SetNegated(p);
    return n;
}

IntPoint Rotated90(const IntPoint& p) {
    IntPoint r;
    r.SetRotated90(p);
    return r;
}

// One timing scan line, pixel by pixel: point 0 is its first pixel, point n the n-th step from it. A straight
// line is taken one pixel past the image edge, so that a dark run reaching the edge still ends; that pixel reads
// light through BitmapIsInk. A slanted one takes one pixel per step along the longer axis, the other coordinate
// rounded to the ideal line, so every pixel lies within half a pixel of it, and ends where it leaves the image.
// A line ends at its first step out, or after maxLength steps.
class TimingScanLine {
public:
    // A zero direction matches no branch and leaves kPoint, a line made of its first point only.
    // The image is kept by pointer, so it must outlive the scan line.
    TimingScanLine(const tagBITMAP& image, IntPoint first, IntPoint direction, int maxLength)
        : m_image(&image), m_first(first), m_maxLength(maxLength) {
        if (direction.y == 0 && direction.x != 0) {
            m_kind = kAlongX;
            m_step = direction.x > 0 ? 1 : -1;
        } else if (direction.x == 0 && direction.y != 0) {
            m_kind = kAlongY;
            m_step = direction.y > 0 ? 1 : -1;
        } else if (direction.IsNonZero()) {
            m_kind = kSlanted;
            m_xMajor = std::llabs(direction.x) >= std::llabs(direction.y);
            const double major = m_xMajor ? direction.x : direction.y;
            const double minor = m_xMajor ? direction.y : direction.x;
            m_step = major > 0 ? 1 : -1;
            // Divided by the magnitude of the longer part, so the slope keeps the sign of the
            // shorter one while n counts upwards either way. Direction (-4, 2) gives step -1 and
            // slope 0.5.
            m_slope = minor / std::fabs(major);
        }
    }

    // Point n, when every point before it lies on the line; false when the line ends before it.
    bool PointAt(int n, IntPoint* p) const {
        // Point 0 is returned without a bounds or length check, so it exists on every line.
        // BestTimingModules starts at step 1 and leaves it out of its runs.
        if (n == 0) {
            *p = m_first;
            return true;
        }
        if (n > m_maxLength || m_kind == kPoint) {
            return false;
        }
        if (m_kind == kSlanted) {
            const int a = (m_xMajor ? m_first.x : m_first.y) + m_step * n;
            // Computed afresh from the first point instead of adding up steps, so rounding errors
            // do not accumulate. From (10, 10) along (-4, 2), step 3 gives x = 7 and y = 11.5,
            // rounded to 12.
            const int b = static_cast<int>(std::lround((m_xMajor ? m_first.y : m_first.x) + m_slope * n));
            *p = m_xMajor ? IntPoint(a, b) : IntPoint(b, a);
            return BitmapContainsPoint(*m_image, *p);
        }
        const bool alongX = m_kind == kAlongX;
        // Widened to 64 bits before adding, so a start near the int limits cannot overflow ahead
        // of the range test. That test admits -1 and the width or height itself, the one pixel
        // past either edge.
        const std::int64_t along = std::int64_t{alongX ? m_first.x : m_first.y} + std::int64_t{m_step} * n;
        if (along < -1 || along > (alongX ? m_image->bmWidth : m_image->bmHeight)) {
            return false;
        }
        *p = alongX ? IntPoint(static_cast<int>(along), m_first.y) : IntPoint(m_first.x, static_cast<int>(along));
        return true;
    }

private:
    enum Kind { kPoint, kAlongX, kAlongY, kSlanted };
    const tagBITMAP* m_image;
    IntPoint m_first;
    int m_maxLength;
    Kind m_kind = kPoint;
    int m_step = 0;
    bool m_xMajor = false;
    double m_slope = 0;
};

// The scan lines covering the first module row beyond a finder corner: the k-th starts k pixels inwards.
std::vector<TimingScanLine> TimingScanLines(const tagBITMAP& image, IntPoint start, IntPoint direction, IntPoint perp,
                                            double moduleSize, int maxLength) {
    std::vector<TimingScanLine> lines;
    const IntPoint inwards = Negated(perp);
    // A fractional size rounds the number of lines up: 3.5 gives k = 0 to 3, four lines. A size of
    // zero gives none, and the search then finds nothing.
    for (int k = 0; k < moduleSize; ++k) {
        lines.emplace_back(image, start.OffsetAlong(inwards, k), direction, maxLength);
    }
    return lines;
}

} // namespace

// The largest Micro QR symbol has 17 modules a side, 10 of them beyond the 7 of the finder, so 11
// module sizes reach past its end. The clamp keeps the product within int before truncation.
MicroQRTracer::MicroQRTracer(const tagBITMAP& image, const QRPositionLocator& finder)
    : m_image(image), m_corners(finder.corners), m_moduleSize((finder.moduleWidth + finder.moduleHeight) / 2),
      m_maxLength(TruncToInt(std::clamp(11 * m_moduleSize, 0.0, 1e9))) {}

// Writes out in full the points that FindTimingModulesFrom asks for one at a time. Passing the
// result to FindTimingModules with the same directions gives the same modules.
std::vector<std::vector<IntPoint>> MicroQRTracer::BuildTimingScanLines(IntPoint start, IntPoint direction,
                                                                       IntPoint perp) const {
    std::vector<std::vector<IntPoint>> lines;
    for (const TimingScanLine& scan : TimingScanLines(m_image, start, direction, perp, m_moduleSize, m_maxLength)) {
        std::vector<IntPoint>& line = lines.emplace_back();
        IntPoint p;
        for (int n = 0; scan.PointAt(n, &p); ++n) {
            line.push_back(p);
        }
    }
    return lines;
}

// A majority vote of the pixel and its four direct neighbours: at least three must have the wanted
// colour, so one or two stray pixels do not decide.
bool MicroQRTracer::FivePointColourCheck(bool dark, IntPoint p) const {
    int count = 0;
    for (const IntPoint d : {IntPoint(0, -1), IntPoint(1, 0), IntPoint(0, 1), IntPoint(-1, 0), IntPoint(0, 0)}) {
        count += BitmapIsInkAt(m_image, p + d) == dark ? 1 : 0;
    }
    return count > 2;
}

// From the first light pixel after a dark timing module to the module's far end on the symbol's outer edge:
// back into the module, out to where the ink ends, the last ink pixel, one step on.
IntPoint MicroQRTracer::ModulePoint(IntPoint lightAfterRun, IntPoint direction, IntPoint perp) const {
    IntPoint q = lightAfterRun.OffsetAlong(Negated(direction), 2);
    q = q.FollowInk(perp, m_image, 0);
    q = q.OffsetAlong(Negated(perp), 1);
    return q.OffsetAlong(direction, 1);
}

// Walks each line as alternating runs and records a module when a dark run turns light, so a dark
// run still open when the walk stops is not counted. The line with the most modules wins, the
// earlier one on a tie. pointOf must return false past a line's end, since that ends the walk;
// points is left untouched when the result is false.
template <typename PointOf>
bool MicroQRTracer::BestTimingModules(std::size_t count, const PointOf& pointOf, IntPoint direction, IntPoint perp,
                                      std::vector<IntPoint>* points) const {
    const double runEnd = 1.5 * m_moduleSize;
    bool found = false;
    for (std::size_t line = 0; line < count; ++line) {
        std::vector<IntPoint> modules;
        bool previousDark = false;
        int runStart = 0;
        int runLength = 0;
        int counter = 0;
        IntPoint p;
        for (int i = 1; pointOf(line, i, &p); ++i) {
            const bool dark = BitmapIsInkAt(m_image, p);
            if (dark == previousDark) {
                runLength += dark ? 1 : 0;
                // A run of about one and a half modules is no timing pattern any more, so the line
                // stops here but keeps the modules found so far. With a module size of 10, the
                // 15th light pixel in a row ends it.
                if (++counter >= runEnd) {
                    break;
                }
            } else if (dark) {
                runStart = i;
                runLength = 1;
                counter = 0;
            } else {
                IntPoint middle;
                pointOf(line, runStart + runLength / 2, &middle);
                // Runs of half a module or less are dropped as specks. A run of 10 pixels from
                // step 12 is judged at step 17 and passes for a module size of 10, where 6 pixels
                // would be the least.
                if (runLength > 0.5 * m_moduleSize && FivePointColourCheck(true, middle)) {
                    modules.push_back(ModulePoint(p, direction, perp));
                }
                // The first light pixel already counts as 1, but the limit is tested only when a
                // run continues. For tiny modules that one pixel reaches the limit, so it is
                // tested here as well.
                if (runEnd <= 1) {
                    break;
                }
                counter = 1;
            }
            previousDark = dark;
        }
        // Micro QR versions have two to five dark timing modules beyond the finder, so other
        // counts are rejected. The old content of points is compared only once this call has
        // filled it.
        if (modules.size() >= 2 && modules.size() <= 5 && (!found || modules.size() > points->size())) {
            *points = std::move(modules);
            found = true;
        }
    }
    return found;
}

bool MicroQRTracer::FindTimingModules(const std::vector<std::vector<IntPoint>>& lines, IntPoint direction,
                                      IntPoint perp, std::vector<IntPoint>* points) const {
    const auto pointOf = [&lines](std::size_t line, int n, IntPoint* p) {
        const std::vector<IntPoint>& pixels = lines[line];
        if (static_cast<std::size_t>(n) >= pixels.size()) {
            return false;
        }
        *p = pixels[static_cast<std::size_t>(n)];
        return true;
    };
    return BestTimingModules(lines.size(), pointOf, direction, perp, points);
}

// Computes points on demand, so a line abandoned after a long run costs nothing for its remaining
// pixels.
bool MicroQRTracer::FindTimingModulesFrom(IntPoint start, IntPoint direction, IntPoint perp,
                                          std::vector<IntPoint>* points) const {
    const std::vector<TimingScanLine> lines =
        TimingScanLines(m_image, start, direction, perp, m_moduleSize, m_maxLength);
    const auto pointOf = [&lines](std::size_t line, int n, IntPoint* p) { return lines[line].PointAt(n, p); };
    return BestTimingModules(lines.size(), pointOf, direction, perp, points);
}

std::vector<TimingTrace> MicroQRTracer::TraceTimingLines() const {
    std::vector<TimingTrace> traces;
    for (int i = 0; i < 4; ++i) {
        const IntPoint from = m_corners[static_cast<std::size_t>(i)];
        const IntPoint to = m_corners[static_cast<std::size_t>((i + 1) % 4)];
        IntPoint side;
        side.SetDirectionBetween(from, to);
        // Taken from the side, not from the trace direction: both extensions continue the same
        // finder side, and TimingScanLines steps against perp. Flipping it for the reversed trace
        // would move those scan lines to the other side of the edge.
        const IntPoint perp = Rotated90(side);
        // Forward continues the side beyond its end, reversed beyond its start.
        for (const bool reversed : {false, true}) {
            TimingTrace trace;
            const IntPoint start = reversed ? from : to;
            trace.direction = reversed ? Negated(side) : side;
            // Index of the finder corner the trace leaves from. The forward trace of the last side
            // gets 4, not 0; its partner leaves from corner 2, so the difference of 2 that Trace
            // asks for still holds.
            trace.corner = reversed ? i : i + 1;
            trace.reversed = reversed;
            if (FindTimingModulesFrom(start, trace.direction, perp, &trace.points)) {
                trace.distance = PointDistance(start, trace.points.back());
                traces.push_back(std::move(trace));
            }
        }
    }
    return traces;
}

// If the computed end is light, searches the four diagonals for ink, less than one module far, and
// returns the first hit. Without a hit the point comes back unchanged, so callers cannot tell
// success from failure.
IntPoint MicroQRTracer::InkNearLineEnd(IntPoint q, IntPoint d1, IntPoint d2) const {
    if (BitmapIsInkAt(m_image, q) || m_moduleSize <= 1) {
        return q;
    }
    const std::array<std::array<int, 2>, 4> signs{{{-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};
    for (const auto& s : signs) {
        const IntPoint a = s[0] > 0 ? d1 : Negated(d1);
        const IntPoint b = s[1] > 0 ? d2 : Negated(d2);
        for (int k = 1; k < m_moduleSize; ++k) {
            const IntPoint p = q.OffsetAlong(a, k).OffsetAlong(b, k);
            if (BitmapIsInkAt(m_image, p)) {
                return p;
            }
        }
    }
    return q;
}

// The last ink pixel of the corner module opposite the finder, found from the computed corner.
bool MicroQRTracer::RefineP2(IntPoint p2, IntPoint u, IntPoint v, IntPoint* refined) const {
    const IntPoint back = Negated(u);
    const IntPoint up = Negated(v);
    const double reach = m_moduleSize + 2;
    bool found = BitmapIsInkAt(m_image, p2);
    IntPoint q = p2;
    // Tried in this order, the first ink pixel ending the search. The first three step back
    // against u, towards the finder's side; the last ignores the symbol's directions and moves
    // along an image axis.
    const std::array<std::function<IntPoint(int)>, 4> passes{
        [&](int k) { return p2.OffsetAlong(back, k).OffsetAlong(up, k); },
        [&](int k) { return p2.OffsetAlong(back, k).OffsetAlong(v, k); },
        [&](int k) { return p2.OffsetAlong(back, k); },
        [&](int k) { return OffsetPoint(p2, 0, k); },
    };
    for (std::size_t pass = 0; pass < passes.size() && !found; ++pass) {
        for (int k = 0; k < reach && !found; ++k) {
            q = passes[pass](k);
            found = BitmapIsInkAt(m_image, q);
        }
    }
    if (!found) {
        return false;
    }
    const IntPoint end = q.FollowInk(u, m_image, 0);
    // If following the ink did not move the point, it is kept as it is. Otherwise the walk to the
    // outer edge along v starts from a pixel stepped back into the module.
    if (end != q) {
        q = end.OffsetAlong(back, 2);
        if (!BitmapIsInkAt(m_image, q)) {
            q = q.OffsetAlong(back, 1);
        }
    }
    const IntPoint below = q.FollowInk(v, m_image, 0);
    *refined = below == q ? q : below.OffsetAlong(up, 1).OffsetAlong(u, 1);
    return true;
}

// All rejections come before the first write to out, so a false result leaves it as it was.
bool MicroQRTracer::LocateCorners(const TimingTrace& a, const TimingTrace& b, MicroQRSymbol* out) const {
    int version = 0;
    // Version 1 has 11 modules a side and dark timing modules at indices 8 and 10, two in all;
    // each further version adds two modules a side and one dark one. Hence version = count - 1.
    if (a.points.size() == b.points.size() && a.points.size() >= 2 && a.points.size() <= 5) {
        version = static_cast<int>(a.points.size()) - 1;
    } else {
        // With differing counts the length decides. Version 2 ends 6 modules beyond the finder: at
        // a module size of 10 that is (60 - 10) / 10 * 0.5 = 2.5, truncated to 2.
        const double estimate = (a.distance - m_moduleSize) / m_moduleSize * 0.5;
        // Written as a negated range so that a NaN estimate is rejected too.
        if (!(estimate >= 1 && estimate < 5)) {
            return false;
        }
        version = static_cast<int>(estimate);
    }
    // The forward trace becomes first, whichever way round the pair arrived, because p1 is derived
    // from first and p3 from second.
    const TimingTrace& first = a.reversed ? b : a;
    const TimingTrace& second = a.reversed ? a : b;
    const IntPoint e1 = first.points.back();
    const IntPoint e2 = second.points.back();
    const IntPoint u1 = first.direction;
    const IntPoint u2 = second.direction;

    // Parallel timing lines meet nowhere: no symbol.
    IntPoint x;
    if (!IntersectLinesChecked(&x, e1, u1, e2, u2)) {
        return false;
    }
    // The two timing edges, extended backwards, meet at the symbol's corner on the finder; the
    // finder corner nearest to that point becomes p0.
    IntPoint p0 = m_corners[0];
    for (const IntPoint& c : m_corners) {
        if (PointDistance(c, x) < PointDistance(p0, x)) {
            p0 = c;
        }
    }
    const IntPoint p3 = InkNearLineEnd(e2, Negated(u1), u2);
    const IntPoint p1 = InkNearLineEnd(e1, u1, u2);
    IntPoint u;
    u.SetDirectionBetween(p0, p1);
    IntPoint v;
    v.SetDirectionBetween(p0, p3);
    IntPoint p2;
    if (!IntersectLinesChecked(&p2, p1, Rotated90(u), p3, Rotated90(v))) {
        return false;
    }
    if (x.x < 0 || x.y < 0 || p2.x < 0 || p2.y < 0) {
        return false;
    }
    // A failed refinement does not reject the symbol. refinedP2 is then not written, so it may be
    // read only when hasRefinedP2 is true.
    out->hasRefinedP2 = RefineP2(p2, u, v, &out->refinedP2);
    out->version = version;
    out->corners = {p0, p1, p2, p3};
    out->timingLines = {first, second};
    return true;
}

bool MicroQRTracer::Trace(MicroQRSymbol* out) const {
    const std::vector<TimingTrace> traces = TraceTimingLines();
    const TimingTrace* a = nullptr;
    const TimingTrace* b = nullptr;
    for (std::size_t j = 0; j < traces.size(); ++j) {
        for (std::size_t k = 0; k < traces.size(); ++k) {
            // The two timing edges of one symbol are equally long and leave from diagonally
            // opposite finder corners. The loops do not stop at a match, so the last fitting pair
            // is used.
            if (j != k && std::fabs(traces[j].distance - traces[k].distance) < 2 * m_moduleSize &&
                std::abs(traces[j].corner - traces[k].corner) == 2) {
                a = &traces[j];
                b = &traces[k];
            }
        }
    }
    return a != nullptr && LocateCorners(*a, *b, out);
}

bool TraceMicroQRSymbol(const tagBITMAP& image, const QRPositionLocator& finder, MicroQRSymbol* out) {
    return MicroQRTracer(image, finder).Trace(out);
}

// Angle of the edge from corner 0 to corner 1 in whole degrees, truncated, counterclockwise with y
// pointing down. Corner 1 at (10, 5) from corner 0 gives 333, at (10, -5) it gives 26.
int MicroQRSkew(const MicroQRSymbol& symbol) {
    const double dx = static_cast<double>(symbol.corners[0].x) - symbol.corners[1].x;
    const double dy = static_cast<double>(symbol.corners[0].y) - symbol.corners[1].y;
    if (dx == 0) {
        return dy < 0 ? 270 : 89;
    }
    double a = std::atan2(dy, dx) * -180 / 3.14159265359;
    // atan2 covers only -180 to 180, so edges that run level or downwards are shifted by half a
    // turn here. For a level edge with corner 0 on the left, -180 becomes 0.
    if (dy <= 0) {
        a += 180;
    }
    while (a < 0) {
        a += 180;
    }
    return static_cast<int>(a);
}

} // namespace Solvaren
