/*
 * Builds MicroPDF417 rows by hand and from generated images and checks what the sampler, the
 * variant tally and the codeword grid make of them. The first tests set cell values directly, to
 * pin down cell indexing, reading direction and the match between row addresses and clusters. The
 * image tests then follow one symbol through the whole path: sample rows, let them vote for a
 * variant, place them in a grid by their RAPs and extract the codewords, which must equal the
 * dump's. Each sampler is tied to one scan direction, so these steps run once from the left and
 * once from the right.
 */
#include "readers/pdf417/MicroPDF417RowSample.h"

#include "readers/pdf417/MicroPDF417CodewordGrid.h"
#include "readers/pdf417/MicroPDF417Sampler.h"
#include "readers/pdf417/MicroPDF417VariantTally.h"
#include "support/BitmapGrid.h"
#include "support/MicroPDF417Rows.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// Kind 0 marks a data cell, 1 the left RAP, 2 the right RAP and 3 a centre RAP. The default points
// lie on one pixel row, 20 pixels apart.
MicroPDF417Cell Decoded(int kind, int value, IntPoint start = {5, 5}, IntPoint end = {25, 5}) {
    MicroPDF417Cell cell;
    cell.kind = kind;
    cell.value = value;
    cell.SetPoints(start, end);
    return cell;
}

// Data cells hold a value that carries the cluster as well as the codeword, so a test can give a
// cell a wrong cluster while its codeword stays valid.
int Codeword(int cluster, int codeword) {
    return Solvaren::Test::MicroPDF417CodewordValue(cluster, codeword);
}

// Cells are indexed from left to right whatever the direction; only the order in which they are
// filled depends on it. Four data columns give seven cells: two outer RAPs, a centre RAP at index
// 3 and the data between them.
TEST(MicroPDF417RowSample, CellAccessAndInit) {
    MicroPDF417RowSample row;
    EXPECT_EQ(row.Init(MicroPDF417LayoutTable[3], false), 7);
    EXPECT_EQ(row.kinds, (std::vector<int32_t>{1, 0, 0, 3, 0, 0, 2}));
    EXPECT_EQ(row.centreRap, 3);
    EXPECT_EQ(row.dataColumns, 4);
    // One index just below the range, one just past the seven cells and one far beyond them.
    for (int index : {-1, 7, 1 << 30}) {
        SCOPED_TRACE("index " + std::to_string(index));
        try {
            row.CellAt(index);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Index out of range while accessing symbol character array");
        }
    }
    // The cells come in reading order. This row is read backward, so the right RAP goes to index 3
    // and the codeword to index 2.
    const MicroPDF417Cell pair[2] = {Decoded(2, 9), Decoded(0, Codeword(3, 12))};
    row.InitWithFirstCells(MicroPDF417LayoutTable[1], false, pair);
    EXPECT_EQ(row.CellAt(3).value, 9);
    EXPECT_EQ(row.CellAt(2).value, Codeword(3, 12));
    // Cell 1 has not been read yet; it starts where the cell read before it ended, at the default
    // end point (25, 5).
    EXPECT_EQ(row.StartOfCell(1), IntPoint(25, 5));
    // A backward row is usable by its last two cells; a forward row of the same cells is not.
    row.CellAt(0) = Decoded(1, 1);
    EXPECT_TRUE(row.IsUsable());
    // Turned forward, the same row is judged by cells 0 and 1, and cell 1 was never filled.
    row.forward = true;
    EXPECT_FALSE(row.IsUsable());
}

