/*
 * Tests the base class of the decoders through a subclass that adds as little as possible. The
 * tests follow the path of a read: RegisterFinder puts a finder on an open edge line of its band
 * or starts a new one, CloseEdgeLines moves lines the scan has left behind to the closed maps,
 * JoinAcrossBands and CompactEdgeLines tidy them, and LinkEdgeLines pairs leading with trailing
 * lines. AddResult gathers readings into records, which ValidateResults and MergeResults thin out.
 * Lines are compared by address, since whether a finder continued a line or began one shows in
 * which pointer comes back.
 */
#include "readers/bandscan/CodeAbstract.h"

#include "ExpectRect.h"
#include "RegisterFinder.h"
#include "readers/bandscan/Chomper.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

// A decoder with the base's behaviour, whose formatter rejects the texts it is told to.
class TestDecoder : public CodeAbstract {
public:
    explicit TestDecoder(int bandCount = 1, int index = 18, bool acceptsWhole = true)
        : CodeAbstract(bandCount), m_index(index), m_acceptsWhole(acceptsWhole) {}
    // A bool as second argument selects this constructor and an int the one above: TestDecoder(1,
    // true) is strict, while TestDecoder(1, 18) sets the index.
    TestDecoder(int bandCount, bool strictTest) : CodeAbstract(bandCount, strictTest) {}

    bool AcceptsWholeCandidates() const override { return m_acceptsWhole; }
    int FindFinders(int, int, int, const int*, int, int, int) override { return 0; }
    int DecodeEdgePair(int*, EdgeLine*, EdgeLine*) override { return 0; }
    // An empty text is how a formatter refuses, so a text in the set is turned down and another
    // passes unchanged.
    std::string FormatText(const std::string& text) override { return m_rejected.count(text) ? "" : text; }
    int GetSymbologyIndex() const override { return m_index; }
    int GetCompanionIndex(int index) const override { return index == 27 ? index : -1; }
    // The two spacings differ so that a line shows which one it was made with.
    double GetLeadingSpacing() const override { return 5.0; }
    double GetTrailingSpacing() const override { return 0.0; }

    void Reject(const std::string& text) { m_rejected.insert(text); }
    void SetBusy(bool value) { busy = value; }
    void SetAppendBusy(bool value) { appendBusy = value; }

private:
    int m_index = 18;
    bool m_acceptsWhole = true;
    std::set<std::string> m_rejected;
};

std::vector<int> Values(const std::string& text) {
    return std::vector<int>(text.begin(), text.end());
}

