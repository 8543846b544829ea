/*
 * Tests Data Matrix writing from two sides: the status and size that BarcodeWriter reports, and
 * the drawn symbol as other programs see it. The size tests go through WriteWith, which sets up a
 * fresh writer for each call. The drawing tests fill a parameter record and then either compare
 * the image with zint's grid or write a file and pass it to the engine's reader, libzxing and
 * dmtxread. Those readers must return the exact bytes of the text, NUL and values above 127
 * included. A hex dump helper and a test of its layout come last.
 */
#include "writer/WriterDataMatrix.h"

#include "WriterTesting.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "readers/datamatrix/DataMatrixDataDecoder.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "support/PeerReaders.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"
#include "support/ZintRunner.h"
#include "writer/BarcodeWriter.h"
#include "writer/DataMatrixCodewords.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeWriter;

constexpr uint64_t kDataMatrix = 0x400000;

// Repeats the ten digits and cuts the result to count. Data Matrix packs two digits into one
// codeword, so the count steers the symbol size: Digits(88) makes 44 codewords, Digits(90) makes
// 45.
std::string Digits(int count) {
    std::string digits;
    while (static_cast<int>(digits.size()) < count) {
        digits += "1234567890";
    }
    digits.resize(static_cast<size_t>(count));
    return digits;
}

// The defaults ask for an automatic size without structured append. The tables fill the fields by
// position, so their order matters: {-1, -1, true, 3} is an automatic size with three segments.
struct Settings {
    int64_t rows = -1;
    int64_t columns = -1;
    bool macro = false;
    int64_t segments = -1;
};

// Also filled by position, as status, rows, columns. The refused writes in the table below expect
// 0 for both sizes.
struct Outcome {
    int status = 0;
    int64_t rows = 0;
    int64_t columns = 0;
};

Outcome WriteWith(const std::string& text, const Settings& s) {
    BarcodeWriter writer;
    writer.SetBarcodeType(kDataMatrix);
    writer.SetText(text);
    writer.Rows = s.rows;
    writer.Columns = s.columns;
    writer.MacroPDF417 = s.macro;
    writer.MacroFileId.MacroSegmentCount = s.segments;
    PackedDib* image = nullptr;
    Outcome outcome;
    outcome.status = writer.Write(&image);
    outcome.rows = writer.RowsUsed;
    outcome.columns = writer.ColumnsUsed;
    // An image must come out exactly when the status is 0.
    EXPECT_EQ(image != nullptr, outcome.status == 0);
    // The caller owns the image. After a failed write the pointer is null, which free accepts.
    std::free(image);
    return outcome;
}

