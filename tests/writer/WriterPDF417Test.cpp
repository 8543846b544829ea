/*
 * Tests the PDF417 writer stage by stage and as a whole. Text is compacted to codewords, a layout
 * is sized for them, and the sequence with its padding and checks is built from that layout and
 * drawn, so sizing has to come before building. The early tests check the sizing numbers alone;
 * later ones hand the writer's codewords and images to the engine's decoder and to libzxing. Tests
 * that run the encoder directly see its own statuses, while those that go through WriteBarcode see
 * the reported ones, which can differ.
 */
#include "writer/WriterPDF417.h"

#include "PDF417Testing.h"
#include "WriterTesting.h"
#include "core/BitmapView.h"
#include "core/Status.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"
#include "readers/pdf417/PDF417DataDecoder.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "support/PeerReaders.h"
#include "support/SanitizerBuild.h"
#include "writer/BarcodeCanvasPortable.h"
#include "writer/BarcodeWriter.h"
#include "writer/PDF417Compaction.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::CompactPDF417;
using Solvaren::Test::RepeatedDigits;

using Solvaren::PDF417Layout;

constexpr uint64_t kPdf417 = 0x200000;

// Settings of a PDF417 write of the text; the test adds the rest.
void PDF417Settings(Solvaren::BarcodeWriter& settings, const std::string& text) {
    settings.SetBarcodeType(kPdf417);
    settings.SetText(text);
}

// The encoder alone on a canvas of its own.
int RunEncoder(Solvaren::BarcodeWriter& settings, Solvaren::BarcodeCanvasPortable& canvas) {
    // The rows, columns, level and segments that were used come back through settings, which is
    // why the caller keeps that object and reads it after the call.
    Solvaren::WriterPDF417 writer;
    return writer.Write(settings, &canvas);
}

TEST(WriterPDF417Layout, AutomaticRowsAndColumns) {
    struct Row {
        int64_t need;
        int64_t rows;
        int64_t columns;
    };
    // The product of rows and columns must hold the needed codewords: 10 go into 4 x 3 = 12, 882
    // fill 42 x 21 exactly, and 900 take 32 x 29 = 928, the most a symbol can hold. A single
    // codeword still gets the minimum of 3 rows.
    const Row rows[] = {{10, 4, 3}, {100, 13, 8}, {883, 31, 29}, {900, 32, 29}, {1, 3, 1}, {882, 42, 21}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.need);
        PDF417Layout layout;
        EXPECT_EQ(Solvaren::FitPDF417RowsColumns(row.need, -1, -1, layout), 0);
        EXPECT_EQ(layout.rows, row.rows);
        EXPECT_EQ(layout.columns, row.columns);
    }
}

TEST(WriterPDF417Layout, Levels) {
    struct Row {
        int64_t requested;
        int64_t count;
        int status;
        int level;
    };
    // A request of -1 lets the count choose: 39 gives level 2, 40 to 160 give 3, 161 gives 4 and
    // 321 gives 5. A level from 0 to 8 is taken as asked, whatever the count, as 0 for 500 shows.
    // Both 9 and -2 are refused, so -1 is the one negative value with a meaning.
    const Row rows[] = {{-1, 39, 0, 2}, {-1, 40, 0, 3}, {-1, 160, 0, 3}, {-1, 161, 0, 4}, {-1, 321, 0, 5},
                        {0, 500, 0, 0}, {8, 1, 0, 8},   {9, 1, 9105, 0}, {-2, 1, 9105, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.requested) + " " + std::to_string(row.count));
        int level = 0;
        EXPECT_EQ(Solvaren::ChoosePDF417ErrorLevel(row.requested, row.count, level), row.status);
        if (row.status == 0) {
            EXPECT_EQ(level, row.level);
        }
    }
}

