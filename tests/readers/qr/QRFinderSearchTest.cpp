#include "readers/qr/QRFinderSearch.h"

#include "FailingAllocation.h"
#include "QRFinderPaint.h"
#include "QRFinderScans.h"
#include "core/ProcessClock.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/ExpiringClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::FinderHitGroup;
using Solvaren::QRFinderTemplate;
using Solvaren::QRPositionLocator;
using Solvaren::Test::PaintFinder;
using Solvaren::Test::PaintTurnedFinder;

ReaderSettings WholeArea(const tagBITMAP& image, int inkColor = 1) {
    ReaderSettings settings;
    settings.InkColor = inkColor;
    settings.Area = IntRect{0, 0, image.bmWidth - 1, image.bmHeight - 1};
    return settings;
}

struct Hits {
    std::vector<FinderPatternCandidate> rows;
    std::vector<FinderPatternCandidate> columns;
};

Hits Scan(const tagBITMAP& image, const ReaderSettings& settings) {
    Hits hits;
    Solvaren::Test::ScanRows(settings, image, &hits.rows);
    Solvaren::Test::ScanColumns(settings, image, &hits.columns);
    return hits;
}

// A hit of a clean finder crossed at (x, y): modules of the given size, along a row or down a column.
FinderPatternCandidate Hit(int x, int y, int module, bool row, int colour = 1) {
    FinderPatternCandidate hit;
    hit.colour = colour;
    hit.length = {module, module, 3 * module, module, module};
    hit.total = 7 * module;
    hit.module = module;
    hit.moduleReal = module;
    const auto at = [&](int along) { return row ? IntPoint(x + along, y) : IntPoint(x, y + along); };
    hit.firstRunStart = at(0);
    hit.firstRunEnd = at(module - 1);
    hit.lastRunStart = at(6 * module);
    hit.lastRunEnd = at(7 * module - 1);
    return hit;
}

std::vector<FinderHitGroup> Group(Hits& hits, std::vector<bool>* matched = nullptr) {
    std::vector<FinderHitGroup> groups;
    std::vector<bool> flags;
    Solvaren::GroupFinderHits(&groups, hits.rows, hits.columns, matched ? matched : &flags);
    return groups;
}

// One finder at (10, 10) on a white image, with the hits and groups of the whole image.
struct OneFinder {
    OwnedBitmap image;
    Hits hits;
    std::vector<FinderHitGroup> groups;
};

OneFinder PaintOneFinder(int width, int height, int moduleWidth, int moduleHeight) {
    OneFinder finder{Solvaren::Test::BitmapFilled(width, height, false), {}, {}};
    PaintFinder(finder.image, 10, 10, moduleWidth, moduleHeight);
    finder.hits = Scan(finder.image.view, WholeArea(finder.image.view));
    finder.groups = Group(finder.hits);
    return finder;
}

TEST(QRFinderSearch, CleanFinderGivesOneGroupAndOneLocator) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 60, false);
    PaintFinder(image, 10, 12, 4, 4);
    const ReaderSettings settings = WholeArea(image.view);
    Hits hits = Scan(image.view, settings);
    std::vector<bool> matched;
    const std::vector<FinderHitGroup> groups = Group(hits, &matched);
    ASSERT_EQ(groups.size(), 1u);
    // Every row and column through the core: 12 of each.
    EXPECT_EQ(groups[0].rows.size(), 12u);
    EXPECT_EQ(groups[0].columns.size(), 12u);
    EXPECT_TRUE(std::is_sorted(groups[0].rows.begin(), groups[0].rows.end()));
    EXPECT_EQ(std::count(matched.begin(), matched.end(), true), 12);
    EXPECT_EQ(Solvaren::FinderHitGroupCentre(hits.rows, hits.columns, groups[0]), IntPoint(23, 25));

    ReaderQR reader(nullptr);
    reader.FindLocators(settings, image.view);
    const auto& locators = reader.Locators().locators;
    ASSERT_EQ(locators.size(), 1u);
    const std::array<IntPoint, 4> corners{IntPoint(10, 12), IntPoint(37, 12), IntPoint(37, 39), IntPoint(10, 39)};
    EXPECT_EQ(locators[0].corners, corners);
    EXPECT_EQ(locators[0].center, IntPoint(23, 25));
    EXPECT_EQ(locators[0].color, 1);
}

