#include "QRAttemptWatch.h"
#include "core/BarcodeTypes.h"
#include "core/BresenhamLine.h"
#include "core/RunProfile.h"
#include "core/SaturatingCast.h"
#include "readers/qr/QRMatrix.h"
#include "readers/qr/ReaderQR.h"
#include "readers/qr/TripleSelector.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"
#include "support/ZintSymbolFinders.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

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

// The row sampler as it read through run profiles: each row line's runs from its first pixel inside the image on, a
// module the colour of the run that holds its centre. Writes the rows as '#' and '.' over `values`.
bool SampleByRowsThroughRuns(const tagBITMAP& image, const QRMatrix& matrix, bool edgeAvoiding,
                             std::vector<std::string>* values) {
    const int size = matrix.rows;
    std::vector<IntPoint> left;
    std::vector<IntPoint> right;
    Solvaren::BresenhamLine::GetLinePoints(matrix.corners[kA], matrix.corners[kC], &left);
    Solvaren::BresenhamLine::GetLinePoints(matrix.corners[kB], matrix.corners[kD], &right);
    const auto nL = static_cast<double>(left.size());
    const auto nR = static_cast<double>(right.size());
    const double stepL = nL / size;
    const double stepR = nR / size;
    double posL = 0.5 * stepL;
    double posR = 0.5 * stepR;
    const bool inkIsClear = (image.bmType & kBitmapPolarity) != 0;
    const int darkRun = !inkIsClear ? 3 - matrix.color : matrix.color;
    const auto at = [](const std::vector<IntPoint>& line, double position) {
        return line[static_cast<std::size_t>(std::clamp<double>(std::trunc(position), 0, double(line.size()) - 1))];
    };
    RunProfile profile;
    for (int i = 0; i < size; ++i) {
        IntPoint p = at(left, posL);
        IntPoint q = at(right, posR);
        if (edgeAvoiding) {
            const auto f = static_cast<std::size_t>(posL + 0.5);
            const auto d = static_cast<std::size_t>(posR + 0.5);
            if (f < left.size() && d < right.size()) {
                p = left[f];
                q = right[d];
                if (i > 0 && i < size - 1 && f + 1 < left.size() && d + 1 < right.size() &&
                    BitmapIsInkAt(image, left[f]) != BitmapIsInkAt(image, left[f + 1])) {
                    p = left[f + 1];
                    q = right[d + 1];
                }
            }
        }
        profile.ScanLine(image, p, q);
        if (profile.GetCount() == 0) {
            return false;
        }
        const double w = static_cast<double>(std::max(std::abs(q.x - p.x), std::abs(q.y - p.y)) + 1) / size;
        double centre = w / 2;
        double acc = 0;
        int run = 0;
        for (int j = 0; j < size; ++j) {
            while (centre > acc + profile.GetRunPointer(run)->length) {
                if (run + 1 >= profile.GetCount()) {
                    return false;
                }
                acc += profile.GetRunPointer(run++)->length;
            }
            (*values)[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                profile.GetRunPointer(run)->colour == darkRun ? '#' : '.';
            centre += w;
        }
        posL += stepL;
        posR += stepR;
    }
    return true;
}

// The row sampler reads a row's module from the one pixel whose run would hold its centre: the same modules as the
// run profiles, and the same failure, on noise read along symbols inside the image, over its left or right edge
// (lines that start outside, or leave it and read background), with whole-pixel centres on run boundaries.
TEST(QRMatrixSamplers, SampleByRowsMatchesTheRunProfiles) {
    struct Case {
        const char* name;
        int version;
        IntPoint a, b, c, d;
    };
    const std::vector<Case> cases = {
        {"inside", 2, {12, 9}, {60, 14}, {8, 55}, {57, 61}},
        {"two pixels a module: centres on whole pixels", 1, {10, 10}, {51, 10}, {10, 51}, {51, 51}},
        {"perspective", 3, {20, 5}, {78, 12}, {9, 70}, {70, 77}},
        {"starting left of the image", 2, {-9, 10}, {40, 12}, {-12, 60}, {38, 63}},
        {"leaving the image on the right", 2, {50, 10}, {99, 8}, {52, 58}, {101, 57}},
        {"crossing the top", 1, {10, -5}, {40, -6}, {11, 26}, {41, 25}},
    };
    std::mt19937 random(29);
    for (const Case& row : cases) {
        for (const unsigned density : {2u, 7u}) {
            OwnedBitmap image = Solvaren::Test::BitmapFilled(90, 80, true);
            for (int y = 0; y < 80; ++y) {
                for (int x = 0; x < 90; ++x) {
                    Solvaren::Test::SetInk(image, x, y, random() % density == 0);
                }
            }
            for (const bool edgeAvoiding : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + ", density " + std::to_string(density) +
                             (edgeAvoiding ? ", edge-avoiding" : ""));
                auto matrix = Matrix(row.version, row.a, row.b, row.c, row.d);
                std::vector<std::string> expected;
                for (int r = 0; r < matrix->rows; ++r) {
                    expected.push_back(RowValues(*matrix, r));
                }
                const bool sampled = SampleByRowsThroughRuns(image.view, *matrix, edgeAvoiding, &expected);
                EXPECT_EQ(matrix->SampleByRows(image.view, edgeAvoiding), sampled);
                for (int r = 0; r < matrix->rows; ++r) {
                    EXPECT_EQ(RowValues(*matrix, r), expected[static_cast<std::size_t>(r)]) << "row " << r;
                }
            }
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

// Every window counted cell by cell, each cell the pixel nearest to where the transform puts it.
QRMatrix::ConcentricMatch BruteForce(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                     const std::array<int, 5>& w, IntPoint start, int radius) {
    QRMatrix::ConcentricMatch best{(2 * radius + w[4]) * (2 * radius + w[4]), start.x, start.y};
    bool first = true;
    for (int x = start.x - radius; x <= start.x + radius; ++x) {
        for (int y = start.y - radius; y <= start.y + radius; ++y) {
            int mismatches = 0;
            for (int r = 0; r < w[4]; ++r) {
                for (int c = 0; c < w[4]; ++c) {
                    const DoublePoint p = toPixels.Apply(x + c, y + r);
                    const bool ink = BitmapIsInk(image, Solvaren::RoundToInt(p.x), Solvaren::RoundToInt(p.y));
                    mismatches += ink != TemplateDark(w, r, c);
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

// The sliding sums give the brute-force count and place, ties included: seeded noise, and noise with patterns; read
// through the identity and through transforms like the virtual grids' (a fine grid, a turned one, a perspective
// one, lines of w = 0 across the patch, and patches over the image's borders).
TEST(QRMatrixSamplers, FindConcentricPatternAgainstBruteForce) {
    struct Transform {
        const char* name;
        std::array<double, 9> m;
    };
    const double cosine = 0.8 * std::cos(0.35);
    const double sine = 0.8 * std::sin(0.35);
    const std::vector<Transform> transforms = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"0.4 pixels a unit", {0.4, 0, 21.3, 0, 0.4, 17.9, 0, 0, 1}},
        {"turned", {cosine, -sine, 45.2, sine, cosine, -3.7, 0, 0, 1}},
        {"perspective", {1.1, 0.1, -3, -0.05, 0.9, 5, 0.001, 0.0015, 1}},
        // Every term negated: w below 0 over the whole patch, the same pixels.
        {"perspective, negated", {-1.1, -0.1, 3, 0.05, -0.9, -5, -0.001, -0.0015, -1}},
        {"vanishing line", {2, 0, 0, 0, 2, 0, 1, 0, -40}},
        // The line crosses each column of cells, and at (40, 40) both sums and w are 0.
        {"vanishing line across the columns", {1, 0, -40, 0, 1, -40, 0, 1, -40}},
        // Patches over the image's top-left and bottom-right corners.
        {"top-left border", {1, 0, -45, 0, 1, -42, 0, 0, 1}},
        {"bottom-right border", {1, 0, 71, 0, 1, 69, 0, 0, 1}},
        // Half a pixel a unit: rounded coordinates land on -1 and on the image's width and height exactly.
        {"half pixels at the top-left border", {0.5, 0, -21.5, 0, 0.5, -21.5, 0, 0, 1}},
        {"half pixels at the bottom-right border", {0.5, 0, 99.5, 0, 0.5, 99.5, 0, 0, 1}},
        // One column inside the image, the others beyond the int range on both sides, where the rounding saturates.
        {"beyond the int range", {1e9, 0, -45e9 + 60, 0, 1, 0, 0, 0, 1}},
    };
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
    for (const Transform& transform : transforms) {
        PerspectiveTransform toPixels;
        toPixels.m = transform.m;
        for (const Widths& row : widths) {
            for (int seed = 0; seed < 6; ++seed) {
                SCOPED_TRACE(std::string(transform.name) + ", " + row.name + ", patch " + std::to_string(seed));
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
                // Patches of every side modulo the lanes' widths, down to fewer rows than one load takes.
                for (const int radius : {8 + seed, seed % 2}) {
                    SCOPED_TRACE("radius " + std::to_string(radius));
                    const QRMatrix::ConcentricMatch fast =
                        QRMatrix::FindConcentricPattern(image.view, toPixels, row.w, start, radius);
                    const QRMatrix::ConcentricMatch slow = BruteForce(image.view, toPixels, row.w, start, radius);
                    EXPECT_EQ(fast.mismatches, slow.mismatches);
                    EXPECT_EQ(fast.x, slow.x);
                    EXPECT_EQ(fast.y, slow.y);
                }
            }
        }
    }
}

// Images as wide and as tall as the sampler's 16-bit pixel offsets allow, and wider or taller ones: the cells read
// the brute-force pixels either way. Each patch ends on the last column or row that a patch inside the image
// reaches (one before the last pixel).
TEST(QRMatrixSamplers, FindConcentricPatternOnLargeImages) {
    struct Case {
        const char* name;
        int width, height;
        IntPoint start;
    };
    const std::vector<Case> cases = {
        {"4092 bytes a row", 32736, 60, {32715, 20}},
        {"4096 bytes a row", 32768, 60, {32747, 20}},
        {"32768 rows", 40, 32768, {12, 32747}},
        {"32769 rows", 40, 32769, {12, 32748}},
    };
    const std::array<int, 5> w{2, 4, 10, 12, 14};
    std::mt19937 random(43);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(row.width, row.height, false);
        const IntPoint corner(std::max(row.start.x - 30, 0), std::max(row.start.y - 30, 0));
        for (int y = corner.y; y < std::min(corner.y + 60, row.height); ++y) {
            for (int x = corner.x; x < std::min(corner.x + 60, row.width); ++x) {
                Solvaren::Test::SetInk(image, x, y, random() % 3 == 0);
            }
        }
        DrawPattern(image.view, w, row.start.x + 3, row.start.y - 2);
        for (const bool polarity : {false, true}) {
            SCOPED_TRACE(polarity ? "polarity set" : "polarity clear");
            tagBITMAP view = image.view;
            if (polarity) {
                view.bmType ^= kBitmapPolarity;
            }
            const QRMatrix::ConcentricMatch fast = QRMatrix::FindConcentricPattern(view, Identity(), w, row.start, 6);
            const QRMatrix::ConcentricMatch slow = BruteForce(view, Identity(), w, row.start, 6);
            EXPECT_EQ(fast.mismatches, slow.mismatches);
            EXPECT_EQ(IntPoint(fast.x, fast.y), IntPoint(slow.x, slow.y));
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
            Solvaren::Test::AttemptWatch watch;
            watch.Attach(*matrix);
            ASSERT_TRUE(matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1],
                                                     symbol.finders[2]));
            EXPECT_EQ(watch.strategy, 1);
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
        Solvaren::Test::AttemptWatch watch(row.skipped);
        watch.Attach(*matrix);
        ASSERT_TRUE(
            matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]));
        EXPECT_EQ(watch.strategy, row.strategy);
        EXPECT_EQ(watch.repeat, row.repeat);
        EXPECT_EQ(Value(*matrix), "STRATEGIES");
    }
}

// What the matrix makes of the reader's finders: every triple the check accepts, until one decodes.
struct MatrixOutcome {
    bool located = false; // a triple passed the check
    bool versionKnown = false;
    bool decoded = false;
    int strategy = 0;
    int repeat = -1;
    std::string value;
};

MatrixOutcome ReadThroughMatrix(const tagBITMAP& view, std::uint32_t skipped) {
    ReaderSettings settings;
    settings.TypeMask = Solvaren::kTypeQrCode;
    ReaderQR reader(nullptr);
    Solvaren::BarcodeResultList results;
    reader.Read(settings, view, &results);
    const std::vector<QRPositionLocator>& locators = reader.Locators().locators;
    std::vector<IntPoint> centres;
    for (const QRPositionLocator& locator : locators) {
        centres.push_back(locator.center);
    }
    TripleSelector selector;
    selector.Init(centres);
    MatrixOutcome outcome;
    auto matrix = std::make_unique<QRMatrix>();
    Solvaren::Test::AttemptWatch watch(skipped);
    watch.Attach(*matrix);
    int i = -1, j = -1, k = -1;
    while (selector.NextTriple(&i, &j, &k)) {
        QRPositionLocator l1 = locators[static_cast<std::size_t>(i)];
        QRPositionLocator l2 = locators[static_cast<std::size_t>(j)];
        QRPositionLocator l3 = locators[static_cast<std::size_t>(k)];
        if (!ReaderQR::CheckLocatorTriple(l1, l2, l3)) {
            continue;
        }
        outcome.located = true;
        const bool decoded = matrix->ReadMatrixFromBitmap(view, l1, l2, l3);
        int version = 0;
        outcome.versionKnown = outcome.versionKnown || matrix->GetVersion(&version);
        if (decoded) {
            outcome.decoded = true;
            outcome.strategy = watch.strategy;
            outcome.repeat = watch.repeat;
            outcome.value = Value(*matrix);
            break;
        }
    }
    return outcome;
}

// The three finders of a zint symbol (4 quiet modules of `module` pixels, `size` modules) where the warp puts them:
// the source image's unit square mapped onto the quadrilateral.
std::vector<QRPositionLocator> WarpedFinders(const std::array<std::array<double, 2>, 4>& quad, double width,
                                             double height, int size, double module) {
    PerspectiveTransform toQuad;
    toQuad.SetSquareToQuad({quad[0][0], quad[0][1]}, {quad[1][0], quad[1][1]}, {quad[2][0], quad[2][1]},
                           {quad[3][0], quad[3][1]});
    const auto at = [&](double column, double row) {
        const DoublePoint p = toQuad.Apply((4 + column) * module / width, (4 + row) * module / height);
        return IntPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    };
    std::vector<QRPositionLocator> finders;
    for (const auto& [row, column] : {std::pair{0, 0}, {0, size - 7}, {size - 7, 0}}) {
        QRPositionLocator finder;
        finder.corners = {at(column, row), at(column + 7, row), at(column + 7, row + 7), at(column, row + 7)};
        finder.center = at(column + 3.5, row + 3.5);
        finder.moduleWidth = PointDistance(finder.corners[0], finder.corners[1]) / 7;
        finder.moduleHeight = PointDistance(finder.corners[0], finder.corners[3]) / 7;
        finder.color = 1;
        finders.push_back(finder);
    }
    return finders;
}

MatrixOutcome ReadFromFinders(const tagBITMAP& view, const std::vector<QRPositionLocator>& finders,
                              std::uint32_t skipped) {
    MatrixOutcome outcome;
    outcome.located = true;
    auto matrix = std::make_unique<QRMatrix>();
    Solvaren::Test::AttemptWatch watch(skipped);
    watch.Attach(*matrix);
    outcome.decoded = matrix->ReadMatrixFromBitmap(view, finders[0], finders[1], finders[2]);
    int version = 0;
    outcome.versionKnown = matrix->GetVersion(&version);
    outcome.strategy = watch.Decoded(outcome.decoded);
    outcome.repeat = watch.DecodedRepeat(outcome.decoded);
    outcome.value = Value(*matrix);
    return outcome;
}

std::string Stage(const MatrixOutcome& outcome) {
    return outcome.decoded ? "decoded" : !outcome.located ? "finders" : !outcome.versionKnown ? "version" : "data";
}

std::string Describe(const MatrixOutcome& outcome) {
    return Stage(outcome) +
           (outcome.decoded ? " at " + std::to_string(outcome.strategy) + "/" + std::to_string(outcome.repeat) : "");
}

// zint symbols warped by a keystone (the top edge 6 % of the width shorter at each end) and by a shear (the top
// edge 15 % of the height to the right): the reader gives the text or nothing, never another value. Where each
// decodes (strategy and repeat), whether it still does without strategies 1 to 5, where it fails otherwise and
// whether zbarimg reads it are recorded as test properties.
TEST(QRMatrixSamplers, WarpedSymbols) {
    const std::vector<int> versions =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{10} : std::vector<int>{10, 20, 25};
    for (const int version : versions) {
        const std::string text = "WARPED VERSION " + std::to_string(version);
        const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(
            {"-b", "58", "--vers=" + std::to_string(version), "--quietzones", "--scale=3", "-d", text},
            "qr-warp-" + std::to_string(version));
        const double w = Solvaren::Test::HeaderOf(dib).biWidth;
        const double h = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
        struct Warp {
            const char* name;
            std::array<std::array<double, 2>, 4> quad;
            double width;
        };
        const std::vector<Warp> warps = {
            {"keystone", {{{0.06 * w, 0}, {0.94 * w, 0}, {w, h}, {0, h}}}, w},
            {"shear", {{{0.15 * h, 0}, {w + 0.15 * h, 0}, {w, h}, {0, h}}}, w + 0.15 * h},
        };
        for (const Warp& warp : warps) {
            const std::string name = std::string(warp.name) + " V" + std::to_string(version);
            SCOPED_TRACE(name);
            const std::vector<uint8_t> warped = Solvaren::Test::WarpDibOntoQuad(
                dib, warp.quad, static_cast<int>(std::ceil(warp.width)), static_cast<int>(h));
            const auto image = Solvaren::Test::DibImageView(warped);

            ReaderSettings settings;
            settings.TypeMask = Solvaren::kTypeQrCode;
            ReaderQR reader(nullptr);
            Solvaren::BarcodeResultList results;
            EXPECT_EQ(reader.Read(settings, image.view, &results), 0);
            for (const auto& result : results) {
                if (result->IsValid()) {
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->GetValue()),
                                          static_cast<std::size_t>(result->GetValueLength())),
                              text);
                }
            }

            const MatrixOutcome all = ReadThroughMatrix(image.view, 0);
            const MatrixOutcome later = ReadThroughMatrix(image.view, 0x3E);
            // The matrix on its own, from the finders where the warp put them.
            const std::vector<QRPositionLocator> finders = WarpedFinders(warp.quad, w, h, 4 * version + 17, 6);
            const MatrixOutcome placed = ReadFromFinders(image.view, finders, 0);
            const MatrixOutcome placedLater = ReadFromFinders(image.view, finders, 0x3E);
            for (const MatrixOutcome* outcome : {&all, &later, &placed, &placedLater}) {
                if (outcome->decoded) {
                    EXPECT_EQ(outcome->value, text);
                }
            }
            const std::string bmp =
                Solvaren::Test::FixtureDir() + "/qr-" + warp.name + "-" + std::to_string(version) + ".bmp";
            Solvaren::Test::WriteFileBytes(bmp, Solvaren::Test::BmpFileOf(warped));
            const std::string peer = Solvaren::Test::ZbarRaw(bmp);
            EXPECT_TRUE(peer.empty() || peer == text) << peer;
            RecordProperty(name, Describe(all) + "; without 1-5: " + Describe(later) + "; placed finders: " +
                                     Describe(placed) + ", without 1-5: " + Describe(placedLater) +
                                     "; zbarimg: " + (peer.empty() ? "nothing" : "reads"));
        }
    }
}

