/*
 * Feeds hand-written bit streams to the QR segment decoder and checks what it leaves in the
 * matrix: the decoded bytes, the list of segments, the GS1 flag, the confidence and the header
 * fields. Load has to run before DecodeSegments, because it stores both the bits and the version,
 * and the version sets the width of the count fields. Small helpers build bit fields and turn the
 * outcome into comparable strings and pairs. Further tests cover reuse of one matrix, the limit on
 * the value's length and, where the build can make allocations fail, an exception halfway through
 * decoding.
 */
#include "FailingAllocation.h"
#include "readers/qr/QRMatrix.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::QRMatrix;

// The data codewords as a bit string ('0' and '1'; anything else is left out for legibility), read at version 1
// unless given.
void Load(QRMatrix& matrix, const std::string& text, int version = 1) {
    std::string bits;
    for (const char c : text) {
        if (c == '0' || c == '1') {
            bits += c;
        }
    }
    matrix.version = version;
    // The ASSERT macros of gtest return from the enclosing function without a value, so this
    // helper has to stay void. The size is set first because the bits are then written by index
    // within it.
    ASSERT_TRUE(matrix.codewords.SetSizeInBits(static_cast<int>(bits.size())));
    for (std::size_t k = 0; k < bits.size(); ++k) {
        ASSERT_TRUE(matrix.codewords.WriteBitAt(static_cast<int>(k), bits[k] == '1'));
    }
    matrix.codewords.SetPosition(0);
}

// Built from pointer and length, so a zero byte would not cut the text short and bytes past
// valueLength are ignored.
std::string Value(const QRMatrix& matrix) {
    return std::string(reinterpret_cast<const char*>(matrix.value.data()),
                       static_cast<std::size_t>(matrix.valueLength));
}

// Pairs of the offset in the value where a segment's output begins and its kind: 1 numeric, 2
// alphanumeric, 3 byte, 4 kanji, 5 ECI, 6 and 7 FNC1 in first and second position, 8 structured
// append. A segment without output shares its offset with the next one.
std::vector<std::pair<int, int>> Segments(const QRMatrix& matrix) {
    std::vector<std::pair<int, int>> out;
    for (const auto& s : matrix.segments) {
        out.emplace_back(s.start, s.kind);
    }
    return out;
}

// Bits of a number, most significant first.
std::string Bits(int value, int width) {
    std::string text;
    for (int k = width - 1; k >= 0; --k) {
        // Bits above the width are lost silently, so the value must fit: 2025 still fits in 11
        // bits, 2048 would not.
        text += ((value >> k) & 1) != 0 ? '1' : '0';
    }
    // The space only separates fields for the reader; Load drops it.
    return text + " ";
}

constexpr int kPercent = 38; // in the alphanumeric set
// Two alphanumeric values share 11 bits: A and % give 45 * 10 + 38 = 488. The largest valid pair
// is 45 * 44 + 44 = 2024, hence the rows for 2024 and 2025.
int Pair(int a, int b) {
    return 45 * a + b;
}

