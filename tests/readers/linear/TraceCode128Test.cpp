/*
 * Runs the Code 128 decoders on widths and pixels whose correct answer is known from the barcode
 * generator. The edge tests turn a module string into pixel widths, wrap them in a BarList and
 * compare the text left in the ScanPath with that string. The ReadCode128 tests start from a
 * rendered image instead: PrepareScene measures the bars and sets the corners, then the reader
 * samples lines between them. The BarList has to be reset and given its start before such a read.
 * Expected status codes are compared exactly, except for the collapsed corners, where a nonzero
 * one is enough.
 */
#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BarWidthSamples.h"
#include "support/BitmapGrid.h"
#include "support/Code128Corpus.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Code128Cases;
using Solvaren::Test::ImageView;
using Solvaren::Test::InkBlock;
using Solvaren::Test::ZintImageView;

// Goes into Reader1D::TypeMask before the corpus test and the image tests; the other edge tests
// call the decoder with the mask as constructed.
constexpr uint64_t kCode128 = 0x800;

// Pixel widths of a module string at 4 px per module, bars 2 px wider and spaces 2 px narrower.
std::vector<uint16_t> InkSpread(const std::string& modules) {
    // With these arguments a 1-module bar comes out 6 px wide and a 1-module space 2 px, so the
    // modules 2, 1, 1 become 10, 2 and 6 px. Single widths therefore mislead, while the distance
    // between like edges still holds whole modules: bar plus space is 8 px for two modules.
    const Solvaren::Test::MeasuredElements m = Solvaren::Test::SynthesiseWidths(modules, 4.0, 2.0, 0.0, 1, 1);
    std::vector<uint16_t> out;
    for (const float w : m.widths) {
        out.push_back(static_cast<uint16_t>(std::lround(w)));
    }
    return out;
}

// Pads the widths with zeros to at least 1000 entries, while ElementCount keeps the real number,
// so the padding is no part of the symbol. UpdateExtremes comes last because it needs the widths
// and the count in place.
BarList ListOf(const std::vector<uint16_t>& widths) {
    BarList bars;
    bars.Widths = widths;
    bars.Widths.resize(std::max<std::size_t>(widths.size(), 1000), 0);
    bars.Capacity = static_cast<int64_t>(bars.Widths.size());
    bars.ElementCount = static_cast<uint16_t>(widths.size());
    bars.UpdateExtremes();
    return bars;
}

// Gives the path a zero-filled text buffer before a decoder is called on it; TextOf later takes
// only the first WidthTextLength() characters.
ScanPath PathWithText() {
    ScanPath path;
    path.WidthText.assign(1001, '\0');
    return path;
}

std::string TextOf(const ScanPath& path) {
    return std::string(path.WidthText.data(), static_cast<std::size_t>(path.WidthTextLength()));
}

TEST(Code128Edge, ZintCorpusWithInkSpread) {
    // Without this floor an empty corpus would let the loop below pass with nothing checked.
    ASSERT_GE(Code128Cases().size(), 20u);
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128;
    for (const auto& c : Code128Cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> widths = InkSpread(c.widths);

        ScanPath path = PathWithText();
        BarList bars = ListOf(widths);
        ASSERT_EQ(reader.DecodeCode128EdgeDifferences(path, bars), 0);
        EXPECT_EQ(TextOf(path), c.widths);

        // Read from the far end, the text still follows the list's order.
        ScanPath back = PathWithText();
        BarList reversed = ListOf(std::vector<uint16_t>(widths.rbegin(), widths.rend()));
        ASSERT_EQ(reader.DecodeCode128EdgeDifferences(back, reversed), 0);
        EXPECT_EQ(TextOf(back), std::string(c.widths.rbegin(), c.widths.rend()));

        // A bar and a wide quiet space in front (6s + 3 elements) are dropped.
        std::vector<uint16_t> extra{6, 60};
        // The symbol has 6s + 1 elements, so two more make 6s + 3. The 60 px space is the widest
        // in the list, which marks where the symbol begins.
        extra.insert(extra.end(), widths.begin(), widths.end());
        ScanPath front = PathWithText();
        BarList withExtra = ListOf(extra);
        ASSERT_EQ(reader.DecodeCode128EdgeDifferences(front, withExtra), 0);
        EXPECT_EQ(TextOf(front), c.widths);
    }
}

