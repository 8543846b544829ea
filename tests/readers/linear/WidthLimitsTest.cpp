/*
 * Checks how a linear barcode reader sorts bar and space widths into classes, with expected
 * results worked out by hand for small histograms and width lists. The tests fill a BarList,
 * directly or through ListOf, run a Reader1D step on it and read the class counts and limits left
 * in a ScanPath; quantising and merging rewrite the BarList as well. TypeMask on the reader
 * changes the outcome, so tests that depend on it set it before the call. The last test chains the
 * steps over seeded random lists, each step working on what the earlier ones left behind.
 */
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanPath.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

constexpr uint64_t kCode39 = 0x100;

// A list of the given bar and space widths (bar first) with extremes and histograms.
BarList ListOf(const std::vector<uint16_t>& widths) {
    BarList bars;
    bars.Widths = widths;
    bars.Capacity = static_cast<int64_t>(widths.size());
    // The cast would wrap for more than 65535 widths; the longest list built here has 999.
    bars.ElementCount = static_cast<uint16_t>(widths.size());
    bars.UpdateExtremes();
    bars.BuildWidthHistograms();
    return bars;
}

// Bars and spaces alternating from the two width lists.
std::vector<uint16_t> Interleave(const std::vector<uint16_t>& bars, const std::vector<uint16_t>& spaces) {
    std::vector<uint16_t> out;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        out.push_back(bars[i]);
        // Bars may outnumber spaces by one, so that the list ends in a bar: {4, 4} and {8} give 4,
        // 8, 4. Spaces beyond the number of bars are dropped.
        if (i < spaces.size()) {
            out.push_back(spaces[i]);
        }
    }
    return out;
}

// Expands (count, width) runs in order: {{12, 2}, {8, 3}} gives twelve 2s, then eight 3s. A count
// must not be negative, since the cast would make it huge.
std::vector<uint16_t> Repeat(std::initializer_list<std::pair<int, uint16_t>> runs) {
    std::vector<uint16_t> out;
    for (const auto& [count, width] : runs) {
        out.insert(out.end(), static_cast<std::size_t>(count), width);
    }
    return out;
}