// The refinement keeps D at B' + C' - A' when the old D lies on ink whose edge is within 2 x searchOffset pixels,
// one step back being ink both ways: a keystone symbol with the finders where the warp put them, and a 4 x 4 ink
// patch at the old D (its ink walk ends 4 pixels away). With searchOffset 1 the edges move D towards the true one.
TEST(QRMatrixSamplers, RefineCornersKeepsDOnInkNearTheOldD) {
    const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(
        {"-b", "58", "--vers=10", "--quietzones", "--scale=3", "-d", "WARPED VERSION 10"}, "qr-keep-d");
    const double w = Solvaren::Test::HeaderOf(dib).biWidth;
    const std::array<std::array<double, 2>, 4> quad{{{0.06 * w, 0}, {0.94 * w, 0}, {w, w}, {0, w}}};
    const std::vector<uint8_t> warped =
        Solvaren::Test::WarpDibOntoQuad(dib, quad, static_cast<int>(w), static_cast<int>(w));
    auto image = Solvaren::Test::DibImageView(warped);
    const std::vector<QRPositionLocator> finders = WarpedFinders(quad, w, w, 57, 6);
    auto probe = std::make_unique<QRMatrix>();
    probe->locators = {finders[0], finders[1], finders[2]};
    probe->ComputeSymbolCorners();
    const IntPoint d0 = probe->corners[kD];
    FillInk(image.view, d0.x - 4, d0.y - 4, d0.x + 7, d0.y + 7, false);
    FillInk(image.view, d0.x, d0.y, d0.x + 3, d0.y + 3, true);
    // The true bottom-right corner of the symbol lies about 36 pixels right of the old D.
    for (const int offset : {1, 5, 10}) {
        SCOPED_TRACE(offset);
        auto matrix = std::make_unique<QRMatrix>();
        ASSERT_TRUE(matrix->ResetLayout(10));
        matrix->locators = probe->locators;
        matrix->ComputeSymbolCorners();
        matrix->searchOffset = offset;
        EXPECT_TRUE(matrix->RefineCorners(image.view));
        const IntPoint parallelogram = matrix->corners[kB] + matrix->corners[kC] - matrix->corners[kA];
        if (offset == 1) {
            EXPECT_GT(matrix->corners[kD].x, parallelogram.x + 20);
        } else {
            EXPECT_EQ(matrix->corners[kD], parallelogram);
        }
    }
}

