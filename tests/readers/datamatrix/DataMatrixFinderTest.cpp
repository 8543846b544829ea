#include "readers/datamatrix/DataMatrixFinder.h"

#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::BitmapFromRows;
using Solvaren::Test::DibImageView;
using Solvaren::Test::FixtureDir;
using Solvaren::Test::ReadFileBytes;
using Solvaren::Test::RotateDibByDegrees;
using Solvaren::Test::RunProgram;
using Solvaren::Test::SetInk;
using Solvaren::Test::ZintDib;

// Plane rows 0 .. height - 1 as the passes' bytes, the width rounded up to 8 pixels each: 0 an edge, 126 a
// followed pixel, 124 a two-pixel step, 127 no edge; empty without a plane.
std::vector<uint8_t> PlaneBytes(DataMatrixFinder& finder, const tagBITMAP& view) {
    std::vector<uint8_t> bytes;
    if (!finder.RunImagePasses()) {
        return bytes;
    }
    constexpr uint8_t kByteOfCode[4] = {0, 127, 126, 124};
    const int stride = (view.bmWidth + 7) / 8 * 8;
    for (int y = 0; y < view.bmHeight; ++y) {
        for (int x = 0; x < stride; ++x) {
            bytes.push_back(kByteOfCode[finder.Code(x, y)]);
        }
    }
    return bytes;
}

// Bit k of the result is bit 7 - shift of bytes[k].
uint16_t MatchPixelPattern16Portable(const uint8_t* bytes, int shift) {
    uint16_t bits = 0;
    for (int k = 0; k < 16; ++k) {
        bits = static_cast<uint16_t>(bits | (((bytes[k] >> (7 - shift)) & 1) << k));
    }
    return bits;
}

#if defined(__SSE2__)
uint16_t MatchPixelPattern16Sse2(const uint8_t* bytes, int shift) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // A 16-bit shift moves bits across the byte boundary only below bit 7 of each byte, which the mask ignores.
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_sll_epi16(v, _mm_cvtsi32_si128(shift))));
}
#else
uint16_t MatchPixelPattern16Sse2(const uint8_t* bytes, int shift) {
    return MatchPixelPattern16Portable(bytes, shift);
}
#endif

struct FinderRun {
    std::vector<uint8_t> planeAfterPasses;
    std::vector<uint8_t> planeAfterScan;
    std::vector<DataMatrixFinderHit> hits;
};

FinderRun RunFinder(const tagBITMAP& view, bool useSimd) {
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, view.bmWidth, view.bmHeight};
    DataMatrixFinder finder(view, useSimd, settings);
    FinderRun run;
    run.planeAfterPasses = PlaneBytes(finder, view);
    DataMatrixFinder::Iterator it = finder.Begin();
    for (finder.Next(it); it.x != -1 || it.y != -1; finder.Next(it)) {
        run.hits.push_back(finder.Hit(it));
    }
    run.planeAfterScan = PlaneBytes(finder, view);
    return run;
}

std::string Describe(const DataMatrixFinderHit& hit) {
    std::ostringstream text;
    for (const IntPoint& p : hit.points) {
        text << "(" << p.x << "," << p.y << ") ";
    }
    return text.str();
}

std::string Describe(const std::vector<DataMatrixFinderHit>& hits) {
    std::string text;
    for (const auto& hit : hits) {
        text += Describe(hit) + "\n";
    }
    return text.empty() ? "no hit" : text;
}

bool SameHits(const std::vector<DataMatrixFinderHit>& a, const std::vector<DataMatrixFinderHit>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.points == y.points; });
}

// The ink's bounding box: a DataMatrix symbol's solid sides lie on two of its edges.
using Box = IntRect;
using Solvaren::Test::InkBoundingBox;

