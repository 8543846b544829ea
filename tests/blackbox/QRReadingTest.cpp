#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;

constexpr uint64_t kQRCode = Solvaren::kTypeQrCode;

std::vector<std::string> Zint(const std::vector<std::string>& extra) {
    return Solvaren::Test::Joined({"-b", "58", "--quietzones", "--scale=4"}, extra);
}

// Versions, levels and quarter turns: one result each, its text, confidence 100 and the skew of the turn (at 270
// degrees A lies below B on one vertical, where the angle comes out a hair under 90).
TEST(QRReading, VersionsLevelsAndTurns) {
    const std::vector<int> versions = Solvaren::Test::kSanitizerBuild
                                          ? std::vector<int>{1, 7, 40}
                                          : std::vector<int>{1, 2, 6, 7, 10, 14, 21, 27, 33, 40};
    const std::vector<int> levels =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{1} : std::vector<int>{1, 2, 3, 4};
    const std::vector<int> turns =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{0} : std::vector<int>{0, 90, 180, 270};
    for (const int version : versions) {
        for (const int level : levels) {
            for (const int turn : turns) {
                const std::string text =
                    "Q" + std::to_string(version) + "-" + std::to_string(level) + "-" + std::to_string(turn);
                SCOPED_TRACE(text);
                const std::vector<uint8_t> dib =
                    ZintDib(Zint({"--vers=" + std::to_string(version), "--secure=" + std::to_string(level),
                                  "--rotate=" + std::to_string(turn), "-d", text}),
                            "qr-sweep");
                const ReadOutcome outcome = ReadDib(dib, Parameters(kQRCode));
                ASSERT_EQ(outcome.status, 0);
                ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
                const auto& r = outcome.records.front();
                EXPECT_EQ(r.name, "QR Code");
                EXPECT_EQ(r.type, kQRCode);
                EXPECT_EQ(r.value, text);
                // A finder-like patch of data 8 modules right of the real bottom-left finder fails the contour
                // check, but its hits pass the group step, and with five locators the refinement keeps every one
                // that fits the template better than 0.95 (the patch: 0.39). Its triple with the two top finders is
                // the more compact one: the symbol decodes through it, with corrections, at the locator sampler over
                // the refined corners, whose top edge is level.
                if (text == "Q27-1-0") {
                    EXPECT_EQ(r.confidence, 73);
                    EXPECT_EQ(r.skew, 0);
                    continue;
                }
                EXPECT_EQ(r.confidence, 100);
                EXPECT_EQ(r.skew, turn == 0 ? 0 : turn == 90 ? 270 : turn == 180 ? 180 : 89);
            }
        }
    }
}

// Every data mask reads.
TEST(QRReading, EveryMask) {
    for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(mask);
        const std::vector<uint8_t> dib = ZintDib(Zint({"--mask=" + std::to_string(mask), "-d", "MASKED"}), "qr-mask");
        const ReadOutcome outcome = ReadDib(dib, Parameters(kQRCode));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, "MASKED");
    }
}

// A located symbol whose data does not correct is reported only when undecoded results are asked for: no name,
// type 0, confidence 30 and the corners A, B, D, C as the finders gave them.
TEST(QRReading, UndecodedSymbolOnlyWhenAskedFor) {
    const std::vector<uint8_t> dib = Solvaren::Test::QRHelloWithDataPainted();
    ReaderParameters parameters = Parameters(kQRCode);
    EXPECT_TRUE(ReadDib(dib, parameters).records.empty());
    parameters.ReportUndecodedBarcodes = true;
    Solvaren::Test::ExpectOneUndecoded(ReadDib(dib, parameters),
                                       {IntPoint(32, 32), IntPoint(199, 32), IntPoint(199, 199), IntPoint(32, 199)});
}

TEST(QRReading, TwoSymbolsSideBySide) {
    const std::vector<uint8_t> dib = Solvaren::Test::DibsSideBySide(
        {ZintDib(Zint({"-d", "LEFT"}), "qr-left"), ZintDib(Zint({"-d", "RIGHT"}), "qr-right")}, 40);
    const ReadOutcome outcome = ReadDib(dib, Parameters(kQRCode));
    ASSERT_EQ(outcome.records.size(), 2u) << Describe(outcome);
    std::vector<std::string> values{outcome.records[0].value, outcome.records[1].value};
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"LEFT", "RIGHT"}));
}