TEST(WriterPDF417Layout, SizeSymbol) {
    struct Row {
        const char* name;
        std::string text;
        int64_t level;
        int64_t rows;
        int64_t columns;
        int status;
        // In the order rows, columns, level, segments; not compared when the row expects a
        // refusal.
        PDF417Layout expected;
    };
    // The starting level follows the number of text bytes, not of codewords. Letters pack two to a
    // codeword, so 39 of them take 20, and with the length codeword and 8 checks that makes 29,
    // which fits 8 x 4 = 32. One letter more keeps the 20 but raises the level to 3 with 16
    // checks: 37 codewords, which need 8 x 5 = 40.
    const Row cases[] = {
        {"39 bytes start at level 2", std::string(39, 'A'), -1, -1, -1, 0, {8, 4, 2, 1}},
        {"40 bytes start at level 3", std::string(40, 'A'), -1, -1, -1, 0, {8, 5, 3, 1}},
        {"the level rises when room allows", "A", -1, 3, 30, 0, {3, 30, 3, 1}},
        {"rows given, columns above 30: rewritten", std::string(300, 'A'), -1, 3, -1, 9106, {}},
        {"no room for the checks", std::string(900, 'A'), 8, -1, -1, 9106, {}},
        {"both given, too small", std::string(30, 'A'), 2, 3, 3, 9104, {3, 3, 0, 1}},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<int> data = CompactPDF417(row.text);
        PDF417Layout layout;
        // The refusals follow from the same sum. 300 letters at level 4 need 150 + 1 + 32 = 183
        // codewords, or 61 columns in 3 rows, where 30 is the limit. 900 letters at level 8 need
        // 450 + 1 + 512 = 963, more than 928. 30 letters at level 2 need 15 + 1 + 8 = 24, but a
        // fixed 3 x 3 holds 9.
        const int status =
            Solvaren::SizePDF417Symbol(static_cast<int64_t>(data.size()), static_cast<int64_t>(row.text.size()),
                                       row.level, row.rows, row.columns, layout);
        EXPECT_EQ(status, row.status);
        if (status == 0) {
            EXPECT_EQ(layout.rows, row.expected.rows);
            EXPECT_EQ(layout.columns, row.expected.columns);
            EXPECT_EQ(layout.level, row.expected.level);
        }
    }
}

TEST(WriterPDF417Layout, MacroSumOfExactly928IsRefused) {
    PDF417Layout layout;
    // Level 5 takes 64 checks; a control block of 847 codewords makes 64 + 847 + 17 = 928, no room for data.
    EXPECT_EQ(Solvaren::SizePDF417MacroSymbols(10, 847, -1, -1, -1, -1, layout), 9107);
    EXPECT_EQ(Solvaren::SizePDF417MacroSymbols(10, 848, -1, -1, -1, -1, layout), 9107);
    // 64 + 846 + 17 = 927 leaves one codeword free in each symbol, which is why a first argument
    // of 10 ends up as ten segments.
    EXPECT_EQ(Solvaren::SizePDF417MacroSymbols(10, 846, -1, -1, -1, -1, layout), 0);
    EXPECT_EQ(layout.segments, 10);
}

TEST(WriterPDF417Layout, RowIndicators) {
    // Three values take turns over the rows: (rows - 1) / 3 = 3, level x 3 + (rows - 1) % 3 = 6
    // and columns - 1 = 4. The left side shows them as 3, 6, 4 and the right side as 4, 3, 6. Each
    // group of three rows adds 30, so row 3 starts over with 33 and 34.
    const PDF417Layout layout{10, 5, 2, 1};
    const std::array<int, 2> expected[] = {{3, 4}, {6, 3}, {4, 6}, {33, 34}};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Solvaren::PDF417RowIndicators(row, layout), expected[row]);
    }
}

