/*
 * Tests the transition and border blob calculators on random bitmaps against a separate flood
 * fill, and on small drawn shapes with hand-listed corners. In the random tests RandomBitmap draws
 * the image, Label numbers its components, and LabelsOf leads from a found blob back to its
 * component through the bounding box, so that runs or enclosed area can be compared. TwiceArea and
 * ExpectCornerChain check the border chains, DistanceToLine the thinned ones. Boxes and runs are
 * half-open, and corners lie on the grid lines between pixels.
 */
#include "core/BlobVariants.h"

#include "support/InkBitmap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BlobCalculator;
using Solvaren::BlobList;
using Solvaren::BorderBlob;
using Solvaren::BorderBlobCalculator;
using Solvaren::RunTriple;
using Solvaren::TransitionBlob;
using Solvaren::TransitionBlobCalculator;
using Solvaren::Test::InkBitmap;

// The generator is passed by reference, so successive rounds draw different images from one fixed
// seed. Adding or moving a draw here changes the images of the rounds that follow. The standard
// leaves the distributions' algorithms open, so another library may draw other images from the
// same seed.
InkBitmap RandomBitmap(std::mt19937& random) {
    const int width = std::uniform_int_distribution<int>(1, 60)(random);
    const int height = std::uniform_int_distribution<int>(1, 40)(random);
    const double density = std::uniform_real_distribution<double>(0.05, 0.65)(random);
    InkBitmap bitmap(width, height, (random() & 1) != 0);
    std::bernoulli_distribution ink(density);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bitmap.SetInk(x, y, ink(random));
        }
    }
    return bitmap;
}

