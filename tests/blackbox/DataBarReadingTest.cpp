#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;

constexpr uint64_t kDataBar = Solvaren::kTypeGs1DataBar;

struct Row {
    std::string barcode; // zint's -b
    std::string data;
    std::string name;
    std::string value;
    std::string option = {}; // one more zint option, if any
};

// zint's arguments for the row's symbol, then the given ones.
std::vector<std::string> ZintArgs(const Row& row, std::vector<std::string> more) {
    std::vector<std::string> args{"-b", row.barcode};
    if (!row.option.empty()) {
        args.push_back(row.option);
    }
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("-d");
    args.push_back(row.data);
    return args;
}

const Row kRows[] = {
    {"29", "0950110153000", "GS1 DataBar", "0109501101530003"},
    {"30", "1501234567890", "GS1 DataBar Limited", "0115012345678907"},
    {"31", "[01]98898765432106[3202]012345[15]991231", "GS1 DataBar Expanded", "0198898765432106320201234515991231"},
    {"31", "[10]ABC123", "GS1 DataBar Expanded", "10ABC123"},
    // Stacked in rows of two segment pairs.
    {"81", "[01]98898765432106[3202]012345[15]991231", "GS1 DataBar Expanded", "0198898765432106320201234515991231",
     "--cols=2"},
};

// Each symbol at each scale and quarter turn: one result, an axis-aligned rectangle holding the image's centre.
TEST(DataBarReading, EveryScaleAndTurn) {
    const std::vector<int> scales = Solvaren::Test::kSanitizerBuild ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
    for (const Row& row : kRows) {
        for (const int scale : scales) {
            for (const int turn : {0, 90, 180, 270}) {
                SCOPED_TRACE(row.barcode + " " + row.data + " scale " + std::to_string(scale) + " turn " +
                             std::to_string(turn));
                const std::vector<uint8_t> dib =
                    ZintDib(ZintArgs(row, {"--scale=" + std::to_string(scale), "--rotate=" + std::to_string(turn)}),
                            "databar-sweep");
                const ReadOutcome outcome = ReadDib(dib, Parameters(kDataBar));
                ASSERT_EQ(outcome.status, 0);
                ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
                const auto& r = outcome.records.front();
                EXPECT_EQ(r.name, row.name);
                EXPECT_EQ(r.type, kDataBar);
                EXPECT_EQ(r.value, row.value);
                EXPECT_EQ(r.confidence, 100);
                EXPECT_EQ(r.skew, 0);
                const auto& c = r.corners;
                EXPECT_EQ(c[0].y, c[1].y);
                EXPECT_EQ(c[1].x, c[2].x);
                EXPECT_EQ(c[2].y, c[3].y);
                EXPECT_EQ(c[3].x, c[0].x);
                const int32_t width = *reinterpret_cast<const int32_t*>(dib.data() + 4);
                const int32_t height = std::abs(*reinterpret_cast<const int32_t*>(dib.data() + 8));
                EXPECT_LE(c[0].x, width / 2);
                EXPECT_GE(c[1].x, width / 2);
                EXPECT_LE(c[0].y, height / 2);
                EXPECT_GE(c[2].y, height / 2);
            }
        }
    }
}

// Orientation 1 scans rows only and 2 columns only: each reads its own turn of the symbol, not the other.
TEST(DataBarReading, OrientationChoosesTheTurn) {
    for (const Row& row : kRows) {
        for (const int turn : {0, 90}) {
            const std::vector<uint8_t> dib =
                ZintDib(ZintArgs(row, {"--rotate=" + std::to_string(turn)}), "databar-turn");
            for (const int orientation : {1, 2}) {
                SCOPED_TRACE(row.barcode + " " + row.data + " turn " + std::to_string(turn) + " orientation " +
                             std::to_string(orientation));
                const bool reads = (orientation == 1) == (turn == 0);
                EXPECT_EQ(ReadDib(dib, Parameters(kDataBar, orientation)).records.size(), reads ? 1u : 0u);
            }
        }
    }
}

} // namespace
