/*
 * Tests the 160-bit number that converts between bases 10, 256 and 900 for PDF417 compaction.
 * Numbers are loaded from digits or codewords, most significant first, and written back either in
 * that order by ToDigits or least significant first by ToDigitsReversed. Expected digits come from
 * 64-bit integer arithmetic where the value fits, otherwise from literals or a round trip. Failure
 * paths are checked with the count preset to -7, which a failing writer must leave alone.
 */
#include "readers/pdf417/PDF417BigNumber.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Yields digit values, not characters, as the loader expects; the text may hold only 0 to 9.
std::vector<uint8_t> DecimalDigits(const std::string& text) {
    std::vector<uint8_t> digits;
    for (char c : text) {
        digits.push_back(static_cast<uint8_t>(c - '0'));
    }
    return digits;
}

// Digits of a 64-bit value, most significant first, by plain integer arithmetic.
std::vector<int> ReferenceDigits(uint64_t value, int base) {
    std::vector<int> digits;
    // The body runs at least once, so 0 gives the single digit 0, as the writers under test do.
    do {
        digits.insert(digits.begin(), static_cast<int>(value % static_cast<uint64_t>(base)));
        value /= static_cast<uint64_t>(base);
    } while (value != 0);
    return digits;
}

// Takes the number by value, so callers can write the same number several times, whatever ToDigits
// does to it.
std::vector<int> WriteDigits(PDF417BigNumber number, int base, unsigned maximum, bool& ok) {
    std::array<int, 64> digits{};
    int count = -7;
    ok = number.ToDigits(count, digits, base, maximum);
    if (!ok) {
        EXPECT_EQ(count, -7) << "count written on failure";
        // An empty result means failure, since even zero is written as one digit.
        return {};
    }
    return {digits.begin(), digits.begin() + count};
}

// The codewords loaded in base 900 and written by the reversed writer: digit values, least significant first.
std::vector<int> ReversedDigits(const std::vector<int>& codewords, int base) {
    PDF417BigNumber number;
    EXPECT_TRUE(PDF417BigNumberFromCodewords(codewords, number));
    std::array<char, kPDF417MaxReversedDigits> reversed{};
    int count = 0;
    EXPECT_TRUE(number.ToDigitsReversed(count, reversed, base));
    EXPECT_TRUE(number.IsZero()) << "the writer consumes the number";
    std::vector<int> digits;
    for (int i = 0; i < count; ++i) {
        // The writer stores values from 0 to 255 in char. Where char is signed, a byte such as
        // 0xFF would become -1 without the cast.
        digits.push_back(static_cast<uint8_t>(reversed[static_cast<size_t>(i)]));
    }
    return digits;
}

