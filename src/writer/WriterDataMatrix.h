#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"
#include "writer/DataMatrixEncoder.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// Texts longer than this skip the encodation: 1,558 codewords of two digits fill the largest symbol.
inline constexpr int64_t kDataMatrixMaxTextBytes = 3116;

// Requested Rows and Columns against the size table: null (and 0) when either is negative, i.e. automatic;
// else the size, or 9102 for columns no size has and 9101 for known columns with other rows.
int FindRequestedDataMatrixSize(int64_t rows, int64_t columns, const DataMatrixSymbolTableRow** size);

// Drops one codeword the end of the data can do without, when the rules allow: an unlatch at the end or just
// before the last ASCII codeword (before the last two after EDIFACT), or the second length codeword of a final
// Base 256 run, whose length then becomes 0 (to the end of the symbol). The caller keeps the data only where
// they then fill the capacity exactly. False when none can go.
bool SaveDataMatrixCodeword(DataMatrixEncodation* data);

// The size for the data: the given one, or the first of the table that holds them; one codeword is saved only
// when nothing else fits. Also drops an EDIFACT unlatch that would fall within the last two codewords of the
// capacity, where readers take the codewords as ASCII. 0 or 9104.
int FitDataMatrixData(DataMatrixEncodation* data, const DataMatrixSymbolTableRow* given,
                      const DataMatrixSymbolTableRow** size);

// The symbol's modules, row by row, 1 for dark: finder and clock sides, alignment patterns, the fixed corner and
// the codewords placed. Empty when the size has no placement.
std::vector<uint8_t> DataMatrixModules(const DataMatrixSymbolTableRow& size, const std::vector<uint8_t>& codewords);

// The DataMatrix (ECC 200) encoder. Lives for one write.
class WriterDataMatrix {
public:
    // 0, 9003, 9005 (structured append, which has no drawing), 9008, 9009, 9101, 9102, 9103 or 9104.
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);
};

} // namespace Solvaren
