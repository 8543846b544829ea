#include "readers/pdf417/PDF417PatternScan.h"

#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"
#include "support/PDF417Rows.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::BitmapFilled;
using Test::DumpRowToWidths;
using Test::ImageView;
using Test::PDF417RowWidths;
using Test::PDF417TenRowArgs;
using Test::RenderPDF417Rows;
using Test::ScanPDF417LineHorizontal;
using Test::SetInk;
using Test::ZintDumpRows;
using Test::ZintImageView;

const std::vector<std::string> kTenRows = PDF417TenRowArgs();

ReaderSettings WholeImage(const tagBITMAP& image) {
    ReaderSettings settings;
    settings.Area = {0, 0, image.bmWidth, image.bmHeight};
    return settings;
}

std::vector<PDF417PatternCandidate> Scan(const tagBITMAP& image, int32_t angle, int32_t offset = 0, int32_t step = 8) {
    std::vector<PDF417PatternCandidate> out;
    ScanPDF417StartStopPatterns(WholeImage(image), image, out, offset, step, angle);
    return out;
}

std::vector<PDF417Run> RunsOf(const std::vector<int>& widths) {
    std::vector<PDF417Run> runs;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        PDF417Run run;
        run.width = widths[i];
        run.ink = i % 2 == 0 ? 1 : 0;
        runs.push_back(run);
    }
    return runs;
}

std::vector<int> Digits(const std::string& widths) {
    std::vector<int> out;
    for (char c : widths) {
        out.push_back(c - '0');
    }
    return out;
}

TEST(PDF417PatternScan, Classify) {
    struct Row {
        const char* name;
        std::vector<int> widths;
        int32_t kind;
    };
    const Row rows[] = {
        {"start", {8, 1, 1, 1, 1, 1, 1, 3}, 998},
        {"start by edges", {16, 2, 2, 2, 2, 2, 2, 6}, 998},
        // w1 + w2 is 22 / 38 x 17 = 9.8 modules, but the widths alone match.
        {"start by widths only", {20, 2, 2, 2, 2, 2, 2, 6}, 998},
        {"stop", {7, 1, 1, 3, 1, 1, 1, 2}, 999},
        // Every edge distance right, the second width a quarter module.
        {"stop by edges only", {31, 1, 7, 9, 7, 1, 7, 5}, 999},
        // w1 + w2 is 11 / 20 x 17 = 9.35 modules.
        {"stop by widths only", {10, 1, 1, 3, 1, 1, 1, 2}, 999},
        {"a data window of level 8, row 14", {6, 1, 1, 3, 1, 1, 1, 2}, 999},
        {"a character", {3, 1, 1, 1, 1, 1, 3, 6}, 0},
        {"equal widths", {1, 1, 1, 1, 1, 1, 1, 1}, 0},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClassifyPDF417StartStop(RunsOf(row.widths).data()), row.kind);
    }
}

// The classification as the two patterns' module counts state it, with no early rejection: x counts as n modules of
// the window's 17 when x * 17 / sum lies in [n - 0.5, n + 0.5); a pattern matches by the seven sums of neighbouring
// widths or by the widths from the second on.
int32_t ClassifyByModules(const std::vector<int>& w) {
    int64_t sum = 0;
    for (int x : w) {
        sum += x;
    }
    auto modules = [&](int64_t x, int n) { return 34 * x >= (2 * n - 1) * sum && 34 * x < (2 * n + 1) * sum; };
    auto matches = [&](const int(&edges)[7], const int(&widths)[7]) {
        bool byEdges = true;
        bool byWidths = true;
        for (int i = 0; i < 7; ++i) {
            byEdges = byEdges && modules(int64_t{w[i]} + w[i + 1], edges[i]);
            byWidths = byWidths && modules(w[i + 1], widths[i]);
        }
        return byEdges || byWidths;
    };
    if (matches({9, 2, 2, 2, 2, 2, 4}, {1, 1, 1, 1, 1, 1, 3})) {
        return 998;
    }
    return matches({8, 2, 4, 4, 2, 2, 3}, {1, 1, 3, 1, 1, 1, 2}) ? 999 : 0;
}