// Labels of the 8-connected components; -1 for background.
std::vector<std::vector<int>> Label(const InkBitmap& bitmap) {
    // A flood fill with an explicit stack, so a large component cannot exhaust the call stack.
    // Labels count up from 0 in the order in which a row-by-row scan first meets the components.
    std::vector<std::vector<int>> label(bitmap.Height(), std::vector<int>(bitmap.Width(), -1));
    int next = 0;
    for (int y0 = 0; y0 < bitmap.Height(); ++y0) {
        for (int x0 = 0; x0 < bitmap.Width(); ++x0) {
            if (label[y0][x0] >= 0 || !bitmap.IsInk(x0, y0)) {
                continue;
            }
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            // Pixels are labelled when pushed, not when popped; otherwise several neighbours could
            // push the same pixel before its turn came.
            label[y0][x0] = next;
            while (!stack.empty()) {
                // This copies the pair, because pop_back destroys the element.
                const auto [x, y] = stack.back();
                stack.pop_back();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        // The range tests come first because label[ny][nx] must not be read
                        // outside the bitmap. The centre, dx = dy = 0, drops out because it
                        // already has its label.
                        if (nx >= 0 && ny >= 0 && nx < bitmap.Width() && ny < bitmap.Height() && label[ny][nx] < 0 &&
                            bitmap.IsInk(nx, ny)) {
                            label[ny][nx] = next;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            ++next;
        }
    }
    return label;
}

// The labels of the components that may be the blob: those with a pixel on its top row and its very box.
std::set<int> LabelsOf(const std::vector<std::vector<int>>& label, const Solvaren::Blob& blob) {
    // The blob's box must lie inside the bitmap, since its top and columns index the label grid
    // directly. A component that meets the top row in several places is measured again there, but
    // the set keeps its label once.
    std::set<int> candidates;
    for (auto x = blob.left; x < blob.right; ++x) {
        const int l = label[blob.top][x];
        if (l < 0) {
            continue;
        }
        // Starting from the opposite extremes lets the first pixel set all four bounds. The + 1
        // makes bottom and right exclusive: a lone pixel in column 3 gives left 3 and right 4.
        std::int64_t top = INT64_MAX, bottom = INT64_MIN, left = INT64_MAX, right = INT64_MIN;
        for (std::size_t y = 0; y < label.size(); ++y) {
            for (std::size_t c = 0; c < label[y].size(); ++c) {
                if (label[y][c] == l) {
                    top = std::min<std::int64_t>(top, y);
                    bottom = std::max<std::int64_t>(bottom, y + 1);
                    left = std::min<std::int64_t>(left, c);
                    right = std::max<std::int64_t>(right, c + 1);
                }
            }
        }
        if (top == blob.top && bottom == blob.bottom && left == blob.left && right == blob.right) {
            candidates.insert(l);
        }
    }
    return candidates;
}

// Rebuilds the runs of the components from the label grid and expects the calculator's runs to be
// equal, order included: rows from top to bottom, and from left to right within a row.
TEST(TransitionBlobCalculator, EveryBlobHoldsEachRunOfItsComponentOnce) {
    std::mt19937 random(77);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const InkBitmap bitmap = RandomBitmap(random);
        const auto label = Label(bitmap);
        std::map<int, std::vector<RunTriple>> expected;
        for (int y = 0; y < bitmap.Height(); ++y) {
            for (int x = 0; x < bitmap.Width();) {
                if (label[y][x] < 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                // Labels need not be compared here: neighbouring ink pixels in a row share a
                // component, so a run ends at background or at the edge. The row "##.#" gives the
                // runs 0 to 2 and 3 to 4.
                while (x < bitmap.Width() && label[y][x] >= 0) {
                    ++x;
                }
                expected[label[y][start]].push_back(RunTriple{y, start, x});
            }
        }
        TransitionBlobCalculator calculator;
        BlobList blobs;
        calculator.FindBlobsInImage(bitmap.View(), &blobs);
        ASSERT_EQ(blobs.size(), expected.size());
        for (const auto& blob : blobs) {
            // The kind is asserted first because static_cast does not check the dynamic type.
            ASSERT_EQ(blob->GetKind(), 1);
            const auto& runs = static_cast<const TransitionBlob&>(*blob).runs;
            ASSERT_FALSE(runs.empty());
            const int l = label[runs.front().row][runs.front().start];
            EXPECT_EQ(LabelsOf(label, *blob).count(l), 1u);
            EXPECT_EQ(runs, expected[l]);
        }
    }
}

// Twice the signed area of a closed chain; positive when the ink lies on the right-hand side of the walk with
// image y pointing down.
std::int64_t TwiceArea(const std::vector<IntPoint>& chain) {
    // The shoelace sum. For the one-pixel chain (0,0), (1,0), (1,1), (0,1) the terms are 0, 1, 1
    // and 0, giving 2. Not halving keeps the result an exact integer, and widening one factor
    // first forms the products in 64 bits.
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const IntPoint& a = chain[i];
        const IntPoint& b = chain[(i + 1) % chain.size()];
        sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
    }
    return sum;
}

// Consecutive points, the last and the first too, differ in exactly one coordinate, and each is a corner.
void ExpectCornerChain(const std::vector<IntPoint>& chain) {
    // A fatal assertion leaves this helper but not the test that called it, and gtest allows it
    // only in functions returning void.
    ASSERT_GE(chain.size(), 4u);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const IntPoint& a = chain[i];
        const IntPoint& b = chain[(i + 1) % chain.size()];
        const IntPoint& c = chain[(i + 2) % chain.size()];
        // Exactly one of the two equalities must hold: both would mean a repeated point, neither a
        // slanted segment.
        EXPECT_NE(a.x == b.x, a.y == b.y) << "segment " << i;
        EXPECT_FALSE((a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y)) << "no corner at " << i + 1;
    }
}

