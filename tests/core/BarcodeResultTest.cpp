/*
 * Checks a barcode result value object and the list that owns such results, mostly with tables of
 * rows that are set through the public setters and read back. The geometry tests rest on four
 * corners, from which the skew, the bounding area and the point test are derived; skew and area
 * are cached, so the order of corner changes and getter calls matters. MakeFull,
 * ExpectSameFieldsButPointList and Corners serve the copy, assignment and merge tests, which
 * settle which fields travel, which are cleared and which stay. The list tests build results with
 * Made, then check sorting, counting and ownership.
 */
#include "core/BarcodeResult.h"

#include "core/Status.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Corners at -k30 and k30 lie 2^31 apart, one more than INT_MAX, so the rows using it only pass if
// differences and products are formed in a type wider than int.
constexpr int k30 = 1 << 30;

// The corners go round from top left over top right and bottom right to bottom left, with y
// growing downwards. ContainsPoint depends on this direction, and corner 1 to corner 2 is the edge
// the skew is taken from.
void SetRectCorners(BarcodeResult& r, int left, int top, int right, int bottom) {
    r.SetPoints({left, top}, {right, top}, {right, bottom}, {left, bottom});
}

// Gathers the corners in order, so that one comparison covers all four and a rotated order counts
// as a difference.
std::vector<IntPoint> Corners(const BarcodeResult& r) {
    return {r.GetPoint1(), r.GetPoint2(), r.GetPoint3(), r.GetPoint4()};
}

TEST(BarcodeResultTest, FreshResult) {
    const BarcodeResult r;
    EXPECT_EQ(r.GetSkewConst(), 0); // computed from four (0, 0) corners, not stored
    BarcodeResult fresh;
    EXPECT_EQ(fresh.GetConfidence(), 0);
    EXPECT_EQ(fresh.GetType(), 0u);
    EXPECT_FALSE(fresh.IsValid());
    EXPECT_EQ(fresh.GetValue(), nullptr);
    EXPECT_EQ(fresh.GetValueLength(), 0);
    EXPECT_EQ(fresh.GetName(), "");
    EXPECT_TRUE(fresh.GetPointList().empty());
    EXPECT_EQ(fresh.GetSymbolValue5(), 0);
    // Skew -1 until computed: a later corner change still moves it.
    fresh.SetPoint2XY(0, -10);
    // Corner 1 is still (0, 0), so the edge points to smaller y, which is up on the screen and
    // gives 90.
    EXPECT_EQ(fresh.GetSkew(), 90);
}