TEST(PDF417PatternScan, ClassifyMatchesTheModuleCountsOnEveryNarrowWindow) {
    // Every window of a first width 0..15 and seven widths 0..3, and the same scaled by 3: the early rejections of a
    // narrow first run and of a second and third run that fit neither pattern (taken by the line scan before it
    // classifies) must never drop a window the counts accept.
    int matched = 0;
    std::vector<int> w(8);
    for (int scale : {1, 3}) {
        for (int code = 0; code < 16 * (1 << 14); ++code) {
            w[0] = (code >> 14) * scale;
            for (int i = 1; i < 8; ++i) {
                w[i] = ((code >> (2 * (i - 1))) & 3) * scale;
            }
            int64_t sum = 0;
            for (int x : w) {
                sum += x;
            }
            const int32_t expected = ClassifyByModules(w);
            matched += expected != 0;
            const std::vector<PDF417Run> runs = RunsOf(w);
            ASSERT_EQ(ClassifyPDF417StartStop(runs.data()), expected) << "first width " << w[0] << ", sum " << sum;
            if (expected != 0) {
                ASSERT_TRUE(PDF417FirstRunMayOpenPattern(w[0], sum)) << "first width " << w[0] << ", sum " << sum;
                ASSERT_TRUE(PDF417PairMayOpenPattern(w[1], w[2], sum)) << "widths " << w[1] << ", " << w[2];
            }
        }
    }
    // Windows that the counts accept occur among them.
    EXPECT_GT(matched, 100);
}

TEST(PDF417PatternScan, ModuleWidth) {
    const std::vector<PDF417Run> runs = RunsOf({21, 3, 3, 9, 3, 3, 3, 6});
    EXPECT_DOUBLE_EQ(PDF417PatternModuleWidth(runs.data(), 8, 17), 3.0);
    EXPECT_DOUBLE_EQ(PDF417PatternModuleWidth(runs.data(), 8, 18), 51.0 / 18);
    EXPECT_DOUBLE_EQ(PDF417PatternModuleWidth(runs.data(), 2, 8), 3.0);
    EXPECT_DOUBLE_EQ(PDF417PatternModuleWidth(runs.data(), 0, 17), 0.0);
}

// Every ink-first window of every dumped row: the start pattern first, the stop pattern last, nothing between.
TEST(PDF417PatternScan, DumpedRowsClassifyOnlyTheirPatterns) {
    for (const std::string& dumped : ZintDumpRows(kTenRows)) {
        SCOPED_TRACE(dumped);
        const std::vector<int> widths = Digits(DumpRowToWidths(dumped));
        const std::vector<PDF417Run> runs = RunsOf(widths);
        const std::size_t stopWindow = widths.size() - 9;
        for (std::size_t i = 0; i + 8 <= runs.size(); i += 2) {
            SCOPED_TRACE("window " + std::to_string(i));
            const int32_t expected = i == 0 ? 998 : i == stopWindow ? 999 : 0;
            EXPECT_EQ(ClassifyPDF417StartStop(&runs[i]), expected);
        }
    }
    const std::vector<std::string> rows =
        ZintDumpRows({"-b", "55", "--cols=6", "--secure=8", "-d", "Level 8 of error correction"});
    ASSERT_GT(rows.size(), 14u);
    const std::vector<int> widths = Digits(DumpRowToWidths(rows[14]));
    int module = 0;
    std::size_t i = 0;
    while (module < 106) {
        module += widths[i++];
    }
    ASSERT_EQ(module, 106);
    ASSERT_EQ(i % 2, 0u);
    EXPECT_EQ(std::vector<int>(widths.begin() + static_cast<std::ptrdiff_t>(i),
                               widths.begin() + static_cast<std::ptrdiff_t>(i) + 8),
              (std::vector<int>{6, 1, 1, 3, 1, 1, 1, 2}));
    EXPECT_EQ(ClassifyPDF417StartStop(&RunsOf(widths)[i]), 999);
}

struct Expected {
    int32_t kind;
    IntPoint start;
    IntPoint end;
    double moduleWidth;
    int32_t direction;
};

