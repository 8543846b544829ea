#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Solvaren::Test {

// Walks every width string of `elements` elements, widths 1..maxWidth, through the exact lookup over the
// tree: each of `patterns` must read to its index and every other string must not read. Reports failures
// through GoogleTest.
void ExpectTreeReadsExactly(const Barcodes& symbology, std::span<const int16_t> tree,
                            std::span<const std::string_view> patterns, int elements, int maxWidth);

} // namespace Solvaren::Test
