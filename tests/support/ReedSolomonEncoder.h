#pragma once

#include "core/ReedSolomon.h"

#include <vector>

namespace Solvaren::Test {

// Systematic Reed-Solomon encoder over the codec's field, generator roots alpha^1 .. alpha^checks (the
// roots the correctors assume). Symbols highest power first; returns the check symbols that follow the
// data.
std::vector<int> ReedSolomonCheckSymbols(const ReedSolomon& field, const std::vector<int>& data, int checks);

// Data followed by its check symbols.
std::vector<int> ReedSolomonEncode(const ReedSolomon& field, const std::vector<int>& data, int checks);

} // namespace Solvaren::Test