// Upright, the L is the left column and the bottom row; zint turns clockwise. The finder's first side is the
// vertical one: points[0] and points[1] on its outermost ink, points[6] to points[7] along the outer edge of
// the horizontal one, covering three quarters of it.
bool ShowsTheL(const DataMatrixFinderHit& hit, const Box& box, int rotation) {
    const bool leftSolid = rotation == 0 || rotation == 90;
    const bool bottomSolid = rotation == 0 || rotation == 270;
    const int sideX = leftSolid ? box.left : box.right;
    const int edgeY = bottomSolid ? box.bottom + 1 : box.top - 1;
    for (const IntPoint& p : {hit.points[0], hit.points[1]}) {
        if (std::abs(p.x - sideX) > 1 || p.y < box.top || p.y > box.bottom) {
            return false;
        }
    }
    for (const IntPoint& p : {hit.points[6], hit.points[7]}) {
        if (std::abs(p.y - edgeY) > 1) {
            return false;
        }
    }
    const int covered = std::min(hit.points[7].x, box.right) - std::max(hit.points[6].x, box.left) + 1;
    return 4 * covered >= 3 * (box.right - box.left + 1);
}

struct ZintSymbol {
    int version;
    int scale;
    int rotation;

    std::vector<std::string> Args(bool reverse) const {
        return Solvaren::Test::DataMatrixZintArgs(version, scale, rotation, reverse);
    }
    std::string Name(bool reverse) const {
        return "dmfinder-v" + std::to_string(version) + "-s" + std::to_string(scale) + "-r" + std::to_string(rotation) +
               (reverse ? "-reverse" : "");
    }
};

std::vector<ZintSymbol> ZintTable() {
    std::vector<ZintSymbol> table;
    for (int version : {1, 3, 10, 25, 30}) {
        for (int scale : {2, 3}) {
            for (int rotation : {0, 90, 180, 270}) {
                table.push_back({version, scale, rotation});
            }
        }
    }
    return table;
}

TEST(DataMatrixFinder, FindsTheLOfZintSymbolsInBothPolarities) {
    for (const ZintSymbol& symbol : ZintTable()) {
        SCOPED_TRACE(symbol.Name(false));
        const auto upright = Solvaren::Test::ZintImageView(symbol.Args(false), symbol.Name(false), true);
        const FinderRun run = RunFinder(upright.view, true);
        const Box box = InkBoundingBox(upright.view);
        EXPECT_TRUE(std::any_of(run.hits.begin(), run.hits.end(),
                                [&](const auto& hit) { return ShowsTheL(hit, box, symbol.rotation); }))
            << "ink " << box.left << "," << box.top << " - " << box.right << "," << box.bottom << "\n"
            << Describe(run.hits);
        // White on black read with ink colour 2: the view's polarity alone makes the light modules ink.
        const auto reverse = Solvaren::Test::ZintImageView(symbol.Args(true), symbol.Name(true), false);
        const FinderRun reversed = RunFinder(reverse.view, true);
        EXPECT_TRUE(SameHits(run.hits, reversed.hits)) << Describe(run.hits) << "reversed:\n"
                                                       << Describe(reversed.hits);
    }
}