TEST(QRFinderSearch, GroupsNeedThreeHitsOfEachKind) {
    struct Row {
        std::string name;
        int rows;
        int columns;
        std::size_t groups;
    };
    const std::vector<Row> table{
        {"three and three", 3, 3, 1},
        {"two column hits", 3, 2, 0},
        {"two row hits", 2, 3, 0},
        {"no column hit", 5, 0, 0},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // A module-4 finder at (100, 100): its core covers rows and columns 108 .. 119.
        Hits hits;
        for (int i = 0; i < row.rows; ++i) {
            hits.rows.push_back(Hit(100, 110 + i, 4, true));
        }
        for (int i = 0; i < row.columns; ++i) {
            hits.columns.push_back(Hit(110 + i, 100, 4, false));
        }
        std::vector<bool> matched;
        const std::vector<FinderHitGroup> groups = Group(hits, &matched);
        EXPECT_EQ(groups.size(), row.groups);
        EXPECT_EQ(std::count(matched.begin(), matched.end(), true), row.columns > 0 ? row.rows : 0);
    }
}

TEST(QRFinderSearch, CrossingNeedsTheCentreRunsAndSimilarSizes) {
    struct Row {
        std::string name;
        FinderPatternCandidate column;
        bool crosses;
    };
    const FinderPatternCandidate row = Hit(100, 110, 4, true);
    const std::vector<Row> table{
        {"through the core", Hit(108, 100, 4, false), true},
        {"last column of the core", Hit(119, 100, 4, false), true},
        {"just right of the core", Hit(120, 100, 4, false), false},
        {"row above the column's core", Hit(110, 103, 4, false), false},
        {"row on the column's core's first row", Hit(110, 102, 4, false), true},
        {"twice the size", Hit(108, 90, 8, false), true},
        {"more than twice the size", Hit(110, 80, 9, false), false},
    };
    for (const Row& entry : table) {
        SCOPED_TRACE(entry.name);
        Hits hits{{row}, {entry.column}};
        std::vector<bool> matched;
        Group(hits, &matched);
        ASSERT_EQ(matched.size(), 1u);
        EXPECT_EQ(matched[0], entry.crosses);
    }
}

TEST(QRFinderSearch, ThinningDropsTheMostFrequentModuleSizes) {
    Hits hits;
    for (int i = 0; i < 12000; ++i) {
        hits.rows.push_back(Hit(i % 500, i / 500, 3, true));
    }
    for (int i = 0; i < 4; ++i) {
        hits.rows.push_back(Hit(600, 30 + i, 5, true));
    }
    // Column hits of size 3 go with the rows of that size.
    for (int i = 0; i < 10; ++i) {
        hits.columns.push_back(Hit(700 + i, 0, 3, false));
    }
    hits.columns.push_back(Hit(800, 0, 4, false));
    Group(hits);
    ASSERT_EQ(hits.rows.size(), 4u);
    for (const FinderPatternCandidate& hit : hits.rows) {
        EXPECT_EQ(hit.module, 5);
    }
    ASSERT_EQ(hits.columns.size(), 1u);
    EXPECT_EQ(hits.columns[0].module, 4);
}

TEST(QRFinderSearch, ThinningTakesTheSmallerOfTwoEquallyFrequentSizes) {
    Hits hits;
    for (int i = 0; i < 6000; ++i) {
        hits.rows.push_back(Hit(0, i, 4, true));
        hits.columns.push_back(Hit(i, 0, 3, false));
    }
    for (int i = 0; i < 4000; ++i) {
        hits.columns.push_back(Hit(7000 + i, 0, 5, false));
    }
    hits.rows.push_back(Hit(0, 7000, 6, true));
    // 6,000 each of sizes 3 and 4: size 3 goes first, which leaves 6,001 rows and 4,000 columns.
    Group(hits);
    EXPECT_EQ(hits.rows.size(), 6001u);
    EXPECT_EQ(hits.columns.size(), 4000u);
}

TEST(QRFinderSearch, UnionFindRootCompressesThePath) {
    std::vector<int> parent{0, 0, 1, 2, 3};
    EXPECT_EQ(Solvaren::UnionFindRoot(parent, 4), 0);
    EXPECT_EQ(parent, (std::vector<int>{0, 0, 0, 0, 0}));
}

