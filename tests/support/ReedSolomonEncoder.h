#pragma once

#include "core/ReedSolomon.h"

#include <vector>

namespace Solvaren::Test {

// Systematic Reed-Solomon encoder over the codec's field, generator roots alpha^firstRoot ..
// alpha^(firstRoot + checks - 1): from alpha^1 by default (the roots the correctors assume), from alpha^0 for
// QR Code. Symbols highest power first; returns the check symbols that follow the data.
std::vector<int> ReedSolomonCheckSymbols(const ReedSolomon& field, const std::vector<int>& data, int checks,
                                         int firstRoot = 1);

// Data followed by its check symbols.
std::vector<int> ReedSolomonEncode(const ReedSolomon& field, const std::vector<int>& data, int checks);

} // namespace Solvaren::Test