// The sequence's check codewords verify, and the reader's decoding gives the text back.
TEST(WriterPDF417Sequence, ChecksVerifyAndTheTextComesBack) {
    struct Row {
        std::string text;
        int64_t level;
    };
    // 2,710 digits fill a symbol exactly: 61 groups of 44 take 61 x 15 = 915 codewords and the
    // last 26 digits take 9. With the mode latch, the length codeword and the 2 checks of level 0
    // that makes 928. The last text is given its length of 15 because it would otherwise end at
    // the NUL.
    const Row rows[] = {{"", -1},
                        {"A", -1},
                        {"Hello, World 123456", -1},
                        {RepeatedDigits(2710), 0},
                        {std::string(1100, '\x80'), 0},
                        {std::string("binary\0with NUL", 15), 8}};
    for (const Row& row : rows) {
        const std::string& text = row.text;
        SCOPED_TRACE(text.substr(0, 40));
        const std::vector<int> data = CompactPDF417(text);
        PDF417Layout layout;
        ASSERT_EQ(Solvaren::SizePDF417Symbol(static_cast<int64_t>(data.size()), static_cast<int64_t>(text.size()),
                                             row.level, -1, -1, layout),
                  0);
        std::vector<int> sequence;
        ASSERT_EQ(Solvaren::BuildPDF417CodewordSequence(data, {}, layout, sequence), 0);
        // Padding has to fill the grid completely, because drawing takes the codewords row by row
        // from this one sequence.
        ASSERT_EQ(static_cast<int64_t>(sequence.size()), layout.rows * layout.columns);
        // Level 0 has 2 check codewords and each level doubles them, up to 512 at level 8.
        const int checks = 2 << layout.level;
        // The checks are computed again over the same data region, so a difference can lie only in
        // what the writer put at the end.
        std::vector<int> reencoded = sequence;
        ASSERT_TRUE(
            Solvaren::EncodePDF417ErrorCorrection(reencoded, static_cast<int>(sequence.size()) - checks, checks));
        EXPECT_EQ(reencoded, sequence);
        // Starting at -1 shows that the 0 expected below was written by the call. The corrector
        // works on a copy, so the decoder further down still gets the writer's own sequence.
        int corrected = -1;
        std::vector<int> copy = sequence;
        EXPECT_EQ(Solvaren::CorrectPDF417Errors(copy, checks, corrected, true), 0);
        EXPECT_EQ(corrected, 0);
        Solvaren::PDF417DecodeResult result;
        ASSERT_TRUE(Solvaren::DecodePDF417Data(sequence, result, static_cast<int>(sequence.size()) - checks));
        EXPECT_EQ(result.text, text);
    }
}

