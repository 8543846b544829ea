#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PeerReaders.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using namespace Solvaren::Test;

constexpr uint64_t kDataMatrix = Solvaren::kTypeDataMatrix;

std::vector<std::string> Zint(const std::vector<std::string>& extra) {
    return Joined({"-b", "71", "--quietzones", "--scale=2"}, extra);
}

// A BMP file's DIB: the bytes after its 14-byte file header.
std::vector<uint8_t> DibOfFile(const std::string& path) {
    const std::vector<uint8_t> file = ReadFileBytes(path);
    return {file.begin() + 14, file.end()};
}

std::string SizeText(int version) {
    return std::string("A") + (version < 10 ? "0" : "") + std::to_string(version);
}

// One clean DataMatrix symbol read through the reading API: its value bytes at confidence 100.
void ExpectOneSymbol(const ReadOutcome& outcome, const std::string& value) {
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const auto& r = outcome.records.front();
    EXPECT_EQ(r.name, "DataMatrix");
    EXPECT_EQ(r.type, kDataMatrix);
    EXPECT_EQ(r.value, value);
    EXPECT_EQ(r.confidence, 100);
}

// The libzxing peer reads the file as one DataMatrix symbol of these bytes.
void ExpectZxingReads(const std::string& path, const std::string& value) {
    const auto symbols = ZxingRead(path, "DataMatrix");
    ASSERT_EQ(symbols.size(), 1u) << "zxing";
    EXPECT_EQ(symbols.front().format, "DataMatrix");
    EXPECT_EQ(symbols.front().bytes, value) << "zxing";
}

