#include "readers/qr/QRMatrix.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/SanitizerBuild.h"
#include "support/ZintSymbolFinders.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Solvaren::QRMatrix;
using Solvaren::QRPositionLocator;
using Solvaren::Test::FillInk;

constexpr std::size_t kA = 0;
constexpr std::size_t kB = 1;
constexpr std::size_t kD = 2;
constexpr std::size_t kC = 3;

// A matrix with the layout of the version and the given corners A, B, C, D; colour 1, the raw code of ink in
// a view whose polarity is set.
std::unique_ptr<QRMatrix> Matrix(int version, IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    auto matrix = std::make_unique<QRMatrix>();
    EXPECT_TRUE(matrix->ResetLayout(version));
    matrix->corners = {a, b, d, c};
    matrix->color = 1;
    return matrix;
}

std::string RowValues(const QRMatrix& matrix, int row) {
    std::string values;
    for (int j = 0; j < matrix.columns; ++j) {
        values += matrix.modules[static_cast<std::size_t>(row)][static_cast<std::size_t>(j)].value != 0 ? '#' : '.';
    }
    return values;
}

PerspectiveTransform Identity() {
    PerspectiveTransform identity;
    identity.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return identity;
}

// Each module row i of a 21-module symbol is read along image row 11 + 2i (a 42-pixel left edge at x = 10). Where
// the left edge pixel of that row is ink and the one below it is not, edge-avoiding moves both ends of the row
// line one pixel down, except in the first and the last row.
TEST(QRMatrixSamplers, SampleByRowsEdgeAvoidingOnADrawnLeftEdge) {
    struct Case {
        const char* name;
        int row;
        bool edge; // image row 11 + 2i ink, 12 + 2i light; else both ink
        std::string off, on;
    };
    const std::string dark(21, '#');
    const std::string light(21, '.');
    const std::vector<Case> cases = {
        {"first row on an edge", 0, true, dark, dark},
        {"inner row on an edge", 3, true, dark, light},
        {"inner row off an edge", 4, false, dark, dark},
        {"last row on an edge", 20, true, dark, dark},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(80, 70, false);
        const int y = 10 + 2 * row.row + 1;
        FillInk(image.view, 10, y, 52, y, true);
        FillInk(image.view, 10, y + 1, 52, y + 1, !row.edge);
        for (const bool edgeAvoiding : {false, true}) {
            auto matrix = Matrix(1, {10, 10}, {52, 10}, {10, 51}, {52, 51});
            EXPECT_TRUE(matrix->SampleByRows(image.view, edgeAvoiding));
            EXPECT_EQ(RowValues(*matrix, row.row), edgeAvoiding ? row.on : row.off) << edgeAvoiding;
        }
    }
}

