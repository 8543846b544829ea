#include "readers/pdf417/MicroPDF417RapFinder.h"

#include "core/SaturatingCast.h"
#include "core/VectorPaths.h"
#include "support/BitmapGrid.h"
#include "support/MicroPDF417RapScans.h"
#include "support/MicroPDF417Rows.h"
#include "support/SanitizerBuild.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::BitmapFromRows;
using Solvaren::Test::MicroPDF417RapCollector;
using Solvaren::Test::ScanMicroPDF417Raps;
using Solvaren::Test::TrackMicroPDF417RapColumns;

// A row of runs from module widths (digits) at scale px per module, bar first.
std::string RunsRow(const std::string& modules, int scale) {
    std::string row;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        row.append(static_cast<std::size_t>((modules[i] - '0') * scale), i % 2 == 0 ? '#' : '.');
    }
    return row;
}

std::string Reversed(std::string text) {
    std::reverse(text.begin(), text.end());
    return text;
}

// One scan line by itself, from start to the area's edge along (1, 0), (0, -1), (1, 1) or (1, -1), cut pixel by
// pixel: hits read along it are appended to forward, hits read against it to backward, both from the line's start.
void ScanLineForRaps(IntPoint start, const IntRect& area, const tagBITMAP& image, const IntPoint& direction,
                     std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    const IntRect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.bmWidth),
                          std::min(area.bottom, image.bmHeight)};
    if (start.x < clipped.left || start.x >= clipped.right || start.y < clipped.top || start.y >= clipped.bottom) {
        return;
    }
    std::vector<int32_t> room;
    std::vector<int32_t> edges;
    const CutRuns runs = CutLine(image, start, direction, clipped, room);
    MicroPDF417RapCollector along(forward);
    MicroPDF417RapCollector against(backward);
    FindMicroPDF417RapsOnLine(runs, true, false, edges, Solvaren::kVectorBuild, along);
    FindMicroPDF417RapsOnLine(runs, false, false, edges, Solvaren::kVectorBuild, against);
}

struct LineScan {
    std::vector<MicroPDF417RapHit> forward;
    std::vector<MicroPDF417RapHit> backward;
};

LineScan ScanRow(const OwnedBitmap& bitmap) {
    LineScan scan;
    const IntRect area{0, 0, bitmap.view.bmWidth, bitmap.view.bmHeight};
    ScanLineForRaps({0, 0}, area, bitmap.view, {1, 0}, &scan.forward, &scan.backward);
    return scan;
}

