#include "core/BitmapWalk.h"

#include "support/SanitizerBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// A view drawn from text rows: '#' ink, anything else background; polarity set (0 bits are ink).
struct Drawn {
    std::vector<uint8_t> bits;
    tagBITMAP view{};

    explicit Drawn(const std::vector<std::string>& rows) {
        const int width = int(rows.at(0).size());
        const int height = int(rows.size());
        const int widthBytes = ((width + 7) / 8 + 3) / 4 * 4;
        bits.assign(std::size_t(widthBytes) * std::size_t(height), 0xFF);
        view = tagBITMAP{kBitmapPolarity, width, height, widthBytes, 1, 1, bits.data()};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (rows[y][x] == '#') {
                    bits[y * widthBytes + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                }
            }
        }
    }
};

// Seeded noise, about density in 16 pixels ink.
std::vector<std::string> NoiseRows(std::uint32_t seed, int width, int height, unsigned density) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row += (seed >> 28) < density ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// The same pixels with the polarity cleared (1 bits are ink).
void ClearPolarity(Drawn& drawn) {
    for (uint8_t& byte : drawn.bits) {
        byte = static_cast<uint8_t>(~byte);
    }
    drawn.view.bmType = 0;
}

// The reference forms of the walks that read most pixels straight from the rows: every pixel tested against the
// image's bounds (BitmapIsInk), every step saturating. The fast walks must give what these give.

// FollowInk's Bresenham steps: the error starts at major / 2, and when adding minor makes it reach major, both
// coordinates step.
struct BoundedInkStepper {
    IntPoint p;
    int64_t error = 0;
    int64_t major = 0;
    int64_t minor = 0;
    int stepX = 1;
    int stepY = 1;
    bool xMajor = false;

    BoundedInkStepper(IntPoint start, const IntPoint& direction) : p(start) {
        const int64_t ax = std::llabs(int64_t{direction.x});
        const int64_t ay = std::llabs(int64_t{direction.y});
        major = std::max(ax, ay);
        minor = std::min(ax, ay);
        stepX = direction.x < 0 ? -1 : 1;
        stepY = direction.y < 0 ? -1 : 1;
        xMajor = ax > ay;
        error = major / 2;
    }

    void Step() {
        error += minor;
        const bool both = error >= major;
        if (both) {
            error -= major;
        }
        if (xMajor || both) {
            p.x = Solvaren::ClampToInt(int64_t{p.x} + stepX);
        }
        if (!xMajor || both) {
            p.y = Solvaren::ClampToInt(int64_t{p.y} + stepY);
        }
    }
};

// FollowInk and FollowInkDense (minNeighbours 0 for the former), set up for one direction and gap: the offsets
// across the walk depend on those alone, so each is worked out once for the many starts walked.
class BoundedInkWalk {
public:
    BoundedInkWalk(const IntPoint& direction, long maxGap) : m_direction(direction), m_maxGap(maxGap) {
        IntPoint perp = direction;
        perp.Rotate90();
        for (long l = 1; l <= maxGap && direction.IsNonZero(); ++l) {
            for (const long offset : {-l, l}) {
                const IntPoint d = IntPoint(0, 0).OffsetAlong(perp, offset);
                m_offsets.push_back(d);
                m_reachX = std::max(m_reachX, std::abs(d.x));
                m_reachY = std::max(m_reachY, std::abs(d.y));
            }
        }
    }