// A finder turned by 45 degrees: its group's fitted lines end at the diamond's tips, and the contour check confirms
// it with corners at the same tips. Its cross scans run diagonally, 6 / sqrt(2) pixel steps a module.
TEST(QRFinderSearch, TurnedFinderGivesAGroupAndACheckedLocator) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(120, 120, false);
    PaintTurnedFinder(image, 60, 60, 6, 45);
    const ReaderSettings settings = WholeArea(image.view);
    // The diamond's tips lie 21 sqrt(2) = 29.7 px from the centre: top, right, bottom, left.
    const std::array<IntPoint, 4> tips{IntPoint(60, 30), IntPoint(90, 60), IntPoint(60, 90), IntPoint(30, 60)};
    const auto expectTips = [&tips](const std::array<IntPoint, 4>& corners) {
        for (const IntPoint& tip : tips) {
            const bool near = std::any_of(corners.begin(), corners.end(),
                                          [&tip](const IntPoint& c) { return PointDistance(c, tip) <= 3; });
            EXPECT_TRUE(near) << tip.x << "," << tip.y;
        }
    };

    Hits hits = Scan(image.view, settings);
    const std::vector<FinderHitGroup> groups = Group(hits);
    ASSERT_EQ(groups.size(), 1u);
    std::array<IntPoint, 4> fitted;
    ASSERT_TRUE(
        Solvaren::FitFinderCorners(hits.rows, hits.columns, groups[0], &fitted[0], &fitted[1], &fitted[2], &fitted[3]));
    expectTips(fitted);

    ReaderQR reader(nullptr);
    reader.FindLocators(settings, image.view);
    const auto& locators = reader.Locators().locators;
    ASSERT_EQ(locators.size(), 1u);
    const QRPositionLocator& locator = locators[0];
    expectTips(locator.corners);
    EXPECT_LE(PointDistance(locator.center, IntPoint(60, 60)), 2);
    EXPECT_NEAR(locator.moduleWidth, 6 / std::sqrt(2.0), 0.25);
    EXPECT_NEAR(locator.moduleHeight, 6 / std::sqrt(2.0), 0.25);
}

// A finder whose modules are 6 px wide and 5 px high: its quadrilateral is too oblong on its own.
TEST(QRFinderSearch, OblongFinderNeedsAnEarlierLocatorOfTheSameRatio) {
    const OneFinder finder = PaintOneFinder(80, 70, 6, 5);
    const Hits& hits = finder.hits;
    const std::vector<FinderHitGroup>& groups = finder.groups;
    ASSERT_EQ(groups.size(), 1u);
    IntPoint c0, c1, c2, c3;
    ASSERT_TRUE(Solvaren::FitFinderCorners(hits.rows, hits.columns, groups[0], &c0, &c1, &c2, &c3));
    const double ratio =
        (PointDistance(c0, c1) + PointDistance(c2, c3)) / (PointDistance(c3, c0) + PointDistance(c1, c2));
    ASSERT_GT(ratio, 1.1);
    ASSERT_LT(ratio, 1.3);

    // An earlier locator far away, of the given ratio.
    const auto earlier = [](double r) {
        QRPositionLocator locator;
        locator.corners = {IntPoint(1000, 1000), IntPoint(1010, 1000), IntPoint(1010, 1010), IntPoint(1000, 1010)};
        locator.SetBoundsFromCorners(locator.corners[0], locator.corners[1], locator.corners[2], locator.corners[3]);
        locator.moduleWidth = r;
        locator.moduleHeight = 1;
        return locator;
    };
    struct Row {
        std::string name;
        std::vector<QRPositionLocator> before;
        std::size_t after;
    };
    const std::vector<Row> table{
        {"alone", {}, 0},
        {"an earlier ratio 0.009 above", {earlier(ratio + 0.009)}, 2},
        {"an earlier ratio 0.009 below", {earlier(ratio - 0.009)}, 2},
        {"an earlier ratio 0.011 away", {earlier(ratio + 0.011)}, 1},
        {"an earlier square locator", {earlier(1.0)}, 1},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<QRPositionLocator> locators = row.before;
        Solvaren::AcceptFinderGroups(groups, hits.rows, hits.columns, locators);
        EXPECT_EQ(locators.size(), row.after);
    }
}

