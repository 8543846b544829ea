/*
 * Turns zint's MicroPDF417 output into rows of named elements and makes symbols for tests to read.
 * Each dump row becomes a width string, which is cut into RAPs and codewords that are looked up in
 * two fixture tables, each loaded once on first use. Other functions build zint arguments from a
 * variant case and render them to an image with its measurements. Two special inputs stand apart:
 * a hand-filled one-column row and a symbol with parts painted over.
 */
#include "support/MicroPDF417Rows.h"

#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/FixtureTable.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"
#include "support/ZintRunner.h"

#include <map>
#include <stdexcept>

namespace Solvaren::Test {
namespace {

// What the widths of a RAP stand for: its row address, and whether it belongs to the centre
// patterns or to those used at both sides.
struct RapName {
    int address;
    bool centre;
};

const std::map<std::string, RapName>& RapsByWidths() {
    static const std::map<std::string, RapName> table = [] {
        std::map<std::string, RapName> t;
        // Keyed by the width string in column 3. A short line throws from at() and a non-number
        // from stoi, so a malformed table stops the test instead of giving wrong names.
        for (const auto& row : ReadFixtureTable("micropdf417-rap.tsv")) {
            t[row.at(3)] = {std::stoi(row.at(1)), row.at(2) == "centre"};
        }
        return t;
    }();
    return table;
}

const std::map<std::string, std::pair<int, int>>& CodewordsByWidths() {
    static const std::map<std::string, std::pair<int, int>> table = [] {
        std::map<std::string, std::pair<int, int>> t;
        for (const auto& row : ReadFixtureTable("pdf417-codewords.tsv")) {
            // The pair holds the codeword first and the cluster second, the reverse of their
            // column order in the table; CodewordOf relies on this.
            t[row.at(3)] = {std::stoi(row.at(2)), std::stoi(row.at(0))};
        }
        return t;
    }();
    return table;
}

MicroPDF417DumpElement RapOf(const std::string& widths, int kind) {
    const auto found = RapsByWidths().find(widths);
    // Left and right RAPs share one set of patterns, so kinds 1 and 2 both need centre to be
    // false. A centre pattern at the side of a row is refused even though its widths are in the
    // table, and so is a side pattern in the centre.
    if (found == RapsByWidths().end() || found->second.centre != (kind == 3)) {
        throw std::invalid_argument("no MicroPDF417 row address pattern of kind " + std::to_string(kind) +
                                    " has the widths " + widths);
    }
    return {kind, found->second.address, -1, widths};
}

MicroPDF417DumpElement CodewordOf(const std::string& widths) {
    const auto found = CodewordsByWidths().find(widths);
    if (found == CodewordsByWidths().end()) {
        throw std::invalid_argument("no PDF417 character has the widths " + widths);
    }
    return {0, found->second.first, found->second.second, widths};
}

// Elements per row: two RAPs of 6, a centre RAP of 6 from 3 columns on, 8 per codeword and the final bar.
int ColumnsOfElementCount(std::size_t count) {
    for (int columns = 1; columns <= 4; ++columns) {
        // For 1 to 4 columns this gives 21, 29, 43 and 51 elements. The counts differ, so the
        // element count alone settles the column count.
        if (static_cast<std::size_t>(13 + 8 * columns + (columns >= 3 ? 6 : 0)) == count) {
            return columns;
        }
    }
    throw std::invalid_argument("no MicroPDF417 row has " + std::to_string(count) + " elements");
}

} // namespace

// The pointer leads into elements, so it holds only while the row lives and its list is unchanged.
const MicroPDF417DumpElement* MicroPDF417DumpRow::CentreRap() const {
    for (const MicroPDF417DumpElement& element : elements) {
        if (element.kind == 3) {
            return &element;
        }
    }
    return nullptr;
}

// Codewords come in reading order with the RAPs left out; the pointers have the same lifetime as
// the one from CentreRap.
std::vector<const MicroPDF417DumpElement*> MicroPDF417DumpRow::Codewords() const {
    std::vector<const MicroPDF417DumpElement*> codewords;
    for (const MicroPDF417DumpElement& element : elements) {
        if (element.kind == 0) {
            codewords.push_back(&element);
        }
    }
    return codewords;
}

// Cases are grouped by column count, with rows rising inside each group. The thinned sweep depends
// on that grouping.
const std::vector<MicroPDF417VariantCase>& MicroPDF417VariantCases() {
    static const std::vector<MicroPDF417VariantCase> cases = {
        {1, 11, 1},   {1, 14, 7},   {1, 17, 13},  {1, 20, 19},  {1, 24, 23},  {1, 28, 31},  {2, 8, 1},
        {2, 11, 15},  {2, 14, 25},  {2, 17, 37},  {2, 20, 47},  {2, 23, 57},  {2, 26, 65},  {3, 6, 1},
        {3, 8, 11},   {3, 10, 19},  {3, 12, 27},  {3, 15, 35},  {3, 20, 47},  {3, 26, 67},  {3, 32, 91},
        {3, 38, 115}, {3, 44, 139}, {4, 4, 1},    {4, 6, 15},   {4, 8, 23},   {4, 10, 35},  {4, 12, 47},
        {4, 15, 59},  {4, 20, 77},  {4, 26, 107}, {4, 32, 143}, {4, 38, 179}, {4, 44, 215},
    };
    return cases;
}

std::vector<MicroPDF417VariantCase> MicroPDF417VariantSweep() {
    std::vector<MicroPDF417VariantCase> sweep;
    const std::vector<MicroPDF417VariantCase>& cases = MicroPDF417VariantCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Taking every third index loses no column count, because the smallest group, the
        // one-column cases, has six entries in a row.
        if (!kSanitizerBuild || i % 3 == 0) {
            sweep.push_back(cases[i]);
        }
    }
    return sweep;
}