void ExpectCandidates(const std::vector<PDF417PatternCandidate>& found, const std::vector<Expected>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE("candidate " + std::to_string(i));
        EXPECT_EQ(found[i].kind, expected[i].kind);
        EXPECT_EQ(found[i].start, expected[i].start);
        EXPECT_EQ(found[i].end, expected[i].end);
        EXPECT_DOUBLE_EQ(found[i].moduleWidth, expected[i].moduleWidth);
        EXPECT_EQ(found[i].direction, expected[i].direction);
    }
}

// The candidates of the ten-row symbol on the horizontal lines y = 8, 16, ..., 88; lines 0 and 96 cross none.
std::vector<Expected> TenRowCandidates(bool turned) {
    std::vector<Expected> expected;
    for (int y = 8; y <= 88; y += 8) {
        if (turned) {
            // Both from the pass against the scan direction, the stop pattern's line first.
            expected.push_back({998, {468, y}, {417, y}, 3.0, 180});
            expected.push_back({999, {60, y}, {9, y}, 51.0 / 18, 180});
        } else {
            expected.push_back({998, {6, y}, {57, y}, 3.0, 0});
            expected.push_back({999, {414, y}, {465, y}, 51.0 / 18, 0});
        }
    }
    return expected;
}

TEST(PDF417PatternScan, HorizontalLinesOverTheTenRowSymbol) {
    const ImageView upright = ZintImageView(kTenRows, "pdf417-scan-ten");
    ASSERT_EQ(upright.view.bmWidth, 474);
    ASSERT_EQ(upright.view.bmHeight, 102);
    ExpectCandidates(Scan(upright.view, 0), TenRowCandidates(false));
    const ImageView turned = ZintImageView(PDF417TenRowArgs({"--rotate=180"}), "pdf417-scan-ten-180");
    std::vector<PDF417PatternCandidate> found = Scan(turned.view, 0);
    // On each line the backward pass meets the start pattern first; order the pairs as expected.
    for (std::size_t i = 0; i + 1 < found.size(); i += 2) {
        if (found[i].kind == 999) {
            std::swap(found[i], found[i + 1]);
        }
    }
    ExpectCandidates(found, TenRowCandidates(true));
    // White on black, seen with the light colour as ink.
    const ImageView reversed = ZintImageView(PDF417TenRowArgs({"--reverse"}), "pdf417-scan-ten-reverse", false);
    ExpectCandidates(Scan(reversed.view, 0), TenRowCandidates(false));
}

TEST(PDF417PatternScan, QuarterTurnsScannedDown) {
    for (int rotation : {90, 270}) {
        SCOPED_TRACE(rotation);
        const ImageView image = ZintImageView(PDF417TenRowArgs({"--rotate=" + std::to_string(rotation)}),
                                              "pdf417-scan-ten-" + std::to_string(rotation));
        ASSERT_EQ(image.view.bmWidth, 102);
        const std::vector<PDF417PatternCandidate> found = Scan(image.view, 90);
        ASSERT_EQ(found.size(), 22u);
        int starts = 0;
        for (const PDF417PatternCandidate& c : found) {
            EXPECT_EQ(c.direction, rotation);
            EXPECT_EQ(c.start.x, c.end.x);
            EXPECT_EQ(std::abs(c.end.y - c.start.y), 51);
            EXPECT_DOUBLE_EQ(c.moduleWidth, c.kind == 998 ? 3.0 : 51.0 / 18);
            starts += c.kind == 998;
        }
        EXPECT_EQ(starts, 11);
        EXPECT_TRUE(Scan(image.view, 0).empty());
    }
}

TEST(PDF417PatternScan, DiagonalLinesMeasureInStepsOfBothAxes) {
    const ImageView upright = ZintImageView(kTenRows, "pdf417-scan-ten");
    struct Row {
        int32_t angle;
        int32_t direction;
    };
    for (const Row& row : {Row{45, 45}, Row{315, 315}}) {
        SCOPED_TRACE(row.angle);
        const std::vector<PDF417PatternCandidate> found = Scan(upright.view, row.angle);
        int crossings = 0;
        for (const PDF417PatternCandidate& c : found) {
            EXPECT_EQ(c.direction, row.direction);
            // A line that crosses the whole start pattern inside the symbol: three diagonal steps per module, each
            // |dx| + |dy| = 2. Lines entering or leaving through the top or bottom edge cut its elements.
            if (c.kind == 998 && c.start.x == 6 && c.end.x == 57) {
                EXPECT_DOUBLE_EQ(c.moduleWidth, 6.0);
                EXPECT_EQ(std::abs(c.end.y - c.start.y), 51);
                ++crossings;
            }
        }
        EXPECT_GE(crossings, 5);
    }
}