// Skew is the counterclockwise angle of the line from corner 1 to corner 2, in whole degrees.
// Because y grows downwards, (0, -10) is 90 and (0, 10) is 270.
TEST(BarcodeResultTest, SkewFromTheTopEdge) {
    struct Row {
        const char* name;
        IntPoint corner1;
        IntPoint corner2;
        int skew;
    };
    // The edge to (100, 1) falls by about 0.57 degrees and must wrap to 359 rather than end at 0.
    // In the int range rows the difference is -(2^32 - 1); wrapped to 32 bits it would become 1
    // and turn 180 into 0.
    const Row rows[] = {
        {"rightward", {0, 0}, {10, 0}, 0},
        {"upward", {0, 0}, {0, -10}, 90},
        {"downward", {0, 0}, {0, 10}, 270},
        {"leftward", {0, 0}, {-10, 0}, 180},
        {"rising to the right", {0, 0}, {10, -10}, 45},
        {"slightly falling", {0, 0}, {100, 1}, 359},
        {"leftward across the int range", {INT_MAX, 0}, {INT_MIN, 0}, 180},
        {"upward across the int range", {0, INT_MAX}, {0, INT_MIN}, 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult r;
        r.SetPoint1(row.corner1);
        r.SetPoint2(row.corner2);
        EXPECT_EQ(r.GetSkewConst(), row.skew);
        // GetSkewConst keeps nothing, GetSkew keeps what it computed.
        // A corner 2 with another skew: 0 when it equals corner 1, 270 below corner 1 at (0, 0).
        const IntPoint other = row.skew == 0 ? IntPoint(0, 10) : row.corner1;
        r.SetPoint2(other);
        EXPECT_NE(r.GetSkewConst(), row.skew);
        r.SetPoint2(row.corner2);
        // The first GetSkew call has to come while corner 2 is back at the row's value, since this
        // is the result that gets stored.
        EXPECT_EQ(r.GetSkew(), row.skew);
        r.SetPoint2(other);
        // Corner 2 has moved again, yet the stored skew is returned: SetPoint2 does not reset it.
        EXPECT_EQ(r.GetSkew(), row.skew);
    }
}

// Stored values lie between 0 and 360, and a positive multiple of 360 stays 360 while -360 becomes
// 0. No input can therefore store -1, the mark for a skew not yet computed.
TEST(BarcodeResultTest, SetSkewNormalises) {
    struct Row {
        const char* name;
        int degrees;
        int stored;
    };
    // INT_MIN is -(5965232 * 360 + 128), so the remainder -128 plus 360 gives 232; INT_MAX leaves
    // 127.
    const Row rows[] = {
        {"-30", -30, 330},         {"720 stays a full turn", 720, 360},
        {"360", 360, 360},         {"361", 361, 1},
        {"-360", -360, 0},         {"0", 0, 0},
        {"INT_MIN", INT_MIN, 232}, {"INT_MAX", INT_MAX, 127},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult r;
        r.SetSkew(row.degrees);
        EXPECT_EQ(r.GetSkew(), row.stored);
        // The corners are all (0, 0) and would compute to 0, so a nonzero match shows that the
        // const getter prefers the stored skew.
        EXPECT_EQ(r.GetSkewConst(), row.stored);
    }
}

// Points on an edge count as inside, and the corners must run in the order SetRectCorners uses:
// the same square listed the other way round contains nothing.
TEST(BarcodeResultTest, ContainsPoint) {
    struct Row {
        const char* name;
        IntPoint c1, c2, c3, c4;
        IntPoint p;
        bool inside;
    };
    // The diamond holds points with |x - 10| + |y - 10| up to 10; (1, 1) gives 18, so the bounding
    // area alone is not enough. In the tilted rows the coordinates add up to k30 - 2, just inside,
    // and k30 + 1, just outside. In the full range row an edge of 2^32 - 1 times a distance of
    // 2^31 is 2^63 - 2^31, barely within a signed 64-bit integer.
    const Row rows[] = {
        {"centre", {10, 10}, {20, 10}, {20, 20}, {10, 20}, {15, 15}, true},
        {"on the left edge", {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 15}, true},
        {"right of it", {10, 10}, {20, 10}, {20, 20}, {10, 20}, {21, 15}, false},
        {"corner order reversed", {10, 10}, {10, 20}, {20, 20}, {20, 10}, {15, 15}, false},
        {"diamond centre", {10, 0}, {20, 10}, {10, 20}, {0, 10}, {10, 10}, true},
        {"in the area, outside the diamond", {10, 0}, {20, 10}, {10, 20}, {0, 10}, {1, 1}, false},
        {"corners at 2^30, centre", {-k30, -k30}, {k30, -k30}, {k30, k30}, {-k30, k30}, {0, 0}, true},
        {"corners at 2^30, right edge", {-k30, -k30}, {k30, -k30}, {k30, k30}, {-k30, k30}, {k30, -5}, true},
        {"corners at 2^30, tilted inside", {-k30, 0}, {0, -k30}, {k30, 0}, {0, k30}, {k30 / 2 - 1, k30 / 2 - 1}, true},
        {"corners at 2^30, tilted outside", {-k30, 0}, {0, -k30}, {k30, 0}, {0, k30}, {k30 / 2, k30 / 2 + 1}, false},
        {"full int range",
         {INT_MIN, INT_MIN},
         {INT_MAX, INT_MIN},
         {INT_MAX, INT_MAX},
         {INT_MIN, INT_MAX},
         {0, 0},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult r;
        r.SetPoints(row.c1, row.c2, row.c3, row.c4);
        EXPECT_EQ(r.ContainsPoint(row.p), row.inside);
    }
}

TEST(BarcodeResultTest, AreaIsCachedUntilACornerSetterRuns) {
    BarcodeResult r;
    EXPECT_EQ(r.GetAreaRect(), (IntRect{0, 0, 0, 0}));
    // An all-zero area means "not computed", so it is computed again on the next call.
    r.GetPoint3() = IntPoint(5, 7);
    EXPECT_EQ(r.GetAreaRect(), (IntRect{0, 0, 5, 7}));

    SetRectCorners(r, 10, 20, 30, 60);
    r.SetPoint2XY(40, 15);
    // The area is the bounding box of all corners: corner 2 at (40, 15) now sets the top and the
    // right, while corner 1 still sets the left and corner 3 the bottom.
    EXPECT_EQ(r.GetAreaRect(), (IntRect{10, 15, 40, 60}));
    r.GetPoint4() = IntPoint(-100, -100); // bypasses the cache on purpose
    EXPECT_EQ(r.GetAreaRect(), (IntRect{10, 15, 40, 60}));
    // Storing the same value again is enough, because the setter drops the cached area without
    // needing a changed corner.
    r.SetPoint4(r.GetPoint4());
    EXPECT_EQ(r.GetAreaRect(), (IntRect{-100, -100, 40, 60}));

    std::int64_t left = 0, top = 0, width = 0, height = 0;
    EXPECT_EQ(r.GetArea(&left, &top, &width, &height), kStatusOk);
    EXPECT_EQ(left, -100);
    EXPECT_EQ(top, -100);
    // Width is right minus left with no added pixel: 40 - (-100) = 140.
    EXPECT_EQ(width, 140);
    EXPECT_EQ(height, 160);
    // One null output is enough for the whole call to be refused.
    EXPECT_EQ(r.GetArea(&left, nullptr, &width, &height), kStatusInvalidParameter);

    SetRectCorners(r, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(r.GetArea(&left, &top, &width, &height), kStatusOk);
    // INT_MAX - INT_MIN is 2^32 - 1, which is why the outputs are 64 bits wide.
    EXPECT_EQ(width, std::int64_t{UINT32_MAX});
}

// The length decides how many bytes are kept, not a NUL in the data. A length of zero or less, or
// null bytes, ends with a null value and length 0.
TEST(BarcodeResultTest, SetValue) {
    struct Row {
        const char* name;
        const char* bytes;
        std::int64_t length;
        std::int64_t storedLength;
    };
    const Row rows[] = {
        {"text", "HELLO", 5, 5},
        {"inner NULs kept by length", "A\0B\0C", 5, 5},
        {"prefix", "HELLO", 2, 2},
        {"length 0 leaves no value", "HELLO", 0, 0},
        {"negative length leaves no value", "HELLO", -3, 0},
        {"null bytes leave no value", nullptr, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult r;
        // An earlier value is set first, so the rows without a value prove that it is removed and
        // not merely left unset.
        r.SetValue("OLD", 3);
        r.SetValue(row.bytes, row.length);
        ASSERT_EQ(r.GetValueLength(), row.storedLength);
        if (row.storedLength == 0) {
            EXPECT_EQ(r.GetValue(), nullptr);
            continue;
        }
        ASSERT_NE(r.GetValue(), nullptr);
        EXPECT_EQ(std::memcmp(r.GetValue(), row.bytes, static_cast<std::size_t>(row.length)), 0);
        // The buffer holds one byte more than the reported length, so text values can be read as C
        // strings.
        EXPECT_EQ(r.GetValue()[row.length], 0) << "no terminating NUL";
    }

    // A value set from its own bytes: the old buffer must still be readable while copying.
    BarcodeResult r;
    r.SetValue("ABCDEF", 6);
    r.SetValue(r.GetValue() + 2, 3);
    ASSERT_EQ(r.GetValueLength(), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.GetValue()), "CDE");
}

// Gives the fields values that differ from a fresh result, so a field forgotten by a copy or a
// merge shows up. The skew of 12 differs from the 0 its corners would give, the type needs more
// than 32 bits, and the value has an inner NUL.
BarcodeResult MakeFull() {
    BarcodeResult r;
    SetRectCorners(r, 1, 2, 30, 40);
    r.SetConfidence(77);
    r.SetSkew(12);
    r.SetName("QR Code");
    r.SetType(0x200000000);
    r.SetChecksumValid(true);
    r.SetCheckCharacterCount(2);
    r.SetValue("A\0B", 3);
    r.SetSymbolSize(1, 2);
    r.SetSymbolSize2(3, 4);
    r.SetSymbolCodewords(5);
    r.SetPointList({{1, 1}, {2, 2}, {3, 3}});
    return r;
}

// Both results must hold a value, since the bytes are compared through their pointers. The point
// list is left to the callers because copying and assigning treat it differently.
void ExpectSameFieldsButPointList(const BarcodeResult& a, const BarcodeResult& b) {
    EXPECT_EQ(Corners(a), Corners(b));
    EXPECT_EQ(a.GetAreaRect(), b.GetAreaRect());
    EXPECT_EQ(a.GetConfidence(), b.GetConfidence());
    EXPECT_EQ(a.GetSkewConst(), b.GetSkewConst());
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetType(), b.GetType());
    EXPECT_EQ(a.GetChecksumValid(), b.GetChecksumValid());
    EXPECT_EQ(a.GetCheckCharacterCount(), b.GetCheckCharacterCount());
    ASSERT_EQ(a.GetValueLength(), b.GetValueLength());
    // The extra byte takes in the terminating NUL; the length check above has to stop the helper
    // first if the sizes differ.
    EXPECT_EQ(std::memcmp(a.GetValue(), b.GetValue(), static_cast<std::size_t>(a.GetValueLength()) + 1), 0);
    EXPECT_EQ(a.GetSymbolValue1(), b.GetSymbolValue1());
    EXPECT_EQ(a.GetSymbolValue2(), b.GetSymbolValue2());
    EXPECT_EQ(a.GetSymbolValue3(), b.GetSymbolValue3());
    EXPECT_EQ(a.GetSymbolValue4(), b.GetSymbolValue4());
    EXPECT_EQ(a.GetSymbolValue5(), b.GetSymbolValue5());
}

TEST(BarcodeResultTest, CopyDropsThePointList) {
    const BarcodeResult original = MakeFull();
    const BarcodeResult copy(original);
    ExpectSameFieldsButPointList(copy, original);
    EXPECT_NE(copy.GetValue(), original.GetValue()) << "the copy must own its value";
    EXPECT_TRUE(copy.GetPointList().empty());
    EXPECT_EQ(original.GetPointList().size(), 3u);
}

// Unlike the copy constructor, which leaves the new list empty, assignment leaves the target's own
// list in place. The longer old value shows that the length shrinks from 16 to 3.
TEST(BarcodeResultTest, AssignmentKeepsTheTargetsPointList) {
    const BarcodeResult source = MakeFull();
    BarcodeResult target;
    target.SetValue("LONGER OLD VALUE", 16);
    target.SetPointList({{9, 9}});
    target = source;
    ExpectSameFieldsButPointList(target, source);
    EXPECT_EQ(target.GetPointList(), (std::vector<IntPoint>{{9, 9}}));
}

// Assignment that freed the old value before copying would read released memory here, as source
// and target share one buffer.
TEST(BarcodeResultTest, SelfAssignmentChangesNothing) {
    BarcodeResult r = MakeFull();
    r.SetPointList({{1, 1}, {2, 2}, {3, 3}});
    // The snapshot lacks the point list, so the list is checked separately by its size.
    const BarcodeResult before(r);
    BarcodeResult& alias = r;
    r = alias;
    ExpectSameFieldsButPointList(r, before);
    EXPECT_EQ(r.GetPointList().size(), 3u);
    EXPECT_EQ(r.GetValue()[0], 'A');
}

// Bounds are inclusive: areas sharing the coordinate 10 overlap, while 10 against 11 does not.
// Each pair is tested both ways round, so the answer must not depend on the argument order.
TEST(BarcodeResultTest, AreasOverlap) {
    struct Row {
        const char* name;
        IntRect a;
        IntRect b;
        bool overlap;
    };
    const Row rows[] = {
        {"one inside the other", {0, 0, 100, 100}, {10, 10, 20, 20}, true},
        {"touching at one edge", {0, 0, 10, 10}, {10, 0, 20, 10}, true},
        {"touching at a corner", {0, 0, 10, 10}, {10, 10, 20, 20}, true},
        {"one pixel apart", {0, 0, 10, 10}, {11, 0, 20, 10}, false},
        {"apart vertically", {0, 0, 10, 10}, {0, 11, 10, 20}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult a;
        BarcodeResult b;
        SetRectCorners(a, row.a.left, row.a.top, row.a.right, row.a.bottom);
        SetRectCorners(b, row.b.left, row.b.top, row.b.right, row.b.bottom);
        EXPECT_EQ(ResultAreasOverlap(a, b), row.overlap);
        EXPECT_EQ(ResultAreasOverlap(b, a), row.overlap);
    }
}

// Merging spans both halves with one set of corners that starts at the top left, whichever half is
// the target and even if the other half was read upside down. What described the single half is
// cleared, but the symbol values and the target's point list remain.
TEST(BarcodeResultTest, MergeGeometryOfTwoHalves) {
    struct Row {
        const char* name;
        std::vector<IntPoint> self;
        std::vector<IntPoint> other;
    };
    const std::vector<IntPoint> left = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<IntPoint> right = {{10, 0}, {20, 0}, {20, 10}, {10, 10}};
    // The reversed halves are turned by 180 degrees, so corner 1 sits at the bottom right and the
    // top edge runs to the left.
    const std::vector<IntPoint> leftReversed = {{10, 10}, {0, 10}, {0, 0}, {10, 0}};
    const std::vector<IntPoint> rightReversed = {{20, 10}, {10, 10}, {10, 0}, {20, 0}};
    const Row rows[] = {
        {"left then right", left, right},
        {"right then left", right, left},
        {"left then right read backwards", left, rightReversed},
        {"right then left read backwards", right, leftReversed},
    };
    const std::vector<IntPoint> whole = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from a full result makes the clearing visible; the area is then read once so
        // that a stale cached area would fail the check after the merge.
        BarcodeResult self = MakeFull();
        self.SetPoints(row.self[0], row.self[1], row.self[2], row.self[3]);
        (void)self.GetAreaRect();
        BarcodeResult other;
        other.SetPoints(row.other[0], row.other[1], row.other[2], row.other[3]);
        ASSERT_EQ(self.MergeGeometry(&other), kStatusOk);
        EXPECT_EQ(Corners(self), whole);
        EXPECT_EQ(self.GetAreaRect(), (IntRect{0, 0, 20, 10}));
        EXPECT_EQ(self.GetConfidence(), 0);
        EXPECT_EQ(self.GetSkewConst(), 0) << "skew must be recomputed from the new corners";
        EXPECT_EQ(self.GetName(), "");
        EXPECT_EQ(self.GetType(), 0u);
        EXPECT_FALSE(self.GetChecksumValid());
        EXPECT_EQ(self.GetCheckCharacterCount(), 0);
        EXPECT_EQ(self.GetValue(), nullptr);
        EXPECT_EQ(self.GetValueLength(), 0);
        EXPECT_EQ(self.GetSymbolValue5(), 5);
        EXPECT_EQ(self.GetPointList().size(), 3u);
    }

    BarcodeResult r = MakeFull();
    // A null argument is refused before anything is cleared, as the kept name shows.
    EXPECT_EQ(r.MergeGeometry(nullptr), kStatusInvalidParameter);
    EXPECT_EQ(r.GetName(), "QR Code");
}

// A type of 0 makes the result invalid for CountValid and for sorting, whatever its confidence.
std::unique_ptr<BarcodeResult> Made(const char* name, std::uint64_t type, int confidence, IntRect area) {
    auto r = std::make_unique<BarcodeResult>();
    r->SetName(name);
    r->SetType(type);
    r->SetConfidence(confidence);
    SetRectCorners(*r, area.left, area.top, area.right, area.bottom);
    return r;
}

std::vector<std::string> Names(const BarcodeResultList& list) {
    std::vector<std::string> names;
    for (const auto& r : list) {
        names.push_back(r->GetName());
    }
    return names;
}

// Valid results come first, then higher confidence. With equal confidence and area the higher type
// wins; for equal types the order is smaller top, smaller left, larger right, larger bottom. So
// bottom18, with right 10, precedes right8, and the twins keep their insertion order.
TEST(BarcodeResultListTest, SortBestFirst) {
    BarcodeResultList list;
    list.push_back(Made("invalid", 0, 100, {0, 0, 10, 10}));
    list.push_back(Made("top20", 1, 80, {0, 20, 10, 30}));
    list.push_back(Made("top10", 1, 80, {0, 10, 10, 20}));
    list.push_back(Made("left5", 1, 80, {5, 10, 15, 20}));
    list.push_back(Made("type4", 4, 80, {0, 10, 10, 20}));
    list.push_back(Made("right8", 1, 80, {0, 10, 8, 20}));
    list.push_back(Made("conf90", 1, 90, {0, 50, 10, 60}));
    list.push_back(Made("bottom18", 1, 80, {0, 10, 10, 18}));
    list.push_back(Made("top10 twin", 1, 80, {0, 10, 10, 20}));
    list.SortBestFirst();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"conf90", "type4", "top10", "top10 twin", "bottom18", "right8",
                                                     "left5", "top20", "invalid"}));
    EXPECT_EQ(list.CountValid(), 8);
}

