/*
 * Checks an outline given by whole-number corners: its bounding box, corner lookup, equality, and
 * three different tests of whether it meets another shape. Outline builds the polygons from corner
 * lists, and tables of named cases hold the expected answers. The three tests are not
 * interchangeable: Overlaps looks for crossing sides or shared corners, while TouchesRect and
 * TouchesPolygon depend on particular corners and midpoints and can be false for shapes that
 * plainly intersect. Large coordinates are included because products of them exceed the int range.
 */
#include "readers/bandscan/PolygonDouble.h"

#include "ExpectRect.h"

#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

struct Corner {
    int x;
    int y;
};

// The offsets dx and dy move every corner, so the same shape can be tested far from the origin.
// The coordinate vectors end with this function, so the polygon must not keep pointers into them.
PolygonDouble Outline(std::initializer_list<Corner> corners, int dx = 0, int dy = 0) {
    std::vector<int32_t> xs;
    std::vector<int32_t> ys;
    for (const Corner& c : corners) {
        xs.push_back(c.x + dx);
        ys.push_back(c.y + dy);
    }
    return PolygonDouble(xs.data(), ys.data(), static_cast<int>(xs.size()));
}

TEST(PolygonDouble, BoundingRectAndVertices) {
    const PolygonDouble outline = Outline({{10, 20}, {30, 20}, {30, 50}, {10, 50}});
    // Width and height are plain differences, 30 - 10 and 50 - 20, without counting the far edge
    // as an extra pixel.
    ExpectRect(outline.BoundingRect(), {10, 20, 20, 30});
    ExpectRect(PolygonDouble().BoundingRect(), {0, 0, 0, 0});
    EXPECT_TRUE(outline.HasVertex(30, 50));
    EXPECT_FALSE(outline.HasVertex(30, 49));
    // Fractions are cut off, not rounded: (30.9, 50.2) becomes the corner (30, 50), while 29.9
    // becomes 29 and misses.
    EXPECT_TRUE(outline.HasVertexAt({30.9, 50.2}));
    EXPECT_FALSE(outline.HasVertexAt({29.9, 50.0}));
    // The product is 10 * 20, from the corner (10, 20).
    EXPECT_EQ(outline.CornerProduct(), 200);
    EXPECT_EQ(PolygonDouble().CornerProduct(), 0);
    // 65535 * 65535 is 4294836225, about twice INT_MAX, and the result stops at INT_MAX instead of
    // wrapping.
    EXPECT_EQ(Outline({{65535, 65535}}).CornerProduct(), INT_MAX); // the product passes the int range
    // A negative count must give an empty polygon without reading the null arrays.
    EXPECT_EQ(PolygonDouble(nullptr, nullptr, -1).Count(), 0);
}

// Every overlap case, also shifted by (60000, 60000): past 46340 the products of the side test no longer fit
// 32 bits.
TEST(PolygonDouble, Overlaps) {
    struct Row {
        const char* name;
        // The shapes are functions of the shift, so that one row can build its polygons at both
        // offsets.
        PolygonDouble (*a)(int);
        PolygonDouble (*b)(int);
        bool overlaps;
    };
    // A shared corner counts as overlap, but touching boxes and full containment do not. A caller
    // that also needs containment has to test for it separately. In the row with overlapping
    // boxes, the first triangle stays within x + y <= 10 and the second starts at x + y = 13, so
    // their sides never meet.
    const Row rows[] = {
        {"plus sign without shared corners",
         [](int d) {
             return Outline({{0, 40}, {100, 40}, {100, 60}, {0, 60}}, d, d);
         },
         [](int d) {
             return Outline({{40, 0}, {60, 0}, {60, 100}, {40, 100}}, d, d);
         },
         true},
        {"side by side, boxes only touching",
         [](int d) {
             return Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, d, d);
         },
         [](int d) {
             return Outline({{10, 2}, {20, 2}, {20, 8}, {10, 8}}, d, d);
         },
         false},
        {"shared corner",
         [](int d) {
             return Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, d, d);
         },
         [](int d) {
             return Outline({{10, 10}, {5, 20}, {20, 20}, {20, 5}}, d, d);
         },
         true},
        {"boxes overlap, shapes do not",
         [](int d) {
             return Outline({{0, 0}, {10, 0}, {0, 10}}, d, d);
         },
         [](int d) {
             return Outline({{10, 10}, {9, 4}, {4, 9}}, d, d);
         },
         false},
        {"one inside the other crosses no side",
         [](int d) {
             return Outline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, d, d);
         },
         [](int d) {
             return Outline({{40, 40}, {60, 40}, {60, 60}, {40, 60}}, d, d);
         },
         false},
        {"tilted sides crossing",
         [](int d) {
             return Outline({{0, 0}, {300, 30}, {290, 130}, {-10, 100}}, d, d);
         },
         [](int d) {
             return Outline({{250, 60}, {500, 90}, {490, 200}, {240, 170}}, d, d);
         },
         true},
    };
    for (const Row& row : rows) {
        for (const int shift : {0, 60000}) {
            SCOPED_TRACE(testing::Message() << row.name << " shifted by " << shift);
            EXPECT_EQ(row.a(shift).Overlaps(row.b(shift)), row.overlaps);
            // The answer must not depend on which polygon is asked.
            EXPECT_EQ(row.b(shift).Overlaps(row.a(shift)), row.overlaps);
        }
    }
    // Corners anywhere in the int range: no overflow in the side test.
    const PolygonDouble huge =
        Outline({{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN + 1}, {INT_MAX - 1, INT_MAX}, {INT_MIN + 1, INT_MAX - 1}});
    // The small box straddles the huge outline's top side, which rises by only 1 over the whole
    // int range. Coordinate differences here approach 2^32, so a product of two can approach 2^64,
    // beyond a signed 64-bit integer.
    EXPECT_TRUE(huge.Overlaps(Outline({{-5, INT_MIN}, {5, INT_MIN}, {5, INT_MIN + 20}, {-5, INT_MIN + 20}})));
}

