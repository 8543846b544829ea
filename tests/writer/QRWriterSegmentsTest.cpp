/*
 * Checks how text bytes are cut into numeric, alphanumeric, byte and kanji segments, and how the
 * size of those segments picks a QR version. A decoder written here turns segment values back into
 * bytes, so that segmentation is tested by round trip as well as by expected lists. The estimated
 * bits then go to the version choice, which compares them with the data capacity of the level. The
 * estimate is rounded up and the capacity must exceed it, so both roundings matter at the borders.
 */
#include "writer/QRWriterSegments.h"

#include "readers/qr/QRModeTables.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Copying char by char into uint8_t keeps values above 127 intact even where char is signed, so
// \xC3 arrives as 0xC3.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<QRSegment> Segment(const std::vector<uint8_t>& text) {
    return QRSegmentText(text.data(), static_cast<int>(text.size()));
}

// The bytes a segment list stands for, undoing each mode's values.
std::vector<uint8_t> Unsegment(const std::vector<QRSegment>& segments) {
    std::vector<uint8_t> out;
    for (const QRSegment& segment : segments) {
        const int n = segment.count;
        // Entries 0 and 1 of values hold the mode and the count, so the encoded data starts at 2.
        for (std::size_t k = 2; k < segment.values.size(); ++k) {
            const int v = segment.values[k];
            const int index = static_cast<int>(k) - 2;
            switch (segment.mode) {
            case kQRModeNumeric: {
                // Groups hold three digits except perhaps the last. With 8 digits, groups 0 and 1
                // take three and group 2 takes 8 - 6 = 2.
                const int digits = index * 3 + 3 <= n ? 3 : n - index * 3;
                const std::string group = std::to_string(v);
                // A number loses its leading zeros, so they are put back up to the group's length:
                // 12 in a group of three becomes 012.
                out.insert(out.end(), static_cast<std::size_t>(digits) - group.size(), '0');
                out.insert(out.end(), group.begin(), group.end());
                break;
            }
            case kQRModeAlphanumeric:
                // Two characters share one value as first * 45 + second, so 779 is 17 and 14,
                // which is HE. With an odd count the last value is a single character and must not
                // be divided.
                if (index * 2 + 1 < n) {
                    out.push_back(static_cast<uint8_t>(QRAlphanumericCharacters[v / 45]));
                    out.push_back(static_cast<uint8_t>(QRAlphanumericCharacters[v % 45]));
                } else {
                    out.push_back(static_cast<uint8_t>(QRAlphanumericCharacters[v]));
                }
                break;
            case kQRModeByte:
                out.push_back(static_cast<uint8_t>(v));
                break;
            default: {
                // Reverses the packing of a Shift JIS pair into 13 bits. For 1855, 1855 / 192 is 9
                // with 127 left, giving 0x097F, and adding 0x8140 gives 0x8ABF. From 0x1F00 on,
                // the pair belongs to the range starting at 0xE040, which has the other offset.
                int w = (v / 0xC0) * 256 + v % 0xC0;
                w += w < 0x1F00 ? 0x8140 : 0xC140;
                out.push_back(static_cast<uint8_t>(w >> 8));
                out.push_back(static_cast<uint8_t>(w & 0xFF));
                break;
            }
            }
        }
    }
    return out;
}

// The count is in characters of the mode, so a kanji segment of four bytes counts 2 while a byte
// segment counts each byte.
struct Expected {
    int mode;
    int count;
};

struct SegmentCase {
    const char* name;
    std::vector<uint8_t> text;
    std::vector<Expected> segments;
};