// Rows of exactly 3 x 21 pixels (w = 3, threshold 3 / 1.9): module 0 sums pixels 0 to 2; module 1 weighs pixel 3
// once as its start pixel and once as a full pixel.
TEST(QRMatrixSamplers, SampleByAreaWeights) {
    struct Case {
        const char* name;
        std::vector<int> ink; // pixels of row 0
        std::string modules;  // the first three
    };
    const std::vector<Case> cases = {
        {"one ink pixel of module 0", {0}, "..."},
        {"two ink pixels of module 0", {0, 2}, "#.."},
        {"pixel 3 counts twice", {3}, ".#."},
        {"pixel 4 counts once", {4}, "..."},
        {"pixels 4 and 5", {4, 5}, ".#."},
        {"pixel 6 counts twice", {6}, "..#"},
        {"pixel 2 is module 0's only", {2, 8}, "..."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(70, 30, false);
        for (const int x : row.ink) {
            Solvaren::Test::SetInk(image, x, 0, true);
        }
        auto matrix = Matrix(1, {0, 0}, {62, 0}, {0, 20}, {62, 20});
        EXPECT_TRUE(matrix->SampleByArea(image.view));
        EXPECT_EQ(RowValues(*matrix, 0).substr(0, 3), row.modules);
    }
}

TEST(QRMatrixSamplers, VirtualGridSize) {
    struct Case {
        const char* name;
        int version;
        int searchOffset;
        std::array<IntPoint, 4> corners; // A, B, D, C
        int size;
    };
    const std::vector<Case> cases = {
        // 201 / 25 < 10.
        {"span 200, size 25, offset 10", 2, 10, {IntPoint(0, 0), {200, 0}, {200, 200}, {0, 200}}, 250},
        {"span 200, size 25, offset 5", 2, 5, {IntPoint(0, 0), {200, 0}, {200, 200}, {0, 200}}, 201},
        {"span 200, size 25, offset 1", 2, 1, {IntPoint(0, 0), {200, 0}, {200, 200}, {0, 200}}, 201},
        // B to D along y; the diagonal A to D (130) is not among the spans.
        {"the largest of the eight spans", 1, 1, {IntPoint(0, 0), {100, 7}, {90, 130}, {-3, 100}}, 124},
        {"coinciding corners", 1, 10, {IntPoint(5, 5), {5, 5}, {5, 5}, {5, 5}}, 210},
        {"corners near the int range", 1, 1, {IntPoint(INT_MIN, 0), {INT_MAX, 0}, {INT_MAX, 0}, {INT_MIN, 0}}, INT_MAX},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = std::make_unique<QRMatrix>();
        ASSERT_TRUE(matrix->ResetLayout(row.version));
        matrix->searchOffset = row.searchOffset;
        matrix->corners = row.corners;
        EXPECT_EQ(matrix->VirtualGridSize(), row.size);
    }
}

// The ring template as written: concentric squares, dark outside [w0, w3) and inside [w1, w2).
bool TemplateDark(const std::array<int, 5>& w, int r, int c) {
    const auto ring = [&w](int v) { return v < w[0] || v >= w[3] ? 0 : v < w[1] || v >= w[2] ? 1 : 2; };
    const int depth = std::min(ring(r), ring(c));
    return depth != 1;
}

QRMatrix::ConcentricMatch BruteForce(const tagBITMAP& image, const std::array<int, 5>& w, IntPoint start, int radius) {
    QRMatrix::ConcentricMatch best{(2 * radius + w[4]) * (2 * radius + w[4]), start.x, start.y};
    bool first = true;
    for (int x = start.x - radius; x <= start.x + radius; ++x) {
        for (int y = start.y - radius; y <= start.y + radius; ++y) {
            int mismatches = 0;
            for (int r = 0; r < w[4]; ++r) {
                for (int c = 0; c < w[4]; ++c) {
                    mismatches += BitmapIsInk(image, x + c, y + r) != TemplateDark(w, r, c);
                }
            }
            if (first || mismatches < best.mismatches) {
                first = false;
                best = {mismatches, x, y};
            }
        }
    }
    return best;
}

void DrawPattern(tagBITMAP& view, const std::array<int, 5>& w, int left, int top) {
    for (int r = 0; r < w[4]; ++r) {
        for (int c = 0; c < w[4]; ++c) {
            Solvaren::Test::SetInk(view, left + c, top + r, TemplateDark(w, r, c));
        }
    }
}

// The sliding sums give the brute-force count and place, ties included: seeded noise, and noise with patterns.
TEST(QRMatrixSamplers, FindConcentricPatternAgainstBruteForce) {
    struct Widths {
        const char* name;
        std::array<int, 5> w;
    };
    const std::vector<Widths> widths = {
        {"finder, 1 unit", {1, 2, 5, 6, 7}},       {"finder, 3 units", {3, 6, 15, 18, 21}},
        {"alignment, 2 units", {2, 4, 6, 8, 10}},  {"alignment, 1.4 units", {1, 3, 4, 6, 7}},
        {"alignment, 0.3 units", {0, 1, 1, 1, 2}},
    };
    std::mt19937 random(41);
    for (const Widths& row : widths) {
        for (int seed = 0; seed < 6; ++seed) {
            SCOPED_TRACE(std::string(row.name) + ", patch " + std::to_string(seed));
            OwnedBitmap image = Solvaren::Test::BitmapFilled(120, 120, false);
            // Sparse noise leaves many equal windows, dense noise few.
            const unsigned density = seed % 3 == 0 ? 8 : 2;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 120; ++x) {
                    Solvaren::Test::SetInk(image, x, y, random() % density == 0);
                }
            }
            if (seed >= 3) {
                DrawPattern(image.view, row.w, 30 + seed, 35);
                DrawPattern(image.view, row.w, 45, 28 + seed);
            }
            const IntPoint start(40, 38);
            const int radius = 8 + seed;
            const QRMatrix::ConcentricMatch fast =
                QRMatrix::FindConcentricPattern(image.view, Identity(), row.w, start, radius);
            const QRMatrix::ConcentricMatch slow = BruteForce(image.view, row.w, start, radius);
            EXPECT_EQ(fast.mismatches, slow.mismatches);
            EXPECT_EQ(fast.x, slow.x);
            EXPECT_EQ(fast.y, slow.y);
        }
    }
}