// The passes as whole-plane runs over one buffer of the full plane, one after another, then the borders cleared:
// the form the finder streams through its window. Plane rows 0 .. height - 1.
std::vector<uint8_t> WholePlanePasses(const tagBITMAP& view, bool useSimd) {
    using namespace DataMatrixFinderPasses;
    const int s = (view.bmWidth + 7) / 8 * 8;
    const int h = view.bmHeight;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(h + 6) * s, 255);
    uint8_t* plane = buffer.data() + 2 * s;
    auto row = [&](int y) { return plane + static_cast<std::ptrdiff_t>(y) * s; };
    for (int y = 0; y < h; ++y) {
        (useSimd ? ExpandRowSse2 : ExpandRowPortable)(view, y, row(y + 2), s);
    }
    if (h >= 3) {
        (useSimd ? CleanSse2 : CleanPortable)(row(3), static_cast<std::ptrdiff_t>(h - 2) * s, s, row(3));
    }
    if (h > 2) {
        (useSimd ? MarkEdgesSse2 : MarkEdgesPortable)(row(1), static_cast<std::ptrdiff_t>(h - 2) * s, s);
    }
    if (h >= 6) {
        uint8_t left = row(3)[0];
        (useSimd ? ThinCornersSse2 : ThinCornersPortable)(row(3) + 1, static_cast<std::ptrdiff_t>(h - 5) * s - 1, s,
                                                          left);
    }
    for (int y : {0, 1, h - 2, h - 1, h, h + 1}) {
        if (y >= 0) {
            std::fill(row(y), row(y) + s, 127);
        }
    }
    for (int y = 0; y < h; ++y) {
        std::fill(row(y) + std::max(view.bmWidth - 1, 0), row(y) + s, 127);
        row(y + 1)[0] = 127;
    }
    return std::vector<uint8_t>(plane, plane + static_cast<std::ptrdiff_t>(h) * s);
}

void ExpectPassesAgree(const tagBITMAP& view) {
    const FinderRun vector = RunFinder(view, true);
    const FinderRun portable = RunFinder(view, false);
    ASSERT_FALSE(vector.planeAfterPasses.empty());
    EXPECT_TRUE(vector.planeAfterPasses == portable.planeAfterPasses);
    EXPECT_TRUE(vector.planeAfterPasses == WholePlanePasses(view, true));
    EXPECT_TRUE(vector.planeAfterPasses == WholePlanePasses(view, false));
    EXPECT_TRUE(vector.planeAfterScan == portable.planeAfterScan);
    EXPECT_TRUE(SameHits(vector.hits, portable.hits)) << "vector:\n"
                                                      << Describe(vector.hits) << "portable:\n"
                                                      << Describe(portable.hits);
}

std::vector<uint8_t> DmtxWriteDib(const std::string& name) {
    const std::string raw = FixtureDir() + "/" + name + "-raw.bmp";
    const std::string bilevel = FixtureDir() + "/" + name + ".bmp";
    const std::string command = "printf 'HELLO WORLD 12345' | dmtxwrite -d 4 -m 16 -o '" + raw + "' && convert '" +
                                raw + "' -threshold 50% -type bilevel 'BMP3:" + bilevel + "'";
    if (RunProgram({"/bin/sh", "-c", command}, nullptr) != 0) {
        throw std::runtime_error("dmtxwrite or convert failed");
    }
    const std::vector<uint8_t> file = ReadFileBytes(bilevel);
    return std::vector<uint8_t>(file.begin() + 14, file.end());
}

