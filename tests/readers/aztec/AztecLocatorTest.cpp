/*
 * Renders Aztec symbols and runes with zint and checks what the locator reports about them. A
 * table of symbols is crossed with a table of poses and with both polarities, and each combination
 * is rendered, converted to a bitmap view and searched over its full area. The candidates found
 * must carry the mode message values of the symbol's row, while the pose's row decides where the
 * first fitted corner lies and which way the corners turn. A separate test covers the state a
 * locator keeps between calls and the effect of a restricted search area.
 */
#include "readers/aztec/AztecLocator.h"

#include "core/ReaderSettings.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::DibImageView;
using Solvaren::Test::FlipDibHorizontally;
using Solvaren::Test::ZintDib;

// Goes into the trace of every candidate, so a failed check also shows the candidate's other
// values.
std::string Describe(const AztecCandidate& c) {
    std::ostringstream out;
    out << "kind " << c.kind << " layers " << c.layers << " data " << c.dataCodewords << " rune " << c.runeValue
        << " confidence " << c.modeConfidence << " module " << c.moduleSize << " centre (" << c.center.x << ", "
        << c.center.y << ") fitted";
    for (const DoublePoint& f : c.fittedCorners) {
        out << " (" << f.x << ", " << f.y << ")";
    }
    return out.str();
}

struct SymbolRow {
    std::string name;
    // Must begin with "-b" and the symbology number and end with the data: the output name is
    // built from element 1 and the last element.
    std::vector<std::string> zint;
    int kind;
    int layers;
    int dataCodewords;
    // -1 for symbols that are not runes; runes in turn expect 0 layers and 0 data codewords.
    int runeValue;
};

// Where the symbol's top-left corner lands: -1 left/top of the centre, +1 right/bottom.
struct Pose {
    std::string name;
    // Either empty or "--rotate=" plus the degrees; the nine characters of that prefix are cut off
    // for the output name.
    std::string rotate;
    bool mirrored;
    int cornerX;
    int cornerY;
};