// Every row of the image reads start, left indicator, the row's codewords, right indicator and stop.
TEST(WriterPDF417Image, EveryRowReadsForward) {
    Solvaren::BarcodeWriter settings;
    const std::string text = "Hello, World 123456";
    PDF417Settings(settings, text);
    settings.SetRows(10);
    settings.SetColumns(5);
    settings.SetErrorCorrectionLevel(2);
    // Without fitting, the module stays 3 pixels wide instead of growing to fill the image; the
    // pixel positions below depend on that.
    settings.SetFitToWidth(0);
    Solvaren::BarcodeCanvasPortable canvas;
    ASSERT_EQ(RunEncoder(settings, canvas), 0);
    EXPECT_EQ(settings.RowsUsed, 10);
    EXPECT_EQ(settings.ColumnsUsed, 5);
    EXPECT_EQ(settings.ErrorCorrectionLevelUsed, 2);
    EXPECT_EQ(settings.ModuleWidth, 3);
    EXPECT_EQ(settings.PDF417RowHeight, 4);

    // The same values as requested above, so the sequence built here is the one the image must
    // contain.
    const PDF417Layout layout{10, 5, 2, 1};
    const std::vector<int> data = CompactPDF417(text);
    std::vector<int> sequence;
    ASSERT_EQ(Solvaren::BuildPDF417CodewordSequence(data, {}, layout, sequence), 0);

    DibBuffer dib = canvas.ExportImage();
    ASSERT_TRUE(dib);
    const auto* bytes = reinterpret_cast<uint8_t*>(dib.get());
    const int width = canvas.GetWidth();
    tagBITMAP view{};
    view.bmType = kBitmapPolarity;
    view.bmWidth = width;
    view.bmHeight = canvas.GetHeight();
    // DIB rows are padded to 32 bits: 600 pixels need 19 words, or 76 bytes.
    view.bmWidthBytes = (width + 31) / 32 * 4;
    view.bmPlanes = 1;
    view.bmBitsPixel = 1;
    // The pixels follow the 40-byte header and the two 4-byte palette entries of a 1-bit DIB. The
    // view points into dib, which therefore has to stay alive while it is read.
    view.bmBits = const_cast<uint8_t*>(bytes) + 48;
    // 600 x 600, module 3, row 12 px: the symbol's (17 x 5 + 69) x 3 = 462 px are centred.
    const int x0 = 50 + (600 - 462 - 100) / 2;
    // This gives x0 = 50 + 19 = 69 and y0 = 50 + 190 = 240.
    const int y0 = 50 + (600 - 120 - 100) / 2;
    for (int r = 0; r < 10; ++r) {
        SCOPED_TRACE(r);
        const int cluster = r % 3;
        const auto indicators = Solvaren::PDF417RowIndicators(r, layout);
        // The reader returns the cluster above bit 10 and the value below it, where values up to
        // 1023 fit. Row 1 has cluster 1 and left indicator 6, so its second entry is 1024 + 6 =
        // 1030. Start and stop use 3, which no row has as its cluster.
        std::vector<int32_t> expected{(3 << 10) | 998, (cluster << 10) | indicators[0]};
        for (int c = 0; c < 5; ++c) {
            expected.push_back((cluster << 10) | sequence[static_cast<size_t>(r * 5 + c)]);
        }
        expected.push_back((cluster << 10) | indicators[1]);
        expected.push_back((3 << 10) | 999);
        // Six pixels down is the middle of a 12-pixel row. The point is declared outside the loop
        // because each read continues where the one before it stopped.
        IntPoint point{x0, y0 + r * 12 + 6};
        std::vector<int32_t> read;
        for (size_t i = 0; i < expected.size(); ++i) {
            int32_t confidence = 0;
            read.push_back(Solvaren::ReadPDF417CodewordForward(view, point, {1, 0}, 60, &confidence, 45, nullptr));
        }
        EXPECT_EQ(read, expected);
    }
}

TEST(WriterPDF417Image, RowHeightFromBarHeight) {
    struct Row {
        int64_t barHeight;
        int64_t rowHeight;
    };
    // Heights below 3, negative ones included, become 3, while 3 and 5 are kept. Above that the
    // result is not held at 5 but goes to 4, as 6 and 100 show.
    const Row rows[] = {{100, 4}, {2, 3}, {-5, 3}, {3, 3}, {5, 5}, {6, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.barHeight);
        Solvaren::BarcodeWriter settings;
        PDF417Settings(settings, "ABC");
        settings.SetMinimumBarHeight(row.barHeight);
        Solvaren::BarcodeCanvasPortable canvas;
        ASSERT_EQ(RunEncoder(settings, canvas), 0);
        EXPECT_EQ(settings.PDF417RowHeight, row.rowHeight);
    }
}