// Version 7 (coordinates 6, 22, 38) with corners 4 pixels right of and 3 below the symbol's: the three finder
// positions keep the prediction from the corners, the six searches find the patterns themselves (the top-left
// corner of each centre module). Version 1 has none: the table is emptied.
TEST(QRMatrixSamplers, FindAlignmentPatterns) {
    const auto image = Solvaren::Test::ZintImageView(
        {"-b", "58", "--vers=7", "--quietzones", "--scale=3", "-d", "ALIGNMENT"}, "qr-alignment-7");
    // 4 quiet modules of 6 pixels, 45 modules.
    const int far = 24 + 6 * 45;
    const IntPoint shift(4, 3);
    auto matrix = Matrix(7, IntPoint(24, 24) + shift, IntPoint(far, 24) + shift, IntPoint(24, far) + shift,
                         IntPoint(far, far) + shift);
    for (const int offset : {1, 5, 10}) {
        SCOPED_TRACE(offset);
        matrix->searchOffset = offset;
        EXPECT_TRUE(matrix->FindAlignmentPatterns(image.view));
        ASSERT_EQ(matrix->alignmentPoints.size(), 3u);
        const std::vector<int> coordinates{6, 22, 38};
        for (std::size_t a = 0; a < 3; ++a) {
            ASSERT_EQ(matrix->alignmentPoints[a].size(), 3u);
            for (std::size_t b = 0; b < 3; ++b) {
                SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(b));
                const IntPoint truth(24 + 6 * coordinates[b], 24 + 6 * coordinates[a]);
                const bool finder = (a == 0 && b == 0) || (a == 0 && b == 2) || (a == 2 && b == 0);
                const IntPoint found = matrix->alignmentPoints[a][b];
                if (finder) {
                    EXPECT_EQ(found, truth + shift);
                } else {
                    EXPECT_LE(found.ChebyshevDistance(truth), 1) << found.x << "," << found.y;
                }
            }
        }
    }

    auto one = Matrix(1, {32, 32}, {199, 32}, {32, 199}, {199, 199});
    one->alignmentPoints = {{IntPoint(1, 1)}};
    EXPECT_FALSE(one->FindAlignmentPatterns(image.view));
    EXPECT_TRUE(one->alignmentPoints.empty());
}

