/*
 * Checks a search for connected ink components in a bitonal image against an independent flood
 * fill, and pins down the order, ids and ownership of the blobs it reports. The helpers turn
 * results into plain arrays of four edges, so whole lists compare at once. The first random test
 * holds the calculator against the flood fill, and the second then uses the calculator as the
 * reference for FindPlainBlobs. Hand-drawn shapes, unusable views and a rendered postal symbol add
 * cases whose answers are known beforehand. Bottom and right edges are exclusive throughout.
 */
#include "core/BlobCalculator.h"

#include "support/InkBitmap.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Blob;
using Solvaren::BlobCalculator;
using Solvaren::BlobList;
using Solvaren::Test::InkBitmap;

// top, bottom, left, right
using Box = std::array<std::int64_t, 4>;

// Copies the edges out in list order, so a comparison fails on a wrong order as well as on a wrong
// box.
std::vector<Box> BoxesOf(const BlobList& blobs) {
    std::vector<Box> boxes;
    for (const auto& blob : blobs) {
        boxes.push_back({blob->top, blob->bottom, blob->left, blob->right});
    }
    return boxes;
}

// Builds a new calculator for each call, so the result cannot depend on an earlier search; tests
// of reuse keep their own calculator instead.
std::vector<Box> FindBoxes(const tagBITMAP& view, const IntRect& area) {
    BlobCalculator calculator;
    BlobList blobs;
    calculator.FindBlobs(view, area, &blobs);
    return BoxesOf(blobs);
}

// The components found by flood fill over the clipped area, in the order the calculator reports them: by
// the row after their last row, then by the x of their rightmost pixel in that last row (the records of a row
// close from left to right, and a component goes out with its rightmost record).
std::vector<Box> FloodFillBoxes(const tagBITMAP& view, IntRect area) {
    area.top = std::max(area.top, 0);
    area.left = std::max(area.left, 0);
    area.bottom = std::min(area.bottom, view.bmHeight);
    area.right = std::min(area.right, view.bmWidth);
    struct Found {
        Box box;
        std::int64_t lastRowRight;
    };
    std::vector<Found> found;
    // An area outside the image turns empty or inverted once clipped: {4, 0, 9, 1} on an image 3
    // wide becomes left 4, right 3. This has to return before w and h are used, since a negative
    // size cast to size_t would ask for an enormous vector.
    if (area.top >= area.bottom || area.left >= area.right) {
        return {};
    }
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    // Row-major position within the clipped area, not within the image. With left 2, top 1 and w
    // 5, pixel (4, 3) lands at 2 * 5 + 2 = 12.
    const auto index = [&](int x, int y) { return static_cast<std::size_t>(y - area.top) * w + (x - area.left); };
    for (int y0 = area.top; y0 < area.bottom; ++y0) {
        for (int x0 = area.left; x0 < area.right; ++x0) {
            if (seen[index(x0, y0)] || !BitmapIsInk(view, x0, y0)) {
                continue;
            }
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            // A pixel is marked when it is pushed, not when it is popped. Otherwise several
            // neighbours could push it before its turn came, and it would be listed more than
            // once.
            seen[index(x0, y0)] = 1;
            Box box{y0, y0 + 1, x0, x0 + 1};
            std::vector<std::pair<int, int>> pixels;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                pixels.emplace_back(x, y);
                box = {std::min<std::int64_t>(box[0], y), std::max<std::int64_t>(box[1], y + 1),
                       std::min<std::int64_t>(box[2], x), std::max<std::int64_t>(box[3], x + 1)};
                // All eight neighbours count, so pixels that touch only at a corner belong
                // together. The centre, dx = dy = 0, drops out because it is already marked.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        // The bounds come first in the condition, because index() of a pixel
                        // outside the clipped area would pick the wrong entry of seen or run past
                        // its end.
                        if (nx < area.left || nx >= area.right || ny < area.top || ny >= area.bottom ||
                            seen[index(nx, ny)] || !BitmapIsInk(view, nx, ny)) {
                            continue;
                        }
                        seen[index(nx, ny)] = 1;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            // Needs a second pass, since the last row is known only once the fill has ended. The
            // start value of -1 lies below every x of the clipped area, so the first pixel found
            // in the last row replaces it.
            std::int64_t lastRowRight = -1;
            for (const auto& [x, y] : pixels) {
                if (y == box[1] - 1) {
                    lastRowRight = std::max<std::int64_t>(lastRowRight, x);
                }
            }
            found.push_back({box, lastRowRight});
        }
    }
    // Two components cannot tie here: sharing a last row and its rightmost pixel would make them
    // one component. The order is therefore complete, and it does not matter that std::sort is not
    // stable.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.box[1] != b.box[1] ? a.box[1] < b.box[1] : a.lastRowRight < b.lastRowRight;
    });
    std::vector<Box> boxes;
    for (const Found& f : found) {
        boxes.push_back(f.box);
    }
    return boxes;
}