    IntPoint Follow(IntPoint start, const tagBITMAP& bitmap, long minNeighbours) const {
        if (!m_direction.IsNonZero()) {
            return start;
        }
        auto inkAmongNine = [&](const IntPoint& p) {
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    count += BitmapIsInk(bitmap, int64_t{p.x} + dx, int64_t{p.y} + dy) ? 1 : 0;
                }
            }
            return count;
        };
        auto jumps = [&](const IntPoint& p) {
            if (BitmapIsInkAt(bitmap, p)) {
                return true;
            }
            // No pixel beside a probe this far from the image lies in it.
            if (int64_t{p.x} + m_reachX < 0 || int64_t{p.x} - m_reachX >= bitmap.bmWidth ||
                int64_t{p.y} + m_reachY < 0 || int64_t{p.y} - m_reachY >= bitmap.bmHeight) {
                return false;
            }
            for (const IntPoint& d : m_offsets) {
                const IntPoint side(Solvaren::ClampToInt(int64_t{p.x} + d.x), Solvaren::ClampToInt(int64_t{p.y} + d.y));
                if (BitmapIsInkAt(bitmap, side) && (minNeighbours <= 0 || inkAmongNine(side) >= minNeighbours)) {
                    return true;
                }
            }
            return false;
        };
        BoundedInkStepper walk(start, m_direction);
        while (true) {
            while (BitmapIsInkAt(bitmap, walk.p)) {
                walk.Step();
            }
            if (m_maxGap < 1) {
                return walk.p;
            }
            BoundedInkStepper probe = walk;
            bool jump = false;
            for (long probes = 0; probes <= m_maxGap && !jump; ++probes) {
                if (probes > 0) {
                    probe.Step();
                }
                jump = jumps(probe.p);
            }
            if (!jump) {
                return walk.p;
            }
            walk = probe;
            walk.Step();
        }
    }

private:
    IntPoint m_direction;
    long m_maxGap;
    // Across the walk: -l at 2l - 2, l at 2l - 1.
    std::vector<IntPoint> m_offsets;
    int m_reachX = 0;
    int m_reachY = 0;
};

// BitmapTraceEdge reading every pixel through the bounds test.
int BitmapTraceEdgeBounded(const tagBITMAP& bitmap, IntPoint start, IntPoint& direction, bool forward,
                           std::vector<double>* out, double length, double width) {
    out->clear();
    EdgeTraceWalk walk;
    if (!PlanEdgeTrace(bitmap, start, direction, forward, length, width, &walk)) {
        return 0;
    }
    return TraceEdgeRuns(
        walk, [&](int64_t k) { return BitmapIsInkAt(bitmap, walk.PixelAt(k)); }, *out);
}