// Compares areas instead of tracing the outlines a second time. Outer chains count positive and
// holes negative, so the sum must be twice the number of ink pixels: a ring of 8 pixels gives 18 -
// 2 = 16.
TEST(BorderBlobCalculator, OutlinesEncloseExactlyTheInkOfTheirComponent) {
    std::mt19937 random(4242);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const InkBitmap bitmap = RandomBitmap(random);
        const auto label = Label(bitmap);
        std::map<int, std::int64_t> pixels;
        for (const auto& row : label) {
            for (const int l : row) {
                if (l >= 0) {
                    ++pixels[l];
                }
            }
        }
        BorderBlobCalculator calculator;
        BlobList blobs;
        calculator.FindBlobsInImage(bitmap.View(), &blobs);
        ASSERT_EQ(blobs.size(), pixels.size());
        for (const auto& blob : blobs) {
            ASSERT_EQ(blob->GetKind(), 2);
            const auto& border = static_cast<const BorderBlob&>(*blob);
            ExpectCornerChain(border.outline);
            const std::int64_t outer = TwiceArea(border.outline);
            EXPECT_GT(outer, 0);
            std::int64_t enclosed = outer;
            // Further outlines must be negative, so pixels that touch only at a corner, which
            // Label puts in one component, have to be enclosed by the one positive chain.
            for (const auto& hole : border.furtherOutlines) {
                ExpectCornerChain(hole);
                EXPECT_LT(TwiceArea(hole), 0);
                enclosed += TwiceArea(hole);
            }
            // One candidate with the right pixel count is enough. An empty candidate set leaves
            // this false and fails the test.
            bool matches = false;
            for (const int l : LabelsOf(label, *blob)) {
                matches = matches || enclosed == 2 * pixels[l];
            }
            EXPECT_TRUE(matches) << "twice the enclosed area " << enclosed;
            const auto [minX, maxX] =
                std::minmax_element(border.outline.begin(), border.outline.end(),
                                    [](const IntPoint& a, const IntPoint& b) { return a.x < b.x; });
            const auto [minY, maxY] =
                std::minmax_element(border.outline.begin(), border.outline.end(),
                                    [](const IntPoint& a, const IntPoint& b) { return a.y < b.y; });
            // Corners are grid points, so the largest x of the outline already equals the
            // exclusive right edge, with no 1 to add.
            EXPECT_EQ(minX->x, blob->left);
            EXPECT_EQ(maxX->x, blob->right);
            EXPECT_EQ(minY->y, blob->top);
            EXPECT_EQ(maxY->y, blob->bottom);
        }
    }
}

// Pins the exact corners and the direction of the walk. As seen on screen, outlines run clockwise
// and the hole runs the other way round.
TEST(BorderBlobCalculator, Shapes) {
    struct Row {
        std::string name;
        std::vector<std::string> image;
        std::vector<IntPoint> outline;
        std::vector<std::vector<IntPoint>> holes;
    };
    const std::vector<Row> rows = {
        {"one pixel", {"#"}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}},
        {"a bar", {"...", ".#.", ".#.", ".#."}, {{1, 1}, {2, 1}, {2, 4}, {1, 4}}, {}},
        {"a ring has one hole",
         {"###", "#.#", "###"},
         {{0, 0}, {3, 0}, {3, 3}, {0, 3}},
         {{{1, 2}, {2, 2}, {2, 1}, {1, 1}}}},
        {"a U", {"#.#", "###"}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}, {3, 0}, {3, 2}, {0, 2}}, {}},
        {"an upside-down U", {"###", "#.#"}, {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const InkBitmap bitmap = InkBitmap::FromText(row.image);
        BorderBlobCalculator calculator;
        BlobList blobs;
        calculator.FindBlobsInImage(bitmap.View(), &blobs);
        ASSERT_EQ(blobs.size(), 1u);
        const auto& border = static_cast<const BorderBlob&>(blobs[0]);
        // The chain may start at any of its corners.
        std::vector<IntPoint> outline = border.outline;
        const auto first = std::find(outline.begin(), outline.end(), row.outline.front());
        ASSERT_NE(first, outline.end());
        // Rotating changes the start but not the order, so a chain walked the other way round
        // still fails the comparison.
        std::rotate(outline.begin(), first, outline.end());
        EXPECT_EQ(outline, row.outline);
        ASSERT_EQ(border.furtherOutlines.size(), row.holes.size());
        for (std::size_t i = 0; i < row.holes.size(); ++i) {
            std::vector<IntPoint> hole = border.furtherOutlines[i];
            const auto start = std::find(hole.begin(), hole.end(), row.holes[i].front());
            ASSERT_NE(start, hole.end());
            std::rotate(hole.begin(), start, hole.end());
            EXPECT_EQ(hole, row.holes[i]);
        }
    }
}