TEST(BlobCalculator, MatchesFloodFillOnSeededRandomImages) {
    std::mt19937 random(20240514);
    // One calculator for every round as well: the records it keeps from a search must not leak into the next.
    BlobCalculator reused;
    for (int round = 0; round < 2000; ++round) {
        const int width = std::uniform_int_distribution<int>(1, 97)(random);
        const int height = std::uniform_int_distribution<int>(1, 61)(random);
        const double density = std::uniform_real_distribution<double>(0.05, 0.60)(random);
        const bool polarity = (random() & 1) != 0;
        InkBitmap bitmap(width, height, polarity);
        // Padding bits get random values too: they lie beyond the width and must never count.
        for (uint8_t& byte : bitmap.Bits()) {
            byte = static_cast<uint8_t>(random());
        }
        std::bernoulli_distribution ink(density);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                bitmap.SetInk(x, y, ink(random));
            }
        }
        IntRect area{0, 0, width, height};
        if (round % 3 != 0) {
            // Areas that start before the image, end beyond it, sit inside it or hold nothing.
            auto coordinate = [&](int size) { return std::uniform_int_distribution<int>(-8, size + 8)(random); };
            area.left = coordinate(width);
            area.right = coordinate(width);
            area.top = coordinate(height);
            area.bottom = coordinate(height);
            // Rounds divisible by 7 but not by 3 keep the edges as drawn, so left may exceed
            // right: round 7 can test an inverted area, while round 8 has its edges sorted.
            if (round % 7 != 0) {
                area = IntRect{std::min(area.left, area.right), std::min(area.top, area.bottom),
                               std::max(area.left, area.right), std::max(area.top, area.bottom)};
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     ", area " + std::to_string(area.left) + "," + std::to_string(area.top) + " - " +
                     std::to_string(area.right) + "," + std::to_string(area.bottom));
        const std::vector<Box> expected = FloodFillBoxes(bitmap.View(), area);
        ASSERT_EQ(FindBoxes(bitmap.View(), area), expected);
        BlobList blobs;
        reused.FindBlobs(bitmap.View(), area, &blobs);
        ASSERT_EQ(BoxesOf(blobs), expected);
    }
}