TEST(BitmapWalk, SeekRunTable) {
    const Drawn drawn({
        "..####....##..",
        "..............",
    });
    struct Row {
        const char* name;
        bool ink;
        IntPoint start;
        IntPoint direction;
        bool forward;
        int count;
        IntPoint expected;
        IntPoint directionAfter;
    };
    const Row rows[] = {
        {"background forward: first background pixel", false, {5, 0}, {1, 0}, true, 1, {6, 0}, {1, 0}},
        {"background backward: the ink pixel before it", false, {2, 0}, {1, 0}, false, 1, {2, 0}, {-1, 0}},
        {"background forward, run of 4", false, {2, 0}, {1, 0}, true, 4, {6, 0}, {1, 0}},
        {"background run too short before the border", false, {10, 0}, {1, 0}, true, 4, {12, 0}, {1, 0}},
        {"ink forward", true, {0, 0}, {1, 0}, true, 2, {2, 0}, {1, 0}},
        {"ink backward", true, {13, 0}, {1, 0}, false, 2, {12, 0}, {-1, 0}},
        {"run begins at the start", true, {3, 0}, {1, 0}, false, 1, {3, 0}, {-1, 0}},
        {"no ink met", true, {0, 1}, {1, 0}, true, 1, {0, 1}, {1, 0}},
        {"start outside", false, {-1, 0}, {1, 0}, true, 1, {-1, 0}, {1, 0}},
        {"zero direction", false, {5, 0}, {0, 0}, false, 1, {5, 0}, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IntPoint p = row.start;
        IntPoint direction = row.direction;
        if (row.ink) {
            BitmapSeekInkRun(drawn.view, p, direction, row.forward, row.count);
        } else {
            BitmapSeekBackgroundRun(drawn.view, p, direction, row.forward, row.count);
        }
        EXPECT_EQ(p, row.expected);
        EXPECT_EQ(direction, row.directionAfter);
    }
}

TEST(BitmapWalk, CheckedSeekStepsOverACornerOfTheEdge) {
    // Walking down column 2 along an ink edge that steps one pixel right at row 12: the background below the
    // step is not taken as the end of the edge, since the step stays within 5 degrees of the walk.
    std::vector<std::string> rows(23, "......");
    for (int y = 0; y <= 12; ++y) {
        rows[y][2] = '#';
    }
    for (int y = 12; y <= 20; ++y) {
        rows[y][3] = '#';
    }
    const Drawn drawn(rows);
    IntPoint plain(2, 0);
    IntPoint down(0, 1);
    BitmapSeekBackgroundRun(drawn.view, plain, down, true, 1);
    EXPECT_EQ(plain, IntPoint(2, 13));
    IntPoint checked(2, 0);
    BitmapSeekBackgroundRunChecked(drawn.view, checked, down, true, 1);
    EXPECT_EQ(checked, IntPoint(3, 21));

    IntPoint out;
    EXPECT_EQ(BitmapCornerStep(drawn.view, &out, IntPoint(0, 1), IntPoint(2, 0), IntPoint(2, 12)), 1);
    EXPECT_EQ(out, IntPoint(3, 13));
    // Seen from close by, the same step is more than 5 degrees off the walk.
    EXPECT_EQ(BitmapCornerStep(drawn.view, &out, IntPoint(0, 1), IntPoint(2, 10), IntPoint(2, 12)), 0);
    EXPECT_EQ(BitmapCornerStep(drawn.view, &out, IntPoint(0, 1), IntPoint(2, 0), IntPoint(2, 0)), 0);
}

TEST(BitmapWalk, SeekRunStartAndSeekFour) {
    const Drawn drawn({
        "..........",
        ".....###..",
        "..........",
        ".#.####...",
        "..........",
    });
    IntPoint p(6, 1);
    EXPECT_TRUE(BitmapSeekRunStart(drawn.view, p, IntPoint(1, 0), true));
    EXPECT_EQ(p, IntPoint(5, 1));
    p = IntPoint(1, 1);
    EXPECT_TRUE(BitmapSeekRunStart(drawn.view, p, IntPoint(1, 0), true));
    EXPECT_EQ(p, IntPoint(5, 1));
    p = IntPoint(8, 1);
    EXPECT_FALSE(BitmapSeekRunStart(drawn.view, p, IntPoint(1, 0), true));
    EXPECT_EQ(p, IntPoint(8, 1));
    EXPECT_FALSE(BitmapSeekRunStart(drawn.view, p, IntPoint(0, 0), true));

    IntPoint q(1, 3);
    IntPoint right(1, 0);
    BitmapSeekInk4(drawn.view, q, right, false);
    EXPECT_EQ(q, IntPoint(3, 3));
    q = IntPoint(8, 3);
    IntPoint left(1, 0);
    BitmapSeekInk4(drawn.view, q, left, true);
    EXPECT_EQ(left, IntPoint(-1, 0));
    EXPECT_EQ(q, IntPoint(6, 3));
    // No run of four: the first position outside 1 <= x.
    q = IntPoint(2, 1);
    left = IntPoint(-1, 0);
    BitmapSeekInk4(drawn.view, q, left, false);
    EXPECT_EQ(q, IntPoint(0, 1));
    // Background from the start: four pixels at once.
    q = IntPoint(1, 2);
    right = IntPoint(1, 0);
    BitmapSeekBackground4(drawn.view, q, right, false);
    EXPECT_EQ(q, IntPoint(1, 2));
}

TEST(BitmapWalk, ReadLineTable) {
    const Drawn drawn({
        "..........",
        ".....#....",
        "..........",
        ".....#....",
        "..........",
        ".....#....",
        ".....#....",
        "..........",
    });
    struct Row {
        const char* name;
        IntPoint start;
        IntPoint direction;
        int count;
        std::vector<uint8_t> expected;
    };
    const Row rows[] = {
        {"down column 5 from (5, 5) to the last row", {5, 5}, {0, 1}, 10, {0, 0, 1}},
        {"up column 5 from (5, 6), stopping before row 0", {5, 6}, {0, -1}, 10, {0, 0, 1, 0, 1, 0}},
        {"count caps the read", {5, 6}, {0, -1}, 3, {0, 0, 1}},
        {"stops before column 0", {1, 3}, {-1, 0}, 5, {1}},
        {"a start on the border is still read", {0, 3}, {-1, 0}, 5, {1}},
        {"start outside", {10, 3}, {1, 0}, 3, {}},
        {"zero direction", {5, 5}, {0, 0}, 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(12, 7);
        EXPECT_EQ(BitmapReadLine(drawn.view, row.start, row.direction, row.count, out.data()),
                  int(row.expected.size()));
        EXPECT_TRUE(std::equal(row.expected.begin(), row.expected.end(), out.begin()));
    }
}

TEST(BitmapWalk, FollowInkTable) {
    const Drawn drawn({
        "####..######...#",
        "................",
        "................",
        "######..........",
        "................",
        "......#.........",
        "................",
    });
    struct Row {
        const char* name;
        IntPoint start;
        IntPoint direction;
        long maxGap;
        IntPoint expected;
    };
    const Row rows[] = {
        {"no gap allowed: the first background pixel", {0, 0}, {1, 0}, 0, {4, 0}},
        {"a gap of two crossed", {0, 0}, {1, 0}, 2, {12, 0}},
        {"a gap of one is too small", {0, 0}, {1, 0}, 1, {4, 0}},
        {"ink two pixels beside the probe", {0, 3}, {1, 0}, 2, {7, 3}},
        {"ink beyond reach beside the probe", {0, 3}, {1, 0}, 1, {6, 3}},
        {"zero direction stays", {2, 0}, {0, 0}, 3, {2, 0}},
        {"ends at the border", {15, 0}, {1, 0}, 0, {16, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.start.FollowInk(row.direction, drawn.view, row.maxGap), row.expected);
    }
    // The dense variant wants company around the pixel beside the probe.
    EXPECT_EQ(FollowInkDense(IntPoint(0, 3), IntPoint(1, 0), drawn.view, 2, 2), IntPoint(6, 3));
    EXPECT_EQ(FollowInkDense(IntPoint(0, 3), IntPoint(1, 0), drawn.view, 2, 1), IntPoint(7, 3));
}

TEST(BitmapWalk, FollowEdge) {
    // Ink from column 4 rightwards; a straight left edge, and its mirror.
    const Drawn drawn({
        "....######",
        "....######",
        "....######",
        "....######",
        "....######",
        "..........",
    });
    const EdgeFollowResult left = BitmapFollowEdgeLeftSide(drawn.view, IntPoint(4, 0), IntPoint(4, 4));
    EXPECT_TRUE(left.reached);
    EXPECT_DOUBLE_EQ(left.x, 4.5);
    const EdgeFollowResult lost = BitmapFollowEdgeLeftSide(drawn.view, IntPoint(4, 0), IntPoint(4, 5));
    EXPECT_FALSE(lost.reached);

    const Drawn mirror({
        "######....",
        "######....",
        "######....",
        "######....",
    });
    EXPECT_TRUE(BitmapFollowEdgeRightSide(mirror.view, IntPoint(5, 0), IntPoint(5, 3)).reached);
    EXPECT_FALSE(BitmapFollowEdgeLeftSide(mirror.view, IntPoint(5, 0), IntPoint(5, 3)).reached);

    struct Row {
        const char* name;
        IntPoint from, to;
    };
    const Row refused[] = {
        {"same row", {4, 2}, {6, 2}},
        {"upwards", {4, 3}, {4, 1}},
        {"from outside", {-1, 0}, {4, 3}},
        {"to outside", {4, 0}, {4, 6}},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.name);
        for (const EdgeFollowResult r : {BitmapFollowEdgeLeftSide(drawn.view, row.from, row.to),
                                         BitmapFollowEdgeRightSide(drawn.view, row.from, row.to)}) {
            EXPECT_FALSE(r.reached);
            EXPECT_EQ(r.x, row.from.x);
        }
    }
}

TEST(BitmapWalk, TraceEdgeIgnoresOnePixelGapsInsideBars) {
    // Bars of 3 to 5 pixels, with one-pixel gaps inside two of them and a one-pixel speck in a space.
    const Drawn drawn({
        "......###...##.##..#.#.##.......#...###....",
        "......###...##.##..#.#.##.......#...###....",
    });
    IntPoint right(1, 0);
    std::vector<double> entries;
    const int count = BitmapTraceEdge(drawn.view, IntPoint(0, 0), right, true, &entries, 42, 8);
    // Bars start at 6, 12, 19 and 36 (the first entry is the pixel before the first ink), spaces at 9, 17, 25
    // and 39; the gaps at 14, 20 and 22 and the speck at 32 make no entry.
    const std::vector<double> expected{5, 9, 12, 17, 19, 25, 36, 39};
    EXPECT_EQ(count, int(expected.size()));
    EXPECT_EQ(entries, expected);

    std::vector<double> none{1.0};
    IntPoint zero(0, 0);
    EXPECT_EQ(BitmapTraceEdge(drawn.view, IntPoint(0, 0), zero, true, &none, 42, 8), 0);
    EXPECT_TRUE(none.empty());
    // Walking backward from the right end: the direction is negated and the walk starts one pixel on.
    IntPoint back(1, 0);
    EXPECT_GT(BitmapTraceEdge(drawn.view, IntPoint(42, 0), back, false, &entries, 42, 8), 0);
    EXPECT_EQ(back, IntPoint(-1, 0));
    // Distances count from the start as given: the pixel before the first ink, 39, is 3 away from 42.
    EXPECT_EQ(entries.front(), 3.0);
    // The start pixel itself is walked: starting inside the first bar, its last two pixels are a run of their own
    // (at 0) and not a one-pixel run dropped as noise.
    IntPoint inside(1, 0);
    ASSERT_GT(BitmapTraceEdge(drawn.view, IntPoint(7, 0), inside, true, &entries, 35, 8), 1);
    EXPECT_EQ(entries[0], 0.0);
    EXPECT_EQ(entries[1], 2.0);
}

// The trace reads most pixels without a bounds test; from every start on and around a small noisy image, in
// directions that run off each border, it must give what the trace testing every pixel gives.
TEST(BitmapWalk, TraceEdgeMatchesTheBoundedTrace) {
    std::vector<std::string> rows;
    uint32_t seed = 12345;
    for (int y = 0; y < 19; ++y) {
        std::string row;
        for (int x = 0; x < 29; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Runs of a few pixels rather than pixel noise, so that both short and long runs are met.
            row += (seed >> 28) < 6 ? (row.empty() || row.back() == '.' ? '#' : '.') : (row.empty() ? '.' : row.back());
        }
        rows.push_back(row);
    }
    const Drawn drawn(rows);
    const IntPoint directions[] = {{1, 0},  {-1, 0}, {0, 1},   {0, -1},  {1, 1},    {-1, -1}, {3, 1},
                                   {-3, 1}, {1, -3}, {-2, -7}, {29, 19}, {-29, 18}, {100, 1}, {1, -100}};
    const double lengths[] = {1, 5, 18, 40};
    const double widths[] = {1, 8, 13};
    for (int y = -2; y <= 20; ++y) {
        for (int x = -2; x <= 30; ++x) {
            for (const IntPoint& direction : directions) {
                for (const bool forward : {true, false}) {
                    for (const double length : lengths) {
                        for (const double width : widths) {
                            IntPoint fastDirection = direction;
                            IntPoint slowDirection = direction;
                            std::vector<double> fast;
                            std::vector<double> slow;
                            const int fastCount = BitmapTraceEdge(drawn.view, IntPoint(x, y), fastDirection, forward,
                                                                  &fast, length, width);
                            const int slowCount = BitmapTraceEdgeBounded(drawn.view, IntPoint(x, y), slowDirection,
                                                                         forward, &slow, length, width);
                            ASSERT_EQ(fastCount, slowCount) << x << "," << y << " " << direction.x << "," << direction.y
                                                            << " " << forward << " " << length;
                            ASSERT_EQ(fast, slow) << x << "," << y;
                            ASSERT_EQ(fastDirection, slowDirection);
                        }
                    }
                }
            }
        }
    }
}

// Walks that fit the trace's buffer are read ahead a stretch of one row (or column) at a time, longer ones pixel by
// pixel: along and across long images, with slopes whose stretches run from one pixel to the whole walk, lengths
// either side of the buffer's size and both polarities, each against the trace testing every pixel.
TEST(BitmapWalk, LongTracesMatchTheBoundedTrace) {
    struct Row {
        const char* name;
        bool wide;
        IntPoint start;
        IntPoint direction;
        bool forward;
    };
    const Row rows[] = {
        {"along a row", true, {0, 5}, {1, 0}, true},
        {"along a row, backward", true, {4299, 11}, {1, 0}, false},
        {"shallow, rising", true, {3, 20}, {4099, -13}, true},
        {"shallow, falling, backward", true, {4200, 2}, {-1000, -7}, false},
        {"one row change a step", true, {0, 0}, {23, 22}, true},
        {"steep on a wide image", true, {100, 0}, {2, 7}, true},
        {"down a column", false, {5, 0}, {0, 1}, true},
        {"up a column, backward", false, {17, 4299}, {0, 1}, false},
        {"nearly straight down", false, {1, 10}, {7, 3001}, true},
        {"nearly straight up", false, {22, 4290}, {-5, -2049}, true},
    };
    const std::vector<std::string> wideRows = NoiseRows(777, 4300, 24, 5);
    std::vector<std::string> tallRows(4300);
    for (std::size_t y = 0; y < tallRows.size(); ++y) {
        for (std::size_t x = 0; x < 24; ++x) {
            tallRows[y] += wideRows[x][y];
        }
    }
    Drawn wide(wideRows);
    Drawn tall(tallRows);
    const double lengths[] = {40, 4093, 4094, 4095, 4096, 4400};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Drawn& drawn = row.wide ? wide : tall;
        for (const int32_t polarity : {kBitmapPolarity, 0}) {
            drawn.view.bmType = polarity;
            for (const double length : lengths) {
                for (const double width : {4.0, 13.0}) {
                    IntPoint fastDirection = row.direction;
                    IntPoint slowDirection = row.direction;
                    std::vector<double> fast;
                    std::vector<double> slow;
                    const int fastCount =
                        BitmapTraceEdge(drawn.view, row.start, fastDirection, row.forward, &fast, length, width);
                    const int slowCount =
                        BitmapTraceEdgeBounded(drawn.view, row.start, slowDirection, row.forward, &slow, length, width);
                    ASSERT_EQ(fastCount, slowCount) << length << " " << polarity;
                    ASSERT_EQ(fast, slow) << length << " " << polarity;
                    ASSERT_EQ(fastDirection, slowDirection);
                }
            }
        }
    }
}

// Shallow walks read a stretch of one row a word at a time: walking east the word starts at the walk's byte and may
// reach past the row's last byte, walking west it ends there and may reach before the first. From starts in the
// first, middle and last bytes of rows wider than a word, east and west at slopes whose stretches run from two pixels
// to the whole walk, in both polarities, each against the trace testing every pixel.
TEST(BitmapWalk, StretchWordsMatchTheBoundedTrace) {
    Drawn drawn(NoiseRows(4242, 150, 12, 6));
    const IntPoint directions[] = {{1, 0}, {-1, 0}, {2, 1}, {-2, 1}, {9, -1}, {-9, 1}, {40, 3}, {-40, -3}, {70, 1}};
    std::vector<int> columns;
    for (int x = 0; x < 8; ++x) {
        columns.insert(columns.end(), {x, 60 + x, 142 + x});
    }
    for (const int32_t polarity : {kBitmapPolarity, 0}) {
        drawn.view.bmType = polarity;
        for (const int x : columns) {
            for (const int y : {0, 5, 11}) {
                for (const IntPoint& direction : directions) {
                    for (const bool forward : {true, false}) {
                        for (const double length : {20.0, 80.0, 200.0}) {
                            IntPoint fastDirection = direction;
                            IntPoint slowDirection = direction;
                            std::vector<double> fast;
                            std::vector<double> slow;
                            const int fastCount =
                                BitmapTraceEdge(drawn.view, IntPoint(x, y), fastDirection, forward, &fast, length, 4);
                            const int slowCount = BitmapTraceEdgeBounded(drawn.view, IntPoint(x, y), slowDirection,
                                                                         forward, &slow, length, 4);
                            ASSERT_EQ(fastCount, slowCount) << x << "," << y << " " << direction.x << "," << direction.y
                                                            << " " << forward << " " << length << " " << polarity;
                            ASSERT_EQ(fast, slow) << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The walks that read the pixels beside a probe straight from the rows against those that test every pixel's
// bounds, on noise of two densities in both polarities, from starts inside, at and beyond every border: gaps
// within and past the cached offsets, with and without company asked of the pixels beside. The sanitizer build
// keeps every start within two pixels of a border and every third one inside. One case per density, polarity
// and gap, so that the runner spreads them over its processes.
class BitmapWalkFollowInk : public ::testing::TestWithParam<std::tuple<unsigned, bool, long>> {};

TEST_P(BitmapWalkFollowInk, MatchesTheBoundedWalk) {
    const auto [density, inverted, gap] = GetParam();
    const auto startKept = [](int v, int size) {
        return !Solvaren::Test::kSanitizerBuild || v < 2 || v >= size - 2 || v % 3 == 0;
    };
    const std::vector<std::string> rows = NoiseRows(7u + density, 37, 23, density);
    Drawn drawn(rows);
    if (inverted) {
        ClearPolarity(drawn);
    }
    const tagBITMAP& view = drawn.view;
    const IntPoint directions[] = {{1, 0},  {-1, 0}, {0, 1},   {0, -1},  {1, 1},
                                   {-1, 1}, {3, -1}, {-2, -7}, {29, 19}, {1, -100}};
    for (const IntPoint& direction : directions) {
        const BoundedInkWalk bounded(direction, gap);
        for (int y = -2; y <= 24; ++y) {
            for (int x = -2; x <= 38; ++x) {
                if (!startKept(x, 37) || !startKept(y, 23)) {
                    continue;
                }
                const IntPoint start(x, y);
                ASSERT_EQ(start.FollowInk(direction, view, gap), bounded.Follow(start, view, 0))
                    << x << "," << y << " " << direction.x << "," << direction.y;
                for (const long company : {3L, 4L, 9L}) {
                    ASSERT_EQ(FollowInkDense(start, direction, view, gap, company),
                              bounded.Follow(start, view, company))
                        << x << "," << y << " " << direction.x << "," << direction.y << " " << company;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Noise, BitmapWalkFollowInk,
                         ::testing::Combine(::testing::Values(8u, 5u), ::testing::Bool(),
                                            ::testing::Values(1L, 2L, 4L, 65L)),
                         [](const ::testing::TestParamInfo<std::tuple<unsigned, bool, long>>& instance) {
                             return "Density" + std::to_string(std::get<0>(instance.param)) +
                                    (std::get<1>(instance.param) ? "Inverted" : "") + "Gap" +
                                    std::to_string(std::get<2>(instance.param));
                         });

// The run-of-four seek as it reads with the saturating conversions and the bounds-tested pixel reads.
void SeekFourBounded(const tagBITMAP& bitmap, IntPoint& p, const IntPoint& direction, bool ink, double stopSquare) {
    if (!direction.IsNonZero() || p.x < 1 || p.y < 1 || p.x >= bitmap.bmWidth || p.y >= bitmap.bmHeight) {
        return;
    }
    DdaWalk walk(p, direction);
    int counter = 0;
    IntPoint runStart = p;
    while (true) {
        const IntPoint current = walk.Current();
        if (current.x < 1 || current.y < 1 || current.x >= bitmap.bmWidth || current.y >= bitmap.bmHeight) {
            p = counter > 0 ? runStart : current;
            return;
        }
        if (BitmapIsInkAt(bitmap, current) == ink) {
            if (++counter == 1) {
                runStart = current;
            }
            if (counter == 4) {
                p = runStart;
                return;
            }
        } else {
            counter = 0;
            const double dx = static_cast<double>(current.x) - p.x;
            const double dy = static_cast<double>(current.y) - p.y;
            if (dx * dx + dy * dy >= stopSquare) {
                p = current;
                return;
            }
        }
        walk.Step();
    }
}

// The bounded seek and the unbounded ones (stop square beyond reach) against the reference, from starts in and
// around seeded noise of both polarities, in steep, shallow and axis directions. Dense noise ends the walks early;
// sparse noise and the wide image walk them far, across many minor pixels, to the borders and to stop squares
// met exactly by whole distances.
TEST(BitmapWalk, SeekFourMatchesTheBoundedWalk) {
    struct Noise {
        std::uint32_t seed;
        int width;
        int height;
        unsigned density;
        int startStep; // starts every startStep pixels
    };
    const Noise noises[] = {
        {19, 35, 21, 8, 1}, {16, 35, 21, 5, 1}, {12, 35, 21, 1, 1}, {27, 35, 21, 15, 1}, {41, 301, 37, 1, 7}};
    const IntPoint directions[] = {{1, 0},   {-1, 0}, {0, 1},   {0, -1},   {1, 1},   {-3, 1},    {2, -7},
                                   {29, 19}, {97, 2}, {-41, 1}, {2, -113}, {-1, 40}, {100, -99}, {0, 0}};
    for (const Noise& noise : noises) {
        const std::vector<std::string> rows = NoiseRows(noise.seed, noise.width, noise.height, noise.density);
        Drawn drawn(rows);
        Drawn inverted(rows);
        ClearPolarity(inverted);
        for (const tagBITMAP* view : {&drawn.view, &inverted.view}) {
            for (int y = -1; y <= noise.height + 1; y += noise.startStep) {
                for (int x = -1; x <= noise.width + 1; x += noise.startStep) {
                    for (const IntPoint& direction : directions) {
                        for (const bool ink : {false, true}) {
                            for (const double stop : {0.0, 1.0, 4.0, 10.5, 25.0, 26.0, 1e4, 1e300}) {
                                IntPoint fast(x, y);
                                IntPoint slow(x, y);
                                BitmapSeekFourWithin(*view, fast, direction, ink, stop);
                                SeekFourBounded(*view, slow, direction, ink, stop);
                                ASSERT_EQ(fast, slow) << x << "," << y << " " << direction.x << "," << direction.y
                                                      << " " << ink << " " << stop;
                            }
                            IntPoint fast(x, y);
                            IntPoint slow(x, y);
                            IntPoint forward = direction;
                            (ink ? BitmapSeekInk4 : BitmapSeekBackground4)(*view, fast, forward, false);
                            SeekFourBounded(*view, slow, direction, ink, 1e300);
                            ASSERT_EQ(fast, slow) << x << "," << y << " " << direction.x << "," << direction.y;
                        }
                    }
                }
            }
        }
    }
}

// CurrentInRange against Current on walks that start inside a 200 x 100 image and go a pixel past its edge,
// where the saturating conversions have nothing to saturate.
TEST(BitmapWalk, DdaCurrentInRangeMatchesCurrentNearTheImage) {
    struct Row {
        const char* name;
        IntPoint start;
        IntPoint direction;
    };
    const std::vector<Row> rows = {
        {"right along a row", {0, 50}, {1, 0}}, {"left to the edge", {199, 0}, {-1, 0}},
        {"shallow down", {3, 7}, {1000, 13}},   {"shallow up, minor below zero at the end", {5, 2}, {977, -31}},
        {"steep down", {100, 0}, {7, 100}},     {"steep up and left", {150, 99}, {-33, -70}},
        {"diagonal", {0, 0}, {1, 1}},           {"diagonal back", {199, 99}, {-5, -5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DdaWalk walk(row.start, row.direction);
        for (int step = 0; step < 400; ++step, walk.Step()) {
            const IntPoint current = walk.Current();
            const IntPoint fast = walk.CurrentInRange();
            ASSERT_EQ(fast.x, current.x) << step;
            ASSERT_EQ(fast.y, current.y) << step;
            if (current.x < -1 || current.x > 200 || current.y < -1 || current.y > 100) {
                break;
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