// Counts its destructions, to show that the list deletes results through the virtual destructor.
class CountedResult : public BarcodeResult {
public:
    // Keeps a reference, so the counter must outlive each result and the list holding it.
    explicit CountedResult(int& deleted) : m_deleted(deleted) {}
    ~CountedResult() override { ++m_deleted; }

private:
    int& m_deleted;
};

// Clear deletes at once, and a move hands results over without deleting them.
TEST(BarcodeResultListTest, OwnsItsResults) {
    int deleted = 0;
    {
        BarcodeResultList list;
        list.push_back(std::make_unique<CountedResult>(deleted));
        list.push_back(std::make_unique<CountedResult>(deleted));
        // Only this result gets a nonzero type, so one of the two counts as valid.
        list.back()->SetType(2);
        EXPECT_EQ(list.CountValid(), 1);
        list.Clear();
        EXPECT_EQ(deleted, 2);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.CountValid(), 0);

        list.push_back(std::make_unique<CountedResult>(deleted));
        BarcodeResultList moved(std::move(list));
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(moved.size(), 1u);
    }
    // Both lists are gone by now, and the third result was deleted exactly once, so the moved-from
    // list no longer owned it.
    EXPECT_EQ(deleted, 3);
}

}} // namespace
} // namespace Solvaren