TEST(QRSegments, DecodesBitStrings) {
    const std::string numeric = "0001 ";
    const std::string alnum = "0010 ";
    const std::string byte = "0100 ";
    const std::string kanji = "1000 ";
    const std::string eci = "0111 ";
    const std::string fnc1 = "0101 ";
    const std::string append = "0011 ";
    // Optional at the end of the data: with fewer than four bits left decoding succeeds without
    // it, and whatever follows it is not read.
    const std::string end = "0000";
    // The values of the letters A and B in the alphanumeric set, where the digits take 0 to 9.
    const int a = 10, b = 11;
    struct Case {
        const char* name;
        std::string bits;
        bool ok;
        // Expected for failing rows too, as output from before the failure stays. Where B follows
        // \x1D the literal is split, because \x1DB would be read as one escape.
        std::string value;
        std::vector<std::pair<int, int>> segments;
        // Set by FNC1 at the start, after numeric data or in second position. A single % then
        // becomes 0x1D and a doubled one in alphanumeric data a plain %, even when the two fall
        // into different pairs, as in A% and %B.
        bool gs1 = false;
        // FNC1 after a byte segment does not open GS1 but lowers this to 50.
        int confidence = 100;
    };
    // Out-of-range digits are not rejected: 1000 has a hundreds digit of 10, and '0' + 10 is a
    // colon. The kanji rows sit on both sides of the gap in Shift JIS: 5952 = 31 * 192 becomes
    // 0x1F00, and adding 0x8140 would give 0xA040, so 0xC140 is added instead, giving 0xE040.
    const std::vector<Case> cases = {
        {"0120: the groups 012 and 0", numeric + Bits(4, 10) + Bits(12, 10) + Bits(0, 4) + end, true, "0120", {{0, 1}}},
        {"remainder 105 gives 05", numeric + Bits(2, 10) + Bits(105, 7) + end, true, "05", {{0, 1}}},
        {"group 1000 gives a colon", numeric + Bits(3, 10) + Bits(1000, 10) + end, true, ":00", {{0, 1}}},
        {"A%B under FNC1",
         fnc1 + alnum + Bits(3, 9) + Bits(Pair(a, kPercent), 11) + Bits(b, 6) + end,
         true,
         "A\x1D"
         "B",
         {{0, 6}, {0, 2}},
         true},
        {"A%%B under FNC1",
         fnc1 + alnum + Bits(4, 9) + Bits(Pair(a, kPercent), 11) + Bits(Pair(kPercent, b), 11) + end,
         true,
         "A%B",
         {{0, 6}, {0, 2}},
         true},
        {"trailing % under FNC1",
         fnc1 + alnum + Bits(2, 9) + Bits(Pair(a, kPercent), 11) + end,
         true,
         "A\x1D",
         {{0, 6}, {0, 2}},
         true},
        {"A%B without FNC1",
         alnum + Bits(3, 9) + Bits(Pair(a, kPercent), 11) + Bits(b, 6) + end,
         true,
         "A%B",
         {{0, 2}}},
        {"byte % under FNC1",
         fnc1 + byte + Bits(3, 8) + Bits('A', 8) + Bits('%', 8) + Bits('B', 8) + end,
         true,
         "A\x1D"
         "B",
         {{0, 6}, {0, 3}},
         true},
        {"byte % without FNC1",
         byte + Bits(3, 8) + Bits('A', 8) + Bits('%', 8) + Bits('B', 8) + end,
         true,
         "A%B",
         {{0, 3}}},
        {"single alphanumeric value wraps", alnum + Bits(1, 9) + Bits(45 + 12, 6) + end, true, "C", {{0, 2}}},
        {"FNC1 after numeric still opens GS1",
         numeric + Bits(1, 10) + Bits(7, 4) + fnc1 + alnum + Bits(3, 9) + Bits(Pair(a, kPercent), 11) + Bits(b, 6) +
             end,
         true,
         "7A\x1D"
         "B",
         {{0, 1}, {1, 6}, {1, 2}},
         true},
        {"FNC1 after bytes caps the confidence",
         byte + Bits(1, 8) + Bits('A', 8) + fnc1 + end,
         true,
         "A",
         {{0, 3}, {1, 6}},
         false,
         50},
        {"FNC1 in second position",
         "1001 " + Bits(37, 8) + byte + Bits(1, 8) + Bits('%', 8) + end,
         true,
         "\x1D",
         {{0, 7}, {0, 3}},
         true},
        {"kanji 0", kanji + Bits(1, 8) + Bits(0, 13) + end, true, "\x81\x40", {{0, 4}}},
        {"kanji 5952", kanji + Bits(1, 8) + Bits(5952, 13) + end, true, "\xE0\x40", {{0, 4}}},
        {"ECI 26 then bytes",
         eci + Bits(26, 8) + byte + Bits(2, 8) + Bits(0xC3, 8) + Bits(0xBC, 8) + end,
         true,
         "\xC3\xBC",
         {{0, 5}, {0, 3}}},
        {"ECI of 14 bits", eci + "10 " + Bits(1000, 14) + end, true, "", {{0, 5}}},
        {"ECI of 21 bits", eci + "110 " + Bits(100000, 21) + end, true, "", {{0, 5}}},
        {"ECI starting 111", eci + "111 " + Bits(0, 21) + end, false, "", {{0, 5}}},
        {"structured append 3 of 5",
         append + Bits(3, 4) + Bits(4, 4) + Bits(0x5A, 8) + byte + Bits(1, 8) + Bits('P', 8),
         true,
         "P",
         {{0, 8}, {0, 3}}},
        {"pair 2024", alnum + Bits(2, 9) + Bits(2024, 11) + end, true, "::", {{0, 2}}},
        {"pair 2025", alnum + Bits(2, 9) + Bits(2025, 11) + end, false, "", {{0, 2}}},
        {"mode 6", "0110 " + Bits(0, 12), false, "", {}},
        {"mode 15", "1111 " + Bits(0, 12), false, "", {}},
        {"no terminator, no bits left", byte + Bits(1, 8) + Bits('x', 8), true, "x", {{0, 3}}},
        {"no terminator, 1 bit left", byte + Bits(1, 8) + Bits('x', 8) + "1", true, "x", {{0, 3}}},
        {"no terminator, 3 bits left", byte + Bits(1, 8) + Bits('x', 8) + "111", true, "x", {{0, 3}}},
        {"cut inside the count", byte + "0000", false, "", {{0, 3}}},
        {"cut inside a character", byte + Bits(2, 8) + Bits('x', 8) + "0101", false, "x", {{0, 3}}},
        {"data after the terminator",
         byte + Bits(1, 8) + Bits('x', 8) + end + byte + Bits(1, 8) + Bits('y', 8),
         true,
         "x",
         {{0, 3}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = std::make_unique<QRMatrix>();
        Load(*matrix, row.bits);
        matrix->confidence = 100;
        // Not an ASSERT, so that the partial results of failing rows are checked as well. A
        // segment is listed before its count is read, which is why a cut inside the count still
        // leaves {0, 3}, while an unknown mode leaves no entry.
        EXPECT_EQ(matrix->DecodeSegments(), row.ok);
        EXPECT_EQ(Value(*matrix), row.value);
        EXPECT_EQ(Segments(*matrix), row.segments);
        EXPECT_EQ(matrix->gs1, row.gs1);
        EXPECT_EQ(matrix->confidence, row.confidence);
    }
}

TEST(QRSegments, RecordsEciFnc1AndStructuredAppend) {
    auto matrix = std::make_unique<QRMatrix>();
    // Index 3, total field 4 and parity 0x5A, then ECI 26 in its 8-bit form and second-position
    // FNC1 with indicator 37. The total is kept as transmitted, one less than the number of
    // symbols.
    Load(*matrix, "0011 0011 0100 01011010  0111 00011010  1001 00100101  0000");
    ASSERT_TRUE(matrix->DecodeSegments());
    EXPECT_EQ(matrix->appendIndex, 3);
    EXPECT_EQ(matrix->appendTotal, 4);
    EXPECT_EQ(matrix->appendParity, 0x5A);
    EXPECT_EQ(matrix->eciDesignator, 26);
    EXPECT_EQ(matrix->applicationIndicator, 37);
    // FNC1 after the header only caps the confidence.
    EXPECT_FALSE(matrix->gs1);

    // Everything is reset for the next decoding.
    Load(*matrix, "0000");
    // The same matrix is decoded again, so values left from the first run would show. Index and
    // parity go back to -1 because 0 is a valid value for both.
    ASSERT_TRUE(matrix->DecodeSegments());
    EXPECT_EQ(matrix->appendIndex, -1);
    EXPECT_EQ(matrix->appendParity, -1);
    EXPECT_EQ(matrix->eciDesignator, 0);
    EXPECT_EQ(matrix->applicationIndicator, 0);
    EXPECT_TRUE(matrix->segments.empty());
}

// The count indicators widen at versions 10 and 27.
TEST(QRSegments, CountWidthsByVersion) {
    struct Case {
        int version;
        int numeric, alnum, byte, kanji;
    };
    // The rows stand on both sides of each change of width, plus the lowest and highest version.
    for (const Case& row : std::vector<Case>{{1, 10, 9, 8, 8},
                                             {9, 10, 9, 8, 8},
                                             {10, 12, 11, 16, 10},
                                             {26, 12, 11, 16, 10},
                                             {27, 14, 13, 16, 12},
                                             {40, 14, 13, 16, 12}}) {
        SCOPED_TRACE(row.version);
        auto matrix = std::make_unique<QRMatrix>();
        // One character per mode, each with a count of 1. A count read at the wrong width would
        // shift the bits after it, so the four segments check each other.
        Load(*matrix,
             "0001 " + Bits(1, row.numeric) + Bits(4, 4) + "0010 " + Bits(1, row.alnum) + Bits(11, 6) + "0100 " +
                 Bits(1, row.byte) + Bits('z', 8) + "1000 " + Bits(1, row.kanji) + Bits(0, 13) + "0000",
             row.version);
        ASSERT_TRUE(matrix->DecodeSegments());
        EXPECT_EQ(Value(*matrix), "4Bz\x81\x40");
    }
    auto matrix = std::make_unique<QRMatrix>();
    // One past the largest QR version: decoding reports failure.
    Load(*matrix, "0100 " + Bits(1, 8) + Bits('z', 8), 41);
    EXPECT_FALSE(matrix->DecodeSegments());
}

// Bytes beyond the value's room are dropped and decoding goes on.
TEST(QRSegments, ValueKeepsItsFirst7100Bytes) {
    auto matrix = std::make_unique<QRMatrix>();
    std::string bits;
    for (int segment = 0; segment < 2; ++segment) {
        // At version 40 a byte count takes 16 bits and the numeric count below 14.
        bits += "0100 " + Bits(4000, 16);
        for (int k = 0; k < 4000; ++k) {
            bits += Bits(segment == 0 ? 'a' : 'b', 8);
        }
    }
    Load(*matrix, bits + "0001 " + Bits(1, 14) + Bits(5, 4), 40);
    ASSERT_TRUE(matrix->DecodeSegments());
    EXPECT_EQ(matrix->valueLength, 7100);
    EXPECT_EQ(Value(*matrix), std::string(4000, 'a') + std::string(3100, 'b'));
    // The digit no longer fits, yet its segment is listed, which shows that reading continued past
    // the 900 dropped bytes.
    EXPECT_EQ(matrix->segments.size(), 3u);
}

#if defined(SOLVAREN_FAILING_ALLOCATION)
// An allocation failing inside the segment loop is no failed decoding, which would let the read go on without the
// symbol: it leaves the decoding, and the symbol decodes once memory is there.
TEST(QRSegments, FailedAllocationLeavesTheDecoding) {
    auto matrix = std::make_unique<QRMatrix>();
    Load(*matrix, "0100 " + Bits(1, 8) + Bits('x', 8) + "0100 " + Bits(1, 8) + Bits('y', 8) + "0000");
    // Gives back spare capacity, which would otherwise take the entries without an allocation and
    // upset the count below.
    matrix->segments.shrink_to_fit();
    // The first segment's entry takes one allocation, the second's the next.
    Solvaren::Test::FailAllocation(2);
    EXPECT_THROW(matrix->DecodeSegments(), std::bad_alloc);
    // Switches the failure off before anything else allocates.
    Solvaren::Test::FailAllocation(0);
    // Decoding runs again without a new Load, so DecodeSegments itself has to return to the first
    // bit and clear the partial value; otherwise the x of the broken run would appear twice or be
    // missing.
    ASSERT_TRUE(matrix->DecodeSegments());
    EXPECT_EQ(Value(*matrix), "xy");
}
#endif

} // namespace SOLVAREN_UNITY_ID
} // namespace
