#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PeerReaders.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;
using Corners = std::array<IntPoint, 4>;

constexpr uint64_t kMicroQR = Solvaren::kTypeMicroQrCode;

std::vector<std::string> Zint(const std::vector<std::string>& extra) {
    return Solvaren::Test::Joined({"-b", "97", "--quietzones", "--scale=4"}, extra);
}

struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string value;
};

// Every symbol number, all four masks, each mode and the largest content.
std::vector<Row> Rows() {
    std::vector<Row> rows{{"M1", Zint({"-d", "12345"}), "12345"}};
    for (const auto& [version, level] :
         std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}, {4, 3}}) {
        rows.push_back({"M" + std::to_string(version) + " level " + std::to_string(level),
                        Zint({"--vers=" + std::to_string(version), "--secure=" + std::to_string(level), "-d", "12345"}),
                        "12345"});
    }
    rows.push_back({"M2-M alphanumeric ending on the last bit", Zint({"-d", "ABC12"}), "ABC12"});
    for (int mask = 0; mask < 4; ++mask) {
        rows.push_back({"M3-M mask " + std::to_string(mask),
                        Zint({"--vers=3", "--mask=" + std::to_string(mask), "-d", "MQR3"}), "MQR3"});
    }
    rows.push_back({"M4-Q", Zint({"--vers=4", "-d", "Micro QR!"}), "Micro QR!"});
    rows.push_back({"M3-M kanji as Shift JIS", Zint({"-d", "漢字"}), "\x8A\xBF\x8E\x9A"});
    rows.push_back({"M3-M bytes", Zint({"--binary", "--esc", "-d", "A\\x00\\xFF"}), std::string("A\0\xFF", 3)});
    rows.push_back({"M4-L 35 digits", Zint({"--vers=4", "--secure=1", "-d", "12345678901234567890123456789012345"}),
                    "12345678901234567890123456789012345"});
    return rows;
}

// Each symbol upright and in quarter turns: one Micro QR result with its value, confidence 100 and the skew of the
// turn (a first row running straight up comes out as 89).
TEST(MicroQRReading, SymbolsAndQuarterTurns) {
    const std::vector<int> turns =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{0, 90} : std::vector<int>{0, 90, 180, 270};
    for (const Row& row : Rows()) {
        for (const int turn : turns) {
            SCOPED_TRACE(row.name + ", turned " + std::to_string(turn));
            std::vector<std::string> args = row.args;
            args.insert(args.begin(), "--rotate=" + std::to_string(turn));
            const ReadOutcome outcome = ReadDib(ZintDib(args, "mqr-sweep"), Parameters(kMicroQR));
            ASSERT_EQ(outcome.status, 0);
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            const auto& r = outcome.records.front();
            EXPECT_EQ(r.name, "Micro QR");
            EXPECT_EQ(r.type, kMicroQR);
            EXPECT_EQ(r.value, row.value);
            EXPECT_EQ(r.skew, turn == 0 ? 0 : turn == 90 ? 270 : turn == 180 ? 180 : 89);
            // The corner module opposite the finder of this symbol is light: its refined corner lands on the ink
            // of the next module inwards, one module off. Turned half round the coordinates truncate towards the
            // error, and the first corner set decodes with corrections instead of failing on to the traced corner.
            const bool refinedOneModuleOff = row.name == "M4-Q" && turn == 180;
            EXPECT_EQ(r.confidence, refinedOneModuleOff ? 62 : 100);
        }
    }
}

// The upright M1 spans 16..103 at 8 px modules behind a 16 px quiet zone.
TEST(MicroQRReading, CornersOfTheMoneSymbol) {
    const ReadOutcome outcome = ReadDib(ZintDib(Zint({"-d", "12345"}), "mqr-m1"), Parameters(kMicroQR));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.records.front().corners,
              (Corners{IntPoint(16, 16), IntPoint(103, 16), IntPoint(103, 103), IntPoint(16, 103)}));
}

// zxing-cpp reads the same bytes from every symbol (Shift JIS for kanji on both sides).
TEST(MicroQRReading, ZxingAgrees) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const std::string bmp = Solvaren::Test::ZintBmp(row.args, "mqr-peer");
        const std::vector<Solvaren::Test::ZxingSymbol> read = Solvaren::Test::ZxingRead(bmp, "MicroQRCode");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.front().format, "MicroQRCode");
        EXPECT_EQ(read.front().bytes, row.value);
    }
}

// The mirror image decodes with the last corner set: P0, P3, P2, P1 of the trace.
TEST(MicroQRReading, MirroredSymbol) {
    const std::vector<uint8_t> mirrored = Solvaren::Test::FlipDibHorizontally(ZintDib(Zint({"-d", "12345"}), "mqr-m1"));
    const ReadOutcome outcome = ReadDib(mirrored, Parameters(kMicroQR));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const auto& r = outcome.records.front();
    EXPECT_EQ(r.value, "12345");
    EXPECT_EQ(r.corners, (Corners{IntPoint(103, 16), IntPoint(16, 16), IntPoint(16, 103), IntPoint(103, 103)}));
}

// Light modules on dark read with ink colour 2 only.
TEST(MicroQRReading, ReversedSymbolReadsWithInkColourTwo) {
    const std::vector<uint8_t> dib = ZintDib(Zint({"--reverse", "-d", "12345"}), "mqr-reverse");
    for (const int inkColor : {1, 2}) {
        SCOPED_TRACE(inkColor);
        ReaderParameters parameters = Parameters(kMicroQR);
        parameters.InkColor = inkColor;
        const ReadOutcome outcome = ReadDib(dib, parameters);
        EXPECT_EQ(outcome.status, 0);
        if (inkColor == 2) {
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            EXPECT_EQ(outcome.records.front().value, "12345");
            EXPECT_EQ(outcome.records.front().confidence, 100);
        } else {
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

// The M1 with the modules of rows 1 to 10, columns 9 and 10 painted white (timing and format cells stay): traced
// but not decoded, reported only when undecoded results are asked for, at the traced corners.
TEST(MicroQRReading, UndecodedSymbolOnlyWhenAskedFor) {
    const std::vector<uint8_t> m1 = ZintDib(Zint({"-d", "12345"}), "mqr-m1");
    const std::vector<uint8_t> painted = Solvaren::Test::InkDib(120, 120, [&m1](int x, int y) {
        return !(x >= 88 && x <= 103 && y >= 24 && y <= 103) && Solvaren::Test::DibIsDark(m1, x, y);
    });
    ReaderParameters parameters = Parameters(kMicroQR);
    EXPECT_TRUE(ReadDib(painted, parameters).records.empty());
    parameters.ReportUndecodedBarcodes = true;
    Solvaren::Test::ExpectOneUndecoded(ReadDib(painted, parameters),
                                       {IntPoint(16, 16), IntPoint(103, 16), IntPoint(103, 103), IntPoint(16, 103)});
}

}} // namespace
