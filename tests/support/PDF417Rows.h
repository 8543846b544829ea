#pragma once

#include "core/BitmapView.h"

#include <cstdint>
#include <string>
#include <vector>

// PDF417 rows for tests, named and drawn through the character table of tests/fixtures (pdf417-codewords.tsv), not
// through the engine's tables.
namespace Solvaren::Test {

inline constexpr int32_t kPDF417DumpStart = 0xFE6;
inline constexpr int32_t kPDF417DumpStop = 0xFE7;

// One row of a zint PDF417 as its 17-module groups, each an entry (cluster << 10) | value with the cluster 0, 1 or 2
// (standard clusters 0, 3, 6); start 0xFE6, stop 0xFE7.
struct PDF417DumpRow {
    int32_t start = 0;
    int32_t leftIndicator = 0;
    std::vector<int32_t> data;
    // Compact symbols have neither: their rows end in a one-module bar after the data.
    bool compact = false;
    int32_t rightIndicator = 0;
    int32_t stop = 0;

    // Every group in reading order: start, left indicator, data, then right indicator and stop unless compact.
    std::vector<int32_t> Entries() const;
};

// The zint arguments of the ten-row symbol the PDF417 tests share (5 data columns, level 2, 3 px per module with a
// 2-module quiet zone: 474 x 102 px, ink at (6,6)-(467,95)), with extra arguments such as "--rotate=180" added.
std::vector<std::string> PDF417TenRowArgs(const std::vector<std::string>& extra = {});

// Splits the --dump rows of a zint PDF417 (zint arguments without --dump or -o) into named groups. Throws
// std::invalid_argument for a group that is no character, or a row that does not end in a stop pattern or a bar.
std::vector<PDF417DumpRow> ReadPDF417Dump(const std::vector<std::string>& zintArgs);

// The widths of a group, bar first: a character from its entry, 0xFE6 the start pattern, 0xFE7 the whole stop pattern
// (nine elements, its final one-module bar included). Throws std::invalid_argument for anything else.
std::string PDF417EntryWidths(int32_t entry);

// A row's widths: the start pattern, the entries, then the stop pattern, or in a compact row a one-module bar.
std::string PDF417RowWidths(const std::vector<int32_t>& entries, bool compact = false);

// Draws width strings (bar first, one digit per element in modules) as rows of moduleWidth px per module and
// rowHeight px, inside a background margin of quietZone px on every side. The view's polarity is set (0 bits ink).
OwnedBitmap RenderPDF417Rows(const std::vector<std::string>& rowWidths, int moduleWidth, int rowHeight, int quietZone);

// A symbol drawn row by row with chosen row indicators: row i carries row number rowNumbers[i] (cluster
// rowNumbers[i] mod 3), its left and right indicators encode rows, columns and level as ISO/IEC 15438 says, and its
// data codewords are all value 0. rightColumns, when not negative, replaces the columns in the right indicator.
struct PDF417IndicatorSymbol {
    int rows = 10;
    int columns = 5;
    int level = 2;
    std::vector<int> rowNumbers;
    int rightColumns = -1;
};
std::vector<std::string> PDF417IndicatorRowWidths(const PDF417IndicatorSymbol& symbol);

} // namespace Solvaren::Test