TEST(MicroPDF417RapFinder, OneScanLine) {
    // RAP 1 (221311): bar first. Row address 1 read backward is the same pattern from its far end.
    const std::string rap = "221311";
    struct Row {
        const char* name;
        std::string modules;
        int forwardHits;
        // -1: not counted (the filler after the RAP reads as a RAP from its far end).
        int backwardHits;
        bool wideFollower;
    };
    const std::vector<Row> rows = {
        {"a RAP at run 0 of 10, a one-module bar after it", rap + "1111", 1, 0, false},
        {"a RAP at run 0 of 9 runs", rap + "111", 0, 0, false},
        {"a RAP read backward at run 3 of 10", "111" + Reversed(rap) + "1", 0, 1, false},
        {"a RAP at run 4 of 10 is past the last position tried", "1111" + rap, 0, 0, false},
        {"a RAP followed by a bar of two modules", rap + "2111", 1, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = BitmapFromRows({RunsRow(row.modules, 3)});
        const LineScan scan = ScanRow(bitmap);
        ASSERT_EQ(static_cast<int>(scan.forward.size()), row.forwardHits);
        if (row.backwardHits < 0) {
            EXPECT_EQ(scan.forward[0].wideFollower, row.wideFollower);
            continue;
        }
        ASSERT_EQ(static_cast<int>(scan.backward.size()), row.backwardHits);
        for (const MicroPDF417RapHit& hit : scan.forward) {
            EXPECT_EQ(hit.rowAddress, 1);
            EXPECT_DOUBLE_EQ(hit.moduleWidth, 3.0);
            EXPECT_EQ(hit.wideFollower, row.wideFollower);
            EXPECT_EQ(hit.start, IntPoint(0, 0));
            EXPECT_EQ(hit.end, IntPoint(30, 0));
        }
        for (const MicroPDF417RapHit& hit : scan.backward) {
            EXPECT_EQ(hit.rowAddress, 1);
            EXPECT_EQ(hit.wideFollower, row.wideFollower);
            // The pixel before the first bar seen right to left, and the last pixel of the last space.
            EXPECT_EQ(hit.start, IntPoint(39, 0));
            EXPECT_EQ(hit.end, IntPoint(9, 0));
        }
    }
}

TEST(MicroPDF417RapFinder, WideFollower) {
    // At 4 px per module the follower counts as one module strictly between 2 and 6 px.
    struct Row {
        int followerPixels;
        bool wide;
    };
    const std::vector<Row> rows = {{4, false}, {3, false}, {5, false}, {2, true}, {6, true}, {12, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE("follower of " + std::to_string(row.followerPixels) + " px");
        const std::string line = RunsRow("221311", 4) + std::string(static_cast<std::size_t>(row.followerPixels), '#') +
                                 RunsRow("1111", 4).substr(4);
        const LineScan scan = ScanRow(BitmapFromRows({line}));
        // The follower and the runs after it may hold another RAP; the one at the line's start is the one shown.
        ASSERT_FALSE(scan.forward.empty());
        EXPECT_EQ(scan.forward[0].start, IntPoint(0, 0));
        EXPECT_EQ(scan.forward[0].wideFollower, row.wide);
    }
}

// Hits down one column at x = 10, one per scan line at angle 0, with the given addresses and module widths.
std::vector<MicroPDF417RapHit> ColumnHits(const std::vector<int>& addresses, const std::vector<double>& widths) {
    std::vector<MicroPDF417RapHit> hits;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const double width = i < widths.size() ? widths[i] : widths.back();
        const int y = static_cast<int>(i);
        hits.push_back({{10, y}, {10 + static_cast<int>(10 * width), y}, width, addresses[i], true});
    }
    return hits;
}

TEST(MicroPDF417RapFinder, Tracking) {
    const IntRect area{0, 0, 100, 100};
    struct Row {
        const char* name;
        std::vector<int> addresses;
        std::vector<double> widths;
        // Per kept column: its first hit's address, hits and row address changes.
        std::vector<std::array<int, 3>> columns;
    };
    const std::vector<Row> rows = {
        {"51, 52, 1, 2 continue one column", {51, 51, 52, 52, 1, 1, 2, 2}, {2.0}, {{51, 8, 4}}},
        {"a jump from 5 to 7 starts a new column", {4, 4, 5, 5, 7, 7, 8, 8, 9, 9}, {2.0}, {{7, 6, 3}}},
        {"one address throughout is dropped", {3, 3, 3, 3, 3}, {2.0}, {}},
        {"three consecutive addresses are kept", {3, 4, 5}, {2.0}, {{3, 3, 3}}},
        {"width 2: 1.45 joins", {3, 4, 5}, {2.0, 2.0, 1.45}, {{3, 3, 3}}},
        {"width 2: 2.55 joins", {3, 4, 5}, {2.0, 2.0, 2.55}, {{3, 3, 3}}},
        {"width 2: 1.35 does not", {3, 4, 5}, {2.0, 2.0, 1.35}, {}},
        {"width 2: 2.65 does not", {3, 4, 5}, {2.0, 2.0, 2.65}, {}},
        {"width 3: 2.75 joins", {3, 4, 5}, {3.0, 3.0, 2.75}, {{3, 3, 3}}},
        {"width 3: 3.25 joins", {3, 4, 5}, {3.0, 3.0, 3.25}, {{3, 3, 3}}},
        {"width 3: 2.65 does not", {3, 4, 5}, {3.0, 3.0, 2.65}, {}},
        {"width 3: 3.35 does not", {3, 4, 5}, {3.0, 3.0, 3.35}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MicroPDF417RapColumn> columns;
        EXPECT_EQ(TrackMicroPDF417RapColumns(0, area, ColumnHits(row.addresses, row.widths), &columns),
                  !row.columns.empty());
        ASSERT_EQ(columns.size(), row.columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].first.rowAddress, row.columns[i][0]);
            EXPECT_EQ(columns[i].hits, row.columns[i][1]);
            EXPECT_EQ(columns[i].rowAddressChanges, row.columns[i][2]);
            EXPECT_EQ(columns[i].direction, IntPoint(0, 1));
        }
    }
    // A hit more than three module widths of lines past the column's last one starts a new column.
    std::vector<MicroPDF417RapHit> gap = ColumnHits({1, 2, 3, 4}, {2.0});
    gap[3].start.y = gap[3].end.y = 9;
    std::vector<MicroPDF417RapColumn> columns;
    EXPECT_TRUE(TrackMicroPDF417RapColumns(0, area, gap, &columns));
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].hits, 3);
    // The same about the line limit (8 here), with a hit of another column on every line between: a track past its
    // limit takes no hit on any line, whether or not its file was just swept (the sweeps come every few lines).
    for (int gapLine = 8; gapLine <= 26; ++gapLine) {
        SCOPED_TRACE(gapLine);
        const int hits = gapLine == 8 ? 4 : 3;
        std::vector<MicroPDF417RapHit> lines;
        for (int y = 0; y <= gapLine; ++y) {
            if (y < 3 || y == gapLine) {
                lines.push_back({{10, y}, {30, y}, 2.0, 1 + std::min(y, 3), true});
            }
            lines.push_back({{60, y}, {80, y}, 2.0, 40, true});
        }
        EXPECT_TRUE(TrackMicroPDF417RapColumns(0, area, lines, &columns));
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0].hits, hits);
    }
    // No hits, or an angle that is not a multiple of 45: nothing.
    EXPECT_FALSE(TrackMicroPDF417RapColumns(0, area, {}, &columns));
    EXPECT_TRUE(columns.empty());
    for (int angle : {-45, 30, 360, 405}) {
        EXPECT_FALSE(TrackMicroPDF417RapColumns(angle, area, ColumnHits({3, 4, 5}, {2.0}), &columns));
    }
}