TEST(DataMatrixFinder, VectorAndPortablePassesAgree) {
    for (const ZintSymbol& symbol : ZintTable()) {
        SCOPED_TRACE(symbol.Name(false));
        const std::vector<uint8_t> dib = ZintDib(symbol.Args(false), symbol.Name(false));
        {
            const auto image = DibImageView(dib);
            ExpectPassesAgree(image.view);
        }
        if (symbol.rotation == 0) {
            for (double degrees : {5.0, 30.0, 45.0}) {
                SCOPED_TRACE(degrees);
                const auto turned = DibImageView(RotateDibByDegrees(dib, degrees));
                ExpectPassesAgree(turned.view);
            }
        }
    }
    // Noise of a third and of half ink: at half the clean-up flips bytes in most blocks, and their re-decisions
    // interleave with one another.
    for (const unsigned oneIn : {3u, 2u}) {
        SCOPED_TRACE("seeded noise, one in " + std::to_string(oneIn));
        std::mt19937 noise(4302);
        OwnedBitmap speckle = BitmapFilled(613, 411, false);
        for (int y = 0; y < 411; ++y) {
            for (int x = 0; x < 613; ++x) {
                SetInk(speckle, x, y, noise() % oneIn == 0);
            }
        }
        ExpectPassesAgree(speckle.view);
    }
    {
        // The trace walks straight runs many rows at a time with the vector passes and row by row without: bars
        // the full height of the image (traced to the plane's ends), bars with jogs of one and two pixels, and
        // L shapes whose sides end in straight runs.
        SCOPED_TRACE("long bars");
        std::mt19937 noise(977);
        OwnedBitmap bars = BitmapFilled(331, 517, false);
        for (int left = 3; left + 4 < 331; left += 9) {
            const int thickness = 2 + left % 4;
            int shift = 0;
            const int top = left % 5 == 0 ? 0 : static_cast<int>(noise() % 40);
            const int bottom = left % 7 == 0 ? 516 : 516 - static_cast<int>(noise() % 40);
            for (int y = top; y <= bottom; ++y) {
                if (noise() % 61 == 0) {
                    shift = std::clamp(shift + static_cast<int>(noise() % 5) - 2, -2, 2);
                }
                for (int x = left + shift; x < left + shift + thickness; ++x) {
                    SetInk(bars, x, y, true);
                }
            }
            if (left % 3 == 0) {
                for (int x = left; x < std::min(left + 60, 331); ++x) {
                    SetInk(bars, x, bottom, true);
                }
            }
        }
        ExpectPassesAgree(bars.view);
    }
    const std::vector<uint8_t> dmtx = DmtxWriteDib("dmfinder-dmtxwrite");
    for (double degrees : {0.0, 20.0}) {
        SCOPED_TRACE("dmtxwrite symbol turned by " + std::to_string(degrees));
        const auto image = DibImageView(degrees == 0 ? dmtx : RotateDibByDegrees(dmtx, degrees));
        const FinderRun run = RunFinder(image.view, true);
        EXPECT_FALSE(run.hits.empty());
        ExpectPassesAgree(image.view);
    }
}

// The window the passes stream through slides by whole rows while the clean-up's blocks run over row ends, and
// only some rows keep what the passes made: every size, from a single row to many windows, must give the plane of
// the whole-plane passes.
TEST(DataMatrixFinder, StreamedPassesGiveTheWholePlane) {
    struct Row {
        const char* name;
        int width;
        int height;
        int inkOneIn;
    };
    const std::vector<Row> table{
        {"one pixel", 1, 1, 2},    {"one row", 37, 1, 2},     {"two rows", 37, 2, 2},      {"three rows", 37, 3, 2},
        {"five rows", 20, 5, 3},   {"six rows", 20, 6, 3},    {"seven rows", 9, 7, 2},     {"narrow tall", 5, 300, 3},
        {"stride 16", 16, 150, 2}, {"stride 24", 17, 151, 3}, {"sparse ink", 613, 211, 9}, {"dense noise", 250, 401, 2},
        {"speckle", 131, 260, 3},
    };
    std::mt19937 noise(6702);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(row.width, row.height, false);
        for (int y = 0; y < row.height; ++y) {
            for (int x = 0; x < row.width; ++x) {
                SetInk(image, x, y, static_cast<int>(noise() % static_cast<unsigned>(row.inkOneIn)) == 0);
            }
        }
        ExpectPassesAgree(image.view);
    }
}

TEST(DataMatrixFinder, MatchPixelPatternImplementationsAgree) {
    std::mt19937 noise(16);
    std::array<uint8_t, 16> bytes{};
    for (int round = 0; round < 64; ++round) {
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(noise());
        }
        for (int shift = 0; shift < 8; ++shift) {
            const uint16_t portable = MatchPixelPattern16Portable(bytes.data(), shift);
            EXPECT_EQ(portable, MatchPixelPattern16Sse2(bytes.data(), shift));
            for (int k = 0; k < 16; ++k) {
                EXPECT_EQ((portable >> k) & 1, (bytes[k] >> (7 - shift)) & 1);
            }
        }
    }
}

