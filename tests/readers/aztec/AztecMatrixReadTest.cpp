#include "AztecPaint.h"
#include "core/ReaderSettings.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecGridRead.h"
#include "readers/aztec/AztecLocator.h"
#include "readers/aztec/AztecMatrix.h"
#include "readers/aztec/AztecTransitionHistogram.h"
#include "readers/aztec/ReaderAztec.h"
#include "support/BitmapGrid.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::AztecMatrixCompact;
using Solvaren::AztecMatrixFull;
using Solvaren::AztecMatrixRune;

ReaderSettings SettingsFor(const tagBITMAP& view) {
    ReaderSettings settings;
    settings.InkColor = 1;
    settings.Area = IntRect{0, 0, view.bmWidth - 1, view.bmHeight - 1};
    return settings;
}

// The first candidate the locator finds in the view.
std::unique_ptr<AztecCandidate> FirstCandidate(const tagBITMAP& view) {
    AztecLocator locator;
    locator.Locate(SettingsFor(view), view);
    EXPECT_FALSE(locator.GetCandidates().empty());
    if (locator.GetCandidates().empty()) {
        return nullptr;
    }
    return std::make_unique<AztecCandidate>(*locator.GetCandidates().front());
}

std::string Text(const Solvaren::AztecMatrix& matrix) {
    return std::string(matrix.text.begin(), matrix.text.end());
}

TEST(AztecMatrixRead, RuneTakesItsConfidenceFromTheModeMessage) {
    struct Row {
        int modeConfidence;
        int confidence;
    };
    for (const Row& row : {Row{80, 80}, Row{30, 30}, Row{29, 0}, Row{20, 0}}) {
        SCOPED_TRACE(row.modeConfidence);
        AztecCandidate candidate({10, 10}, {32, 10}, {32, 32}, {10, 32});
        candidate.kind = 3;
        candidate.runeValue = 5;
        candidate.modeConfidence = row.modeConfidence;
        candidate.fittedCorners = {DoublePoint{10, 10}, DoublePoint{32, 10}, DoublePoint{32, 32}, DoublePoint{10, 32}};
        candidate.moduleWidth = candidate.moduleHeight = candidate.moduleSize = 3;
        AztecMatrixRune rune;
        tagBITMAP image{};
        EXPECT_TRUE(rune.ReadWeighted(ReaderSettings(), image, candidate));
        EXPECT_EQ(Text(rune), "005");
        EXPECT_EQ(rune.confidence, row.confidence);
        // The corners lie two modules outside the core square.
        EXPECT_EQ(rune.corners[0], IntPoint(4, 4));
        EXPECT_EQ(rune.corners[2], IntPoint(38, 38));
    }
    AztecCandidate compact({}, {}, {}, {});
    compact.kind = 1;
    AztecMatrixRune rune;
    EXPECT_FALSE(rune.ReadWeighted(ReaderSettings(), tagBITMAP{}, compact));
}

TEST(AztecMatrixRead, ComputeAngle) {
    struct Row {
        IntPoint corner1;
        IntPoint corner2;
        int angle;
    };
    const std::vector<Row> rows{
        {{10, 10}, {50, 10}, 0},
        {{10, 50}, {50, 10}, 45},
        // The engine's pi (3.14159265359) and the truncation make 315 degrees 314.
        {{10, 10}, {50, 50}, 314},
        {{10, 10}, {10, 50}, 270},
        {{10, 50}, {10, 10}, 89},
        {{50, 10}, {10, 10}, 180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.corner1.x << "," << row.corner1.y);
        AztecMatrixCompact matrix;
        matrix.corners[0] = row.corner1;
        matrix.corners[1] = row.corner2;
        EXPECT_EQ(matrix.ComputeAngle(), row.angle);
        EXPECT_EQ(matrix.angle, row.angle);
    }
}