// Two perfect windows: the smaller x wins, and for equal x the smaller y.
TEST(QRMatrixSamplers, FindConcentricPatternTies) {
    const std::array<int, 5> w{2, 4, 10, 12, 14};
    struct Case {
        const char* name;
        IntPoint first, second, expected;
    };
    const std::vector<Case> cases = {
        {"smaller x, larger y", {22, 40}, {40, 22}, {22, 40}},
        {"equal x", {30, 44}, {30, 24}, {30, 24}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(100, 100, false);
        DrawPattern(image.view, w, row.first.x, row.first.y);
        DrawPattern(image.view, w, row.second.x, row.second.y);
        const QRMatrix::ConcentricMatch match =
            QRMatrix::FindConcentricPattern(image.view, Identity(), w, {32, 32}, 12);
        EXPECT_EQ(match.mismatches, 0);
        EXPECT_EQ(IntPoint(match.x, match.y), row.expected);
    }
}

// A patch above 2^26 cells is not sampled: the start comes back with N x N mismatches.
TEST(QRMatrixSamplers, FindConcentricPatternRefusesHugePatches) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(50, 50, true);
    const std::array<int, 5> w{1, 2, 5, 6, 7};
    const QRMatrix::ConcentricMatch match = QRMatrix::FindConcentricPattern(image.view, Identity(), w, {3, 4}, 4200);
    EXPECT_EQ(match.mismatches, 8407 * 8407);
    EXPECT_EQ(IntPoint(match.x, match.y), IntPoint(3, 4));
}

struct ZintSymbol {
    Solvaren::Test::ImageView image;
    std::vector<QRPositionLocator> finders;
};

ZintSymbol Symbol(const std::vector<std::string>& args, const std::string& name, int version, int scale,
                  bool inkIsZero = true) {
    ZintSymbol symbol{Solvaren::Test::ZintImageView(args, name, inkIsZero), {}};
    symbol.finders = Solvaren::Test::ZintSymbolFinders(symbol.image.view, version, scale, inkIsZero ? 1 : 2);
    return symbol;
}

std::string Value(const QRMatrix& matrix) {
    return std::string(reinterpret_cast<const char*>(matrix.value.data()),
                       static_cast<std::size_t>(matrix.valueLength));
}

// zint's clean upright symbols of versions 1 to 6 decode at the row sampler with skew 0 and the corners A, B, D, C
// of the finders; so do their reversed twins with ink colour 2, whose finders carry the colour of set bits.
TEST(QRMatrixSamplers, CleanSymbolsDecodeAtTheRowSampler) {
    for (const bool reverse : {false, true}) {
        for (int version = 1; version <= 6; ++version) {
            SCOPED_TRACE((reverse ? "reversed, version " : "version ") + std::to_string(version));
            std::vector<std::string> args = {
                "-b", "58", "--vers=" + std::to_string(version), "--quietzones", "--scale=4", "-d", "HELLO"};
            if (reverse) {
                args.push_back("--reverse");
            }
            ZintSymbol symbol = Symbol(args, "qr-rows-" + std::to_string(version), version, 4, !reverse);
            ASSERT_EQ(symbol.finders.size(), 3u);
            ASSERT_TRUE(ReaderQR::CheckLocatorTriple(symbol.finders[0], symbol.finders[1], symbol.finders[2]));
            EXPECT_EQ(symbol.finders[0].color, reverse ? 2 : 1);
            auto matrix = std::make_unique<QRMatrix>();
            ASSERT_TRUE(matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1],
                                                     symbol.finders[2]));
            EXPECT_EQ(matrix->decodedStrategy, 1);
            EXPECT_EQ(matrix->version, version);
            EXPECT_EQ(matrix->skew, 0);
            EXPECT_EQ(matrix->confidence, 100);
            EXPECT_EQ(Value(*matrix), "HELLO");
            // 4 quiet modules of 8 pixels, 4 v + 17 modules.
            const int far = 32 + 8 * (4 * version + 17) - 1;
            const std::array<IntPoint, 4> corners{IntPoint(32, 32), IntPoint(far, 32), IntPoint(far, far),
                                                  IntPoint(32, far)};
            EXPECT_EQ(matrix->corners, corners);
        }
    }
}

// Each of the first five strategies decodes a symbol when the ones before it are left out.
TEST(QRMatrixSamplers, EachStrategyDecodes) {
    struct Case {
        const char* name;
        std::uint32_t skipped;
        int strategy;
        int repeat;
    };
    const std::vector<Case> cases = {
        {"row sampler", 0, 1, 0},
        {"refined corners and the alignment grid", 1u << 1, 2, 1},
        {"the alignment grid", 1u << 1 | 1u << 2, 3, 1},
        {"the area sampler", 1u << 1 | 1u << 2 | 1u << 3, 4, 0},
    };
    ZintSymbol symbol =
        Symbol({"-b", "58", "--vers=7", "--quietzones", "--scale=3", "-d", "STRATEGIES"}, "qr-strategies", 7, 3);
    ASSERT_EQ(symbol.finders.size(), 3u);
    ASSERT_TRUE(ReaderQR::CheckLocatorTriple(symbol.finders[0], symbol.finders[1], symbol.finders[2]));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = std::make_unique<QRMatrix>();
        matrix->skippedStrategies = row.skipped;
        ASSERT_TRUE(
            matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]));
        EXPECT_EQ(matrix->decodedStrategy, row.strategy);
        EXPECT_EQ(matrix->decodedRepeat, row.repeat);
        EXPECT_EQ(Value(*matrix), "STRATEGIES");
    }
}

} // namespace
