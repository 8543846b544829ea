/*
 * Tests the PDF417 codeword decoder at three depths: hand-built codeword arrays with known output,
 * real symbols dumped from zint, and seeded random arrays. The helpers at the top encode text,
 * byte and numeric groups with their own arithmetic, and Join and Symbol assemble the results into
 * a full array with its length descriptor. RunCases feeds such arrays to DecodePDF417Data and
 * checks text, flags and untouched fields, while the Macro test decodes again to look at the
 * block's own fields. The zint test first runs error correction on damaged copies, because
 * decoding starts from the corrected codewords.
 */
#include "readers/pdf417/PDF417DataDecoder.h"

#include "readers/pdf417/PDF417BigNumber.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "support/FixtureTable.h"
#include "support/PDF417Rows.h"
#include "support/SanitizerBuild.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Cw = std::vector<int>;

// Five byte-compaction codewords of six bytes, by plain 64-bit arithmetic.
Cw ByteGroupCodewords(const std::string& six) {
    uint64_t value = 0;
    for (char c : six) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would overwrite the bytes already shifted in.
        value = value << 8 | static_cast<uint8_t>(c);
    }
    Cw codewords(5);
    // Remainders come out least significant first, so the array is filled from its end. Five
    // digits are enough: 2^48 is about 2.81e14 and 900^5 about 5.90e14. The value 1 gives {0, 0,
    // 0, 0, 1}, so leading zeros stay in place.
    for (int i = 4; i >= 0; --i) {
        codewords[static_cast<size_t>(i)] = static_cast<int>(value % 900);
        value /= 900;
    }
    return codewords;
}

// The six bytes of five byte-compaction codewords by plain arithmetic; above 2^48 the six most significant of seven.
std::string GroupBytes(const Cw& five) {
    uint64_t value = 0;
    for (int c : five) {
        value = value * 900 + static_cast<uint64_t>(c);
    }
    // Five codewords can hold more than six bytes do: five times 899 gives 590,489,999,999,999,
    // while 2^48 is 281,474,976,710,656. Such a value takes seven bytes, and the shift drops the
    // lowest of them.
    if (value >> 48 != 0) {
        value >>= 8;
    }
    std::string bytes;
    // Six bytes are written whatever the value, highest first, so zero bytes at the front are
    // kept.
    for (int shift = 40; shift >= 0; shift -= 8) {
        bytes += static_cast<char>(value >> shift & 0xFF);
    }
    return bytes;
}

// A numeric-compaction group: the digits behind a leading 1, in base 900.
Cw NumericGroupCodewords(const std::string& digits) {
    // The leading 1 preserves zeros at the front of the digits. "0042" becomes 10042 = 11 * 900 +
    // 142, so the codewords are {11, 142}; without the 1 the decoder could not tell "0042" from
    // "42".
    std::vector<uint8_t> values = {1};
    for (char c : digits) {
        values.push_back(static_cast<uint8_t>(c - '0'));
    }
    PDF417BigNumber number;
    EXPECT_TRUE(PDF417BigNumberFromDigits(values, 10, number));
    // Fifteen places suffice for up to 44 digits: a 1 followed by 44 digits is below 2 * 10^44,
    // and 900^15 is about 2.06 * 10^44. Longer digit strings must be split into groups by the
    // caller.
    std::vector<int> codewords(15);
    int count = 0;
    EXPECT_TRUE(number.ToDigits(count, codewords, 900, 15));
    // Shorter numbers fill fewer places, and the unused ones must go, since a spare codeword would
    // change the number that is decoded.
    codewords.resize(static_cast<size_t>(count));
    return codewords;
}

