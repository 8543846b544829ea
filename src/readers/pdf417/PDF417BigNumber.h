#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Solvaren {

// Most digits ToDigitsReversed writes: 45 decimal digits cover the 15 codewords of a numeric group.
inline constexpr int kPDF417MaxReversedDigits = 45;

// Unsigned 160-bit integer for the base conversions of PDF417 compaction (base 10 and 256 to and from 900).
// A plain value held on the caller's stack: ten 16-bit limbs, least significant first. The loaders clear
// it, so it needs no initialisation; copy it freely, one thread at a time.
struct PDF417BigNumber {
    std::array<int32_t, 10> limbs;

    bool IsZero() const;
    // number := number * factor + addend; false when something carries out of the top limb (the number then
    // holds the low 160 bits).
    bool MultiplyAdd(int factor, int addend);
    // number := number / divisor (truncating) and the remainder; a divisor of 0 or less changes nothing and
    // gives false.
    bool DivideSmall(int divisor, int& remainder);
    // The digit values in the given base, least significant first, one byte each; false when more than 45
    // digits are needed (count not written). Zero gives one digit 0. Consumes the number.
    bool ToDigitsReversed(int& count, std::span<char, kPDF417MaxReversedDigits> digits, int base);
    // The digit values, most significant first; false when more than `maximum` digits (or more than the span
    // holds) are needed, the count then not written. Zero gives one digit 0 whatever the maximum, as long as
    // the span has room for it. Consumes the number.
    bool ToDigits(int& count, std::span<int> digits, int base, unsigned maximum);
};

// Loads the digit values, most significant first, in the given base (a digit of the base or more folds in
// arithmetically); false at the first digit that overflows 160 bits. No digits give 0.
bool PDF417BigNumberFromDigits(std::span<const uint8_t> digits, int base, PDF417BigNumber& out);
// The same in base 900 for codewords.
bool PDF417BigNumberFromCodewords(std::span<const int> codewords, PDF417BigNumber& out);

} // namespace Solvaren