// An L of ink: a vertical bar `firstHeight` px tall and a bar `secondWidth` px wide along its bottom, both
// `thickness` thick, the second turned by `angle` degrees away from the perpendicular (about the corner).
OwnedBitmap DrawL(int firstHeight, int secondWidth, int thickness, double angle = 0) {
    const int margin = 12;
    const int width = secondWidth + 2 * margin + thickness;
    const int height = firstHeight + 2 * margin + static_cast<int>(secondWidth * 0.5);
    OwnedBitmap bitmap = BitmapFilled(width, height, false);
    const int left = margin;
    const int bottom = margin + firstHeight - 1;
    for (int y = margin; y <= bottom; ++y) {
        for (int x = left; x < left + thickness; ++x) {
            SetInk(bitmap, x, y, true);
        }
    }
    const double slope = std::tan(angle * 3.14159265358979 / 180.0);
    for (int x = left; x < left + secondWidth; ++x) {
        const int drop = static_cast<int>(std::lround((x - left) * slope));
        for (int t = 0; t < thickness; ++t) {
            const int y = bottom - t + drop;
            if (y >= 0 && y < height) {
                SetInk(bitmap, x, y, true);
            }
        }
    }
    return bitmap;
}

TEST(DataMatrixFinder, DrawnShapes) {
    struct Row {
        std::string name;
        OwnedBitmap bitmap;
        bool hit;
    };
    std::vector<Row> rows;
    rows.push_back({"empty", BitmapFilled(64, 64, false), false});
    {
        OwnedBitmap bar = BitmapFilled(64, 80, false);
        for (int y = 10; y < 70; ++y) {
            for (int x = 30; x < 34; ++x) {
                SetInk(bar, x, y, true);
            }
        }
        rows.push_back({"lone bar", std::move(bar), false});
    }
    rows.push_back({"square L", DrawL(40, 40, 4), true});
    // The clean-up rounds the bar's top corner off, so the first side's trace spans one row less than the
    // bar; the second side's trace starts one pixel left of the bar.
    rows.push_back({"first side spans 15 rows", DrawL(16, 40, 4), true});
    rows.push_back({"first side spans 14 rows", DrawL(15, 40, 4), false});
    rows.push_back({"second side of 15 px", DrawL(40, 15, 4), true});
    rows.push_back({"second side of 14 px", DrawL(40, 14, 4), false});
    rows.push_back({"sides 4 : 1", DrawL(80, 19, 3), true});
    rows.push_back({"sides 5 : 1", DrawL(100, 19, 3), false});
    rows.push_back({"corner at 85 degrees", DrawL(60, 60, 4, 5), true});
    rows.push_back({"corner at 80 degrees", DrawL(60, 60, 4, 10), false});
    // A solid square shows an L at each corner; with a bar three pixels beside each vertical side every edge
    // the scan crosses has another one two pixels away (or is the bar's outer edge, which has no second side).
    auto square = [](bool doubled) {
        OwnedBitmap bitmap = BitmapFilled(100, 90, false);
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 100; ++x) {
                const bool inSquare = x >= 30 && x < 70 && y >= 25 && y < 65;
                const bool inBar = doubled && (x == 25 || x == 26 || x == 73 || x == 74);
                SetInk(bitmap, x, y, inSquare || inBar);
            }
        }
        return bitmap;
    };
    rows.push_back({"solid square", square(false), true});
    rows.push_back({"doubled edges", square(true), false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FinderRun run = RunFinder(row.bitmap.view, true);
        EXPECT_EQ(!run.hits.empty(), row.hit) << Describe(run.hits);
        EXPECT_TRUE(SameHits(run.hits, RunFinder(row.bitmap.view, false).hits));
    }
}

TEST(DataMatrixFinder, EmptyImageEndsAtOnce) {
    const OwnedBitmap empty = BitmapFilled(100, 100, false);
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, 100, 100};
    DataMatrixFinder finder(empty.view, true, settings);
    DataMatrixFinder::Iterator it = finder.Begin();
    finder.Next(it);
    EXPECT_EQ(it.x, -1);
    EXPECT_EQ(it.y, -1);
}