// The cases sit on both sides of each switching point: 13 digits leave an alphanumeric run but 12
// do not, and a byte run is left for 7 digits or 12 letters but not for 6 or 11. Kanji pairs end
// an alphanumeric run, yet stay inside a byte run.
TEST(QRWriterSegments, GreedySegmentation) {
    // The literals with \xC3 are split in two because a hex escape swallows the hex digits behind
    // it, and A to F would be taken as part of the number.
    const std::vector<SegmentCase> cases = {
        {"HELLO WORLD", Bytes("HELLO WORLD"), {{kQRModeAlphanumeric, 11}}},
        {"ABC + 13 digits", Bytes("ABC1234567890123"), {{kQRModeAlphanumeric, 3}, {kQRModeNumeric, 13}}},
        {"ABC + 12 digits", Bytes("ABC123456789012"), {{kQRModeAlphanumeric, 15}}},
        {"12A", Bytes("12A"), {{kQRModeNumeric, 2}, {kQRModeAlphanumeric, 1}}},
        {"C3 + 7 digits", {0xC3, '1', '2', '3', '4', '5', '6', '7'}, {{kQRModeByte, 1}, {kQRModeNumeric, 7}}},
        {"C3 + 6 digits", {0xC3, '1', '2', '3', '4', '5', '6'}, {{kQRModeByte, 7}}},
        {"C3 + 12 letters",
         Bytes("\xC3"
               "ABCDEFGHIJKL"),
         {{kQRModeByte, 1}, {kQRModeAlphanumeric, 12}}},
        {"C3 + 11 letters",
         Bytes("\xC3"
               "ABCDEFGHIJK"),
         {{kQRModeByte, 12}}},
        {"lower case", Bytes("hello"), {{kQRModeByte, 5}}},
        // Windows-1252 quote and space: not a Shift JIS pair.
        {"92 20", {0x92, 0x20}, {{kQRModeByte, 2}}},
        {"kanji", {0x8A, 0xBF, 0x8E, 0x9A}, {{kQRModeKanji, 2}}},
        {"E0 40", {0xE0, 0x40}, {{kQRModeKanji, 1}}},
        {"F0 40 beyond the kanji rows", {0xF0, 0x40}, {{kQRModeByte, 2}}},
        {"EB C0 beyond the last kanji", {0xEB, 0xC0}, {{kQRModeByte, 2}}},
        {"odd byte after kanji", {0x8A, 0xBF, 0x41}, {{kQRModeKanji, 1}, {kQRModeAlphanumeric, 1}}},
        {"odd byte after two pairs", {0x8A, 0xBF, 0x8E, 0x9A, 0x61}, {{kQRModeKanji, 2}, {kQRModeByte, 1}}},
        {"digit after kanji",
         {0x8A, 0xBF, '7', 'A'},
         {{kQRModeKanji, 1}, {kQRModeNumeric, 1}, {kQRModeAlphanumeric, 1}}},
        {"kanji after letters", {'A', 0x8A, 0xBF}, {{kQRModeAlphanumeric, 1}, {kQRModeKanji, 1}}},
        {"kanji inside bytes stays", {'a', 0x8A, 0xBF}, {{kQRModeByte, 3}}},
        {"NUL and FF", {'A', 0x00, 'B', 0xFF}, {{kQRModeAlphanumeric, 1}, {kQRModeByte, 3}}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QRSegment> segments = Segment(c.text);
        // Stops the test on a different segment count, since the loop below indexes both lists
        // with the same k.
        ASSERT_EQ(segments.size(), c.segments.size());
        for (std::size_t k = 0; k < segments.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(segments[k].mode, c.segments[k].mode);
            EXPECT_EQ(segments[k].count, c.segments[k].count);
            EXPECT_EQ(segments[k].values[1], segments[k].count);
        }
        EXPECT_EQ(Unsegment(segments), c.text);
    }
}

// Pins the exact numbers that the round trip cannot: 01234567 splits into 012, 345 and 67, stored
// as 12, 345 and 67. The pair 0xEBBF gives 42 * 192 + 127 = 8191, the largest value 13 bits can
// hold.
TEST(QRWriterSegments, Values) {
    const std::vector<std::pair<std::vector<uint8_t>, std::vector<int>>> cases = {
        {Bytes("HELLO WORLD"), {2, 11, 779, 966, 1116, 1464, 1236, 13}},
        {Bytes("01234567"), {1, 8, 12, 345, 67}},
        {Bytes("0"), {1, 1, 0}},
        {{0x8A, 0xBF, 0x8E, 0x9A}, {8, 2, 1855, 2586}},
        {{0xE0, 0x40}, {8, 1, 5952}},
        {{0xEB, 0xBF}, {8, 1, 0x2A * 0xC0 + 0x7F}},
        {{0x00, 0xFF}, {4, 2, 0, 255}},
    };
    for (const auto& [text, values] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const std::vector<QRSegment> segments = Segment(text);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].values, values);
    }
}