// A line that crosses from one symbol row to another meets different addresses at its two RAPs, so
// the cluster check has to allow the rows the line may have passed through. In this variant
// address 1 goes with cluster 0, address 2 with 3, address 3 with 6 and address 4 with 0 again.
TEST(MicroPDF417RowSample, ClustersAndVariants) {
    const MicroPDF417Variant& v = MicroPDF417VariantMap.at({2, 8});
    MicroPDF417RowSample row;
    row.Init(MicroPDF417LayoutTable[1], true);
    struct Row {
        const char* name;
        int ra, rb;
        std::vector<int> clusters;
        bool fits;
    };
    // For addresses 1 and 3 the middle row is 2, so cluster 3 fits in both data cells, while
    // cluster 0 in the first does not.
    const std::vector<Row> rows = {
        {"same row", 2, 2, {3, 3}, true},
        {"same row, a wrong cluster", 2, 2, {3, 6}, false},
        {"rows one apart allow both clusters", 2, 3, {3, 6}, true},
        {"rows two apart allow the middle row's", 1, 3, {3, 3}, true},
        {"rows two apart, another cluster", 1, 3, {0, 3}, false},
        {"rows three apart fail without data between", 1, 4, {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (std::size_t i = 0; i < 2; ++i) {
            // A case that lists no clusters leaves both data cells at -1, the value of an
            // undecoded cell.
            row.CellAt(1 + static_cast<int>(i)).value = i < r.clusters.size() ? Codeword(r.clusters[i], 5) : -1;
        }
        EXPECT_EQ(row.CheckClusters(0, r.ra, 3, r.rb, v), r.fits);
    }
    // (2, 8): left and right addresses 1..8, clusters 0, 3, 6, ...
    row.CellAt(0) = Decoded(1, 2);
    row.CellAt(1) = Decoded(0, Codeword(3, 5));
    row.CellAt(2) = Decoded(0, Codeword(3, 6));
    row.CellAt(3) = Decoded(2, 2);
    EXPECT_TRUE(row.MatchVariants());
    EXPECT_EQ(row.variants, (std::vector<MicroPDF417VariantKey>{{2, 8}}));
    row.CellAt(2).value = Codeword(6, 6);
    // A key that no match could produce is put in first, to show that a failed match leaves the
    // earlier variants in place instead of clearing them.
    row.variants = {{9, 9}};
    EXPECT_FALSE(row.MatchVariants());
    EXPECT_EQ(row.variants, (std::vector<MicroPDF417VariantKey>{{9, 9}}));
    // Without a decoded centre RAP no clusters are checked.
    MicroPDF417RowSample three;
    three.Init(MicroPDF417LayoutTable[2], true);
    three.CellAt(0) = Decoded(1, 1);
    three.CellAt(1) = Decoded(0, Codeword(6, 1));
    three.CellAt(5) = Decoded(2, 1);
    EXPECT_TRUE(three.MatchVariants());
    EXPECT_FALSE(three.variants.empty());
}

// Each step changes one coordinate by one, so a diagonal costs two points. The end point is left
// out: a line from a point to itself is empty, and (0, 0) to (0, 2) stops at (0, 1).
TEST(MicroPDF417RowSample, FourConnectedLine) {
    EXPECT_EQ(MicroPDF417FourConnectedLine({1, 1}, {3, 3}), (std::vector<IntPoint>{{1, 1}, {1, 2}, {2, 2}, {2, 3}}));
    EXPECT_TRUE(MicroPDF417FourConnectedLine({4, 4}, {4, 4}).empty());
    EXPECT_EQ(MicroPDF417FourConnectedLine({0, 0}, {0, 2}), (std::vector<IntPoint>{{0, 0}, {0, 1}}));
}

// The rows read at a point of the image: snapped onto the run start that holds or follows it, as the sampler's
// callers snap theirs.
bool SampleRowsAtPoint(const MicroPDF417Sampler& sampler, IntPoint point, std::vector<MicroPDF417RowSample>* rows,
                       double moduleWidth) {
    // Points outside the bitmap are turned away before snapping, which works on the image's
    // pixels.
    if (!BitmapContainsPoint(sampler.image, point)) {
        return false;
    }
    sampler.SnapToRunStart(point, moduleWidth);
    return sampler.SampleRowsAtRunStart(point, rows, moduleWidth);
}

// The first two points lie just outside the 40 pixel wide image; the third is inside but finds no
// bars, as the image has a single colour. Reading at a point leaves the caller's rows alone on
// failure, whereas reading along a line replaces both output vectors, even with nothing.
TEST(MicroPDF417Sampler, SampleRowsAtPointFailures) {
    const OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(40, 10, false);
    const MicroPDF417Sampler sampler{bitmap.view, {1, 0}, true};
    std::vector<MicroPDF417RowSample> rows(2);
    for (IntPoint point : {IntPoint(-1, 5), IntPoint(40, 5), IntPoint(5, 5)}) {
        EXPECT_FALSE(SampleRowsAtPoint(sampler, point, &rows, 2.0));
        EXPECT_EQ(rows.size(), 2u);
    }
    std::vector<MicroPDF417LooseSample> loose(1);
    sampler.SampleRowsAlongLine({5, 0}, {5, 9}, MicroPDF417LayoutTable[0], {{1, 11}}, {0.0, 0.0, 0.0}, {}, &rows,
                                nullptr, &loose);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(loose.empty());
}

// zint symbols of every variant: a row read at the left or right RAP of each row fits the symbol's variant and
// decodes the dump's codewords; the rows read down the RAP column are every pixel row of the symbol.
TEST(MicroPDF417Sampler, ZintRowsSampledAtPointsAndAlongTheRapColumns) {
    for (const Solvaren::Test::MicroPDF417VariantCase& variantCase : Solvaren::Test::MicroPDF417VariantSweep()) {
        const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump = Solvaren::Test::ReadMicroPDF417Dump(
            Solvaren::Test::MicroPDF417Args(variantCase.columns, variantCase.characters));
        const MicroPDF417VariantKey key{variantCase.columns, variantCase.rows};
        for (const char* scale : {"1", "1.5"}) {
            const Solvaren::Test::MicroPDF417ZintImage symbol =
                Solvaren::Test::MakeMicroPDF417ZintImage(variantCase, scale, "micropdf417-rows");
            SCOPED_TRACE(symbol.name);
            const Solvaren::Test::ImageView& image = symbol.image;
            const IntRect box = symbol.box;
            const int module = symbol.module;
            const int rowHeight = symbol.rowHeight;
            // The table starts with the one-column layout, hence the column count less one.
            const MicroPDF417Layout& layout = MicroPDF417LayoutTable[static_cast<std::size_t>(variantCase.columns - 1)];
            for (bool forward : {true, false}) {
                SCOPED_TRACE(forward ? "from the left" : "from the right");
                const MicroPDF417Sampler sampler{image.view, {forward ? 1 : -1, 0}, forward};
                // A backward scan enters one module inside the right edge of the symbol.
                const int x = forward ? box.left : box.right - module;
                MicroPDF417VariantTally tally;
                for (int r = 0; r < variantCase.rows; ++r) {
                    SCOPED_TRACE("row " + std::to_string(r + 1));
                    std::vector<MicroPDF417RowSample> rows;
                    ASSERT_TRUE(
                        SampleRowsAtPoint(sampler, {x, box.top + r * rowHeight + rowHeight / 2}, &rows, module));
                    ASSERT_EQ(rows.size(), 1u);
                    tally.AddRows(rows);
                    const MicroPDF417RowSample& row = rows[0];
                    EXPECT_EQ(row.dataColumns, variantCase.columns);
                    EXPECT_TRUE(row.SharesVariant({key}));
                    ASSERT_EQ(row.cells.size(), dump[r].elements.size());
                    for (std::size_t i = 0; i < row.cells.size(); ++i) {
                        const Solvaren::Test::MicroPDF417DumpElement& element = dump[r].elements[i];
                        // Data cells are compared after their cluster is stripped; RAP cells hold
                        // the address itself, as the dump does.
                        if (element.kind == 0) {
                            EXPECT_EQ(MicroPDF417CellCodeword(row.cells[i].value), element.value) << "cell " << i;
                        } else {
                            EXPECT_EQ(row.cells[i].value, element.value) << "cell " << i;
                        }
                    }
                }
                // The rows of the symbol choose its variant.
                MicroPDF417VariantTally::Group group;
                std::vector<MicroPDF417VariantKey> keys;
                // Starts out true so that the check below passes only if ChooseVariant clears it.
                bool weak = true;
                EXPECT_TRUE(tally.ChooseVariant(&group, &keys, &weak));
                EXPECT_EQ(keys, std::vector<MicroPDF417VariantKey>{key});
                EXPECT_FALSE(weak);
                // Down the RAP column, one row per pixel row.
                std::vector<MicroPDF417RowSample> rows;
                std::vector<MicroPDF417LooseSample> loose;
                // One expected width per layout element, RAPs included, all set to the symbol's
                // module.
                const std::vector<double> widths(layout.elementKinds.size(), module);
                // The line ends one pixel below the box because its end point gives no row: from
                // 10 to 50 it gives the 40 rows 10 to 49.
                sampler.SampleRowsAlongLine({x, box.top}, {x, box.bottom + 1}, layout, {key}, widths, {}, &rows,
                                            nullptr, &loose);
                EXPECT_EQ(static_cast<int>(rows.size()), box.bottom - box.top + 1);
                EXPECT_TRUE(loose.empty());
                MicroPDF417PointSet used;
                for (const MicroPDF417RowSample& row : rows) {
                    for (const MicroPDF417Cell& cell : row.cells) {
                        EXPECT_NE(cell.value, -1);
                    }
                    // Position 0 is the first cell in reading order, the rightmost one in a
                    // backward row. These starts are what the second pass below is told to skip.
                    used.insert(row.cells[static_cast<std::size_t>(row.CellOfPosition(0))].Start());
                }
                // Every row entered in a grid by its RAPs gives back the symbol's codewords in order.
                MicroPDF417CodewordGrid grid;
                grid.Resize(variantCase.columns);
                const MicroPDF417Variant& variant = MicroPDF417VariantMap.at(key);
                // A row is placed under a column count and a RAP offset together; here both come
                // from the symbol's known variant.
                const int gridKey[2] = {variantCase.columns, MicroPDF417RapOffset(variant)};
                for (const MicroPDF417RowSample& row : rows) {
                    ASSERT_TRUE(PlaceRowInGrid(grid, row, gridKey, nullptr));
                }
                // Many pixel rows of one symbol row fall into the same grid cell, yet each cell
                // must give one codeword. As the votes all agree, its confidence is the full 100.
                const std::vector<MicroPDF417ExtractedCodeword> codewords =
                    ExtractCodewords(grid, variant.leftFirst, variant.leftLast);
                std::vector<int> expected;
                for (const Solvaren::Test::MicroPDF417DumpRow& dumped : dump) {
                    for (const Solvaren::Test::MicroPDF417DumpElement* element : dumped.Codewords()) {
                        expected.push_back(element->value);
                    }
                }
                ASSERT_EQ(codewords.size(), expected.size());
                for (std::size_t i = 0; i < codewords.size(); ++i) {
                    EXPECT_EQ(codewords[i].value, expected[i]) << "codeword " << i;
                    EXPECT_EQ(codewords[i].confidence, 100);
                    EXPECT_EQ(codewords[i].position, static_cast<int>(i));
                }
                // The same line with every row start already marked as used must give nothing, and
                // must also empty the rows left from the first pass.
                sampler.SampleRowsAlongLine({x, box.top}, {x, box.bottom + 1}, layout, {key}, widths, used, &rows,
                                            nullptr, &loose);
                EXPECT_TRUE(rows.empty());
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
