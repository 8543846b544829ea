#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;

constexpr uint64_t kPDF417 = Solvaren::kTypePdf417;

std::vector<std::string> Zint(const std::vector<std::string>& extra, const std::string& symbology = "55") {
    std::vector<std::string> args = {"-b", symbology, "--quietzones"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

std::vector<std::string> TenRows(const std::string& scale, int turn) {
    return Zint({"--scale=" + scale, "--rotate=" + std::to_string(turn), "--cols=5", "--rows=10", "--secure=2", "-d",
                 "PDF417 ten rows"});
}

void ExpectNear(const IntPoint& actual, const IntPoint& expected, int tolerance) {
    EXPECT_LE(std::abs(actual.x - expected.x), tolerance) << "x of (" << actual.x << ", " << actual.y << ")";
    EXPECT_LE(std::abs(actual.y - expected.y), tolerance) << "y of (" << actual.x << ", " << actual.y << ")";
}

// Every scale and quarter turn: one result, its 15 bytes, confidence 100, the turn as skew and the cells.
TEST(PDF417Reading, ScalesAndTurns) {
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
            ExpectNear(outcome.records.front().corners[i], row.corners[i], 2);
        }
    }
}

// The data of every compaction mode, upright and turned by 180 degrees: NUL and high bytes kept, ECI bytes raw.
TEST(PDF417Reading, DataOfEveryKind) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string value;
        std::string symbology = "55";
    };
    const std::vector<Row> rows = {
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
    for (const Row& row : rows) {
        for (const int turn : {0, 180}) {
            SCOPED_TRACE(std::string(row.name) + " turned " + std::to_string(turn));
            std::vector<std::string> extra = {"--scale=1.5", "--rotate=" + std::to_string(turn)};
            extra.insert(extra.end(), row.args.begin(), row.args.end());
            const ReadOutcome outcome =
                ReadDib(ZintDib(Zint(extra, row.symbology), "pdf417-data"), Parameters(kPDF417));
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
        const std::vector<uint8_t> dib =
            ZintDib(Zint({"--scale=1.5", level == 8 ? "--cols=6" : "--cols=4", "--secure=" + std::to_string(level),
                          "-d", "Level L of error correction"}),
                    "pdf417-level");
        const ReadOutcome outcome = ReadDib(dib, Parameters(kPDF417));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, "Level L of error correction");
        EXPECT_EQ(outcome.records.front().confidence, 100);
        EXPECT_EQ(outcome.records.front().cells[4], level);
    }
}

// A symbol that starts with reader initialisation (921) gives no result.
TEST(PDF417Reading, ReaderInitialisationGivesNothing) {
    const ReadOutcome outcome =
        ReadDib(ZintDib(Zint({"--scale=1.5", "--init", "-d", "INIT"}), "pdf417-init"), Parameters(kPDF417));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
}

} // namespace
