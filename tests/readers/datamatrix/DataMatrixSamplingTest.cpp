#include "readers/datamatrix/DataMatrixSampling.h"

#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(DataMatrixSampling, RemeasuredRows) {
    struct Row {
        int rows;
        std::vector<int> remeasured;
    };
    const std::vector<Row> table{
        {12, {}}, {26, {}}, {32, {17}}, {52, {27}}, {64, {1, 17, 33, 49}}, {144, {1, 25, 49, 73, 97, 121}}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.rows);
        std::vector<int> remeasured;
        for (int i = 1; i <= row.rows - 2; ++i) {
            if (IsRemeasuredRow(row.rows, i)) {
                remeasured.push_back(i);
            }
        }
        EXPECT_EQ(remeasured, row.remeasured);
    }
}

// The symbol sampled through its located geometry decodes; with corners[1] on corners[0] the top side has no
// length, every point saturates outside the image and the attempt fails without a fault.
TEST(DataMatrixSampling, CoincidingCornersFailTheAttempt) {
    auto symbol = Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(1, 2, 0), "dmsampling-10x10");
    ReaderDataMatrix reader(nullptr);
    DataMatrixCandidate candidate;
    // Ink from (4, 4) to (43, 43), modules of 4 px.
    candidate.corners = {IntPoint(4, 4), IntPoint(43, 4), IntPoint(43, 43), IntPoint(4, 43)};
    candidate.rows = 10;
    candidate.columns = 10;
    candidate.moduleWidth = 4;
    candidate.moduleHeight = 4;
    for (int k = 0; k < 10; ++k) {
        reader.columnPositions.push_back(4.0 * k);
        reader.rowPositions.push_back(4.0 * k);
    }
    ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
    DataMatrixSampleResult sample;
    EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), 0);
    EXPECT_EQ(std::string(sample.value.begin(), sample.value.end()), "A01");
    EXPECT_TRUE(candidate.placementMap.empty()) << "released";

    candidate.corners[1] = candidate.corners[0];
    ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
    EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), -1);
    ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
    reader.rowPositions.pop_back();
    EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), -1) << "positions of another size";
}

// The sampling joins a column half and a row half of each module centre; the point must be the one of the whole
// sum, rounding and saturation included.
TEST(DataMatrixSampling, ModuleMapHalvesJoinAsTheWholeSum) {
    struct Row {
        const char* name;
        IntPoint c0;
        IntPoint c1;
        IntPoint c2;
    };
    const std::vector<Row> table{
        {"upright", {4, 4}, {43, 4}, {43, 43}},
        {"turned", {120, 17}, {301, 95}, {222, 278}},
        {"mirrored", {400, 300}, {90, 310}, {85, 12}},
        {"flat top", {10, 10}, {10, 10}, {50, 60}},
        {"flat right", {10, 10}, {70, 12}, {70, 12}},
        {"far out", {-2000000000, 5}, {2000000000, 7}, {1999999000, -2000000000}},
    };
    std::mt19937 random(6701);
    std::uniform_real_distribution<double> along(-3.0, 400.0);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const IntPoint A = row.c1 - row.c0;
        const IntPoint R = row.c2 - row.c1;
        const double Ltop = PointDistance(row.c1, row.c0);
        const double Lright = PointDistance(row.c2, row.c1);
        const DataMatrixModuleMap map{row.c0, A, R, Ltop, Lright};
        for (int n = 0; n < 2000; ++n) {
            const double u = n == 0 ? 0.0 : along(random);
            const double v = n == 0 ? 0.0 : along(random);
            const IntPoint whole(Solvaren::TruncToInt(row.c0.x + A.x * u / Ltop + R.x * v / Lright),
                                 Solvaren::TruncToInt(row.c0.y + A.y * u / Ltop + R.y * v / Lright));
            ASSERT_EQ(DataMatrixModuleMap::Join(map.Along(u), map.Down(v)), whole) << u << " " << v;
            ASSERT_EQ(map.At(u, v), whole);
        }
    }
}

// The reader keeps the map of the last size it placed; each attempt must see the map and the size row a fresh
// placement gives, however the sizes follow one another.
TEST(DataMatrixSampling, ReusedPlacementIsTheFreshOne) {
    const std::vector<std::pair<int, int>> sizes{{10, 10},   {10, 10},   {12, 12}, {10, 10}, {7, 7},
                                                 {144, 144}, {144, 144}, {8, 18},  {18, 8},  {8, 18}};
    ReaderDataMatrix reader(nullptr);
    for (const auto& [rows, columns] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        DataMatrixCandidate fresh;
        fresh.rows = rows;
        fresh.columns = columns;
        DataMatrixCandidate reused = fresh;
        const bool placed = PlaceDataMatrixModules(&fresh, rows, columns);
        ASSERT_EQ(reader.PlaceCandidateModules(reused), placed);
        EXPECT_EQ(reused.symbolTableRow, fresh.symbolTableRow);
        EXPECT_EQ(reused.placementMap, fresh.placementMap);
    }
}

} // namespace
