#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>

class ReaderDataMatrix;

// The shifts of the corners between sampling attempts: the centre, its 8 neighbours anticlockwise on the image
// from the left one, then the ring at distance 2.
inline constexpr std::array<IntPoint, 25> DataMatrixShiftOffsets{{
    {0, 0},   {-1, 0}, {-1, 1}, {0, 1},  {1, 1},  {1, 0},   {1, -1},  {0, -1}, {-1, -1},
    {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2}, {0, 2},   {1, 2},   {2, 2},  {2, 1},
    {2, 0},   {2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2},
}};

// Samples every data module of the candidate (its corners, size and placement map, the reader's position lists)
// into codewords and decodes them: 0 decoded, -1 (positions that do not fit the size, an L less than half dark,
// or no decoding), 9000 without memory, or the correction's status. Releases the placement map.
int SampleDataMatrixGrid(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate& candidate,
                         DataMatrixSampleResult* sample);

// Whether symbol row i (from the top, 1 to rows - 2) re-measures the column positions.
bool IsRemeasuredRow(int rows, int i);