// Light modules on dark read with ink colour 2 only; dark on light with 0 and 1. Also without a quiet zone at
// 2 px modules, where the finders touch x = 0 and y = 0 and their contours and cross scans run along the edges.
TEST(QRReading, InkColours) {
    struct Case {
        const char* name;
        bool reverse;
        int inkColor;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"upright, ink 0", false, 0, true},  {"upright, ink 1", false, 1, true}, {"upright, ink 2", false, 2, false},
        {"reversed, ink 1", true, 1, false}, {"reversed, ink 2", true, 2, true},
    };
    const std::vector<std::vector<std::string>> symbols{Zint({"-d", "HELLO"}), {"-b", "58", "-d", "HELLO"}};
    for (const std::vector<std::string>& symbol : symbols) {
        SCOPED_TRACE(symbol.size() > 3 ? "quiet zone" : "no quiet zone");
        for (const Case& row : cases) {
            SCOPED_TRACE(row.name);
            std::vector<std::string> args = symbol;
            if (row.reverse) {
                args.push_back("--reverse");
            }
            const std::vector<uint8_t> dib = ZintDib(args, "qr-ink");
            ReaderParameters parameters = Parameters(kQRCode);
            parameters.InkColor = row.inkColor;
            const ReadOutcome outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, 0);
            if (row.reads) {
                ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
                EXPECT_EQ(outcome.records.front().value, "HELLO");
            } else {
                EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
            }
        }
    }
}

// A white cross through the core of the top-right finder hides it from the run scans. At version 2 the other two
// predict it, the template confirms the prediction and the symbol reads. At version 1 the
// finders lie 14 modules apart, closer than 1.5 diagonals of a finder (7 sqrt 2 modules each), so the pair counts as
// complete already and nothing is predicted or read.
TEST(QRReading, FinderHiddenFromTheScansIsPredicted) {
    const ReadOutcome v2 = ReadDib(Solvaren::Test::QRHelloWithTopRightFinderCut(2), Parameters(kQRCode));
    ASSERT_EQ(v2.records.size(), 1u) << Describe(v2);
    EXPECT_EQ(v2.records.front().value, "HELLO");
    EXPECT_EQ(v2.records.front().confidence, 100);
    const ReadOutcome v1 = ReadDib(Solvaren::Test::QRHelloWithTopRightFinderCut(1), Parameters(kQRCode));
    EXPECT_TRUE(v1.records.empty()) << Describe(v1);
}

// zbarimg reads the binary symbol's bytes only as binary.
TEST(QRReading, ZbarimgReadsTheBinarySymbol) {
    const std::string bmp = Solvaren::Test::ZintBmp(Zint({"--binary", "--esc", "-d", "A\\x00B\\xFF"}), "qr-binary");
    EXPECT_EQ(Solvaren::Test::ZbarRaw(bmp, {"-Sbinary"}), std::string("A\0B\xFF", 4));
    const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(bmp);
    // The DIB follows the 14-byte file header.
    const ReadOutcome outcome = ReadDib(std::vector<uint8_t>(file.begin() + 14, file.end()), Parameters(kQRCode));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.records.front().value, std::string("A\0B\xFF", 4));
}

// zint's 1-M symbol (one block of 16 data and 10 check codewords) with one module flipped in each of the first
// data codewords, in the placement's order: up columns 20-19 from the bottom, down 18-17, up 16-15, down 14-13,
// up 12-11. Five errors are floor(10 / 2): read only by the correction that uses all ten check codewords.
TEST(QRReading, BlockWithHalfItsCheckCodewordsInErrors) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> flipped; // (row, column) of the modules
        std::vector<std::string> values;
        int confidence;
    };
    const std::vector<std::pair<int, int>> four{{20, 20}, {9, 18}, {20, 16}, {9, 14}};
    std::vector<std::pair<int, int>> five = four;
    five.emplace_back(20, 12);
    std::vector<std::pair<int, int>> six = five;
    six.emplace_back(8, 12);
    const std::vector<Row> rows = {
        {"4 codewords in error", four, {"12345678"}, 58},
        {"5 codewords in error", five, {"12345678"}, 50},
        {"6 codewords in error", six, {}, 0},
    };
    const std::vector<uint8_t> dib =
        ZintDib({"-b", "58", "--vers=1", "--secure=2", "--quietzones", "--scale=4", "-d", "12345678"}, "qr-1m-errors");
    const int width = Solvaren::Test::HeaderOf(dib).biWidth;
    const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
    // 21 modules and a quiet zone of 4 modules on each side.
    const int module = width / 29;
    ASSERT_EQ(module * 29, width);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> damaged = Solvaren::Test::InkDib(width, height, [&](int x, int y) {
            const std::pair<int, int> at(y / module - 4, x / module - 4);
            const bool flip = std::find(row.flipped.begin(), row.flipped.end(), at) != row.flipped.end();
            return Solvaren::Test::DibIsDark(dib, x, y) != flip;
        });
        const ReadOutcome outcome = ReadDib(damaged, Parameters(kQRCode));
        std::vector<std::string> values;
        for (const auto& record : outcome.records) {
            values.push_back(record.value);
            EXPECT_EQ(record.confidence, row.confidence) << Describe(outcome);
        }
        EXPECT_EQ(values, row.values) << Describe(outcome);
    }
}

}} // namespace