TEST(Code128Edge, WrongCheckSymbol) {
    Reader1D reader(nullptr);
    for (const auto& c : Code128Cases()) {
        SCOPED_TRACE(c.name);
        // The check symbol sits just before the 7-element stop.
        std::string modules = c.widths;
        // The stop has 7 elements and the check symbol 6, so the check symbol begins 13 from the
        // end.
        const std::size_t at = modules.size() - 13;
        const std::string check = modules.substr(at, 6);
        const auto found =
            std::find(Solvaren::kCode128PatternStrings.begin(), Solvaren::kCode128PatternStrings.begin() + 103, check);
        // Only values 0 to 102 are searched, as the patterns after them are start and stop symbols
        // and cannot be a check value.
        ASSERT_NE(found, Solvaren::kCode128PatternStrings.begin() + 103);
        const auto value = static_cast<std::size_t>(found - Solvaren::kCode128PatternStrings.begin());
        // The next value's pattern is a valid symbol too, with 102 wrapping to 0. Every symbol can
        // still be recognised and only the checksum disagrees, hence -2 and not the -1 of a
        // malformed list.
        modules.replace(at, 6, Solvaren::kCode128PatternStrings[(value + 1) % 103]);
        ScanPath path = PathWithText();
        BarList bars = ListOf(InkSpread(modules));
        EXPECT_EQ(reader.DecodeCode128EdgeDifferences(path, bars), -2);
    }
}

// Lists that cannot be a symbol by their count or widths give -1 before any checksum matters.
TEST(Code128Edge, ElementCounts) {
    const std::string modules = Solvaren::Test::Code128WidthsOf("Code128");
    const std::vector<uint16_t> widths = InkSpread(modules);
    // The rows below are cut from or added to a list of 6s + 1 elements, so their counts depend on
    // this.
    ASSERT_EQ(widths.size() % 6, 1u);
    struct Row {
        std::string name;
        std::vector<uint16_t> widths;
    };
    const std::vector<Row> rows{
        {"6s elements", std::vector<uint16_t>(widths.begin(), widths.end() - 1)},
        {"6s + 2 elements",
         [&] {
             std::vector<uint16_t> w{6, 60, 6};
             w.insert(w.end(), widths.begin(), widths.end());
             return w;
         }()},
        {"s = 2", std::vector<uint16_t>(widths.begin(), widths.begin() + 13)},
        {"s = 1", std::vector<uint16_t>(widths.begin(), widths.begin() + 7)},
        {"no elements", {}},
        {"all widths zero", std::vector<uint16_t>(widths.size(), 0)},
        {"6s + 3 with the widest space inside",
         [&] {
             // Again 6s + 3 elements, but the second is only 2 px wide. The stop pattern alone
             // holds a 3-module space of 10 px, so the widest space lies inside the symbol and the
             // leading pair is not taken for a quiet zone.
             std::vector<uint16_t> w{6, 2};
             w.insert(w.end(), widths.begin(), widths.end());
             return w;
         }()},
    };
    Reader1D reader(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = PathWithText();
        BarList bars = ListOf(row.widths);
        EXPECT_EQ(reader.DecodeCode128EdgeDifferences(path, bars), -1);
    }
}

// Reversed text is decoded by turning the path half round: the corners swap within each pair, 90
// degrees becomes 270, the radians grow by pi, and the stored text ends up in reading order.
TEST(Code128Edge, DecodeWidthsBackwardsSwapsCorners) {
    const std::string modules = Solvaren::Test::Code128WidthsOf("HELLO128");
    Reader1D reader(nullptr);
    ScanPath path = PathWithText();
    path.Corners = {IntPoint(1, 2), IntPoint(3, 4), IntPoint(5, 6), IntPoint(7, 8)};
    path.AngleDegrees = 90;
    path.AngleRadians = 1.0;
    EXPECT_GT(reader.DecodeCode128Widths(path, std::string(modules.rbegin(), modules.rend()).c_str()), 0);
    EXPECT_EQ(path.Corners[0], IntPoint(3, 4));
    EXPECT_EQ(path.Corners[1], IntPoint(1, 2));
    EXPECT_EQ(path.Corners[2], IntPoint(7, 8));
    EXPECT_EQ(path.Corners[3], IntPoint(5, 6));
    EXPECT_DOUBLE_EQ(path.AngleDegrees, 270);
    EXPECT_NEAR(path.AngleRadians, 1.0 - 3.14159265359 + 6.28318530718, 1e-9);
    EXPECT_EQ(TextOf(path), modules);

    // Text already in reading order leaves the angle at its initial 0.
    ScanPath forward = PathWithText();
    EXPECT_GT(reader.DecodeCode128Widths(forward, modules.c_str()), 0);
    EXPECT_EQ(forward.AngleDegrees, 0);
}

// Paints a full-width background stripe over the row.
void ClearRow(const tagBITMAP& view, int y) {
    for (int x = 0; x < view.bmWidth; ++x) {
        uint8_t& byte = view.bmBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.bmWidthBytes) +
                                    static_cast<std::size_t>(x / 8)];
        const auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
        // With the polarity set, a 1 bit is background.
        byte = static_cast<uint8_t>(byte | mask);
    }
}

