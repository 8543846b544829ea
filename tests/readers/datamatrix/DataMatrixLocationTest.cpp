#include "readers/datamatrix/DataMatrixLocation.h"

#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Solvaren::BarcodeResult;

std::unique_ptr<BarcodeResult> RectResult(int left, int top, int width, int height, int confidence, uint64_t type) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetPoints({left, top}, {left + width, top}, {left + width, top + height}, {left, top + height});
    result->SetConfidence(confidence);
    result->SetType(type);
    return result;
}

std::unique_ptr<BarcodeResult> SquareResult(int left, int top, int side, int confidence, uint64_t type) {
    return RectResult(left, top, side, side, confidence, type);
}

// Upright: corners[0] top left, corners[1] top right, corners[2] bottom right, corners[3] bottom left.
DataMatrixCandidate SquareCandidate(int left, int top, int side) {
    DataMatrixCandidate candidate;
    candidate.corners = {IntPoint(left, top), IntPoint(left + side, top), IntPoint(left + side, top + side),
                         IntPoint(left, top + side)};
    return candidate;
}

TEST(DataMatrixLocation, IsInsideResult) {
    struct Row {
        std::string name;
        int confidence;
        bool confidentOnly;
        bool inside;
    };
    const std::vector<Row> rows{
        {"confident only skips 49", 49, true, false},
        {"confident only takes 50", 50, true, true},
        {"confident only skips an undecoded result", 30, true, false},
        {"any result otherwise", 30, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        reader.results.push_back(SquareResult(10, 10, 40, row.confidence, 0x400000));
        EXPECT_EQ(reader.IsInsideResult(IntPoint(30, 30), row.confidentOnly), row.inside);
        EXPECT_EQ(reader.IsInsideResult(IntPoint(10, 50), row.confidentOnly), row.inside) << "corner";
        EXPECT_FALSE(reader.IsInsideResult(IntPoint(60, 30), false));
    }
    ReaderDataMatrix empty(nullptr);
    EXPECT_FALSE(empty.IsInsideResult(IntPoint(30, 30), false));
}

TEST(DataMatrixLocation, IsAlreadyRead) {
    struct Row {
        std::string name;
        uint64_t type;
        int height; // the result's, 100 wide; the candidate is 100 x 100
        bool alreadyRead;
    };
    const std::vector<Row> rows{
        {"same area", 0x400000, 100, true},
        {"area 20 % off", 0x400000, 80, true},
        {"area 30 % off", 0x400000, 70, false},
        {"an undecoded result is passed over", 0, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        reader.results.push_back(RectResult(0, 0, 100, row.height, 80, row.type));
        EXPECT_EQ(reader.IsAlreadyRead(SquareCandidate(0, 0, 100)), row.alreadyRead);
    }
    ReaderDataMatrix reader(nullptr);
    reader.results.push_back(SquareResult(0, 0, 100, 80, 0x400000));
    EXPECT_FALSE(reader.IsAlreadyRead(SquareCandidate(200, 0, 100))) << "centre outside";
}

TEST(DataMatrixLocation, IsSimilarArea) {
    const DataMatrixCandidate candidate = SquareCandidate(0, 0, 100);
    EXPECT_TRUE(IsSimilarArea(candidate, *SquareResult(0, 0, 110, 80, 1), 0.75));
    EXPECT_FALSE(IsSimilarArea(candidate, *SquareResult(0, 0, 120, 80, 1), 0.75));
}

TEST(DataMatrixLocation, ExpandCandidateCorners) {
    IntPoint out[4];
    ExpandCandidateCorners(SquareCandidate(10, 10, 40), out);
    EXPECT_EQ(out[0], IntPoint(8, 8));
    EXPECT_EQ(out[1], IntPoint(52, 8));
    EXPECT_EQ(out[2], IntPoint(52, 52));
    EXPECT_EQ(out[3], IntPoint(8, 52));
}

TEST(DataMatrixLocation, AddUndecodedResult) {
    ReaderDataMatrix reader(nullptr);
    EXPECT_EQ(reader.AddUndecodedResult(SquareCandidate(10, 10, 40)), 0);
    ASSERT_EQ(reader.results.size(), 1u);
    const BarcodeResult& result = *reader.results.front();
    EXPECT_EQ(result.GetName(), "");
    EXPECT_EQ(result.GetType(), 0u);
    EXPECT_EQ(result.GetValue(), nullptr);
    EXPECT_EQ(result.GetValueLength(), 0);
    EXPECT_EQ(result.GetConfidence(), 30);
    EXPECT_EQ(result.GetPoint1(), IntPoint(8, 8));
    EXPECT_EQ(result.GetPoint3(), IntPoint(52, 52));
    EXPECT_EQ(result.GetSkewConst(), 0);
}

// Until the sampling exists, a candidate that is not already read ends as one undecoded result.
TEST(DataMatrixLocation, DecodeCandidateWithoutSampling) {
    const OwnedBitmap blank = Solvaren::Test::BitmapFilled(100, 100, false);
    ReaderDataMatrix reader(nullptr);
    DataMatrixCandidate candidate = SquareCandidate(10, 10, 40);
    EXPECT_EQ(reader.DecodeCandidate(blank.view, candidate), 0);
    ASSERT_EQ(reader.results.size(), 1u);
    EXPECT_EQ(reader.results.front()->GetConfidence(), 30);
    reader.results.push_back(SquareResult(10, 10, 40, 90, 0x400000));
    EXPECT_EQ(reader.DecodeCandidate(blank.view, candidate), -1);
    EXPECT_EQ(reader.results.size(), 2u);
}

} // namespace
