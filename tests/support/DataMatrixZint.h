#pragma once

#include "core/IntPoint.h"
#include "core/ReaderSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// zint's arguments for the DataMatrix symbol of a size (1 to 30) with the text "A" and the size in two digits,
// with quiet zones, at a scale, turned clockwise by a quarter-turn multiple, white on black when reversed.
std::vector<std::string> DataMatrixZintArgs(int version, int scale, int rotation, bool reverse = false);

// The ink corners of such a symbol in the turning-rule order: corners[3] the vertex of the L, corners[0] and
// corners[2] the far ends of its solid sides (upright the L is the left column and the bottom row).
std::array<IntPoint, 4> DataMatrixInkCorners(const IntRect& inkBox, int rotation);

// The codewords (data, then check codewords) that a symbol's modules hold through the placement map; dark(row,
// column) tells a module of the whole symbol, finder and timing sides included. Empty for a size the symbol table
// does not hold.
std::vector<uint8_t> DataMatrixCodewordsOfModules(int rows, int columns, const std::function<bool(int, int)>& dark);

} // namespace Solvaren::Test
