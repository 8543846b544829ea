#include "readers/linear/ScanLineResults.h"

#include "readers/linear/BarList.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// A recorded line with the given element count and side, its widths and levels as given.
ScanLineResult Line(int16_t count, int16_t side, std::vector<uint16_t> widths = {},
                    std::array<int16_t, 4> barLevels = {}, std::array<int16_t, 4> spaceLevels = {}) {
    ScanLineResult line;
    line.LineElementCount = count;
    line.LineSide = side;
    widths.resize(std::max<std::size_t>(widths.size(), static_cast<std::size_t>(count)), 1);
    line.LineWidths = std::move(widths);
    line.LineBarLevels = barLevels;
    line.LineSpaceLevels = spaceLevels;
    return line;
}

ScanLineResults Record(std::vector<ScanLineResult> lines) {
    ScanLineResults results;
    results.Setup(static_cast<uint16_t>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        results.Entries[i] = std::move(lines[i]);
    }
    results.Count = static_cast<uint16_t>(lines.size());
    return results;
}

TEST(GroupScanLineResults, KeyCountAndGroups) {
    struct Row {
        std::string name;
        std::vector<std::pair<int16_t, int16_t>> lines; // element count, side
        std::vector<std::pair<uint16_t, int16_t>> groups;
    };
    const std::vector<Row> rows{
        // 59 and 61 occur three times each: the larger count is the key, and 40 lies below 61 - 5.
        {"ties go to the larger count, 40 ends the walk",
         {{59, 0}, {59, 0}, {59, 1}, {61, 1}, {61, 0}, {61, 0}, {40, 0}},
         {{61, 0}, {61, 1}, {59, 0}, {59, 1}}},
        {"counts above key + 5 are skipped",
         {{30, 0}, {30, 0}, {30, 0}, {36, 0}, {35, 1}, {25, 0}, {24, 0}},
         {{35, 1}, {30, 0}, {25, 0}}},
        {"one line", {{12, 1}}, {{12, 1}}},
        {"no lines", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ScanLineResult> lines;
        for (const auto& [count, side] : row.lines) {
            lines.push_back(Line(count, side));
        }
        const ScanLineResults results = Record(std::move(lines));
        ScanPath path;
        std::vector<BarList> lists(7);
        std::vector<GroupWidthText> texts(7);
        EXPECT_EQ(GroupScanLineResults(path, results, lists, texts), 0);
        ASSERT_EQ(lists.size(), row.groups.size());
        ASSERT_EQ(texts.size(), row.groups.size());
        for (std::size_t g = 0; g < row.groups.size(); ++g) {
            EXPECT_EQ(lists[g].ElementCount, row.groups[g].first) << g;
            EXPECT_EQ(lists[g].Reversed, row.groups[g].second) << g;
            EXPECT_EQ(texts[g].GroupElementCount, row.groups[g].first) << g;
            EXPECT_EQ(texts[g].ClassDigits.size(), row.groups[g].first) << g;
            EXPECT_EQ(lists[g].HintText.size(), row.groups[g].first) << g;
            for (const auto& widths : lists[g].EdgeVectors) {
                EXPECT_EQ(widths.size(), row.groups[g].first) << g;
            }
        }
        ClearGroupResults(lists, texts);
        EXPECT_TRUE(lists.empty());
        EXPECT_TRUE(texts.empty());
    }
}

TEST(GroupScanLineResults, VotesAmongMedianLevels) {
    struct Row {
        std::string name;
        std::vector<ScanLineResult> lines;
        std::vector<uint16_t> widths;
        std::string hints;
    };
    const std::array<int16_t, 4> bars{3, 7, 0, 0};
    const std::array<int16_t, 4> spaces{2, 5, 0, 0};
    const std::vector<Row> rows{
        // A single line may only choose level 0: every width becomes the narrow peak; the hints still compare
        // it with the line's own widths.
        {"one line votes for level 0 only", {Line(3, 0, {9, 2, 3}, bars, spaces)}, {3, 2, 3}, {3, 6, 6}},
        // Element 0: one exact hit on level 1 (7) counts 100 against two nearest votes for level 0 (width 4).
        // Element 1: all nearest to level 1 (5). Element 2: exact hits on level 0.
        {"an exact hit outweighs nearest votes",
         {Line(3, 0, {7, 4, 3}, bars, spaces), Line(3, 0, {4, 6, 3}, bars, spaces),
          Line(3, 0, {4, 6, 3}, bars, spaces)},
         {7, 5, 3},
         {1, 3, 6}},
        // The levels are medians of the non-zero levels of the lines.
        {"levels are medians",
         {Line(3, 0, {8, 5, 2}, {2, 8, 0, 0}, spaces), Line(3, 0, {8, 5, 2}, {3, 9, 0, 0}, spaces),
          Line(3, 0, {8, 5, 2}, {0, 0, 0, 0}, spaces)},
         {9, 5, 3},
         {1, 6, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScanLineResults results = Record(row.lines);
        ScanPath path;
        std::vector<BarList> lists;
        std::vector<GroupWidthText> texts;
        GroupScanLineResults(path, results, lists, texts);
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0].Widths, row.widths);
        EXPECT_EQ(lists[0].HintText, row.hints);
    }
}

TEST(ClassifyGroupWidths, DigitsAndDeviationCodes) {
    struct Row {
        std::string name;
        std::vector<std::vector<uint16_t>> lines;
        std::string digits;
        std::vector<char> codes;
    };
    const std::vector<Row> rows{
        // Module 3 for both colours: 3, 6, 9 are classes 1, 2, 3 exactly; 8 is nearer 9 (below), 7 nearer 6
        // (above).
        {"module 3", {{3, 3, 9, 6, 8, 7, 3}}, "1132321", {6, 6, 6, 6, 1, 3, 6}},
        // Averages are rounded up from a quarter: (2 + 3) / 2 + 0.75 gives 3.
        {"averages of two lines", {{2, 3, 9, 6, 8, 7, 3}, {3, 3, 9, 6, 8, 7, 3}}, "1132321", {6, 6, 6, 6, 1, 3, 6}},
        // Five modules or more are class 4; the space module is at least 2, so 1 is class 1 below it and 3 lies
        // halfway between classes 1 and 2, which goes up.
        {"wide and narrow", {{3, 3, 16, 1, 3}}, "12411", {6, 1, 3, 1, 6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<ScanLineResult> lines;
        for (const auto& widths : row.lines) {
            lines.push_back(Line(static_cast<int16_t>(widths.size()), 0, widths));
        }
        ScanLineGroup group;
        for (const ScanLineResult& line : lines) {
            group.push_back(&line);
        }
        GroupWidthText text;
        ClassifyGroupWidths(group, text);
        EXPECT_EQ(text.ClassDigits, row.digits);
        EXPECT_EQ(std::vector<char>(text.DeviationCodes.begin(), text.DeviationCodes.end()), row.codes);
    }
    GroupWidthText empty;
    ClassifyGroupWidths({}, empty);
    EXPECT_TRUE(empty.ClassDigits.empty());
}

TEST(AppendScanLineResult, LevelsAsFarAsClassesExist) {
    ScanParameters params;
    ScanPath path;
    BarList bars;
    bars.Reset(params);
    bars.ElementCount = 3;
    bars.Widths[0] = 4;
    bars.Widths[1] = 2;
    bars.Widths[2] = 9;
    bars.MaxBar = 9;
    bars.MaxSpace = 2;
    path.BarWidthLimit = 4;
    path.SpaceWidthLimit = 2;
    path.BarClassCount = 3;
    path.SpaceClassCount = 1;
    path.BarThresholds = {5, 10, 0xFFFF};
    path.SpaceThresholds = {3, 6, 9};
    ScanLineResults results;
    results.Setup(1);
    AppendScanLineResult(path, bars, results, 1, 8);
    AppendScanLineResult(path, bars, results, 0, 8);
    // The record is full after lines + 1 entries.
    AppendScanLineResult(path, bars, results, 0, 8);
    ASSERT_EQ(results.Count, 2);
    const ScanLineResult& line = results.Entries[0];
    EXPECT_EQ(line.LineSide, 1);
    EXPECT_EQ(line.LineElementCount, 3);
    EXPECT_EQ(line.LineMaxBar, 9);
    EXPECT_EQ(line.LineWidths, (std::vector<uint16_t>{4, 2, 9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(line.LineBarLevels, (std::array<int16_t, 4>{4, 5, 10, 0}));
    EXPECT_EQ(line.LineSpaceLevels, (std::array<int16_t, 4>{2, 0, 0, 0}));
}

}} // namespace