// Runs through all 256 single bytes and all 65,536 pairs, so pairs that only resemble Shift JIS
// are covered too. Assertions rather than expectations end the test at the first bad pair instead
// of flooding the log.
TEST(QRWriterSegments, EveryByteAndPairIsKeptWhole) {
    for (int a = 0; a < 256; ++a) {
        const std::vector<uint8_t> single{static_cast<uint8_t>(a)};
        ASSERT_EQ(Unsegment(Segment(single)), single) << a;
        for (int b = 0; b < 256; ++b) {
            const std::vector<uint8_t> pair{static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            const std::vector<QRSegment> segments = Segment(pair);
            ASSERT_EQ(Unsegment(segments), pair) << a << ' ' << b;
            for (const QRSegment& segment : segments) {
                // A kanji value is written in 13 bits, so a larger one would lose its top bits.
                for (std::size_t k = 2; segment.mode == kQRModeKanji && k < segment.values.size(); ++k)
                    ASSERT_LT(segment.values[k], 1 << 13) << a << ' ' << b;
            }
        }
    }
}

// A null pointer with a positive length, a zero length and a negative length must all give an
// empty list.
TEST(QRWriterSegments, EmptyTextHasNoSegments) {
    EXPECT_TRUE(QRSegmentText(nullptr, 5).empty());
    const uint8_t text[] = {'A'};
    EXPECT_TRUE(QRSegmentText(text, 0).empty());
    EXPECT_TRUE(QRSegmentText(text, -1).empty());
}

// The estimate counts 4 mode bits and the widest count field of the mode, 14, 13, 16 or 12 bits
// for numeric, alphanumeric, byte and kanji, since the version is not known yet. It then goes to
// the next multiple of 8 even from an exact one: 16 becomes 24.
TEST(QRWriterSegments, EstimateRoundsStrictlyUp) {
    struct Case {
        const char* name;
        int mode;
        int count;
        int bits;
    };
    const std::vector<Case> cases = {
        {"HELLO WORLD: 78", kQRModeAlphanumeric, 11, 80},
        {"alphanumeric 12: 4 + 13 + 66 = 83", kQRModeAlphanumeric, 12, 88},
        {"numeric 1: 22", kQRModeNumeric, 1, 24},
        {"numeric 2: 25", kQRModeNumeric, 2, 32},
        {"numeric 3: 28", kQRModeNumeric, 3, 32},
        {"byte 1: 28", kQRModeByte, 1, 32},
        {"byte 3: exactly 44", kQRModeByte, 3, 48},
        {"byte 7: exactly 76", kQRModeByte, 7, 80},
        {"kanji 2: 42", kQRModeKanji, 2, 48},
        {"kanji 0: 16 becomes 24", kQRModeKanji, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only mode and count are set, so the estimate must not depend on the values.
        QRSegment segment;
        segment.mode = c.mode;
        segment.count = c.count;
        EXPECT_EQ(QREstimateSegmentBits(segment), c.bits);
    }
}

// Capacities are data bits without the check codewords: version 40 at level 0 has 19 * 118 + 6 *
// 119 = 2956 data codewords, or 23648 bits. An out-of-range version or level gives 0.
TEST(QRWriterSegments, Capacities) {
    struct Case {
        int version;
        int level;
        int bits;
    };
    const std::vector<Case> cases = {
        {1, 0, 152},    {1, 1, 128},   {1, 2, 104},   {1, 3, 72},     {2, 0, 272},    {7, 0, 1248},
        {5, 3, 368},    {19, 0, 6360}, {20, 0, 6888}, {40, 0, 23648}, {40, 1, 18672}, {40, 2, 13328},
        {40, 3, 10208}, {0, 0, 0},     {41, 0, 0},    {1, -1, 0},     {1, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << '-' << c.level);
        EXPECT_EQ(QRDataCapacityBits(c.version, c.level), c.bits);
    }
}

TEST(QRWriterSegments, VersionIsTheSmallestWithRoomStrictlyAbove) {
    const uint8_t hello[] = "HELLO WORLD";
    const std::vector<QRSegment> segments = QRSegmentText(hello, 11);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(QRChooseVersion(QREstimateSegmentBits(segments[0]), 2), 1);
    EXPECT_EQ(QRChooseVersion(104, 2), 2); // capacity must exceed the estimate
    EXPECT_EQ(QRChooseVersion(103, 2), 1);
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(QRChooseVersion(-1, level), 1);
        // An estimate equal to the capacity of version 40 already has no version, and 0 reports
        // that.
        EXPECT_EQ(QRChooseVersion(QRDataCapacityBits(40, level), level), 0);
        EXPECT_EQ(QRChooseVersion(1 << 30, level), 0);
        // A plain search serves as the reference. As bits grow, the expected version can only
        // rise, so it is carried over from one step to the next. The loop always ends by version
        // 40 because bits stays below that version's capacity.
        int expected = 1;
        for (int bits = 0; bits < QRDataCapacityBits(40, level); ++bits) {
            while (QRDataCapacityBits(expected, level) <= bits)
                ++expected;
            ASSERT_EQ(QRChooseVersion(bits, level), expected) << bits;
        }
    }
}

}} // namespace
} // namespace Solvaren