// The cell transforms: version 1 is one cell, the whole symbol; version 7 has 4 x 4 cells whose inner corners are
// the measured points; a table that does not fit the version gives the one cell.
TEST(QRMatrixSamplers, BuildCellTransforms) {
    PerspectiveTransform whole;
    whole.SetGridToQuad({10, 20}, {300, 30}, {5, 310}, {290, 320}, 45);
    const auto near = [](const DoublePoint& p, IntPoint q) { return std::hypot(p.x - q.x, p.y - q.y) < 1e-6; };
    const auto rounded = [&whole](double x, double y) {
        const DoublePoint p = whole.Apply(x, y);
        return IntPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    };

    std::vector<std::vector<PerspectiveTransform>> cells;
    QRMatrix::BuildCellTransforms(1, 21, {}, whole, &cells);
    ASSERT_EQ(cells.size(), 1u);
    ASSERT_EQ(cells[0].size(), 1u);

    std::vector<std::vector<IntPoint>> points(3, std::vector<IntPoint>(3));
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t b = 0; b < 3; ++b) {
            points[a][b] = IntPoint(40 + 100 * static_cast<int>(b), 50 + 90 * static_cast<int>(a));
        }
    }
    QRMatrix::BuildCellTransforms(7, 45, points, whole, &cells);
    ASSERT_EQ(cells.size(), 4u);
    const std::vector<int> lines{0, 6, 22, 38, 45};
    for (std::size_t a = 0; a < 4; ++a) {
        ASSERT_EQ(cells[a].size(), 4u);
        for (std::size_t b = 0; b < 4; ++b) {
            SCOPED_TRACE(std::to_string(a) + ", " + std::to_string(b));
            for (std::size_t da = 0; da < 2; ++da) {
                for (std::size_t db = 0; db < 2; ++db) {
                    const std::size_t ga = a + da;
                    const std::size_t gb = b + db;
                    const bool inside = ga >= 1 && ga <= 3 && gb >= 1 && gb <= 3;
                    const IntPoint expected = inside ? points[ga - 1][gb - 1] : rounded(lines[gb], lines[ga]);
                    EXPECT_TRUE(near(cells[a][b].Apply(lines[gb], lines[ga]), expected));
                }
            }
        }
    }

    points.pop_back();
    QRMatrix::BuildCellTransforms(7, 45, points, whole, &cells);
    EXPECT_EQ(cells.size(), 1u);
}