TEST(QRFinderSearch, GroupInsideAnEarlierLocatorIsSkipped) {
    const OneFinder finder = PaintOneFinder(60, 60, 4, 4);
    const Hits& hits = finder.hits;
    const std::vector<FinderHitGroup>& groups = finder.groups;
    ASSERT_EQ(groups.size(), 1u);
    QRPositionLocator cover;
    cover.SetBoundsFromCorners(IntPoint(20, 20), IntPoint(25, 20), IntPoint(25, 25), IntPoint(20, 25));
    cover.moduleWidth = cover.moduleHeight = 1;
    std::vector<QRPositionLocator> locators{cover};
    Solvaren::AcceptFinderGroups(groups, hits.rows, hits.columns, locators);
    EXPECT_EQ(locators.size(), 1u);
    EXPECT_TRUE(Solvaren::IsInsideLocatorBounds(locators, IntPoint(25, 25)));
    EXPECT_FALSE(Solvaren::IsInsideLocatorBounds(locators, IntPoint(26, 25)));
}

OwnedBitmap Noise(int width, int height, unsigned seed) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false);
    std::mt19937 random(seed);
    for (uint8_t& byte : image.bits) {
        byte = static_cast<uint8_t>(random());
    }
    return image;
}

// Noise of random cells, each sx x sy pixels: coarse cells give runs long enough for wide finder windows and
// for joins of broken modules.
OwnedBitmap CellNoise(int width, int height, unsigned seed, int sx, int sy) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false);
    std::mt19937 random(seed);
    std::vector<bool> cells(static_cast<std::size_t>((width / sx + 1) * (height / sy + 1)));
    for (auto&& cell : cells) {
        cell = (random() & 1) != 0;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Solvaren::Test::SetInk(image, x, y, cells[static_cast<std::size_t>((y / sy) * (width / sx + 1) + x / sx)]);
        }
    }
    return image;
}

TEST(QRFinderSearch, HitsStartWithTheInkColourOnly) {
    const OwnedBitmap image = Noise(300, 200, 37);
    struct Row {
        int inkColor;
        bool clear;
        bool set;
    };
    for (const Row& row : {Row{1, true, false}, Row{2, false, true}, Row{0, true, true}}) {
        SCOPED_TRACE("ink colour " + std::to_string(row.inkColor));
        const Hits hits = Scan(image.view, WholeArea(image.view, row.inkColor));
        for (const auto* list : {&hits.rows, &hits.columns}) {
            ASSERT_FALSE(list->empty());
            const auto ofColour = [list](int colour) {
                return std::any_of(list->begin(), list->end(),
                                   [colour](const FinderPatternCandidate& h) { return h.colour == colour; });
            };
            EXPECT_EQ(ofColour(1), row.clear);
            EXPECT_EQ(ofColour(2), row.set);
        }
    }
}

// Every field of two hit lists alike, entry by entry.
void ExpectSameHits(const std::vector<FinderPatternCandidate>& got, const std::vector<FinderPatternCandidate>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].colour, want[i].colour);
        EXPECT_EQ(got[i].length, want[i].length);
        EXPECT_EQ(got[i].firstRunStart, want[i].firstRunStart);
        EXPECT_EQ(got[i].firstRunEnd, want[i].firstRunEnd);
        EXPECT_EQ(got[i].lastRunStart, want[i].lastRunStart);
        EXPECT_EQ(got[i].lastRunEnd, want[i].lastRunEnd);
        EXPECT_EQ(got[i].total, want[i].total);
        EXPECT_EQ(got[i].module, want[i].module);
        EXPECT_EQ(got[i].moduleReal, want[i].moduleReal);
    }
}