// Columns side by side whose hits share their row addresses, as on a page of equal rows: they all sit in one file
// of the tracker, and those that drift along the lines change places in it as each takes its hit.
TEST(MicroPDF417RapFinder, TrackingColumnsSideBySide) {
    const IntRect area{0, 0, 200, 100};
    struct Column {
        int x;
        int drift;
    };
    struct Row {
        const char* name;
        std::vector<Column> columns;
    };
    const std::vector<Row> rows = {
        {"upright", {{10, 0}, {40, 0}, {70, 0}}},
        {"drifting apart", {{10, -1}, {40, 0}, {70, 1}}},
        {"drifting together", {{10, 1}, {45, 0}, {80, -1}}},
        {"all drifting one way", {{20, 1}, {50, 1}, {80, 1}, {110, 1}}},
    };
    const std::vector<int> addresses = {3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MicroPDF417RapHit> hits;
        for (std::size_t line = 0; line < addresses.size(); ++line) {
            const int y = static_cast<int>(line);
            for (const Column& column : row.columns) {
                const int x = column.x + column.drift * y;
                hits.push_back({{x, y}, {x + 20, y}, 2.0, addresses[line], true});
            }
        }
        std::vector<MicroPDF417RapColumn> columns;
        EXPECT_TRUE(TrackMicroPDF417RapColumns(0, area, hits, &columns));
        ASSERT_EQ(columns.size(), row.columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].first.start.x, row.columns[i].x);
            EXPECT_EQ(columns[i].hits, static_cast<int>(addresses.size()));
            EXPECT_EQ(columns[i].rowAddressChanges, 6);
            EXPECT_EQ(columns[i].direction, IntPoint(row.columns[i].drift, 1));
        }
    }
}

TEST(MicroPDF417RapFinder, Classify) {
    struct Row {
        int hits;
        int oneModule;
        bool leading;
        bool trailing;
    };
    const std::vector<Row> rows = {
        {11, 8, false, true}, {11, 5, true, false},  {11, 6, true, true},   {10, 10, true, true},
        {10, 0, true, true},  {20, 14, false, true}, {20, 10, true, false}, {0, 0, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.oneModule) + " of " + std::to_string(row.hits));
        MicroPDF417RapColumn column;
        for (int i = 0; i < row.hits; ++i) {
            column.AddHit({{0, i}, {20, i}, 2.0, 1 + i % 52, i >= row.oneModule});
        }
        bool leading = false;
        bool trailing = false;
        column.Classify(&leading, &trailing);
        EXPECT_EQ(leading, row.leading);
        EXPECT_EQ(trailing, row.trailing);
    }
    MicroPDF417RapColumn column;
    column.AddHit({{0, 0}, {20, 0}, 2.0, 7, false});
    column.AddHit({{0, 4}, {20, 4}, 3.0, 8, true});
    EXPECT_EQ(column.first.rowAddress, 7);
    EXPECT_EQ(column.last.rowAddress, 8);
    EXPECT_DOUBLE_EQ(column.averageModuleWidth, 2.5);
    EXPECT_EQ(column.oneModuleHits, 1);
    EXPECT_EQ(column.rowAddressChanges, 2);
    EXPECT_EQ(column.direction, IntPoint(0, 1));
    column.Clear();
    EXPECT_EQ(column.hits, 0);
    EXPECT_EQ(column.rowAddressChanges, 0);
    EXPECT_EQ(column.direction, IntPoint(0, 0));
    EXPECT_EQ(column.last.rowAddress, 8);
}