TEST(PDF417BigNumber, FortyFiveDigitsToFifteenCodewords) {
    // The value is 2 * 10^44 - 1. It lies below 900^15, about 2.06 * 10^44, and above 900^14, so
    // it takes exactly 15 codewords with a nonzero first one.
    const std::vector<uint8_t> digits = DecimalDigits("1" + std::string(44, '9'));
    PDF417BigNumber number;
    ASSERT_TRUE(PDF417BigNumberFromDigits(digits, 10, number));
    bool ok = false;
    const std::vector<int> codewords = WriteDigits(number, 900, 15, ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(codewords.size(), 15u);
    EXPECT_NE(codewords.front(), 0);

    // Back through the decoder's loader and the reversed writer: the same 45 digits.
    EXPECT_EQ(ReversedDigits(codewords, 10), std::vector<int>(digits.rbegin(), digits.rend()));
}

TEST(PDF417BigNumber, SixBytesToBase900) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t value;
    };
    // Six bytes stay below 2^48 and so below 900^5, which is why five digits always suffice.
    // Leading zeros are not kept: 0x0384 is 900 and gives the two codewords 1, 0.
    const std::vector<Case> cases = {
        {"six 0xFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFull},
        {"smaller value gives fewer codewords", {0, 0, 0, 0, 0x03, 0x84}, 900},
        {"leading zero bytes", {0, 0, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
        {"single byte", {0, 0, 0, 0, 0, 0x41}, 0x41},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        PDF417BigNumber number;
        ASSERT_TRUE(PDF417BigNumberFromDigits(row.bytes, 256, number));
        bool ok = false;
        EXPECT_EQ(WriteDigits(number, 900, 5, ok), ReferenceDigits(row.value, 900));
        EXPECT_TRUE(ok);
    }
}

TEST(PDF417BigNumber, ZeroIsOneDigitWhateverTheMaximum) {
    // Even a maximum of 0 must allow the single 0 digit; only a span without room makes it fail,
    // as checked below.
    for (unsigned maximum : {0u, 1u, 15u}) {
        SCOPED_TRACE(maximum);
        PDF417BigNumber number;
        // An empty digit list is valid input and loads as zero.
        ASSERT_TRUE(PDF417BigNumberFromDigits({}, 10, number));
        EXPECT_TRUE(number.IsZero());
        bool ok = false;
        EXPECT_EQ(WriteDigits(number, 900, maximum, ok), std::vector<int>{0});
        EXPECT_TRUE(ok);
    }
    PDF417BigNumber zero;
    ASSERT_TRUE(PDF417BigNumberFromDigits(std::vector<uint8_t>{0, 0, 0}, 10, zero));
    std::array<char, kPDF417MaxReversedDigits> reversed{};
    int count = 0;
    ASSERT_TRUE(zero.ToDigitsReversed(count, reversed, 10));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(reversed[0], 0);
    // No room at all, not even for the 0.
    int none = -7;
    EXPECT_FALSE(zero.ToDigits(none, std::span<int>{}, 900, 15));
    EXPECT_EQ(none, -7);
}

TEST(PDF417BigNumber, LoaderOverflow) {
    PDF417BigNumber number;
    EXPECT_FALSE(PDF417BigNumberFromDigits(DecimalDigits(std::string(50, '9')), 10, number));
    // 48 nines are below 2^160 (about 1.46e48), 49 are not.
    EXPECT_TRUE(PDF417BigNumberFromDigits(DecimalDigits(std::string(48, '9')), 10, number));
    EXPECT_FALSE(PDF417BigNumberFromDigits(DecimalDigits(std::string(49, '9')), 10, number));
    // 20 bytes of 0xFF fill all 160 bits; one more byte carries out and leaves the low 160 bits.
    const std::vector<uint8_t> full(20, 0xFF);
    ASSERT_TRUE(PDF417BigNumberFromDigits(full, 256, number));
    // Each limb carries 16 bits in an int32_t, so 0xFFFF in all of them is the largest value the
    // number can hold.
    for (int32_t limb : number.limbs) {
        EXPECT_EQ(limb, 0xFFFF);
    }
    // Multiplying by 256 moves everything up by 8 bits. The lowest limb becomes 0xFF00 + 0x12,
    // each higher limb is refilled from the one below, and the top 8 bits are lost, which the
    // false result reports.
    EXPECT_FALSE(number.MultiplyAdd(256, 0x12));
    EXPECT_EQ(number.limbs[0], 0xFF12);
    for (size_t i = 1; i < number.limbs.size(); ++i) {
        EXPECT_EQ(number.limbs[i], 0xFFFF) << i;
    }
}

TEST(PDF417BigNumber, DigitWritersRunOutOfRoom) {
    // 900^15 needs 16 base-900 digits.
    std::vector<int> sixteen(16, 0);
    // A 1 followed by fifteen zeros is 900^15 in base 900.
    sixteen[0] = 1;
    PDF417BigNumber number;
    ASSERT_TRUE(PDF417BigNumberFromCodewords(sixteen, number));
    bool ok = true;
    WriteDigits(number, 900, 15, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(WriteDigits(number, 900, 16, ok), sixteen);
    EXPECT_TRUE(ok);
    // The span bounds the digits as well as the maximum.
    std::array<int, 15> small{};
    int count = -7;
    // The smaller of the two limits counts: room for 15 digits, though the maximum would allow
    // 100.
    EXPECT_FALSE(number.ToDigits(count, small, 900, 100));
    EXPECT_EQ(count, -7);

    // 2^160 - 1 has 49 decimal digits, more than the reversed writer's 45.
    ASSERT_TRUE(PDF417BigNumberFromDigits(std::vector<uint8_t>(20, 0xFF), 256, number));
    std::array<char, kPDF417MaxReversedDigits> reversed{};
    count = -7;
    EXPECT_FALSE(number.ToDigitsReversed(count, reversed, 10));
    EXPECT_EQ(count, -7);
}

TEST(PDF417BigNumber, LargestByteGroupGivesSevenBytes) {
    // 900^5 - 1: five codewords of 899, above 2^48.
    const std::vector<int> bytes = ReversedDigits(std::vector<int>(5, 899), 256);
    // The ull suffix on the first factor makes the whole product 64-bit; in int it would overflow.
    std::vector<int> expected = ReferenceDigits(900ull * 900 * 900 * 900 * 900 - 1, 256);
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(bytes, std::vector<int>(expected.rbegin(), expected.rend()));
}

TEST(PDF417BigNumber, DivideSmall) {
    PDF417BigNumber number;
    ASSERT_TRUE(PDF417BigNumberFromDigits(DecimalDigits("1000007"), 10, number));
    const PDF417BigNumber before = number;
    // A divisor of zero or below is refused before anything is written, so both the remainder and
    // the limbs keep their values.
    for (int divisor : {0, -3}) {
        SCOPED_TRACE(divisor);
        int remainder = -7;
        EXPECT_FALSE(number.DivideSmall(divisor, remainder));
        EXPECT_EQ(remainder, -7);
        EXPECT_EQ(number.limbs, before.limbs);
    }
    int remainder = -7;
    // The quotient replaces the number: 1000007 / 1000 leaves 1000 in it and 7 in the remainder.
    ASSERT_TRUE(number.DivideSmall(1000, remainder));
    EXPECT_EQ(remainder, 7);
    bool ok = false;
    EXPECT_EQ(WriteDigits(number, 10, 45, ok), (std::vector<int>{1, 0, 0, 0}));
}

TEST(PDF417BigNumber, BaseWithoutProgressStopsAtTheLimit) {
    PDF417BigNumber number;
    ASSERT_TRUE(PDF417BigNumberFromDigits(DecimalDigits("42"), 10, number));
    // Dividing by 1 never makes 42 smaller, so only the digit limit can end the writer; 0 and -10
    // are no usable divisors. All three must end in failure, not in an endless loop.
    for (int base : {1, 0, -10}) {
        SCOPED_TRACE(base);
        bool ok = true;
        WriteDigits(number, base, 20, ok);
        EXPECT_FALSE(ok);
        std::array<char, kPDF417MaxReversedDigits> reversed{};
        int count = -7;
        // The reversed writer consumes its number, so a copy keeps 42 for the next base.
        PDF417BigNumber copy = number;
        EXPECT_FALSE(copy.ToDigitsReversed(count, reversed, base));
        EXPECT_EQ(count, -7);
    }
}

TEST(PDF417BigNumber, SeededRoundTripsAgainstPlainIntegers) {
    // The fixed seed gives the same values on every run, so a failing trial can be repeated.
    std::mt19937_64 random(417);
    for (int trial = 0; trial < 2000; ++trial) {
        // Shifting by 0 to 63 bits spreads the values over all lengths; without it nearly all
        // would be close to 64 bits long. A shift by 64 would be undefined, hence the remainder.
        const uint64_t value = random() >> (random() % 64);
        SCOPED_TRACE(value);
        for (int from : {10, 256, 900}) {
            const std::vector<int> digits = ReferenceDigits(value, from);
            PDF417BigNumber number;
            // Base 900 digits reach 899 and do not fit in uint8_t, so they go through the codeword
            // loader.
            if (from == 900) {
                ASSERT_TRUE(PDF417BigNumberFromCodewords(digits, number));
            } else {
                const std::vector<uint8_t> small(digits.begin(), digits.end());
                ASSERT_TRUE(PDF417BigNumberFromDigits(small, from, number));
            }
            for (int to : {10, 256, 900}) {
                bool ok = false;
                // 64 digits are ample, as the longest output, a 64-bit value in base 10, has 20.
                EXPECT_EQ(WriteDigits(number, to, 64, ok), ReferenceDigits(value, to)) << from << " -> " << to;
                EXPECT_TRUE(ok);
            }
        }
    }
}

}} // namespace
} // namespace Solvaren