TEST(AztecGridRead, TracedLinesAndInterpolation) {
    EXPECT_EQ(Solvaren::AztecTracedLines(37), (std::vector<int>{2, 18, 34}));
    EXPECT_EQ(Solvaren::AztecTracedLines(27), (std::vector<int>{13}));
    EXPECT_EQ(Solvaren::AztecTracedLines(67), (std::vector<int>{1, 17, 33, 49, 65}));
    const std::vector<int> lines{2, 18, 34};
    const std::vector<double> values{100, 260, 900};
    struct Row {
        int index;
        double value;
    };
    const std::vector<Row> rows{
        {0, 100},
        {1, 100},
        {2, 100},
        {3, 110},
        {10, 180},
        {17, 250},
        {18, 260},
        // Between the last two lines and after them the last line's value holds.
        {19, 900},
        {33, 900},
        {34, 900},
        {35, 900},
        {36, 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_DOUBLE_EQ(Solvaren::InterpolateAztecGridValue(lines, values, row.index), row.value);
    }
    EXPECT_EQ(Solvaren::InterpolateAztecGridValue({13}, {7}, 0), 7);
    EXPECT_EQ(Solvaren::InterpolateAztecGridValue({13}, {7}, 26), 7);
    EXPECT_EQ(Solvaren::AztecGridRunLength(2.5), 0);
    EXPECT_EQ(Solvaren::AztecGridRunLength(4), 2);
}

// Vertical stripes 4 px wide: a row walk across 10 of them sees 10 edges.
TEST(AztecGridRead, FindGridLineStart) {
    const OwnedBitmap stripes =
        AztecTest::Paint(60, 20, [](int x, int y) { return y >= 5 && y < 15 && (x / 4) % 2 == 0; });
    const IntPoint along(1, 0);
    const IntPoint down(0, 1);
    const IntPoint up(0, -1);
    // On the stripes the start is kept.
    EXPECT_EQ(Solvaren::FindGridLineStart(along, down, up, stripes.view, 14, IntPoint(0, 8), 59, 4), IntPoint(0, 8));
    // Above them it moves down until its walk crosses them: width 8 allows four moves.
    EXPECT_EQ(Solvaren::FindGridLineStart(along, down, up, stripes.view, 14, IntPoint(0, 2), 59, 8), IntPoint(0, 5));
    // Nothing within reach: the given start.
    EXPECT_EQ(Solvaren::FindGridLineStart(along, down, up, stripes.view, 14, IntPoint(0, 0), 59, 4), IntPoint(0, 0));
}

// The grid read alone decodes clean full-range symbols (their traced lines are reference-grid lines, which
// alternate) of one and of several traced lines, with a dark or a light first module on the traced lines.
TEST(AztecGridRead, ReadsZintSymbols) {
    for (const int version : {5, 6, 9, 12, 16}) {
        SCOPED_TRACE(version);
        const std::string text = "AZ" + std::to_string(version);
        auto image = Solvaren::Test::ZintImageView(
            {"-b", "92", "--vers=" + std::to_string(version), "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", text},
            "aztec-grid-read");
        auto candidate = FirstCandidate(image.view);
        ASSERT_NE(candidate, nullptr);
        std::unique_ptr<Solvaren::AztecMatrix> matrix = Solvaren::MakeAztecMatrix(candidate->kind);
        ASSERT_NE(matrix, nullptr);
        EXPECT_TRUE(matrix->ReadAlongGrid(SettingsFor(image.view), image.view, *candidate));
        EXPECT_EQ(Text(*matrix), text);
        EXPECT_EQ(matrix->confidence, 100);
    }
}

// A module estimate 15 % off comes back from the edge-to-edge measurement; a module under 1.5 px is not measured.
TEST(AztecTransitions, MeasuresTheModuleSize) {
    auto image = Solvaren::Test::ZintImageView(
        {"-b", "92", "--vers=1", "--whitesp=2", "--vwhitesp=2", "--scale=2", "-d", "AZ1"}, "aztec-transitions");
    auto candidate = FirstCandidate(image.view);
    ASSERT_NE(candidate, nullptr);
    EXPECT_NEAR(candidate->moduleSize, 4, 0.2);
    // An estimate that is too small gives scans too short to reach the symbol's edges.
    for (const double factor : {1.15, 1.1}) {
        SCOPED_TRACE(factor);
        AztecCandidate off = *candidate;
        off.moduleWidth *= factor;
        off.moduleHeight *= factor;
        off.moduleSize *= factor;
        AztecMatrixCompact matrix;
        ASSERT_TRUE(matrix.SetupLayers(off.layers));
        matrix.ComputeCorners(off);
        matrix.MeasureTransitions(SettingsFor(image.view), image.view, off);
        EXPECT_NEAR(off.moduleWidth, 4, 0.1);
        EXPECT_NEAR(off.moduleHeight, 4, 0.1);
        EXPECT_NEAR(off.moduleSize, 4, 0.1);
    }
    AztecCandidate thin = *candidate;
    thin.moduleHeight = 1.4;
    thin.moduleWidth = 6;
    AztecMatrixCompact matrix;
    ASSERT_TRUE(matrix.SetupLayers(thin.layers));
    matrix.ComputeCorners(thin);
    matrix.MeasureTransitions(SettingsFor(image.view), image.view, thin);
    EXPECT_EQ(thin.moduleHeight, 1.4);
    EXPECT_EQ(thin.moduleWidth, 6);
}

// A measurement more than twice or less than half the bull's eye's module size belongs to no symbol around it: the
// candidate keeps its sizes.
TEST(AztecTransitions, KeepsTheBullsEyeSizesAgainstAFarMeasure) {
    auto image = Solvaren::Test::ZintImageView(
        {"-b", "92", "--vers=1", "--whitesp=8", "--vwhitesp=8", "--scale=2", "-d", "AZ1"}, "aztec-transitions-far");
    auto candidate = FirstCandidate(image.view);
    ASSERT_NE(candidate, nullptr);
    struct Row {
        std::string name;
        double factor;
        bool measured;
    };
    const std::vector<Row> rows{
        {"estimate 1.8 times the module", 1.8, true},
        {"estimate 2.2 times the module", 2.2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecCandidate off = *candidate;
        off.moduleWidth *= row.factor;
        off.moduleHeight *= row.factor;
        off.moduleSize *= row.factor;
        const AztecCandidate before = off;
        AztecMatrixCompact matrix;
        ASSERT_TRUE(matrix.SetupLayers(off.layers));
        matrix.ComputeCorners(off);
        matrix.MeasureTransitions(SettingsFor(image.view), image.view, off);
        if (row.measured) {
            EXPECT_NEAR(off.moduleWidth, 4, 0.1);
            EXPECT_NEAR(off.moduleHeight, 4, 0.1);
        } else {
            EXPECT_EQ(off.moduleWidth, before.moduleWidth);
            EXPECT_EQ(off.moduleHeight, before.moduleHeight);
            EXPECT_EQ(off.moduleSize, before.moduleSize);
        }
    }
}

// A full-range matrix that counts the corrections its reads reach.
class CountingFullMatrix : public AztecMatrixFull {
public:
    bool CorrectCodewords(uint32_t* values) override {
        ++corrections;
        return AztecMatrixFull::CorrectCodewords(values);
    }
    int corrections = 0;
};

// A failed read is not corrected again: not when the same read comes at the same centre and module sizes, and not
// when another one samples the same codewords. The candidate is the 32-layer claim of the fixture tile, sampled
// on its own 110 x 110 px.
TEST(AztecMatrixRead, AFailedReadIsNotCorrectedAgain) {
    const OwnedBitmap image = AztecTest::ClaimingBullsEyeTiles(110, 110);
    auto found = FirstCandidate(image.view);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->layers, 32);
    const ReaderSettings settings = SettingsFor(image.view);
    // w weighted, g grid; m moves the candidate 2000 px to the right (every sample light), r puts it back.
    struct Row {
        std::string reads;
        int corrections;
    };
    const std::vector<Row> rows{
        {"w", 1}, {"ww", 1}, {"wg", 2}, {"wgwg", 2}, {"wmw", 2}, {"wmrw", 1}, {"mwmw", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reads);
        AztecCandidate candidate = *found;
        CountingFullMatrix matrix;
        for (const char step : row.reads) {
            switch (step) {
            case 'w':
                EXPECT_FALSE(matrix.ReadWeighted(settings, image.view, candidate));
                break;
            case 'g':
                EXPECT_FALSE(matrix.ReadAlongGrid(settings, image.view, candidate));
                break;
            case 'm':
                candidate.center.x += 2000;
                for (DoublePoint& corner : candidate.fittedCorners) {
                    corner.x += 2000;
                }
                break;
            case 'r':
                candidate = *found;
                break;
            default:
                break;
            }
        }
        EXPECT_EQ(matrix.corrections, row.corrections);
    }
}

TEST(AztecTransitions, FindEdge) {
    std::vector<int> counts(20, 0);
    counts[12] = 4;
    counts[15] = 2;
    // total 19, size 4: position 15 has fewer than 4 counts, so the largest position below with 4.
    EXPECT_EQ(Solvaren::FindAztecEdge(counts, 19, 4), 12);
    counts[15] = 4;
    EXPECT_EQ(Solvaren::FindAztecEdge(counts, 19, 4), 15);
    // None with enough counts: total - size.
    EXPECT_EQ(Solvaren::FindAztecEdge(std::vector<int>(20, 1), 19, 4), 15);
}

}} // namespace