TEST(DataMatrixFinder, MajorityCleanUpRemovesASpeck) {
    OwnedBitmap speck = BitmapFilled(48, 40, false);
    SetInk(speck, 20, 20, true);
    for (bool useSimd : {true, false}) {
        SCOPED_TRACE(useSimd ? "vector" : "portable");
        const FinderRun run = RunFinder(speck.view, useSimd);
        EXPECT_TRUE(
            std::all_of(run.planeAfterPasses.begin(), run.planeAfterPasses.end(), [](uint8_t v) { return v == 127; }));
    }
}

// The count reads the three neighbour rows as words when every byte is 0 or 1 (the cleaned rows), and byte by
// byte otherwise (the fill rows around them): both must count what a byte-by-byte comparison counts.
TEST(DataMatrixFinder, EqualNeighboursCountsAsByteComparisons) {
    struct Row {
        const char* name;
        std::vector<uint8_t> values;
    };
    const std::vector<Row> table{
        {"ink and background", {0, 1}},
        {"next to fill rows", {0, 1, 255}},
        {"any byte", {0, 1, 2, 126, 127, 254, 255}},
    };
    constexpr int kStride = 8;
    std::mt19937 noise(911);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> plane(3 * kStride);
        for (int round = 0; round < 4000; ++round) {
            for (uint8_t& b : plane) {
                b = row.values[noise() % row.values.size()];
            }
            const uint8_t* p = plane.data() + kStride + 1 + static_cast<int>(noise() % (kStride - 2));
            int expected = 0;
            for (int dy : {-1, 0, 1}) {
                for (int dx : {-1, 0, 1}) {
                    expected += (dx != 0 || dy != 0) && p[dy * kStride + dx] == *p ? 1 : 0;
                }
            }
            ASSERT_EQ(DataMatrixFinderPasses::EqualNeighbours(p, kStride), expected) << round;
        }
    }
}

// The vector row expansion takes sixteen image bytes a step and two at a time at the row's end: each must give the
// table's bytes, in both polarities, for widths on each side of a step, and write nothing past the plane row.
TEST(DataMatrixFinder, ExpandedRowsAsByteByByte) {
    std::mt19937 noise(2207);
    for (const int width : {1, 8, 9, 120, 127, 128, 129, 136, 255, 256, 257, 383, 640}) {
        for (const bool inkIsZero : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (inkIsZero ? " ink 0" : " ink 1"));
            OwnedBitmap image = Solvaren::Test::BitmapFilled(width, 3, false, inkIsZero);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x) {
                    Solvaren::Test::SetInk(image, x, y, noise() % 2 == 0);
                }
            }
            const int stride = (width + 7) / 8 * 8;
            for (int y = 0; y < 3; ++y) {
                std::vector<uint8_t> portable(static_cast<std::size_t>(stride) + 16, 0xA5);
                std::vector<uint8_t> vector = portable;
                DataMatrixFinderPasses::ExpandRowPortable(image.view, y, portable.data(), stride);
                DataMatrixFinderPasses::ExpandRowSse2(image.view, y, vector.data(), stride);
                ASSERT_TRUE(portable == vector) << "row " << y;
            }
        }
    }
}