TEST(PDF417PatternScan, LineStartingInABarOrOnBackground) {
    for (int quiet : {0, 5}) {
        SCOPED_TRACE("quiet zone " + std::to_string(quiet));
        const OwnedBitmap bitmap = RenderPDF417Rows({PDF417RowWidths({0x000, 0x63C})}, 2, 10, quiet);
        ReaderSettings settings = WholeImage(bitmap.view);
        std::vector<PDF417PatternCandidate> found;
        ScanPDF417LineHorizontal({0, quiet + 5}, settings, bitmap.view, found);
        const int y = quiet + 5;
        ExpectCandidates(found, {{998, {quiet, y}, {quiet + 34, y}, 2.0, 0},
                                 {999, {quiet + 102, y}, {quiet + 136, y}, 34.0 / 18, 0}});
        // A line that starts in the first space has lost the start pattern; inside the first bar it has not, as the
        // first width is left untested.
        found.clear();
        ScanPDF417LineHorizontal({quiet + 2, y}, settings, bitmap.view, found);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].start, (IntPoint{quiet + 2, y}));
        found.clear();
        ScanPDF417LineHorizontal({quiet + 17, y}, settings, bitmap.view, found);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, 999);
    }
}

TEST(PDF417PatternScan, AreaOffsetAndStepChooseTheLines) {
    const ImageView upright = ZintImageView(kTenRows, "pdf417-scan-ten");
    ReaderSettings settings;
    settings.Area = {0, 40, 474, 60};
    std::vector<PDF417PatternCandidate> found;
    ScanPDF417StartStopPatterns(settings, upright.view, found, 3, 10, 0);
    // Rows 43 and 53.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].start, (IntPoint{6, 43}));
    EXPECT_EQ(found[2].start, (IntPoint{6, 53}));
    // The area's right edge cuts the stop pattern off.
    settings.Area = {0, 0, 450, 102};
    found.clear();
    ScanPDF417StartStopPatterns(settings, upright.view, found, 0, 8, 0);
    EXPECT_EQ(found.size(), 11u);
    // Other angles, and steps that do not advance, add nothing.
    for (int32_t angle : {1, 135, 180, 270, -90}) {
        EXPECT_TRUE(Scan(upright.view, angle).empty());
    }
    for (int32_t step : {0, -8}) {
        EXPECT_TRUE(Scan(upright.view, 0, 0, step).empty());
    }
    // Negative offsets begin at the first line inside the image.
    EXPECT_EQ(Scan(upright.view, 0, -16, 8).size(), 22u);
    EXPECT_EQ(Scan(upright.view, 0, -2000000000, 8).size(), 22u);
}

TEST(PDF417PatternScan, HostileImages) {
    const std::vector<OwnedBitmap> images = Solvaren::Test::HostileBitmaps(2000);
    for (const OwnedBitmap& image : images) {
        SCOPED_TRACE(std::to_string(image.view.bmWidth) + " x " + std::to_string(image.view.bmHeight));
        for (int32_t angle : {0, 45, 90, 315}) {
            for (const PDF417PatternCandidate& c : Scan(image.view, angle, 0, 1)) {
                EXPECT_TRUE(c.kind == 998 || c.kind == 999);
                EXPECT_TRUE(BitmapContainsPoint(image.view, c.start) || c.start.x == image.view.bmWidth ||
                            c.start.y == image.view.bmHeight || c.start.y == -1);
            }
        }
    }
}

