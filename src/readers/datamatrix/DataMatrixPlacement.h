#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"

// Lays the codeword bits of a symbol size out over its modules (ISO/IEC 16022 symbol character placement):
// record->placementMap gets (rows - 2) x (columns - 2) cells, row by row, from the module just inside the
// top-left corner; a cell is 256 x codeword + bit mask (128 for the first bit), 0 where no codeword bit lies
// (alignment patterns, the fixed 2 x 2 corner). Also serves the writer. False for a size the table does not
// hold (record untouched); std::bad_alloc when the map cannot be allocated (symbolTableRow set, previous map kept).
bool PlaceDataMatrixModules(DataMatrixCandidate* record, int rows, int columns);