// The vector edge pass works bytes of 0 and 1 in 8-bit lanes and any others as the portable pass does; the codes
// are packed eight bytes at once, or sixteen in vector lanes. Each must give what the byte-by-byte form gives.
TEST(DataMatrixFinder, EdgeValuesAndCodesAsByteByByte) {
    struct Row {
        const char* name;
        std::vector<uint8_t> values;
    };
    const std::vector<Row> table{
        {"ink and background", {0, 1}},
        {"next to fill rows", {0, 1, 1, 255}},
        {"edge values", {0, 127}},
        {"any byte", {0, 1, 2, 126, 127, 128, 254, 255}},
    };
    constexpr int kStride = 40;
    constexpr int kRows = 9;
    std::mt19937 noise(6731);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> plane(kRows * kStride);
            for (uint8_t& b : plane) {
                b = row.values[noise() % row.values.size()];
            }
            // Edge values of rows 1 to kRows - 5 from the rows below them.
            const std::ptrdiff_t count = (kRows - 5) * kStride - static_cast<std::ptrdiff_t>(noise() % 20);
            std::vector<uint8_t> portable = plane;
            std::vector<uint8_t> vector = plane;
            DataMatrixFinderPasses::MarkEdgesPortable(portable.data() + kStride, count, kStride);
            DataMatrixFinderPasses::MarkEdgesSse2(vector.data() + kStride, count, kStride);
            ASSERT_TRUE(portable == vector) << round;

            std::vector<uint8_t> codes(plane.size() / 4);
            DataMatrixFinderPasses::PackEdgeCodes(plane.data(), codes.data(), plane.size());
            for (std::size_t k = 0; k < plane.size(); ++k) {
                ASSERT_EQ((codes[k / 4] >> (2 * (k % 4))) & 3, plane[k] != 0 ? 1 : 0) << round << " " << k;
            }
            // The vector packing, 16 bytes a step, over any multiple of 8 (a tail of 8 or none).
            const std::size_t packed = 8 * (noise() % (plane.size() / 8 + 1));
            std::vector<uint8_t> vectorCodes(codes.size(), 0xA5);
            DataMatrixFinderPasses::PackEdgeCodesSse2(plane.data(), vectorCodes.data(), packed);
            ASSERT_TRUE(
                std::equal(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(packed / 4), vectorCodes.begin()))
                << round;
            ASSERT_TRUE(std::all_of(vectorCodes.begin() + static_cast<std::ptrdiff_t>(packed / 4), vectorCodes.end(),
                                    [](uint8_t b) { return b == 0xA5; }))
                << round;
        }
    }
}

// A row word of marks must give what the plane's bytes say pixel by pixel, across row ends and past the plane on
// both sides, before and after the trace has marked its pixels.
TEST(DataMatrixFinder, MarkedBitsReadThePlane) {
    const OwnedBitmap l = DrawL(60, 50, 4);
    const tagBITMAP& view = l.view;
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, view.bmWidth, view.bmHeight};
    DataMatrixFinder finder(view, true, settings);
    ASSERT_TRUE(finder.RunImagePasses());
    auto expectPlane = [&] {
        const std::vector<uint8_t> plane = PlaneBytes(finder, view);
        const int64_t stride = (view.bmWidth + 7) / 8 * 8;
        for (int y = -3; y <= view.bmHeight + 4; ++y) {
            for (int x = -40; x < stride + 8; ++x) {
                const uint64_t bits = finder.MarkedBits(x, y);
                for (int k = 0; k < DataMatrixFinder::kMarkedBitsPixels; ++k) {
                    const int64_t at = y * stride + x + k;
                    const bool marked = at >= 0 && at < static_cast<int64_t>(plane.size()) && plane[at] % 2 == 0;
                    ASSERT_EQ((bits >> (2 * k)) & 1, marked ? 1u : 0u) << x << "," << y << " + " << k;
                }
                ASSERT_EQ(bits & ~0x5555555555555555ull, 0u);
            }
        }
    };
    expectPlane();
    DataMatrixFinder::Iterator it = finder.Begin();
    finder.Next(it);
    ASSERT_NE(it.x, -1);
    expectPlane();
}

TEST(DataMatrixFinder, BufferSizeIsComputedWithoutOverflow) {
    const std::optional<std::size_t> largest = DataMatrixFinderBufferSize(65535, 65535);
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(*largest, std::size_t{65541} * 65536 / 4 + 8);
    EXPECT_EQ(DataMatrixFinderBufferSize(9, 1), std::optional<std::size_t>(7 * 16 / 4 + 8));
    EXPECT_FALSE(DataMatrixFinderBufferSize(0, 10).has_value());
    EXPECT_FALSE(DataMatrixFinderBufferSize(10, -1).has_value());
}