// The scan reads the runs of vertical and diagonal lines straight from the rows; every run end must be the one a
// pixel-by-pixel walk finds, in both polarities, from every first pixel.
TEST(PDF417PatternScan, LineRunEndsAsPixelByPixel) {
    std::mt19937 random(6703);
    for (const bool inkIsZero : {true, false}) {
        // Runs of 1 to 4 pixels, so that many ends fall inside a byte.
        OwnedBitmap image = BitmapFilled(37, 29, false, inkIsZero);
        for (int y = 0; y < 29; ++y) {
            for (int x = 0; x < 37; ++x) {
                SetInk(image, x, y, random() % 3 == 0);
            }
        }
        const tagBITMAP& view = image.view;
        struct Row {
            const char* name;
            IntPoint start;
            IntPoint step;
            int64_t pixels;
        };
        const std::vector<Row> table{
            {"down", {5, 0}, {0, 1}, 29},       {"down, last column", {36, 3}, {0, 1}, 26},
            {"down-right", {0, 0}, {1, 1}, 29}, {"down-right from the top", {9, 0}, {1, 1}, 28},
            {"up-right", {0, 28}, {1, -1}, 29}, {"up-right, short", {30, 6}, {1, -1}, 7},
        };
        for (const Row& row : table) {
            SCOPED_TRACE(std::string(row.name) + (inkIsZero ? ", ink 0" : ", ink 1"));
            for (int64_t i = 0; i <= row.pixels; ++i) {
                for (const bool ink : {true, false}) {
                    int64_t slow = i;
                    while (slow < row.pixels &&
                           BitmapIsInk(view, row.start.x + row.step.x * slow, row.start.y + row.step.y * slow) == ink) {
                        ++slow;
                    }
                    ASSERT_EQ(PDF417LineRunEnd(view, row.start, row.step, row.pixels, i, ink), slow) << i << " " << ink;
                }
            }
        }
    }
}

// The scan as a walk: the lines of the angle one by one, each read pixel by pixel into runs (an ink run first, of
// width 0 on background), every other window of eight classified along the line and then against it.
std::vector<PDF417PatternCandidate> WalkedScan(const ReaderSettings& settings, const tagBITMAP& image, int32_t offset,
                                               int32_t step, int32_t angle) {
    const int64_t left = std::max(settings.Area.left, 0);
    const int64_t top = std::max(settings.Area.top, 0);
    const int64_t right = std::min(settings.Area.right, image.bmWidth);
    const int64_t bottom = std::min(settings.Area.bottom, image.bmHeight);
    const auto first = [&](int64_t begin) { return begin >= 0 ? begin : begin + (-begin + step - 1) / step * step; };
    struct Line {
        IntPoint start;
        IntPoint step;
    };
    std::vector<Line> lines;
    const auto rows = [&](IntPoint direction) {
        for (int64_t y = first(top + offset); y < bottom; y += step) {
            lines.push_back({{static_cast<int>(left), static_cast<int>(y)}, direction});
        }
    };
    const auto columns = [&](int64_t y, IntPoint direction) {
        for (int64_t x = first(left + offset); x < right; x += step) {
            lines.push_back({{static_cast<int>(x), static_cast<int>(y)}, direction});
        }
    };
    if (angle == 0) {
        rows({1, 0});
    } else if (angle == 45) {
        rows({1, 1});
        columns(top, {1, 1});
    } else if (angle == 90) {
        columns(top, {0, 1});
    } else if (angle == 315) {
        rows({1, -1});
        columns(bottom - 1, {1, -1});
    }
    std::vector<PDF417PatternCandidate> out;
    for (const Line& line : lines) {
        const IntPoint d = line.step;
        int64_t pixels = INT64_MAX;
        if (d.x > 0) {
            pixels = std::min(pixels, right - line.start.x);
        }
        if (d.y > 0) {
            pixels = std::min(pixels, bottom - line.start.y);
        }
        if (d.y < 0) {
            pixels = std::min(pixels, line.start.y - top);
        }
        const auto at = [&](int64_t i) {
            return IntPoint(static_cast<int>(line.start.x + d.x * i), static_cast<int>(line.start.y + d.y * i));
        };
        if (pixels <= 0 || !BitmapContainsPoint(image, at(0)) || !BitmapContainsPoint(image, at(pixels - 1))) {
            continue;
        }
        const int32_t unit = d.x != 0 && d.y != 0 ? 2 : 1;
        std::vector<PDF417Run> runs;
        bool ink = true;
        for (int64_t i = 0; i < pixels;) {
            int64_t end = i;
            while (end < pixels && BitmapIsInkAt(image, at(end)) == ink) {
                ++end;
            }
            runs.push_back({at(i), static_cast<int32_t>((end - i) * unit), at(end), ink ? 1 : 0});
            i = end;
            ink = !ink;
        }
        const int32_t forward = angle;
        const int32_t backward = angle == 0 ? 180 : angle == 45 ? 225 : angle == 90 ? 270 : 135;
        const auto windows = [&](std::size_t from, int32_t direction, bool along) {
            for (std::size_t i = from; i + 8 <= runs.size(); i += 2) {
                const int32_t kind = ClassifyPDF417StartStop(&runs[i]);
                if (kind != 0) {
                    out.push_back({along ? runs[i].start : runs[i].end, along ? runs[i + 7].end : runs[i + 7].start,
                                   PDF417PatternModuleWidth(&runs[i], 8, kind == 998 ? 17 : 18), kind, direction});
                }
            }
        };
        windows(0, forward, true);
        std::reverse(runs.begin(), runs.end());
        windows(runs.front().ink != 0 ? 0 : 1, backward, false);
    }
    return out;
}