// A column keeps its direction while its hits go on along it: after each hit it is still the reduced direction
// from the first hit's start to the last's, through straight runs, bends, reversals and repeated starts.
TEST(MicroPDF417RapFinder, ColumnDirectionFollowsItsHits) {
    const struct {
        const char* name;
        std::vector<IntPoint> starts;
    } rows[] = {
        {"straight down", {{5, 0}, {5, 1}, {5, 2}, {5, 7}}},
        {"drifting", {{5, 0}, {5, 3}, {6, 6}, {6, 9}, {7, 12}, {8, 24}}},
        {"diagonal then bent", {{0, 0}, {2, 2}, {4, 4}, {5, 8}, {6, 12}}},
        {"back over the first", {{9, 9}, {9, 12}, {9, 9}, {9, 6}, {9, 15}}},
        {"repeated start", {{3, 3}, {3, 3}, {3, 3}, {4, 5}, {5, 7}}},
        {"image corners", {{0, 0}, {INT_MAX, INT_MAX}, {0, INT_MAX}, {INT_MAX, 0}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MicroPDF417RapColumn column;
        for (std::size_t i = 0; i < row.starts.size(); ++i) {
            column.AddHit({row.starts[i], row.starts[i], 2.0, 1, true});
            IntPoint expected;
            if (i > 0) {
                expected.SetDirectionBetween(row.starts[0], row.starts[i]);
            }
            EXPECT_EQ(column.direction, expected) << "after hit " << i;
        }
    }
}

// A hit said to lie further along the column's direction from its last hit keeps the direction as a plain AddHit
// works it out: exactly where the span from the first hit fits an int, and by working it out where it does not.
TEST(MicroPDF417RapFinder, HitAlongTheDirectionKeepsItAsAddHitWould) {
    const struct {
        const char* name;
        std::vector<IntPoint> starts;
        // Whether the last hit lies along the direction, so that the short cut is taken.
        bool endsAlong = true;
    } rows[] = {
        {"straight down", {{5, 0}, {5, 1}, {5, 2}, {5, 7}, {5, 9}}},
        {"drifting", {{5, 0}, {6, 3}, {7, 6}, {8, 9}, {10, 15}}},
        {"diagonal", {{0, 0}, {2, 2}, {3, 3}, {7, 7}}},
        {"far steps", {{0, 0}, {1 << 29, 1}, {1 << 30, 2}, {3 << 29, 3}}},
        {"span past an int", {{INT_MIN, 0}, {INT_MAX, 1}, {INT_MAX, 3}, {INT_MAX, 9}}, false},
        // The direction from a span past an int is only near it: (1, 0) here, along which the later hits go on.
        {"span past an int, then along", {{INT_MIN, 0}, {0, 1}, {5, 1}, {9, 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MicroPDF417RapColumn plain;
        MicroPDF417RapColumn along;
        bool expectAlong = false;
        for (std::size_t i = 0; i < row.starts.size(); ++i) {
            const MicroPDF417RapHit hit{row.starts[i], row.starts[i], 2.0, 1, true};
            // Only a hit a positive multiple of the direction away from the last is said to lie along it.
            const Int128 stepX = i > 0 ? int64_t{row.starts[i].x} - row.starts[i - 1].x : 0;
            const Int128 stepY = i > 0 ? int64_t{row.starts[i].y} - row.starts[i - 1].y : 0;
            const bool isAlong = i > 1 && along.direction.IsNonZero() &&
                                 along.direction.x * stepY == along.direction.y * stepX &&
                                 along.direction.x * stepX + along.direction.y * stepY > 0;
            expectAlong |= isAlong && i + 1 == row.starts.size();
            plain.AddHit(hit);
            along.AddHit(hit, isAlong);
            EXPECT_EQ(along.direction, plain.direction) << "after hit " << i;
        }
        EXPECT_EQ(expectAlong, row.endsAlong);
    }
}

// Start gives the column that Clear and AddHit give, over any column held before: a track's column is started in a
// slot an earlier track left.
TEST(MicroPDF417RapFinder, StartIsClearThenAddHit) {
    const MicroPDF417RapHit hits[] = {
        {{5, 7}, {25, 7}, 2.0, 12, true},
        {{0, 0}, {0, 0}, 1.5, 52, false},
        {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, 0.1, 1, true},
        {{3, 3}, {13, 3}, -0.0, 0, false},
        {{-4, 9}, {6, 9}, 7.25, -3, true},
    };
    const std::vector<MicroPDF417RapHit> before[] = {
        {},
        {{{9, 0}, {29, 0}, 2.0, 12, false}, {{9, 4}, {29, 4}, 2.2, 13, true}, {{10, 8}, {30, 8}, 1.9, 13, false}},
    };
    const auto bits = [](double value) { return std::bit_cast<uint64_t>(value); };
    for (const MicroPDF417RapHit& hit : hits) {
        for (const std::vector<MicroPDF417RapHit>& held : before) {
            SCOPED_TRACE(std::to_string(hit.rowAddress) + " after " + std::to_string(held.size()) + " hits");
            MicroPDF417RapColumn added;
            MicroPDF417RapColumn started;
            for (const MicroPDF417RapHit& h : held) {
                added.AddHit(h);
                started.AddHit(h);
            }
            added.Clear();
            added.AddHit(hit);
            started.Start(hit);
            for (const auto& [a, b] : {std::pair{&added.first, &started.first}, {&added.last, &started.last}}) {
                EXPECT_EQ(a->start, b->start);
                EXPECT_EQ(a->end, b->end);
                EXPECT_EQ(bits(a->moduleWidth), bits(b->moduleWidth));
                EXPECT_EQ(a->rowAddress, b->rowAddress);
                EXPECT_EQ(a->wideFollower, b->wideFollower);
            }
            EXPECT_EQ(started.hits, added.hits);
            EXPECT_EQ(started.oneModuleHits, added.oneModuleHits);
            EXPECT_EQ(bits(started.averageModuleWidth), bits(added.averageModuleWidth));
            EXPECT_EQ(bits(started.moduleWidthSum), bits(added.moduleWidthSum));
            EXPECT_EQ(started.direction, added.direction);
            EXPECT_EQ(started.lastRowAddress, added.lastRowAddress);
            EXPECT_EQ(started.rowAddressChanges, added.rowAddressChanges);
        }
    }
}

TEST(MicroPDF417RapFinder, CornerLineOfTheDiagonalsIsScannedTwice) {
    // A RAP along the diagonal through (0, 0) at 45 degrees, and through (0, height - 1) at 315.
    const std::string runs = RunsRow("2213111111", 2);
    const int size = static_cast<int>(runs.size());
    for (int angle : {45, 315}) {
        SCOPED_TRACE("angle " + std::to_string(angle));
        OwnedBitmap bitmap = BitmapFilled(size, size, false);
        for (int i = 0; i < size; ++i) {
            Solvaren::Test::SetInk(bitmap, i, angle == 45 ? i : size - 1 - i, runs[i] == '#');
        }
        std::vector<MicroPDF417RapHit> forward;
        std::vector<MicroPDF417RapHit> backward;
        ScanMicroPDF417Raps(angle, {0, 0, size, size}, bitmap.view, 1, &forward, &backward);
        ASSERT_EQ(forward.size(), 2u);
        EXPECT_EQ(forward[0].start, forward[1].start);
        EXPECT_EQ(forward[0].start, IntPoint(0, angle == 45 ? 0 : size - 1));
        EXPECT_NEAR(forward[0].moduleWidth, 2 * 1.4142135623730951, 1e-9);
    }
}

// Each scan line by itself, through the one-line scans, in the scan's order: lines first to last and hits along the
// scan, then lines last to first with each line's hits from its end.
void ScanLineByLine(int angle, const IntRect& area, const tagBITMAP& image, int step,
                    std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    const IntRect a{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.bmWidth),
                    std::min(area.bottom, image.bmHeight)};
    std::vector<IntPoint> starts;
    const auto rows = [&] {
        for (int y = a.top; y < a.bottom; y += step) {
            starts.emplace_back(a.left, y);
        }
    };
    const auto columns = [&] {
        for (int x = a.left; x < a.right; x += step) {
            starts.emplace_back(x, a.bottom - 1);
        }
    };
    const IntPoint direction = angle == 0     ? IntPoint(1, 0)
                               : angle == 270 ? IntPoint(0, -1)
                               : angle == 45  ? IntPoint(1, 1)
                                              : IntPoint(1, -1);
    if (angle == 0 || angle == 315) {
        rows();
    }
    if (angle == 270 || angle == 315) {
        columns();
    }
    if (angle == 45) {
        for (int x = a.right - 1; x >= a.left; x -= step) {
            starts.emplace_back(x, a.top);
        }
        rows();
    }
    std::vector<std::vector<MicroPDF417RapHit>> backwardOfLine;
    for (const IntPoint& start : starts) {
        std::vector<MicroPDF417RapHit> lineBackward;
        ScanLineForRaps(start, area, image, direction, forward, &lineBackward);
        backwardOfLine.push_back(lineBackward);
    }
    for (auto line = backwardOfLine.rbegin(); line != backwardOfLine.rend(); ++line) {
        backward->insert(backward->end(), line->rbegin(), line->rend());
    }
}

void ExpectSameHits(const std::vector<MicroPDF417RapHit>& actual, const std::vector<MicroPDF417RapHit>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("hit " + std::to_string(i));
        EXPECT_EQ(actual[i].start, expected[i].start);
        EXPECT_EQ(actual[i].end, expected[i].end);
        EXPECT_EQ(actual[i].moduleWidth, expected[i].moduleWidth);
        EXPECT_EQ(actual[i].rowAddress, expected[i].rowAddress);
        EXPECT_EQ(actual[i].wideFollower, expected[i].wideFollower);
    }
}

// Columns and diagonals are cut many lines at a time; on noise (a colour change every few pixels, many chance
// RAPs) every line must still give what it gives alone, in areas of any alignment and with either polarity.
TEST(MicroPDF417RapFinder, ScanGivesTheHitsOfItsLinesOneByOne) {
    const int width = 203;
    const int height = 157;
    OwnedBitmap noise = BitmapFilled(width, height, false);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            Solvaren::Test::SetInk(noise, x, y, (seed >> 16 & 1) != 0);
        }
    }
    const std::vector<IntRect> areas = {
        {0, 0, width, height}, {13, 7, 190, 150}, {-20, -5, 70, height + 9}, {150, 0, width + 40, 20}};
    for (const bool inverted : {false, true}) {
        tagBITMAP view = noise.view;
        if (inverted) {
            view.bmType ^= kBitmapPolarity;
        }
        for (const IntRect& area : areas) {
            for (const int angle : {0, 270, 45, 315}) {
                for (const int step : {1, 3}) {
                    SCOPED_TRACE("area " + std::to_string(area.left) + "," + std::to_string(area.top) + " angle " +
                                 std::to_string(angle) + " step " + std::to_string(step) +
                                 (inverted ? " inverted" : ""));
                    std::vector<MicroPDF417RapHit> forward;
                    std::vector<MicroPDF417RapHit> backward;
                    ScanMicroPDF417Raps(angle, area, view, step, &forward, &backward);
                    std::vector<MicroPDF417RapHit> lineForward;
                    std::vector<MicroPDF417RapHit> lineBackward;
                    ScanLineByLine(angle, area, view, step, &lineForward, &lineBackward);
                    EXPECT_FALSE(lineForward.empty());
                    EXPECT_FALSE(lineBackward.empty());
                    ExpectSameHits(forward, lineForward);
                    ExpectSameHits(backward, lineBackward);
                }
            }
        }
    }
}

// Strips of lines down, up and along both diagonals, cut at once, give the runs of each line walked pixel by pixel:
// images whose rows hold fewer than eight bytes, about one word or several, with diagonals whose row words reach
// past the row's start or its end, and rows whose last byte is padding. One cutter serves every image in turn, so
// its room is reused with what longer and shorter lines left in it.
TEST(MicroPDF417RapFinder, StripCutsAreThePixelWalksOfTheirLines) {
    std::size_t bounds = 0;
    StripCutter strip;
    for (const int width : {5, 40, 63, 64, 65, 71, 72, 130, 203}) {
        for (const int height : {37, 12, 90}) {
            OwnedBitmap noise = BitmapFilled(width, height, false);
            uint32_t seed = static_cast<uint32_t>(width) * 7919u;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    seed = seed * 1103515245u + 12345u;
                    Solvaren::Test::SetInk(noise, x, y, (seed >> 16 & 3) != 0);
                }
            }
            const IntRect area{0, 0, width, height};
            for (const IntPoint direction : {IntPoint(0, 1), IntPoint(0, -1), IntPoint(1, 1), IntPoint(1, -1)}) {
                // Lines from every pixel of the first row or column the direction leaves, in strips of neighbours.
                std::vector<IntPoint> starts;
                const int firstY = direction.y > 0 ? 0 : height - 1;
                for (int x = direction.x == 0 ? 0 : -height + 1; x < width; ++x) {
                    // A diagonal starting left of the image enters it on its first column.
                    const int y = x >= 0 ? firstY : firstY - x * direction.y;
                    starts.emplace_back(std::max(x, 0), y);
                }
                std::vector<int32_t> room;
                for (std::size_t first = 0; first < starts.size(); first += StripCutter::kLines) {
                    const std::size_t n = std::min(StripCutter::kLines, starts.size() - first);
                    const std::span<const IntPoint> part(starts.data() + first, n);
                    int64_t spacing = 0;
                    bool oneStrip = true;
                    for (std::size_t j = 1; j < n; ++j) {
                        oneStrip = oneStrip && StripCutter::Continues(direction, part[j - 1], part[j], j, &spacing);
                    }
                    if (!oneStrip) {
                        continue;
                    }
                    strip.Cut(noise.view, direction, area, part);
                    for (std::size_t j = 0; j < n; ++j) {
                        const CutRuns cut = strip.Runs(j, part[j]);
                        const std::vector<int32_t> stripBounds(cut.bounds.begin(), cut.bounds.end());
                        const CutRuns walked = CutLine(noise.view, part[j], direction, area, room);
                        EXPECT_EQ(stripBounds, std::vector<int32_t>(walked.bounds.begin(), walked.bounds.end()))
                            << "width " << width << " height " << height << " direction " << direction.x << ","
                            << direction.y << " start " << part[j].x << "," << part[j].y;
                        EXPECT_EQ(cut.firstInk, walked.firstInk);
                        bounds += stripBounds.size();
                    }
                }
            }
        }
    }
    EXPECT_GT(bounds, 10000u);
}

