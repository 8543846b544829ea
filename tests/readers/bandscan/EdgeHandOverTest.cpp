#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeRSS14.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::FillInk;
using Solvaren::Test::ZintImageView;

// A leading line at angle 90 with a run of the given width at x on each of the rows.
std::unique_ptr<EdgeLine> LineOnRows(const std::vector<int>& rows, int x, int width) {
    auto line = std::make_unique<EdgeLine>(90, 0, Rect{x, rows.front(), width, 1}, true, 5, 0.0, 128);
    for (const int y : rows) {
        line->AddPoint(Rect{x, y, width, 1});
    }
    return line;
}

std::vector<int> Rows(const EdgeLine& line) {
    std::vector<int> rows;
    for (const Rect& point : line.GetPoints()) {
        rows.push_back(point.y);
    }
    return rows;
}

TEST(EdgeHandOver, SplitsOnlyWhereTheGapIsNotInkedLikeTheLine) {
    struct Row {
        const char* name;
        std::vector<int> rows;
        bool gapInked;
        std::vector<std::vector<int>> pieces;
    };
    const Row rows[] = {
        {"consecutive rows never split", {0, 1, 2, 3, 4, 5, 6, 7}, false, {}},
        {"a light gap splits", {0, 1, 2, 12, 13, 14}, false, {{0, 1, 2}, {12, 13, 14}}},
        {"two light gaps give three pieces", {0, 1, 8, 9, 20, 21}, false, {{0, 1}, {8, 9}, {20, 21}}},
        {"an inked gap does not split", {0, 1, 2, 12, 13, 14}, true, {}},
        {"a gap within a quarter of the width is not looked at", {0, 2, 4, 6}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(40, 30, false);
        for (const int y : row.rows) {
            FillInk(image.view, 10, y, 17, y, true);
        }
        if (row.gapInked) {
            FillInk(image.view, 10, 0, 17, 29, true);
        }
        BarReader reader(image.view);
        auto line = LineOnRows(row.rows, 10, 8);
        const auto pieces = reader.SplitEdgeLine(*line);
        std::vector<std::vector<int>> seen;
        for (const auto& piece : pieces) {
            seen.push_back(Rows(*piece));
            EXPECT_EQ(piece->GetAngle(), 90);
            EXPECT_TRUE(piece->IsLeadingEdge());
            EXPECT_EQ(piece->GetElementCount(), 5);
        }
        EXPECT_EQ(seen, row.pieces);
    }
}

TEST(EdgeHandOver, InkPercentOfDarkAndLightPixels) {
    OwnedBitmap image = BitmapFilled(10, 2, false);
    FillInk(image.view, 0, 0, 3, 0, true);
    BarReader reader(image.view);
    const auto line = LineOnRows({0, 1, 2}, 0, 4);
    EXPECT_EQ(reader.InkPercent(*line, 0, 0, 4, true), 100);
    // Each light pixel takes 255 x 100 / length off.
    EXPECT_EQ(reader.InkPercent(*line, 1, 0, 4, true), (4 - 255) * 100 / 4);
    EXPECT_EQ(reader.InkPercent(*line, 0, 0, 2, false), (2 - 255) * 100 / 2);
}

// Scans a zint GS1 DataBar symbol at angle 90 in the given number of bands and returns its decoder.
std::unique_ptr<CodeRSS14> ScanDataBar(BarReader& reader, int bands, int interval) {
    auto decoder = std::make_unique<CodeRSS14>(bands);
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    reader.ScanBands({decoder.get()}, buffer.data(), reader.RunBufferSize(), 128, 90, interval, bands);
    return decoder;
}

// An open line of band 0 absorbs band 1's, is carried into band 1 and absorbs band 2's before it is adopted.
TEST(EdgeHandOver, OpenLinesAreStitchedAcrossBands) {
    const auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    for (const int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        BarReader reader(image.view);
        const auto decoder = ScanDataBar(reader, bands, 1);
        ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
        ASSERT_EQ(decoder->TrailingEdges().size(), 1U);
        for (const EdgeLine* line : {decoder->LeadingEdges()[0], decoder->TrailingEdges()[0]}) {
            const std::vector<int> rows = Rows(*line);
            EXPECT_EQ(rows.front(), 0);
            EXPECT_GT(rows.back(), 2 * image.view.bmHeight / 3);
            EXPECT_EQ(static_cast<int>(rows.size()), rows.back() + 1);
            EXPECT_TRUE(line->IsFitted());
        }
    }
}

TEST(EdgeHandOver, CharacterReadingNeedsThreeVotesAndATenthOfThePositions) {
    const auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    BarReader reader(image.view);
    const auto decoder = ScanDataBar(reader, 1, 5);
    ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
    const EdgeLine& line = *decoder->LeadingEdges()[0];
    const double x = line.GetSegment()->GetStartX();
    struct Row {
        const char* name;
        double from;
        double to;
        bool read;
    };
    const Row rows[] = {
        {"three rows", 10, 13, true},
        {"two rows: two votes", 10, 12, false},
        {"3 of 30 positions inside the image", -27, 3, true},
        {"3 of 40 positions inside the image", -37, 3, false},
    };
    const int whole = reader.ReadDataBarCharacter(*decoder, {x, 10}, {x, 40}, true, true, line);
    ASSERT_GE(whole, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int value = reader.ReadDataBarCharacter(*decoder, {x, row.from}, {x, row.to}, true, true, line);
        EXPECT_EQ(value, row.read ? whole : -1);
    }
}

TEST(EdgeHandOver, EdgeReadingKeepsTheLinesThatRead) {
    auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    BarReader reader(image.view);
    const auto decoder = ScanDataBar(reader, 1, 5);
    reader.CheckDataBarEdges(*decoder);
    ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
    ASSERT_EQ(decoder->TrailingEdges().size(), 1U);
    // The left half 0950110 / 4537077 and the right half; their sum is the symbol's value.
    const long long left = decoder->LeadingEdges()[0]->GetCharacterValue() / 100;
    const long long right = decoder->TrailingEdges()[0]->GetCharacterValue() / 100;
    EXPECT_EQ(left * 4537077 + right, 950110153000LL);

    // With the right finder and the right outside character painted over (modules 63 on, 2 px a module), only
    // the left line stays.
    FillInk(image.view, 126, 0, image.view.bmWidth - 1, image.view.bmHeight - 1, false);
    BarReader painted(image.view);
    const auto halved = ScanDataBar(painted, 1, 5);
    painted.CheckDataBarEdges(*halved);
    EXPECT_EQ(halved->LeadingEdges().size(), 1U);
    EXPECT_TRUE(halved->TrailingEdges().empty());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