std::vector<int> Keys(const BandMap& map) {
    std::vector<int> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

TEST(CodeAbstract, BandMapsHoldEveryBandFromTheStart) {
    struct Row {
        const char* name;
        int bandCount;
        std::vector<int> keys;
    };
    // Only 0 is raised to 1; a negative count leaves the maps without an entry.
    const Row rows[] = {
        {"three bands", 3, {0, 1, 2}},
        {"zero counts as one", 0, {0}},
        {"negative gives none", -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestDecoder decoder(row.bandCount);
        EXPECT_EQ(Keys(decoder.GetOpenLeading()), row.keys);
        EXPECT_EQ(Keys(decoder.GetClosedLeading()), row.keys);
        EXPECT_EQ(Keys(decoder.GetOpenTrailing()), row.keys);
        EXPECT_EQ(Keys(decoder.GetClosedTrailing()), row.keys);
    }
}

TEST(CodeAbstract, DefaultsOfTheVirtualInterface) {
    TestDecoder loose;
    EXPECT_FALSE(loose.IsStrict());
    // The divisor goes with strictness: 2 when loose, 6 when strict.
    EXPECT_EQ(loose.GetContinuityDivisor(), 2);
    EXPECT_TRUE(loose.OptionA());
    EXPECT_FALSE(loose.SkipsEdgeToEdgeA());
    EXPECT_FALSE(loose.SkipsEdgeToEdgeB());
    EXPECT_EQ(loose.EdgeToEdgeHook(5, nullptr, nullptr, nullptr), 0);
    const TestDecoder strict(1, true);
    EXPECT_TRUE(strict.IsStrict());
    EXPECT_EQ(strict.GetContinuityDivisor(), 6);
}

TEST(CodeAbstract, IndexOfMax) {
    const TestDecoder decoder;
    struct Row {
        const char* name;
        std::vector<int> values;
        int count;
        int index;
    };
    // The figures fit a search that starts from -2147483647 and asks for strictly more. The first
    // of two equal maxima wins, INT_MIN and -2147483647 do not beat the start and give -1, and
    // -2147483646 does, at index 1.
    const Row rows[] = {
        {"first of equal maxima", {3, 7, 7}, 3, 1},
        {"empty", {}, 0, -1},
        {"negative count", {3}, -1, -1},
        {"all at the lowest values", {INT_MIN, -2147483647}, 2, -1},
        {"one value above the start", {INT_MIN, -2147483646}, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decoder.IndexOfMax(row.values.data(), row.count), row.index);
    }
}

TEST(CodeAbstract, TextHelpers) {
    const TestDecoder decoder;
    EXPECT_EQ(CodeAbstract::CharToText('7'), "7");
    // -128 is the lowest value a signed byte holds and gives one byte; -129 and 128 lie just
    // outside the range and give empty text.
    EXPECT_EQ(CodeAbstract::CharToText(-128), std::string(1, '\x80'));
    EXPECT_EQ(CodeAbstract::CharToText(128), "");
    EXPECT_EQ(CodeAbstract::CharToText(-129), "");
    EXPECT_EQ(CodeAbstract::IntToText(-42), "-42");
    EXPECT_EQ(decoder.BuildText({'0', '1', 300, '2'}), "012");
}

TEST(CodeAbstract, AddResultMergesReadingsOfOnePair) {
    struct Row {
        const char* name;
        int kind;
        bool sameEdges;
        std::size_t records;
        int count;
    };
    // Merging takes the same pair of edges and a kind that allows it. A merged reading raises the
    // count and the vote of the first record; otherwise a second record is made and the first
    // keeps a count of 1.
    const Row rows[] = {
        {"kind 2, same edges", 2, true, 1, 2},
        {"kind 4, same edges", 4, true, 1, 2},
        {"kind 1 never merges", 1, true, 2, 1},
        {"kind 2, other edges", 2, false, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder;
        EdgeLine a;
        EdgeLine b;
        EdgeLine c;
        // The returned pointer is read again after the second call, so adding must not move
        // earlier records.
        DecodedBarcode* first = decoder.AddResult(Values("0123"), 15, -1, &a, &b, 0, row.kind);
        decoder.AddResult(Values("0123"), 15, -1, &a, row.sameEdges ? &b : &c, 0, row.kind);
        ASSERT_EQ(decoder.Results().size(), row.records);
        EXPECT_EQ(first->GetCount(), row.count);
        EXPECT_EQ(first->GetVotes().at("0123"), row.count);
        EXPECT_EQ(first->GetSymbologyIndex(), 18);
        EXPECT_EQ(first->GetAuxValue1(), 15);
    }
}

TEST(CodeAbstract, AGuardFoundSetThrows) {
    TestDecoder decoder;
    decoder.SetBusy(true);
    EXPECT_THROW(decoder.AddResult(Values("01"), 15, -1, nullptr, nullptr, 0, 2), std::logic_error);
    EXPECT_TRUE(decoder.Results().empty());
    decoder.SetBusy(false);
    // Two equal null edges count as the same pair, so both readings land in one record.
    decoder.AddResult(Values("01"), 15, -1, nullptr, nullptr, 0, 2);
    decoder.AddResult(Values("01"), 15, -1, nullptr, nullptr, 0, 2); // the guard was cleared after each update
    EXPECT_EQ(decoder.Results().size(), 1u);

    // Appending has a guard of its own, and what it appends isn't merged, which makes the second
    // record.
    decoder.SetAppendBusy(true);
    EXPECT_THROW(decoder.AppendResult(std::make_unique<DecodedBarcode>()), std::logic_error);
    decoder.SetAppendBusy(false);
    decoder.AppendResult(std::make_unique<DecodedBarcode>());
    EXPECT_EQ(decoder.Results().size(), 2u);
}

TEST(CodeAbstract, Chomper) {
    Chomper chomper;
    // The count is 0 until the first Resolve; with nothing added, Resolve answers -1 and sets the
    // count to -1 too.
    EXPECT_EQ(chomper.GetBestCount(), 0);
    EXPECT_EQ(chomper.Resolve(), -1);
    EXPECT_EQ(chomper.GetBestCount(), -1);
    // 7 and 3 come twice and 9 once. The votes stay after Resolve, so one more 7 below breaks the
    // tie with 3.
    for (const int value : {7, 3, 7, 3, 9}) {
        chomper.Add(value);
    }
    EXPECT_EQ(chomper.Resolve(), 3); // the smallest of the tied values
    EXPECT_EQ(chomper.GetBestCount(), 2);
    chomper.Add(7);
    EXPECT_EQ(chomper.Resolve(), 7);
    EXPECT_EQ(chomper.GetBestCount(), 3);
}

// A record with the given candidates and vote counts.
std::unique_ptr<DecodedBarcode> Voted(const std::vector<std::pair<std::string, int>>& candidates, int index = 19) {
    auto record = std::make_unique<DecodedBarcode>(candidates.front().first, 15, -1, nullptr, nullptr, 0, index, 2);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // The constructor has already counted the first candidate once, so its loop starts at 1:
        // three votes for it take two AddText calls.
        for (int v = c == 0 ? 1 : 0; v < candidates[c].second; ++v) {
            record->AddText(candidates[c].first);
        }
    }
    return record;
}

// Votes are counted per position. For "1299" twice, "9934" three times and "1?34" once, with ?
// unread, position 0 ties at 3 between 1 and 9 and takes 1, position 1 takes 9 with 3, and the
// last two take 3 and 4 with 4 votes each. The result is 1934, and its count of 3 matches the
// weakest winning position.
TEST(CodeAbstract, ConsolidateVotes) {
    const std::string unread(1, '\x7f');
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, int>> candidates;
        bool acceptsWhole;
        bool consolidated;
        std::string text;
        int count;
    };
    // The formatter rejects "21", the position-by-position result of the last rows: only a whole candidate of
    // more than 10 votes can then stand.
    const Row rows[] = {
        {"1234 three times and 1239 once", {{"1234", 3}, {"1239", 1}}, true, true, "1234", 3},
        {"each position by its own votes, ties to the smaller character",
         {{"1299", 2},
          {"9934", 3},
          {"1\x7f"
           "34",
           1}},
         true,
         true,
         "1934",
         3},
        {"an unread position completed by another candidate", {{"12" + unread, 2}, {"123", 1}}, true, true, "123", 1},
        {"only candidate unread at one position", {{"12" + unread + "4", 1}}, true, false, "12" + unread + "4", 1},
        {"unread and no whole candidates accepted", {{"12" + unread + "4", 1}}, false, false, "12" + unread + "4", 1},
        {"whole candidate of 10 votes", {{"11", 10}, {"22", 6}, {"23", 6}}, true, false, "", 10},
        {"whole candidate of 11 votes", {{"11", 11}, {"22", 6}, {"23", 6}}, true, true, "11", 11},
        {"a later whole candidate with more votes", {{"11", 11}, {"20", 12}, {"31", 2}}, true, true, "20", 12},
        {"whole candidates not accepted", {{"11", 11}, {"22", 6}, {"23", 6}}, false, false, "", 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder(1, 28, row.acceptsWhole);
        // In the rows with 22 and 23 these give the first position 6 + 6 = 12 votes for 2 against
        // 10 or 11 for 1, while the second position goes to 1, which makes 21.
        decoder.Reject("21");
        auto record = Voted(row.candidates);
        EXPECT_EQ(decoder.ConsolidateVotes(*record), row.consolidated);
        EXPECT_EQ(record->GetText(), row.text);
        EXPECT_EQ(record->GetCount(), row.count);
        // The votes are gone afterwards whether or not a text was settled on.
        EXPECT_TRUE(record->GetVotes().empty());
        EXPECT_EQ(record->GetSymbologyIndex(), 28);
    }
}

TEST(CodeAbstract, ValidateResultsDropsTheRejected) {
    TestDecoder decoder;
    EdgeLine a;
    EdgeLine b;
    const std::string unread(1, '\x7f');
    // Three different edge pairs, (a, b), (b, a) and (a, a), keep the readings from merging.
    decoder.AddResult(Values("1234"), 15, -1, &a, &b, 0, 2);
    decoder.AddResult(Values("12" + unread + "4"), 15, -1, &b, &a, 0, 2);
    decoder.AddResult(Values("5678"), 15, -1, &a, &a, 0, 2);
    decoder.ValidateResults();
    ASSERT_EQ(decoder.Results().size(), 2u);
    EXPECT_EQ(decoder.Results()[0]->GetText(), "1234");
    EXPECT_EQ(decoder.Results()[1]->GetText(), "5678");
    EXPECT_EQ(decoder.Results()[1]->GetCount(), 1);
}

// A kind-2 record with an outline from x0 to x0 + 40 over rows 0 to 40, and the given count.
DecodedBarcode* Placed(TestDecoder& decoder, std::vector<std::unique_ptr<EdgeLine>>& edges, int x0, int count,
                       int kind = 2) {
    // Each line is allocated on its own, so the pointers given to AddResult stay good while the
    // vector grows.
    edges.push_back(std::make_unique<EdgeLine>(LineSegment(x0, 0, x0, 40), 128));
    EdgeLine* start = edges.back().get();
    edges.push_back(std::make_unique<EdgeLine>(LineSegment(x0 + 40, 0, x0 + 40, 40), 128));
    EdgeLine* end = edges.back().get();
    DecodedBarcode* record = decoder.AddResult(Values("0123"), 15, -1, start, end, 0, kind);
    // The outline has to exist before merging, which goes by where records lie. The count is then
    // set directly in place of repeated readings.
    record->ComputeOutline();
    record->SetCount(count);
    return record;
}

TEST(CodeAbstract, MergeResults) {
    struct Row {
        const char* name;
        std::vector<int> xs;
        std::vector<int> counts;
        std::vector<int> kinds;
        std::vector<bool> kept;
    };
    // Outlines are 40 wide, so starts 0 and 20 overlap and 0 and 100 do not. In the last row the
    // record at 0 beats the one at 20 and then loses to the one at 30, with 5 against 9. Of kind
    // 4, a count of 4 falls short and 5 passes, so the score set against 10 isn't the bare count.
    const Row rows[] = {
        {"higher later score wins", {0, 20}, {2, 5}, {2, 2}, {false, true}},
        {"higher earlier score wins", {0, 20}, {5, 2}, {2, 2}, {true, false}},
        {"equal scores: the earlier goes", {0, 20}, {3, 3}, {2, 2}, {false, true}},
        {"apart: both stay", {0, 100}, {3, 5}, {2, 2}, {true, true}},
        {"score 0 goes", {0, 100}, {0, 5}, {2, 2}, {false, true}},
        {"kind 4 below 10 goes", {0, 100}, {4, 5}, {4, 4}, {false, true}},
        {"the winner goes on against the next", {0, 20, 30}, {5, 2, 9}, {2, 2, 2}, {false, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder;
        std::vector<std::unique_ptr<EdgeLine>> edges;
        for (std::size_t k = 0; k < row.xs.size(); ++k) {
            Placed(decoder, edges, row.xs[k], row.counts[k], row.kinds[k]);
        }
        decoder.MergeResults();
        ASSERT_EQ(decoder.Results().size(), row.xs.size()); // removed records leave null entries
        for (std::size_t k = 0; k < row.xs.size(); ++k) {
            EXPECT_EQ(decoder.Results()[k] != nullptr, row.kept[k]) << k;
        }
        decoder.ValidateResults(); // null entries are skipped
    }
}

TEST(CodeAbstract, RegisterFinderRectangles) {
    // Runs before the finder: 5 pixels; the finder's five elements: 10 pixels.
    const int runs[] = {5, 2, 2, 2, 2, 2, 7};
    struct Row {
        const char* name;
        // On a diagonal, x acts as the extent, 100, and y as the line's position. At 45 degrees
        // position 20 starts on the left at row 50 + 20 = 70, and five steps up and right reach
        // (5, 65); position 70 starts on the bottom row 99 at 70 - 50 = 20 and reaches (25, 94).
        // Both sides of the rectangle are the finder's 10 pixels.
        int angle;
        int x;
        int y;
        Rect rect;
    };
    // With x 100 and 5 pixels before the finder, angle 90 starts it at 100 + 5 = 105. Going left,
    // its first pixel is 100 - 5 = 95 and its tenth 86, and a rectangle's x is its lower edge, so
    // 270 gives 86. Upward from row 40 the same sum gives 26.
    const Row rows[] = {
        {"90", 90, 100, 40, {105, 40, 10, 1}},
        {"270", 270, 100, 40, {86, 40, 10, 1}},
        {"180", 180, 100, 40, {100, 45, 1, 10}},
        {"360", 360, 100, 40, {100, 26, 1, 10}},
        {"45, early diagonal", 45, 100, 20, {5, 65, 10, 10}},
        {"45, late diagonal", 45, 100, 70, {25, 94, 10, 10}},
        {"135, early diagonal", 135, 100, 20, {35, 5, 10, 10}},
        {"135, late diagonal", 135, 100, 70, {5, 25, 10, 10}},
        {"225, early diagonal", 225, 100, 20, {94, 35, 10, 10}},
        {"225, late diagonal", 225, 100, 70, {74, 5, 10, 10}},
        {"315, early diagonal", 315, 100, 20, {65, 94, 10, 10}},
        {"315, late diagonal", 315, 100, 70, {94, 74, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder;
        // The helper is named in full because inside a test body plain Test means gtest's base
        // class. The 1 and 5 choose the finder's elements, so runs[0] remains as its distance from
        // the start.
        EdgeLine* line = dravel::Test::RegisterFinder(decoder, row.x, row.y, runs, 1, 5, row.angle, 3, true, 128, 0);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->PointCount(), 1);
        ExpectRect(line->GetPoints().front(), row.rect);
        EXPECT_EQ(line->GetAngle(), row.angle);
        EXPECT_EQ(line->GetPatternCode(), 3);
        EXPECT_EQ(line->GetElementCount(), 5);
        EXPECT_TRUE(line->IsLeadingEdge());
        EXPECT_DOUBLE_EQ(line->GetSpacing(), 5.0);
        EXPECT_EQ(decoder.GetOpenLeading().at(0), std::vector<EdgeLine*>{line});
    }
    TestDecoder decoder;
    // Angle 0 asks for two directions and is not one a finder can lie in, so no line is made.
    EXPECT_EQ(dravel::Test::RegisterFinder(decoder, 100, 40, runs, 1, 5, 0, 3, true, 128, 0), nullptr);
    EdgeLine* trailing = dravel::Test::RegisterFinder(decoder, 100, 40, runs, 1, 5, 90, 3, false, 128, 2);
    ASSERT_NE(trailing, nullptr);
    EXPECT_DOUBLE_EQ(trailing->GetSpacing(), 0.0);
    EXPECT_EQ(decoder.GetOpenTrailing().at(2), std::vector<EdgeLine*>{trailing}); // a new band gets its entry
}

// A line of width 10 takes a finder of width w on the next row only when w * 9 / 10 < 10 < w * 10 / 9.
TEST(CodeAbstract, RegisterFinderWidthWindow) {
    struct Row {
        int width;
        bool joined;
    };
    // The divisions are in whole numbers. Width 9 fails since 9 * 10 / 9 = 10 isn't above 10, and
    // 12 fails since 12 * 9 / 10 = 10 isn't below it; 11 passes with 9 < 10 < 12.
    const Row rows[] = {{8, false}, {9, false}, {10, true}, {11, true}, {12, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        TestDecoder decoder;
        const int first[] = {5, 10};
        EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, 0, first, 1, 1, 90, 3, true, 128, 0);
        const int next[] = {5, row.width};
        EdgeLine* taken = dravel::Test::RegisterFinder(decoder, 0, 1, next, 1, 1, 90, 3, true, 128, 0);
        EXPECT_EQ(taken == line, row.joined);
        EXPECT_EQ(line->PointCount(), row.joined ? 2 : 1);
        EXPECT_EQ(decoder.GetOpenLeading().at(0).size(), row.joined ? 1u : 2u);
    }
}

TEST(CodeAbstract, RegisterFinderMatching) {
    const int runs[] = {5, 10};
    const int far[] = {60, 10};
    struct Row {
        const char* name;
        int index;
        const int* runs;
        int patternCode;
        int threshold;
        bool joined;
    };
    // far begins 55 pixels to the right of the line but has the same width, so only the position
    // test can turn it down, and indices 11 and 12 skip that test.
    const Row rows[] = {
        {"continuing run", 18, runs, 3, 128, true},
        {"run far off the line", 18, far, 3, 128, false},
        {"far off, but index 11 takes it at once", 11, far, 3, 128, true},
        {"far off, but index 12 takes it at once", 12, far, 3, 128, true},
        {"other pattern", 18, runs, 4, 128, false},
        {"other threshold", 18, runs, 3, 96, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder(1, row.index);
        EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 3, true, 128, 0);
        EXPECT_EQ(dravel::Test::RegisterFinder(decoder, 0, 1, row.runs, 1, 1, 90, row.patternCode, true, row.threshold,
                                               0) == line,
                  row.joined);
    }
    // The last open line is tried first.
    TestDecoder decoder;
    EdgeLine* older = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 3, true, 128, 0);
    const int beside[] = {16, 10};
    // 11 pixels to the right is too far to continue the older line, so a second line of the same
    // key opens.
    EdgeLine* newer = dravel::Test::RegisterFinder(decoder, 0, 0, beside, 1, 1, 90, 3, true, 128, 0);
    ASSERT_NE(older, newer);
    const int between[] = {10, 10}; // continues both
    EXPECT_EQ(dravel::Test::RegisterFinder(decoder, 0, 1, between, 1, 1, 90, 3, true, 128, 0), newer);
}

// A decoder whose continuation test divides by the given divisor.
class DivisorDecoder : public TestDecoder {
public:
    // The constructor used here leaves the base's private index at 18, which is why this class
    // keeps an index of its own and overrides the getter again.
    DivisorDecoder(int index, bool strictTest, int divisor)
        : TestDecoder(1, strictTest), m_index(index), m_divisor(divisor) {}
    int GetSymbologyIndex() const override { return m_index; }
    int GetContinuityDivisor() const override { return m_divisor; }

private:
    int m_index;
    int m_divisor;
};

// Each row with the vector paths on, then off.
template <typename Row, std::size_t N> std::vector<std::pair<Row, bool>> RowsBothWays(const Row (&rows)[N]) {
    std::vector<std::pair<Row, bool>> both;
    for (const Row& row : rows) {
        both.emplace_back(row, true);
        both.emplace_back(row, false);
    }
    return both;
}

// The same-key filter (four entries at a time in 32-bit lanes while the finder width, the divisor and every step
// allow it) and its portable twin against the open lines tried one by one: a finder continues the newest line of its
// key whose width window it meets and that accepts it, or starts a line. Around each lane limit, and with steps far
// apart.
TEST(CodeAbstract, RegisterFinderContinuesTheNewestLineThatAcceptsIt) {
    struct Row {
        const char* name;
        int index;
        bool strict;
        int divisor;
        int widthBase;           // finder widths widthBase to widthBase + 39
        std::vector<int> yBases; // rows yBase to yBase + 59 around one of these
    };
    // The width row runs from (1 << 19) - 20 to (1 << 19) + 19 and so crosses its limit within one
    // run. The last row jumps between INT_MIN and INT_MAX, where the difference of two positions
    // no longer fits an int.
    const Row rows[] = {
        {"loose", 18, false, 2, 1, {0}},
        {"strict", 18, true, 6, 1, {0}},
        {"divisor 1", 18, false, 1, 1, {0}},
        {"divisor 1024", 18, false, 1024, 1, {0}},
        {"divisor 1025", 18, false, 1025, 1, {0}},
        {"divisor past the product's range", 18, false, (1 << 20) + 1, 1, {0}},
        {"index 11 takes any line in the window", 11, false, 2, 1, {0}},
        {"widths around the lane limit", 18, false, 2, (1 << 19) - 20, {0}},
        {"gaps around the lane limit", 18, false, 1, (1 << 19) - 39, {0, (1 << 19) - 30}},
        {"steps around the lane limit", 18, false, 2, 1, {(1 << 29) - 90}},
        {"steps below the lane limit", 18, false, 2, 1, {-(1 << 29) - 10}},
        {"steps far apart", 18, false, 2, 1, {INT_MIN, -5, INT_MAX - 59}},
    };
    for (const auto& [row, vectorPaths] : RowsBothWays(rows)) {
        SCOPED_TRACE(std::string(row.name) + (vectorPaths ? ", vector" : ", portable"));
        DivisorDecoder decoder(row.index, row.strict, row.divisor);
        decoder.SetVectorPaths(vectorPaths);
        uint32_t seed = 777;
        const auto next = [&seed](uint32_t range) {
            // Unsigned arithmetic wraps by definition, which gives the same sequence on each
            // platform. The low bits of such a generator repeat quickly, so they are shifted out.
            seed = seed * 1103515245U + 12345U;
            return static_cast<int>((seed >> 8) % range);
        };
        int continued = 0;
        for (int finder = 0; finder < 600; ++finder) {
            SCOPED_TRACE(finder);
            const int width = row.widthBase + next(40);
            const int offset = next(80);
            const int y = row.yBases[static_cast<size_t>(next(static_cast<uint32_t>(row.yBases.size())))] + next(60);
            const int code = next(2);
            const Rect rect{offset, y, width, 1};
            const int64_t low = int64_t{width} * 9 / 10;
            const int64_t high = int64_t{width} * 10 / 9;
            // The open lines are copied and the expected one is picked before the call, which both
            // changes the map and alters the width and last point of the line it extends.
            const std::vector<EdgeLine*> open = decoder.GetOpenLeading().at(0);
            EdgeLine* expected = nullptr;
            // Newest first: with several lines that would accept the finder, the last one opened
            // has to win.
            for (auto it = open.rbegin(); it != open.rend() && expected == nullptr; ++it) {
                EdgeLine* line = *it;
                if (line->GetPatternCode() == code && low < line->Width() && line->Width() < high &&
                    (row.index == 11 || line->AcceptsPoint(rect, row.strict, row.divisor))) {
                    expected = line;
                }
            }
            const int runs[] = {offset, width};
            EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, y, runs, 1, 1, 90, code, true, 128, 0);
            if (expected != nullptr) {
                ASSERT_EQ(line, expected);
                ++continued;
            } else {
                ASSERT_EQ(std::find(open.begin(), open.end(), line), open.end());
            }
        }
        EXPECT_GT(continued, 0);
    }
}

// A line that took a finder is matched and closed by its new mean width and its new last point.
TEST(CodeAbstract, AGrownLineIsJudgedByItsNewWidthAndLastPoint) {
    TestDecoder decoder;
    const int first[] = {0, 20};
    const int wider[] = {0, 22};
    const int widest[] = {0, 23};
    EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, 0, first, 1, 1, 90, 3, true, 128, 0);
    ASSERT_EQ(dravel::Test::RegisterFinder(decoder, 0, 1, wider, 1, 1, 90, 3, true, 128, 0), line);
    // The mean of 20 and 22 is 21. A finder of 23 needs a line wider than 23 * 9 / 10 = 20, so at
    // its first width of 20 the line would refuse it.
    ASSERT_EQ(line->Width(), 21);
    EXPECT_EQ(dravel::Test::RegisterFinder(decoder, 0, 2, widest, 1, 1, 90, 3, true, 128, 0),
              line);                     // 23 * 9 / 10 < 21, not 20
    decoder.CloseEdgeLines(22, true, 0); // |2 - 22| < 21
    EXPECT_EQ(decoder.GetOpenLeading().at(0), std::vector<EdgeLine*>{line});
    // The mean is now (20 + 22 + 23) / 3 = 21 in whole numbers, and |2 - 23| = 21 is no longer
    // below it.
    decoder.CloseEdgeLines(23, true, 0);
    EXPECT_TRUE(decoder.GetOpenLeading().at(0).empty());
}

TEST(CodeAbstract, CloseEdgeLinesKeepsTheNearOnesInOrder) {
    // Two bands, because with one band a short closed line would be taken out of the closed map.
    TestDecoder decoder(2);
    const int runs[] = {0, 10};
    const int far[] = {50, 10};
    const int farther[] = {100, 10};
    EdgeLine* early = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 3, true, 128, 1);
    EdgeLine* late = dravel::Test::RegisterFinder(decoder, 0, 15, far, 1, 1, 90, 3, true, 128, 1);
    EdgeLine* later = dravel::Test::RegisterFinder(decoder, 0, 18, farther, 1, 1, 90, 3, true, 128, 1);
    decoder.CloseEdgeLines(20, true, 1); // near: |last y - 20| < 10
    EXPECT_EQ(decoder.GetOpenLeading().at(1), (std::vector<EdgeLine*>{late, later}));
    EXPECT_EQ(decoder.GetClosedLeading().at(1), std::vector<EdgeLine*>{early});
    decoder.CloseEdgeLines(20, false, 1); // the trailing maps are apart
    EXPECT_TRUE(decoder.GetClosedTrailing().at(1).empty());
    decoder.CloseEdgeLines(40, true, 1);
    EXPECT_TRUE(decoder.GetOpenLeading().at(1).empty());
    EXPECT_EQ(decoder.GetClosedLeading().at(1), (std::vector<EdgeLine*>{early, late, later}));

    // Reset releases the maps' references and empties them.
    EXPECT_EQ(early->GetUseCount(), 1);
    // The use count falls from 1 to 0, yet the line can still be read: the decoder keeps it after
    // the maps let go.
    decoder.ResetEdgeMaps();
    EXPECT_EQ(early->GetUseCount(), 0);
    EXPECT_TRUE(decoder.GetClosedLeading().at(1).empty());
}

// Closing goes by each line's closing position while the positions rise past every last point, and tests every
// open line while they do not: either way the closed lines are exactly those no longer near, in the order they were
// made. Wide finders close far ahead, beyond the positions kept in step; some positions step back.
TEST(CodeAbstract, CloseEdgeLinesTakesExactlyTheLinesNoLongerNear) {
    struct Row {
        const char* name;
        int stepBack; // every how many positions the scan steps back, 0 for never
    };
    const Row rows[] = {{"rising", 0}, {"stepping back", 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder(2);
        uint32_t seed = 12345;
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1103515245U + 12345U;
            return static_cast<int>((seed >> 8) % range);
        };
        std::vector<EdgeLine*> open;
        std::vector<EdgeLine*> closed;
        int position = 0;
        for (int step = 1; step < 1500; ++step) {
            // Positions mostly rise by 1 to 3; in the second row each seventh step moves back by 0
            // to 29 instead.
            position += row.stepBack != 0 && step % row.stepBack == 0 ? -next(30) : 1 + next(3);
            for (int k = next(6); k > 0; --k) {
                // About one finder in ten is 1000 to 2499 wide and so stays near for about that
                // many positions; the rest are 1 to 40 wide.
                const int width = next(10) == 0 ? 1000 + next(1500) : 1 + next(40);
                const int runs[] = {next(200), width};
                const int y = std::max(0, position - next(3));
                EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, y, runs, 1, 1, 90, next(3), true, 128, 0);
                ASSERT_NE(line, nullptr);
                if (std::find(open.begin(), open.end(), line) == open.end()) {
                    open.push_back(line);
                }
            }
            std::vector<EdgeLine*> near;
            // The expectation comes from asking each open line on its own, in the order opened,
            // before the decoder closes anything.
            for (EdgeLine* line : open) {
                (line->IsNear(position) ? near : closed).push_back(line);
            }
            open = near;
            decoder.CloseEdgeLines(position, true, 0);
            ASSERT_EQ(decoder.GetOpenLeading().at(0), open) << "at " << position;
            ASSERT_EQ(decoder.GetClosedLeading().at(0), closed) << "at " << position;
        }
        EXPECT_GT(closed.size(), 500u);
    }
}

