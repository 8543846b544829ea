#include "readers/qr/TripleSelector.h"

#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <algorithm>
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