TEST(WriterPDF417Statuses, RequestsOutOfRange) {
    struct Row {
        const char* name;
        int64_t rows;
        int64_t columns;
        int64_t level;
        std::string text;
        bool autoSize;
        int status; // as WriteBarcode reports it
    };
    // Limits apply to the product as well as to each side: 90 rows and 11 columns are both in
    // range, but make 990 codewords and are refused. Range checks come before the length of the
    // text, so 2 rows with 5,000 digits give 9101. The 900 letters at level 8, for which the
    // sizing function itself returns 9106, are reported as 9104. Thirty columns need 17 x 30 + 69
    // = 579 modules across, and with AutoSize off the image may not widen for them.
    const Row rows[] = {
        {"rows 2", 2, -1, -1, "ABC", true, 9101},
        {"rows 91", 91, -1, -1, "ABC", true, 9101},
        {"columns 0", -1, 0, -1, "ABC", true, 9102},
        {"columns 31", -1, 31, -1, "ABC", true, 9102},
        {"level 9", -1, -1, 9, "ABC", true, 9105},
        {"rows 30 columns 31", 30, 31, -1, "ABC", true, 9102},
        {"rows 90 columns 11", 90, 11, -1, "ABC", true, 9101},
        {"2,710 digits fit", -1, -1, 0, RepeatedDigits(2710), true, 0},
        {"2,711 digits do not", -1, -1, 0, RepeatedDigits(2711), true, 9104},
        {"too many bytes, rows checked first", 2, -1, -1, RepeatedDigits(5000), true, 9101},
        {"no room for the level's checks", -1, -1, 8, std::string(900, 'A'), true, 9104},
        {"too wide without AutoSize", -1, 30, -1, "ABC", false, 9008},
        {"empty text", -1, -1, -1, "", true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = Solvaren::Test::Request(kPdf417, row.text);
        p.Rows = row.rows;
        p.Columns = row.columns;
        p.ErrorCorrectionLevel = row.level;
        p.AutoSize = row.autoSize;
        EXPECT_EQ(Solvaren::Test::Write(p).status, row.status);
    }
}

// A Macro sequence: every symbol's codewords verify and decode with its index, the file id, name and last flag.
TEST(WriterPDF417Macro, SequenceDecodes) {
    Solvaren::BarcodeWriter settings;
    // Letters, a long run of digits and bytes above ASCII bring in different compaction modes, and
    // the text is long enough to need several symbols.
    const std::string text = std::string(700, 'x') + RepeatedDigits(900) + std::string(500, '\x81');
    PDF417Settings(settings, text);
    settings.SetMacroPDF417(1);
    const int64_t id[] = {123, 4};
    settings.SetMacroFileId(id, 2);
    settings.SetMacroFileName("report.txt");
    settings.SetMacroIncludeSegmentCount(1);
    settings.SetMacroIncludeChecksum(1);
    settings.SetMacroIncludeFileSize(1);
    Solvaren::BarcodeCanvasPortable canvas;
    ASSERT_EQ(RunEncoder(settings, canvas), 0);
    ASSERT_GT(settings.SegmentsUsed, 1);
    // The image height follows the symbols stacked in it, not the requested height.
    EXPECT_EQ(canvas.GetHeight(), settings.SymbolHeight);

    // The same sequence built stage by stage: each symbol's piece, the control block closing each data region.
    const PDF417Layout layout{settings.RowsUsed, settings.ColumnsUsed,
                              static_cast<int>(settings.ErrorCorrectionLevelUsed), settings.SegmentsUsed};
    const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    // These fields have to repeat the settings above, since the optional ones change the size of
    // the control block and with it the room left for data.
    Solvaren::PDF417MacroFields fields;
    fields.fileId = {123, 4};
    fields.fileName = "report.txt";
    fields.includeSegmentCount = true;
    fields.includeChecksum = true;
    fields.includeFileSize = true;
    fields.fileSize = static_cast<int64_t>(text.size());
    fields.checksum = Solvaren::PDF417MacroChecksum({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    std::vector<std::vector<int>> pieces;
    // Only the size of this control block is used here. It tells the split how much of each symbol
    // is taken before data can go in.
    ASSERT_EQ(
        Solvaren::SplitPDF417MacroData(
            bytes, static_cast<int64_t>(Solvaren::BuildMacroControlBlock(fields, 0, 0, false).size()), layout, pieces),
        0);
    std::string joined;
    for (int64_t i = 0; i < layout.segments; ++i) {
        SCOPED_TRACE(i);
        const bool last = i == layout.segments - 1;
        // The block is built anew for each symbol because it carries the index and, in the last
        // one, the closing flag.
        const std::vector<int> block = Solvaren::BuildMacroControlBlock(fields, layout.segments, i, last);
        std::vector<int> sequence;
        ASSERT_EQ(Solvaren::BuildPDF417CodewordSequence(pieces[static_cast<size_t>(i)], block, layout, sequence), 0);
        const int checks = 2 << layout.level;
        int corrected = -1;
        std::vector<int> copy = sequence;
        EXPECT_EQ(Solvaren::CorrectPDF417Errors(copy, checks, corrected, true), 0);
        Solvaren::PDF417DecodeResult result;
        ASSERT_TRUE(Solvaren::DecodePDF417Data(sequence, result, static_cast<int>(sequence.size()) - checks));
        // Each symbol is decoded by itself, so a piece may not rely on a compaction mode left over
        // from the one before.
        joined += result.text;
        EXPECT_EQ(result.segmentIndex, i);
        EXPECT_EQ(result.fileId, (std::vector<int32_t>{123, 4}));
        EXPECT_EQ(result.fileName, "report.txt");
        EXPECT_EQ(result.segmentCount, layout.segments);
        EXPECT_EQ(result.fileSize, static_cast<int64_t>(text.size()));
        EXPECT_EQ(result.checksum, static_cast<int64_t>(fields.checksum));
        // The flag has to be set on the final symbol and also clear on all the others; a reader
        // could otherwise stop too early.
        EXPECT_EQ((result.flags & Solvaren::kMacroPDF417LastSegment) != 0, last);
    }
    EXPECT_EQ(joined, text);
}

TEST(WriterPDF417Macro, StatusesAndHostileFields) {
    struct Row {
        const char* name;
        int64_t segments;
        std::vector<int64_t> fileId;
        std::string fileName;
        int status;
    };
    // Counts of 0 and 100000 fall outside the range, while 99999 passes that check and fails
    // later, because so many stacked symbols exceed an image side of 65,535. The 2,000-byte name
    // takes about 1,000 codewords even at two characters each, more than the 928 of a whole
    // symbol. For the extreme ids just the status is checked, not what they are encoded as.
    const Row rows[] = {
        {"segment count 0", 0, {1}, "", 9103},
        {"segment count 100000", 100000, {1}, "", 9103},
        {"segment count 3", 3, {1}, "", 0},
        {"ids of +-2^62", -1, {int64_t{1} << 62, -(int64_t{1} << 62)}, "", 0},
        {"2,000-byte file name", -1, {1}, std::string(2000, 'n'), 9107},
        {"99,999 segments do not fit an image", 99999, {1}, "", 9003},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Solvaren::BarcodeWriter settings;
        PDF417Settings(settings, "Macro PDF417 text");
        settings.SetMacroPDF417(1);
        settings.SetMacroFileId(row.fileId.data(), static_cast<int64_t>(row.fileId.size()));
        settings.SetMacroFileName(row.fileName);
        // Written straight to the field, so the encoder itself has to judge the count.
        settings.MacroFileId.MacroSegmentCount = row.segments;
        Solvaren::BarcodeCanvasPortable canvas;
        EXPECT_EQ(RunEncoder(settings, canvas), row.status);
    }
}

// Written at the defaults, read back by libzxing and by the engine's reading API.
TEST(WriterPDF417RoundTrip, PeersReadTheSymbols) {
    struct Row {
        const char* name;
        std::string text;
    };
    std::string lower;
    for (int i = 0; i < 1670; ++i) {
        lower += static_cast<char>('a' + i % 26);
    }
    // The text with the byte shift is split into two literals because F is a hexadecimal digit and
    // would otherwise become part of the \x80 escape.
    const Row rows[] = {
        {"text", "Hello, World 123456"},
        {"digits", RepeatedDigits(60)},
        {"binary with NUL", std::string("\0\x01 binary\0NUL\xFF\x80 bytes and text", 30)},
        {"byte shift then text", "ABCDE\x80"
                                 "FGHIJ"},
        {"every byte",
         [] {
             // Starts at 1, as the row with NUL already covers byte 0.
             std::string all;
             for (int byte = 1; byte < 256; ++byte) {
                 all += static_cast<char>(byte);
             }
             return all;
         }()},
        {"900 codewords", lower},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WriterParameters p = Solvaren::Test::Request(kPdf417, row.text);
        WriteResultBlock block{};
        PackedDib* dib = nullptr;
        // This first write is there for the result block, which tells the rows and columns used;
        // its image is freed at once and the file comes from a second write.
        ASSERT_EQ(WriteBarcode(&p, &dib, &block), 0);
        FreeDib(&dib);
        // The length picks out the 900-codeword row, since the other texts are all much shorter.
        if (row.text.size() == lower.size()) {
            EXPECT_GE(block.RowsUsed * block.ColumnsUsed, 900);
        }
        const std::string path = Solvaren::Test::WriteFile(p, std::string("pdf417-") + row.name);
        // libzxing reports no symbol without data; a short wide symbol may come twice.
        const auto zxing = Solvaren::Test::ZxingRead(path, "PDF417");
        EXPECT_EQ(zxing.empty(), row.text.empty());
        for (const auto& symbol : zxing) {
            EXPECT_EQ(symbol.bytes, row.text);
        }
        // The engine, unlike libzxing, does report the empty symbol, as "PDF417" and a tab with
        // nothing after it.
        const Solvaren::Test::Reading reading = Solvaren::Test::ReadFile(path, kPdf417);
        EXPECT_EQ(reading.status, 0);
        EXPECT_EQ(reading.lines, std::vector<std::string>{"PDF417\t" + row.text});
    }
}

// Levels 0..8 by columns 1..30 wherever the text fits, each read back by libzxing. The sanitizer build takes one.
TEST(WriterPDF417RoundTrip, LevelsByColumns) {
    const std::string text = "Sweep 0123456789 PDF417 levels";
    const bool one = Solvaren::Test::kSanitizerBuild;
    // The sanitizer build runs just level 2 with 5 columns, as each step starts with a write and a
    // file to be read back.
    for (int level = one ? 2 : 0; level <= (one ? 2 : 8); ++level) {
        for (int columns = one ? 5 : 1; columns <= (one ? 5 : 30); ++columns) {
            SCOPED_TRACE(std::to_string(level) + " " + std::to_string(columns));
            WriterParameters p = Solvaren::Test::Request(kPdf417, text);
            p.ErrorCorrectionLevel = level;
            p.Columns = columns;
            const Solvaren::Test::WrittenImage image = Solvaren::Test::Write(p);
            // One column holds at most 90 codewords, so level 6 with its 128 checks cannot fit
            // there, and the combination is skipped once its status is confirmed.
            if (image.status != 0) {
                // Only a symbol of more than 90 rows may fail.
                EXPECT_EQ(image.status, 9104);
                continue;
            }
            const std::string path = Solvaren::Test::WriteFile(p, "pdf417-sweep");
            const auto zxing = Solvaren::Test::ZxingRead(path, "PDF417");
            // Needed because the loop below would pass without comparing anything if no symbol
            // were found.
            EXPECT_FALSE(zxing.empty());
            for (const auto& symbol : zxing) {
                EXPECT_EQ(symbol.bytes, text);
            }
        }
    }
}

// Every requested shape ends with a listed status, and status 0 only with an image.
TEST(WriterPDF417Hostile, RowsAndColumns) {
    // 9105 is not listed, as the level is never changed here.
    const std::set<int> listed = {0, 9101, 9102, 9104};
    for (int64_t a = -2; a <= 200; ++a) {
        // Each value is tried as rows, as columns and as both, with -1 leaving the other side
        // automatic. The explicit int64_t gives the three pairs one type, which the braced list
        // needs.
        for (const auto& [rows, columns] : {std::pair{a, int64_t{-1}}, std::pair{int64_t{-1}, a}, std::pair{a, a}}) {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
            WriterParameters p = Solvaren::Test::Request(kPdf417, "Rows and columns 1234567890123");
            p.Rows = rows;
            p.Columns = columns;
            const Solvaren::Test::WrittenImage image = Solvaren::Test::Write(p);
            EXPECT_EQ(listed.count(image.status), 1u) << image.status;
            // Checks both directions: a success must bring an image, and a refusal must not leave
            // one behind.
            EXPECT_EQ(image.status == 0, !image.dib.empty());
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
