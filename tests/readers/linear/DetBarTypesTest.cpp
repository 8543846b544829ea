#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"
#include "support/RecordingLogSink.h"
#include "support/ZintDump.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::ImageView;
using Solvaren::Test::ZintImageView;

constexpr uint64_t kCode39 = 0x100;
constexpr uint64_t kPatchCode = 0x80000;

// A path over the view whose forward chain runs east from start.
std::unique_ptr<ScanPath> EastPath(const tagBITMAP& view, const ScanParameters& params, IntPoint start) {
    auto path = std::make_unique<ScanPath>();
    path->PrepareScan(view, params);
    path->DirectionChains[ScanPath::kForwardChain].fill(kEast);
    path->MirrorDirectionCodes();
    path->BarsStart = start;
    return path;
}

int FirstInkRow(const tagBITMAP& view) {
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < view.bmWidth; ++x) {
            if (BitmapIsInk(view, x, y)) {
                return y;
            }
        }
    }
    return -1;
}

int FirstInkColumn(const tagBITMAP& view, int y) {
    for (int x = 0; x < view.bmWidth; ++x) {
        if (BitmapIsInk(view, x, y)) {
            return x;
        }
    }
    return -1;
}

std::string TextOf(const ScanPath& path) {
    return std::string(path.WidthText.data(), static_cast<std::size_t>(path.WidthTextLength()));
}

TEST(DetEdgeCoords, ZintCode39) {
    const std::string runs = Solvaren::Test::DumpRowToWidths(Solvaren::Test::ZintDumpRows({"-b", "8", "-d", "ABC"})[0]);
    ASSERT_EQ(runs.size(), 49u);
    struct Row {
        std::string name;
        bool reverse;
        bool startInQuietZone;
        int result;
    };
    const std::vector<Row> rows{
        {"start in the quiet zone", false, true, -9},
        {"start on the first bar", false, false, 0},
        {"inverted, start in the quiet zone", true, true, -9},
        {"inverted, start on the first bar", true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{"-b", "8", "--quietzones", "--scale=3", "-d", "ABC"};
        if (row.reverse) {
            args.push_back("--reverse");
        }
        const ImageView image = ZintImageView(args, row.reverse ? "detedge-abc-reverse" : "detedge-abc", !row.reverse);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
        const int y = FirstInkRow(image.view) + 20;
        const int firstBar = FirstInkColumn(image.view, y);
        ASSERT_GT(firstBar, 10);
        auto path = EastPath(image.view, params, IntPoint(row.startInQuietZone ? 5 : firstBar, y));
        EXPECT_EQ(path->BarBitValue, row.reverse ? 1 : 0);
        Solvaren::Test::RecordingLogSink sink(true);
        Reader1D reader(&sink);
        reader.TypeMask = kCode39;
        BarList& bars = *path->BarLists[0];
        ASSERT_EQ(reader.DetEdgeCoords(image.view, *path, params, bars), row.result);
        ASSERT_EQ(bars.ElementCount, 49);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(bars.Widths[i], (runs[i] - '0') * 6) << "element " << i;
        }
        EXPECT_EQ(bars.Start, IntPoint(firstBar, y));
        if (row.result == 0) {
            EXPECT_EQ(TextOf(*path), runs);
            const std::vector<std::string> expected{"DetEdgeCoords",
                                                    "DetBarTypes in DetEdgeCoords",
                                                    "CheckEdgeCoord in DetEdgeCoords",
                                                    "Trace CalculateBarcodeFormat in DetEdgeCoords",
                                                    "DetWidthLimits",
                                                    "DetQuietSector(Black) in DetWidthLimits",
                                                    "DetQuietSector in DetWidthLimits",
                                                    "DetQuietSector(White1) in DetWidthLimits",
                                                    "End DetQuietSector in DetWidthLimits"};
            std::size_t next = 0;
            for (const auto& line : sink.Lines()) {
                EXPECT_EQ(line.level, 2);
                if (next < expected.size() && line.text == expected[next]) {
                    ++next;
                }
            }
            EXPECT_EQ(next, expected.size());
            EXPECT_TRUE(sink.Contains("Start is "));
        }
    }
}

// Rows of a synthetic line: '#' ink, '.' background, one row of bars between background rows.
OwnedBitmap LineImage(const std::string& line) {
    const std::string blank(line.size(), '.');
    return Solvaren::Test::BitmapFromRows({blank, line, blank});
}

std::string Runs(std::initializer_list<int> widths) {
    std::string s;
    bool ink = true;
    for (const int w : widths) {
        s.append(static_cast<std::size_t>(w), ink ? '#' : '.');
        ink = !ink;
    }
    return s;
}

