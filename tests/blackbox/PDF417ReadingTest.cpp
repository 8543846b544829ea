/*
 * Checks the PDF417 reader from end to end: Zint draws a symbol, the bitmap is used as it is or
 * after being turned, cropped, flipped or painted over, and ReadDib's records are compared with
 * the encoded content. Small helpers build the Zint arguments, and one data table serves both the
 * decoding test and the comparison with zxing, so a new row there is covered by both. The pixel
 * positions in the damage tests follow from module size, quiet zone and column order, so changing
 * a symbol's scale, columns or rows means working them out again.
 */
#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/GreyRender.h"
#include "support/PeerReaders.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;

constexpr uint64_t kPDF417 = Solvaren::kTypePdf417;

// 55 is Zint's number for PDF417 and 56 for the compact form. Callers put -d and the content last,
// which the peer test relies on when it uses the final argument as its trace.
std::vector<std::string> Zint(const std::vector<std::string>& extra, const std::string& symbology = "55") {
    std::vector<std::string> args = {"-b", symbology, "--quietzones"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The shared reference symbol: 5 data columns, 10 rows and error-correction level 2. These figures
// come back in the expected cells, and the corner test depends on the size they give.
std::vector<std::string> TenRows(const std::string& scale, int turn) {
    return Zint({"--scale=" + scale, "--rotate=" + std::to_string(turn), "--cols=5", "--rows=10", "--secure=2", "-d",
                 "PDF417 ten rows"});
}

// Each axis is compared by itself, so the allowed area is a square around the expected point.
// EXPECT rather than ASSERT lets the other axis and the remaining corners be reported too.
void ExpectNear(const IntPoint& actual, const IntPoint& expected, int tolerance) {
    EXPECT_LE(std::abs(actual.x - expected.x), tolerance) << "x of (" << actual.x << ", " << actual.y << ")";
    EXPECT_LE(std::abs(actual.y - expected.y), tolerance) << "y of (" << actual.x << ", " << actual.y << ")";
}

// Every scale and quarter turn: one result, its 15 bytes, confidence 100, the turn as skew and the cells.
TEST(PDF417Reading, ScalesAndTurns) {
    // Sanitizer builds keep all four turns and drop scales instead, leaving 1.5 alone.
    const std::vector<std::string> scales = Solvaren::Test::kSanitizerBuild
                                                ? std::vector<std::string>{"1.5"}
                                                : std::vector<std::string>{"1", "1.5", "2", "3"};
    for (const std::string& scale : scales) {
        for (const int turn : {0, 90, 180, 270}) {
            SCOPED_TRACE("scale " + scale + " turned " + std::to_string(turn));
            const ReadOutcome outcome = ReadDib(ZintDib(TenRows(scale, turn), "pdf417-sweep"), Parameters(kPDF417));
            ASSERT_EQ(outcome.status, 0);
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            const auto& r = outcome.records.front();
            EXPECT_EQ(r.name, "PDF417");
            EXPECT_EQ(r.type, kPDF417);
            EXPECT_EQ(r.value, "PDF417 ten rows");
            EXPECT_EQ(r.confidence, 100);
            EXPECT_EQ(r.skew, turn);
            // Rows and columns twice, then the error-correction level. The last cell is the level
            // itself and not a number of codewords: level 2 stands for 8 check codewords, yet 2 is
            // expected.
            EXPECT_EQ(r.cells, (std::array<int64_t, 5>{10, 5, 10, 5, 2}));
        }
    }
}

// At scale 1.5 the corners lie on the outer edges of the start and stop patterns, in reading order.
TEST(PDF417Reading, CornersInReadingOrder) {
    struct Row {
        int turn;
        std::array<IntPoint, 4> corners;
    };
    // A row has 17 + 17 + 5 * 17 + 17 + 18 = 154 modules, at 3 px each 462 px, so x runs from 6 to
    // 467 behind a 6 px quiet zone. Ten rows of 9 px give y 6 to 95. The first corner belongs to
    // the symbol and not to the image: turned by 90 degrees, its top left corner lies at the
    // image's top right, (95, 6).
    const Row rows[] = {
        {0, {{{6, 6}, {467, 6}, {467, 95}, {6, 95}}}},
        {90, {{{95, 6}, {95, 467}, {6, 467}, {6, 6}}}},
        {180, {{{467, 95}, {6, 95}, {6, 6}, {467, 6}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.turn);
        const ReadOutcome outcome = ReadDib(ZintDib(TenRows("1.5", row.turn), "pdf417-corners"), Parameters(kPDF417));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        for (int i = 0; i < 4; ++i) {
            // Two pixels of tolerance are less than one 3 px module, so a corner that is a whole
            // module off fails.
            ExpectNear(outcome.records.front().corners[i], row.corners[i], 2);
        }
    }
}

// One symbol of the data table. Rows that leave out the last member get the ordinary PDF417
// symbology from its default.
struct DataRow {
    const char* name;
    std::vector<std::string> args;
    std::string value;
    std::string symbology = "55";
};

// The data of every compaction mode: NUL and high bytes kept, ECI bytes raw.
const std::vector<DataRow>& DataRows() {
    // The binary literal is split after \x80 because a hex escape takes in every hex digit that
    // follows, and the e of "end" is one. Its length of 16 is given explicitly so that the inner
    // and the final NUL are kept. The column entries cover both ends of the range PDF417 allows, 1
    // and 30, and 90 is its largest number of rows.
    static const std::vector<DataRow> rows = {
        {"binary",
         {"--binary", "--esc", "-d", "NUL\\x00inside\\xFF\\x80end\\x00"},
         std::string("NUL\0inside\xFF\x80"
                     "end\0",
                     16)},
        {"digits",
         {"-d", "12345678901234567890123456789012345678901234567890"},
         "12345678901234567890123456789012345678901234567890"},
        {"ECI 26", {"--eci=26", "-d", "Grüße ✓"}, "Grüße ✓"},
        {"structured append", {"--structapp=3,3,1234", "-d", "Part three"}, "Part three"},
        {"compact", {"--cols=3", "--secure=2", "-d", "Compact PDF417 check"}, "Compact PDF417 check", "56"},
        {"one column", {"--cols=1", "-d", "One column"}, "One column"},
        {"thirty columns", {"--cols=30", "-d", "Thirty columns wide"}, "Thirty columns wide"},
        {"ninety rows", {"--cols=2", "--rows=90", "--secure=3", "-d", "Ninety rows tall"}, "Ninety rows tall"},
    };
    return rows;
}

// Passes on the row's own symbology, without which the compact row would be drawn as ordinary
// PDF417. The content stays the last argument.
std::vector<std::string> DataArgs(const DataRow& row, int turn) {
    std::vector<std::string> extra = {"--scale=1.5", "--rotate=" + std::to_string(turn)};
    extra.insert(extra.end(), row.args.begin(), row.args.end());
    return Zint(extra, row.symbology);
}

// Upright and turned by 180 degrees.
TEST(PDF417Reading, DataOfEveryKind) {
    for (const DataRow& row : DataRows()) {
        for (const int turn : {0, 180}) {
            SCOPED_TRACE(std::string(row.name) + " turned " + std::to_string(turn));
            const ReadOutcome outcome = ReadDib(ZintDib(DataArgs(row, turn), "pdf417-data"), Parameters(kPDF417));
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            EXPECT_EQ(outcome.records.front().value, row.value);
            EXPECT_EQ(outcome.records.front().confidence, 100);
        }
    }
}

// Every error-correction level reads with nothing corrected.
TEST(PDF417Reading, EveryLevel) {
    for (int level = 0; level <= 8; ++level) {
        SCOPED_TRACE(level);
        // Level n adds 2^(n+1) check codewords, so level 8 needs 512. Four columns hold at most 4
        // * 90 = 360, too few for it, while six hold 540 and leave 28 for the data. Level 7 with
        // its 256 still fits into four columns.
        const std::vector<uint8_t> dib =
            ZintDib(Zint({"--scale=1.5", level == 8 ? "--cols=6" : "--cols=4", "--secure=" + std::to_string(level),
                          "-d", "Level L of error correction"}),
                    "pdf417-level");
        const ReadOutcome outcome = ReadDib(dib, Parameters(kPDF417));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, "Level L of error correction");
        EXPECT_EQ(outcome.records.front().confidence, 100);
        // The fifth cell must follow the level through the loop, which shows that it is read from
        // the symbol and not fixed.
        EXPECT_EQ(outcome.records.front().cells[4], level);
    }
}

// A symbol that starts with reader initialisation (921) gives no result.
TEST(PDF417Reading, ReaderInitialisationGivesNothing) {
    const ReadOutcome outcome =
        ReadDib(ZintDib(Zint({"--scale=1.5", "--init", "-d", "INIT"}), "pdf417-init"), Parameters(kPDF417));
    // Declining such a symbol is not an error: the call succeeds and the list is simply empty.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
}

// Level 3 gives this symbol 16 check codewords. That is the k against which the two painting tests
// below measure their damage.
std::vector<uint8_t> PaintedCodewords() {
    return ZintDib(Zint({"--scale=1.5", "--cols=5", "--rows=10", "--secure=3", "-d", "Painted codewords test"}),
                   "pdf417-painted");
}

// Ink over modules 0-15 of data column 3 (x 210..257) in the first n rows (9 px each from y 6) makes n erasures: the
// plain corrector takes up to k/2 of them as errors, more go through the erasure corrector.
TEST(PDF417Reading, PaintedCodewordsBecomeErasures) {
    const std::vector<uint8_t> symbol = PaintedCodewords();
    const int width = Solvaren::Test::HeaderOf(symbol).biWidth;
    const int height = Solvaren::Test::HeaderOf(symbol).biHeight;
    struct Row {
        int rows;
        int confidence;
    };
    // With 16 check codewords the plain corrector reaches 8. The row with 0 is the control,
    // redrawn without added ink; 4 and 8 stay within that reach and 10 goes beyond it. Confidence
    // does not simply fall as damage grows: 10 erasures are expected at 70, above the 50 for 8.
    for (const Row& row : {Row{0, 100}, Row{4, 80}, Row{8, 50}, Row{10, 70}}) {
        SCOPED_TRACE(row.rows);
        const std::vector<uint8_t> dib = Solvaren::Test::InkDib(width, height, [&](int x, int y) {
            // Data column 3 starts after a 6 px quiet zone and four 17-module groups (start
            // pattern, left indicator, two data columns): 6 + 4 * 51 = 210. Ink is only added, so
            // whatever was dark stays dark. For 4 rows the band covers y 6 to 41.
            return (x >= 210 && x <= 257 && y >= 6 && y < 6 + 9 * row.rows) || Solvaren::Test::DibIsDark(symbol, x, y);
        });
        const ReadOutcome outcome = ReadDib(dib, Parameters(kPDF417));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, "Painted codewords test");
        EXPECT_EQ(outcome.records.front().confidence, row.confidence);
    }
}

// With data columns 3 and 4 painted in every row nothing corrects, and no result comes back either way.
TEST(PDF417Reading, TwoPaintedColumnsGiveNothing) {
    const std::vector<uint8_t> symbol = PaintedCodewords();
    // The band from 210 to 308 covers column 3 and modules 0 to 15 of column 4. Over ten rows that
    // spoils 20 codewords, more than the 16 check codewords can restore.
    const std::vector<uint8_t> dib = Solvaren::Test::InkDib(
        Solvaren::Test::HeaderOf(symbol).biWidth, Solvaren::Test::HeaderOf(symbol).biHeight,
        [&](int x, int y) { return (x >= 210 && x <= 308) || Solvaren::Test::DibIsDark(symbol, x, y); });
    for (const bool undecoded : {false, true}) {
        SCOPED_TRACE(undecoded);
        ReaderParameters parameters = Parameters(kPDF417);
        // Asking for undecoded results makes no difference for this symbol, so the expected list
        // is empty in both passes.
        parameters.ReportUndecodedBarcodes = undecoded;
        const ReadOutcome outcome = ReadDib(dib, parameters);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
    }
}

// The symbol's left part cut off: located from its stop pattern, the left corners extrapolated outside the image.
TEST(PDF417Reading, LeftPartCutOff) {
    // Level 5 provides 64 check codewords. The cut costs two codewords in each of the ten rows, 20
    // in all, which leaves plenty of room for correction.
    const std::vector<uint8_t> symbol =
        ZintDib(Zint({"--scale=2", "--cols=8", "--rows=10", "--secure=5", "-d", "Left part cut off"}), "pdf417-cut");
    const int width = Solvaren::Test::HeaderOf(symbol).biWidth;
    const int height = Solvaren::Test::HeaderOf(symbol).biHeight;
    // Modules are 4 px wide and the quiet zone is 8 px, so cutting 248 px removes 60 modules: the
    // start pattern, the left indicator, the first data column and 9 of the 17 modules of the
    // second.
    const ReadOutcome outcome =
        ReadDib(Solvaren::Test::CropDib(symbol, 248, 0, width - 248, height), Parameters(kPDF417));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const auto& r = outcome.records.front();
    EXPECT_EQ(r.value, "Left part cut off");
    // The lost codewords have to be corrected, so full confidence would be wrong here.
    EXPECT_LT(r.confidence, 100);
    // The symbol's left edge was at x = 8, which becomes 8 - 248 = -240 after the crop. Corners 0
    // and 3 are the two on the left, and 8 px of tolerance is two modules.
    EXPECT_NEAR(r.corners[0].x, -240, 8);
    EXPECT_NEAR(r.corners[3].x, -240, 8);
}

// Flipped top to bottom, side by side, and turned by angles off the quarter turns.
TEST(PDF417Reading, FlippedPairedAndTurned) {
    const std::vector<uint8_t> ten = ZintDib(TenRows("1.5", 0), "pdf417-ten");
    // A horizontal flip followed by half a turn equals a vertical flip. Each row still reads from
    // left to right, but the rows now run from bottom to top.
    const std::vector<uint8_t> flipped = Solvaren::Test::RotateDib(Solvaren::Test::FlipDibHorizontally(ten), 180);
    const ReadOutcome flippedOutcome = ReadDib(flipped, Parameters(kPDF417));
    ASSERT_EQ(flippedOutcome.records.size(), 1u) << Describe(flippedOutcome);
    EXPECT_EQ(flippedOutcome.records.front().value, "PDF417 ten rows");

    const std::vector<uint8_t> other =
        ZintDib(Zint({"--scale=1.5", "--cols=4", "-d", "The other symbol"}), "pdf417-other");
    const ReadOutcome pair = ReadDib(Solvaren::Test::DibsSideBySide({ten, other}, 30), Parameters(kPDF417));
    ASSERT_EQ(pair.records.size(), 2u) << Describe(pair);
    // Sorted before comparing, so the test does not depend on which of the two symbols is reported
    // first.
    std::vector<std::string> values{pair.records[0].value, pair.records[1].value};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"PDF417 ten rows", "The other symbol"}));

    // The angled turns use scale 2, where modules are 4 px wide instead of the 3 px of the symbol
    // above.
    const std::vector<uint8_t> large = ZintDib(TenRows("2", 0), "pdf417-ten-2");
    for (const double degrees : {30.0, -30.0, 135.0}) {
        SCOPED_TRACE(degrees);
        const ReadOutcome turned = ReadDib(Solvaren::Test::RotateDibByDegrees(large, degrees), Parameters(kPDF417));
        ASSERT_EQ(turned.records.size(), 1u) << Describe(turned);
        EXPECT_EQ(turned.records.front().value, "PDF417 ten rows");
    }
}