// Version 1: the one cell reads the pixel under every module centre of the whole-symbol transform.
TEST(QRMatrixSamplers, SampleByAlignmentGridOfVersion1) {
    const auto image = Solvaren::Test::ZintImageView(
        {"-b", "58", "--vers=1", "--quietzones", "--scale=4", "-d", "HELLO"}, "qr-grid-1");
    auto matrix = Matrix(1, {33, 31}, {199, 33}, {30, 198}, {201, 200});
    EXPECT_FALSE(matrix->FindAlignmentPatterns(image.view));
    EXPECT_TRUE(matrix->SampleByAlignmentGrid(image.view));
    PerspectiveTransform whole;
    whole.SetGridToQuad({33, 31}, {199, 33}, {30, 198}, {201, 200}, 21);
    int dark = 0;
    for (int i = 0; i < 21; ++i) {
        for (int j = 0; j < 21; ++j) {
            const DoublePoint p = whole.Apply(j + 0.5, i + 0.5);
            const bool ink = BitmapIsInk(image.view, static_cast<long>(p.x), static_cast<long>(p.y));
            EXPECT_EQ(matrix->modules[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].value, ink ? 1 : 0);
            dark += ink ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 100);
}

// With measured alignment points every module reads the pixel under its centre through its own cell's transform,
// as Apply gives it: cells changing along a row, corners past the image's edges (a truncated coordinate of -1 or of
// the width reads nothing), each point moved off the whole-symbol grid.
TEST(QRMatrixSamplers, SampleByAlignmentGridReadsEachCellsTransform) {
    const auto image = Solvaren::Test::ZintImageView(
        {"-b", "58", "--vers=7", "--quietzones", "--scale=3", "-d", "CELLS"}, "qr-grid-cells");
    struct Case {
        const char* name;
        int version;
        IntPoint a, b, c, d;
    };
    const std::vector<Case> cases = {
        {"inside", 7, {12, 12}, {146, 14}, {11, 147}, {147, 146}},
        {"past every edge", 7, {-20, -15}, {170, -10}, {-25, 175}, {178, 181}},
        {"more cells", 14, {5, 9}, {150, 4}, {2, 152}, {153, 149}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = Matrix(row.version, row.a, row.b, row.c, row.d);
        PerspectiveTransform whole;
        whole.SetGridToQuad(row.a, row.b, row.c, row.d, matrix->rows);
        const std::vector<int> lines = QRMatrix::AlignmentCoordinates(row.version);
        matrix->alignmentPoints.assign(lines.size(), std::vector<IntPoint>(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            for (std::size_t j = 0; j < lines.size(); ++j) {
                const DoublePoint p = whole.Apply(lines[j], lines[i]);
                matrix->alignmentPoints[i][j] =
                    IntPoint(static_cast<int>(std::lround(p.x)) + static_cast<int>(i + j) % 3 - 1,
                             static_cast<int>(std::lround(p.y)) + static_cast<int>(i * 2 + j) % 3 - 1);
            }
        }
        std::vector<std::vector<PerspectiveTransform>> cells;
        QRMatrix::BuildCellTransforms(row.version, matrix->rows, matrix->alignmentPoints, whole, &cells);
        ASSERT_EQ(cells.size(), lines.size() + 1);
        ASSERT_TRUE(matrix->SampleByAlignmentGrid(image.view));
        const auto cellOf = [&](int k) {
            return static_cast<std::size_t>(std::upper_bound(lines.begin(), lines.end(), k) - lines.begin());
        };
        const auto width = static_cast<double>(image.view.bmWidth);
        const auto height = static_cast<double>(image.view.bmHeight);
        int dark = 0;
        for (int i = 0; i < matrix->rows; ++i) {
            for (int j = 0; j < matrix->columns; ++j) {
                const DoublePoint p = cells[cellOf(i)][cellOf(j)].Apply(j + 0.5, i + 0.5);
                const bool ink = p.x > -1 && p.x < width && p.y > -1 && p.y < height &&
                                 BitmapIsInk(image.view, static_cast<long>(p.x), static_cast<long>(p.y));
                ASSERT_EQ(matrix->modules[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].value, ink ? 1 : 0)
                    << i << ", " << j;
                dark += ink ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 100);
    }
}

// Row lines of 1 to 200 pixels for every size: each row's ink buffer is exactly the line, and no module reads at
// or past its end, although for many lengths (j + 1) w of the last module passes the pixel count by an ulp.
TEST(QRMatrixSamplers, SampleByAreaStaysOnTheLine) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(210, 180, true);
    std::vector<int> versions;
    for (int version = 1; version <= 40; version += Solvaren::Test::kSanitizerBuild ? 3 : 1) {
        versions.push_back(version);
    }
    int pastTheCount = 0;
    for (const int version : versions) {
        const int size = 4 * version + 17;
        for (int length = 1; length <= 200; ++length) {
            const double w = static_cast<double>(length) / size;
            pastTheCount += size * w > length ? 1 : 0;
            auto matrix = Matrix(version, {0, 0}, {length - 1, 0}, {0, size - 1}, {length - 1, size - 1});
            ASSERT_TRUE(matrix->SampleByArea(image.view));
            // All ink: every module is dark.
            for (int i = 0; i < size; i += size - 1) {
                ASSERT_EQ(RowValues(*matrix, i), std::string(static_cast<std::size_t>(size), '#'))
                    << version << " " << length;
            }
        }
    }
    EXPECT_GT(pastTheCount, 0);
}

// Degenerate corners: coinciding, collinear, near the int range. Every sampler returns (lines longer than the
// image allows are not walked, patches above 2^26 cells not sampled), and none reads outside its buffers.
TEST(QRMatrixSamplers, DegenerateCorners) {
    const auto image = Solvaren::Test::ZintImageView(
        {"-b", "58", "--vers=7", "--quietzones", "--scale=3", "-d", "DEGENERATE"}, "qr-degenerate");
    struct Case {
        const char* name;
        IntPoint a, b, c, d;
        bool walkable; // the row and area samplers walk the lines
    };
    const int lo = INT_MIN + 1;
    const int hi = INT_MAX - 1;
    const std::vector<Case> cases = {
        {"coinciding", {100, 100}, {100, 100}, {100, 100}, {100, 100}, true},
        {"collinear", {20, 20}, {120, 20}, {220, 20}, {320, 20}, true},
        {"collinear diagonal", {20, 20}, {60, 60}, {100, 100}, {140, 140}, true},
        {"near the int range", {lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}, false},
        {"one corner near the int range", {24, 24}, {294, 24}, {24, 294}, {hi, hi}, false},
        {"far, coinciding", {hi, hi}, {hi, hi}, {hi, hi}, {hi, hi}, true},
        {"B far left of A", {24, 24}, {lo, 24}, {24, 294}, {294, 294}, false},
    };
    for (const Case& row : cases) {
        for (const int version : {1, 7, 40}) {
            SCOPED_TRACE(std::string(row.name) + ", version " + std::to_string(version));
            for (const int offset : {1, 10}) {
                auto matrix = Matrix(version, row.a, row.b, row.c, row.d);
                matrix->searchOffset = offset;
                EXPECT_GT(matrix->VirtualGridSize(), 0);
                if (!row.walkable) {
                    EXPECT_FALSE(matrix->SampleByRows(image.view, false));
                    EXPECT_FALSE(matrix->SampleByArea(image.view));
                } else {
                    matrix->SampleByRows(image.view, false);
                    matrix->SampleByRows(image.view, true);
                    EXPECT_TRUE(matrix->SampleByArea(image.view));
                }
                EXPECT_TRUE(matrix->RefineCorners(image.view));
                EXPECT_EQ(matrix->FindAlignmentPatterns(image.view), version > 1);
                EXPECT_TRUE(matrix->SampleByAlignmentGrid(image.view));
            }
        }
    }
}

// The right edge runs from (s, 0) through (r.x + 1, r.y), the bottom edge from (0, s) through (q.x, q.y + 1).
TEST(QRMatrixSamplers, IntersectEdgeLines) {
    struct Case {
        const char* name;
        IntPoint r, q;
        bool meets;
        double x, y;
    };
    const std::vector<Case> cases = {
        {"square", {99, 50}, {50, 99}, true, 100, 100},
        // x = 100 + t, y = 80 t against x = 80 v, y = 100 + v.
        {"edges leaning out", {100, 80}, {80, 100}, true, 100 + 8100.0 / 6399, 100 + 8100.0 / 6399},
        {"both vertical: parallel", {99, 50}, {0, 50}, false, 0, 0},
        {"right edge of no length", {99, 0}, {50, 99}, false, 0, 0},
        {"the same line", {49, 50}, {50, 49}, false, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        DoublePoint meeting{-1, -1};
        EXPECT_EQ(QRMatrix::IntersectEdgeLines(100, row.r, row.q, &meeting), row.meets);
        if (row.meets) {
            EXPECT_NEAR(meeting.x, row.x, 1e-9);
            EXPECT_NEAR(meeting.y, row.y, 1e-9);
        }
    }
}

// The band scan against Apply point by point: the first ink from the far end of each line, where a point that is not
// a number or truncates outside the image reads light. Bands inside the image, over each of its borders, through a
// vanishing line, with w below 0, and of either parity of length.
TEST(QRMatrixSamplers, LastInkAlongBandMatchesApply) {
    struct Transform {
        const char* name;
        std::array<double, 9> m;
    };
    const std::vector<Transform> transforms = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"perspective", {1.1, 0.1, -3, -0.05, 0.9, 5, 0.001, 0.0015, 1}},
        {"perspective, negated", {-1.1, -0.1, 3, 0.05, -0.9, -5, -0.001, -0.0015, -1}},
        {"0.4 pixels a unit", {0.4, 0, 21.3, 0, 0.4, 17.9, 0, 0, 1}},
        {"over the left and top borders", {1, 0, -30, 0, 1, -28, 0, 0, 1}},
        {"over the right and bottom borders", {1, 0, 45, 0, 1, 47, 0, 0, 1}},
        // Coordinates land on -1 and on the image's width and height exactly.
        {"half pixels at the borders", {0.5, 0, -20.5, 0, 0.5, -20.5, 0, 0, 1}},
        {"vanishing line across the band", {1, 0, -40, 0, 1, -40, 0, 1, -40}},
        {"beyond the int range", {1e9, 0, -45e9 + 60, 0, 1, 0, 0, 0, 1}},
    };
    struct Band {
        std::int64_t lo, hi, from, to;
    };
    const std::vector<Band> bands = {{20, 50, 10, 60}, {0, 1, 33, 33}, {5, 40, 30, 31}, {40, 30, 0, 10}, {3, 9, 12, 4}};
    std::mt19937 random(17);
    OwnedBitmap image = Solvaren::Test::BitmapFilled(90, 90, false);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 90; ++x) {
            // Sparse ink, so that many lines run a long way before their first.
            Solvaren::Test::SetInk(image, x, y, random() % 23 == 0);
        }
    }
    for (const Transform& transform : transforms) {
        PerspectiveTransform toPixels;
        toPixels.m = transform.m;
        for (const bool right : {true, false}) {
            for (const Band& band : bands) {
                SCOPED_TRACE(std::string(transform.name) + (right ? ", right " : ", bottom ") +
                             std::to_string(band.lo) + ".." + std::to_string(band.from));
                std::vector<std::int64_t> fast;
                QRMatrix::LastInkAlongBand(image.view, toPixels, right, band.lo, band.hi, band.from, band.to, &fast);
                ASSERT_EQ(fast.size(), static_cast<std::size_t>(std::max<std::int64_t>(band.hi - band.lo, 0)));
                for (std::int64_t line = band.lo; line < band.hi; ++line) {
                    std::int64_t slow = band.from - 1;
                    for (std::int64_t k = band.to; k >= band.from; --k) {
                        const auto a = static_cast<double>(k);
                        const auto b = static_cast<double>(line);
                        const DoublePoint p = right ? toPixels.Apply(a, b) : toPixels.Apply(b, a);
                        if (p.x > -1 && p.x < 90 && p.y > -1 && p.y < 90 &&
                            BitmapIsInk(image.view, static_cast<long>(p.x), static_cast<long>(p.y))) {
                            slow = k;
                            break;
                        }
                    }
                    EXPECT_EQ(fast[static_cast<std::size_t>(line - band.lo)], slow) << "line " << line;
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
