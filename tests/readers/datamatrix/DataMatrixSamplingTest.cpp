#include "readers/datamatrix/DataMatrixSampling.h"

#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// A grid sampled through the candidate's own placement map.
int SampleDataMatrixGrid(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                         DataMatrixSampleResult* sample) {
    return SampleDataMatrixGridWith(reader, image, candidate, candidate.placementMap, sample);
}

// Whether Join lands inside the pixels 1 .. width - 2 and 1 .. height - 2, with the pixel in *p.
bool JoinInside(DataMatrixModuleMap::Part along, DataMatrixModuleMap::Part down, int width, int height, IntPoint* p) {
    return DataMatrixModuleMap::JoinBefore(along, down, width - 1.0, height - 1.0, p);
}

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
        for (int i = NextRemeasuredRow(row.rows, 0); i <= row.rows - 2; i = NextRemeasuredRow(row.rows, i)) {
            remeasured.push_back(i);
        }
        EXPECT_EQ(remeasured, row.remeasured);
    }
}

// The rows named one after another are those the rule names row by row, for every row count a symbol or a stray
// hypothesis can have, and from every row on.
TEST(DataMatrixSampling, NextRemeasuredRowWalksTheRule) {
    const auto remeasured = [](int rows, int i) {
        return (rows > 31 && i == rows / 2 + 1) || (rows >= 64 && rows <= 119 && (i - 1) % (rows / 4) == 0) ||
               (rows >= 120 && (i - 1) % (rows / 6) == 0);
    };
    for (int rows = -1; rows <= 300; ++rows) {
        SCOPED_TRACE(rows);
        for (int after = 0; after <= rows - 2; ++after) {
            int expected = after + 1;
            while (expected <= rows - 2 && !remeasured(rows, expected)) {
                ++expected;
            }
            ASSERT_EQ(NextRemeasuredRow(rows, after), std::min(expected, rows - 1)) << "after " << after;
        }
        if (rows < 32) {
            EXPECT_GT(NextRemeasuredRow(rows, 0), rows - 2) << "no row";
        }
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

    candidate.corners[1] = candidate.corners[0];
    ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
    EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), -1);
    ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
    reader.rowPositions.pop_back();
    EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), -1) << "positions of another size";
}

// The same symbol with its bits inverted and the polarity flag turned reads the same, whether the attempt samples
// through the candidate's own map or through the map the reader keeps for the size.
TEST(DataMatrixSampling, BothPolaritiesAndBothMapsReadTheSame) {
    auto symbol = Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(1, 2, 0), "dmsampling-polarity");
    const tagBITMAP& plain = symbol.view;
    std::vector<uint8_t> invertedBits(plain.bmBits,
                                      plain.bmBits + static_cast<std::size_t>(plain.bmWidthBytes) * plain.bmHeight);
    for (uint8_t& byte : invertedBits) {
        byte = static_cast<uint8_t>(~byte);
    }
    tagBITMAP inverted = plain;
    inverted.bmBits = invertedBits.data();
    inverted.bmType = plain.bmType ^ kBitmapPolarity;
    struct Row {
        const char* name;
        const tagBITMAP* image;
        bool sharedMap;
    };
    const std::vector<Row> table{
        {"as made, own map", &plain, false},
        {"as made, shared map", &plain, true},
        {"inverted, own map", &inverted, false},
        {"inverted, shared map", &inverted, true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        DataMatrixCandidate candidate;
        candidate.corners = {IntPoint(4, 4), IntPoint(43, 4), IntPoint(43, 43), IntPoint(4, 43)};
        candidate.rows = 10;
        candidate.columns = 10;
        candidate.moduleWidth = 4;
        candidate.moduleHeight = 4;
        for (int k = 0; k < 10; ++k) {
            reader.columnPositions.push_back(4.0 * k);
            reader.rowPositions.push_back(4.0 * k);
        }
        DataMatrixSampleResult sample;
        int status = -2;
        if (row.sharedMap) {
            const std::vector<int32_t>* map = reader.PlacedModules(candidate);
            ASSERT_NE(map, nullptr);
            status = SampleDataMatrixGridWith(reader, *row.image, candidate, *map, &sample);
            EXPECT_EQ(reader.PlacedModules(candidate), map) << "placed once";
        } else {
            ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 10, 10));
            status = SampleDataMatrixGrid(reader, *row.image, candidate, &sample);
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::string(sample.value.begin(), sample.value.end()), "A01");
    }
}