// The scan against the lines from the runs the scan along them kept: the hits of a fresh cut, whether every line was
// kept, the budget ran out part way or at once, or what is kept belongs to another scan (then the lines are cut).
TEST(MicroPDF417RapFinder, ScanAgainstFromKeptRunsGivesTheHitsOfAFreshCut) {
    const int width = 203;
    const int height = 157;
    OwnedBitmap noise = BitmapFilled(width, height, false);
    uint32_t seed = 777;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Sparse ink in the top half, dense at the bottom: lines of very different run counts.
            Solvaren::Test::SetInk(noise, x, y, (seed >> 16) % (y < height / 2 ? 7u : 2u) == 0);
        }
    }
    struct Keeping {
        const char* name;
        int64_t budget;
        // The scan along keeps at another angle, area or step than the scan against reads.
        bool otherScan;
    };
    const Keeping keepings[] = {
        {"everything kept", int64_t{1} << 30, false},
        {"nothing fits", 0, false},
        {"budget ends part way", 6000, false},
        {"kept for another scan", int64_t{1} << 30, true},
    };
    const std::vector<IntRect> areas = {{0, 0, width, height}, {13, 7, 190, 150}, {-20, -5, 70, height + 9}};
    for (const Keeping& keeping : keepings) {
        for (const IntRect& area : areas) {
            for (const int angle : {0, 270, 45, 315, 90}) {
                for (const int step : {1, 3}) {
                    SCOPED_TRACE(std::string(keeping.name) + " area " + std::to_string(area.left) + "," +
                                 std::to_string(area.top) + " angle " + std::to_string(angle) + " step " +
                                 std::to_string(step));
                    std::vector<MicroPDF417RapHit> forward;
                    std::vector<MicroPDF417RapHit> backward;
                    ScanMicroPDF417Raps(angle, area, noise.view, step, &forward, &backward);
                    EXPECT_EQ(backward.empty(), angle == 90);

                    MicroPDF417ScanRuns kept(keeping.budget);
                    std::vector<MicroPDF417RapHit> keptForward;
                    MicroPDF417RapCollector along(&keptForward);
                    const int alongStep = keeping.otherScan ? step + 1 : step;
                    ScanMicroPDF417RapsInto(angle, area, noise.view, alongStep, false, along, Solvaren::kVectorBuild,
                                            &kept);
                    if (!keeping.otherScan) {
                        ExpectSameHits(keptForward, forward);
                    }
                    std::vector<MicroPDF417RapHit> keptBackward;
                    MicroPDF417RapCollector against(&keptBackward);
                    ScanMicroPDF417RapsInto(angle, area, noise.view, step, true, against, Solvaren::kVectorBuild,
                                            &kept);
                    ExpectSameHits(keptBackward, backward);
                    // A second scan against reads the same kept lines again.
                    std::vector<MicroPDF417RapHit> again;
                    MicroPDF417RapCollector twice(&again);
                    ScanMicroPDF417RapsInto(angle, area, noise.view, step, true, twice, Solvaren::kVectorBuild, &kept);
                    ExpectSameHits(again, backward);
                }
            }
        }
    }
}

