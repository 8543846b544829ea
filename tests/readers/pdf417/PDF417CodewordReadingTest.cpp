#include "readers/pdf417/PDF417CodewordReading.h"

#include "readers/pdf417/PDF417CodewordTables.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Elements of the given module counts, bar first, 3 px modules from x = 10 over rows 0..19, then a one-module bar
// (the next codeword's first).
OwnedBitmap Elements(const std::vector<int>& modules) {
    OwnedBitmap image;
    EXPECT_EQ(BitmapCreateBlank(120, 20, &image), 0);
    int x = 10;
    bool bar = true;
    for (const int m : modules) {
        if (bar) {
            Solvaren::Test::FillInk(image.view, x, 0, x + 3 * m - 1, 19, true);
        }
        x += 3 * m;
        bar = !bar;
    }
    Solvaren::Test::FillInk(image.view, x, 0, x + 2, 19, true);
    return image;
}

PDF417SymbolFrame RowsRight() {
    PDF417SymbolFrame frame;
    frame.rowDirection = {1, 0};
    return frame;
}

TEST(PDF417ReadingMethods, SamplesTheModuleCentres) {
    const OwnedBitmap start = Elements({8, 1, 1, 1, 1, 1, 1, 3});
    IntPoint b(61, 10);
    const uint32_t pattern = SamplePDF417Modules(start.view, {10, 10}, &b, RowsRight(), 3.0);
    EXPECT_EQ(pattern, 0b0'0000000'1010101'11u);
    EXPECT_EQ(PDF417EntryValue(static_cast<int32_t>(FindPDF417Pattern(pattern))), kPDF417StartValue);
    // A line whose last module is a bar gives nothing.
    const OwnedBitmap barLast = Elements({8, 1, 1, 1, 1, 1, 1, 2, 1});
    b = IntPoint(64, 10);
    EXPECT_EQ(SamplePDF417Modules(barLast.view, {10, 10}, &b, RowsRight(), 3.0), 0u);
}

TEST(PDF417ReadingMethods, MergedRunsJoinASplitBar) {
    // Exactly eight runs: nothing to merge, nothing returned.
    const OwnedBitmap clean = Elements({8, 1, 1, 1, 1, 1, 1, 3});
    EXPECT_TRUE(CollectMergedRuns(clean.view, {10, 10}, {1, 0}, 20, 3.0).empty());
    // A one-pixel space splitting the wide bar (ten runs) is merged away.
    OwnedBitmap split = Elements({8, 1, 1, 1, 1, 1, 1, 3});
    Solvaren::Test::FillInk(split.view, 20, 0, 20, 19, false);
    const std::vector<PDF417Run> runs = CollectMergedRuns(split.view, {10, 10}, {1, 0}, 20, 3.0);
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0].width, 24);
    EXPECT_EQ(runs[0].ink, 1);
    EXPECT_EQ(runs[1].width, 3);
    // The line beside the start is taken when the start's own line gives nothing, and decodes.
    int32_t quality = 0;
    double error = 0;
    const int32_t entry = ReadPDF417CodewordByMergedRuns(split.view, {10, 10}, {1, 0}, 20, &quality, 3.0, 9.0, &error);
    EXPECT_EQ(PDF417EntryValue(entry), kPDF417StartValue);
}

TEST(PDF417ReadingMethods, ProfileOfFourBars) {
    const OwnedBitmap start = Elements({8, 1, 1, 1, 1, 1, 1, 3});
    int32_t quality = 0;
    EXPECT_EQ(PDF417EntryValue(ReadPDF417CodewordByProfile(start.view, {10, 5}, {61, 5}, 6, &quality)),
              kPDF417StartValue);
    // Blank: no peaks, nothing read.
    OwnedBitmap blank;
    ASSERT_EQ(BitmapCreateBlank(120, 20, &blank), 0);
    EXPECT_EQ(ReadPDF417CodewordByProfile(blank.view, {10, 5}, {61, 5}, 6, &quality), kPDF417NoCodeword);
    EXPECT_EQ(quality, 100);
}

}} // namespace
} // namespace Solvaren
