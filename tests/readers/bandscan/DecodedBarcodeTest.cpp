/*
 * Pins down the behaviour of DecodedBarcode, a record that collects the texts read for one symbol
 * together with the edge lines it was read between. A record is built either from two edge lines
 * passed by pointer, which it only borrows, or from a four-cornered outline, from which it makes
 * edge lines of its own. Readings added later become votes that feed the count, the matching and
 * the score. Outline, key and linked record are absent until a constructor or a later call
 * supplies them. Several tests run a table of rows and build a fresh record per row, so no votes
 * carry over.
 */
#include "readers/bandscan/DecodedBarcode.h"

#include "ExpectRect.h"
#include "readers/bandscan/SymbologyNames.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
namespace SOLVAREN_UNITY_ID {

// One character long, so appending it k times adds exactly k unread positions to a text.
const std::string kUnread(1, '\x7f');

TEST(DecodedBarcode, ANewRecord) {
    // The edges are declared before the record because it keeps their addresses; they are then
    // destroyed after it. The record's angle of 270 comes from them, as its constructor takes no
    // angle.
    EdgeLine start(270, 0, {0, 0, 5, 1}, true, 5, 0, 128);
    EdgeLine end(270, 0, {50, 0, 5, 1}, false, 5, 0, 128);
    const DecodedBarcode record("0123", 15, -1, &start, &end, 0.5, 18, 2);
    EXPECT_EQ(record.GetText(), "0123");
    // The text given to the constructor already counts as the first vote, so the count starts at
    // 1, whereas a default-constructed record starts at 0 with no votes.
    EXPECT_EQ(record.GetVotes().size(), 1u);
    EXPECT_EQ(record.GetVotes().at("0123"), 1);
    EXPECT_EQ(record.GetCount(), 1);
    EXPECT_EQ(record.GetConfidence(), 100);
    EXPECT_EQ(record.GetLinkMarker(), -1);
    EXPECT_FALSE(record.OwnsEdges());
    EXPECT_EQ(record.GetTextLength(), 4);
    EXPECT_EQ(record.GetAngle(), 270);
    EXPECT_EQ(record.GetAuxValue1(), 15);
    EXPECT_EQ(record.GetAuxValue2(), -1);
    EXPECT_EQ(record.GetStartEdge(), &start);
    EXPECT_EQ(record.GetEndEdge(), &end);
    EXPECT_EQ(record.GetBoundingRect(), nullptr);
    EXPECT_EQ(record.GetOutline(), nullptr);
    EXPECT_EQ(record.GetKey(), nullptr);
    EXPECT_EQ(record.GetLinked(), nullptr);
    EXPECT_EQ(record.GetSymbologyName(), "GS1 DataBar");

    const DecodedBarcode empty;
    EXPECT_EQ(empty.GetText(), "");
    EXPECT_TRUE(empty.GetVotes().empty());
    EXPECT_EQ(empty.GetLinkMarker(), -1);
    EXPECT_EQ(empty.GetStartEdge(), nullptr);
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetKind(), 0);
    EXPECT_FALSE(empty.OwnsEdges());
}

TEST(DecodedBarcode, MergingReadings) {
    DecodedBarcode record("0123", 15, -1, nullptr, nullptr, 0, 18, 2);
    for (int k = 0; k < 3; ++k) {
        record.AddText("0123");
    }
    // One vote from the constructor plus three from the loop.
    EXPECT_EQ(record.GetVotes().at("0123"), 4);
    EXPECT_EQ(record.GetCount(), 4);
    record.AddText("0124");
    EXPECT_EQ(record.GetVotes().at("0124"), 1);
    // The count runs over the different texts together: 4 for "0123" and 1 for "0124".
    EXPECT_EQ(record.GetCount(), 5);
}