int Wrapped(int address) {
    return (address - 1) % 52 + 1;
}

// The finder at angle 0 on zint symbols of every variant, upright and turned half a circle.
TEST(MicroPDF417RapFinder, ZintSymbolsOfEveryVariant) {
    // Symbols where a few rows inside the left RAPs and first codewords read as RAPs of consecutive addresses, so
    // that tracking keeps a short column of them too.
    std::vector<std::string> withInnerColumns;
    for (const Solvaren::Test::MicroPDF417VariantCase& variantCase : Solvaren::Test::MicroPDF417VariantSweep()) {
        const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump = Solvaren::Test::ReadMicroPDF417Dump(
            Solvaren::Test::MicroPDF417Args(variantCase.columns, variantCase.characters));
        ASSERT_EQ(dump.size(), static_cast<std::size_t>(variantCase.rows));
        // Rows whose first codeword begins with a one-module bar: the left RAPs' followers.
        int narrowFirstBars = 0;
        for (const Solvaren::Test::MicroPDF417DumpRow& row : dump) {
            narrowFirstBars += row.Codewords().front()->widths[0] == '1';
        }
        const double narrowShare = static_cast<double>(narrowFirstBars) / variantCase.rows;
        if (variantCase.columns == 4 && variantCase.rows == 6) {
            EXPECT_EQ(narrowFirstBars, 5);
        }
        for (const char* scale : {"1", "1.5"}) {
            for (bool turned : {false, true}) {
                const Solvaren::Test::MicroPDF417ZintImage symbol = Solvaren::Test::MakeMicroPDF417ZintImage(
                    variantCase, scale, "micropdf417-finder",
                    turned ? std::vector<std::string>{"--rotate=180"} : std::vector<std::string>{});
                SCOPED_TRACE(symbol.name);
                const Solvaren::Test::ImageView& image = symbol.image;
                const IntRect box = symbol.box;
                const int module = symbol.module;
                const IntRect area{0, 0, image.view.bmWidth, image.view.bmHeight};
                std::vector<MicroPDF417RapHit> forward;
                std::vector<MicroPDF417RapHit> backward;
                ScanMicroPDF417Raps(0, area, image.view, 1, &forward, &backward);
                const int angle = turned ? 180 : 0;
                std::vector<MicroPDF417RapColumn> columns;
                ASSERT_TRUE(TrackMicroPDF417RapColumns(angle, area, turned ? backward : forward, &columns));
                std::vector<MicroPDF417RapLine> lines;
                BuildMicroPDF417RapLines(image.view, angle, turned, columns, &lines);

                // The left RAPs begin at the symbol's outer edge, the right RAPs end before the final bar.
                const int leftEdge = turned ? box.right : box.left;
                const int rightEdge = turned ? box.left + module : box.right - module;
                const MicroPDF417RapColumn* left = nullptr;
                const MicroPDF417RapColumn* right = nullptr;
                std::vector<const MicroPDF417RapColumn*> inner;
                for (const MicroPDF417RapColumn& column : columns) {
                    EXPECT_GE(column.rowAddressChanges, 3);
                    const int outerX = column.first.start.x + (turned ? -1 : 0);
                    const int innerX = column.first.end.x + (turned ? 0 : -1);
                    if (outerX == leftEdge) {
                        left = &column;
                    } else if (innerX == rightEdge) {
                        right = &column;
                    } else {
                        inner.push_back(&column);
                    }
                }
                ASSERT_NE(left, nullptr);
                ASSERT_NE(right, nullptr);
                if (!inner.empty() && !turned && std::string(scale) == "1") {
                    withInnerColumns.push_back(std::to_string(variantCase.columns) + "x" +
                                               std::to_string(variantCase.rows));
                }
                for (const MicroPDF417RapColumn* column : inner) {
                    EXPECT_TRUE(PtInRect(&box, column->first.start) && PtInRect(&box, column->last.end));
                    EXPECT_LT(3 * column->hits, left->hits);
                }
                EXPECT_EQ(left->first.rowAddress, dump.front().LeftRap().value);
                EXPECT_EQ(left->last.rowAddress, dump.back().LeftRap().value);
                EXPECT_EQ(right->first.rowAddress, dump.front().RightRap().value);
                EXPECT_EQ(right->last.rowAddress, Wrapped(dump.front().RightRap().value + variantCase.rows - 1));
                EXPECT_EQ(right->oneModuleHits, right->hits);
                EXPECT_DOUBLE_EQ(left->oneModuleHits, narrowShare * left->hits);

                const auto linesOf = [&](const MicroPDF417RapColumn& column) {
                    std::vector<MicroPDF417RapLine> found;
                    for (const MicroPDF417RapLine& line : lines) {
                        if (line.hits == column.hits &&
                            (line.start.x == (turned ? column.first.start.x - 1 : column.first.start.x) ||
                             line.start.x == (turned ? column.first.end.x : column.first.end.x - 1))) {
                            found.push_back(line);
                        }
                    }
                    return found;
                };
                const std::vector<MicroPDF417RapLine> rightLines = linesOf(*right);
                ASSERT_EQ(rightLines.size(), 1u);
                EXPECT_FALSE(rightLines[0].leadingEdge);
                const std::vector<MicroPDF417RapLine> leftLines = linesOf(*left);
                const bool leadingExpected = narrowShare < 0.7;
                const bool trailingExpected = narrowShare > 0.5;
                ASSERT_EQ(leftLines.size(), std::size_t{leadingExpected} + std::size_t{trailingExpected});
                EXPECT_EQ(leftLines.front().leadingEdge, leadingExpected);
                // The RAP columns' lines run along the symbol's height, give or take a module.
                std::vector<MicroPDF417RapLine> edgeLines = leftLines;
                edgeLines.insert(edgeLines.end(), rightLines.begin(), rightLines.end());
                std::size_t innerLines = 0;
                for (const MicroPDF417RapColumn* column : inner) {
                    bool leading = false;
                    bool trailing = false;
                    column->Classify(&leading, &trailing);
                    innerLines += std::size_t{leading} + std::size_t{trailing};
                }
                EXPECT_EQ(lines.size(), edgeLines.size() + innerLines);
                for (const MicroPDF417RapLine& line : edgeLines) {
                    SCOPED_TRACE("line from (" + std::to_string(line.start.x) + ", " + std::to_string(line.start.y) +
                                 ")");
                    const int top = std::min(line.start.y, line.end.y);
                    const int bottom = std::max(line.start.y, line.end.y);
                    EXPECT_LE(std::abs(top - box.top), module);
                    EXPECT_LE(std::abs(bottom - box.bottom), module);
                    EXPECT_EQ(line.start.x, line.end.x);
                    EXPECT_NEAR(line.moduleWidth, module, 0.01);
                }
            }
        }
    }
    if (!Solvaren::Test::kSanitizerBuild) {
        EXPECT_EQ(withInnerColumns, std::vector<std::string>{"4x38"});
    }
}