// The row scan finds what a per-row run scan with broken runs joined finds: on fine noise, and on coarse noise
// whose runs pass the finder test and join often. A row that repeats the one scanned before takes its hits: cells
// taller than a pixel repeat rows, specks left of the area change a row in a byte the area shares or in one it
// does not, and a pattern in the area's last byte changes rows there only.
TEST(QRFinderSearch, RowScanMatchesPerRowRuns) {
    struct Row {
        const char* name;
        OwnedBitmap image;
    };
    Row rows[] = {{"noise", Noise(203, 150, 9)},
                  {"cells of 3", CellNoise(403, 90, 11, 3, 1)},
                  {"cells of 7", CellNoise(900, 60, 12, 7, 1)},
                  {"cells of 13 with specks", CellNoise(1200, 40, 13, 13, 1)},
                  {"cells of 7 x 9", CellNoise(900, 90, 14, 7, 9)},
                  {"cells of 5 x 30 with specks left of the area", CellNoise(403, 120, 15, 5, 30)}};
    // Cells of 13 pixels split by single specks: a module broken into three runs.
    for (int y = 0; y < 40; ++y) {
        for (int x = 6; x < 1200; x += 13) {
            Solvaren::Test::SetInk(rows[3].image, x, y, y % 2 == 0);
        }
    }
    for (int y = 0; y < 120; ++y) {
        Solvaren::Test::SetInk(rows[5].image, y % 7, y, y % 3 != 0);
        Solvaren::Test::SetInk(rows[5].image, 9 + y % 4, y, y % 5 == 0);
        // A one-pixel finder pattern in the area's last byte (pixels 384 .. 391) on every fourth row, with pixel 383
        // clear, so that the rows around differ there only.
        for (int x = 383; x <= 391; ++x) {
            Solvaren::Test::SetInk(rows[5].image, x, y, y % 4 == 0 && x != 383 && x != 385 && x != 389 && x != 391);
        }
    }
    for (Row& row : rows) {
        PaintFinder(row.image, 40, 4, 4, 4);
        for (const int inkColor : {0, 1, 2}) {
            SCOPED_TRACE(std::string(row.name) + ", ink colour " + std::to_string(inkColor));
            const tagBITMAP& image = row.image.view;
            const IntRect area{13, 7, image.bmWidth - 12, image.bmHeight - 2};
            ReaderSettings settings;
            settings.Area = area;
            settings.InkColor = inkColor;
            std::vector<FinderPatternCandidate> hits;
            Solvaren::Test::ScanRows(settings, image, &hits);
            std::vector<FinderPatternCandidate> expected;
            RunProfile profile;
            for (int y = area.top; y <= area.bottom; ++y) {
                ASSERT_EQ(profile.ScanRow(image, area.left, y, area.right - area.left + 1), 0);
                profile.JoinBrokenRuns(inkColor == 0 ? 0 : inkColor == 2 ? 2 : 1);
                const FinderPatternRange range(&profile, inkColor, inkColor == 0 ? 1 : 2);
                for (auto it = range.begin(); it != range.end(); ++it) {
                    expected.push_back(*it);
                }
            }
            EXPECT_GT(expected.size(), 0u);
            ExpectSameHits(hits, expected);
        }
    }
}

// The hits kept from packed scans are the full scans' hits after the grouping thinned them: on noise pages
// with more hits than the grouping takes, and on one too wide for 16-bit coordinates.
TEST(QRFinderSearch, KeptHitsAreTheThinnedFullScans) {
    struct Row {
        const char* name;
        int width;
        int height;
        unsigned seed;
        bool thinned;
    };
    for (const Row& row : {Row{"thinned", 1400, 1200, 3, true}, Row{"few hits", 300, 200, 4, false},
                           Row{"wider than 16 bits", 65600, 48, 5, true}}) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Noise(row.width, row.height, row.seed);
        PaintFinder(image, 40, 10, 3, 3);
        const ReaderSettings settings = WholeArea(image.view);
        Hits full = Scan(image.view, settings);
        const std::size_t scanned = std::max(full.rows.size(), full.columns.size());
        Group(full);
        ASSERT_EQ(scanned > Solvaren::kMaximumFinderHits, row.thinned);
        Hits kept;
        ReaderQR::ScanKeptHits(settings, image.view, &kept.rows, &kept.columns);
        for (const auto& [got, want] : {std::pair{&kept.rows, &full.rows}, std::pair{&kept.columns, &full.columns}}) {
            ExpectSameHits(*got, *want);
        }
    }
}

