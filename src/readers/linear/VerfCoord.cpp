#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanLineMeasure.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <bit>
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

// A mean width is a running mean of run lengths, which lie between 0 and the image's extent: finite and far
// inside the 64-bit range, so the cast needs no saturation.
int64_t RoundedMean(double mean) {
    return static_cast<int64_t>(mean + 0.5);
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

namespace {

// IsNearAnchor, inline where a measured line asks it twice.
[[gnu::always_inline]] inline bool NearAnchor(const IntPoint& anchor, const IntPoint& p, int64_t lines) noexcept {
    if (anchor.x == 0 || anchor.y == 0) {
        return true;
    }
    const int64_t dx = int64_t{p.x} - anchor.x;
    const int64_t dy = int64_t{p.y} - anchor.y;
    // Offsets below 2^30 and fewer than 2^29 lines keep both sides below 2^63: the common case needs no 128 bits.
    constexpr int64_t kNarrow = int64_t{1} << 30;
    if (dx > -kNarrow && dx < kNarrow && dy > -kNarrow && dy < kNarrow && lines >= 0 && lines < kNarrow / 2) {
        return 25 * lines * lines >= dx * dx + dy * dy;
    }
    return Int128{25} * lines * lines >= Int128{dx} * dx + Int128{dy} * dy;
}

} // namespace

bool Reader1D::IsNearAnchor(const IntPoint& anchor, const IntPoint& p, int64_t lines) noexcept {
    return NearAnchor(anchor, p, lines);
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

// Coordinates of at most 2^29 in magnitude keep every product and sum of an edge form below 2^62.
constexpr int64_t kNarrowCoordinate = int64_t{1} << 29;

bool IsNarrow(int64_t v) noexcept {
    return v >= -kNarrowCoordinate && v <= kNarrowCoordinate;
}

} // namespace

Reader1D::InsideCorners::InsideCorners(const tagBITMAP& image, const std::array<IntPoint, 4>& q) noexcept
    : m_image(image), m_q(q), m_narrow(image.bmWidth <= kNarrowCoordinate && image.bmHeight <= kNarrowCoordinate) {
    for (const IntPoint& p : q) {
        m_narrow = m_narrow && IsNarrow(p.x) && IsNarrow(p.y);
    }
    if (!m_narrow) {
        return;
    }
    // ColumnOffsetFromEdge(x + d, y, a, b) and RowOffsetFromEdge(x, y + d, a, b) written out as linear forms;
    // sign says which side is inside.
    const auto column = [](const IntPoint& a, const IntPoint& b, int64_t d, int64_t sign) {
        if (a.y == b.y) {
            return Edge{0, sign, -sign * b.y};
        }
        const int64_t dx = int64_t{b.x} - a.x;
        const int64_t dy = int64_t{b.y} - a.y;
        const int64_t s = b.y < a.y ? -sign : sign;
        return Edge{s * dy, -s * dx, s * (dy * (d - a.x) + dx * a.y)};
    };
    const auto row = [](const IntPoint& a, const IntPoint& b, int64_t d, int64_t sign) {
        if (a.x == b.x) {
            return Edge{sign, 0, -sign * b.x};
        }
        const int64_t dx = int64_t{b.x} - a.x;
        const int64_t dy = int64_t{b.y} - a.y;
        const int64_t s = b.x < a.x ? -sign : sign;
        return Edge{-s * dy, s * dx, s * (dx * (d - a.y) + dy * a.x)};
    };
    m_edges = {column(q[3], q[0], 1, 1), row(q[0], q[1], 1, 1), column(q[1], q[2], -1, -1), row(q[2], q[3], -1, -1)};
}

bool Reader1D::InsideCorners::Contains(int64_t x, int64_t y) const noexcept {
    if (!m_narrow) {
        return IsInsideCorners(m_image, x, y, m_q);
    }
    if (x < 0 || x >= m_image.bmWidth || y < 0 || y >= m_image.bmHeight) {
        return false;
    }
    for (const Edge& e : m_edges) {
        if (e.kx * x + e.ky * y + e.c < 0) {
            return false;
        }
    }
    return true;
}

namespace {

using ScanLineMeasure::LineWalk;
using ScanLineMeasure::WalkArea;

// Why a run ended: a pixel of the other colour (the cursor stands on it), the next step leaving the area, or the
// cap on its length (the cursor stands on its last pixel in both).
enum class RunStop { kOtherColour, kAreaEnd, kCap };

struct Run {
    int64_t length = 0;
    RunStop stop = RunStop::kOtherColour;
    // The run's last pixel; (-1, -1) for an empty run.
    IntPoint last{-1, -1};
};

// Walks a line along a chain and measures its runs one after the other: the run of bar (or space) pixels from the
// cursor, at most cap pixels; steps that leave the area end it. Along a row stretch of the chain that stays inside
// the area the pixels ahead are held in a word, the cursor's in its top bit, so that a run ending there is one
// count of equal leading bits rather than a search per run.
class RunWalker {
public:
    // The start lies inside the image; the walk moves only into the area, which does too.
    RunWalker(const LineWalk& walk, const DirectionChain& chain, const RowStretches& stretches,
              const PixelCursor& start) noexcept
        : m_walk(walk), m_chain(chain), m_stretches(stretches), m_rowBytes((int64_t{walk.image.bmWidth} + 7) >> 3),
          m_x(start.x), m_y(start.y), m_barBits(walk.bar != 0 ? ~uint64_t{0} : 0),
          m_inArea(walk.area.Contains(start)) {}

    IntPoint Point() const noexcept { return IntPoint(static_cast<int>(m_x), static_cast<int>(m_y)); }
    bool InArea() const noexcept { return m_inArea; }

    // Inline: one call per run of every line, and the loop over a line calls it for nearly all of them.
    [[gnu::always_inline]] Run Measure(bool barColour, int64_t cap) noexcept {
        const uint64_t fill = barColour ? m_barBits : ~m_barBits;
        Run run;
        for (;;) {
            if (m_ahead == 0) {
                Load();
            }
            if (m_ahead > 0) {
                const int64_t most = std::min(m_ahead, cap - run.length);
                const uint64_t differ = m_word ^ fill;
                const int64_t same = differ == 0 ? 64 : std::countl_zero(differ);
                if (same < most) {
                    // The pixel after them has the other colour.
                    if (same > 0) {
                        Advance(same);
                        run.length += same;
                        run.last = Behind();
                    }
                    return run;
                }
                if (run.length + most >= cap) {
                    // The cap ends the run on its last pixel.
                    Advance(most - 1);
                    run.length += most;
                    run.last = Point();
                    run.stop = RunStop::kCap;
                    return run;
                }
                run.length += m_ahead;
                Advance(m_ahead);
                run.last = Behind();
                continue;
            }
            // The cursor's pixel lies inside the image: its raw bit against the run's.
            if (((RawBitAt(m_walk.image, m_rowBytes, m_x, m_y) ^ fill) & 1u) != 0) {
                return run;
            }
            run.last = Point();
            if (++run.length >= cap) {
                run.stop = RunStop::kCap;
                return run;
            }
            // A step that leaves the area moves the ring position on all the same.
            int64_t x = m_x;
            int64_t y = m_y;
            StepAlongRing(m_chain, m_position, x, y);
            const WalkArea& area = m_walk.area;
            if (x < area.left || x > area.right || y < area.top || y > area.bottom) {
                run.stop = RunStop::kAreaEnd;
                return run;
            }
            m_x = x;
            m_y = y;
            m_inArea = true;
        }
    }

private:
    // The pixels from the cursor on whose next step is one of its row stretch and lands inside the area, at most
    // those one row word holds; none off a row stretch or outside the area.
    [[gnu::always_inline]] void Load() noexcept {
        const int64_t stretch = m_stretches[m_position];
        if (stretch == 0 || !m_inArea) {
            return;
        }
        m_west = m_chain[m_position] == kWest;
        const int64_t inside = m_west ? m_x - m_walk.area.left : m_walk.area.right - m_x;
        const int64_t steps = std::min(stretch, inside);
        if (steps <= 0) {
            return;
        }
        PixelCursor cursor;
        cursor.x = static_cast<int>(m_x);
        cursor.y = static_cast<int>(m_y);
        int64_t held = 0;
        m_word = RowWordAhead(m_walk.image, cursor, m_west, held);
        m_ahead = std::min(steps, held);
    }

    // Moves the cursor and its chain position n of the held pixels on.
    void Advance(int64_t n) noexcept {
        m_x = m_west ? m_x - n : m_x + n;
        // n stays below the ring's length: one wrap at most.
        MoveAlongRing(m_position, n);
        m_ahead -= n;
        m_word = m_ahead > 0 ? m_word << n : 0;
    }

    // The pixel the last move along the row left.
    IntPoint Behind() const noexcept {
        return IntPoint(static_cast<int>(m_west ? m_x + 1 : m_x - 1), static_cast<int>(m_y));
    }

    const LineWalk& m_walk;
    const DirectionChain& m_chain;
    const RowStretches& m_stretches;
    int64_t m_rowBytes;
    // The cursor's pixel.
    int64_t m_x;
    int64_t m_y;
    // The raw bits of bar pixels, all set or all clear: a run's pixels equal it, or its complement for a space.
    uint64_t m_barBits;
    std::size_t m_position = 0;
    // The held pixels' raw bits from the cursor's on, from the top bit; how many of them the walk may take.
    uint64_t m_word = 0;
    int64_t m_ahead = 0;
    bool m_west = false;
    // Whether the cursor lies inside the area: a start may lie outside it, every step taken ends inside it.
    bool m_inArea;
};

constexpr int64_t kUncapped = INT64_MAX;

// The run widths of one line: the space in front of the bars, then bar, space, ... forward.
struct LineRuns {
    // False when the point lies outside the image: the line measures nothing.
    bool placed = false;
    int count = 0;
    // Only the first count are written and read: clearing the rest cost a store loop per line.
    std::array<int64_t, kMaxRunWidths + 1> runs;
    IntPoint barsStart{-1, -1};
    IntPoint end;
};

// The run widths of the line through (x, y): the space in front of the bars, then bar, space, ... forward.
LineRuns MeasureRuns(const LineWalk& line, int x, int y) {
    const tagBITMAP& image = line.image;
    LineRuns measured;
    PixelCursor origin;
    if (!origin.Place(image, x, y)) {
        return measured;
    }
    measured.placed = true;
    const WalkArea& area = line.area;
    const int64_t limit = line.limit;

    // Back to the start of the bars, then over the space in front of them.
    IntPoint barsStart(-1, -1);
    int64_t spaceInFront = 0;
    RunWalker forward(line, line.forward, line.forwardStretches, origin);
    if (origin.IsBar(image, line.bar)) {
        RunWalker back(line, line.reverse, line.reverseStretches, origin);
        const Run bars = back.Measure(true, kUncapped);
        barsStart = bars.last;
        if (bars.stop == RunStop::kOtherColour) {
            spaceInFront = back.Measure(false, limit + 1).length;
        }
    } else if (area.Contains(origin)) {
        spaceInFront = forward.Measure(false, kUncapped).length;
    }

    // Runs forward: bar, space, bar, ...
    auto& runs = measured.runs;
    runs[0] = spaceInFront;
    int k = 1;
    if (forward.InArea()) {
        for (bool bar = true;; bar = !bar) {
            const Run run = forward.Measure(bar, bar ? kUncapped : limit + 1);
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
    measured.count = k;
    measured.barsStart = barsStart;
    measured.end = forward.Point();
    return measured;
}

// The line as the memo keeps it, measured under the space cap limit + 1; false when a run is too long for it.
bool Pack(const LineRuns& line, int64_t limit, ScanLineRuns& packed) {
    static_assert(kMaxRunWidths + 1 <= ScanLineRuns::kCapacity);
    // A negative run sets bits above the sixteen as a long one does: one test of all the runs' bits together,
    // after a loop without branches.
    uint64_t bits = 0;
    for (int i = 0; i < line.count; ++i) {
        const auto run = static_cast<uint64_t>(line.runs[static_cast<std::size_t>(i)]);
        bits |= run;
        packed.runs[static_cast<std::size_t>(i)] = static_cast<uint16_t>(run);
    }
    if (bits > UINT16_MAX) {
        return false;
    }
    packed.limit = static_cast<int32_t>(limit);
    packed.count = static_cast<uint8_t>(line.count);
    packed.placed = line.placed;
    packed.barsStartX = line.barsStart.x;
    packed.barsStartY = line.barsStart.y;
    packed.endX = line.end.x;
    packed.endY = line.end.y;
    return true;
}

// Adds the measured line to the statistics when it continues the accepted lines. The runs are read where they
// stand, as measured or as the memo packed them.
template <class Runs>
void TakeLine(bool placed, int k, const Runs& runs, const IntPoint& barsStart, const IntPoint& end,
              LineStatistics& lines, ElementStatistics& elements) {
    if (!placed) {
        return;
    }

    const int64_t gap = int64_t{lines.GapCounter} + 1;
    if (!NearAnchor(lines.StartAnchor, barsStart, gap) || !NearAnchor(lines.EndAnchor, end, gap)) {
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
    // The line's element count is taken above: the bound on the positions holds for the whole matching.
    const double positions = lines.MeanElements + 0.5;
    if (k > 1 && positions > 1) {
        // A whole j lies below positions exactly when it lies below ceil(positions).
        const std::size_t positionEnd = positions >= static_cast<double>(kElementStatisticCount)
                                            ? kElementStatisticCount
                                            : static_cast<std::size_t>(std::ceil(positions));
        int i = 1;
        std::size_t j = 1;
        int64_t a = 0;
        int64_t b = 0;
        while (i < k && j < positionEnd) {
            const int64_t width = runs[static_cast<std::size_t>(i)];
            const double mean = elements[j].MeanWidth;
            // Only the branches that may take the width ask.
            const auto far = [mean, width] { return std::fabs(mean - static_cast<double>(width)) >= 5; };
            if (mean == 0) {
                take(j, width);
                a += RoundedMean(elements[j].MeanWidth);
                b += width;
                ++i;
                ++j;
            } else if (width == 0) {
                if (!far()) {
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
                if (!far()) {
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

void TakeLine(const LineRuns& line, LineStatistics& lines, ElementStatistics& elements) {
    TakeLine(line.placed, line.count, line.runs, line.barsStart, line.end, lines, elements);
}

// Whether a line kept from a walk under another space cap reads as it would under limit: only a space that reached
// the lower of the two caps (or whose length the cap hid) tells them apart, and every run of the line up to it is
// the same under both. The space in front counts as capped even where it was measured forward without a cap.
bool ReadsUnderLimit(const ScanLineRuns& kept, int64_t limit) noexcept {
    if (kept.limit == limit) {
        return true;
    }
    const int64_t capped = std::min<int64_t>(kept.limit, limit) + 1;
    for (std::size_t i = 0; i < kept.count; i += 2) {
        if (kept.runs[i] >= capped) {
            return false;
        }
    }
    return true;
}

} // namespace

void ScanLineMeasure::MeasureLineOnce(const LineWalk& line, ScanLineMemo& memo, int64_t walk, LineStatistics& lines,
                                      ElementStatistics& elements, int x, int y) {
    ScanLineRuns* kept = walk >= 0 ? memo.Find(walk, x, y) : nullptr;
    if (kept != nullptr && ReadsUnderLimit(*kept, line.limit)) {
        TakeLine(kept->placed, kept->count, kept->runs, IntPoint(kept->barsStartX, kept->barsStartY),
                 IntPoint(kept->endX, kept->endY), lines, elements);
        return;
    }
    const LineRuns runs = MeasureRuns(line, x, y);
    if (ScanLineRuns packed; walk >= 0 && Pack(runs, line.limit, packed)) {
        if (kept != nullptr) {
            *kept = packed;
        } else {
            memo.Store(walk, x, y, packed);
        }
    }
    TakeLine(runs, lines, elements);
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
    const InsideCorners inside(image, q);
    LineStatistics lines;
    ElementStatistics elements{};
    if (!inside.Contains(path.BarsStart.x, path.BarsStart.y)) {
        return kPassRepeat;
    }
    const ScanLineMeasure::LineWalk line(image, path, params, Memo.rowStretches);
    ScanLineMemo& memo = Memo.scanLines;
    const int64_t walk = memo.WalkOf(ScanLineWalkKey(image, path, params));
    ScanLineMeasure::MeasureLineOnce(line, memo, walk, lines, elements, path.BarsStart.x, path.BarsStart.y);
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
            if (!inside.Contains(px, py)) {
                break;
            }
            ScanLineMeasure::MeasureLineOnce(line, memo, walk, lines, elements, static_cast<int>(px),
                                             static_cast<int>(py));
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