// The L is tested on the column positions of the last traced row before any data module is sampled: a symbol
// whose re-traced rows need the trace decodes, one whose L is less than half dark fails, and either way the reader
// keeps the last trace as its column positions.
TEST(DataMatrixSampling, LTestedOnTheLastTraceBeforeSampling) {
    struct Row {
        const char* name;
        int erasedModules; // of the L, from the bottom row's right end round to the left column
        int status;
    };
    const std::vector<Row> table{
        {"whole L", 0, 0},
        {"half the L", 50, 0},
        {"less than half the L", 52, -1},
    };
    std::vector<double> traced;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // 52 x 52 re-traces its columns at data row 27.
        auto symbol = Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(15, 2, 0), "dmsampling-52x52");
        const IntRect ink = Solvaren::Test::InkBoundingBox(symbol.view);
        ASSERT_EQ(ink.right - ink.left + 1, 52 * 4);
        for (int n = 0; n < row.erasedModules; ++n) {
            // Bottom row modules 51 .. 1, then the left column upwards from its row 50.
            const int column = n < 51 ? 51 - n : 0;
            const int line = n < 51 ? 51 : 50 - (n - 51);
            Solvaren::Test::FillInk(symbol.view, ink.left + 4 * column, ink.top + 4 * line, ink.left + 4 * column + 3,
                                    ink.top + 4 * line + 3, false);
        }
        ReaderDataMatrix reader(nullptr);
        DataMatrixCandidate candidate;
        candidate.corners = {IntPoint(ink.left, ink.top), IntPoint(ink.right, ink.top), IntPoint(ink.right, ink.bottom),
                             IntPoint(ink.left, ink.bottom)};
        candidate.rows = 52;
        candidate.columns = 52;
        candidate.moduleWidth = 4;
        candidate.moduleHeight = 4;
        // Columns a little off, which the rows above the trace still read right.
        for (int k = 0; k < 52; ++k) {
            reader.columnPositions.push_back(4.0 * k + 0.75);
            reader.rowPositions.push_back(4.0 * k);
        }
        const std::vector<double> given = reader.columnPositions;
        ASSERT_TRUE(PlaceDataMatrixModules(&candidate, 52, 52));
        DataMatrixSampleResult sample;
        EXPECT_EQ(SampleDataMatrixGrid(reader, symbol.view, candidate, &sample), row.status);
        if (row.status == 0) {
            EXPECT_EQ(std::string(sample.value.begin(), sample.value.end()), "A15");
        }
        ASSERT_EQ(reader.columnPositions.size(), 52u);
        EXPECT_NE(reader.columnPositions, given) << "the trace is kept";
        if (traced.empty()) {
            traced = reader.columnPositions;
        }
        EXPECT_EQ(reader.columnPositions, traced);
    }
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

// The sampling tests the sums against the image before truncating them: the answer and the pixel must be those of
// Join followed by the range test, at the range's ends, for NaN and for sums past the int range.
TEST(DataMatrixSampling, JoinBeforeKeepsThePixelsJoinKeeps) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double below1 = std::nextafter(1.0, 0.0);
    const double belowWidth = std::nextafter(kWidth - 1.0, 0.0);
    const double belowHeight = std::nextafter(kHeight - 1.0, 0.0);
    struct Row {
        const char* name;
        double x;
        double y;
    };
    const std::vector<Row> table{
        {"inside", 12.7, 9.2},
        {"first pixel", 1.0, 1.0},
        {"just before the first", below1, 5.0},
        {"just before the first row", 5.0, below1},
        {"negative fraction", -0.5, 5.0},
        {"last pixel", belowWidth, belowHeight},
        {"last column's end", kWidth - 1.0, 5.0},
        {"last row's end", 5.0, kHeight - 1.0},
        {"NaN x", nan, 5.0},
        {"NaN y", 5.0, nan},
        {"infinite", inf, 5.0},
        {"minus infinite", 5.0, -inf},
        {"past the int range", 3e9, 5.0},
        {"below the int range", 5.0, -3e9},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // The sum is split unevenly over the halves, as the sampling's column and row parts are.
        for (const double share : {0.0, 0.25, 1.0}) {
            const DataMatrixModuleMap::Part along{row.x * share, row.y * share};
            const DataMatrixModuleMap::Part down{row.x - along.x, row.y - along.y};
            const IntPoint joined = DataMatrixModuleMap::Join(along, down);
            const bool inside = joined.x >= 1 && joined.x <= kWidth - 2 && joined.y >= 1 && joined.y <= kHeight - 2;
            IntPoint p(-7, -7);
            ASSERT_EQ(JoinInside(along, down, kWidth, kHeight, &p), inside) << share;
            if (inside) {
                EXPECT_EQ(p, joined);
            }
        }
    }
}

