/*
 * Checks how text becomes PDF417 data codewords and how the macro control block is built. The
 * compactor repeatedly chooses a run of numeric, text or byte compaction and encodes it, carrying
 * its text sub-mode along. Some tests compare fixed codewords or single choices; others send the
 * codewords through the reader's decoder and expect the same bytes back. Decode supplies the
 * length descriptor and end marker that the reader needs around bare data.
 */
#include "writer/PDF417Compaction.h"

#include "PDF417Testing.h"
#include "readers/pdf417/PDF417DataDecoder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::CompactPDF417;
using Solvaren::Test::RepeatedDigits;

using Solvaren::PDF417Compactor;

// The span points into the string without copying, so the string must outlive its use; a temporary
// lasts until the end of the full expression. The unsigned view makes bytes from 0x80 up read as
// 128 to 255 instead of negative values.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Range(int first, int last) {
    std::string text;
    // Both ends are included. The counter is an int because an eight-bit one could not pass 255
    // and would loop forever for Range(0, 255).
    for (int byte = first; byte <= last; ++byte) {
        text += static_cast<char>(byte);
    }
    return text;
}

// The reader's own decoding of data codewords behind a length descriptor.
std::string Decode(const std::vector<int>& data, Solvaren::PDF417DecodeResult* result = nullptr) {
    // The length descriptor counts itself as well as the data, hence the added 1: six data
    // codewords give 7.
    std::vector<int> codewords{static_cast<int>(data.size()) + 1};
    codewords.insert(codewords.end(), data.begin(), data.end());
    // The decoder reads up to the end marker's position.
    codewords.push_back(Solvaren::kPDF417EndMarker);
    Solvaren::PDF417DecodeResult out;
    EXPECT_TRUE(Solvaren::DecodePDF417Data(codewords, out, static_cast<int>(codewords.size()) - 1));
    if (result) {
        *result = out;
    }
    return out.text;
}

TEST(PDF417Compaction, DataCodewords) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<int> expected; // empty: checked by prefix below
    };
    std::vector<int> fortyFive{902};
    // Numeric runs put a 1 before the digits and write the number in base 900: 11234567890123
    // gives 17, 110, 836, 811, 223. Text packs two values as 30 * first + second, so 841 is 28 *
    // 30 + 1, the latch to Mixed and the digit 1, and 89 is 2 * 30 + 29 with 29 as filler. Byte
    // runs turn six bytes into five codewords and leave a remainder as single bytes; 924 announces
    // a multiple of six, 901 other lengths.
    const Row rows[] = {
        {"thirteen digits latch numeric", "1234567890123", {902, 17, 110, 836, 811, 223}},
        {"twelve digits stay text, in Mixed", "123456789012", {841, 63, 125, 187, 249, 1, 89}},
        {"ABCD 0x80 is one byte run", "ABCD\x80", {901, 65, 66, 67, 68, 128}},
        {"ABCDE 0x80 shifts one byte", "ABCDE\x80", {1, 63, 149, 913, 128}},
        {"six bytes latch 924", Range(0x80, 0x85), {924, 215, 318, 502, 193, 33}},
        {"seven bytes latch 901", Range(0x80, 0x86), {901, 215, 318, 502, 193, 33, 134}},
        {"aBc whole text is bytes", "aBc", {901, 97, 66, 99}},
        {"empty text", "", {}},
        {"lower case with a capital shifts", "abcDef", {27 * 30 + 0, 1 * 30 + 2, 27 * 30 + 3, 4 * 30 + 5}},
        {"punctuation is shifted, never latched", "AB;;;", {1, 29 * 30 + 0, 29 * 30 + 0, 29 * 30 + 0}},
        {"CR and LF enter text", "AB\r\nCD", {1, 28 * 30 + 11, 29 * 30 + 15, 28 * 30 + 2, 3 * 30 + 29}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CompactPDF417(row.text), row.expected);
    }
}