// With one band, a line that closes with fewer than three points can be neither fitted nor joined: it leaves the
// closed map and its partners' links, and the next line made takes its place afresh. A longer one stays closed.
TEST(CodeAbstract, ShortClosedLinesOfOneBandMakeWayForNewLines) {
    TestDecoder decoder(1);
    const int runs[] = {0, 10};
    EdgeLine* shortLine = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 3, true, 128, 0);
    EdgeLine* partner = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 3, false, 128, 0);
    // Linked both ways, so that removing one line has to clear the other's link too.
    shortLine->AddLink(partner);
    partner->AddLink(shortLine);
    EdgeLine* longLine = dravel::Test::RegisterFinder(decoder, 0, 0, runs, 1, 1, 90, 4, true, 128, 0);
    for (const int y : {1, 2}) {
        ASSERT_EQ(dravel::Test::RegisterFinder(decoder, 0, y, runs, 1, 1, 90, 4, true, 128, 0), longLine);
        ASSERT_EQ(dravel::Test::RegisterFinder(decoder, 0, y, runs, 1, 1, 90, 3, false, 128, 0), partner);
    }
    decoder.CloseEdgeLines(30, true, 0);
    EXPECT_EQ(decoder.GetClosedLeading().at(0), std::vector<EdgeLine*>{longLine});
    EXPECT_TRUE(partner->GetLinks().empty());
    // The count left is that of the open trailing map; the link's has been given back.
    EXPECT_EQ(partner->GetUseCount(), 1);

    const int other[] = {200, 12};
    // Angle, pattern, threshold, width and position all differ from the old line's, so a value
    // left over from it would show.
    EdgeLine* made = dravel::Test::RegisterFinder(decoder, 0, 40, other, 1, 1, 270, 7, true, 100, 0);
    EXPECT_EQ(made, shortLine);
    EXPECT_EQ(made->GetAngle(), 270);
    EXPECT_EQ(made->GetPatternCode(), 7);
    EXPECT_EQ(made->GetThreshold(), 100);
    EXPECT_EQ(made->PointCount(), 1);
    EXPECT_EQ(made->Width(), 12);
    EXPECT_TRUE(made->GetLinks().empty());
    EXPECT_EQ(made->GetUseCount(), 1);
    EXPECT_EQ(decoder.GetOpenLeading().at(0), std::vector<EdgeLine*>{made});

    // With two bands a closed line may still be joined, so it stays.
    TestDecoder banded(2);
    EdgeLine* kept = dravel::Test::RegisterFinder(banded, 0, 0, runs, 1, 1, 90, 3, true, 128, 0);
    banded.CloseEdgeLines(30, true, 0);
    EXPECT_EQ(banded.GetClosedLeading().at(0), std::vector<EdgeLine*>{kept});
}

