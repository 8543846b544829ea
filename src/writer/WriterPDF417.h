#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// Rows, columns, error-correction level and segments of a PDF417 symbol (or of each symbol of a Macro sequence).
struct PDF417Layout {
    int64_t rows = 0;
    int64_t columns = 0;
    int level = 0;
    int64_t segments = 1;
};

// The level for a requested level (0..8 as given, -1 automatic from count) into level; 0 or 9105.
int ChoosePDF417ErrorLevel(int64_t requested, int64_t count, int& level);

// Rows and columns for `need` codewords, each requested or -1 for automatic; 0, 9101, 9102 or 9104. layout holds the
// rows and columns reached also on failure.
int FitPDF417RowsColumns(int64_t need, int64_t requestedRows, int64_t requestedColumns, PDF417Layout& layout);

// The layout of one symbol of dataCount data codewords for a text of textLength bytes; 0, 9101, 9102, 9104, 9105 or
// 9106.
int SizePDF417Symbol(int64_t dataCount, int64_t textLength, int64_t requestedLevel, int64_t requestedRows,
                     int64_t requestedColumns, PDF417Layout& layout);

// The layout of a Macro sequence with control blocks of controlLength codewords; requestedSegments -1 is automatic.
// 0, 9101, 9102, 9104, 9105 or 9107.
int SizePDF417MacroSymbols(int64_t dataCount, int64_t controlLength, int64_t requestedSegments, int64_t requestedLevel,
                           int64_t requestedRows, int64_t requestedColumns, PDF417Layout& layout);

// A symbol's rows x columns codewords: length descriptor, data, pads (900), the control block at the end of the data
// region, check codewords. 0, 9104 or 9106.
int BuildPDF417CodewordSequence(std::span<const int> data, std::span<const int> controlBlock,
                                const PDF417Layout& layout, std::vector<int>& out);

// The data codewords of each symbol of a Macro sequence. Every symbol starts decoding afresh in text compaction, so the
// text is split between bytes and each piece compacted on its own; each symbol takes as much as its data region holds
// beside the control block and check codewords. 0, or 9104 when the pieces do not fit the layout's symbols.
int SplitPDF417MacroData(std::span<const uint8_t> text, int64_t controlLength, const PDF417Layout& layout,
                         std::vector<std::vector<int>>& pieces);

// The left and right row indicator values of row `row`.
std::array<int, 2> PDF417RowIndicators(int64_t row, const PDF417Layout& layout);

// The PDF417 encoder: compaction, layout, check codewords and drawing of one symbol or a Macro sequence.
class WriterPDF417 {
public:
    // 0, 9003, 9008, 9009, 9014 or a layout status (9101 to 9107).
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);
};

} // namespace Solvaren