// The byte-compare column scan finds what a per-column run scan finds, also in an area that starts and ends
// inside a byte, on fine noise and on coarse noise whose runs pass the finder test often.
TEST(QRFinderSearch, ColumnScanMatchesPerColumnRuns) {
    struct Row {
        const char* name;
        OwnedBitmap image;
    };
    Row rows[] = {{"noise", Noise(203, 150, 5)},
                  {"cells of 3", CellNoise(203, 400, 6, 1, 3)},
                  {"cells of 7", CellNoise(150, 900, 7, 1, 7)}};
    for (Row& row : rows) {
        PaintFinder(row.image, 40, 40, 4, 4);
        PaintFinder(row.image, 100, 60, 3, 5);
        const tagBITMAP& image = row.image.view;
        for (const IntRect area : {IntRect{0, 0, image.bmWidth - 1, image.bmHeight - 1},
                                   IntRect{13, 7, image.bmWidth - 13, image.bmHeight - 10}}) {
            for (const int inkColor : {0, 1, 2}) {
                SCOPED_TRACE(std::string(row.name) + ", area left " + std::to_string(area.left) + ", ink colour " +
                             std::to_string(inkColor));
                ReaderSettings settings;
                settings.Area = area;
                settings.InkColor = inkColor;
                std::vector<FinderPatternCandidate> columns;
                Solvaren::Test::ScanColumns(settings, image, &columns);
                std::vector<FinderPatternCandidate> expected;
                RunProfile profile;
                for (int x = area.left; x <= area.right; ++x) {
                    ASSERT_EQ(profile.ScanColumn(image, x, area.top, area.bottom - area.top + 1), 0);
                    const FinderPatternRange range(&profile, inkColor, inkColor == 0 ? 1 : 2);
                    for (auto it = range.begin(); it != range.end(); ++it) {
                        expected.push_back(*it);
                    }
                }
                ExpectSameHits(columns, expected);
            }
        }
    }
}

TEST(QRFinderSearch, FitStopsWhenTheDeadlinePasses) {
    const OneFinder finder = PaintOneFinder(60, 60, 4, 4);
    const Hits& hits = finder.hits;
    const std::vector<FinderHitGroup>& groups = finder.groups;
    ASSERT_EQ(groups.size(), 1u);
    IntPoint c0, c1, c2, c3;
    bool timedOut = true;
    ASSERT_TRUE(Solvaren::FitFinderCorners(hits.rows, hits.columns, groups[0], &c0, &c1, &c2, &c3, Solvaren::Deadline(),
                                           &timedOut));
    EXPECT_FALSE(timedOut);
    // Passing after the third split row.
    Solvaren::Test::ExpiringClock clock(3);
    const Solvaren::Deadline deadline(0, &clock);
    EXPECT_FALSE(
        Solvaren::FitFinderCorners(hits.rows, hits.columns, groups[0], &c0, &c1, &c2, &c3, deadline, &timedOut));
    EXPECT_TRUE(timedOut);
}

#if defined(SOLVAREN_FAILING_ALLOCATION)
// The boundary marks of a search point into the image searched. A search that a failed allocation ends, wherever
// it fails, leaves none of them behind: a later search of another image finds what a fresh reader finds there.
TEST(QRFinderSearch, SearchEndedByAFailedAllocationLeavesNoMarks) {
    OwnedBitmap first = Solvaren::Test::BitmapFilled(160, 160, false);
    PaintFinder(first, 10, 10, 3, 3);
    PaintTurnedFinder(first, 120, 40, 3, 20);
    OwnedBitmap second = Solvaren::Test::BitmapFilled(160, 160, false);
    PaintTurnedFinder(second, 100, 110, 5, 30);
    ReaderQR fresh(nullptr);
    fresh.FindLocators(WholeArea(second.view), second.view);
    const std::vector<QRPositionLocator> expected = fresh.Locators().locators;
    ASSERT_EQ(expected.size(), 1u);

    bool failed = true;
    for (int k = 1; failed; ++k) {
        SCOPED_TRACE(k);
        ReaderQR reader(nullptr);
        const ReaderSettings firstArea = WholeArea(first.view);
        Solvaren::Test::FailAllocation(k);
        try {
            reader.FindLocators(firstArea, first.view);
            failed = false;
        } catch (const std::bad_alloc&) {
        }
        Solvaren::Test::FailAllocation(0);
        const std::size_t before = reader.Locators().locators.size();
        reader.FindLocators(WholeArea(second.view), second.view);
        const std::vector<QRPositionLocator>& found = reader.Locators().locators;
        ASSERT_EQ(found.size(), before + 1);
        EXPECT_EQ(found.back().corners, expected[0].corners);
        EXPECT_EQ(found.back().moduleWidth, expected[0].moduleWidth);
        EXPECT_EQ(found.back().moduleHeight, expected[0].moduleHeight);
    }
}
#endif

} // namespace SOLVAREN_UNITY_ID
} // namespace
