#include "readers/pdf417/PDF417CodewordMatrix.h"

#include "core/EccConfidence.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

PDF417SymbolFrame Counts(int rows, int columns, int level) {
    PDF417SymbolFrame frame;
    frame.rows = rows;
    frame.columns = columns;
    frame.eccLevel = level;
    frame.SetRowOrder(true);
    return frame;
}

// Four data codewords ("ABABAB" in text compaction) and the eight check codewords of level 2.
std::vector<int32_t> Encoded() {
    std::vector<int32_t> codewords = {4, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(EncodePDF417ErrorCorrection(codewords, 4, 8));
    return codewords;
}

TEST(PDF417CodewordMatrix, CorrectsAndDecodesTheCodewordsOfTheFrame) {
    const PDF417SymbolFrame frame = Counts(4, 3, 2);
    struct Row {
        const char* name;
        std::vector<int> errors;
        std::vector<int32_t> erasures;
        int status;
        int confidence;
    };
    const std::vector<Row> rows = {
        {"clean", {}, {}, 0, 100},
        {"two errors", {2, 9}, {}, 0, EccConfidence(2, 0, 8).GetScore()},
        // Up to k/2 erasures are taken as errors by the plain corrector first.
        {"four erasures", {1, 3, 5, 7}, {1, 3, 5, 7}, 0, EccConfidence(4, 0, 8).GetScore()},
        // Five erasures pass the room test (5 <= 8 - 2 - 1) and go to the erasure corrector.
        {"five erasures", {1, 3, 5, 7, 10}, {1, 3, 5, 7, 10}, 0, EccConfidence(5, 5, 8).GetScore()},
        // Six do not (6 > 8 - 2 - 1): confidence 30 at once.
        {"six erasures", {}, {0, 1, 2, 3, 4, 5}, -1, 30},
        {"five errors", {0, 2, 4, 6, 8}, {}, -1, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int32_t> values = Encoded();
        for (const int i : row.errors) {
            values[static_cast<size_t>(i)] = 128;
        }
        std::vector<int32_t> erasures = row.erasures;
        PDF417DecodeResult result;
        EXPECT_EQ(CorrectAndDecodePDF417(values, nullptr, erasures, frame, &result, true), row.status);
        EXPECT_EQ(result.confidence, row.confidence);
        if (row.status == 0) {
            EXPECT_EQ(result.text, "ABABAB");
        }
    }
}

// A count of codewords not above the check codewords has no data to decode; above 928 it is no symbol. Neither
// touches the result.
TEST(PDF417CodewordMatrix, CountsOutsideTheSymbolRangeFailAtOnce) {
    for (const auto& [rows, columns, level] : {std::tuple{2, 4, 2}, std::tuple{1, 4, 2}, std::tuple{31, 30, 2}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        const PDF417SymbolFrame frame = Counts(rows, columns, level);
        std::vector<int32_t> values(static_cast<size_t>(rows * columns), 1);
        std::vector<int32_t> erasures;
        PDF417DecodeResult result;
        result.confidence = 77;
        EXPECT_EQ(CorrectAndDecodePDF417(values, nullptr, erasures, frame, &result, true), -1);
        EXPECT_EQ(result.confidence, 77);
    }
}

// Misreads that the plain corrector cannot fix, read with low confidence, become erasures (up to k/2) and the
// second correction fixes them.
TEST(PDF417CodewordMatrix, TheLeastConfidentReadsBecomeErasures) {
    const PDF417SymbolFrame frame = Counts(4, 3, 2);
    std::vector<int32_t> values = Encoded();
    ReadPDF417CodewordConfidence confidence(12);
    for (int i = 0; i < 12; ++i) {
        confidence.SetItem(i, 100, values[static_cast<size_t>(i)]);
    }
    int quality = 20;
    for (const int i : {1, 4, 6, 9, 11}) {
        values[static_cast<size_t>(i)] = 500 + i;
        confidence.SetItem(i, quality, 500 + i);
        quality += 10;
    }
    std::vector<int32_t> erasures;
    PDF417DecodeResult result;
    ASSERT_EQ(CorrectAndDecodePDF417(values, &confidence, erasures, frame, &result, true), 0);
    EXPECT_EQ(result.text, "ABABAB");
    // The four least sure of the five: the fifth is left to the corrector as an error.
    EXPECT_EQ(erasures, (std::vector<int32_t>{1, 4, 6, 9}));
    EXPECT_EQ(result.confidence, EccConfidence(5, 4, 8).GetScore());
}

TEST(PDF417CodewordMatrix, ConfidenceStoreBoundsAndOrder) {
    ReadPDF417CodewordConfidence store(3);
    store.SetItem(-1, 5, 7);
    store.SetItem(3, 5, 7);
    EXPECT_EQ(store.GetItem(-1), nullptr);
    EXPECT_EQ(store.GetItem(3), nullptr);
    store.SetItem(0, 50, 10);
    store.SetItem(1, 20, 11);
    store.SetItem(2, 50, 12);
    store.SortByConfidence();
    // Equal confidences keep their order.
    EXPECT_EQ(store.GetItem(0)->index, 1);
    EXPECT_EQ(store.GetItem(1)->index, 0);
    EXPECT_EQ(store.GetItem(2)->index, 2);
}

// A row estimate that falls to -1 names cluster 2 (floor modulo): the cluster that keeps it there is the one of
// the row itself, and a later read of cluster 0 lands back in row 0.
TEST(PDF417CodewordMatrix, RowEstimateBelowZeroKeepsItsCluster) {
    const PDF417SymbolFrame frame = Counts(1, 3, 0);
    PDF417CandidateLists candidates(3);
    const auto entry = [](int cluster, int value) { return (cluster << 10) | value; };
    candidates[0] = {{entry(2, 10), 100}, {entry(2, 11), 90}};
    candidates[1] = {{entry(2, 12), 100}, {entry(2, 13), 90}};
    candidates[2] = {{entry(0, 14), 100}};
    std::vector<int32_t> rowShifts(3, 0);
    PDF417CandidateLists assigned(3);
    AssignPDF417ClusterWinners(frame, candidates, rowShifts, &assigned);
    ASSERT_EQ(assigned[2].size(), 1u);
    EXPECT_EQ(assigned[2][0].entry, entry(0, 14));
    EXPECT_TRUE(assigned[0].empty());
    EXPECT_TRUE(assigned[1].empty());
}

// The most assigned entry wins, then the better of the least qualities.
TEST(PDF417CodewordMatrix, ChoosesTheMostAssignedEntry) {
    const PDF417SymbolFrame frame = Counts(1, 2, 0);
    PDF417CandidateLists assigned(2);
    assigned[0] = {{5, 100}, {6, 90}, {6, 80}};
    assigned[1] = {{7, 60}, {8, 70}};
    std::vector<int32_t> values(2, 1023);
    ReadPDF417CodewordConfidence confidence(2);
    ChoosePDF417Codewords(frame, assigned, &values, &confidence);
    EXPECT_EQ(values, (std::vector<int32_t>{6, 8}));
    EXPECT_EQ(confidence.GetItem(0)->confidence, 80);
    EXPECT_EQ(confidence.GetItem(1)->confidence, 70);
}

// Frames without a usable geometry: coinciding left corners give no column read, three corners on a line no grid.
TEST(PDF417CodewordMatrix, FramesWithoutGeometryFail) {
    OwnedBitmap image;
    ASSERT_EQ(BitmapCreateBlank(200, 100, &image), 0);
    PDF417SymbolFrame frame = Counts(4, 3, 2);
    frame.topLeft = {10, 10};
    frame.topRight = {150, 10};
    frame.bottomRight = {150, 60};
    frame.bottomLeft = {10, 10};
    frame.rowDirection = {1, 0};
    frame.moduleWidth = 2;
    frame.rowHeight = 6;
    PDF417DecodeResult result;
    EXPECT_EQ(ReadPDF417ByColumns(image.view, frame, &result, true), -1);
    frame.bottomLeft = {10, 60};
    frame.bottomRight = {290, 10};
    EXPECT_EQ(ReadPDF417CodewordMatrix(image.view, frame, &result, true), -1);
}

// A zint symbol read through the matrix step at its located frame.
TEST(PDF417CodewordMatrix, ReadsALocatedSymbol) {
    const Solvaren::Test::ImageView image = Solvaren::Test::ZintImageView(
        Solvaren::Test::PDF417FrameArgs({"--scale=1.5"}), Solvaren::Test::PDF417FrameFixture({"--scale=1.5"}));
    PDF417PatternCandidate c;
    ASSERT_TRUE(Solvaren::Test::PDF417MiddleStartCandidate(image.view, false, &c));
    PDF417SymbolFrame frame;
    ASSERT_EQ(
        LocatePDF417FromStartPattern(image.view, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame, false), 1);
    PDF417DecodeResult result;
    ASSERT_EQ(ReadPDF417CodewordMatrix(image.view, frame, &result, true), 0);
    EXPECT_EQ(result.text, "PDF417 ten rows");
    EXPECT_EQ(result.confidence, 100);
    EXPECT_EQ(frame.rowsRead, 10);
    EXPECT_EQ(frame.columnsRead, 5);
    // The straight column read decodes the same symbol on its own.
    PDF417DecodeResult byColumns;
    ASSERT_EQ(ReadPDF417ByColumns(image.view, frame, &byColumns, true), 0);
    EXPECT_EQ(byColumns.text, "PDF417 ten rows");
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