// The expected sizes follow from codeword counts. 10 x 10 holds 3 codewords, so "123456" fits,
// while "12345678" needs 4 and gets 9104 when that size is given. Thirty capitals take a C40
// latch, 20 codewords for ten triples and an unlatch: 22, just what 20 x 20 holds.
TEST(WriterDataMatrix, SizesAndStatuses) {
    struct Row {
        const char* name;
        std::string text;
        Settings settings;
        Outcome expected;
    };
    // The last rows also fix the order of the checks. A bad size wins over a bad segment count,
    // and segment counts 0 and 17 give 9103. With an accepted count structured append ends in
    // 9005, even for 5000 digits, which on their own would be too long and give 9104.
    const Row rows[] = {
        {"six digits", "123456", {}, {0, 10, 10}},
        {"empty text", "", {}, {0, 10, 10}},
        {"thirty capitals", std::string(30, 'A'), {}, {0, 20, 20}},
        {"given rectangle", "ABC", {12, 26}, {0, 12, 26}},
        {"rows not with these columns", "ABC", {13, 26}, {9101, 0, 0}},
        {"columns no size has", "ABC", {12, 27}, {9102, 0, 0}},
        {"columns 0", "ABC", {0, 0}, {9102, 0, 0}},
        {"negative rows: automatic", "ABC", {-1, 27}, {0, 10, 10}},
        {"44 codewords", Digits(88), {}, {0, 26, 26}},
        {"45 codewords", Digits(90), {}, {0, 32, 32}},
        {"largest", Digits(3116), {}, {0, 144, 144}},
        {"above the largest", Digits(3117), {}, {9104, 0, 0}},
        {"given size too small", "12345678", {10, 10}, {9104, 0, 0}},
        // 31 capitals: C40 pairs, the unlatch, 'A' in ASCII: 23 codewords; the unlatch goes for 20 x 20.
        {"unlatch saved in a given size", std::string(31, 'A'), {20, 20}, {0, 20, 20}},
        {"unlatch not saved when another size fits", std::string(31, 'A'), {}, {0, 22, 22}},
        // 2,335 capitals take 1,559 codewords; only the saved unlatch lets them into 144 x 144.
        {"unlatch saved in the largest", std::string(2335, 'A'), {}, {0, 144, 144}},
        // Base 256: latch, two length codewords and the bytes; the second length codeword goes at 1,559.
        {"Base 256 length saved in the largest", std::string(1556, '\xFF'), {}, {0, 144, 144}},
        {"Base 256 one byte too many", std::string(1557, '\xFF'), {}, {9104, 0, 0}},
        {"bytes above 127 at the text bound", std::string(3116, '\xFF'), {}, {9104, 0, 0}},
        {"structured append draws nothing", "ABC", {-1, -1, true, 3}, {9005, 0, 0}},
        {"structured append, automatic count", "ABC", {-1, -1, true, -1}, {9005, 0, 0}},
        {"segment count 0", "ABC", {-1, -1, true, 0}, {9103, 0, 0}},
        {"segment count 17", "ABC", {-1, -1, true, 17}, {9103, 0, 0}},
        {"size checked before the segment count", "ABC", {13, 26, true, 17}, {9101, 0, 0}},
        {"structured append of a long text", Digits(5000), {-1, -1, true, 2}, {9005, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = WriteWith(row.text, row.settings);
        EXPECT_EQ(outcome.status, row.expected.status);
        EXPECT_EQ(outcome.rows, row.expected.rows);
        EXPECT_EQ(outcome.columns, row.expected.columns);
    }
}

TEST(WriterDataMatrix, FitToWidthGrowsTheModule) {
    BarcodeWriter writer;
    writer.SetBarcodeType(kDataMatrix);
    writer.SetText("123456");
    PackedDib* image = nullptr;
    ASSERT_EQ(writer.Write(&image), 0);
    std::free(image);
    // Ten modules of 50 pixels take 500 of the 600. The other 100 equal two margins of 50, the
    // default white space of the parameter record.
    EXPECT_EQ(writer.ModuleWidth, 50);
    EXPECT_EQ(writer.SymbolWidth, 600);
    EXPECT_EQ(writer.SymbolHeight, 600);
    // Data Matrix as written here has no level to choose, so none is reported.
    EXPECT_EQ(writer.ErrorCorrectionLevelUsed, -1);
    EXPECT_EQ(writer.SegmentsUsed, 1);
}

// With FitToWidth off a module stays moduleWidth pixels wide, which the grid comparison relies on
// when it steps through the image. Negative rows or columns leave the size to the writer.
Solvaren::Test::WrittenImage WriteImage(const std::string& text, int64_t rows, int64_t columns, int moduleWidth) {
    WriterParameters p = Solvaren::Test::Request(kDataMatrix, text);
    p.FitToWidth = false;
    p.MinimumBarWidth = moduleWidth;
    p.Rows = rows;
    p.Columns = columns;
    return Solvaren::Test::Write(p);
}

// The drawn symbol module for module against zint's: the image is sampled at module centres from the first ink
// pixel, which is the top-left module (the solid left side reaches the top row).
TEST(WriterDataMatrix, GridsEqualZint) {
    struct Row {
        const char* name;
        std::string text;
        // Makes zint settle on the size the writer uses: --square keeps it to square symbols,
        // --vers names one size. Without this the two grids could differ in shape.
        std::vector<std::string> zintSize;
        int64_t rows;
        int64_t columns;
    };
    const Row rows[] = {
        {"10 x 10", "123456", {"--square"}, -1, -1},
        {"12 x 12, fixed corner", "12345678", {"--square"}, -1, -1},
        {"32 x 32, four regions", Digits(90), {"--square"}, -1, -1},
        {"144 x 144, blocks of 156 and 155", Digits(3116), {"--square"}, -1, -1},
        {"12 x 26", "ABC", {"--vers=27"}, 12, 26},
        {"16 x 48, two regions side by side", Digits(40), {"--vers=30"}, 16, 48},
    };
    // An odd width gives a module a true centre pixel: m / 2 = 1, with one pixel on either side.
    constexpr int m = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"-b", "71"};
        args.insert(args.end(), row.zintSize.begin(), row.zintSize.end());
        args.insert(args.end(), {"-d", row.text});
        const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows(args);
        const Solvaren::Test::WrittenImage image = WriteImage(row.text, row.rows, row.columns, m);
        ASSERT_EQ(image.status, 0);
        const int symbolRows = static_cast<int>(dump.size());
        const int y0 = image.FirstInkRow();
        // A negative row means no ink was found, so there is no corner to measure from.
        ASSERT_GE(y0, 0);
        const int x0 = image.FirstInkColumn(y0);
        int differences = 0;
        int symbolColumns = 0;
        // The dump packs four modules into a character, so its length can overstate the width: 10
        // modules fill three characters, room for 12. The bottom row of a Data Matrix symbol is
        // solid dark, so counting its dark modules from the left gives the true width.
        while (symbolColumns < 4 * static_cast<int>(dump[0].size()) &&
               Solvaren::Test::DumpModuleIsDark(dump, symbolRows - 1, symbolColumns)) {
            ++symbolColumns;
        }
        // Once both bounds hold, the samples below stay inside the image; the last one in a row is
        // at x0 + (symbolColumns - 1) * m + 1.
        ASSERT_LE(x0 + symbolColumns * m, image.width);
        ASSERT_LE(y0 + symbolRows * m, image.height);
        for (int r = 0; r < symbolRows; ++r) {
            for (int c = 0; c < symbolColumns; ++c) {
                if (image.IsInk(x0 + c * m + m / 2, y0 + r * m + m / 2) !=
                    Solvaren::Test::DumpModuleIsDark(dump, r, c)) {
                    // Counted instead of reported singly: 144 x 144 has 20,736 modules, and a grid
                    // that is off by one would fail a great many of them.
                    ++differences;
                }
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

std::string AllBytesFrom1() {
    std::string text;
    for (int b = 1; b < 256; ++b) {
        text += static_cast<char>(b);
    }
    // Adding '\0' as a char appends it, whereas a string literal that began with it would add
    // nothing. The text has 255 + 1 + 3 = 259 bytes, and the letters after the NUL show whether a
    // reader stopped there.
    return text + '\0' + "end";
}

// Written at the defaults, read back by the engine, libzxing and dmtxread, each giving the text's bytes.
TEST(WriterDataMatrix, PeersReadTheSymbols) {
    struct Row {
        const char* name;
        std::string text;
        int64_t rows = -1;
        int64_t columns = -1;
        bool dmtxread = true; // dmtxread reads 144 x 144 with the other order of its last check codewords
    };
    // In the "end split" rows 14 letters fill four triples and two places of a fifth. The last
    // character needs a shift and a value, so the shift takes the third place and the value falls
    // into the next triple. The 300 bytes need two length codewords, as one covers up to 249. The
    // literal with a NUL passes its length, 9, or it would be cut after one byte.
    const Row rows[] = {
        {"mixed", "Hello, World 123456"},
        {"digits", "123456"},
        {"C40 ending in the unlatch at the capacity", std::string(30, 'A')},
        {"Text", "hello world, this is lower case"},
        {"X12", "ABC*DEF>GHI\rJKL 0123456789"},
        {"Base 256 with NUL", std::string("\xC8\x00\xC9\x01\xCA\xFF\xCB\x80z", 9)},
        {"Base 256 over 249 bytes", std::string(300, '\xE9')},
        {"every byte value", AllBytesFrom1()},
        {"end split, shift 2", std::string(14, 'A') + "!"},
        {"end split, Text shift 3", std::string(14, 'a') + "A"},
        // EDIFACT ending where the unlatch would fall within the last two codewords of the capacity.
        {"EDIFACT unlatch at the capacity", "A.B.C.D."},
        {"EDIFACT unlatch before one pad", "A.B.C.D.E.F."},
        {"EDIFACT unlatch before one ASCII byte at the capacity", "A.B.C.D.E.F.a"},
        {"EDIFACT unlatch before a digit pair at the capacity", "A.B.C.D.E.F.12"},
        {"EDIFACT then more", "A.B.C.D.E.F.G.H.I.J.K.L.hello"},
        {"unlatch saved", std::string(31, 'A'), 20, 20},
        {"rectangle", "ABC", 12, 26},
        {"rectangle, two regions", "HELLO 16 X 48", 16, 48},
        {"144 x 144 digits", Digits(3116), -1, -1, false},
        {"144 x 144, unlatch saved", std::string(2335, 'A'), -1, -1, false},
        {"144 x 144, Base 256 length saved", std::string(1556, '\xFF'), -1, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = Solvaren::Test::Request(kDataMatrix, row.text);
        p.Rows = row.rows;
        p.Columns = row.columns;
        // The row's name goes into the name given to the file, so keep the names distinct.
        const std::string path = Solvaren::Test::WriteFile(p, std::string("dm-") + row.name);
        const Solvaren::Test::Reading reading = Solvaren::Test::ReadFile(path, kDataMatrix);
        EXPECT_EQ(reading.status, 0);
        // The engine's line is the type name, a tab and the text. Comparing whole std::string
        // values keeps bytes after a NUL in the comparison.
        EXPECT_EQ(reading.lines, std::vector<std::string>{"DataMatrix\t" + row.text});
        const std::vector<Solvaren::Test::ZxingSymbol> zxing = Solvaren::Test::ZxingRead(path, "DataMatrix");
        ASSERT_EQ(zxing.size(), 1u);
        EXPECT_EQ(zxing[0].bytes, row.text);
        if (row.dmtxread) {
            EXPECT_EQ(Solvaren::Test::DmtxRead(path), row.text);
        }
    }
}

// Every size (the sanitizer build one of each family) holding as many random bytes as its capacity takes reads
// back in libzxing, the engine and, below 144 x 144, dmtxread.
TEST(WriterDataMatrix, EverySizeFullOfRandomBytes) {
    // The seed is fixed and mt19937 yields the same sequence on every platform, so a failing size
    // can be repeated with the same bytes.
    std::mt19937 random(20261213);
    for (size_t r = 1; r < DataMatrixSymbolTable.size(); ++r) {
        // Skipped sizes draw no random numbers, so a size gets other bytes in the sanitizer build
        // than in the full one.
        if (Solvaren::Test::kSanitizerBuild && r != 4 && r != 16 && r != 30) {
            continue;
        }
        const DataMatrixSymbolTableRow& size = DataMatrixSymbolTable[r];
        const int capacity = DataMatrixDataCodewords(size);
        SCOPED_TRACE(std::to_string(size[kSymbolRows]) + " x " + std::to_string(size[kSymbolColumns]));
        // Digit pairs are the densest packing, with two bytes to a codeword, so 2 x capacity bytes
        // are enough to fill the symbol.
        std::string bytes(static_cast<size_t>(2 * capacity), '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random() & 0xFF);
        }
        // Encodes the first length bytes from scratch each time. The count cannot be carried on
        // from the previous length, because a new byte may change how earlier ones are packed: a
        // second digit can share the codeword of the first.
        const auto fits = [&](size_t length) {
            const Solvaren::DataMatrixEncodation e = Solvaren::EncodeDataMatrixText(
                reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(length));
            return static_cast<int>(e.codewords.size()) <= capacity;
        };
        size_t length = 0;
        // Grows by one byte and stops at the first length that overflows the capacity, so length
        // is the last one that fitted.
        while (fits(length + 1)) {
            ++length;
        }
        const std::string text = bytes.substr(0, length);
        WriterParameters p = Solvaren::Test::Request(kDataMatrix, text);
        // The size has to be given, since capacity alone does not name it: 20 x 20 and 12 x 36
        // both hold 22 codewords.
        p.Rows = size[kSymbolRows];
        p.Columns = size[kSymbolColumns];
        const std::string path = Solvaren::Test::WriteFile(p, "dm-random-" + std::to_string(r));
        const std::vector<Solvaren::Test::ZxingSymbol> zxing = Solvaren::Test::ZxingRead(path, "DataMatrix");
        ASSERT_EQ(zxing.size(), 1u);
        EXPECT_EQ(zxing[0].bytes, text);
        const Solvaren::Test::Reading reading = Solvaren::Test::ReadFile(path, kDataMatrix);
        EXPECT_EQ(reading.lines, std::vector<std::string>{"DataMatrix\t" + text});
        if (size[kSymbolRows] != 144) {
            EXPECT_EQ(Solvaren::Test::DmtxRead(path), text);
        }
    }
}

// Every Rows and Columns pair from -2 to 200: a size of the table, or automatic when either is negative, draws
// that size; any other pair is refused.
TEST(WriterDataMatrix, EveryRowsAndColumnsPair) {
    for (int64_t rows = -2; rows <= 200; ++rows) {
        for (int64_t columns = -2; columns <= 200; ++columns) {
            const bool automatic = rows < 0 || columns < 0;
            const bool known =
                !automatic && FindDataMatrixSymbolSize(static_cast<int>(rows), static_cast<int>(columns)) != nullptr;
            // The sanitizer build still runs each automatic and each known pair. It thins out only
            // the refused ones, to those whose sum is a multiple of 7: 11 x 10 runs, 11 x 11 does
            // not.
            if (!automatic && !known && (rows + columns) % 7 != 0 && Solvaren::Test::kSanitizerBuild) {
                continue;
            }
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
            // "DM" takes two codewords and the smallest size holds three, so no pair fails for
            // lack of room and the status speaks of the size alone.
            const Outcome outcome = WriteWith("DM", {rows, columns});
            if (automatic) {
                EXPECT_EQ(outcome.status, 0);
                // One negative number makes the whole choice automatic and the other is ignored:
                // -1 x 144 still gives the smallest square.
                EXPECT_EQ(outcome.rows, 10);
            } else if (known) {
                EXPECT_EQ(outcome.status, 0);
                EXPECT_EQ(outcome.rows, rows);
                EXPECT_EQ(outcome.columns, columns);
            } else {
                // 9102 stands for columns that no size has, 9101 for rows that do not go with the
                // columns. Either is accepted here; the table in SizesAndStatuses tells them
                // apart.
                EXPECT_TRUE(outcome.status == 9101 || outcome.status == 9102) << outcome.status;
            }
        }
    }
}

// A hex dump of the codewords for a look at an encoder's output: lines of 16 values, each line opened by a newline
// and the offset, four spaces before every group of 8. False when the file cannot be written.
bool DumpCodewords(const std::vector<int32_t>& codewords, const char* path) {
    // The unique_ptr closes the file on each way out. It does not call fclose for a null pointer,
    // so a failed open needs no cleanup.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "w"), &std::fclose);
    if (!file) {
        return false;
    }
    for (size_t i = 0; i < codewords.size(); ++i) {
        // The break comes before a line's first value, so the output opens with a newline. The
        // offset is the index in hex: the second line starts with 0010. 16 is a multiple of 8, so
        // a line's first group gets its four spaces as well.
        if (i % 16 == 0) {
            std::fprintf(file.get(), "\n%04zx ", i);
        }
        if (i % 8 == 0) {
            std::fputs("    ", file.get());
        }
        // At least two digits; a value above 255 takes more and pushes the rest of its line to the
        // right.
        std::fprintf(file.get(), "%02x ", static_cast<unsigned>(codewords[i]));
    }
    // Ends the last line. For an empty vector this newline is the whole output.
    std::fputc('\n', file.get());
    return std::ferror(file.get()) == 0;
}

TEST(WriterDataMatrix, DumpCodewordsLayout) {
    std::vector<int32_t> values;
    // 18 values cross the group break at 8 and the line break at 16. The largest, 17 x 14 = 238,
    // is ee and still fits two digits.
    for (int i = 0; i < 18; ++i) {
        values.push_back(i * 14);
    }
    const std::string path = Solvaren::Test::FixtureDir() + "/writer-dm-dump.txt";
    ASSERT_TRUE(DumpCodewords(values, path.c_str()));
    // DumpCodewords closed the file when it returned, so its buffered output can be read here.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "\n0000     00 0e 1c 2a 38 46 54 62     70 7e 8c 9a a8 b6 c4 d2 "
                          "\n0010     e0 ee \n");
    EXPECT_FALSE(DumpCodewords(values, "/nonexistent-folder/dump.txt"));
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