// The scan cuts the runs of neighbouring lines together from the rows' words; every candidate must be the one the
// walk finds, in the same order, over noise and over a symbol, in both polarities, for every angle, spacing and
// area (lines that leave the image or the area included).
TEST(PDF417PatternScan, LinesCutTogetherScanAsWalkedPixelByPixel) {
    OwnedBitmap noise = BitmapFilled(151, 117, false);
    std::mt19937 random(417);
    for (int y = 0; y < 117; ++y) {
        for (int x = 0; x < 151; ++x) {
            // Ink a little more often than not, so that wide runs and pattern-like windows occur.
            SetInk(noise, x, y, random() % 5 < 3);
        }
    }
    const ImageView symbol = ZintImageView(kTenRows, "pdf417-scan-ten");
    const ImageView turned = ZintImageView(PDF417TenRowArgs({"--rotate=90"}), "pdf417-scan-ten-90");
    std::size_t found = 0;
    for (const tagBITMAP* source : std::vector<const tagBITMAP*>{&noise.view, &symbol.view, &turned.view}) {
        for (const bool inverted : {false, true}) {
            tagBITMAP image = *source;
            if (inverted) {
                image.bmType ^= kBitmapPolarity;
            }
            const int w = image.bmWidth;
            const int h = image.bmHeight;
            const std::vector<IntRect> areas = {
                {0, 0, w, h}, {13, 7, w - 20, h - 9}, {-20, -5, 70, h + 9}, {w - 60, 0, w + 40, 20}};
            for (const IntRect& area : areas) {
                ReaderSettings settings;
                settings.Area = area;
                for (const int32_t angle : {0, 45, 90, 315}) {
                    for (const int32_t step : {1, 3, 8, 70}) {
                        for (const int32_t offset : {0, 5, -3}) {
                            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (inverted ? " inverted" : "") +
                                         " area " + std::to_string(area.left) + "," + std::to_string(area.top) +
                                         " angle " + std::to_string(angle) + " step " + std::to_string(step) +
                                         " offset " + std::to_string(offset));
                            std::vector<PDF417PatternCandidate> scanned;
                            ScanPDF417StartStopPatterns(settings, image, scanned, offset, step, angle);
                            const std::vector<PDF417PatternCandidate> walked =
                                WalkedScan(settings, image, offset, step, angle);
                            ASSERT_EQ(scanned.size(), walked.size());
                            for (std::size_t i = 0; i < scanned.size(); ++i) {
                                ASSERT_EQ(scanned[i].start, walked[i].start) << i;
                                ASSERT_EQ(scanned[i].end, walked[i].end) << i;
                                ASSERT_EQ(scanned[i].kind, walked[i].kind) << i;
                                ASSERT_EQ(scanned[i].direction, walked[i].direction) << i;
                                ASSERT_EQ(scanned[i].moduleWidth, walked[i].moduleWidth) << i;
                            }
                            found += scanned.size();
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(found, 1000u);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