TEST(CodeAbstract, JoinAcrossBandsEmptiesTheAbsorbedLine) {
    const int top[] = {20, 10};
    const int below[] = {21, 10};
    struct Row {
        const char* name;
        int width;
        int patternCode;
        const int* runs;
        bool joined;
    };
    const int away[] = {70, 10};
    // The results fit the width window used for finders: for width 15 a line must be wider than 15
    // * 9 / 10 = 13, and these are 10 wide.
    const Row rows[] = {
        {"continuing below", 10, 3, below, true},
        {"too narrow for the width", 15, 3, below, false},
        {"other pattern", 10, 4, below, false},
        {"not continuing", 10, 3, away, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDecoder decoder(2);
        EdgeLine* line = dravel::Test::RegisterFinder(decoder, 0, 8, top, 1, 1, 90, 3, true, 128, 0);
        EdgeLine* next = dravel::Test::RegisterFinder(decoder, 0, 10, row.runs, 1, 1, 90, 3, true, 128, 1);
        // A second point for band 1's line, so that joining shows as 1 + 2 = 3 points on the first
        // line and 0 on the other.
        dravel::Test::RegisterFinder(decoder, 0, 12, row.runs, 1, 1, 90, 3, true, 128, 1);
        EXPECT_EQ(decoder.JoinAcrossBands(decoder.GetOpenLeading(), 0, 90, 128, row.patternCode, row.width, *line),
                  row.joined);
        EXPECT_EQ(line->PointCount(), row.joined ? 3 : 1);
        EXPECT_EQ(next->PointCount(), row.joined ? 0 : 2);
    }
    TestDecoder decoder(1);
    EdgeLine lone(90, 3, {20, 8, 10, 1}, true, 5, 0, 128);
    EXPECT_FALSE(decoder.JoinAcrossBands(decoder.GetOpenLeading(), 0, 90, 128, 3, 10, lone)); // no band 1
    // The band after INT_MAX has no int value, and the call still has to answer false.
    EXPECT_FALSE(decoder.JoinAcrossBands(decoder.GetOpenLeading(), INT_MAX, 90, 128, 3, 10, lone));
}

TEST(CodeAbstract, LinkAndCompactEdgeLines) {
    TestDecoder decoder;
    auto left = std::make_unique<EdgeLine>(90, 3, Rect{10, 0, 20, 1}, true, 5, 0, 96);
    left->AddPoint({10, 10, 20, 1});
    left->AddPoint({10, 20, 20, 1});
    auto right = std::make_unique<EdgeLine>(90, 3, Rect{110, 0, 20, 1}, false, 5, 0, 96);
    right->AddPoint({110, 10, 20, 1});
    right->AddPoint({110, 20, 20, 1});
    auto unfit = std::make_unique<EdgeLine>(90, 3, Rect{200, 0, 20, 1}, false, 5, 0, 96);
    EdgeLine* l = left.get();
    EdgeLine* r = right.get();
    EdgeLine* u = unfit.get();
    decoder.AddLeadingEdgeLine(std::move(left));
    decoder.AddTrailingEdgeLine(std::move(right));
    decoder.AddTrailingEdgeLine(std::move(unfit));

    // unfit has a single point against three in the others and drops out of its list; its use
    // count of 0 shows that the reference was released.
    decoder.CompactEdgeLines();
    EXPECT_EQ(decoder.LeadingEdges(), std::vector<EdgeLine*>{l});
    EXPECT_EQ(decoder.TrailingEdges(), std::vector<EdgeLine*>{r});
    EXPECT_EQ(u->GetUseCount(), 0);
    EXPECT_EQ(l->GetUseCount(), 1);

    decoder.LinkEdgeLines(0);
    EXPECT_EQ(l->GetLinks(), std::vector<EdgeLine*>{r});
    EXPECT_EQ(r->GetLinks(), std::vector<EdgeLine*>{l});
    decoder.LinkEdgeLines(0);
    EXPECT_EQ(l->GetLinks().size(), 2u); // mode 0 keeps the earlier links
    decoder.LinkEdgeLines(1);
    EXPECT_EQ(l->GetLinks().size(), 1u); // mode 1 clears first; 96 pairs in mode 1
    decoder.LinkEdgeLines(2);
    EXPECT_TRUE(l->GetLinks().empty()); // equal thresholds never pair in mode 2
    EXPECT_EQ(r->GetUseCount(), 1);

    EdgeLine shared;
    decoder.AddLeadingEdgeLine(&shared); // not owned: the test keeps it
    EXPECT_EQ(decoder.LeadingEdges().size(), 2u);
}

// Decoders and records destroyed in every state free everything (checked under the sanitizers).
TEST(CodeAbstract, DestructionFreesEverything) {
    auto decoder = std::make_unique<TestDecoder>(2);
    const int runs[] = {0, 10, 3};
    EdgeLine* a = dravel::Test::RegisterFinder(*decoder, 0, 0, runs, 1, 1, 90, 3, true, 128, 0);
    EdgeLine* b = dravel::Test::RegisterFinder(*decoder, 0, 0, runs, 2, 1, 90, 3, false, 128, 1);
    // The two lines refer to each other, a ring that counting alone would not free.
    a->AddLink(b);
    b->AddLink(a);
    decoder->AddLeadingEdgeLine(a);
    decoder->AddTrailingEdgeLine(std::make_unique<EdgeLine>(*b));
    std::vector<std::unique_ptr<EdgeLine>> edges;
    Placed(*decoder, edges, 0, 2);
    Placed(*decoder, edges, 10, 3);
    DecodedBarcode* record = decoder->AddResult(Values("77"), 15, -1, a, b, 0, 2);
    // The outlines at 0 and 10 overlap, and count 2 loses to 3, so the first entry becomes null.
    decoder->MergeResults(); // leaves a null entry
    ASSERT_EQ(decoder->Results()[0], nullptr);
    // The copy has to stay readable after the decoder and its edge lines are gone, so it cannot
    // lean on the decoder's own line.
    const DecodedBarcode kept(*record);
    decoder.reset();
    EXPECT_EQ(kept.GetText(), "77");
    ASSERT_NE(kept.GetStartEdge(), nullptr);
    EXPECT_EQ(kept.GetStartEdge()->PointCount(), 1);

    TestDecoder cleared;
    cleared.AddResult(Values("1"), 15, -1, nullptr, nullptr, 0, 2);
    // A null entry can be appended, and clearing has to cope with it.
    cleared.AppendResult(nullptr);
    cleared.ClearResults();
    EXPECT_TRUE(cleared.Results().empty());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