// Corners are compared as a cycle: the list may start at another corner but must run in the same
// direction. The last row has the same bounding box, yet lacks corner (10, 20), so an equal box is
// not enough.
TEST(PolygonDouble, Equals) {
    const PolygonDouble outline = Outline({{10, 20}, {30, 20}, {30, 50}, {10, 50}});
    struct Row {
        const char* name;
        PolygonDouble other;
        bool equal;
    };
    const Row rows[] = {
        {"same corners", Outline({{10, 20}, {30, 20}, {30, 50}, {10, 50}}), true},
        {"listed from corner 2 on", Outline({{30, 50}, {10, 50}, {10, 20}, {30, 20}}), true},
        {"reversed", Outline({{10, 50}, {30, 50}, {30, 20}, {10, 20}}), false},
        {"one corner moved", Outline({{10, 20}, {30, 20}, {31, 50}, {10, 50}}), false},
        {"three corners", Outline({{10, 20}, {30, 20}, {30, 50}}), false},
        {"same box, corner 0 missing", Outline({{30, 20}, {30, 50}, {10, 50}, {20, 20}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outline.Equals(&row.other), row.equal);
    }
    EXPECT_FALSE(outline.Equals(nullptr));
    const PolygonDouble empty;
    // An empty polygon equals nothing, not even itself.
    EXPECT_FALSE(empty.Equals(&empty));
}

// True if the rectangle covers the whole box, limits included, or if one of its corners lies
// strictly inside the box and is also an outline corner. The rectangle {15, 25, 100, 5} cuts
// through the outline but meets neither condition. In {-5, -5, 15, 25} the far corner is the
// outline's (10, 20), but it lies on the box's edge and does not count.
TEST(PolygonDouble, TouchesRect) {
    const PolygonDouble outline = Outline({{10, 20}, {30, 20}, {30, 50}, {10, 50}});
    struct Row {
        const char* name;
        Rect r;
        bool touches;
    };
    const Row rows[] = {
        {"disjoint", {100, 100, 5, 5}, false},
        {"covering the whole box", {0, 0, 100, 100}, true},
        {"only sharing an edge", {30, 20, 10, 10}, false},
        {"touching the outline's corner only", {-5, -5, 15, 25}, false},
        {"ending at the box's far corner covers it", {0, 0, 30, 50}, true},
        {"partial, no rectangle corner on an outline corner", {15, 25, 100, 5}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outline.TouchesRect(row.r), row.touches);
    }
    // A corner of the rectangle strictly inside the box that is also an outline corner.
    const PolygonDouble kite = Outline({{0, 10}, {10, 0}, {20, 10}, {10, 20}, {12, 12}});
    EXPECT_TRUE(kite.TouchesRect({12, 12, 30, 30}));
    // Moved by 1, the rectangle's corner is still inside the box but no longer on the outline
    // corner (12, 12).
    EXPECT_FALSE(kite.TouchesRect({13, 13, 30, 30}));
}

// Sharing a corner is enough, and so is one polygon having the other's midpoint as a corner.
// Halfway between corners 0 and 2 of the square is (5, 5), which the third row lists as a corner.
// In the fourth row (-6, -4) and (6, 4) meet halfway at (0, 0), a corner of the square. The small
// square from (4, 4) to (8, 8) lies inside, yet its midpoint (6, 6) is no corner, so the answer is
// false.
TEST(PolygonDouble, TouchesPolygon) {
    const PolygonDouble square = Outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    struct Row {
        const char* name;
        PolygonDouble other;
        bool touches;
    };
    const Row rows[] = {
        {"far away", Outline({{50, 50}, {60, 50}, {60, 60}}), false},
        {"shared corner", Outline({{10, 10}, {5, 2}, {20, 20}}), true},
        {"other holds this midpoint as a corner", Outline({{5, 5}, {20, 4}, {20, 20}}), true},
        {"this holds the other's midpoint", Outline({{-6, -4}, {3, -8}, {6, 4}, {-2, 5}}), true},
        {"boxes overlap, nothing shared", Outline({{4, 4}, {8, 4}, {8, 8}, {4, 8}}), false},
        {"two corners only", Outline({{4, 4}, {8, 8}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(square.TouchesPolygon(row.other), row.touches);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