struct Code128Scene {
    ImageView image;
    ScanParameters params;
    ScanPath path;
    IntRect block;
};

// Renders the symbol and fills in a path reading east over it. The ASSERTs return from this helper
// only, so a failed one is recorded but the calling test carries on.
void PrepareScene(Code128Scene& s, const std::string& name) {
    s.image = ZintImageView({"-b", "20", "--quietzones", "--scale=2", "-d", "HELLO128"}, name);
    ASSERT_TRUE(s.params.ClipToImage(s.image.view, ReaderSettings()));
    s.path.PrepareScan(s.image.view, s.params);
    s.path.DirectionChains[ScanPath::kForwardChain].fill(kEast);
    s.path.MirrorDirectionCodes();
    s.path.Flags = 1;
    // Finds the first row with ink, then measures from four rows further down; InkBlock climbs
    // back to the top edge from there.
    int y = 0;
    while (y < s.image.view.bmHeight && InkBlock(s.image.view, y, 0, s.image.view.bmWidth - 1).left < 0) {
        ++y;
    }
    s.block = InkBlock(s.image.view, y + 4, 0, s.image.view.bmWidth - 1);
    ASSERT_GE(s.block.left, 0);
    s.path.Corners = {IntPoint(s.block.left, s.block.top), IntPoint(s.block.right, s.block.top),
                      IntPoint(s.block.right, s.block.bottom), IntPoint(s.block.left, s.block.bottom)};
    s.path.AltCorners = s.path.Corners;
}

TEST(ReadCode128, StripedLines) {
    struct Row {
        std::string name;
        int cleared;
        int result;
        uint16_t factor;
    };
    const std::vector<Row> rows{
        {"4 of 10 lines cleared", 4, 0, 100},
        {"9 of 10 lines cleared", 9, 0, 50},
        {"every line cleared", 10, -17, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh scene for each row, since ClearRow changes the pixels.
        Code128Scene s;
        PrepareScene(s, "readcode128-striped");
        const int height = s.block.bottom - s.block.top;
        for (int j = 0; j < row.cleared; ++j) {
            // Uses the spacing of ten lines over the block: with a height of 95, four cleared
            // lines lie 0, 9, 19 and 28 rows below the top. The block must be measured before
            // this, as clearing the top row would move its upper edge.
            ClearRow(s.image.view, s.block.top + static_cast<int>(std::trunc(j * (height / 10.0))));
        }
        Reader1D reader(nullptr);
        reader.TypeMask = kCode128;
        BarList& bars = *s.path.BarLists[0];
        bars.Reset(s.params);
        bars.Start = IntPoint(s.block.left, s.block.top);
        EXPECT_EQ(reader.ReadCode128AcrossLines(s.image.view, s.path, s.params, bars, 10), row.result);
        // The factor drops to 50 when one line of ten is left, yet stays at 100 when the read
        // fails.
        EXPECT_EQ(s.path.ConfidenceFactor, row.factor);
        if (row.result == 0) {
            EXPECT_EQ(TextOf(s.path), Solvaren::Test::Code128WidthsOf("HELLO128"));
        }
    }
}

TEST(ReadCode128, CollapsedCornersSkipTheRetry) {
    Code128Scene s;
    PrepareScene(s, "readcode128-collapsed");
    // One line through the quiet zone above the bars.
    const int y = s.block.top - 2;
    // Upper and lower corners share one row, so the quadrilateral has no height.
    s.path.Corners = {IntPoint(s.block.left, y), IntPoint(s.block.right, y), IntPoint(s.block.right, y),
                      IntPoint(s.block.left, y)};
    s.path.AltCorners = s.path.Corners;
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128;
    BarList& bars = *s.path.BarLists[0];
    bars.Reset(s.params);
    bars.Start = IntPoint(s.block.left, y);
    bars.Length = static_cast<uint16_t>(s.block.right - s.block.left);
    EXPECT_NE(reader.ReadCode128(s.image.view, s.path, s.params, &bars), 0);
    // A null bar list is answered with -1.
    EXPECT_EQ(reader.ReadCode128(s.image.view, s.path, s.params, nullptr), -1);
}

TEST(ReadCode128, TenLinesThenRetry) {
    Code128Scene s;
    PrepareScene(s, "readcode128-clean");
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128;
    BarList& bars = *s.path.BarLists[0];
    bars.Reset(s.params);
    bars.Start = IntPoint(s.block.left, s.block.top);
    // Untouched bars must give status 0, the full factor and the exact module text through the
    // outer entry point.
    EXPECT_EQ(reader.ReadCode128(s.image.view, s.path, s.params, &bars), 0);
    EXPECT_EQ(s.path.ConfidenceFactor, 100);
    EXPECT_EQ(TextOf(s.path), Solvaren::Test::Code128WidthsOf("HELLO128"));
}

}} // namespace