std::vector<std::string> MicroPDF417Args(int columns, int characters, const std::vector<std::string>& extra) {
    std::string data;
    for (int i = 0; i < characters; ++i) {
        // The alphabet starts again after Z: 28 characters end in "ZAB".
        data += static_cast<char>('A' + i % 26);
    }
    std::vector<std::string> args{"-b", "84", "--quietzones", "--cols=" + std::to_string(columns)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-d", data});
    return args;
}

MicroPDF417ZintImage MakeMicroPDF417ZintImage(const MicroPDF417VariantCase& variantCase, const std::string& scale,
                                              const std::string& name, const std::vector<std::string>& extra) {
    MicroPDF417ZintImage made;
    made.name =
        name + "-" + std::to_string(variantCase.columns) + "x" + std::to_string(variantCase.rows) + "-scale" + scale;
    for (const std::string& argument : extra) {
        // Only the value goes into the name: "--rotate=90" adds "90". Without a '=', find returns
        // npos, npos + 1 wraps to 0 and the whole argument is added. Different arguments with
        // equal values therefore give the same name.
        made.name += argument.substr(argument.find('=') + 1);
    }
    std::vector<std::string> arguments{"--scale=" + scale};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    made.image = ZintImageView(MicroPDF417Args(variantCase.columns, variantCase.characters, arguments), made.name);
    made.box = InkBoundingBox(made.image.view);
    // Any scale other than the exact string "1" is taken as 3 px per module, so callers must keep
    // to "1" and "1.5".
    made.module = scale == "1" ? 2 : 3;
    // The box includes its bottom row, hence the + 1. A turned symbol has its rows along another
    // axis, and the figure then means nothing.
    made.rowHeight = (made.box.bottom - made.box.top + 1) / variantCase.rows;
    return made;
}

std::vector<MicroPDF417DumpRow> ReadMicroPDF417Dump(const std::vector<std::string>& zintArgs) {
    std::vector<MicroPDF417DumpRow> rows;
    for (const std::string& dumped : ZintDumpRows(zintArgs)) {
        const std::string widths = DumpRowToWidths(dumped);
        // Elements alternate from a leading bar, so an odd count is what makes the last one a bar.
        if (widths.back() != '1' || widths.size() % 2 == 0) {
            throw std::invalid_argument("a MicroPDF417 row ends in a one-module bar: " + widths);
        }
        MicroPDF417DumpRow row;
        row.dataColumns = ColumnsOfElementCount(widths.size());
        std::size_t at = 0;
        // Cuts the next count elements and moves on, so the calls below must follow the order of
        // the row from left to right.
        const auto take = [&](std::size_t count) {
            const std::string group = widths.substr(at, count);
            at += count;
            return group;
        };
        row.elements.push_back(RapOf(take(6), 1));
        for (int column = 1; column <= row.dataColumns; ++column) {
            // The centre RAP stands after the first data column of three, after the second of four.
            if ((row.dataColumns == 3 && column == 2) || (row.dataColumns == 4 && column == 3)) {
                row.elements.push_back(RapOf(take(6), 3));
            }
            row.elements.push_back(CodewordOf(take(8)));
        }
        // One element is left after this, the final bar checked above. With three columns the cuts
        // take 6 + 8 + 6 + 8 + 8 + 6 = 42 of 43.
        row.elements.push_back(RapOf(take(6), 2));
        rows.push_back(std::move(row));
    }
    return rows;
}

MicroPDF417RowSample MicroPDF417OneColumnRow(IntPoint start, bool forward, int left, int right) {
    MicroPDF417RowSample row;
    row.Init(MicroPDF417LayoutTable[0], forward);
    const int lengths[3] = {20, 34, 20};
    // The side cells hold bare addresses; only the middle cell carries a cluster and a confidence.
    const int values[3] = {left, MicroPDF417CodewordValue(0, 1), right};
    IntPoint at = start;
    // Each cell starts where the one before ended: from x = 0 they span 0 to 20, 20 to 54 and 54
    // to 74.
    for (int i = 0; i < 3; ++i) {
        const IntPoint end(at.x + lengths[i], at.y);
        row.CellAt(i).SetPoints(at, end);
        row.CellAt(i).value = values[i];
        at = end;
    }
    return row;
}

std::vector<uint8_t> MicroPDF417TwoSightingsDib() {
    const std::vector<uint8_t> symbol = ZintDib(MicroPDF417Args(4, 35, {"--scale=2"}), "micropdf417-two-sightings");
    // Left, top, right, bottom in pixels, with right and bottom excluded. The figures fit only the
    // symbol made by the arguments above; another scale, column count or text would move the
    // modules out from under them.
    const IntRect painted[] = {{20, 45, 78, 78}, {276, 15, 332, 38}, {262, 40, 315, 78}};
    return InkDib(HeaderOf(symbol).biWidth, HeaderOf(symbol).biHeight, [&](int x, int y) {
        for (const IntRect& r : painted) {
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                return false;
            }
        }
        return DibIsDark(symbol, x, y);
    });
}

} // namespace Solvaren::Test