// Measures to the infinite line through a and b, not to the segment, as cross product over chord
// length. For a = (0,0), b = (4,3), p = (0,5) that is |4*5 - 3*0| / 5 = 4. Coinciding a and b
// define no line, so the distance to that point is used instead of dividing by zero.
double DistanceToLine(const IntPoint& a, const IntPoint& b, const IntPoint& p) {
    const double cx = b.x - a.x;
    const double cy = b.y - a.y;
    const double length = std::sqrt(cx * cx + cy * cy);
    if (length == 0) {
        return std::hypot(p.x - a.x, p.y - a.y);
    }
    return std::abs(cx * (p.y - a.y) - cy * (p.x - a.x)) / length;
}

TEST(BorderBlob, SimplifyKeepsEveryDroppedPointWithinTheTolerance) {
    // A staircase triangle: every step of the slope is a pair of corners.
    std::vector<std::string> image;
    // Row y has y + 1 ink pixels and 24 - y blanks, so the image is 25 wide throughout. The stairs
    // alternate between points on the diagonal and points about 0.71 away from it, which leaves a
    // tolerance of 1 something to drop.
    for (int y = 0; y < 24; ++y) {
        image.push_back(std::string(static_cast<std::size_t>(y + 1), '#') +
                        std::string(static_cast<std::size_t>(24 - y), '.'));
    }
    const InkBitmap bitmap = InkBitmap::FromText(image);
    struct Row {
        std::string name;
        std::int64_t tolerance;
        bool thinned;
    };
    const std::vector<Row> rows = {{"tolerance 0 does nothing", 0, false},
                                   {"a negative tolerance does nothing", -3, false},
                                   {"tolerance 1 thins the stairs", 1, true},
                                   {"tolerance 3 as well", 3, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BorderBlobCalculator calculator;
        BlobList blobs;
        calculator.FindBlobsInImage(bitmap.View(), &blobs);
        ASSERT_EQ(blobs.size(), 1u);
        auto& border = static_cast<BorderBlob&>(blobs[0]);
        const std::vector<IntPoint> before = border.outline;
        border.Simplify(row.tolerance);
        const std::vector<IntPoint>& after = border.outline;
        if (!row.thinned) {
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_LT(after.size(), before.size());
        ASSERT_GE(after.size(), 3u);
        // The kept points are a subsequence of the outline, and every dropped point lies within the tolerance
        // of the chord between the kept points around it.
        std::size_t k = 0;
        // The staircase's corners are all distinct, so matching them in order finds the true
        // indices. If Simplify moved or reordered points, the search would run out and the size
        // check below would fail.
        std::vector<std::size_t> keptAt;
        for (std::size_t i = 0; i < before.size() && k < after.size(); ++i) {
            if (before[i] == after[k]) {
                keptAt.push_back(i);
                ++k;
            }
        }
        ASSERT_EQ(keptAt.size(), after.size());
        for (std::size_t j = 0; j < keptAt.size(); ++j) {
            const std::size_t from = keptAt[j];
            // The gap after the last kept point wraps round to the first. With 50 points, the last
            // kept at 48 and the first at 0, to is 50 and index 49 gets checked; the modulo brings
            // indices back into range.
            const std::size_t to = j + 1 < keptAt.size() ? keptAt[j + 1] : keptAt[0] + before.size();
            for (std::size_t i = from + 1; i < to; ++i) {
                EXPECT_LE(DistanceToLine(before[from], before[to % before.size()], before[i % before.size()]),
                          static_cast<double>(row.tolerance) + 1e-9);
            }
        }
    }
}

// Simplify can be called on a blob of kind 0 as well, and must leave its box as it was.
TEST(BlobVariants, PlainBlobsIgnoreSimplify) {
    const InkBitmap bitmap = InkBitmap::FromText({"##", "##"});
    BlobCalculator calculator;
    BlobList blobs;
    calculator.FindBlobsInImage(bitmap.View(), &blobs);
    ASSERT_EQ(blobs.size(), 1u);
    blobs[0].Simplify(5);
    EXPECT_EQ(blobs[0].GetKind(), 0);
    EXPECT_EQ(blobs[0].right, 2);
}

}} // namespace
