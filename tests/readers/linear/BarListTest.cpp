/*
 * Checks how a BarList is prepared for a scan line and how it sums up the element widths it holds.
 * Widths alternate in colour, bars at even and spaces at odd places, and ElementCount says how
 * many are in use. Reset sizes and clears the list, UpdateExtremes finds the narrowest and widest
 * of each colour, and BuildWidthHistograms relies on those maxima being set beforehand.
 */
#include "readers/linear/BarList.h"

#include "readers/linear/ScanParameters.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

TEST(BarList, ResetPreparesANewLine) {
    BarList list;
    // The members expected to be zero or empty after Reset start with other values, so one that
    // Reset forgot would show.
    list.Widths = {7, 7, 7};
    list.EdgeVectors = {{1, 2}};
    list.BarWidthHistogram = {3, 4};
    list.SpaceWidthHistogram = {5};
    list.ElementCount = 3;
    list.Length = 9;
    list.Extent = 4;
    list.Cursor = 2;
    list.Reversed = 1;
    list.LineState.Value = 77;
    list.Start = IntPoint(3, 4);
    list.End = IntPoint(5, 6);
    list.MaxLength = 100;
    list.LineNumber = 2;
    ScanParameters params;
    params.BarListCapacity = 40;
    list.Reset(params);
    EXPECT_EQ(list.Capacity, 40);
    EXPECT_EQ(list.Widths, std::vector<uint16_t>(40, 0));
    // Each minimum starts at the largest 16-bit value and each maximum at 0, so the first width
    // measured replaces both.
    EXPECT_EQ(list.MinSpace, 0xFFFF);
    EXPECT_EQ(list.MaxSpace, 0);
    EXPECT_EQ(list.MinBar, 0xFFFF);
    EXPECT_EQ(list.MaxBar, 0);
    EXPECT_EQ(list.ElementCount, 0);
    EXPECT_EQ(list.Length, 0);
    EXPECT_EQ(list.Extent, 0);
    EXPECT_EQ(list.Cursor, 0);
    EXPECT_EQ(list.Reversed, 0);
    EXPECT_EQ(list.LineState.Value, 0);
    EXPECT_EQ(list.Start, IntPoint());
    EXPECT_EQ(list.End, IntPoint());
    EXPECT_EQ(list.MaxLength, 0);
    EXPECT_EQ(list.LineNumber, 0);
    EXPECT_TRUE(list.BarWidthHistogram.empty());
    EXPECT_TRUE(list.SpaceWidthHistogram.empty());
    // The lines of an averaged list stay until Clear.
    EXPECT_EQ(list.EdgeVectors.size(), 1u);
    list.Clear();
    EXPECT_TRUE(list.Widths.empty());
    EXPECT_TRUE(list.EdgeVectors.empty());
}

TEST(BarList, ResetKeepsTheCapacityWithinSixteenBitCounts) {
    struct Row {
        std::string name;
        int64_t capacity;
        std::size_t widths;
    };
    // The capacity is held between 0 and 65535: -5 becomes 0, and 1 << 20, which is 1048576,
    // becomes 65535.
    const std::vector<Row> rows{{"negative", -5, 0}, {"zero", 0, 0}, {"above 16 bits", 1 << 20, 0xFFFF}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanParameters params;
        params.BarListCapacity = row.capacity;
        BarList list;
        list.Reset(params);
        EXPECT_EQ(list.Widths.size(), row.widths);
        // Capacity reports the limited value and not the requested one, so it agrees with the size
        // of Widths.
        EXPECT_EQ(list.Capacity, static_cast<int64_t>(row.widths));
    }
}

TEST(BarList, UpdateExtremes) {
    struct Row {
        std::string name;
        std::vector<uint16_t> widths;
        uint16_t count;
        uint16_t minBar, maxBar, minSpace, maxSpace;
    };
    // In the third row the count of 5 leaves out the final 1: bars 4, 2, 6 give 2 and 6, spaces 9,
    // 3 give 3 and 9. A colour without elements keeps 0xFFFF and 0.
    const std::vector<Row> rows{
        {"no elements", {4, 5}, 0, 0xFFFF, 0, 0xFFFF, 0},
        {"one bar", {4, 5}, 1, 4, 4, 0xFFFF, 0},
        {"bars even, spaces odd", {4, 9, 2, 3, 6, 1}, 5, 2, 6, 3, 9},
        {"count beyond the widths is cut", {4, 9}, 40, 4, 4, 9, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList list;
        list.Widths = row.widths;
        list.ElementCount = row.count;
        list.UpdateExtremes();
        EXPECT_EQ(list.MinBar, row.minBar);
        EXPECT_EQ(list.MaxBar, row.maxBar);
        EXPECT_EQ(list.MinSpace, row.minSpace);
        EXPECT_EQ(list.MaxSpace, row.maxSpace);
    }
}

// Each histogram counts the widths of its colour up to its widest bin: bars at the even places, spaces at the odd,
// below the element count cut to the widths present.
TEST(BarList, BuildWidthHistograms) {
    struct Row {
        std::string name;
        std::vector<uint16_t> widths;
        uint16_t count;
        // The widest bins, as DetBarTypes or UpdateExtremes left them.
        uint16_t maxBar, maxSpace;
        std::vector<uint16_t> bars, spaces;
    };
    // A histogram has its widest bin plus one entries, so a maximum of 0 still gives one bin. Bars
    // 3, 2, 3 with a maximum of 3 give {0, 0, 1, 2}. In the last row the bar of 3 lies past the
    // maximum of 2 and is not counted, leaving {0, 2, 0}.
    const std::vector<Row> rows{
        {"no elements", {4, 5}, 0, 0, 0, {0}, {0}},
        {"ends on a bar", {3, 1, 2, 1, 3}, 5, 3, 1, {0, 0, 1, 2}, {0, 2}},
        {"ends on a space", {1, 4, 2, 2}, 4, 2, 4, {0, 1, 1}, {0, 0, 1, 0, 1}},
        {"count beyond the widths is cut", {2, 3, 4}, 9, 4, 3, {0, 0, 1, 0, 1}, {0, 0, 0, 1}},
        {"widths past the widest bin are left out", {1, 5, 3, 2, 1}, 5, 2, 3, {0, 2, 0}, {0, 0, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarList list;
        list.Widths = row.widths;
        list.ElementCount = row.count;
        // Set by hand because BuildWidthHistograms takes the maxima as they are and does not
        // derive them from the widths.
        list.MaxBar = row.maxBar;
        list.MaxSpace = row.maxSpace;
        list.BuildWidthHistograms();
        EXPECT_EQ(list.BarWidthHistogram, row.bars);
        EXPECT_EQ(list.SpaceWidthHistogram, row.spaces);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