// Concatenates in argument order, which lets a case put mode codewords between encoded groups.
Cw Join(std::initializer_list<Cw> parts) {
    Cw all;
    for (const Cw& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A symbol's data: the length descriptor, the codewords, then `tail` codewords past the data (check codewords).
Cw Symbol(const Cw& data, const Cw& tail = {0}) {
    // The descriptor counts itself, hence the + 1: two data codewords give a descriptor of 3. The
    // tail is not counted, so decoding should stop before it.
    Cw all = {static_cast<int>(data.size() + 1)};
    all.insert(all.end(), data.begin(), data.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// The text is compared on failure too. Failures in plain data expect an empty text even when
// something was decoded before them, whereas failures inside a Macro block expect the text that
// came before the block.
struct Expected {
    bool ok;
    std::string text;
    uint32_t flags = 0;
};

// Text-compaction codewords of a string of Alpha letters and spaces.
Cw AlphaText(const std::string& text) {
    Cw codewords;
    const auto value = [](char c) { return c == ' ' ? 26 : c - 'A'; };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = value(text[i]);
        // An odd last letter still fills a whole codeword. "YOU" becomes 24 * 30 + 14 = 734 and 20
        // * 30 + 29 = 629, and the closing shift has nothing left to act on, so it adds no
        // character.
        const int low = i + 1 < text.size() ? value(text[i + 1]) : 29; // padded with a Punctuation shift
        codewords.push_back(high * 30 + low);
    }
    return codewords;
}

TEST(PDF417DataDecoder, TextTableMatchesTheStandardsSubModes) {
    const auto rows = ::Solvaren::Test::ReadFixtureTable("pdf417-text-submodes.tsv");
    ASSERT_EQ(rows.size(), 30u);
    // Cells holding one of these names stand for a latch or shift and are compared with the small
    // code given here. The remaining cells are read as decimal numbers.
    const std::vector<std::pair<std::string, int>> controls = {{"LL", 1}, {"ML", 2}, {"AL", 0},
                                                               {"PL", 3}, {"AS", 4}, {"PS", 7}};
    for (size_t value = 0; value < 30; ++value) {
        for (size_t mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE("value " + std::to_string(value) + " sub-mode " + std::to_string(mode));
            // The fixture has one row per value and its sub-modes start in the second column,
            // hence mode + 1. The decoder's table is indexed the other way round, sub-mode first.
            const std::string& cell = rows[value][mode + 1];
            const auto control =
                std::find_if(controls.begin(), controls.end(), [&](const auto& c) { return c.first == cell; });
            const int expected = control != controls.end() ? control->second : std::stoi(cell);
            EXPECT_EQ(PDF417TextSubModeTable[mode][value], expected);
        }
    }
}

// The maximum is passed to the decoder as a second limit on the number of codewords, next to the
// descriptor in the array itself.
struct DecodeCase {
    const char* name;
    Cw codewords;
    int maximum;
    Expected expected;
};

void RunCases(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Cw before = row.codewords;
        PDF417DecodeResult result;
        // These two values are markers that differ from each other and must survive the call,
        // which shows that the decoder leaves fields it does not own alone.
        result.readerStatus = 7;
        result.confidence = 81;
        const bool ok = DecodePDF417Data(row.codewords, result, row.maximum);
        EXPECT_EQ(ok, row.expected.ok);
        EXPECT_EQ(result.text, row.expected.text);
        EXPECT_EQ(result.length, static_cast<int32_t>(result.text.size()));
        EXPECT_EQ(result.flags, row.expected.flags);
        EXPECT_EQ(row.codewords, before);
        EXPECT_EQ(result.readerStatus, 7) << "not the decoder's field";
        EXPECT_EQ(result.confidence, 81) << "not the decoder's field";
    }
}

TEST(PDF417DataDecoder, Compaction) {
    // Ten codewords whose second half reads differently by mode. After 901, the first five form a
    // six-byte group and the last five are single bytes, each cut to its low 8 bits: 300 gives
    // 0x2C and 899 gives 0x83. After 924 both halves are six-byte groups.
    const Cw ten = Join({ByteGroupCodewords("ABCDEF"), {1, 66, 300, 899, 255}});
    const std::string eleven = std::string("ABCDEF") + '\x01' + 'B' + '\x2C' + '\x83' + '\xFF';
    const Cw group44 = NumericGroupCodewords(std::string(44, '7'));
    // The cases below have maxima that rely on a full group taking 15 codewords, so a different
    // size would spoil them rather than test the decoder.
    ASSERT_EQ(group44.size(), 15u);
    // A text codeword holds two values, high * 30 + low. In {29, 30, 1}, 29 is A and a Punctuation
    // shift, 30 is value 1 (shifted to <) and then A, and 1 is A and B, giving "A<AAB". The number
    // of codewords counted is the smallest of descriptor, maximum and span size less one, with the
    // descriptor included. So {928, 1, 2, 3} with maximum 900 counts three and decodes 1 and 2 to
    // "ABAC", and {3, 1, 2} decodes only its 1.
    const std::vector<DecodeCase> cases = {
        {"Alpha pairs, one codeword past the data", {5, 1, 2, 3, 4, 0}, 5, {true, "ABACADAE"}},
        {"Punctuation shift in the second half of a codeword", Symbol({29, 30, 1}), 4, {true, "A<AAB"}},
        {"Punctuation shift lasts one value", Symbol({29, 1 * 30 + 1}), 3, {true, "A<B"}},
        {"Lower shift to Alpha lasts one value",
         Symbol({27 * 30 + 0, 27 * 30 + 1, 2 * 30 + 27, 0 * 30 + 1}),
         5,
         {true, "aBcAb"}},
        {"Mixed and Punctuation latches", Symbol({28 * 30 + 1, 25 * 30 + 15, 29 * 30 + 26}), 4, {true, "1\n "}},
        {"913 then 65", Symbol({913, 65}), 3, {true, "A"}},
        {"913 then 300 is text", Symbol({913, 300}), 3, {true, "KA"}},
        {"913 drops a pending shift",
         Symbol({29, 913, 0x80, 1}),
         5,
         {true, "A\x80"
                "AB"}},
        {"913 then the end marker", Symbol({1, 913}), 3, {true, "AB"}},
        {"913 in byte compaction fails", Symbol({901, 913, 65}), 4, {false, ""}},
        {"mode 901, 10 codewords, then a mode codeword",
         Symbol(Join({{901}, ten, {900, 1}})),
         14,
         {true, eleven + "AB"}},
        {"mode 901, 10 codewords, then the end marker", Symbol(Join({{901}, ten})), 12, {true, eleven}},
        {"mode 924 with the same 10 codewords",
         Symbol(Join({{924}, ten})),
         12,
         {true, "ABCDEF" + GroupBytes({1, 66, 300, 899, 255})}},
        {"mode 901, 7 codewords", Symbol(Join({{901}, ByteGroupCodewords("xyz123"), {65, 66}})), 9, {true, "xyz123AB"}},
        {"the largest byte group gives its six most significant bytes",
         Symbol({924, 899, 899, 899, 899, 899}),
         7,
         {true, GroupBytes({899, 899, 899, 899, 899})}},
        {"numeric group of 44 digits, then text",
         Symbol(Join({{902}, group44, {900, 1}})),
         19,
         {true, std::string(44, '7') + "AB"}},
        {"numeric rest", Symbol(Join({{902}, NumericGroupCodewords("0042"), {900, 1}})), 7, {true, "0042AB"}},
        {"numeric group and rest",
         Symbol(Join({{902}, group44, NumericGroupCodewords("123")})),
         19,
         {true, std::string(44, '7') + "123"}},
        {"925 inside byte compaction", Symbol({901, 65, 66, 925, 3, 67, 68}), 8, {true, "ABCD"}},
        {"926 inside numeric compaction",
         Symbol(Join({{902}, NumericGroupCodewords("12"), {926, 1, 2}, NumericGroupCodewords("34")})),
         8,
         {true, "1234"}},
        {"927 in text keeps the sub-mode", Symbol({27 * 30 + 0, 927, 26, 1}), 5, {true, "aab"}},
        {"a leading 921 fails", Symbol({921, 1}), 3, {false, ""}},
        {"950 fails", Symbol({1, 950, 1}), 4, {false, ""}},
        {"a negative codeword fails", Symbol({1, -5}), 3, {false, ""}},
        {"922 ends the data", Symbol({1, 922, 1}), 4, {true, "AB"}},
        {"a literal 999 ends the data", Symbol({1, 999, 1}), 4, {true, "AB"}},
        {"maximum caps the count", Symbol({1, 2, 3}), 2, {true, "AB"}},
        {"the span caps the count", {928, 1, 2, 3}, 900, {true, "ABAC"}},
        {"a larger maximum leaves the count", Symbol({1}, {2, 3}), 10, {true, "AB"}},
        {"descriptor 1", {1, 0}, 5, {true, ""}},
        {"descriptor 0", {0, 1, 2}, 3, {false, ""}},
        {"negative descriptor", {-4, 1, 2}, 3, {false, ""}},
        {"maximum 0 fails", Symbol({1, 2}), 0, {false, ""}},
        {"negative maximum fails", Symbol({1, 2}), -1, {false, ""}},
        {"no codeword past the data", {3, 1, 2}, 3, {true, "AB"}},
        {"one codeword", {1}, 1, {false, ""}},
        {"no codewords", {}, 1, {false, ""}},
    };
    RunCases(cases);
}

// An ECI or optional-field codeword whose argument would be the end marker.
TEST(PDF417DataDecoder, NothingStepsOverTheEndMarker) {
    // Past the data: 999-free check codewords whose decoding as data would be noticed.
    const Cw checks = {1, 2, 3, 4, 5, 6, 7, 8};
    // In each case the data stops right where an argument is due. Taking it from the check
    // codewords would make the call succeed or add letters, as 1 reads as AB and 2 as AC. The
    // capped case has real codewords after 925, but maximum 3 puts them out of reach as well. In
    // the Macro cases, 111 and 100 make 100000, segment index 0 behind the leading 1; a 923
    // without designator fails, while designator 7 with nothing after it is merely skipped.
    const std::vector<DecodeCase> cases = {
        {"925 last", Symbol({1, 925}, checks), 3, {false, ""}},
        {"927 last", Symbol({1, 927}, checks), 3, {false, ""}},
        {"926 last", Symbol({1, 926}, checks), 3, {false, ""}},
        {"926 with one argument", Symbol({1, 926, 5}, checks), 4, {false, ""}},
        {"925 last before a capped count", Symbol({1, 925, 5, 6}, checks), 3, {false, ""}},
        {"925 last in byte compaction", Symbol({901, 65, 925}, checks), 4, {false, ""}},
        {"923 last in a Macro block",
         Symbol({1, 928, 111, 100, 923}, checks),
         6,
         {false, "AB", kMacroPDF417Block | kMacroPDF417Unfinished}},
        {"923 and designator 7 last in a Macro block",
         Symbol({1, 928, 111, 100, 923, 7}, checks),
         7,
         {true, "AB", kMacroPDF417Block | kMacroPDF417Skipped}},
    };
    RunCases(cases);
}

TEST(PDF417DataDecoder, MacroBlocks) {
    const uint32_t block = kMacroPDF417Block;
    const uint32_t open = kMacroPDF417Unfinished;
    const uint32_t last = kMacroPDF417LastSegment;
    // Each case sets at most one numeric and one text field, so a single expected value of each
    // kind is enough; the flags in the decode case tell which field it was.
    struct MacroCase {
        DecodeCase decode;
        int32_t segmentIndex;
        std::vector<int32_t> fileId;
        std::optional<int64_t> number; // the one numeric field of the case
        std::string field;             // the one text field of the case
    };
    // The index is written as five digits: 100002 = 111 * 900 + 102, so it takes the two codewords
    // {111, 102}.
    const Cw segment2 = NumericGroupCodewords("00002");
    // An index alone fails as unfinished and leaves segmentIndex at 0, but an index with a file id
    // or an optional field succeeds even without the terminator 922. Only 922 sets the
    // last-segment flag. In the file size case the digits behind their 1 fill exactly four
    // codewords, so the 7 after them is not part of the number and counts as skipped. A file name
    // that fails sets no file name flag and leaves the name empty.
    const std::vector<MacroCase> cases = {
        {{"segment, file id, file name, terminator",
          Symbol(Join({{1, 928}, segment2, {17, 4, 923, 0}, AlphaText("FILE"), {922}})),
          12,
          {true, "AB", block | kMacroPDF417FileName | last}},
         2,
         {17, 4},
         {},
         "FILE"},
        {{"only the segment index", Symbol(Join({{1, 928}, segment2})), 5, {false, "AB", block | open}}, 0, {}, {}, ""},
        {{"segment index and a file id", Symbol(Join({{1, 928}, segment2, {5}})), 6, {true, "AB", block}},
         2,
         {5},
         {},
         ""},
        {{"928 first", Symbol(Join({{928}, segment2, {5}})), 5, {true, "", block}}, 2, {5}, {}, ""},
        {{"segment count in 2 codewords at the end",
          Symbol(Join({{1, 928}, segment2, {923, 1}, NumericGroupCodewords("003")})),
          9,
          {true, "AB", block | kMacroPDF417SegmentCount}},
         2,
         {},
         3,
         ""},
        {{"segment count before the terminator",
          Symbol(Join({{1, 928}, segment2, {923, 1}, NumericGroupCodewords("003"), {922}})),
          10,
          {true, "AB", block | kMacroPDF417SegmentCount | last}},
         2,
         {},
         3,
         ""},
        {{"segment count of no codewords",
          Symbol(Join({{1, 928}, segment2, {923, 1, 922}})),
          8,
          {true, "AB", block | kMacroPDF417SegmentCount | last}},
         2,
         {},
         0,
         ""},
        {{"time stamp of 17 digits",
          Symbol(Join({{1, 928}, segment2, {923, 2}, NumericGroupCodewords("12345678901234567")})),
          13,
          {true, "AB", block | kMacroPDF417TimeStamp}},
         2,
         {},
         12345678901234567,
         ""},
        {{"file size takes at most 4 codewords",
          Symbol(Join({{1, 928}, segment2, {923, 5}, NumericGroupCodewords("12345678901"), {7}})),
          12,
          {true, "AB", block | kMacroPDF417FileSize | kMacroPDF417Skipped}},
         2,
         {},
         12345678901,
         ""},
        {{"checksum",
          Symbol(Join({{1, 928}, segment2, {923, 6}, NumericGroupCodewords("4711"), {922}})),
          10,
          {true, "AB", block | kMacroPDF417Checksum | last}},
         2,
         {},
         4711,
         ""},
        {{"sender",
          Symbol(Join({{1, 928}, segment2, {923, 3}, AlphaText("ME"), {922}})),
          9,
          {true, "AB", block | kMacroPDF417Sender | last}},
         2,
         {},
         {},
         "ME"},
        {{"addressee",
          Symbol(Join({{1, 928}, segment2, {923, 4}, AlphaText("YOU")})),
          9,
          {true, "AB", block | kMacroPDF417Addressee}},
         2,
         {},
         {},
         "YOU"},
        {{"a failing file name fails the block",
          Symbol(Join({{1, 928}, segment2, {923, 0, 1, 950}})),
          9,
          {false, "AB", block | open}},
         2,
         {},
         {},
         ""},
        {{"designator 7 is skipped",
          Symbol(Join({{1, 928}, segment2, {923, 7, 1, 2, 922}})),
          10,
          {true, "AB", block | kMacroPDF417Skipped | last}},
         2,
         {},
         {},
         ""},
        {{"an unexpected codeword is skipped",
          Symbol(Join({{1, 928}, segment2, {900, 1, 2, 922}})),
          9,
          {true, "AB", block | kMacroPDF417Skipped | last}},
         2,
         {},
         {},
         ""},
    };
    for (const MacroCase& row : cases) {
        RunCases({row.decode});
        SCOPED_TRACE(row.decode.name);
        // RunCases keeps its result to itself, so the same array is decoded again to reach the
        // Macro fields.
        PDF417DecodeResult result;
        DecodePDF417Data(row.decode.codewords, result, row.decode.maximum);
        EXPECT_EQ(result.segmentIndex, row.segmentIndex);
        EXPECT_EQ(result.fileId, row.fileId);
        // Chosen by flag and not by value, so a segment count of 0 that was present differs from
        // no count at all, which stays empty.
        std::optional<int64_t> number;
        for (const auto& [flag, value] :
             {std::pair{kMacroPDF417SegmentCount, result.segmentCount},
              std::pair{kMacroPDF417TimeStamp, result.timeStamp}, std::pair{kMacroPDF417FileSize, result.fileSize},
              std::pair{kMacroPDF417Checksum, result.checksum}}) {
            if ((result.flags & flag) != 0) {
                number = value;
            }
        }
        EXPECT_EQ(number, row.number);
        // Joining the three also shows that the fields a case does not name are empty. The flags
        // checked in RunCases tell which one holds the text.
        EXPECT_EQ(result.fileName + result.sender + result.addressee, row.field);
    }
}

TEST(PDF417DataDecoder, GroupDecoders) {
    std::string bytes;
    // The length 6 is needed because the literal holds NUL bytes. The value is just 1, so this
    // checks that the five zero bytes in front are written. The vector behind the span is a
    // temporary that lives until the call has returned.
    EXPECT_TRUE(DecodePDF417ByteGroup(
        std::span<const int, 5>(ByteGroupCodewords(std::string("\0\0\0\0\0\x01", 6)).data(), 5), bytes));
    EXPECT_EQ(bytes, std::string("\0\0\0\0\0\x01", 6));
    const Cw negative = {1, 2, -3, 4, 5};
    // Cleared first, so that the empty string afterwards shows the failing call wrote nothing.
    bytes.clear();
    EXPECT_FALSE(DecodePDF417ByteGroup(std::span<const int, 5>(negative.data(), 5), bytes));
    EXPECT_EQ(bytes, "");

    std::string digits;
    EXPECT_TRUE(DecodePDF417NumericGroup(Cw{7}, digits));
    EXPECT_EQ(digits, "") << "a one-digit value gives no digits";
    EXPECT_TRUE(DecodePDF417NumericGroup(Cw{}, digits));
    EXPECT_EQ(digits, "");
    // 9 * 900 + 0 = 8100, and without its first digit that is "100". The group is accepted
    // although the digit dropped is 8 and not the usual 1.
    EXPECT_TRUE(DecodePDF417NumericGroup(Cw{9, 0}, digits));
    EXPECT_EQ(digits, "100") << "whatever the top digit, it is dropped";
    digits.clear();
    // Sixteen codewords are one more than a full group of 15 and are refused, as is a negative
    // codeword on the next line.
    EXPECT_FALSE(DecodePDF417NumericGroup(Cw(16, 1), digits));
    EXPECT_FALSE(DecodePDF417NumericGroup(Cw{1, -1}, digits));
    EXPECT_EQ(digits, "");
}

TEST(PDF417DataDecoder, CodewordRunsEndWhereTheCursorRests) {
    struct Case {
        const char* name;
        Cw codewords;
        size_t cursor;
        bool ok;
        size_t end;
        std::string output;
    };
    // A run ends on the codeword that stops it without consuming it, so the cursor of the first
    // case rests on 922 at index 1. The two failures differ: the unknown 903 leaves cursor and
    // output as they were, while the run that is too long stops at 1099 and keeps what it has
    // decoded. Here the last codeword of the span is decoded too, unlike in DecodePDF417Data.
    const std::vector<Case> cases = {
        {"922", {1, 922, 2}, 0, true, 1, "AB"},
        {"923", {1, 2, 923}, 1, true, 2, "AC"},
        {"928 in byte compaction", {901, 65, 66, 928}, 0, true, 3, "AB"},
        {"the end of the span", {1, 2}, 0, true, 2, "ABAC"},
        {"an unknown codeword leaves the output as it was", {1, 2, 903}, 0, false, 0, "x"},
        {"1,099 codewords and no more", Cw(1200, 1), 0, false, 1099,
         "x" +
             [] {
                 std::string ab;
                 for (int i = 0; i < 1099; ++i) {
                     ab += "AB";
                 }
                 return ab;
             }()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        size_t cursor = row.cursor;
        // The existing "x" shows that output is appended to, not replaced.
        std::string output = "x";
        EXPECT_EQ(DecodePDF417Codewords(row.codewords, cursor, 900, output), row.ok);
        EXPECT_EQ(cursor, row.end);
        // For a failing case the table gives the whole expected string, with its "x"; for a
        // passing one it gives only the part added.
        EXPECT_EQ(output, row.ok ? "x" + row.output : row.output);
    }
}

// A zint symbol: its codewords from --dump and what they decode to.
struct ZintCase {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string text;
    uint32_t flags = 0;
    int32_t segmentIndex = 0;
    std::vector<int32_t> fileId = {};
    int64_t segmentCount = 0;
};

Cw ZintCodewords(const std::vector<std::string>& args) {
    Cw codewords;
    for (const ::Solvaren::Test::PDF417DumpRow& row : ::Solvaren::Test::ReadPDF417Dump(args)) {
        for (int32_t entry : row.data) {
            // Keeps the low ten bits of an entry, enough for the largest codeword, 928. Rows are
            // joined in dump order, so the descriptor comes first and the check codewords last.
            codewords.push_back(entry & 0x3FF);
        }
    }
    return codewords;
}

TEST(PDF417DataDecoder, ZintSymbolsCorrectAndDecode) {
    const std::vector<ZintCase> cases = {
        {"ten rows",
         {"-b", "55", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"},
         true,
         "PDF417 ten rows"},
        {"binary with NUL",
         {"-b", "55", "--binary", "--esc", "-d", "NUL\\x00inside\\xFF\\x80end\\x00"},
         true,
         std::string("NUL\0inside\xFF\x80"
                     "end\0",
                     16)},
        {"fifty digits",
         {"-b", "55", "-d", "12345678901234567890123456789012345678901234567890"},
         true,
         "12345678901234567890123456789012345678901234567890"},
        {"ECI 26",
         {"-b", "55", "--eci=26", "-d", "Grüße ✓"},
         true,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93"},
        {"Latin-1",
         {"-b", "55", "-d", "Grüße"},
         true,
         "Gr\xFC\xDF"
         "e"},
        {"last of three segments",
         {"-b", "55", "--structapp=3,3,1234", "-d", "Part three"},
         true,
         "Part three",
         kMacroPDF417Block | kMacroPDF417SegmentCount | kMacroPDF417LastSegment,
         2,
         {123, 4},
         3},
        {"first of two segments",
         {"-b", "55", "--structapp=1,2", "-d", "First"},
         true,
         "First",
         kMacroPDF417Block | kMacroPDF417SegmentCount,
         0,
         {},
         2},
        {"every text sub-mode",
         {"-b", "55", "-d", "Hello, World! 123 #x; a=b@c.de\t[ok]"},
         true,
         "Hello, World! 123 #x; a=b@c.de\t[ok]"},
        {"a single byte in text",
         {"-b", "55", "--binary", "--esc", "-d", "abc\\xE9def"},
         true,
         "abc\xE9"
         "def"},
        {"digits inside text",
         {"-b", "55", "-d", "Order 0123456789012345 shipped"},
         true,
         "Order 0123456789012345 shipped"},
        {"byte groups",
         {"-b", "55", "--binary", "--esc", "-d", "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09\\x0A\\x0B\\x0C"},
         true,
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"},
        {"level 8", {"-b", "55", "--secure=8", "-d", "check codewords 512"}, true, "check codewords 512"},
        {"reader initialisation", {"-b", "55", "--init", "-d", "INIT"}, false, ""},
    };
    // A fixed seed makes the damage repeatable from run to run. The generator is shared by the
    // cases, so adding or moving one changes the damage in those after it.
    std::mt19937 random(55);
    for (const ZintCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Cw codewords = ZintCodewords(row.args);
        // Stops here if the dump came back empty, before codewords[0] is read below.
        ASSERT_GT(codewords.size(), 2u);
        const int n = static_cast<int>(codewords.size());
        // What the descriptor does not count are the check codewords: 50 codewords with a
        // descriptor of 42 leave k = 8. PDF417 allows only powers of two from 2 to 512, so another
        // number means that the dump was misread.
        const int k = n - codewords[0];
        ASSERT_TRUE(k >= 2 && (k & (k - 1)) == 0) << k;

        Cw corrected = codewords;
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int count = -1;
        EXPECT_EQ(CorrectPDF417Errors(corrected, k, count, true), 0);
        EXPECT_EQ(count, 0);
        Cw encoded = codewords;
        // The check codewords are blanked before encoding, so a match with the dump shows they
        // were computed and not just left in place.
        std::fill(encoded.begin() + (n - k), encoded.end(), 0);
        ASSERT_TRUE(EncodePDF417ErrorCorrection(encoded, n - k, k));
        EXPECT_EQ(encoded, codewords) << "zint's check codewords";

        // Damage up to capacity: k/2 - 1 errors, or errors and erasures with 2t + e = k - 2.
        std::vector<Cw> received = {codewords};
        std::vector<std::vector<int>> erasures = {{}};
        for (int variant = 0; variant < 2; ++variant) {
            // Shuffling a list of all indices gives distinct positions, so no codeword is damaged
            // twice. The descriptor and the check codewords can be hit as well.
            std::vector<int> positions(static_cast<size_t>(n));
            std::iota(positions.begin(), positions.end(), 0);
            std::shuffle(positions.begin(), positions.end(), random);
            // With k = 8, variant 0 has 3 errors and no erasures. Variant 1 has 3 erasures and, by
            // integer division, (8 - 2 - 3) / 2 = 1 error. With k = 2 both numbers are 0 and
            // nothing is damaged.
            const int e = variant == 0 ? 0 : (k - 2) / 2;
            const int t = (k - 2 - e) / 2;
            Cw damaged = codewords;
            for (int i = 0; i < t + e; ++i) {
                int& c = damaged[static_cast<size_t>(positions[static_cast<size_t>(i)])];
                // Adds 1 to 928 modulo 929, which cannot lead back to the old value, so each
                // chosen codeword really changes.
                c = (c + 1 + static_cast<int>(random() % 928)) % 929;
            }
            received.push_back(damaged);
            // Only the positions after the first t are passed on as erasures. The first t are
            // damaged too, but the corrector has to find them by itself.
            erasures.emplace_back(positions.begin() + t, positions.begin() + t + e);
        }
        for (size_t v = 0; v < received.size(); ++v) {
            SCOPED_TRACE("variant " + std::to_string(v));
            Cw word = received[v];
            EXPECT_EQ(CorrectPDF417ErrorsWithErasures(word, k, erasures[v], count, true), 0);
            EXPECT_EQ(word, codewords);
            PDF417DecodeResult result;
            // The maximum n - k equals the undamaged descriptor, so the check codewords stay
            // outside the data. The reader initialisation symbol corrects like the others, yet its
            // decoding is expected to fail with an empty text.
            EXPECT_EQ(DecodePDF417Data(word, result, n - k), row.ok);
            EXPECT_EQ(result.text, row.text);
            EXPECT_EQ(result.length, static_cast<int32_t>(row.text.size()));
            EXPECT_EQ(result.flags, row.flags);
            EXPECT_EQ(result.segmentIndex, row.segmentIndex);
            EXPECT_EQ(result.fileId, row.fileId);
            EXPECT_EQ(result.segmentCount, row.segmentCount);
        }
    }
}

// Seeded random arrays and the hostile shapes: no access outside the span (the sanitizer build checks), the
// span unchanged, and at most 3 bytes per counted codeword.
TEST(PDF417DataDecoder, HostileArrays) {
    std::mt19937 random(417);
    const int trials = ::Solvaren::Test::kSanitizerBuild ? 3000 : 20000;
    for (int trial = 0; trial < trials; ++trial) {
        const size_t size = 1 + random() % 929;
        Cw codewords(size);
        for (int& c : codewords) {
            // Mostly data, with a fair share of mode, ECI and Macro codewords and values past 928.
            const unsigned pick = random() % 8;
            c = pick < 5   ? static_cast<int>(random() % 900)
                : pick < 7 ? 900 + static_cast<int>(random() % 29)
                           : static_cast<int>(random() % 1024);
        }
        // In about half of the trials the descriptor is drawn again from 0 to 1023, which often
        // claims more codewords than the array has.
        if (random() % 2 == 0) {
            codewords[0] = static_cast<int>(random() % 1024);
        }
        // Covers a negative and a zero maximum, one within the array and one at or beyond its end.
        // Size is at least 1, so the modulo is defined.
        const int maxima[] = {-1, 0, static_cast<int>(1 + random() % size), static_cast<int>(size + random() % 2000)};
        const int maximum = maxima[random() % 4];
        const Cw before = codewords;
        PDF417DecodeResult result;
        // The return value is not checked, since random data may rightly decode or fail; only the
        // properties below must hold either way.
        DecodePDF417Data(codewords, result, maximum);
        ASSERT_EQ(codewords, before);
        ASSERT_EQ(result.length, static_cast<int32_t>(result.text.size()));
        // The same three limits as in the fixed cases. A negative maximum makes this negative, and
        // the clamp to 0 then demands an empty text. Digits come closest to the factor 3, with 44
        // from 15 codewords, or about 2.93 each; a text codeword gives at most 2 characters and a
        // byte group 6 bytes from 5.
        const int64_t counted = std::min<int64_t>({codewords[0], maximum, static_cast<int64_t>(size) - 1});
        ASSERT_LE(static_cast<int64_t>(result.text.size()), 3 * std::max<int64_t>(counted, 0)) << trial;
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
