#include "readers/qr/TripleSelector.h"

#include "core/BitmapView.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Solvaren::QRPositionLocator;

std::vector<TripleKey> Drain(TripleSelector& selector, std::size_t most = SIZE_MAX) {
    std::vector<TripleKey> keys;
    int i = 0, j = 0, k = 0;
    while (keys.size() < most && selector.NextTriple(&i, &j, &k)) {
        keys.push_back(selector.LastKey());
        EXPECT_EQ(keys.back().i, i);
        EXPECT_EQ(keys.back().j, j);
        EXPECT_EQ(keys.back().k, k);
    }
    return keys;
}

// Every triple once: i the centre last in (y, x) order, j and k the other two in that order.
std::vector<TripleKey> BruteForce(const std::vector<IntPoint>& centres) {
    std::vector<int> order(centres.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        order[n] = static_cast<int>(n);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const IntPoint& p = centres[static_cast<std::size_t>(a)];
        const IntPoint& q = centres[static_cast<std::size_t>(b)];
        return p.y != q.y ? p.y < q.y : p.x < q.x;
    });
    std::vector<TripleKey> keys;
    for (std::size_t c = 2; c < order.size(); ++c) {
        for (std::size_t a = 0; a < c; ++a) {
            for (std::size_t b = a + 1; b < c; ++b) {
                const auto at = [&](std::size_t n) { return centres[static_cast<std::size_t>(order[n])]; };
                keys.push_back({TripleSpread(at(c), at(a), at(b)), order[c], order[a], order[b]});
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(TripleSelector, ThreeCentresGiveOneTriple) {
    TripleSelector selector;
    selector.Init({IntPoint(10, 50), IntPoint(40, 10), IntPoint(12, 12)});
    int i = 0, j = 0, k = 0;
    ASSERT_TRUE(selector.NextTriple(&i, &j, &k));
    // Lowest in the image first, then the other two from the top.
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 1);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(selector.LastKey().spread, TripleSpread(IntPoint(10, 50), IntPoint(40, 10), IntPoint(12, 12)));
    EXPECT_FALSE(selector.NextTriple(&i, &j, &k));
    EXPECT_EQ(i, -1);
    EXPECT_EQ(j, -1);
    EXPECT_EQ(k, -1);
}

TEST(TripleSelector, FewerThanThreeCentresGiveNone) {
    for (const std::size_t count : {0u, 1u, 2u}) {
        TripleSelector selector;
        selector.Init(std::vector<IntPoint>(count, IntPoint(5, 5)));
        int i = 0, j = 0, k = 0;
        EXPECT_FALSE(selector.NextTriple(&i, &j, &k)) << count;
    }
}

TEST(TripleSelector, TwoDistantSymbolsComeFirstAndRemovalWithdrawsTheFirst) {
    // Two symbols' finders, interleaved in the list, 1,000 px apart.
    const std::vector<IntPoint> centres{IntPoint(100, 100),  IntPoint(1100, 120), IntPoint(200, 100),
                                        IntPoint(1200, 120), IntPoint(100, 200),  IntPoint(1100, 220)};
    const std::set<int> first{0, 2, 4};
    const std::set<int> second{1, 3, 5};
    TripleSelector selector;
    selector.Init(centres);
    int i = 0, j = 0, k = 0;
    ASSERT_TRUE(selector.NextTriple(&i, &j, &k));
    const std::set<int> a{i, j, k};
    ASSERT_TRUE(selector.NextTriple(&i, &j, &k));
    const std::set<int> b{i, j, k};
    EXPECT_TRUE((a == first && b == second) || (a == second && b == first));

    selector.Init(centres);
    ASSERT_TRUE(selector.NextTriple(&i, &j, &k));
    const std::set<int> removed{i, j, k};
    selector.RemoveLastTriple();
    const std::vector<TripleKey> later = Drain(selector);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ((std::set<int>{later[0].i, later[0].j, later[0].k}), a == first ? second : first);
    for (const TripleKey& key : later) {
        for (const int index : {key.i, key.j, key.k}) {
            EXPECT_EQ(removed.count(index), 0u) << index;
        }
    }
}

TEST(TripleSelector, IdenticalCentresComeEarly) {
    const std::vector<IntPoint> centres{IntPoint(0, 0), IntPoint(500, 0), IntPoint(50, 50), IntPoint(50, 50),
                                        IntPoint(0, 500)};
    TripleSelector selector;
    selector.Init(centres);
    const std::vector<TripleKey> keys = Drain(selector);
    EXPECT_EQ(keys.size(), 10u);
    ASSERT_FALSE(keys.empty());
    const std::set<int> best{keys[0].i, keys[0].j, keys[0].k};
    EXPECT_EQ(best.count(2) + best.count(3), 2u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(TripleSelector, HandsOutEveryTripleInKeyOrder) {
    std::mt19937 random(38);
    std::set<std::pair<int, int>> seen;
    std::vector<IntPoint> centres;
    while (centres.size() < 40) {
        const IntPoint p(static_cast<int>(random() % 2000), static_cast<int>(random() % 2000));
        if (seen.insert({p.x, p.y}).second) {
            centres.push_back(p);
        }
    }
    TripleSelector selector;
    selector.Init(centres);
    const std::vector<TripleKey> keys = Drain(selector);
    const std::vector<TripleKey> expected = BruteForce(centres);
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t n = 0; n < keys.size(); ++n) {
        ASSERT_EQ(keys[n], expected[n]) << "triple " << n;
    }
}

TEST(TripleSelector, ManyCentresWithDuplicatesAndLargeCoordinates) {
    std::mt19937 random(3800);
    std::vector<IntPoint> centres;
    for (int n = 0; n < 300; ++n) {
        centres.emplace_back(static_cast<int>(random() % 65536), static_cast<int>(random() % 65536));
        if (n % 10 == 0) {
            centres.push_back(centres.back());
        }
    }
    TripleSelector selector;
    selector.Init(centres);
    const std::vector<TripleKey> keys = Drain(selector, 1000);
    EXPECT_EQ(keys.size(), 1000u);
    for (std::size_t n = 1; n < keys.size(); ++n) {
        EXPECT_LT(keys[n - 1], keys[n]);
    }
    // Corner to corner of a 65,535 px square, three times over, still fits the spread.
    EXPECT_EQ(TripleSpread(IntPoint(0, 0), IntPoint(65535, 65535), IntPoint(0, 0)), 4ull * 65535 * 65535);
}

TEST(TripleSelector, SpreadIsSixtyFourBit) {
    // Each squared distance is above 2^31: 32-bit products would overflow.
    EXPECT_EQ(TripleSpread(IntPoint(0, 0), IntPoint(50000, 0), IntPoint(0, 50000)),
              2500000000ull + 2500000000ull + 5000000000ull);
    EXPECT_LT(TripleSpread(IntPoint(INT32_MIN, INT32_MIN), IntPoint(INT32_MAX, INT32_MAX), IntPoint(0, 0)),
              TripleSelector::kSentinel.spread);
}

TEST(TripleSelector, MidpointAndParallelDirections) {
    EXPECT_EQ(PointMidpoint(IntPoint(1, -3), IntPoint(2, 0)), IntPoint(1, -1));
    constexpr double kTolerance = 0.17453277777777776;
    struct Row {
        double a;
        double b;
        bool parallel;
    };
    const double pi = 3.14159265358979323846;
    for (const Row& row : {Row{0, 0.17, true}, Row{0, 0.18, false}, Row{0, pi, true}, Row{0.1, -pi + 0.05, true},
                           Row{pi / 2, -pi / 2, true}, Row{0, pi / 2, false}, Row{3 * pi, 0.05, true}}) {
        EXPECT_EQ(DirectionsParallel(row.a, row.b, kTolerance), row.parallel) << row.a << " " << row.b;
    }
}

// A finder of the given side whose edges run along unit vectors u and w (a parallelogram when they are not
// square), corners in contour order from the corner opposite to u + w.
QRPositionLocator Finder(double cx, double cy, double side, double ux, double uy, double wx, double wy,
                         int colour = 1) {
    QRPositionLocator locator;
    const auto at = [&](double a, double b) {
        return IntPoint(static_cast<int>(std::lround(cx + (a * ux + b * wx) * side)),
                        static_cast<int>(std::lround(cy + (a * uy + b * wy) * side)));
    };
    locator.corners = {at(-0.5, -0.5), at(0.5, -0.5), at(0.5, 0.5), at(-0.5, 0.5)};
    locator.center = IntPoint(static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy)));
    locator.SetBoundsFromCorners(locator.corners[0], locator.corners[1], locator.corners[2], locator.corners[3]);
    locator.moduleWidth = locator.moduleHeight = side / 7;
    locator.color = colour;
    return locator;
}

struct Triple {
    QRPositionLocator corner;
    QRPositionLocator second; // top-right
    QRPositionLocator third;  // bottom-left
};

// Three finders of the given sides at the given centres, their edges along the lines from the corner finder
// to the other two.
Triple MakeTriple(IntPoint corner, IntPoint second, IntPoint third, std::array<double, 3> sides,
                  std::array<int, 3> colours = {1, 1, 1}) {
    const double ul = PointDistance(corner, second), wl = PointDistance(corner, third);
    const double ux = (second.x - corner.x) / ul, uy = (second.y - corner.y) / ul;
    const double wx = (third.x - corner.x) / wl, wy = (third.y - corner.y) / wl;
    return {Finder(corner.x, corner.y, sides[0], ux, uy, wx, wy, colours[0]),
            Finder(second.x, second.y, sides[1], ux, uy, wx, wy, colours[1]),
            Finder(third.x, third.y, sides[2], ux, uy, wx, wy, colours[2])};
}

TEST(CheckLocatorTriple, GeometryOfTheThreeFinders) {
    const IntPoint c(200, 200), tr(300, 200), bl(200, 300);
    struct Row {
        std::string name;
        Triple triple;
        bool passes;
    };
    const std::vector<Row> rows{
        {"upright", MakeTriple(c, tr, bl, {28, 28, 28}), true},
        {"114 degrees at the corner", MakeTriple(c, tr, IntPoint(159, 291), {28, 28, 28}), true},
        {"116 degrees at the corner", MakeTriple(c, tr, IntPoint(156, 290), {28, 28, 28}), false},
        {"distances 100 and 198", MakeTriple(c, tr, IntPoint(200, 398), {28, 28, 28}), true},
        {"distances 100 and 202", MakeTriple(c, tr, IntPoint(200, 402), {28, 28, 28}), false},
        // Top module sizes hypot(1 - side, 1) / 7: 4.01, 4.01 and 5.43 (spread 1.42 against 1.5) ...
        {"sizes 4, 4, 5.4", MakeTriple(c, IntPoint(400, 200), IntPoint(200, 400), {29, 29, 39}), true},
        // ... 5.57 (spread 1.57) ...
        {"sizes 4, 4, 5.6", MakeTriple(c, IntPoint(400, 200), IntPoint(200, 400), {29, 29, 40}), false},
        // ... and 10.0, 10.0, 12.43 (spread 2.43 against a quarter of 10.0).
        {"sizes 10, 10, 12.4", MakeTriple(c, IntPoint(500, 200), IntPoint(200, 500), {71, 71, 88}), true},
        {"different colours", MakeTriple(c, tr, bl, {28, 28, 28}, {1, 1, 2}), false},
        {"all of colour 2", MakeTriple(c, tr, bl, {28, 28, 28}, {2, 2, 2}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every order of the three gives the same answer and, on success, the same roles.
        const std::vector<QRPositionLocator> given{row.triple.corner, row.triple.second, row.triple.third};
        std::vector<int> order{0, 1, 2};
        do {
            QRPositionLocator l1 = given[static_cast<std::size_t>(order[0])];
            QRPositionLocator l2 = given[static_cast<std::size_t>(order[1])];
            QRPositionLocator l3 = given[static_cast<std::size_t>(order[2])];
            const bool passes = ReaderQR::CheckLocatorTriple(l1, l2, l3);
            EXPECT_EQ(passes, row.passes) << order[0] << order[1] << order[2];
            if (passes) {
                EXPECT_EQ(l1.center, row.triple.corner.center);
                EXPECT_EQ(l2.center, row.triple.second.center);
                EXPECT_EQ(l3.center, row.triple.third.center);
                // The finders were drawn with corners 0 .. 3 at their TL, TR, BR, BL in the symbol's frame.
                EXPECT_EQ(l1.corners, row.triple.corner.corners);
                EXPECT_EQ(l2.corners, row.triple.second.corners);
                EXPECT_EQ(l3.corners, row.triple.third.corners);
            } else {
                EXPECT_EQ(l1.corners, given[static_cast<std::size_t>(order[0])].corners) << "unchanged on false";
                EXPECT_EQ(l2.center, given[static_cast<std::size_t>(order[1])].center);
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// The locators the QR reader's search finds on the view.
std::vector<QRPositionLocator> SearchLocators(const tagBITMAP& view) {
    ReaderSettings settings;
    settings.TypeMask = 0x2000000;
    ReaderQR reader(nullptr);
    Solvaren::BarcodeResultList results;
    reader.Read(settings, view, &results);
    return reader.Locators().locators;
}

// The finders of zint symbols, found by the search: the check orders them TL, TR, BL of the symbol and
// renumbers each one's corners as its TL, TR, BR, BL in the symbol's frame, whichever way the symbol is turned.
TEST(CheckLocatorTriple, OrdersTheFindersOfZintSymbols) {
    for (const int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        const auto image = Solvaren::Test::ZintImageView(
            {"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO", "--rotate=" + std::to_string(rotate)},
            "qr-triple-" + std::to_string(rotate));
        const std::vector<QRPositionLocator> locators = SearchLocators(image.view);
        ASSERT_EQ(locators.size(), 3u);
        QRPositionLocator l1 = locators[0], l2 = locators[1], l3 = locators[2];
        ASSERT_TRUE(ReaderQR::CheckLocatorTriple(l1, l2, l3));
        // The symbol's own frame: the turn maps its top-left finder's top-left corner to the image.
        const auto turn = [rotate](IntPoint p) {
            // The symbol spans 32 .. 199 in a 232 px image; turned clockwise by the angle.
            for (int r = 0; r < rotate; r += 90) {
                p = IntPoint(231 - p.y, p.x);
            }
            return p;
        };
        const std::array<IntPoint, 3> tlCorners{IntPoint(32, 32), IntPoint(144, 32), IntPoint(32, 144)};
        const std::array<const QRPositionLocator*, 3> roles{&l1, &l2, &l3};
        for (std::size_t n = 0; n < 3; ++n) {
            const IntPoint tl = tlCorners[n];
            const std::array<IntPoint, 4> expected{turn(tl), turn(IntPoint(tl.x + 55, tl.y)),
                                                   turn(IntPoint(tl.x + 55, tl.y + 55)),
                                                   turn(IntPoint(tl.x, tl.y + 55))};
            EXPECT_EQ(roles[n]->corners, expected) << "finder " << n;
        }
    }
}

// Two symbols side by side: each one's own finders form the first two triples, before any mixed triple.
TEST(TripleSelector, TwoSymbolsSideBySide) {
    const std::vector<uint8_t> one =
        Solvaren::Test::ZintDib({"-b", "58", "--quietzones", "--scale=2", "-d", "HELLO"}, "qr-pair-a");
    const std::vector<uint8_t> two =
        Solvaren::Test::ZintDib({"-b", "58", "--quietzones", "--scale=2", "-d", "WORLD"}, "qr-pair-b");
    const auto image = Solvaren::Test::DibImageView(Solvaren::Test::DibsSideBySide({one, two}, 40));
    const std::vector<QRPositionLocator> locators = SearchLocators(image.view);
    ASSERT_EQ(locators.size(), 6u);
    std::vector<IntPoint> centres;
    for (const QRPositionLocator& locator : locators) {
        centres.push_back(locator.center);
    }
    TripleSelector selector;
    selector.Init(centres);
    const int width = Solvaren::Test::HeaderOf(one).biWidth;
    for (int n = 0; n < 2; ++n) {
        int i = 0, j = 0, k = 0;
        ASSERT_TRUE(selector.NextTriple(&i, &j, &k));
        const auto left = [&](int index) { return centres[static_cast<std::size_t>(index)].x < width; };
        EXPECT_TRUE(left(i) == left(j) && left(j) == left(k)) << "triple " << n;
    }
}

} // namespace

namespace {

// Every triple of the centres once, as index lists in no particular order.
std::vector<std::array<int, 3>> AllTriples(std::size_t count) {
    std::vector<std::array<int, 3>> triples;
    for (int a = 0; a < static_cast<int>(count); ++a) {
        for (int b = a + 1; b < static_cast<int>(count); ++b) {
            for (int c = b + 1; c < static_cast<int>(count); ++c) {
                triples.push_back({c, a, b});
            }
        }
    }
    return triples;
}

// Drains the selector, withdrawing every triple whose position in the sequence is a multiple of the step.
std::vector<TripleKey> DrainWithdrawing(TripleSelector& selector, std::size_t step) {
    std::vector<TripleKey> keys;
    int i = 0, j = 0, k = 0;
    while (selector.NextTriple(&i, &j, &k)) {
        keys.push_back(selector.LastKey());
        if (keys.size() % step == 0) {
            selector.RemoveLastTriple();
        }
    }
    return keys;
}

} // namespace

// Given the list of every triple, the selector hands them out as the search over all triples does: same keys,
// same order, also around withdrawals, which open the triples of the withdrawn one's spread again.
TEST(TripleSelector, ListedTriplesFollowTheSearch) {
    struct Row {
        const char* name;
        std::vector<IntPoint> centres;
    };
    std::vector<Row> rows;
    // A grid's many triples of equal spread; 5 x 5 keeps the search over all of them quick.
    Row grid{"5 x 5 grid", {}};
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            grid.centres.emplace_back(33 + 95 * x, 33 + 95 * y);
        }
    }
    rows.push_back(grid);
    std::mt19937 random(65);
    Row scattered{"30 scattered, duplicates and neighbours in x", {}};
    for (int n = 0; n < 30; ++n) {
        scattered.centres.emplace_back(static_cast<int>(random() % 40), static_cast<int>(random() % 400));
    }
    rows.push_back(scattered);
    rows.push_back(
        {"equal spreads",
         {IntPoint(0, 0), IntPoint(10, 0), IntPoint(0, 10), IntPoint(10, 10), IntPoint(20, 0), IntPoint(20, 10)}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
            SCOPED_TRACE(step);
            TripleSelector search;
            search.Init(row.centres);
            TripleSelector listed;
            listed.Init(row.centres, AllTriples(row.centres.size()));
            EXPECT_EQ(DrainWithdrawing(listed, step), DrainWithdrawing(search, step));
        }
    }
}

// Only the listed triples come out, each once however often it is listed; indexes outside the centres are
// ignored.
TEST(TripleSelector, ListedTriplesOnly) {
    const std::vector<IntPoint> centres{IntPoint(0, 0), IntPoint(100, 0), IntPoint(0, 100), IntPoint(300, 300)};
    TripleSelector selector;
    selector.Init(centres, {{3, 1, 2}, {0, 1, 2}, {2, 0, 1}, {0, 1, 4}, {-1, 0, 1}});
    const std::vector<TripleKey> keys = Drain(selector);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], (TripleKey{TripleSpread(centres[2], centres[0], centres[1]), 2, 0, 1}));
    EXPECT_EQ(keys[1], (TripleKey{TripleSpread(centres[3], centres[1], centres[2]), 3, 1, 2}));
}

namespace {

// An upright finder of 7 modules of 4 px at (x, y).
QRPositionLocator Square(int x, int y, double side = 28) {
    return Finder(x, y, side, 1, 0, 0, 1);
}

} // namespace

// The refusals between the triple check and the sampling, on the triple (200, 200), B and C of upright finders
// of 4 px modules, with further finders beside it and the image's size: a grid's fourth finder, a clean finder
// between two of the triple where a symbol has its timing rows, square finders on a sheared triangle, a fourth
// corner far outside the image.
TEST(ReaderQRTriples, RefusalsBeforeSampling) {
    struct Row {
        std::string name;
        IntPoint b, c;
        std::vector<QRPositionLocator> others;
        int imageSize;
        bool cornerMatches, fourthFinder, nearImage, between;
        // Whether the others fit the finder's template closely.
        bool clean = true;
    };
    const IntPoint b(300, 200), c(200, 300);
    const std::vector<Row> rows{
        {"three finders", b, c, {}, 400, true, false, true, false},
        {"a grid's fourth finder", b, c, {Square(300, 300)}, 400, true, true, true, false},
        // Two module sizes: 8 px.
        {"fourth finder 7.6 px off", b, c, {Square(307, 303)}, 400, true, true, true, false},
        {"fourth finder 8.5 px off", b, c, {Square(308, 303)}, 400, true, false, true, false},
        {"fourth finder of twice the size", b, c, {Square(300, 300, 56)}, 400, true, false, true, false},
        {"fourth finder of the other colour",
         b,
         c,
         {Finder(300, 300, 28, 1, 0, 0, 1, 2)},
         400,
         true,
         false,
         true,
         false},
        // The band between two finders: from 2 px outside their centres' line to 22 px inside, 16 px from both.
        {"a finder between the top two", b, c, {Square(250, 200)}, 400, true, false, true, true},
        {"a finder between the left two", b, c, {Square(200, 250)}, 400, true, false, true, true},
        {"a rough locator between the top two", b, c, {Square(250, 200)}, 400, true, false, true, false, false},
        {"22 px inside", b, c, {Square(250, 222)}, 400, true, false, true, true},
        {"23 px inside", b, c, {Square(250, 223)}, 400, true, false, true, false},
        {"2 px outside", b, c, {Square(250, 198)}, 400, true, false, true, true},
        {"3 px outside", b, c, {Square(250, 197)}, 400, true, false, true, false},
        {"16 px from the top-right finder", b, c, {Square(284, 200)}, 400, true, false, true, true},
        {"15 px from the top-right finder", b, c, {Square(285, 200)}, 400, true, false, true, false},
        {"15 px from the corner finder", b, c, {Square(215, 200)}, 400, true, false, true, false},
        {"in the middle of the symbol", b, c, {Square(250, 250), Square(240, 260)}, 400, true, false, true, false},
        {"between, of twice the size", b, c, {Square(250, 200, 56)}, 400, true, false, true, false},
        // The lines to B and C 4 and 6 degrees off the finders' edges, outwards: 98 and 101.5 degrees.
        {"legs 4 degrees out", IntPoint(300, 193), IntPoint(193, 300), {}, 400, true, false, true, false},
        {"legs 6 degrees out", IntPoint(299, 190), IntPoint(190, 299), {}, 400, false, false, true, false},
        // Seven module sizes: 28 px beyond the image's edge.
        {"fourth corner 20 px outside", b, c, {}, 280, true, false, true, false},
        {"fourth corner 30 px outside", b, c, {}, 270, true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<QRPositionLocator> locators{Square(200, 200), Square(row.b.x, row.b.y), Square(row.c.x, row.c.y)};
        locators.insert(locators.end(), row.others.begin(), row.others.end());
        QRPositionLocator l1 = locators[0];
        QRPositionLocator l2 = locators[1];
        QRPositionLocator l3 = locators[2];
        ASSERT_TRUE(ReaderQR::CheckLocatorTriple(l1, l2, l3));
        std::vector<std::size_t> byX(locators.size());
        for (std::size_t n = 0; n < byX.size(); ++n) {
            byX[n] = n;
        }
        std::sort(byX.begin(), byX.end(),
                  [&](std::size_t p, std::size_t q) { return locators[p].center.x < locators[q].center.x; });
        tagBITMAP image{};
        image.bmWidth = image.bmHeight = row.imageSize;
        EXPECT_EQ(ReaderQR::CornerMatchesFinder(l1, l2, l3), row.cornerMatches);
        EXPECT_EQ(ReaderQR::FinderAtFourthCorner(locators, byX, {0, 1, 2}, l1, l2, l3), row.fourthFinder);
        EXPECT_EQ(ReaderQR::FourthCornerNearImage(image, l1, l2, l3), row.nearImage);
        std::vector<bool> clean(locators.size(), row.clean);
        clean[0] = clean[1] = clean[2] = true;
        EXPECT_EQ(ReaderQR::FinderBetweenFinders(locators, clean, {0, 1, 2}, l1, l2, l3), row.between);
    }
}

// The candidate list holds every triple that the triple check accepts: finders of random sizes, turns and shears
// scattered over a small area, so that many triples come near the check's bounds.
TEST(ReaderQRTriples, CandidateListHoldsEveryTripleTheCheckAccepts) {
    std::mt19937 random(6503);
    std::uniform_real_distribution<double> unit(0, 1);
    int accepted = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<QRPositionLocator> locators;
        for (int n = 0; n < 14; ++n) {
            const double turn = 0.3 * unit(random) - 0.15;
            const double shear = 0.2 * unit(random) - 0.1;
            locators.push_back(Finder(40 + 320 * unit(random), 40 + 320 * unit(random), 20 + 10 * unit(random),
                                      std::cos(turn), std::sin(turn), -std::sin(turn + shear), std::cos(turn + shear),
                                      unit(random) < 0.9 ? 1 : 2));
        }
        std::set<std::array<int, 3>> listed;
        for (std::array<int, 3> t : ReaderQR::PlausibleTriples(locators)) {
            std::sort(t.begin(), t.end());
            listed.insert(t);
        }
        for (int i = 0; i < 14; ++i) {
            for (int j = i + 1; j < 14; ++j) {
                for (int k = j + 1; k < 14; ++k) {
                    QRPositionLocator l1 = locators[static_cast<std::size_t>(i)];
                    QRPositionLocator l2 = locators[static_cast<std::size_t>(j)];
                    QRPositionLocator l3 = locators[static_cast<std::size_t>(k)];
                    if (ReaderQR::CheckLocatorTriple(l1, l2, l3)) {
                        ++accepted;
                        EXPECT_TRUE(listed.count({i, j, k}) == 1) << i << " " << j << " " << k;
                    }
                }
            }
        }
    }
    // The scatter must reach the check at all.
    EXPECT_GT(accepted, 20);
}
