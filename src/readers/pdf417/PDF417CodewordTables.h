#pragma once

#include "readers/pdf417/PDF417CodewordPatterns.h"

#include <array>
#include <cstdint>

namespace Solvaren {

// A read codeword: (cluster << 10) | value, cluster 0..2 for the symbol characters (standard clusters 0, 3, 6) and 3
// for the start (998) and stop (999) patterns. kPDF417NoCodeword (value bits 0x3FF) means that nothing was read.
inline constexpr int32_t kPDF417NoCodeword = 4095;
inline constexpr int32_t kPDF417ValueMask = 0x3FF;
inline constexpr int32_t kPDF417StartValue = 998;
inline constexpr int32_t kPDF417StopValue = 999;
inline constexpr int32_t kPDF417GuardCluster = 3;

inline constexpr int32_t PDF417EntryValue(int32_t entry) noexcept {
    return entry & kPDF417ValueMask;
}
inline constexpr int32_t PDF417EntryCluster(int32_t entry) noexcept {
    return (entry >> 10) & 3;
}

// The characters sorted ascending as (inverted 17-module pattern << 12) | (cluster << 10) | value: the first module
// in bit 28, a bar module a 0 bit, so the start and stop patterns come first.
extern const std::array<uint32_t, kPDF417PatternCount> PDF417PatternTable;

// A character's six edge-to-edge distances e1..e6 in modules (ei = wi + wi+1, each 2..9) as hexadecimal digits, e1
// the most significant, with its (cluster << 10) | value.
struct PDF417EdgePair {
    int32_t key;
    int32_t entry;
};
// One pair per pattern-table entry, sorted by key; keys are unique.
extern const std::array<PDF417EdgePair, kPDF417PatternCount> PDF417EdgeTable;

// The PDF417PatternTable entry whose bits 28..12 hold the 17-bit pattern (bar = 0, first module in bit 16), or 4095.
uint32_t FindPDF417Pattern(uint32_t pattern) noexcept;
// The entry paired with the edge key, or 4095.
int32_t FindPDF417PatternByEdges(int32_t key) noexcept;
// Orders entries by value (bits 9..0), then by cluster (bits 11..10).
bool PDF417CodewordEntryLess(const int32_t& a, const int32_t& b) noexcept;

} // namespace Solvaren