// Value bytes of the encodation schemes, macros, FNC1 and structured append, read through the API and by the peers
// where they give the bytes themselves (dmtxread prints its own bytes for FNC1 and structured append, and reads no
// zint 144 x 144 symbol). dmtxread's codeword listing shows how zint encoded the macro and structured-append rows.
TEST(DataMatrixReading, ValueBytesOfEachKindOfData) {
    std::string numbers;
    for (int i = 1; i <= 500; ++i) {
        numbers += (i > 1 ? " " : "") + std::to_string(i);
    }
    ASSERT_EQ(numbers.size(), 1891u);
    struct Row {
        const char* name;
        std::vector<std::string> zint;
        std::string value;
        bool dmtxread;
        std::vector<int> leadingCodewords;
    };
    const std::vector<Row> rows = {
        {"gs1",
         {"--gs1", "-d", "[01]09501101530003[10]AB1[21]XY"},
         "0109501101530003"
         "10AB1\x1D"
         "21XY",
         false,
         {}},
        // The 05 macro is codeword 236 alone; its header and trailer come from the reader.
        {"macro-05",
         {"--square", "--esc", "-d", "[)>\\R05\\GABC\\R\\E"},
         "[)>\x1E"
         "05\x1D"
         "ABC\x1E\x04",
         true,
         {236}},
        // The header: 233, position 2 of 3 (0x1E), the file identification; then an EDIFACT latch.
        {"structured-append",
         {"--square", "--structapp=2,3,1001", "-d", "PART2"},
         "PART2",
         false,
         {233, 30, 1, 1, 240}},
        {"binary",
         {"--square", "--binary", "--esc", "-d", "\\x00\\xFFAB\\x80"},
         std::string("\0\xFF"
                     "AB\x80",
                     5),
         true,
         {}},
        {"final-nul", {"--square", "--binary", "--esc", "-d", "AB\\x00"}, std::string("AB\0", 3), true, {}},
        {"latin1",
         {"--square", "-d", "Grüße"},
         "Gr\xFC\xDF"
         "e",
         true,
         {}},
        {"c40-1891-bytes", {"--vers=24", "-d", numbers}, numbers, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = ZintBmp(Zint(row.zint), std::string("dm-value-") + row.name);
        ExpectOneSymbol(ReadDib(DibOfFile(path), Parameters(kDataMatrix)), row.value);
        ExpectZxingReads(path, row.value);
        if (row.dmtxread) {
            EXPECT_EQ(DmtxRead(path), row.value) << "dmtxread";
        }
        if (!row.leadingCodewords.empty()) {
            std::vector<int> codewords = DmtxReadCodewords(path);
            codewords.resize(std::min(codewords.size(), row.leadingCodewords.size()));
            EXPECT_EQ(codewords, row.leadingCodewords) << "dmtxread -c";
        }
    }
}

// Every size upright through the API, and read by both peers (dmtxread reads no zint 144 x 144 symbol).
TEST(DataMatrixReading, PeersReadEverySize) {
    std::vector<int> versions;
    for (int version = 1; version <= 30; ++version) {
        // The sanitizer build reads one size of each shape and the largest.
        if (!kSanitizerBuild || version == 1 || version == 24 || version == 25) {
            versions.push_back(version);
        }
    }
    for (const int version : versions) {
        SCOPED_TRACE(version);
        const std::string path = ZintBmp(Zint({"--vers=" + std::to_string(version), "-d", SizeText(version)}),
                                         "dm-size-" + std::to_string(version));
        ExpectOneSymbol(ReadDib(DibOfFile(path), Parameters(kDataMatrix)), SizeText(version));
        ExpectZxingReads(path, SizeText(version));
        if (version != 24) {
            EXPECT_EQ(DmtxRead(path), SizeText(version)) << "dmtxread";
        }
    }
}

// Light modules on dark read with ink colour 2 and give no result with ink colour 1 (zxing 1.4 reads no reversed
// symbol; dmtxread reads them but zint's 144 x 144).
TEST(DataMatrixReading, ReversedSymbolsReadWithInkColourTwo) {
    for (const int version : {1, 10, 24, 30}) {
        SCOPED_TRACE(version);
        const std::string path =
            ZintBmp(Zint({"--vers=" + std::to_string(version), "--reverse", "-d", SizeText(version)}),
                    "dm-reverse-" + std::to_string(version));
        const std::vector<uint8_t> dib = DibOfFile(path);
        ReaderParameters parameters = Parameters(kDataMatrix);
        parameters.InkColor = 2;
        ExpectOneSymbol(ReadDib(dib, parameters), SizeText(version));
        parameters.InkColor = 1;
        const ReadOutcome dark = ReadDib(dib, parameters);
        EXPECT_EQ(dark.status, 0);
        EXPECT_TRUE(dark.records.empty()) << Describe(dark);
        if (version != 24) {
            EXPECT_EQ(DmtxRead(path), SizeText(version)) << "dmtxread";
        }
    }
}

// libdmtx's writer in each of its encodation schemes, thresholded to 1 bit: the API and both peers read the text.
TEST(DataMatrixReading, DmtxwriteSymbolsOfEveryScheme) {
    const std::string text = "HELLO WORLD 12345 ABCDE";
    for (const char* scheme : {"a", "c", "t", "x", "e", "8"}) {
        SCOPED_TRACE(scheme);
        const std::string path =
            DmtxWriteBmp(text, {"-e", scheme, "-d", "4", "-m", "16"}, std::string("dm-dmtxwrite-") + scheme);
        ExpectOneSymbol(ReadDib(DibOfFile(path), Parameters(kDataMatrix)), text);
        ExpectZxingReads(path, text);
        EXPECT_EQ(DmtxRead(path), text) << "dmtxread";
    }
}

// The two writers place the 144 x 144 symbol's check codewords in different orders; each peer reads one of them,
// the API both.
TEST(DataMatrixReading, LargestSymbolOfBothWriters) {
    const std::string fromDmtx = DmtxWriteBmp("A24", {"-s", "144x144", "-d", "4", "-m", "16"}, "dm-dmtxwrite-144");
    ExpectOneSymbol(ReadDib(DibOfFile(fromDmtx), Parameters(kDataMatrix)), "A24");
    EXPECT_EQ(DmtxRead(fromDmtx), "A24");
    EXPECT_TRUE(ZxingRead(fromDmtx, "DataMatrix").empty()) << "zxing 1.4 tries zint's order only";

    const std::string fromZint = ZintBmp(Zint({"--vers=24", "-d", "A24"}), "dm-zint-144");
    ExpectOneSymbol(ReadDib(DibOfFile(fromZint), Parameters(kDataMatrix)), "A24");
    ExpectZxingReads(fromZint, "A24");
    EXPECT_EQ(DmtxRead(fromZint), "") << "dmtxread tries its own order only";
}

// A 32 x 32 symbol whose data area (inside the finder and the timing sides) is painted white is located but not
// decoded: with undecoded results asked for it gives results of type 0 and confidence 30 around the symbol, and
// nothing otherwise.
TEST(DataMatrixReading, UndecodedSymbolOnlyWhenAskedFor) {
    const std::vector<uint8_t> symbol = ZintDib(Zint({"--vers=10", "-d", "A10"}), "dm-undecoded-32");
    // Modules of 4 px after a quiet zone of one module: the ink spans 4..131, the data area 8..127.
    const std::vector<uint8_t> dib = InkDib(136, 136, [&symbol](int x, int y) {
        const bool painted = x >= 8 && x <= 127 && y >= 8 && y <= 127;
        return !painted && DibIsDark(symbol, x, y);
    });
    ReaderParameters parameters = Parameters(kDataMatrix);
    const ReadOutcome plain = ReadDib(dib, parameters);
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.records.empty()) << Describe(plain);

    parameters.ReportUndecodedBarcodes = true;
    const ReadOutcome outcome = ReadDib(dib, parameters);
    EXPECT_EQ(outcome.status, 0);
    ASSERT_FALSE(outcome.records.empty());
    const std::array<IntPoint, 4> ink{IntPoint(4, 4), IntPoint(131, 4), IntPoint(131, 131), IntPoint(4, 131)};
    for (const auto& r : outcome.records) {
        SCOPED_TRACE(Describe(outcome));
        EXPECT_EQ(r.name, "");
        EXPECT_EQ(r.type, 0u);
        EXPECT_EQ(r.confidence, 30);
        EXPECT_TRUE(r.value.empty());
        // The undecoded corners lie a few pixels outside the ink, in the upright order.
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_LE(std::abs(r.corners[k].x - ink[k].x), 4) << k;
            EXPECT_LE(std::abs(r.corners[k].y - ink[k].y), 4) << k;
        }
    }
}