// A numeric run holds at most 44 digits, which take 15 codewords after the latch. The single digit
// left is too short for a new numeric or text run and goes out as a byte behind 901.
TEST(PDF417Compaction, FortyFiveDigitsEndInAByteRun) {
    const std::vector<int> out = CompactPDF417(RepeatedDigits(45));
    ASSERT_EQ(out.size(), 1u + 15u + 2u);
    EXPECT_EQ(out[0], 902);
    EXPECT_EQ(out[16], 901);
    EXPECT_EQ(out[17], '5');
}

TEST(PDF417Compaction, TextRunAlone) {
    PDF417Compactor compactor;
    std::vector<int> out;
    compactor.EncodeText(Bytes("aBc"), out);
    // 810 is 27 * 30 + 0, the latch to Lower and 'a'; 811 is 27 * 30 + 1, where 27 now shifts to a
    // capital for 'B'; 89 is 'c' and a filler.
    EXPECT_EQ(out, (std::vector<int>{810, 811, 89}));
    // The shift covered one letter only, so the run ends in Lower, and a following text run would
    // start from there.
    EXPECT_EQ(compactor.subMode, Solvaren::kPDF417Lower);
}

TEST(PDF417Compaction, ChoiceOfRuns) {
    struct Row {
        const char* name;
        std::string text;
        size_t start;
        Solvaren::PDF417Run::Kind kind;
        size_t length;
    };
    // Lengths count bytes from the start position. Thirteen digits are enough to end a text or
    // byte run, while twelve stay in the text: 6 letters and 12 digits make 18. A byte run ends
    // before five text characters but keeps four digits between high bytes, and a lone byte
    // becomes a shift instead of a latch.
    const Row rows[] = {
        {"44 digits at most", RepeatedDigits(50), 0, Solvaren::PDF417Run::kNumeric, 44},
        {"text stops before 13 digits", "ABCDEF" + RepeatedDigits(13), 0, Solvaren::PDF417Run::kText, 6},
        {"text keeps 12 digits", "ABCDEF" + RepeatedDigits(12), 0, Solvaren::PDF417Run::kText, 18},
        {"bytes stop before 5 text bytes",
         "\x80\x81"
         "ABCDE",
         0, Solvaren::PDF417Run::kBytes, 2},
        {"bytes stop before digits ending the text",
         "\x80\x81"
         "12345",
         0, Solvaren::PDF417Run::kBytes, 2},
        {"digits inside a byte run stay",
         "\x80"
         "1234\x81",
         0, Solvaren::PDF417Run::kBytes, 6},
        {"bytes stop before 13 digits", "\x80" + RepeatedDigits(13), 0, Solvaren::PDF417Run::kByteShift, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The compactor keeps its sub-mode between calls, so a new one per row keeps the choices
        // independent.
        PDF417Compactor compactor;
        const Solvaren::PDF417Run run = compactor.ChooseCompaction(Bytes(row.text), row.start);
        EXPECT_EQ(run.kind, row.kind);
        EXPECT_EQ(run.length, row.length);
    }
}

// Texts crossing every pair of compactions come back through the reader's decoding.
TEST(PDF417Compaction, ReaderDecodesTheCodewords) {
    const std::string rows[] = {
        "Hello, World 123456",
        "ABCDE\x80"
        "FGHIJ",
        "abcde\x80"
        "fghij\x81"
        "KLMNO",
        "mixed 1234567890123 digits and $%&* punctuation\r\n",
        std::string("nul\0byte", 8),
        "\x80\x81\x82\x83\x84"
        "ABCDE" +
            RepeatedDigits(20) + "\xFF",
        "abcDEFghi;jkl:MNO",
        RepeatedDigits(45) + "x" + RepeatedDigits(44) + "\x90",
        Range(0, 255),
        "a",
        "A",
        "1",
        "\x80",
        "12345678901234567890123456789012345678901234567890",
        "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A",
    };
    for (const std::string& text : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Decode(CompactPDF417(text)), text);
    }
    // Generated texts over alphabets that favour each compaction and their borders.
    const std::string alphabets[] = {"0123456789", "ABCabc 0123", "ABCDEFGHIJ;:!?", "\x80\xFF\x00\x01 a1",
                                     std::string("0123456789\x80\x81 aZ;\r\n\t", 20)};
    // The fixed seed and plain remainders instead of a library distribution give the same texts on
    // each run, so a failure can be repeated.
    std::mt19937 random(417);
    for (const std::string& alphabet : alphabets) {
        for (int i = 0; i < 200; ++i) {
            // Lengths run from 0 to 119, which includes the empty text.
            std::string text(random() % 120, ' ');
            for (char& c : text) {
                c = alphabet[random() % alphabet.size()];
            }
            SCOPED_TRACE(text);
            EXPECT_EQ(Decode(CompactPDF417(text)), text);
        }
    }
}