// FindPlainBlobs gives the calculator's boxes in the calculator's order, on images whose rows often repeat the row
// above within the area (which it passes over) while they differ outside it, and on every kind of area.
TEST(BlobCalculator, PlainBlobsMatchTheCalculator) {
    std::mt19937 random(20251215);
    for (int round = 0; round < 3000; ++round) {
        const int width = std::uniform_int_distribution<int>(1, 150)(random);
        const int height = std::uniform_int_distribution<int>(1, 60)(random);
        const double density = std::uniform_real_distribution<double>(0.05, 0.70)(random);
        const double repeats = std::uniform_real_distribution<double>(0.0, 0.95)(random);
        const bool polarity = (random() & 1) != 0;
        InkBitmap bitmap(width, height, polarity);
        for (uint8_t& byte : bitmap.Bits()) {
            byte = static_cast<uint8_t>(random());
        }
        // The area is fixed before the pixels are drawn, because rows repeat relative to its left
        // and right edges.
        IntRect area{0, 0, width, height};
        if (round % 4 != 0) {
            auto coordinate = [&](int size) { return std::uniform_int_distribution<int>(-8, size + 8)(random); };
            area = IntRect{coordinate(width), coordinate(height), coordinate(width), coordinate(height)};
            if (round % 9 != 0) {
                area = IntRect{std::min(area.left, area.right), std::min(area.top, area.bottom),
                               std::max(area.left, area.right), std::max(area.top, area.bottom)};
            }
        }
        std::bernoulli_distribution ink(density);
        std::bernoulli_distribution repeat(repeats);
        for (int y = 0; y < height; ++y) {
            // Row 0 has no row above to copy, so the test of y comes first.
            const bool same = y > 0 && repeat(random);
            for (int x = 0; x < width; ++x) {
                // Only the columns are tested, so rows above and below the area repeat as well. In
                // a repeated row a pixel inside these columns is copied, while one outside is
                // copied on an even draw and otherwise drawn anew.
                const bool inside = x >= area.left && x < area.right;
                // Outside the area a repeated row may still differ from the one above.
                bitmap.SetInk(x, y, same && (inside || random() % 2 == 0) ? bitmap.IsInk(x, y - 1) : ink(random));
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     ", area " + std::to_string(area.left) + "," + std::to_string(area.top) + " - " +
                     std::to_string(area.right) + "," + std::to_string(area.bottom));
        BlobList blobs;
        Solvaren::FindPlainBlobs(bitmap.View(), area, &blobs);
        ASSERT_EQ(BoxesOf(blobs), FindBoxes(bitmap.View(), area));
        for (std::size_t i = 1; i < blobs.size(); ++i) {
            ASSERT_LT(blobs[i - 1].id, blobs[i].id);
        }
    }
}

TEST(BlobCalculator, SmallShapes) {
    struct Row {
        std::string name;
        std::vector<std::string> image;
        IntRect area;
        std::vector<Box> boxes;
    };
    // Larger than each image below, so these rows also depend on the clipping at the image's right
    // and bottom edges.
    const IntRect whole{0, 0, 100, 100};
    // Boxes are top, bottom, left, right, while areas are left, top, right, bottom. In the row cut
    // at the area's edge, area {1, 1, 3, 2} keeps row 1 and columns 1 and 2 of solid ink, which
    // gives box {1, 2, 1, 3}.
    const std::vector<Row> rows = {
        {"no ink", {"....", "...."}, whole, {}},
        {"one pixel gives y, y + 1, x, x + 1", {"......", "......", "...#..", "......"}, whole, {{2, 3, 3, 4}}},
        {"pixels touching at a corner form one blob", {"#..", ".#.", "..."}, whole, {{0, 2, 0, 2}}},
        {"the other diagonal too", {".#", "#."}, whole, {{0, 2, 0, 2}}},
        {"a one-pixel gap gives two blobs, closing left to right", {"#.#"}, whole, {{0, 1, 0, 1}, {0, 1, 2, 3}}},
        {"a row gap gives two blobs", {"#", ".", "#"}, whole, {{0, 1, 0, 1}, {2, 3, 0, 1}}},
        {"a ring", {".###.", "#...#", "#...#", ".###."}, whole, {{0, 4, 0, 5}}},
        {"a U joins its arms at the bottom", {"#...#", "#...#", "#####"}, whole, {{0, 3, 0, 5}}},
        {"a comb of three teeth forks from its bar", {"#####", "#.#.#", "#.#.#"}, whole, {{0, 3, 0, 5}}},
        {"a comb whose teeth end at different rows", {"#####", "#.#.#", "#.#..", "#...."}, whole, {{0, 4, 0, 5}}},
        {"an M joins three arms in one run", {"#.#.#", "#.#.#", "#####"}, whole, {{0, 3, 0, 5}}},
        {"a spiral folds records into each other",
         {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.#...#", "#.#####"},
         whole,
         {{0, 6, 0, 7}}},
        {"a blob inside a ring ends first",
         {"#####", "#...#", "#.#.#", "#...#", "#####"},
         whole,
         {{2, 3, 2, 3}, {0, 5, 0, 5}}},
        {"two blobs ending in one row: the left one closes first",
         {".....#", "#....#", "#....#"},
         whole,
         {{1, 3, 0, 1}, {0, 3, 5, 6}}},
        {"a blob ending a row earlier comes first",
         {"....#", "#...#", "#....", "#...."},
         whole,
         {{0, 2, 4, 5}, {1, 4, 0, 1}}},
        {"a component on the area's last row ends at the area's bottom",
         {"#", "#", "#", "#", "#"},
         {0, 0, 1, 3},
         {{0, 3, 0, 1}}},
        {"ink crossing the area's edge is cut", {"#####", "#####", "#####"}, {1, 1, 3, 2}, {{1, 2, 1, 3}}},
        {"an area with left < 0 and bottom beyond the image is clipped",
         {"..#", "...", "#.."},
         {-5, 1, 2, 50},
         {{2, 3, 0, 1}}},
        {"an area wholly outside gives nothing", {"###"}, {4, 0, 9, 1}, {}},
        {"an inverted area gives nothing", {"###"}, {2, 0, 1, 1}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool polarity : {true, false}) {
            SCOPED_TRACE(polarity ? "polarity set" : "polarity clear");
            const InkBitmap bitmap = InkBitmap::FromText(row.image, polarity);
            EXPECT_EQ(FindBoxes(bitmap.View(), row.area), row.boxes);
        }
    }
}

TEST(BlobCalculator, FindBlobsInImageCoversTheWholeImageAndAppends) {
    const InkBitmap bitmap = InkBitmap::FromText({"#..#", "....", ".##."});
    BlobCalculator calculator;
    BlobList blobs;
    calculator.FindBlobsInImage(bitmap.View(), &blobs);
    calculator.FindBlobsInImage(bitmap.View(), &blobs);
    EXPECT_EQ(BoxesOf(blobs),
              (std::vector<Box>{{0, 1, 0, 1}, {0, 1, 3, 4}, {2, 3, 1, 3}, {0, 1, 0, 1}, {0, 1, 3, 4}, {2, 3, 1, 3}}));
    // Two searches of the same image must give six different ids: an id belongs to one blob, not
    // to its box.
    std::set<std::int64_t> ids;
    for (const auto& blob : blobs) {
        ids.insert(blob->id);
        EXPECT_EQ(blob->GetKind(), 0);
    }
    EXPECT_EQ(ids.size(), blobs.size());
}

TEST(BlobCalculator, UnusableViewsGiveNoBlobs) {
    InkBitmap bitmap = InkBitmap::FromText({"########", "########"});
    struct Row {
        std::string name;
        tagBITMAP view;
    };
    tagBITMAP noBits = bitmap.View();
    noBits.bmBits = nullptr;
    // At one bit per pixel, 40 pixels need 5 bytes a row, but the view claims 4. Reading such a
    // row by its width would run into the next one.
    tagBITMAP shortRows = bitmap.View();
    shortRows.bmWidth = 40;
    shortRows.bmWidthBytes = 4;
    tagBITMAP empty = bitmap.View();
    empty.bmHeight = 0;
    const std::vector<Row> rows = {{"no bits", noBits}, {"rows shorter than the width", shortRows}, {"no rows", empty}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(FindBoxes(row.view, IntRect{0, 0, 100, 100}).empty());
        BlobList plain;
        Solvaren::FindPlainBlobs(row.view, IntRect{0, 0, 100, 100}, &plain);
        EXPECT_TRUE(plain.empty());
    }
}

TEST(BlobList, ClearHandsTheBlobsOverAndDeleteAllFreesThem) {
    BlobList blobs;
    blobs.Append(std::make_unique<Blob>(0, 1, 0, 1));
    blobs.Append(std::make_unique<Blob>(2, 3, 2, 3));
    // A null blob is dropped, not stored, so the size stays at 2.
    blobs.Append(nullptr);
    ASSERT_EQ(blobs.size(), 2u);
    const std::int64_t firstId = blobs[0].id;
    // Unlike clear() of a standard container, this one hands ownership of the blobs to the caller,
    // in list order.
    std::vector<std::unique_ptr<Blob>> taken = blobs.clear();
    EXPECT_TRUE(blobs.empty());
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]->id, firstId);
    EXPECT_LT(taken[0]->id, taken[1]->id);

    BlobList other;
    other.Append(std::move(taken[0]));
    // The second blob goes back first, and AppendAll then adds the first one behind it and empties
    // its source. That is why firstId is expected at index 1.
    blobs.Append(std::move(taken[1]));
    blobs.AppendAll(other);
    EXPECT_TRUE(other.empty());
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[1].id, firstId);
    blobs.DeleteAll();
    EXPECT_TRUE(blobs.empty());
}