TEST(DecodedBarcode, Matches) {
    // For equal texts the share of unread characters decides: two of four still match, three of
    // four do not. These rows fix the limit only to somewhere between the two.
    const std::string twoUnread = "01" + kUnread + kUnread;
    const std::string threeUnread = "0" + kUnread + kUnread + kUnread;
    struct Row {
        const char* name;
        std::string candidate;
        std::string reading;
        bool matches;
    };
    const Row rows[] = {
        {"another length", "0123", "01234", false},
        {"differs from the candidate", "0123", "0124", true},
        {"equal, all read", "0123", "0123", true},
        {"equal, two unread of four", twoUnread, twoUnread, true},
        {"equal, three unread of four", threeUnread, threeUnread, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DecodedBarcode record(row.candidate, 15, -1, nullptr, nullptr, 0, 18, 2);
        EXPECT_EQ(record.Matches(row.reading), row.matches);
    }
    // The first candidate that differs answers true at once, even when a later one equals the reading.
    DecodedBarcode record(threeUnread, 15, -1, nullptr, nullptr, 0, 18, 2);
    // In byte order "0000" precedes the unread text, since '0' is 0x30 and the unread character
    // 0x7f, although it is added second.
    record.AddText("0000");
    EXPECT_TRUE(record.Matches(threeUnread));
    // Without candidates only texts shorter than 2 match.
    DecodedBarcode cleared("0", 15, -1, nullptr, nullptr, 0, 18, 2);
    // With the votes gone there is nothing to compare with, so "5" is accepted although it was
    // never a candidate, while the longer record below refuses even the text it was built with.
    cleared.ClearVotes();
    EXPECT_TRUE(cleared.Matches("5"));
    DecodedBarcode clearedLong("01", 15, -1, nullptr, nullptr, 0, 18, 2);
    clearedLong.ClearVotes();
    EXPECT_FALSE(clearedLong.Matches("01"));
}

TEST(DecodedBarcode, GetScoreByKind) {
    struct Row {
        const char* name;
        int kind;
        double deviation;
        int readCount;
        int score;
    };
    // The kind 1 rows fit ten minus the deviation, rounded up and never below 1: 10 - 3.7 = 6.3
    // gives 7, and 10 - 12.5 = -2.5 gives 1. A deviation of -1e300 would leave the int range,
    // where converting a double is undefined, so the score has to stop at 2147483647.
    const Row rows[] = {
        {"kind 1, deviation 12.5", 1, 12.5, 1, 1},  {"kind 1, deviation 3.7", 1, 3.7, 1, 7},
        {"kind 1, deviation 10", 1, 10.0, 1, 1},    {"kind 1, huge deviation", 1, -1e300, 1, 2147483647},
        {"kind 2 is the count", 2, 0, 5, 5},        {"kind 3", 3, 0, 5, 2},
        {"kind 4 is twice the count", 4, 0, 5, 10}, {"other kind", 7, 0, 5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecodedBarcode record("0123", 15, -1, nullptr, nullptr, row.deviation, 18, row.kind);
        // Replaces the count of 1 left by the constructor without adding votes; kinds 2 and 4 then
        // score 5 and 2 x 5 = 10.
        record.SetCount(row.readCount);
        EXPECT_EQ(record.GetScore(), row.score);
    }
}

TEST(DecodedBarcode, SymbologyNames) {
    struct Row {
        int index;
        const char* name;
    };
    // Valid indexes run from 0 to 29. The last two rows lie just outside at either end and must
    // give an empty name rather than read past the table.
    const Row rows[] = {{18, "GS1 DataBar"},
                        {19, "GS1 DataBar Limited"},
                        {28, "GS1 DataBar Expanded"},
                        {0, "CODABAR"},
                        {8, "I2OF5"},
                        {22, "RM4SCC"},
                        {27, "GS1-128"},
                        {29, "MICROPDF417"},
                        {-1, ""},
                        {30, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(SymbologyName(row.index), row.name);
        const DecodedBarcode record("1", 15, -1, nullptr, nullptr, 0, row.index, 2);
        EXPECT_EQ(record.GetSymbologyName(), row.name);
    }
    // Adding a name to the table means changing this size and the row that expects index 30 to be
    // empty.
    EXPECT_EQ(SymbologyNames.size(), 30u);
}

TEST(DecodedBarcode, ComputeOutline) {
    EdgeLine start(LineSegment(10.7, 20.2, 12.9, 80.5), 128);
    EdgeLine end(LineSegment(110.1, 21.8, 111.5, 79.9), 128);
    DecodedBarcode record("0123", 15, -1, &start, &end, 0, 18, 2);
    record.ComputeOutline();
    ASSERT_NE(record.GetBoundingRect(), nullptr);
    // Width and height are plain differences of the truncated corners, with no extra pixel: 111 -
    // 10 = 101 and 80 - 20 = 60.
    ExpectRect(*record.GetBoundingRect(), {10, 20, 101, 60});
    ASSERT_NE(record.GetOutline(), nullptr);
    const dravel::PolygonDouble& outline = *record.GetOutline();
    ASSERT_EQ(outline.Count(), 4);
    // Corners go round the symbol: start edge's first end, end edge's first end, end edge's second
    // end, start edge's second end. Coordinates are truncated, not rounded, so 21.8 becomes 21 and
    // 79.9 becomes 79.
    const int expected[4][2] = {{10, 20}, {110, 21}, {111, 79}, {12, 80}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(outline.X(k), expected[k][0]) << k;
        EXPECT_EQ(outline.Y(k), expected[k][1]) << k;
    }
    const auto ends = record.GetEndEdgeEnds();
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ((*ends)[0].x, 110);
    EXPECT_EQ((*ends)[1].y, 79);

    // Without a segment on either edge nothing is computed.
    EdgeLine bare;
    DecodedBarcode unfinished("0123", 15, -1, &start, &bare, 0, 18, 2);
    // One edge lacking a segment is enough to prevent the outline, yet the ends of the other edge
    // stay available, as each getter depends on its own edge alone.
    unfinished.ComputeOutline();
    EXPECT_EQ(unfinished.GetBoundingRect(), nullptr);
    EXPECT_EQ(unfinished.GetOutline(), nullptr);
    EXPECT_FALSE(unfinished.GetEndEdgeEnds().has_value());
    EXPECT_TRUE(unfinished.GetStartEdgeEnds().has_value());
    EXPECT_FALSE(DecodedBarcode().GetStartEdgeEnds().has_value());
}

TEST(DecodedBarcode, ADeepCopyOutlivesItsOriginal) {
    // Held by pointer so that the edges can be destroyed while the copy is still in use.
    auto start = std::make_unique<EdgeLine>(90, 3, dravel::Rect{10, 0, 12, 1}, true, 5, 0, 128);
    auto end = std::make_unique<EdgeLine>(90, 3, dravel::Rect{110, 0, 12, 1}, false, 5, 0, 128);
    auto original = std::make_unique<DecodedBarcode>("0123", 15, -1, start.get(), end.get(), 0.25, 28, 2);
    original->AddText("0124");
    EdgeLine segStart(LineSegment(10, 0, 10, 40), 128);
    EdgeLine segEnd(LineSegment(110, 0, 110, 40), 128);
    {
        DecodedBarcode withOutline("0123", 15, -1, &segStart, &segEnd, 0, 18, 2);
        withOutline.ComputeOutline();
        withOutline.SetKey({1, 2, 3}, 4, 5);
        // The linked record is handed over by unique_ptr, so the outer record owns it and copying
        // must duplicate it as well.
        withOutline.SetLinked(std::make_unique<DecodedBarcode>(*original));
        const DecodedBarcode copy(withOutline);
        ASSERT_NE(copy.GetOutline(), nullptr);
        // A different address with equal contents shows that the polygon was duplicated, not
        // shared.
        EXPECT_NE(copy.GetOutline(), withOutline.GetOutline());
        EXPECT_TRUE(copy.GetOutline()->Equals(withOutline.GetOutline()));
        ASSERT_NE(copy.GetKey(), nullptr);
        EXPECT_EQ(copy.GetKey()->values, (std::vector<int32_t>{1, 2, 3}));
        ASSERT_NE(copy.GetLinked(), nullptr);
        EXPECT_EQ(copy.GetLinked()->GetText(), "0123");
    }

    const DecodedBarcode copy(*original);
    // The original and then its edges go away before the copy is read, so a pointer the copy still
    // shared with them would dangle in the checks below.
    original.reset();
    start.reset();
    end.reset();
    EXPECT_EQ(copy.GetText(), "0123");
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetVotes().size(), 2u);
    EXPECT_EQ(copy.GetSymbologyName(), "GS1 DataBar Expanded");
    EXPECT_DOUBLE_EQ(copy.GetDeviation(), 0.25);
    // The original only borrowed its edges, but the copy made its own and must therefore free
    // them.
    EXPECT_TRUE(copy.OwnsEdges());
    ASSERT_NE(copy.GetStartEdge(), nullptr);
    ASSERT_NE(copy.GetEndEdge(), nullptr);
    EXPECT_EQ(copy.GetStartEdge()->GetPoints().front().x, 10);
    EXPECT_EQ(copy.GetEndEdge()->GetPoints().front().x, 110);
    EXPECT_FALSE(copy.GetEndEdge()->IsLeadingEdge());
    // A copy of a copy owns its own edge lines too.
    const DecodedBarcode second(copy);
    // If both copies held the same edge, each would delete it.
    EXPECT_NE(second.GetStartEdge(), copy.GetStartEdge());
}

TEST(DecodedBarcode, FromAnOutline) {
    const int32_t xs[4] = {10, 50, 50, 10};
    const int32_t ys[4] = {20, 20, 60, 60};
    struct Row {
        const char* name;
        int corner;
        RealPoint startFrom;
        RealPoint endFrom;
    };
    // The start edge begins at the given corner and the end edge at the opposite one, two further
    // on. Corners wrap modulo 4 in both directions: -1 becomes 3, so the edges start at (10, 60)
    // and (50, 20). In C++ -1 % 4 is -1, so a bare remainder would not do.
    const Row rows[] = {
        {"corner 0", 0, {10, 20}, {50, 60}},
        {"corner 1", 1, {50, 20}, {10, 60}},
        {"corner 5 is corner 1", 5, {50, 20}, {10, 60}},
        {"corner -1 is corner 3", -1, {10, 60}, {50, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Here 7 ends up as the second auxiliary value, and the array 4, 5, 6 supplies the two key
        // values and then the key.
        const DecodedBarcode record("0123", 7, dravel::PolygonDouble(xs, ys, 4), row.corner, 19, 96,
                                    std::array<int, 3>{4, 5, 6});
        EXPECT_EQ(record.GetAuxValue1(), -1);
        EXPECT_EQ(record.GetAuxValue2(), 7);
        EXPECT_EQ(record.GetAngle(), -1);
        EXPECT_EQ(record.GetConfidence(), 100);
        EXPECT_EQ(record.GetSymbologyName(), "GS1 DataBar Limited");
        ASSERT_NE(record.GetBoundingRect(), nullptr);
        ExpectRect(*record.GetBoundingRect(), {10, 20, 40, 40});
        EXPECT_TRUE(record.OwnsEdges());
        ASSERT_NE(record.GetStartEdge(), nullptr);
        ASSERT_NE(record.GetStartEdge()->GetSegment(), nullptr);
        EXPECT_EQ(record.GetStartEdge()->GetThreshold(), 96);
        EXPECT_DOUBLE_EQ(record.GetStartEdge()->GetSegmentStart()->x, row.startFrom.x);
        EXPECT_DOUBLE_EQ(record.GetStartEdge()->GetSegmentStart()->y, row.startFrom.y);
        EXPECT_DOUBLE_EQ(record.GetEndEdge()->GetSegmentStart()->x, row.endFrom.x);
        EXPECT_DOUBLE_EQ(record.GetEndEdge()->GetSegmentStart()->y, row.endFrom.y);
        ASSERT_NE(record.GetKey(), nullptr);
        // The key is taken as given, not hashed: SetKey with the single value 6 would give 6 +
        // 0x9E3779B9 instead.
        EXPECT_EQ(record.GetKey()->key, 6);
        EXPECT_EQ(record.GetKey()->values, std::vector<int32_t>{6});
        EXPECT_EQ(record.GetKey()->keyValue1, 4);
        EXPECT_EQ(record.GetKey()->keyValue2, 5);
    }
    const int32_t three[3] = {0, 1, 2};
    // Three corners cannot supply two opposite edges, so none are made; with the array left out
    // there is no key either.
    const DecodedBarcode triangle("0", 0, dravel::PolygonDouble(three, three, 3), 0, 18, 128);
    EXPECT_EQ(triangle.GetStartEdge(), nullptr);
    EXPECT_FALSE(triangle.OwnsEdges());
    EXPECT_EQ(triangle.GetKey(), nullptr);
}

TEST(DecodedBarcode, SetKeyHashesTheValues) {
    DecodedBarcode record;
    // An empty list still creates a key object; its hash keeps the starting value 0.
    record.SetKey({}, 1, 2);
    ASSERT_NE(record.GetKey(), nullptr);
    EXPECT_EQ(record.GetKey()->key, 0);
    // hash = 0 ^ (5 + 0x9E3779B9) = 0x9E3779BE; then ^ (-1 + 0x9E3779B9 + (h << 6) + (h >> 2)).
    uint64_t h = 5 + 0x9E3779B9ull;
    // The -1 is widened to 64 bits with its sign, so adding the constant wraps round to
    // 0x9E3779B8. Only the low 32 bits of the result are kept as the key.
    h ^= static_cast<uint64_t>(-1) + 0x9E3779B9ull + (h << 6) + (h >> 2);
    record.SetKey({5, -1}, 7, 8);
    EXPECT_EQ(record.GetKey()->key, static_cast<int32_t>(static_cast<uint32_t>(h)));
    // The second call replaces the earlier key instead of extending it.
    EXPECT_EQ(record.GetKey()->values, (std::vector<int32_t>{5, -1}));
    EXPECT_EQ(record.GetKey()->keyValue1, 7);
    EXPECT_EQ(record.GetKey()->keyValue2, 8);
}

TEST(DecodedBarcode, HasCompanion) {
    struct Row {
        const char* name;
        int index;
        int linkMarker;
        bool linked;
        bool companion;
    };
    // For indexes 18 and 27 the link marker decides and -1 means none, so a linked record alone
    // does not count. For index 3 it is the reverse: the linked record counts and the marker is
    // ignored.
    const Row rows[] = {
        {"DataBar without marker", 18, -1, true, false}, {"DataBar with marker", 18, 126, false, true},
        {"GS1-128 with marker", 27, 127, false, true},   {"Expanded without marker", 28, -1, false, false},
        {"other index, linked", 3, -1, true, true},      {"other index, marker only", 3, 126, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DecodedBarcode record("1", 15, -1, nullptr, nullptr, 0, row.index, 2);
        record.SetLinkMarker(row.linkMarker);
        if (row.linked) {
            // An empty record is enough, as its presence is what counts, not its contents.
            record.SetLinked(std::make_unique<DecodedBarcode>());
        }
        EXPECT_EQ(record.HasCompanion(), row.companion);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