// The reader keeps the map of the last size it placed; each attempt must see the map and the size row a fresh
// placement gives, however the sizes follow one another.
// The memo refills its oldest slot in place: whatever grid the slot held before, every field must come out as a
// fresh grid's, the smaller, unusable and too short grids after larger ones included.
TEST(DataMatrixSampling, RefilledGridOffsetsAreTheFreshOnes) {
    struct Row {
        const char* name;
        IntPoint c0;
        IntPoint c1;
        IntPoint c2;
        int rows;
        int columns;
        std::ptrdiff_t stride;
    };
    const std::vector<Row> table{
        {"upright 14", {4, 4}, {43, 4}, {43, 43}, 14, 14, 8},
        {"turned 26", {120, 17}, {301, 95}, {222, 278}, 26, 26, 48},
        {"rectangle", {400, 300}, {90, 310}, {85, 12}, 12, 36, 64},
        {"two rows only", {10, 10}, {60, 10}, {60, 20}, 2, 10, 8},
        {"far out, no safe offset", {-2000000000, 5}, {2000000000, 7}, {1999999000, -2000000000}, 10, 10, 8},
        {"upright 10", {0, 0}, {19, 1}, {18, 20}, 10, 10, 4},
    };
    const auto positions = [](int count, double length) {
        std::vector<double> p;
        for (int i = 0; i < count; ++i) {
            p.push_back(length * i / count + (i % 3) * 0.125);
        }
        return p;
    };
    DataMatrixGridOffsets slot;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.name);
            const DataMatrixModuleMap map{row.c0, row.c1 - row.c0, row.c2 - row.c1, PointDistance(row.c1, row.c0),
                                          PointDistance(row.c2, row.c1)};
            const std::vector<double> columns = positions(row.columns, map.Ltop);
            const std::vector<double> rows = positions(row.rows, map.Lright);
            const DataMatrixGridOffsets fresh = MakeDataMatrixGridOffsets(map, columns, rows, row.stride);
            MakeDataMatrixGridOffsetsInto(map, columns, rows, row.stride, slot);
            EXPECT_EQ(slot.A, fresh.A);
            EXPECT_EQ(slot.R, fresh.R);
            EXPECT_EQ(slot.Ltop, fresh.Ltop);
            EXPECT_EQ(slot.Lright, fresh.Lright);
            EXPECT_EQ(slot.columnPositions, fresh.columnPositions);
            EXPECT_EQ(slot.rowPositions, fresh.rowPositions);
            EXPECT_EQ(slot.stride, fresh.stride);
            EXPECT_EQ(slot.usable, fresh.usable);
            EXPECT_EQ(slot.data, fresh.data);
            EXPECT_EQ(slot.least, fresh.least);
            EXPECT_EQ(slot.greatest, fresh.greatest);
            EXPECT_EQ(slot.finder, fresh.finder);
            EXPECT_EQ(slot.finderWhole, fresh.finderWhole);
            EXPECT_EQ(slot.finderBits, fresh.finderBits);
            EXPECT_EQ(slot.finderLeast, fresh.finderLeast);
            EXPECT_EQ(slot.finderGreatest, fresh.finderGreatest);
        }
    }
}