// The 38 bars of a Royal Mail symbol: ascenders, descenders, full bars and trackers.
TEST(BlobCalculator, RoyalMailBarsAreThirtyEightBlobs) {
    struct Row {
        std::string name;
        std::vector<std::string> args;
        bool polarity;
        bool rotated;
    };
    const std::vector<Row> rows = {
        {"dark bars", {"-b", "70", "--quietzones", "-d", "SN34RD1A"}, true, false},
        {"light bars with the polarity clear",
         {"-b", "70", "--quietzones", "--reverse", "-d", "SN34RD1A"},
         false,
         false},
        {"turned by 90 degrees", {"-b", "70", "--quietzones", "--rotate=90", "-d", "SN34RD1A"}, true, true},
    };
    // Filled by the first row that is not rotated and compared with the next one: light bars with
    // the polarity clear must give the same boxes as dark bars with it set.
    std::vector<Box> upright;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The loop variable must stay a reference, because its address minus rows.data() is the
        // index that keeps the image names apart.
        Solvaren::ImageBitonal image =
            Solvaren::Test::ZintImage(row.args, "blobs_rm4scc_" + std::to_string(&row - rows.data()));
        const tagBITMAP view = Solvaren::Test::ViewOf(image, row.polarity);
        BlobCalculator calculator;
        BlobList blobs;
        calculator.FindBlobsInImage(view, &blobs);
        // Eight characters and a check character of four bars each give 36 bars, and the start and
        // stop bars make 38.
        ASSERT_EQ(blobs.size(), 38u);
        std::multiset<std::int64_t> lengths;
        for (const auto& blob : blobs) {
            // In the turned symbol the thickness of a bar runs down the image, so height and width
            // change places.
            const std::int64_t across = row.rotated ? blob->bottom - blob->top : blob->right - blob->left;
            const std::int64_t along = row.rotated ? blob->right - blob->left : blob->bottom - blob->top;
            EXPECT_EQ(across, 2);
            lengths.insert(along);
            // Trackers are 4 long, ascenders and descenders 10, and full bars 16.
            EXPECT_TRUE(along == 4 || along == 10 || along == 16) << along;
        }
        // Every bar kind is there.
        EXPECT_GT(lengths.count(4), 0u);
        EXPECT_GT(lengths.count(10), 0u);
        EXPECT_GT(lengths.count(16), 0u);
        if (!row.rotated && upright.empty()) {
            upright = BoxesOf(blobs);
        } else if (!row.rotated) {
            EXPECT_EQ(BoxesOf(blobs), upright);
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