TEST(DetBarTypes, EdgeCases) {
    // 13 narrow elements, then a space of 12 (beyond the running limit of 7), then more bars.
    const std::string narrow = Runs({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    const std::string patch35 = Runs({5, 5, 5, 5, 5, 5, 5});
    const std::string patch36 = Runs({6, 5, 5, 5, 5, 5, 5});
    struct Row {
        std::string name;
        std::string line;
        uint64_t mask;
        uint32_t direction;
        uint16_t spaceFloor;
        int startX;
        int result;
        uint16_t elements;
    };
    const std::vector<Row> rows{
        {"a wide space ends the bars", "...." + narrow + std::string(12, '.') + Runs({2, 2, 2}) + "......", kCode39, 0,
         0, 4, 0, 13},
        {"a space below the floor stays inside",
         "...." + narrow + std::string(12, '.') + Runs({2, 2, 2}) + std::string(30, '.'), kCode39, 0, 15, 4, 0, 17},
        {"a wide run among the first 12 elements is kept",
         "...." + Runs({2, 2, 2, 20, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}) + std::string(30, '.'), kCode39, 0, 0, 4, 0, 15},
        {"ending in a bar drops it and the space before", "...." + narrow + ".." + std::string(40, '#') + "...",
         kCode39, 0, 0, 4, 0, 13},
        {"start outside the area", "...." + narrow + std::string(30, '.'), kCode39, 0, 0, 0, -17, 0},
        {"bars 15 times the narrowest", "...." + Runs({1, 2, 15, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}) + std::string(40, '.'),
         kCode39, 0, 0, 4, 0, 13},
        {"bars 16 times the narrowest", "...." + Runs({1, 2, 16, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}) + std::string(40, '.'),
         kCode39, 0, 0, 4, -17, 13},
        {"space spread 15 times the bar spread",
         "...." + Runs({2, 1, 3, 16, 2, 1, 2, 1, 2, 1, 2, 1, 2}) + std::string(60, '.'), kCode39, 0, 0, 4, -17, 13},
        {"Patch codes, diagonal, 35 px", "...." + patch35 + std::string(40, '.'), kPatchCode, 2, 0, 4, -17, 7},
        {"Patch codes, diagonal, 36 px", "...." + patch36 + std::string(40, '.'), kPatchCode, 2, 0, 4, 0, 7},
        {"Patch codes, straight, 36 px", "...." + patch36 + std::string(40, '.'), kPatchCode, 0, 0, 4, -17, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap bitmap = LineImage(row.line);
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(bitmap.view, ReaderSettings()));
        auto path = EastPath(bitmap.view, params, IntPoint(row.startX, 1));
        path->Direction = row.direction;
        path->SpaceLimitFloor = row.spaceFloor;
        path->Flags = 1;
        Reader1D reader(nullptr);
        reader.TypeMask = row.mask;
        BarList& bars = *path->BarLists[0];
        bars.Reset(params);
        bars.Start = path->BarsStart;
        EXPECT_EQ(reader.DetBarTypes(bitmap.view, *path, params, bars), row.result);
        if (row.result == 0 || row.elements != 0) {
            EXPECT_EQ(bars.ElementCount, row.elements);
        }
        EXPECT_EQ(path->BarWidthLimit == 0 && path->SpaceWidthLimit == 0, row.result == -17 && row.elements == 0);
    }
}

TEST(DetBarTypes, RunOfSeventyThousandPixels) {
    // One bar across a 70,000 pixel row: the run would wrap a 16-bit width.
    OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(70000, 3, false);
    for (int x = 2; x < 69990; ++x) {
        Solvaren::Test::SetInk(bitmap, x, 1, true);
    }
    for (int x : {69992, 69994}) {
        Solvaren::Test::SetInk(bitmap, x, 1, true);
    }
    ScanParameters params;
    ASSERT_TRUE(params.ClipToImage(bitmap.view, ReaderSettings()));
    auto path = EastPath(bitmap.view, params, IntPoint(1, 1));
    Reader1D reader(nullptr);
    reader.TypeMask = kCode39;
    BarList& bars = *path->BarLists[0];
    EXPECT_EQ(reader.DetEdgeCoords(bitmap.view, *path, params, bars), -17);
    // Walking back from inside the run meets the same run; a floor keeps the limit from ending it early.
    path->BarsStart = IntPoint(69000, 1);
    path->BarLimitFloor = 0xFFFF;
    bars.Reset(params);
    bars.ElementCount = 1;
    bars.Widths[0] = 5;
    EXPECT_EQ(reader.CheckEdgeCoord(bitmap.view, *path, params, bars), -17);
}

TEST(DetEdgeCoords, HostileImages) {
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        const int width = 3 + static_cast<int>(rng() % 300);
        const int height = 3 + static_cast<int>(rng() % 40);
        OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(width, height, false, (rng() & 1) != 0);
        const int density = static_cast<int>(rng() % 100);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (static_cast<int>(rng() % 100) < density) {
                    Solvaren::Test::SetInk(bitmap, x, y, true);
                }
            }
        }
        ScanParameters params;
        if (!params.ClipToImage(bitmap.view, ReaderSettings())) {
            continue;
        }
        auto path = std::make_unique<ScanPath>();
        path->PrepareScan(bitmap.view, params);
        int octant = 0;
        int count = 0;
        BuildDirectionChain(path->DirectionChains[ScanPath::kForwardChain], octant, count,
                            static_cast<double>(rng() % 6283) / 1000.0);
        path->MirrorDirectionCodes();
        path->BarsStart =
            IntPoint(static_cast<int>(rng() % (width + 20)) - 10, static_cast<int>(rng() % (height + 20)) - 10);
        path->Direction = rng() % 4;
        const std::array<IntPoint, 4> corners{
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)),
            IntPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height))};
        path->Corners = path->AltCorners = corners;
        path->AngleRadians = static_cast<double>(rng() % 6283) / 1000.0;
        Reader1D reader(nullptr);
        reader.TypeMask = (rng() & 1) != 0 ? 0x40800 | kCode39 : kPatchCode;
        BarList& bars = *path->BarLists[0];
        const int r = reader.DetEdgeCoords(bitmap.view, *path, params, bars);
        EXPECT_TRUE(r == 0 || r == -9 || r == -14 || r == -16 || r == -17 || r == -18 || r == 12345678) << r;
        bars.Start = path->BarsStart;
        bars.Length = static_cast<uint16_t>(rng() % 300);
        reader.ReadCode128(bitmap.view, *path, params, &bars);
    }
}

} // namespace