// The data offsets taken module by module, every part and sum tested at each: whether they are usable, with the
// offsets, least and greatest of a usable grid.
struct ModuleByModuleData {
    bool usable = true;
    std::vector<std::int64_t> data;
    IntPoint least;
    IntPoint greatest;
};
ModuleByModuleData DataModuleByModule(const DataMatrixModuleMap& map, const std::vector<double>& columnPositions,
                                      const std::vector<double>& rowPositions, std::ptrdiff_t stride) {
    constexpr double kLimit = 1 << 20;
    const auto floorOfSum = [](double a, double d, int* floor) {
        const double r = a + d;
        if (!(std::fabs(a) < kLimit && std::fabs(d) < kLimit && std::fabs(r) < kLimit)) {
            return false;
        }
        *floor = static_cast<int>(std::floor(r));
        const double fraction = r - *floor;
        if (fraction > 1e-6 && fraction < 1 - 1e-6) {
            return true;
        }
        const auto fine = [](double v) { return v * 1024 == std::trunc(v * 1024); };
        return fine(a) && fine(d);
    };
    const DataMatrixModuleMap relative{IntPoint(0, 0), map.A, map.R, map.Ltop, map.Lright};
    const int rows = static_cast<int>(rowPositions.size());
    const int columns = static_cast<int>(columnPositions.size());
    ModuleByModuleData out;
    for (int i = 1; i <= rows - 2; ++i) {
        const std::size_t k = static_cast<std::size_t>(rows - 1 - i);
        const auto down = relative.Down(map.Lright - (rowPositions[k] + rowPositions[k + 1]) / 2);
        for (int j = 1; j <= columns - 2; ++j) {
            const std::size_t c = static_cast<std::size_t>(j);
            const auto along = relative.Along((columnPositions[c] + columnPositions[c + 1]) / 2);
            IntPoint p;
            out.usable = out.usable && floorOfSum(along.x, down.x, &p.x) && floorOfSum(along.y, down.y, &p.y);
            if (i == 1 && j == 1) {
                out.least = p;
                out.greatest = p;
            }
            out.least = IntPoint(std::min(out.least.x, p.x), std::min(out.least.y, p.y));
            out.greatest = IntPoint(std::max(out.greatest.x, p.x), std::max(out.greatest.y, p.y));
            out.data.push_back(p.x + 8 * stride * p.y);
        }
    }
    return out;
}

// The grid's data offsets, tested per column and per row for their parts' bounds, are those taken module by
// module: on whole-number sums (no rounding), tilted grids, the largest size, parts and sums at the bound, NaN
// lengths, and a grid refilled after an unusable one.
TEST(DataMatrixSampling, GridDataAsModuleByModule) {
    struct Row {
        const char* name;
        IntPoint c0;
        IntPoint c1;
        IntPoint c2;
        int rows;
        int columns;
        double step;
        bool usable;
    };
    const std::vector<Row> table{
        {"axis-aligned, whole sums", {0, 0}, {40, 0}, {40, 40}, 10, 10, 4, true},
        {"tilted 26", {120, 17}, {301, 95}, {222, 278}, 26, 26, 0, true},
        {"rectangle", {400, 300}, {90, 310}, {85, 12}, 12, 36, 0, true},
        {"144 x 144", {5, 9}, {900, 40}, {870, 930}, 144, 144, 0, true},
        {"sums past the bound", {0, 0}, {1 << 21, 3}, {(1 << 21) - 3, 1 << 21}, 10, 10, 0, false},
        {"a row part past the bound", {0, 0}, {20, 0}, {20, 1 << 21}, 10, 10, 0, false},
        {"a column part just below the bound", {0, 0}, {(1 << 20) - 1, 0}, {(1 << 20) - 1, 30}, 10, 10, 0, true},
        {"coinciding corners", {5, 5}, {5, 5}, {5, 60}, 12, 12, 0, false},
        {"axis-aligned 14 after an unusable grid", {0, 0}, {56, 0}, {56, 56}, 14, 14, 4, true},
    };
    DataMatrixGridOffsets slot;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const DataMatrixModuleMap map{row.c0, row.c1 - row.c0, row.c2 - row.c1, PointDistance(row.c1, row.c0),
                                      PointDistance(row.c2, row.c1)};
        std::vector<double> columns;
        std::vector<double> rows;
        for (int k = 0; k < row.columns; ++k) {
            columns.push_back(row.step > 0 ? k * row.step : map.Ltop * k / row.columns + (k % 3) * 0.125);
        }
        for (int k = 0; k < row.rows; ++k) {
            rows.push_back(row.step > 0 ? k * row.step : map.Lright * k / row.rows + (k % 5) * 0.0625);
        }
        const ModuleByModuleData expected = DataModuleByModule(map, columns, rows, 64);
        MakeDataMatrixGridOffsetsInto(map, columns, rows, 64, slot);
        ASSERT_EQ(slot.usable, expected.usable);
        EXPECT_EQ(slot.usable, row.usable);
        if (expected.usable) {
            EXPECT_EQ(slot.data, expected.data);
            EXPECT_EQ(slot.least, expected.least);
            EXPECT_EQ(slot.greatest, expected.greatest);
        }
    }
}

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
        const std::vector<int32_t>* map = reader.PlacedModules(reused);
        ASSERT_EQ(map != nullptr, placed);
        EXPECT_EQ(reused.symbolTableRow, fresh.symbolTableRow);
        EXPECT_EQ(map != nullptr ? *map : std::vector<int32_t>{}, fresh.placementMap);
    }
}

