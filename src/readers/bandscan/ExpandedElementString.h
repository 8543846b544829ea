#pragma once

#include <span>
#include <string>

// The element string of GS1 DataBar Expanded: the encodation methods and the general-purpose compaction of its
// data bits. Bits are ints 0 or 1, one per bit, most significant first; bit 0 is the linkage flag.
namespace dravel {

// Bits offset .. offset + width - 1 as a number; 0 when they do not all lie in bits or width is not 1 to 30.
int GetBits(std::span<const int> bits, int offset, int width);
// The decimal text of value, left-padded with "0" to at least width characters.
std::string PaddedNumber(int value, int width);
std::string BitsAsDigits(std::span<const int> bits, int offset, int width, int digits);
// Twelve digits from four 10-bit groups of three digits each.
std::string CompressedGtin(std::span<const int> bits, int offset);
// The check digit of the 13 digits after the leading "01" of text.
std::string AppendCheckDigit(const std::string& text);
// The two variable-length bits at offset against the number of data characters.
bool VariableLengthMatches(std::span<const int> bits, int offset);
// The general-purpose data from offset; numeric-mode FNC1 stays as "}".
std::string DecodeGeneralPurpose(std::span<const int> bits, int offset);

} // namespace dravel
