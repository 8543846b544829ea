/*
 * Converts numbers between bases by schoolbook arithmetic on ten limbs. Loading multiplies by the
 * base and adds one digit at a time; unloading divides by the base repeatedly and collects the
 * remainders, which come out lowest digit first. Between operations each limb must stay within
 * 0..65535, or the carries go wrong.
 */
#include "readers/pdf417/PDF417BigNumber.h"

#include <algorithm>

namespace Solvaren {

namespace {

// Shared by both loaders. The first digit goes in through MultiplyAdd as well, so a digit above 16 bits
// still lands in the limbs it belongs to.
template <typename Digit> bool LoadDigits(std::span<const Digit> digits, int base, PDF417BigNumber& out) {
    out.limbs.fill(0);
    for (const Digit digit : digits) {
        if (!out.MultiplyAdd(base, static_cast<int>(digit))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool PDF417BigNumber::IsZero() const {
    return std::all_of(limbs.begin(), limbs.end(), [](int32_t limb) { return limb == 0; });
}

bool PDF417BigNumber::MultiplyAdd(int factor, int addend) {
    // 64-bit steps: a limb times any int factor plus the carry cannot overflow.
    int64_t carry = addend;
    for (int32_t& limb : limbs) {
        const int64_t t = static_cast<int64_t>(limb) * factor + carry;
        // The low 16 bits stay and the rest carries on. Limb 65535 times 900 plus 899 is 58982399,
        // which leaves 65535 and carries 899.
        limb = static_cast<int32_t>(t & 0xFFFF);
        carry = t >> 16;
    }
    return carry == 0;
}

bool PDF417BigNumber::DivideSmall(int divisor, int& remainder) {
    if (divisor <= 0) {
        return false;
    }
    int64_t r = 0;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        // Long division from the top limb down. As r is below the divisor, each quotient fits a
        // limb: limbs 5 and 1 (65541) divided by 10 give 0 remainder 1, then 6554 remainder 1.
        const int64_t v = *limb + r * 65536;
        *limb = static_cast<int32_t>(v / divisor);
        r = v % divisor;
    }
    remainder = static_cast<int>(r);
    return true;
}

bool PDF417BigNumber::ToDigitsReversed(int& count, std::span<char, kPDF417MaxReversedDigits> digits, int base) {
    // Zero needs its own case, since the loop below would write no digit for it.
    if (IsZero()) {
        digits[0] = 0;
        count = 1;
        return true;
    }
    int written = 0;
    while (!IsZero()) {
        int remainder = 0;
        if (written == kPDF417MaxReversedDigits || !DivideSmall(base, remainder)) {
            return false;
        }
        // The byte holds the digit's value, not its character: seven is stored as 7, not '7'.
        digits[written++] = static_cast<char>(remainder);
    }
    count = written;
    return true;
}

bool PDF417BigNumber::ToDigits(int& count, std::span<int> digits, int base, unsigned maximum) {
    if (digits.empty()) {
        return false;
    }
    if (IsZero()) {
        digits[0] = 0;
        count = 1;
        return true;
    }
    const size_t room = std::min<size_t>(maximum, digits.size());
    size_t written = 0;
    while (!IsZero()) {
        int remainder = 0;
        // Room is tested before dividing, so the write below stays inside the span.
        if (written == room || !DivideSmall(base, remainder)) {
            return false;
        }
        digits[written++] = remainder;
    }
    // Remainders arrive lowest first: 1234 in base 10 is written as 4, 3, 2, 1 and turned round
    // here.
    std::reverse(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(written));
    count = static_cast<int>(written);
    return true;
}

bool PDF417BigNumberFromDigits(std::span<const uint8_t> digits, int base, PDF417BigNumber& out) {
    return LoadDigits(digits, base, out);
}

// Any 16 codewords below 900 fit in 160 bits; 17 may overflow.
bool PDF417BigNumberFromCodewords(std::span<const int> codewords, PDF417BigNumber& out) {
    return LoadDigits(codewords, 900, out);
}

} // namespace Solvaren