// The codeword order of a placement map names, for each codeword's bits from bit 7 down, the one module that holds
// it; a map where some bit has no module, or two, or a module names no bit or two, has none. Each map is answered
// by its cells, not by where they lie.
TEST(DataMatrixSampling, ModulesByCodewordInvertTheMap) {
    DataMatrixGridMemo memo;
    for (const auto& [rows, columns] :
         std::vector<std::pair<int, int>>{{10, 10}, {12, 12}, {8, 18}, {26, 26}, {16, 48}, {144, 144}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        DataMatrixCandidate placed;
        ASSERT_TRUE(PlaceDataMatrixModules(&placed, rows, columns));
        std::vector<int32_t> map = placed.placementMap;
        const std::size_t count = static_cast<std::size_t>(rows - 2) * static_cast<std::size_t>(columns - 2);
        ASSERT_GE(map.size(), count);
        const std::vector<uint32_t> modules = memo.ModulesByCodeword(map, count);
        ASSERT_FALSE(modules.empty());
        ASSERT_EQ(modules.size() % 8, 0u);
        for (std::size_t i = 0; i < modules.size(); ++i) {
            ASSERT_LT(modules[i], count);
            ASSERT_EQ(map[modules[i]], static_cast<int32_t>((i / 8) << 8 | (0x80u >> (i % 8)))) << i;
        }
        EXPECT_EQ(memo.ModulesByCodeword(map, count), modules) << "asked again";

        // The first module of the last codeword's bit 0, and a module that names some bit.
        const auto last = static_cast<std::size_t>(modules.back());
        const std::size_t other = modules.front();
        struct Flaw {
            std::string name;
            std::vector<int32_t> cells;
            std::size_t count;
        };
        std::vector<Flaw> flaws;
        flaws.push_back({"a bit without module", map, count});
        flaws.back().cells[last] = 0;
        flaws.push_back({"a bit in two modules", map, count});
        flaws.back().cells[other] = map[last];
        flaws.push_back({"two bits in one module", map, count});
        flaws.back().cells[last] |= 0x40;
        flaws.push_back({"a module of no bit", map, count});
        flaws.back().cells[last] &= ~0xFF;
        flaws.push_back({"fewer cells than modules", std::vector<int32_t>(map.begin(), map.begin() + 5), count});
        for (const Flaw& flaw : flaws) {
            SCOPED_TRACE(flaw.name);
            EXPECT_TRUE(memo.ModulesByCodeword(flaw.cells, flaw.count).empty());
        }
        // The whole map again, in other storage, after the flawed ones took the memo's slots.
        const std::vector<int32_t> copy = map;
        EXPECT_EQ(memo.ModulesByCodeword(copy, count), modules);
    }
}

// Sampling through the grid offsets gives the codewords, the L test and the kept column positions of the long way,
// over seeded noise and blocks, for grids that are axis-aligned with whole-number centres (no rounding at all),
// tilted, cut by the image edge, coinciding in a corner, large enough to re-trace rows, with modules that belong to
// no codeword, or of the largest size; each grid is met at several places, so most attempts read through offsets
// (and their codeword order) taken for another corner, after attempts that failed the L test or left the image.
TEST(DataMatrixSampling, OffsetsSampleAsTheLongWay) {
    struct Row {
        std::string name;
        int rows;
        int columns;
        IntPoint c0;
        IntPoint A;
        IntPoint R;
        double jitter;
    };
    const std::vector<Row> table{
        {"10 x 10 axis-aligned, whole centres", 10, 10, {20, 20}, {40, 0}, {0, 40}, 0},
        {"16 x 16 axis-aligned, 3 px modules", 16, 16, {30, 25}, {48, 0}, {0, 48}, 0},
        {"12 x 36 tilted", 12, 36, {15, 60}, {140, -30}, {12, 48}, 0.3},
        {"26 x 26 tilted the other way", 26, 26, {60, 10}, {100, 35}, {-35, 100}, 0.45},
        {"18 x 18 cut by the right edge", 18, 18, {140, 40}, {72, 5}, {-5, 72}, 0.2},
        {"8 x 18 reaching past the top", 8, 18, {100, -12}, {90, 0}, {0, 40}, 0.1},
        {"14 x 14 with coinciding corners", 14, 14, {50, 50}, {0, 0}, {0, 56}, 0},
        {"64 x 64 with re-traced rows", 64, 64, {10, 10}, {150, 4}, {-4, 150}, 0.25},
        {"12 x 12 with the unused corner modules", 12, 12, {40, 30}, {60, 2}, {-2, 60}, 0.2},
        {"144 x 144, the largest, near 1 px modules", 144, 144, {12, 8}, {170, 3}, {-3, 165}, 0.1},
    };
    std::mt19937 random(67);
    OwnedBitmap image = Solvaren::Test::BitmapFilled(200, 180, false);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Blocks of 3 to 5 px with noise in between.
            const bool block = ((x / (3 + y % 3)) + (y / 4)) % 2 == 0;
            Solvaren::Test::SetInk(image, x, y, random() % 7 == 0 ? !block : block);
        }
    }
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix fast(nullptr);
        ReaderDataMatrix slow(nullptr);
        DataMatrixCandidate candidate;
        ASSERT_TRUE(PlaceDataMatrixModules(&candidate, row.rows, row.columns));
        candidate.rows = row.rows;
        candidate.columns = row.columns;
        candidate.moduleWidth = PointDistance(IntPoint(0, 0), row.A) / row.columns;
        candidate.moduleHeight = PointDistance(IntPoint(0, 0), row.R) / row.rows;
        std::vector<double> columns;
        std::vector<double> rows;
        std::uniform_real_distribution<double> jitter(-row.jitter, row.jitter);
        for (int k = 0; k < row.columns; ++k) {
            columns.push_back(k * candidate.moduleWidth + (k > 0 ? jitter(random) : 0));
        }
        for (int k = 0; k < row.rows; ++k) {
            rows.push_back(k * candidate.moduleHeight + (k > 0 ? jitter(random) : 0));
        }
        const std::size_t bytes = static_cast<std::size_t>(row.rows) * static_cast<std::size_t>(row.columns) / 8 + 1;
        int sampled = 0;
        // The shifts 3 px apart leave the reach of a grid's first c0; then, 1 px apart as in the retry schedule,
        // they stay in it, where the codewords of every shift are read at once.
        std::vector<IntPoint> moves;
        for (const int spacing : {3, 1}) {
            for (const IntPoint& shift : DataMatrixShiftOffsets) {
                moves.emplace_back(spacing * shift.x, spacing * shift.y);
            }
        }
        for (const IntPoint& move : moves) {
            for (const IntPoint& nudge : {IntPoint(0, 0), IntPoint(1, -1), IntPoint(-2, 0)}) {
                const IntPoint c0 = row.c0 + move;
                const IntPoint c1 = c0 + row.A + nudge;
                const IntPoint c2 = c1 + row.R - nudge;
                candidate.corners = {c0, c1, c2, c0 + (c2 - c1)};
                // Both polarities, so that the L passes its test in one at least.
                for (const int polarity : {0, kBitmapPolarity}) {
                    tagBITMAP view = image.view;
                    view.bmType ^= polarity;
                    std::vector<uint8_t> fastCodewords(bytes, 0);
                    std::vector<uint8_t> slowCodewords(bytes, 0);
                    fast.columnPositions = columns;
                    fast.rowPositions = rows;
                    slow.columnPositions = columns;
                    slow.rowPositions = rows;
                    const int fastStatus = SampleDataMatrixModules(fast, view, candidate, candidate.placementMap,
                                                                   fastCodewords.data(), true);
                    const int slowStatus = SampleDataMatrixModules(slow, view, candidate, candidate.placementMap,
                                                                   slowCodewords.data(), false);
                    ASSERT_EQ(fastStatus, slowStatus) << "c0 " << c0.x << "," << c0.y;
                    ASSERT_EQ(fastCodewords, slowCodewords) << "c0 " << c0.x << "," << c0.y;
                    ASSERT_EQ(fast.columnPositions, slow.columnPositions);
                    sampled += fastStatus == 0 ? 1 : 0;
                }
            }
        }
        if (row.A != IntPoint(0, 0)) {
            EXPECT_GT(sampled, 0) << "some attempt passes the L test";
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
