#pragma once

#include "readers/pdf417/MicroPDF417RowSample.h"
#include "support/BitmapGrid.h"

#include <string>
#include <vector>

// MicroPDF417 rows for tests, named through the tables of tests/fixtures (micropdf417-rap.tsv for the row address
// patterns, pdf417-codewords.tsv for the codewords), not through the engine's tables.
namespace Solvaren::Test {

// One element of a dumped row: kind 0 data codeword, 1 left RAP, 2 right RAP, 3 centre RAP.
struct MicroPDF417DumpElement {
    int kind = 0;
    // The row address 1..52 of a RAP, the codeword 0..928 of a data element.
    int value = 0;
    // 0, 3 or 6 for a data element, -1 for a RAP.
    int cluster = -1;
    // Element widths in modules, bar first.
    std::string widths;
};

// One row of a zint MicroPDF417, its elements from left to right (left RAP, data, centre RAP where there is one,
// data, right RAP); the one-module bar that ends the row is checked and not kept.
struct MicroPDF417DumpRow {
    std::vector<MicroPDF417DumpElement> elements;
    int dataColumns = 0;

    const MicroPDF417DumpElement& LeftRap() const { return elements.front(); }
    const MicroPDF417DumpElement& RightRap() const { return elements.back(); }
    // The centre RAP, or null without one.
    const MicroPDF417DumpElement* CentreRap() const;
    std::vector<const MicroPDF417DumpElement*> Codewords() const;
};

// A zint MicroPDF417 of each of the 34 variants: data columns, rows, and the number of data characters that makes
// zint choose that variant.
struct MicroPDF417VariantCase {
    int columns;
    int rows;
    int characters;
};
const std::vector<MicroPDF417VariantCase>& MicroPDF417VariantCases();
// All of them, or in the sanitizer build every third, which still holds each column count.
std::vector<MicroPDF417VariantCase> MicroPDF417VariantSweep();

// The zint arguments of a MicroPDF417 of the given data columns whose data is the first characters characters of
// "ABC...Z" repeated, with extra arguments (a scale, a rotation) added.
std::vector<std::string> MicroPDF417Args(int columns, int characters, const std::vector<std::string>& extra = {});

// A (4, 10) zint symbol of 35 characters ("ABC...Z" then "ABC...I") at scale 2 (4 px modules, 8 px rows),
// damaged so that neither of its sightings decodes alone: background is painted over the left RAP and the first
// data column of the lower rows, and over the last two data columns on the right. Read from the left RAP column
// and from the right one, the two grids lack different codewords, and together they hold enough.
std::vector<uint8_t> MicroPDF417TwoSightingsDib();

// A zint image of a variant case at scale "1" (2 px per module) or "1.5" (3 px), with extra arguments such as a
// rotation; name prefixes the fixture file. box is the ink's bounding box (right and bottom inclusive).
struct MicroPDF417ZintImage {
    ImageView image;
    IntRect box;
    int module = 0;
    // Pixels per row, for an upright symbol.
    int rowHeight = 0;
    std::string name;
};
MicroPDF417ZintImage MakeMicroPDF417ZintImage(const MicroPDF417VariantCase& variantCase, const std::string& scale,
                                              const std::string& name, const std::vector<std::string>& extra = {});

// Splits the --dump rows of a zint MicroPDF417 (arguments without --dump or -o) into named elements. Throws
// std::invalid_argument for an element that is not in the tables or a row that does not end in a one-module bar.
std::vector<MicroPDF417DumpRow> ReadMicroPDF417Dump(const std::vector<std::string>& zintArgs);

// Hand-made rows for the row, symbol and detection steps.
// A data cell value: the codeword with its cluster and confidence 100.
constexpr int MicroPDF417CodewordValue(int cluster, int codeword) {
    return 100 << 24 | cluster << 16 | codeword;
}
// A one-column row of three decoded cells on the pixel row of start, 20, 34 and 20 px long (2 px modules): left RAP
// address left, a codeword of cluster 0, right RAP address right.
MicroPDF417RowSample MicroPDF417OneColumnRow(IntPoint start, bool forward, int left, int right);

} // namespace Solvaren::Test