TEST(WidthLimits, BarValleys) {
    struct Row {
        std::string name;
        std::vector<uint16_t> histogram;
        uint16_t minBar;
        uint16_t maxBar;
        // 0 searches for valleys with the narrow window, 1 with the wide one.
        int variant;
        uint16_t classes;
        uint16_t threshold0;
    };
    // A histogram index is a width. With widths 4 and 7 occupied, the narrow window puts the limit
    // at 6, the last empty bin before 7. The wide window finds no valley in the same bins, leaving
    // one class whose limit is MaxBar, 7.
    const std::vector<Row> rows{
        {"bins 1:5, 2:0, 3:4 give limit 2", {0, 5, 0, 4}, 1, 3, 0, 2, 2},
        {"one occupied bin: one class up to MaxBar", {0, 0, 0, 7}, 3, 3, 0, 1, 3},
        {"MinBar = MaxBar - 1, narrow window", {0, 0, 0, 0, 5, 5}, 4, 5, 0, 1, 5},
        {"MinBar = MaxBar - 1, wide window", {0, 0, 0, 0, 5, 5}, 4, 5, 1, 1, 5},
        {"MinBar = MaxBar - 3: narrow finds the valley", {0, 0, 0, 0, 5, 0, 0, 5}, 4, 7, 0, 2, 6},
        {"MinBar = MaxBar - 3: wide finds none", {0, 0, 0, 0, 5, 0, 0, 5}, 4, 7, 1, 1, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList bars;
        bars.BarWidthHistogram = row.histogram;
        bars.MinBar = row.minBar;
        bars.MaxBar = row.maxBar;
        // One occupied space bin keeps the spaces at a single class, so only the bars vary between
        // rows.
        bars.SpaceWidthHistogram = {0, 0, 4};
        bars.MinSpace = bars.MaxSpace = 2;
        ScanPath path;
        // Starting at the 16-bit maximum shows that the call itself lowers MaxBarWidth to the
        // widest bar.
        path.MaxBarWidth = path.MaxSpaceWidth = 0xFFFF;
        Reader1D reader(nullptr);
        ASSERT_EQ(reader.DetWidthLimits(path, bars, row.variant), 0);
        EXPECT_EQ(path.BarClassCount, row.classes);
        EXPECT_EQ(path.BarThresholds[0], row.threshold0);
        EXPECT_EQ(path.SpaceClassCount, 1);
        EXPECT_EQ(path.MaxBarWidth, row.maxBar);
    }
}

TEST(WidthLimits, FourthValley) {
    // Narrow valleys at 2, 4, 6 and 8: a fourth is more than three limits can hold.
    const std::vector<uint16_t> fourValleys{0, 5, 0, 5, 0, 5, 0, 5, 0, 5};
    struct Row {
        std::string name;
        std::vector<uint16_t> barHistogram;
        uint16_t maxBar;
        int result;
        uint16_t spaceClasses;
    };
    // Too many bar valleys fail with -16. Too many space valleys fail only when the bars have two
    // classes; with a single bar class the call succeeds and settles for two space classes.
    const std::vector<Row> rows{
        {"a fourth bar valley", fourValleys, 9, -16, 0},
        {"a fourth space valley with two bar classes", {0, 5, 0, 5}, 3, -16, 0},
        {"a fourth space valley with one bar class", {0, 5}, 1, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList bars;
        bars.BarWidthHistogram = row.barHistogram;
        bars.MinBar = 1;
        bars.MaxBar = row.maxBar;
        bars.SpaceWidthHistogram = fourValleys;
        bars.MinSpace = 1;
        bars.MaxSpace = 9;
        ScanPath path;
        Reader1D reader(nullptr);
        EXPECT_EQ(reader.DetWidthLimits(path, bars, 0), row.result);
        // The failing rows carry a placeholder 0 for spaceClasses, so it is compared only on
        // success.
        if (row.result == 0) {
            EXPECT_EQ(path.SpaceClassCount, row.spaceClasses);
            // With two classes only the first limit is in use; the other two hold 0xFFFF, which no
            // 16-bit width exceeds.
            EXPECT_EQ(path.SpaceThresholds[1], 0xFFFF);
            EXPECT_EQ(path.SpaceThresholds[2], 0xFFFF);
        }
    }
}

TEST(WidthLimits, Code39Rescue) {
    // Four characters, 39 elements: 20 bars of one class, spaces in two classes.
    struct Row {
        std::string name;
        std::vector<uint16_t> bars;
        std::vector<uint16_t> spaces;
        uint16_t barLimit;
    };
    // The limit is the width at which the running bar count reaches its target. In the first row
    // the 12 bars of width 2 reach 12 at once, giving 2. In the second, 4 bars of width 2 and 12
    // of width 3 make 16, giving 3.
    const std::vector<Row> rows{
        {"15 narrow spaces: the limit where 12 bars are counted", Repeat({{12, 2}, {8, 3}}), Repeat({{15, 2}, {4, 6}}),
         2},
        {"16 narrow spaces: the limit where 16 bars are counted", Repeat({{4, 2}, {12, 3}, {4, 4}}),
         Repeat({{16, 2}, {3, 6}}), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList bars = ListOf(Interleave(row.bars, row.spaces));
        ASSERT_EQ(bars.ElementCount, 39);
        ScanPath path;
        path.MaxBarWidth = path.MaxSpaceWidth = 0xFFFF;
        Reader1D reader(nullptr);
        reader.TypeMask = kCode39;
        ASSERT_EQ(reader.DetWidthLimits(path, bars, 0), 0);
        EXPECT_EQ(path.BarClassCount, 2);
        EXPECT_EQ(path.BarThresholds[0], row.barLimit);
        EXPECT_EQ(path.SpaceClassCount, 2);
        EXPECT_EQ(path.BarTypeCount, 2);

        // Without Code 39 in the mask the bars keep their single class.
        ScanPath plain;
        plain.MaxBarWidth = plain.MaxSpaceWidth = 0xFFFF;
        reader.TypeMask = 0x800;
        ASSERT_EQ(reader.DetWidthLimits(plain, bars, 0), 0);
        EXPECT_EQ(plain.BarClassCount, 1);
    }
}

TEST(WidthLimits, QuantiseWidths) {
    struct Row {
        std::string name;
        uint16_t t0;
        uint16_t t1;
        uint16_t t2;
        std::vector<uint16_t> widths;
        std::vector<uint16_t> expected;
    };
    // Limits are inclusive: with 2, 4 and 6, width 4 is still second class, 5 and 6 are third and
    // 7 is fourth. Lists start with a bar, so the two 4s are a bar and a space, and the second
    // class is the one where they differ: 6 for a bar, 8 for a space.
    const std::vector<Row> rows{
        {"every threshold 0xFFFF", 0xFFFF, 0xFFFF, 0xFFFF, {1, 9, 400, 65535, 3}, {2, 2, 2, 2, 2}},
        {"four classes", 2, 4, 6, {2, 2, 4, 4, 6, 6, 7, 7, 5}, {2, 2, 6, 8, 14, 14, 20, 20, 14}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList bars = ListOf(row.widths);
        ScanPath path;
        path.BarThresholds = path.SpaceThresholds = {row.t0, row.t1, row.t2};
        Reader1D reader(nullptr);
        reader.QuantiseWidths(path, bars);
        EXPECT_EQ(bars.Widths, row.expected);
        EXPECT_EQ(bars.BarWidthHistogram.size(), std::size_t{bars.MaxBar} + 1);
    }
}

TEST(WidthLimits, FindClusterEnd) {
    struct Row {
        std::string name;
        std::vector<uint16_t> histogram;
        int start;
        int end;
        int expected;
    };
    // A cluster that stops early returns its first empty bin, not its last occupied one: bins 1
    // and 2 filled and a gap from 3 give 3. The same two-bin gap at 4 is passed when the range
    // runs to 16 but ends the cluster when it runs to 10. An end past the histogram is cut to its
    // size, and an end before the start is returned unchanged.
    const std::vector<Row> rows{
        {"occupied up to the end", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 1, 10, 10},
        {"a single empty bin is passed", {0, 5, 5, 0, 5, 5, 5, 5, 5, 5, 5}, 1, 10, 10},
        {"two empty bins before a lower bin end the cluster", {0, 5, 5, 0, 0, 1, 5, 5, 5, 5, 5}, 1, 10, 3},
        {"two empty bins before an equal bin are passed", {0, 5, 5, 0, 0, 5, 5, 5, 5, 5, 5}, 1, 10, 10},
        {"two empty bins within a gap of 2", {5, 5, 5, 5, 0, 0, 1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 0, 16, 16},
        {"two empty bins beyond a gap of 1", {5, 5, 5, 5, 0, 0, 1, 5, 5, 5, 5}, 0, 10, 4},
        {"a long run up to the end", {0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 10, 3},
        {"one empty bin up to the end", {0, 5, 5, 5, 5, 5, 5, 5, 5, 0, 0}, 1, 10, 10},
        {"only empty bins after the bin past a long run", {5, 5, 0, 0, 0, 5, 0, 0, 0, 0, 0}, 0, 10, 6},
        {"the rest not longer than the run", {5, 5, 0, 0, 0, 0, 5, 5, 5, 5, 5}, 0, 10, 2},
        {"end before start", {5, 5, 5}, 2, 1, 1},
        {"end beyond the histogram", {5, 5}, 0, 900, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Reader1D::FindClusterEnd(row.histogram, row.start, row.end), row.expected);
    }
}

TEST(WidthLimits, MergePatchSpaceWidths) {
    // Spaces 8, 9, 10, 11 and 30: the mean 13 gathers 10..16, the rest stays.
    BarList bars = ListOf(Interleave({4, 4, 4, 4, 4, 4}, {8, 9, 10, 11, 30}));
    ScanPath path;
    Reader1D reader(nullptr);
    reader.TypeMask = 0x80000;
    reader.MergePatchSpaceWidths(bars, path);
    // The mean is 68 / 5 = 13 in integer division. Widths 10 and 11 move to bin 13, while 8 and 9
    // lie below the gathered range and 30 above it.
    EXPECT_EQ(bars.SpaceWidthHistogram[13], 2);
    EXPECT_EQ(bars.SpaceWidthHistogram[8], 1);
    EXPECT_EQ(bars.MinSpace, 8);
    EXPECT_EQ(bars.MaxSpace, 30);
    EXPECT_EQ(path.MaxSpaceWidth, 30);
    // The limit is the mean after merging, with the two moved spaces counted as 13 each: 73 / 5 =
    // 14.
    EXPECT_EQ(path.SpaceWidthLimit, (8 + 9 + 26 + 30) / 5);
    EXPECT_EQ(path.SpaceClassCount, 3);
}

// Ten thousand random lists from one seeded stream, in five parts that the sanitizer build's shards share out:
// each part draws every list and runs the reader on its own fifth.
class WidthLimitsHostile : public ::testing::TestWithParam<int> {};

TEST_P(WidthLimitsHostile, ListsEndCleanly) {
    constexpr int kRounds = 10000;
    constexpr int kParts = 5;
    const int part = GetParam();
    std::mt19937 rng(9);
    // One reader serves all rounds of a part, so whatever state it keeps carries over from list to
    // list.
    Reader1D reader(nullptr);
    for (int round = 0; round < kRounds; ++round) {
        const auto count = static_cast<std::size_t>(rng() % 1000);
        std::vector<uint16_t> widths(count);
        const int mode = static_cast<int>(rng() % 4);
        for (uint16_t& w : widths) {
            // A quarter of the modes give all zeros, a quarter the full 16-bit range and half
            // plausible widths from 1 to 40. The count can be 0, so empty lists occur too.
            w = mode == 0 ? 0 : mode == 1 ? static_cast<uint16_t>(rng()) : static_cast<uint16_t>(1 + rng() % 40);
        }
        const auto maxWidth = static_cast<uint16_t>(rng());
        const bool code128 = (rng() & 1) != 0;
        // Skip only after every draw of the round. Skipping earlier would shift the random stream,
        // and the parts would no longer agree on which list belongs to a round. Rounds 0 to 1999
        // go to part 0, 2000 to 3999 to part 1.
        if (round * kParts / kRounds != part) {
            continue;
        }
        BarList bars = ListOf(widths);
        ScanPath path;
        path.WidthText.assign(1001, '\0');
        path.MaxBarWidth = path.MaxSpaceWidth = maxWidth;
        // The second mask includes the kCode39 bit.
        reader.TypeMask = code128 ? 0x80000 : 0x40980;
        reader.CalculateBarcodeFormat(path, bars);
        reader.EstimateWidthLimitsFromPeaks(path, bars);
        reader.RefineWidthLimits(path, bars);
        // Switches the type count so that refinement runs both with 2 and with another value.
        path.BarTypeCount = path.BarTypeCount == 2 ? 4 : 2;
        reader.RefineWidthLimits(path, bars);
        reader.MergePatchSpaceWidths(bars, path);
        // The merge may have moved the running limit past the class limit.
        reader.RefineWidthLimits(path, bars);
        reader.QuantiseWidths(path, bars);
        const int r = reader.DecodeCode128EdgeDifferences(path, bars);
        EXPECT_TRUE(r == 0 || r == -1 || r == -2) << round << ": " << r;
    }
}

// The upper bound is exclusive and must match kParts; with a smaller range the last rounds would
// never run.
INSTANTIATE_TEST_SUITE_P(Parts, WidthLimitsHostile, ::testing::Range(0, 5));

} // namespace SOLVAREN_UNITY_ID
} // namespace