// zint symbols at 6 pixels per module: every candidate of every pose shows the mode message's values.
TEST(AztecLocator, FindsZintSymbolsInEveryPose) {
    const std::vector<std::string> frame{"--whitesp=2", "--vwhitesp=2", "--scale=3"};
    const std::vector<SymbolRow> symbols{
        {"compact 1 layer", {"-b", "92", "--vers=1", "-d", "AZ1"}, 1, 1, 4, -1},
        {"compact 2 layers", {"-b", "92", "--vers=2", "-d", "AZ2"}, 1, 2, 4, -1},
        {"compact 4 layers", {"-b", "92", "--vers=4", "-d", "AZ4"}, 1, 4, 3, -1},
        {"full-range 1 layer", {"-b", "92", "--vers=5", "-d", "AZ5"}, 2, 1, 4, -1},
        {"full-range 8 layers", {"-b", "92", "--vers=12", "-d", "AZ12"}, 2, 8, 3, -1},
        {"full-range 32 layers", {"-b", "92", "--vers=36", "-d", "AZ36"}, 2, 32, 2, -1},
        {"rune 0", {"-b", "128", "-d", "0"}, 3, 0, 0, 0},
        {"rune 7", {"-b", "128", "-d", "7"}, 3, 0, 0, 7},
        {"rune 100", {"-b", "128", "-d", "100"}, 3, 0, 0, 100},
        {"rune 255", {"-b", "128", "-d", "255"}, 3, 0, 0, 255},
    };
    // "turned 90" and "mirrored" both put the corner at the top right, so only the turn direction
    // checked at the end tells them apart.
    const std::vector<Pose> poses{
        {"upright", "", false, -1, -1},
        {"turned 90", "--rotate=90", false, 1, -1},
        {"turned 180", "--rotate=180", false, 1, 1},
        {"turned 270", "--rotate=270", false, -1, 1},
        {"mirrored", "", true, 1, -1},
    };
    for (const SymbolRow& symbol : symbols) {
        for (const Pose& pose : poses) {
            for (const bool reversed : {false, true}) {
                const std::string name = symbol.name + ", " + pose.name + (reversed ? ", reversed" : "");
                SCOPED_TRACE(name);
                std::vector<std::string> args = symbol.zint;
                args.insert(args.end(), frame.begin(), frame.end());
                if (!pose.rotate.empty()) {
                    args.push_back(pose.rotate);
                }
                if (reversed) {
                    args.push_back("--reverse");
                }
                // Rune 7 turned by 90 and reversed gives "aztec-locator-128-7-90-r". Mirroring is
                // left out because the flip happens after rendering: both poses use the same zint
                // output.
                std::string file = "aztec-locator-" + symbol.zint[1] + "-" + symbol.zint.back() + "-" +
                                   (pose.rotate.empty() ? "0" : pose.rotate.substr(9)) + (reversed ? "-r" : "");
                std::vector<uint8_t> dib = ZintDib(args, file);
                if (pose.mirrored) {
                    dib = FlipDibHorizontally(dib);
                }
                auto image = DibImageView(dib, !reversed);
                ReaderSettings settings;
                settings.InkColor = reversed ? 2 : 1;
                settings.Area = IntRect{0, 0, image.view.bmWidth - 1, image.view.bmHeight - 1};
                AztecLocator locator;
                locator.Locate(settings, image.view);
                // Without this check an empty list would pass, since the loop below would have
                // nothing to test.
                EXPECT_FALSE(locator.GetCandidates().empty());
                // The fitted square spans 11 modules for full-range symbols and 7 for compact ones
                // and runes: 66 or 42 pixels.
                const double square = (symbol.kind == 2 ? 11 : 7) * 6.0;
                for (const auto& candidate : locator.GetCandidates()) {
                    const AztecCandidate& c = *candidate;
                    SCOPED_TRACE(Describe(c));
                    EXPECT_EQ(c.kind, symbol.kind);
                    EXPECT_EQ(c.layers, symbol.layers);
                    EXPECT_EQ(c.dataCodewords, symbol.dataCodewords);
                    EXPECT_EQ(c.runeValue, symbol.runeValue);
                    EXPECT_EQ(c.modeConfidence, 100);
                    if (symbol.runeValue == 0) {
                        // Rune 0's message is all zeros once the 1010 inversion is undone.
                        EXPECT_EQ(c.modeCodewords, (std::array<int, 10>{}));
                    }
                    EXPECT_NEAR(c.moduleSize, 6, 0.6);
                    DoublePoint mean{};
                    for (int i = 0; i < 4; ++i) {
                        const DoublePoint side = c.fittedCorners[static_cast<std::size_t>((i + 1) % 4)] -
                                                 c.fittedCorners[static_cast<std::size_t>(i)];
                        EXPECT_NEAR(side.Length(), square, square * 0.1) << "side " << i;
                        mean = mean + c.fittedCorners[static_cast<std::size_t>(i)] * 0.25;
                    }
                    EXPECT_NEAR(mean.x, c.center.x, 3);
                    EXPECT_NEAR(mean.y, c.center.y, 3);
                    const DoublePoint& f0 = c.fittedCorners[0];
                    // Corner 0 is the symbol's own top-left, not the image's, so it moves with the
                    // pose.
                    EXPECT_EQ(f0.x < c.center.x ? -1 : 1, pose.cornerX);
                    EXPECT_EQ(f0.y < c.center.y ? -1 : 1, pose.cornerY);
                    // Clockwise on screen (y down) gives a positive turn; the mirror image turns the other way.
                    const DoublePoint a = c.fittedCorners[1] - f0;
                    const DoublePoint b = c.fittedCorners[2] - c.fittedCorners[1];
                    // Upright, a is about (42, 0) and b about (0, 42), giving +1764; mirrored, a
                    // becomes (-42, 0) and the sign flips.
                    EXPECT_EQ(a.x * b.y - a.y * b.x > 0, !pose.mirrored);
                }
            }
        }
    }
}

// The list is not cleared: a second Locate appends the same candidates again.
TEST(AztecLocator, LocateAppends) {
    auto image = Solvaren::Test::ZintImageView(
        {"-b", "92", "--vers=1", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ1"}, "aztec-locator-92-AZ1-0");
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, image.view.bmWidth - 1, image.view.bmHeight - 1};
    AztecLocator locator;
    const unsigned first = locator.Locate(settings, image.view);
    // With zero candidates the doubled count below would hold trivially.
    ASSERT_GE(first, 1u);
    EXPECT_EQ(locator.Locate(settings, image.view), 2 * first);
    // An area beside the symbol finds nothing.
    AztecLocator beside;
    // Columns 0 to 5 lie inside the left margin of two modules, 12 pixels. A new locator is needed
    // because the used one would still count its earlier candidates.
    settings.Area = IntRect{0, 0, 5, image.view.bmHeight - 1};
    EXPECT_EQ(beside.Locate(settings, image.view), 0u);
}

}} // namespace
