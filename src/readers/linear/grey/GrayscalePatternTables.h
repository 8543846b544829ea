#pragma once

#include "symbologies/Code128Barcode.h"

#include <array>
#include <cstddef>
#include <span>

// The reference patterns the grayscale decoders compare measured widths with. Constant data, shared freely.

// One Code 128 pattern: up to seven element widths in modules, bar first.
struct GrayscalePattern {
    std::array<int, 7> widths{};
    std::size_t count = 0;

    constexpr std::span<const int> Widths() const { return {widths.data(), count}; }
};

namespace GrayscalePatternDetail {

// The EAN/UPC digits of number set A (ISO/IEC 15420), space first.
inline constexpr std::array<std::array<int, 4>, 10> kSetA{{
    {3, 2, 1, 1},
    {2, 2, 2, 1},
    {2, 1, 2, 2},
    {1, 4, 1, 1},
    {1, 1, 3, 2},
    {1, 2, 3, 1},
    {1, 1, 1, 4},
    {1, 3, 1, 2},
    {1, 2, 1, 3},
    {3, 1, 1, 2},
}};

// Set A, then set B, whose widths are set A's reversed.
constexpr std::array<std::array<int, 4>, 20> MakeEanDigitPatterns() {
    std::array<std::array<int, 4>, 20> table{};
    for (std::size_t d = 0; d < 10; ++d) {
        for (std::size_t i = 0; i < 4; ++i) {
            table[d][i] = kSetA[d][i];
            table[10 + d][i] = kSetA[d][3 - i];
        }
    }
    return table;
}

constexpr std::array<GrayscalePattern, 107> MakeCode128Patterns() {
    std::array<GrayscalePattern, 107> table{};
    for (std::size_t v = 0; v < table.size(); ++v) {
        const std::string_view pattern = Solvaren::kCode128PatternStrings[v];
        table[v].count = pattern.size();
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            table[v].widths[i] = pattern[i] - '0';
        }
    }
    return table;
}

} // namespace GrayscalePatternDetail

// Entries 0..9: digits 0..9 of the odd-parity set A; 10..19: the same digits of the even-parity set B. Element
// order space, bar, space, bar.
inline constexpr std::array<std::array<int, 4>, 20> EanDigitPatterns = GrayscalePatternDetail::MakeEanDigitPatterns();

// Entries 0..105: Code 128 symbol values (103..105 the starts A, B, C); 106: the stop with its final bar. Taken
// from the Code 128 symbology's pattern strings.
inline constexpr std::array<GrayscalePattern, 107> Code128Patterns = GrayscalePatternDetail::MakeCode128Patterns();