// The allocations the finder has made, and the one that fails (1 the plane, 2 the window of the passes).
int g_allocations = 0;
int g_failingAllocation = 0;

std::unique_ptr<uint8_t[]> FailingAllocation(std::size_t bytes) {
    return ++g_allocations == g_failingAllocation ? nullptr : std::make_unique<uint8_t[]>(bytes);
}

// A failed allocation must end the read: a finder without its plane would report no hit, and the image would pass
// for one without a symbol.
TEST(DataMatrixFinder, FailedAllocationThrows) {
    const OwnedBitmap l = DrawL(40, 40, 4);
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, l.view.bmWidth, l.view.bmHeight};
    struct Row {
        const char* name;
        int failing;
        bool inConstructor;
    };
    const std::vector<Row> table{{"the plane", 1, true}, {"the window of the passes", 2, false}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        g_allocations = 0;
        g_failingAllocation = row.failing;
        if (row.inConstructor) {
            EXPECT_THROW(DataMatrixFinder(l.view, true, settings, FailingAllocation), std::bad_alloc);
            continue;
        }
        DataMatrixFinder finder(l.view, true, settings, FailingAllocation);
        DataMatrixFinder::Iterator it = finder.Begin();
        EXPECT_THROW(finder.Next(it), std::bad_alloc);
    }
    g_allocations = 0;
    g_failingAllocation = 3;
    DataMatrixFinder finder(l.view, true, settings, FailingAllocation);
    DataMatrixFinder::Iterator it = finder.Begin();
    finder.Next(it);
    EXPECT_NE(it.x, -1) << "the L is found with both allocations made";
}

TEST(DataMatrixFinder, ImageWithoutBitsGivesNoHit) {
    tagBITMAP view{kBitmapPolarity, 40, 40, 8, 1, 1, nullptr};
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, 40, 40};
    DataMatrixFinder finder(view, true, settings);
    EXPECT_FALSE(finder.RunImagePasses());
    EXPECT_TRUE(PlaneBytes(finder, view).empty());
    DataMatrixFinder::Iterator it = finder.Begin();
    finder.Next(it);
    EXPECT_EQ(it.x, -1);
    EXPECT_EQ(it.y, -1);
}

// The side's line is picked with counts that may give up once they cannot pass the best so far and the needed
// support; the pick must be the one of full counts (the highest, the first on a tie in the order 1, 0, 2, only
// above needed), however often the counts give up.
TEST(DataMatrixFinder, LinePickedAsWithFullCounts) {
    struct Row {
        const char* name;
        int giveUpEvery; // gives up on every n-th chance it has; 0 never
    };
    const std::vector<Row> table{{"never gives up", 0}, {"always gives up", 1}, {"gives up every other time", 2}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        int chances = 0;
        for (int needed = -1; needed <= 6; ++needed) {
            for (int s0 = 0; s0 <= 6; ++s0) {
                for (int s1 = 0; s1 <= 6; ++s1) {
                    for (int s2 = 0; s2 <= 6; ++s2) {
                        const int full[3] = {s0, s1, s2};
                        int best = -1;
                        int expected = -1;
                        for (const int line : {1, 0, 2}) {
                            if (full[line] > best) {
                                best = full[line];
                                expected = line;
                            }
                        }
                        expected = best > needed ? expected : -1;
                        const int picked = PickDataMatrixLine(needed, [&](int line, int beaten) {
                            if (full[line] <= beaten && row.giveUpEvery > 0 && ++chances % row.giveUpEvery == 0) {
                                return -1;
                            }
                            return full[line];
                        });
                        ASSERT_EQ(picked, expected) << needed << ": " << s0 << " " << s1 << " " << s2;
                    }
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