// A compact symbol turned onto the diagonals, where a step along the rows is longer than a pixel.
TEST(PDF417Reading, CompactOnTheDiagonals) {
    const std::vector<uint8_t> compact =
        ZintDib(Zint({"--scale=2", "--cols=3", "--secure=2", "-d", "Compact PDF417 check"}, "56"), "pdf417-compact-2");
    for (const double degrees : {45.0, -45.0, 135.0, -135.0}) {
        SCOPED_TRACE(degrees);
        const ReadOutcome turned = ReadDib(Solvaren::Test::RotateDibByDegrees(compact, degrees), Parameters(kPDF417));
        ASSERT_EQ(turned.records.size(), 1u) << Describe(turned);
        EXPECT_EQ(turned.records.front().value, "Compact PDF417 check");
        // Full confidence is demanded even on the diagonals, so a reading that succeeds only
        // through error correction fails here.
        EXPECT_EQ(turned.records.front().confidence, 100);
    }
}

// Light bars on dark read with ink colour 2 only; dark bars on light not with it.
TEST(PDF417Reading, InkColours) {
    struct Row {
        const char* name;
        bool reverse;
        int inkColor;
        bool reads;
    };
    // All four pairings of polarity and ink colour are listed, so a reader that ignored InkColor
    // would fail in the two rows that expect nothing.
    for (const Row& row : {Row{"reversed, ink 2", true, 2, true}, Row{"reversed, ink 1", true, 1, false},
                           Row{"plain, ink 2", false, 2, false}, Row{"plain, ink 1", false, 1, true}}) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = TenRows("1.5", 0);
        if (row.reverse) {
            args.push_back("--reverse");
        }
        ReaderParameters parameters = Parameters(kPDF417);
        parameters.InkColor = row.inkColor;
        const ReadOutcome outcome = ReadDib(ZintDib(args, "pdf417-ink"), parameters);
        EXPECT_EQ(outcome.status, 0);
        if (row.reads) {
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            EXPECT_EQ(outcome.records.front().value, "PDF417 ten rows");
        } else {
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

// Rendered grey (4 px modules, blur and noise), binarised by the engine and read.
TEST(PDF417Reading, GreyRendering) {
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 4;
    options.sigma = 1.0;
    options.noise = 0.05;
    const Solvaren::Test::GreyImage grey = Solvaren::Test::RenderGreyZint(
        {"-b", "55", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"}, "pdf417-grey", options);
    // The rendering is written to a file so that the engine and zxing judge the same pixels, noise
    // included.
    const std::string path = Solvaren::Test::WriteGreyBmp(grey, "pdf417-grey");
    const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
    // A BMP file begins with a 14-byte file header. Skipping it leaves the bytes from the info
    // header onwards, which is the DIB that ReadDib takes.
    const ReadOutcome outcome = ReadDib(std::vector<uint8_t>(file.begin() + 14, file.end()), Parameters(kPDF417));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.records.front().value, "PDF417 ten rows");
    // The peer's reading shows that blur and noise left the symbol legible, so a failure of the
    // engine alone points to the engine.
    const std::vector<Solvaren::Test::ZxingSymbol> peer = Solvaren::Test::ZxingRead(path, "PDF417");
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_EQ(peer.front().bytes, "PDF417 ten rows");
}

// libzxing reads the same bytes from every image of the data table, the levels and the quarter turns.
TEST(PDF417Reading, PeerReadsTheSameBytes) {
    std::vector<std::vector<std::string>> images;
    for (const DataRow& row : DataRows()) {
        images.push_back(DataArgs(row, 0));
    }
    // The lowest, a middle and the highest level, with six columns for level 8 for the same reason
    // as in EveryLevel.
    for (const int level : {0, 4, 8}) {
        images.push_back(Zint({"--scale=1.5", level == 8 ? "--cols=6" : "--cols=4", "--secure=" + std::to_string(level),
                               "-d", "Level L of error correction"}));
    }
    for (const int turn : {90, 270}) {
        images.push_back(TenRows("1.5", turn));
    }
    for (const auto& args : images) {
        // The last argument is the encoded text in all of these lists, so it names the image in a
        // failure message.
        SCOPED_TRACE(args.back());
        const std::string bmp = Solvaren::Test::ZintBmp(args, "pdf417-peer");
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(bmp);
        const ReadOutcome outcome = ReadDib(std::vector<uint8_t>(file.begin() + 14, file.end()), Parameters(kPDF417));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        const std::vector<Solvaren::Test::ZxingSymbol> peer = Solvaren::Test::ZxingRead(bmp, "PDF417");
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_EQ(peer.front().format, "PDF417");
        // The two readers are compared with each other and not with the table. That the bytes are
        // the right ones is established by the tests above, which check the same content against
        // fixed values.
        EXPECT_EQ(peer.front().bytes, outcome.records.front().value);
    }
}

}} // namespace