// The finder scans every eighth row in chunks of 16 pixels, and the last chunk of a row can reach into the next
// one. An 18 x 18 symbol of 3 px modules stands at sixteen left offsets and eight top offsets: the finder's left
// edge must never be taken up from the row above and then be missing from its own scan row. The margins stay
// outside the border rows and column that hold no edges (2 px above and below, 1 px on the left).
TEST(DataMatrixReading, SymbolReadsAtEveryOffsetInTheRow) {
    const std::string text = "EDIFACTEDIFACT";
    const std::vector<uint8_t> symbol = ZintDib({"-b", "71", "--vers=5", "--scale=1.5", "-d", text}, "dm-offsets");
    constexpr int kSide = 54;
    for (int left = 2; left <= 17; ++left) {
        for (int top = 3; top <= 10; ++top) {
            SCOPED_TRACE("left " + std::to_string(left) + ", top " + std::to_string(top));
            const std::vector<uint8_t> placed = CropDib(symbol, -left, -top, left + kSide + 8, top + kSide + 3);
            ExpectOneSymbol(ReadDib(placed, Parameters(kDataMatrix)), text);
        }
    }
}

// How close to each image edge a symbol of 8 px modules reads, in each rotation: 12 px of white all round but on
// one side, which keeps 0 to 3 px. An edge of the finder lies on the background pixel next to the ink, and its
// plane holds no edge in the outermost column on either side nor in the two outermost rows at top and bottom, so
// a solid side needs 2 px to a vertical image edge and 3 px to a horizontal one. An alternating side may touch
// the edge, except where a solid side runs into it from the end that the side location finds by a background
// run: that run must begin inside the image (the first side's top end when upright, the second side's far end
// when the trace reaches the vertex last), so there it needs 1 px.
TEST(DataMatrixReading, SmallestMarginToEachImageEdge) {
    const std::string text = "DM-offset-test";
    constexpr int kSide = 128;
    constexpr int kPad = 12;
    struct Row {
        int rotation;
        std::array<int, 4> smallest; // left, right, top, bottom
    };
    // The L: left and bottom upright; zint's symbol turns clockwise.
    const Row rows[] = {{0, {2, 1, 1, 3}}, {90, {2, 0, 3, 0}}, {180, {1, 2, 3, 1}}, {270, {0, 2, 0, 3}}};
    const char* names[] = {"left", "right", "top", "bottom"};
    for (const Row& row : rows) {
        const std::string rotation = std::to_string(row.rotation);
        const std::vector<uint8_t> turned =
            ZintDib({"-b", "71", "--scale=4", "--rotate=" + rotation, "-d", text}, "dm-edge-margins-" + rotation);
        ASSERT_EQ(HeaderOf(turned).biWidth, kSide);
        for (int edge = 0; edge < 4; ++edge) {
            for (int margin = 0; margin <= 3; ++margin) {
                SCOPED_TRACE("rotation " + rotation + ", " + names[edge] + " margin " + std::to_string(margin));
                const int left = edge == 0 ? margin : kPad;
                const int top = edge == 2 ? margin : kPad;
                const int width = left + kSide + (edge == 1 ? margin : kPad);
                const int height = top + kSide + (edge == 3 ? margin : kPad);
                const ReadOutcome outcome =
                    ReadDib(CropDib(turned, -left, -top, width, height), Parameters(kDataMatrix));
                if (margin >= row.smallest[static_cast<std::size_t>(edge)]) {
                    ExpectOneSymbol(outcome, text);
                } else {
                    EXPECT_EQ(outcome.status, 0);
                    EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
                }
            }
        }
    }
}

// Modules of 2 px (zint's --scale=1): each alternating side's scan lines start on the symbol's outermost pixels,
// so the first module is two pixels of its line and must count as a module, not as a one-pixel speck. A symbol
// this small, located again by the later passes, still gives one result. Margins of 8 px.
TEST(DataMatrixReading, SymbolsOfTwoPixelModules) {
    for (const int version : {1, 3, 10, 16, 24, 27, 30}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> symbol =
            ZintDib({"-b", "71", "--scale=1", "--vers=" + std::to_string(version), "-d", SizeText(version)},
                    "dm-two-pixel-" + std::to_string(version));
        const int width = HeaderOf(symbol).biWidth;
        const int height = std::abs(HeaderOf(symbol).biHeight);
        const std::vector<uint8_t> placed = CropDib(symbol, -8, -8, width + 16, height + 16);
        ExpectOneSymbol(ReadDib(placed, Parameters(kDataMatrix)), SizeText(version));
    }
}

}} // namespace