TEST(MicroPDF417RapFinder, HostileImages) {
    const std::vector<OwnedBitmap> images =
        Solvaren::Test::HostileBitmaps(Solvaren::Test::kSanitizerBuild ? 500 : 2000);
    for (const OwnedBitmap& image : images) {
        const int width = image.view.bmWidth;
        const int height = image.view.bmHeight;
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const IntRect whole{0, 0, width, height};
        // Areas past the image, huge and inverted; steps that do not advance; angles the scan does not take.
        const std::vector<std::tuple<IntRect, int, int>> odd = {
            {{-100, -100, width + 100, height + 100}, 0, 1},
            {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 270, 1},
            {{width, height, 0, 0}, 0, 1},
            {whole, 0, 0},
            {whole, 45, -3},
            {whole, 90, 1},
            {whole, 7, 1},
        };
        std::vector<std::tuple<IntRect, int, int>> runs = {
            {whole, 0, 1}, {whole, 45, 1}, {whole, 270, 1}, {whole, 315, 1}};
        if (width * height < 100000) {
            runs.insert(runs.end(), odd.begin(), odd.end());
        }
        for (const auto& [area, angle, step] : runs) {
            SCOPED_TRACE("angle " + std::to_string(angle) + ", step " + std::to_string(step));
            std::vector<MicroPDF417RapHit> forward;
            std::vector<MicroPDF417RapHit> backward;
            ScanMicroPDF417Raps(angle, area, image.view, step, &forward, &backward);
            if (step < 1 || (angle != 0 && angle != 45 && angle != 270 && angle != 315)) {
                EXPECT_TRUE(forward.empty());
                EXPECT_TRUE(backward.empty());
            }
            for (const auto& [hits, trackAngle, reversed] :
                 {std::tuple{&forward, angle, false}, std::tuple{&backward, (angle + 180) % 360, true}}) {
                for (const MicroPDF417RapHit& hit : *hits) {
                    EXPECT_GE(hit.rowAddress, 1);
                    EXPECT_LE(hit.rowAddress, 52);
                }
                std::vector<MicroPDF417RapColumn> columns;
                TrackMicroPDF417RapColumns(trackAngle, area, *hits, &columns);
                std::vector<MicroPDF417RapLine> lines;
                BuildMicroPDF417RapLines(image.view, trackAngle, reversed, columns, &lines);
                for (const MicroPDF417RapColumn& column : columns) {
                    EXPECT_GE(column.rowAddressChanges, 3);
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