TEST(PDF417Compaction, MacroChecksum) {
    // CRC-16 0x1021 from 0xFFFF with 16 zero bits appended: the check value 0xE5CC of "123456789".
    const std::string check = "123456789";
    EXPECT_EQ(Solvaren::PDF417MacroChecksum(Bytes(check)), 0xE5CCu);
    // With no data, only the 16 appended zero bits pass through the register, which turns 0xFFFF
    // into 0x1D0F.
    EXPECT_EQ(Solvaren::PDF417MacroChecksum({}), 0x1D0Fu);
}

TEST(PDF417Compaction, ControlBlockDecodes) {
    struct Row {
        const char* name;
        std::vector<int64_t> fileId;
        std::vector<int32_t> expectedId;
        int64_t index;
        bool last;
    };
    // File ids are reduced modulo 900 into a non-negative remainder: -1 becomes 899, -900 becomes
    // 0, and 2^62 leaves 4, so its negative gives 896. Index 99998 is the highest for 99999
    // segments because indexes start at 0.
    const Row rows[] = {
        {"file id 123, 4", {123, 4}, {123, 4}, 0, false},
        {"last segment", {123, 4}, {123, 4}, 2, true},
        // A negative id reduces into 0..899 like a positive one: no negative codeword reaches the symbol.
        {"negative ids", {-1, -900, -(int64_t{1} << 62)}, {899, 0, 896}, 7, false},
        {"large ids", {int64_t{1} << 62, 899, 900}, {4, 899, 0}, 99998, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Solvaren::PDF417MacroFields fields;
        fields.fileId = row.fileId;
        fields.fileName = "file.txt";
        fields.includeSegmentCount = true;
        fields.includeFileSize = true;
        fields.includeChecksum = true;
        fields.fileSize = 1234;
        fields.checksum = 0xE5CC;
        std::vector<int> data = CompactPDF417("Hello");
        // Whether the segment is the last is passed in separately and not worked out from index
        // and count: the second row marks index 2 of 99999 as last.
        const std::vector<int> block = Solvaren::BuildMacroControlBlock(fields, 99999, row.index, row.last);
        for (const int codeword : block) {
            // PDF417 has 929 codeword values, 0 to 928; a negative remainder from a file id would
            // show up here before the decoder sees it.
            EXPECT_TRUE(codeword >= 0 && codeword < 929) << codeword;
        }
        // The block follows the text data, and Decode then counts it in the length descriptor, so
        // the decoder reads it as part of the data.
        data.insert(data.end(), block.begin(), block.end());
        Solvaren::PDF417DecodeResult result;
        // The control block must fill the result's fields without adding anything to the text.
        EXPECT_EQ(Decode(data, &result), "Hello");
        EXPECT_EQ(result.segmentIndex, row.index);
        EXPECT_EQ(result.fileId, row.expectedId);
        EXPECT_EQ(result.fileName, "file.txt");
        EXPECT_EQ(result.segmentCount, 99999);
        EXPECT_EQ(result.fileSize, 1234);
        EXPECT_EQ(result.checksum, 0xE5CC);
        EXPECT_EQ((result.flags & Solvaren::kMacroPDF417LastSegment) != 0, row.last);
    }
}

}} // namespace
