/*
 * Exercises the histogram: filling and reshaping bins, finding and editing peaks, and projecting
 * the ink of a bitmap along a direction or a segment. The arithmetic and peak tests compare with
 * tables worked out by hand. Projection tests draw their input with View and compare with slower
 * pixel counts: CountInk over a fixed pattern, WalkedBins or a count per band over the random
 * images of ForRandomViews. Patterned and random images are run with both polarities, since the
 * same ink must give the same bins whichever bit value stands for it.
 */
#include "core/Histogram.h"

#include "core/Status.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Histogram;
using Solvaren::HistogramPeak;
using Solvaren::kStatusInvalidParameter;
using Solvaren::kStatusOk;

// A hand-made 1-bit view whose ink follows a predicate; the raw bits depend on the polarity.
struct View {
    // Holds the pixels that bitmap.bmBits points into, so it must not be resized after
    // construction, and the view must outlive each use of the bitmap.
    std::vector<uint8_t> bits;
    tagBITMAP bitmap{};

    View(int width, int height, bool polaritySet, const std::function<bool(int, int)>& ink) {
        // Rows are padded to whole 32-bit words: 30 pixels take 4 bytes, 33 would take 8.
        const int stride = (width + 31) / 32 * 4;
        bits.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // With the polarity set a 0 bit is ink.
                if (ink(x, y) != polaritySet) {
                    // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte
                    // 1.
                    bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            }
        }
        // Padding bits read as ink under either polarity would show up in the counts.
        for (int y = 0; y < height; ++y) {
            for (int x = width; x < stride * 8; ++x) {
                // Padding is made to look like ink. With a 1 bit as ink it has to be set here;
                // with a 0 bit as ink the cleared buffer already reads that way.
                if (!polaritySet) {
                    bits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(0x80 >> (x & 7));
                }
            }
        }
        // The polarity travels in bmType: 2 makes a 0 bit ink, 0 makes a 1 bit ink.
        bitmap.bmType = polaritySet ? 2 : 0;
        bitmap.bmWidth = width;
        bitmap.bmHeight = height;
        bitmap.bmWidthBytes = stride;
        bitmap.bmPlanes = 1;
        bitmap.bmBitsPixel = 1;
        bitmap.bmBits = bits.data();
    }
};

// A fixed scattered ink pattern, so that each pixel of a count matters.
bool Scattered(int x, int y) {
    // Ink where the remainder is 0 or 1: (0, 0) gives 0 and is ink, (1, 0) gives 2 and is not, (3,
    // 0) gives 21 % 5 = 1 and is.
    return ((x * 7 + y * 13 + x * y) % 5) < 2;
}

// 30 columns leave two padding bits in each 4-byte row.
constexpr int kViewWidth = 30;
// The pattern views and the clipping in CountInk share these two sizes; changing one place alone
// would make the expected counts wrong.
constexpr int kViewHeight = 32;

// Both ranges include their ends. Pixels outside the image count as nothing, so an expected value
// may name a band that hangs over an edge.
int CountInk(int x0, int x1, int y0, int y1) {
    int count = 0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (x >= 0 && y >= 0 && x < kViewWidth && y < kViewHeight && Scattered(x, y)) {
                ++count;
            }
        }
    }
    return count;
}

// Relies on Allocate leaving zeroed bins, as the values are added and not stored. A status failure
// is reported with EXPECT because ASSERT cannot be used in a function that returns a value. The
// list must not be empty, since Allocate refuses 0 bins.
Histogram WithBins(const std::vector<int64_t>& bins) {
    Histogram h;
    EXPECT_EQ(h.Allocate(static_cast<int>(bins.size())), kStatusOk);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        h.AddToBin(static_cast<int>(i), bins[i]);
    }
    return h;
}

std::vector<int64_t> Bins(const Histogram& h) {
    std::vector<int64_t> bins;
    for (int i = 0; i < h.GetBinCount(); ++i) {
        bins.push_back(h.GetBin(i));
    }
    return bins;
}

// One expected peak. The first five values are bin indices, the last three are bin contents. The
// order matters, because the tables below fill the fields by position.
struct PeakRow {
    int64_t left, firstTop, maxIndex, lastTop, right, leftValley, maximum, rightValley;
};

void ExpectPeaks(const Histogram& h, const std::vector<PeakRow>& expected) {
    // The count is asserted first so that the loop does not ask for peaks that are not there.
    // ASSERT leaves this helper only, and the calling test goes on to its next row.
    ASSERT_EQ(h.GetPeakCount(), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("peak " + std::to_string(i));
        const HistogramPeak* p = h.GetPeak(static_cast<int>(i));
        ASSERT_NE(p, nullptr);
        const PeakRow& e = expected[i];
        EXPECT_EQ(p->leftIndex, e.left);
        EXPECT_EQ(p->firstTopIndex, e.firstTop);
        EXPECT_EQ(p->maximumIndex, e.maxIndex);
        EXPECT_EQ(p->lastTopIndex, e.lastTop);
        EXPECT_EQ(p->rightIndex, e.right);
        EXPECT_EQ(p->leftValley, e.leftValley);
        EXPECT_EQ(p->maximum, e.maximum);
        EXPECT_EQ(p->rightValley, e.rightValley);
    }
}

TEST(Histogram, FindPeaks) {
    struct Row {
        std::string name;
        std::vector<int64_t> bins;
        int maximumPeaks;
        int64_t prominence;
        std::vector<PeakRow> peaks; // left, first top, max index, last top, right, left valley, max, right valley
    };
    // The extent covers bins above half the maximum: around a top of 9 the 5s belong to it and the
    // 4s do not. A plateau keeps its first and last top apart, and the maximum index is the first
    // of them. Prominence is the rise that starts a peak and the drop that ends one: with 3, the
    // dip from 5 to 3 is ignored and 6 becomes the top. When the number is limited, the smallest
    // peak gives way, as 3 does beside 9 and 8.
    const std::vector<Row> rows = {
        {"two equal peaks, no limit",
         {0, 0, 5, 0, 0, 5, 0},
         0,
         1,
         {{2, 2, 2, 2, 2, 0, 5, 0}, {5, 5, 5, 5, 5, 0, 5, 0}}},
        {"limit 1 keeps the earlier of equal peaks", {0, 0, 5, 0, 0, 5, 0}, 1, 1, {{2, 2, 2, 2, 2, 0, 5, 0}}},
        {"limit 1: once full, later rises of less than 6 start no peak",
         {0, 0, 5, 0, 0, 5, 0, 0, 5, 0},
         1,
         1,
         {{2, 2, 2, 2, 2, 0, 5, 0}}},
        {"limit 1: a later rise of 6 replaces the peak", {0, 0, 5, 0, 0, 6, 0}, 1, 1, {{5, 5, 5, 5, 5, 0, 6, 0}}},
        {"plateau, last peak's right valley 0", {1, 3, 3, 2}, 0, 1, {{1, 1, 1, 2, 3, 0, 3, 0}}},
        {"zero prominence means 1", {1, 3, 3, 2}, 0, 0, {{1, 1, 1, 2, 3, 0, 3, 0}}},
        {"a rise smaller than the prominence starts no peak", {0, 2, 0, 5, 0}, 0, 3, {{3, 3, 3, 3, 3, 0, 5, 0}}},
        {"a drop smaller than the prominence does not end a peak", {0, 5, 3, 6, 0}, 0, 3, {{3, 3, 3, 3, 3, 0, 6, 0}}},
        {"valleys between peaks",
         {0, 6, 1, 9, 4, 5, 0},
         0,
         1,
         {{1, 1, 1, 1, 1, 0, 6, 1}, {3, 3, 3, 3, 3, 1, 9, 4}, {5, 5, 5, 5, 5, 4, 5, 0}}},
        {"half-height extent", {0, 4, 5, 9, 5, 4, 0}, 0, 1, {{2, 3, 3, 3, 4, 0, 9, 0}}},
        {"wide peak with a high prominence", {0, 3, 7, 10, 8, 6, 1, 0}, 0, 5, {{2, 3, 3, 3, 5, 0, 10, 0}}},
        {"limit 2 keeps the two most prominent in bin order",
         {0, 9, 0, 3, 0, 8, 0},
         2,
         1,
         {{1, 1, 1, 1, 1, 0, 9, 0}, {5, 5, 5, 5, 5, 0, 8, 0}}},
        {"flat histogram has no peak", {0, 0, 0, 0}, 0, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h = WithBins(row.bins);
        ASSERT_EQ(h.FindPeaks(row.maximumPeaks, row.prominence), kStatusOk);
        ExpectPeaks(h, row.peaks);
    }
}

TEST(Histogram, FindPeaksAbove) {
    struct Row {
        std::string name;
        std::vector<int64_t> bins;
        int maximumPeaks;
        int64_t height;
        std::vector<PeakRow> peaks;
    };
    // Here a peak is a run of bins at or above the height, and its right index is the first bin
    // below it: the run 1 to 2 gives 3. A run that reaches the last bin has right index 0. Unlike
    // FindPeaks, the last peak takes its right valley from the bins after it, 1 in the second row.
    const std::vector<Row> rows = {
        {"runs above 4; the last one reaches the end",
         {0, 5, 5, 0, 6},
         0,
         4,
         {{1, 1, 1, 2, 3, 0, 5, 0}, {4, 4, 4, 4, 0, 0, 6, 0}}},
        {"the last peak keeps its right valley",
         {0, 5, 2, 6, 3, 1},
         0,
         4,
         {{1, 1, 1, 1, 2, 0, 5, 2}, {3, 3, 3, 3, 4, 2, 6, 1}}},
        {"height 0 means 1", {0, 1, 0}, 0, 0, {{1, 1, 1, 1, 2, 0, 1, 0}}},
        {"nothing reaches the height", {3, 3, 1, 3}, 0, 4, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h = WithBins(row.bins);
        ASSERT_EQ(h.FindPeaksAbove(row.maximumPeaks, row.height), kStatusOk);
        ExpectPeaks(h, row.peaks);
    }
}

TEST(Histogram, FailedSearchLeavesNoPeaks) {
    struct Row {
        std::string name;
        std::function<int(Histogram&)> search;
    };
    // Two ways to fail: a negative limit while bins exist, and a valid limit after a refused
    // Allocate has left no bins.
    const std::vector<Row> rows = {
        {"FindPeaks with a negative limit", [](Histogram& h) { return h.FindPeaks(-1, 1); }},
        {"FindPeaksAbove with a negative limit", [](Histogram& h) { return h.FindPeaksAbove(-1, 1); }},
        {"FindPeaks without bins",
         [](Histogram& h) {
             EXPECT_EQ(h.Allocate(0), kStatusInvalidParameter);
             return h.FindPeaks(0, 1);
         }},
        {"FindPeaksAbove without bins",
         [](Histogram& h) {
             EXPECT_EQ(h.Allocate(-3), kStatusInvalidParameter);
             return h.FindPeaksAbove(0, 1);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h = WithBins({0, 5, 0, 7, 0});
        ASSERT_EQ(h.FindPeaks(0, 1), kStatusOk);
        // The two peaks found first are what the failed search has to clear; without them an empty
        // list afterwards would prove nothing.
        ASSERT_EQ(h.GetPeakCount(), 2);
        EXPECT_EQ(row.search(h), kStatusInvalidParameter);
        EXPECT_EQ(h.GetPeakCount(), 0);
        EXPECT_EQ(h.GetPeak(0), nullptr);
    }
}

TEST(Histogram, AllocatingKeepsThePeaks) {
    Histogram h = WithBins({0, 5, 0, 7, 0});
    ASSERT_EQ(h.FindPeaks(0, 1), kStatusOk);
    // Allocate gives fresh zeroed bins but leaves the peak list alone, so peaks are out of date
    // until the next search. The peak at bin 3 now lies beyond the last bin, 2.
    ASSERT_EQ(h.Allocate(3), kStatusOk);
    EXPECT_EQ(Bins(h), (std::vector<int64_t>{0, 0, 0}));
    ASSERT_EQ(h.GetPeakCount(), 2);
    EXPECT_EQ(h.GetPeak(1)->maximum, 7);
    // Stale peaks point past the new bins; merging them must stay inside.
    h.MergeWithNextPeak(0);
    EXPECT_EQ(h.GetPeakCount(), 1);
}

TEST(Histogram, MergeAndRemoveHandValleysOver) {
    // Peaks at 1 (valleys 0 | 1), 3 (1 | 4) and 5 (4 | 0).
    const std::vector<int64_t> bins = {0, 6, 1, 9, 4, 5, 0};
    struct Row {
        std::string name;
        std::function<void(Histogram&)> edit;
        std::vector<PeakRow> peaks;
    };
    // Removing a peak hands the lower valley to a neighbour: without the middle one, the last has
    // min(1, 4) = 1 on its left, and its left index moves from 5 to 3. A merge spans both peaks:
    // left index and first top come from the first, last top, right index and right valley from
    // the second. The maximum and its index come from the larger, so 6 and 9 give 9 at bin 3, and
    // 9 and 5 keep 9 at bin 3.
    const std::vector<Row> rows = {
        {"remove the middle: the next peak takes its lower left valley",
         [](Histogram& h) { h.RemovePeak(1); },
         {{1, 1, 1, 1, 1, 0, 6, 1}, {3, 5, 5, 5, 5, 1, 5, 0}}},
        {"remove the last: the previous peak takes its lower right valley",
         [](Histogram& h) { h.RemovePeak(2); },
         {{1, 1, 1, 1, 1, 0, 6, 1}, {3, 3, 3, 3, 3, 1, 9, 0}}},
        {"remove the first: the next peak takes its left valley 0",
         [](Histogram& h) { h.RemovePeak(0); },
         {{3, 3, 3, 3, 3, 0, 9, 4}, {5, 5, 5, 5, 5, 4, 5, 0}}},
        {"merge the first two: the larger maximum and the next right valley",
         [](Histogram& h) { h.MergeWithNextPeak(0); },
         {{1, 1, 3, 3, 3, 0, 9, 4}, {5, 5, 5, 5, 5, 4, 5, 0}}},
        {"merge the last two: the smaller maximum keeps the first's top",
         [](Histogram& h) { h.MergeWithNextPeak(1); },
         {{1, 1, 1, 1, 1, 0, 6, 1}, {3, 3, 3, 5, 5, 1, 9, 0}}},
        {"out of range does nothing",
         [](Histogram& h) {
             // Index 2 is the last peak and has no next one to merge with, so this is out of range
             // although RemovePeak(2) is not.
             h.MergeWithNextPeak(2);
             h.MergeWithNextPeak(-1);
             h.RemovePeak(3);
             h.RemovePeak(-1);
         },
         {{1, 1, 1, 1, 1, 0, 6, 1}, {3, 3, 3, 3, 3, 1, 9, 4}, {5, 5, 5, 5, 5, 4, 5, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h = WithBins(bins);
        ASSERT_EQ(h.FindPeaks(0, 1), kStatusOk);
        row.edit(h);
        ExpectPeaks(h, row.peaks);
    }
}

TEST(Histogram, BinArithmetic) {
    struct Row {
        std::string name;
        std::vector<int64_t> bins;
        std::function<int(Histogram&)> operation;
        int status;
        std::vector<int64_t> expected;
        int binWidth;
    };
    // Rebin sums neighbours and lets the last bin be short: 1 + 2 + 3, 4 + 5 + 6, then 7 alone.
    // Rebinning by 2 twice goes through 3, 7, 11, 7 to 10, 18. The two statuses are added, which
    // equals kStatusOk only because that is 0 and both calls succeed. Refused operations must
    // leave bins and width as they were.
    const std::vector<Row> rows = {
        {"Rebin(3) of 7 bins",
         {1, 2, 3, 4, 5, 6, 7},
         [](Histogram& h) { return h.Rebin(3); },
         kStatusOk,
         {6, 15, 7},
         3},
        {"Rebin twice multiplies the width",
         {1, 2, 3, 4, 5, 6, 7},
         [](Histogram& h) { return h.Rebin(2) + h.Rebin(2); },
         kStatusOk,
         {10, 18},
         4},
        {"Rebin(1) changes nothing", {1, 2, 3}, [](Histogram& h) { return h.Rebin(1); }, kStatusOk, {1, 2, 3}, 1},
        {"Rebin without bins", {}, [](Histogram& h) { return h.Rebin(2); }, kStatusInvalidParameter, {}, 1},
        {"Convolve 1 2 1",
         {0, 0, 4, 0, 0},
         [](Histogram& h) {
             // The kernel is centred on each bin and the result divided by the kernel sum, 4: the
             // 4 in the middle spreads as 1, 2, 1.
             const int64_t k[] = {1, 2, 1};
             return h.Convolve(k);
         },
         kStatusOk,
         {0, 1, 2, 1, 0},
         1},
        {"Convolve keeps the divisor at the borders",
         {4, 0, 0, 8},
         [](Histogram& h) {
             // Bins outside count as 0 but the divisor stays 4, so the first bin is 2 x 4 / 4 = 2
             // and the last 2 x 8 / 4 = 4.
             const int64_t k[] = {1, 2, 1};
             return h.Convolve(k);
         },
         kStatusOk,
         {2, 1, 2, 4},
         1},
        {"Convolve with a kernel summing to 0",
         {1, 2},
         [](Histogram& h) {
             // The sum is the divisor, so a kernel adding up to 0 has to be refused before
             // dividing.
             const int64_t k[] = {1, -1};
             return h.Convolve(k);
         },
         kStatusInvalidParameter,
         {1, 2},
         1},
        {"Convolve with no kernel",
         {1, 2},
         [](Histogram& h) { return h.Convolve({}); },
         kStatusInvalidParameter,
         {1, 2},
         1},
        {"Invert",
         {1, 5, 3},
         [](Histogram& h) {
             // Each bin becomes the maximum minus itself: 5 - 1, 5 - 5, 5 - 3.
             h.Invert();
             return 0;
         },
         kStatusOk,
         {4, 0, 2},
         1},
        {"Invert of negative bins uses maximum 0",
         {-1, -5},
         [](Histogram& h) {
             // The maximum is not taken below 0, so -1 and -5 turn into 1 and 5 rather than 0 and
             // 4.
             h.Invert();
             return 0;
         },
         kStatusOk,
         {1, 5},
         1},
        {"AddToRange clips",
         {0, 0, 0, 0},
         [](Histogram& h) {
             // The end is exclusive: -2 to 2 reaches bins 0 and 1, and 3 to 9 is cut to bin 3. A
             // range whose end lies before its start adds nothing.
             h.AddToRange(-2, 2, 3);
             h.AddToRange(3, 9, 1);
             h.AddToRange(2, 1, 7);
             return 0;
         },
         kStatusOk,
         {3, 3, 0, 1},
         1},
        {"AddToBin outside adds nothing",
         {0, 0},
         [](Histogram& h) {
             h.AddToBin(-1, 5);
             h.AddToBin(2, 5);
             h.AddToBin(INT_MAX, 5);
             return 0;
         },
         kStatusOk,
         {0, 0},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Allocate refuses 0 bins, so a row without bins starts from a default histogram.
        Histogram h = row.bins.empty() ? Histogram() : WithBins(row.bins);
        EXPECT_EQ(row.operation(h), row.status);
        EXPECT_EQ(Bins(h), row.expected);
        EXPECT_EQ(h.GetBinWidth(), row.binWidth);
    }
}

TEST(Histogram, AddFractional) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        std::string name;
        float position;
        std::vector<int64_t> expected;
    };
    // The amount is shared by distance between the bin and the next one. At 2.25 the exact shares
    // are 7.5 and 2.5; bin 2 gets 7 and bin 3 the remaining 3, so the total stays 10. At 6.5 half
    // of it falls beyond bin 6 and is lost. NaN, infinities and huge values must be caught before
    // conversion, because turning a float that does not fit into an integer is undefined.
    // 2147483520 is the largest float below 2^31.
    const std::vector<Row> rows = {
        {"2.25 splits 7 and 3", 2.25f, {0, 0, 7, 3, 0, 0, 0}},
        {"a whole position gives all to its bin", 4.0f, {0, 0, 0, 0, 10, 0, 0}},
        {"the last bin keeps its share only", 6.5f, {0, 0, 0, 0, 0, 0, 5}},
        {"beyond the last bin adds nothing", 7.5f, {0, 0, 0, 0, 0, 0, 0}},
        {"NaN adds nothing", nan, {0, 0, 0, 0, 0, 0, 0}},
        {"infinity adds nothing", inf, {0, 0, 0, 0, 0, 0, 0}},
        {"minus infinity adds nothing", -inf, {0, 0, 0, 0, 0, 0, 0}},
        {"huge adds nothing", 1e30f, {0, 0, 0, 0, 0, 0, 0}},
        {"hugely negative adds nothing", -1e30f, {0, 0, 0, 0, 0, 0, 0}},
        {"just below 2^31 adds nothing", 2147483520.0f, {0, 0, 0, 0, 0, 0, 0}},
        {"2^31 adds nothing", 2147483648.0f, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h;
        ASSERT_EQ(h.Allocate(7), kStatusOk);
        h.AddFractional(10, row.position);
        EXPECT_EQ(Bins(h), row.expected);
    }
}

TEST(Histogram, TotalsMaximumAndCentroid) {
    Histogram empty;
    EXPECT_EQ(empty.GetTotal(), 0);
    EXPECT_EQ(empty.GetMaximum(), 0);
    EXPECT_EQ(empty.GetBin(0), 0);
    // A range over a histogram without bins must give 0 and neither read a bin nor divide by an
    // empty sum.
    EXPECT_EQ(empty.GetCentroid(HistogramPeak{0, 0, 0, 0, 5, 0, 0, 0}), 0.0f);

    const Histogram h = WithBins({0, 2, 2, 0, 4});
    EXPECT_EQ(h.GetTotal(), 8);
    EXPECT_EQ(h.GetMaximum(), 4);
    EXPECT_EQ(h.GetBin(-1), 0);
    EXPECT_EQ(h.GetBin(5), 0);
    struct Row {
        std::string name;
        int64_t left, right;
        float centroid;
    };
    // The centroid is the mean index weighted by the bins, with both ends included: (2 x 1 + 4 x 4
    // + 2 x 2) / 8 = 2.75 for everything. Ends outside are cut to the bins, so 3 to 99 leaves only
    // bin 4 with weight. Where the weights add up to 0 the result is 0.
    const std::vector<Row> rows = {
        {"the pair", 1, 2, 1.5f},      {"everything", 0, 4, 2.75f},
        {"left below 0", -3, 2, 1.5f}, {"right beyond the bins", 3, 99, 4.0f},
        {"empty range", 3, 2, 0.0f},   {"zero sum", 3, 3, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HistogramPeak range;
        // Only the two ends of the extent are filled in for this call; the tops and valleys play
        // no part in the expected values.
        range.leftIndex = row.left;
        range.rightIndex = row.right;
        EXPECT_FLOAT_EQ(h.GetCentroid(range), row.centroid);
    }
}

TEST(Histogram, Projections) {
    struct Row {
        std::string name;
        std::function<int(Histogram&, const tagBITMAP&)> project;
        std::vector<int64_t> expected;
    };
    // Bins advance along the direction and each bin counts a walk at right angles to it: upwards
    // when going right, downwards when going left, rightwards when going down, leftwards when
    // going up. For directions along an axis the length is irrelevant, so (0, -3) acts like a unit
    // step.
    const std::vector<Row> rows = {
        {"along (1, 0) from (10, 20): columns 10-12 over rows 20..17",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectAlongDirection(v, {10, 20}, {1, 0}, 3, 4);
         },
         {CountInk(10, 10, 17, 20), CountInk(11, 11, 17, 20), CountInk(12, 12, 17, 20)}},
        {"along (-1, 0): columns leftwards, rows downwards",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectAlongDirection(v, {10, 20}, {-1, 0}, 2, 3);
         },
         {CountInk(10, 10, 20, 22), CountInk(9, 9, 20, 22)}},
        {"along (0, 1): rows downwards, columns rightwards",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectAlongDirection(v, {4, 6}, {0, 1}, 2, 5);
         },
         {CountInk(4, 8, 6, 6), CountInk(4, 8, 7, 7)}},
        {"along (0, -3): rows upwards, columns leftwards",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectAlongDirection(v, {4, 6}, {0, -3}, 2, 5);
         },
         {CountInk(0, 4, 6, 6), CountInk(0, 4, 5, 5)}},
        {"walks leaving the image count nothing outside, padding included",
         [](Histogram& h, const tagBITMAP& v) {
             // Columns 30 and 31 exist in the 4-byte rows but not in the image. Their padding is
             // set to read as ink, so a missing width test would show up in the last two bins.
             return h.ProjectAlongDirection(v, {28, 2}, {1, 0}, 4, 6);
         },
         {CountInk(28, 28, 0, 2), CountInk(29, 29, 0, 2), 0, 0}},
        {"segment (5, 5) to (2, 5), band 2: columns 5, 4, 3 over rows 6 and 7",
         [](Histogram& h, const tagBITMAP& v) {
             // The end point has no bin, so 5 to 2 gives three. A segment running left has its
             // band start one row below itself, while one running right includes its own row: rows
             // 6 and 7 here, 4 and 5 in the next case.
             return h.ProjectSegment(v, {5, 5}, {2, 5}, 2);
         },
         {CountInk(5, 5, 6, 7), CountInk(4, 4, 6, 7), CountInk(3, 3, 6, 7)}},
        {"segment (2, 5) to (5, 5), band 2: columns 2, 3, 4 over rows 4 and 5",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {2, 5}, {5, 5}, 2);
         },
         {CountInk(2, 2, 4, 5), CountInk(3, 3, 4, 5), CountInk(4, 4, 4, 5)}},
        {"segment (5, 2) to (5, 5), band 2: rows 2, 3, 4 over columns 5 and 6",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {5, 2}, {5, 5}, 2);
         },
         {CountInk(5, 6, 2, 2), CountInk(5, 6, 3, 3), CountInk(5, 6, 4, 4)}},
        {"segment (5, 5) to (5, 2), band 2: rows 5, 4, 3 over columns 3 and 4",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {5, 5}, {5, 2}, 2);
         },
         {CountInk(3, 4, 5, 5), CountInk(3, 4, 4, 4), CountInk(3, 4, 3, 3)}},
        {"diagonal segment, band 1: the diagonal pixels",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {2, 2}, {6, 6}, 1);
         },
         {CountInk(2, 2, 2, 2), CountInk(3, 3, 3, 3), CountInk(4, 4, 4, 4), CountInk(5, 5, 5, 5)}},
        {"band over the image edge counts the inside",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {0, 1}, {2, 1}, 5);
         },
         {CountInk(0, 0, 0, 1), CountInk(1, 1, 0, 1)}},
        {"segment far outside the image counts nothing",
         [](Histogram& h, const tagBITMAP& v) {
             return h.ProjectSegment(v, {-100, -100}, {-97, -100}, 3);
         },
         {0, 0, 0}},
    };
    // The expected counts were computed once from the pattern and have to hold for either
    // polarity.
    for (const bool polaritySet : {false, true}) {
        const View view(kViewWidth, kViewHeight, polaritySet, Scattered);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name + (polaritySet ? " (0 bit is ink)" : " (1 bit is ink)"));
            Histogram h;
            ASSERT_EQ(row.project(h, view.bitmap), kStatusOk);
            EXPECT_EQ(Bins(h), row.expected);
        }
    }
}

// Slanted and reversed directions: on an all-ink image each bin counts every pixel of its walk.
TEST(Histogram, SlantedWalksCountEveryStep) {
    struct Row {
        std::string name;
        IntPoint direction;
    };
    const std::vector<Row> rows = {{"(2, 1)", {2, 1}},   {"(1, 2)", {1, 2}}, {"(-3, 2)", {-3, 2}},
                                   {"(5, -4)", {5, -4}}, {"(1, 1)", {1, 1}}, {"(-1, -7)", {-1, -7}}};
    // Large enough that 8 bins of 10 pixels around the centre stay inside for all the directions,
    // so a lower count can only come from a lost step.
    const View solid(64, 64, true, [](int, int) { return true; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h;
        ASSERT_EQ(h.ProjectAlongDirection(solid.bitmap, {32, 32}, row.direction, 8, 10), kStatusOk);
        // Eight bins holding 10 each; with braces this would be a list of the two values 8 and 10.
        EXPECT_EQ(Bins(h), std::vector<int64_t>(8, 10));
    }
}

// The walk of ProjectAlongDirection pixel by pixel, each pixel through BitmapIsInk.
std::vector<int64_t> WalkedBins(const tagBITMAP& image, IntPoint start, IntPoint direction, int64_t bins,
                                int64_t walkLength) {
    // Coordinates are widened to 64 bits so that differences and absolute values cannot overflow.
    // The direction must not be (0, 0).
    const int64_t dx = direction.x;
    const int64_t dy = direction.y;
    const int64_t major = std::max(std::llabs(dx), std::llabs(dy));
    const int64_t minor = std::min(std::llabs(dx), std::llabs(dy));
    // Equal parts count as y-major, and this choice decides which axis the walk of a diagonal
    // steps along first.
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    const int64_t sx = dx > 0 ? 1 : -1;
    const int64_t sy = dy > 0 ? 1 : -1;
    std::vector<int64_t> out;
    int64_t ox = start.x;
    int64_t oy = start.y;
    // Both error terms start at half of major, so the first sideways step comes about half a run
    // early and the line is centred on its ideal course.
    int64_t outerError = major / 2;
    for (int64_t k = 0; k < bins; ++k) {
        int64_t qx = ox;
        int64_t qy = oy;
        int64_t innerError = major / 2;
        // Each walk starts its balance from the current outer error, which ties the places of its
        // corners to the position of its bin.
        int64_t balance = outerError;
        int64_t bin = 0;
        for (int64_t l = 0; l < walkLength; ++l) {
            const bool inside = qx >= 0 && qy >= 0 && qx < image.bmWidth && qy < image.bmHeight;
            // The inside test comes first, so BitmapIsInk is not called for a pixel outside. The
            // pixel is counted before stepping, hence the start belongs to the walk.
            bin += inside && BitmapIsInk(image, static_cast<long>(qx), static_cast<long>(qy)) ? 1 : 0;
            innerError += minor;
            bool majorStep = true;
            if (innerError >= major) {
                innerError -= major;
                (xMajor ? qx : qy) += xMajor ? sy : -sx;
                balance -= minor;
                // A corner normally moves on both axes; when the balance runs out, the step along
                // the major axis is skipped. For direction (2, 1) from (0, 0), where the outer
                // error is 1, the walk visits (0, 0), (1, -1), (1, -2), (2, -2), (2, -3). The
                // second corner takes the balance to -1, it wraps to 1, and that step is sideways
                // only.
                if (balance < 0) {
                    balance += major;
                    innerError -= minor;
                    majorStep = false;
                }
            }
            if (majorStep) {
                (xMajor ? qy : qx) += xMajor ? -sx : sy;
            }
        }
        out.push_back(bin);
        // The start moves to the next bin as an ordinary line drawn along the direction: for (2,
        // 1) the starts are (0, 0), (1, 1), (2, 1), (3, 2).
        outerError += minor;
        (xMajor ? ox : oy) += xMajor ? sx : sy;
        if (outerError >= major) {
            outerError -= major;
            (xMajor ? oy : ox) += xMajor ? sy : sx;
        }
    }
    return out;
}

// Calls check(view, label) on a random view of each size (a third of its pixels ink), with either polarity.
void ForRandomViews(unsigned seed, std::initializer_list<std::pair<int, int>> sizes,
                    const std::function<void(const View&, const std::string&)>& check) {
    // A fixed seed makes mt19937 yield the same images each run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (const auto& [width, height] : sizes) {
        // The pattern is drawn once per size and used for both polarities, so the two views differ
        // in their bits but not in their ink.
        std::vector<bool> ink(static_cast<std::size_t>(width * height));
        for (std::size_t i = 0; i < ink.size(); ++i) {
            ink[i] = random() % 3 == 0;
        }
        for (const bool polaritySet : {false, true}) {
            // The width is copied under another name because a C++17 lambda cannot capture a
            // structured binding. The lambda is used only while the view is constructed, so its
            // references stay valid.
            const View view(width, height, polaritySet,
                            [&, w = width](int x, int y) { return ink[static_cast<std::size_t>(y * w + x)]; });
            check(view, std::string(polaritySet ? " (0 bit is ink)" : " (1 bit is ink)") + " on " +
                            std::to_string(width) + " x " + std::to_string(height));
        }
    }
}

// Every direction kind (upright either way, level either way, slants of every octant), walks that start outside
// or leave the image (stretches of slanted walks wholly inside are read without a bounds test, so some walks end
// on the last pixel inside and their neighbours one past it), on random images (one wide, one taller than 255 rows)
// with both polarities: the bins are those of the pixel-by-pixel walk.
TEST(Histogram, ProjectAlongDirectionMatchesThePixelWalk) {
    struct Row {
        std::string name;
        IntPoint start;
        IntPoint direction;
        int64_t bins;
        int64_t walkLength;
    };
    // The rows cover cases where a fast path could switch. With (400, 1) the error starts at 200
    // and gains 1 per pixel, so the walk steps sideways after 200 rows and its 300 rows form runs
    // of 200 and 100. The slant (11, -3) has major less than four times minor, while (8, -2) meets
    // the four exactly.
    const std::vector<Row> rows = {
        {"down, rows rightwards", {3, 2}, {0, 1}, 20, 90},
        {"up, rows leftwards", {95, 60}, {0, -5}, 30, 70},
        {"down, rows across both edges", {-20, -4}, {0, 2}, 80, 150},
        {"right, columns upwards", {5, 70}, {1, 0}, 40, 60},
        {"left, columns downwards", {90, 3}, {-4, 0}, 25, 90},
        {"shallow slant", {10, 60}, {9, 1}, 50, 40},
        {"steep slant", {20, 5}, {-1, 8}, 40, 70},
        {"diagonal", {40, 40}, {-3, -3}, 30, 30},
        {"octant (2, -3)", {70, 70}, {2, -3}, 33, 47},
        {"octant (-7, 5)", {60, 10}, {-7, 5}, 44, 55},
        {"far outside", {-500, 900}, {1, 1}, 10, 20},
        {"runs of four, x-major", {10, 75}, {8, -2}, 60, 77},
        {"runs of four, y-major", {96, 2}, {-2, -8}, 50, 90},
        {"long runs over the edges, x-major", {-3, 90}, {13, 3}, 110, 120},
        {"long runs over the edges, y-major", {105, -6}, {-1, 11}, 95, 130},
        {"slant just under runs of four", {50, 20}, {11, -3}, 30, 60},
        {"x-major, walks of 300 rows in two runs", {-5, 500}, {400, 1}, 50, 300},
        {"left, walks of 520 rows", {38, 30}, {-300, 0}, 45, 520},
        {"x-major slant, walks reaching past the right edge one bin after another", {40, 70}, {3, 2}, 60, 60},
        {"y-major slant, walks reaching past the top edge one bin after another", {70, 75}, {2, -3}, 50, 70},
        {"y-major slant, walks reaching past the bottom edge one bin after another", {15, 30}, {-2, 5}, 40, 70},
        {"short walks along x, some ending a column past the right edge", {104, 11}, {-2, 7}, 30, 4},
        {"short walks along y, some ending a row past the bottom edge", {111, 82}, {-7, -2}, 30, 6},
        {"slanted walks longer than one base walk holds", {20, 590}, {-3, 2}, 4, 33000},
    };
    // The same starts serve both sizes, so a walk lying inside one image may miss the other
    // altogether; the reference clips in the same way.
    ForRandomViews(67, {{100, 80}, {43, 600}}, [&](const View& view, const std::string& label) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name + label);
            Histogram h;
            ASSERT_EQ(h.ProjectAlongDirection(view.bitmap, row.start, row.direction, row.bins, row.walkLength),
                      kStatusOk);
            EXPECT_EQ(Bins(h), WalkedBins(view.bitmap, row.start, row.direction, row.bins, row.walkLength));
        }
    });
}

// Walks of straight runs (major at least four times minor) in every octant, for every minor and remainder of major
// by minor up to a major of 41: run lengths of major / minor, one more and two more follow one another as the error
// and the balance go, and each walk holds many runs. The bins are those of the pixel-by-pixel walk.
TEST(Histogram, StraightRunsMatchThePixelWalkForEveryRunLength) {
    ForRandomViews(73, {{120, 130}}, [&](const View& view, const std::string& label) {
        for (int major = 4; major <= 41; ++major) {
            // The condition keeps major at four times minor or more; the next test takes the
            // slants this one leaves out.
            for (int minor = 1; 4 * minor <= major; ++minor) {
                // Four sign pairs, each also with its parts swapped in the loop below, reach all
                // eight octants.
                for (const auto& [a, b] : {std::pair{major, minor}, std::pair{-major, minor}, std::pair{major, -minor},
                                           std::pair{-major, -minor}}) {
                    for (const IntPoint direction : {IntPoint(a, b), IntPoint(b, a)}) {
                        SCOPED_TRACE("(" + std::to_string(direction.x) + ", " + std::to_string(direction.y) + ")" +
                                     label);
                        Histogram h;
                        // The walks start near the centre and are longer than the image in either
                        // dimension, so they also run out over an edge.
                        ASSERT_EQ(h.ProjectAlongDirection(view.bitmap, {60, 65}, direction, 24, 150), kStatusOk);
                        // ASSERT ends this call of the lambda at the first mismatch instead of
                        // reporting thousands; the other polarity is still tried.
                        ASSERT_EQ(Bins(h), WalkedBins(view.bitmap, {60, 65}, direction, 24, 150));
                    }
                }
            }
        }
    });
}

// Slanted walks (major below four times minor) in every octant, for every minor from a quarter of major up to major,
// long enough for many corners where the balance wraps: wholly inside the image, reaching past an edge, coming in
// from outside over either corner and wholly outside, among them walks of one and two pixels. The bins are those of
// the pixel-by-pixel walk.
TEST(Histogram, SlantedWalksMatchThePixelWalkForEverySlant) {
    struct Row {
        std::string name;
        IntPoint start;
        int64_t bins;
        int64_t walkLength;
    };
    // Walks of one and two pixels end before or right after a first step. The starts at negative
    // coordinates and beyond 210 x 230 make walks enter the image part of the way along, where the
    // error terms must be as if all the earlier pixels had been visited.
    const std::vector<Row> rows = {{"inside", {100, 110}, 30, 60},
                                   {"walks of one pixel", {100, 110}, 9, 1},
                                   {"walks of two pixels", {100, 110}, 9, 2},
                                   {"reaching past an edge", {20, 200}, 40, 90},
                                   {"from before the first corner, crossing in", {-25, -20}, 40, 120},
                                   {"from beyond the last corner, crossing in", {235, 250}, 40, 120},
                                   {"wholly outside", {-300, 100}, 5, 40}};
    ForRandomViews(79, {{210, 230}}, [&](const View& view, const std::string& label) {
        for (int major = 1; major <= 23; ++major) {
            // major / 4 + 1 is the smallest minor with four times minor above major: 2 for a major
            // of 4 and 2 for a major of 5. Together with the straight runs no ratio is left out or
            // done twice for the majors both tests share.
            for (int minor = major / 4 + 1; minor <= major; ++minor) {
                for (const auto& [a, b] : {std::pair{major, minor}, std::pair{-major, minor}, std::pair{major, -minor},
                                           std::pair{-major, -minor}}) {
                    for (const IntPoint direction : {IntPoint(a, b), IntPoint(b, a)}) {
                        for (const Row& row : rows) {
                            SCOPED_TRACE(row.name + " (" + std::to_string(direction.x) + ", " +
                                         std::to_string(direction.y) + ")" + label);
                            Histogram h;
                            ASSERT_EQ(
                                h.ProjectAlongDirection(view.bitmap, row.start, direction, row.bins, row.walkLength),
                                kStatusOk);
                            ASSERT_EQ(Bins(h), WalkedBins(view.bitmap, row.start, direction, row.bins, row.walkLength));
                        }
                    }
                }
            }
        }
    });
}

// Level and upright segments, either way, whose bands lie inside, cross an image edge (narrow and wider than a
// word) or lie wholly outside, on random images (one wide, one taller than 255 rows) with both polarities: each bin
// is the ink counted pixel by pixel across its band (above a segment running right, below one running left, right
// of one running down, left of one running up).
TEST(Histogram, ProjectSegmentCountsEachBandPixelByPixel) {
    struct Row {
        std::string name;
        IntPoint from;
        IntPoint to;
        int64_t band;
    };
    // The starts and ends often lie outside, so bins without any pixel inside occur at either end.
    // A band of 600 rows up from 650 reaches row 51, and one of 555 rows down from -10 covers -9
    // to 545, so in the tall image a single bin can hold more than 255 pixels.
    const std::vector<Row> rows = {
        {"right, inside", {3, 40}, {90, 40}, 7},
        {"left, inside", {90, 20}, {3, 20}, 9},
        {"down, inside", {20, 2}, {20, 70}, 13},
        {"up, inside", {60, 75}, {60, 4}, 5},
        {"right, band over the top", {-5, 4}, {103, 4}, 30},
        {"left, band over the bottom", {104, 70}, {-4, 70}, 30},
        {"down, band over the right edge, wider than a word", {30, 3}, {30, 78}, 90},
        {"up, band over the left edge, wider than a word", {70, 79}, {70, -3}, 75},
        {"down, band across the whole width", {-10, -2}, {-10, 83}, 130},
        {"right, wholly below the image", {0, 120}, {50, 120}, 10},
        {"right, band of 600 rows", {-3, 650}, {44, 650}, 600},
        {"left, band of 555 rows from above the image", {40, -10}, {1, -10}, 555},
    };
    // The reference for bin k. It handles only level and upright segments, which is all the table
    // contains: dy of 0 means level, anything else is taken as upright.
    const auto bandInk = [](const tagBITMAP& v, const Row& row, int64_t k) {
        const int64_t dx = row.to.x - row.from.x;
        const int64_t dy = row.to.y - row.from.y;
        int64_t count = 0;
        for (int64_t j = 0; j < row.band; ++j) {
            int64_t x = 0;
            int64_t y = 0;
            if (dy == 0) {
                x = row.from.x + (dx > 0 ? k : -k);
                // Running right, the band includes the segment's own row and goes up; running
                // left, it starts one row below. Opposite segments on one line therefore cover
                // neighbouring bands that share no row.
                y = dx > 0 ? row.from.y - j : row.from.y + 1 + j;
            } else {
                y = row.from.y + (dy > 0 ? k : -k);
                x = dy > 0 ? row.from.x + j : row.from.x - 1 - j;
            }
            // The bounds test guards BitmapIsInk, so pixels outside add 0.
            count += x >= 0 && y >= 0 && x < v.bmWidth && y < v.bmHeight && BitmapIsInk(v, x, y) ? 1 : 0;
        }
        return count;
    };
    ForRandomViews(71, {{101, 80}, {45, 700}}, [&](const View& view, const std::string& label) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name + label);
            Histogram h;
            ASSERT_EQ(h.ProjectSegment(view.bitmap, row.from, row.to, row.band), kStatusOk);
            // One bin per step along the longer axis with the end point left out: from x = 3 to 90
            // makes 87 bins.
            const int64_t length =
                std::max(std::llabs(int64_t{row.to.x} - row.from.x), std::llabs(int64_t{row.to.y} - row.from.y));
            ASSERT_EQ(h.GetBinCount(), length);
            for (int64_t k = 0; k < length; ++k) {
                ASSERT_EQ(h.GetBin(k), bandInk(view.bitmap, row, k)) << "bin " << k;
            }
        }
    });
}

TEST(Histogram, ProjectionLimits) {
    const View view(kViewWidth, kViewHeight, false, Scattered);
    struct Row {
        std::string name;
        std::function<int(Histogram&)> project;
        int status;
    };
    // The length, the band, the number of bins and the walk length share one upper limit, 131,070,
    // and each must be at least 1. Only the status is checked here.
    const std::vector<Row> rows = {
        {"131,070 columns are allowed",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {0, 0}, {131070, 0}, 1);
         },
         kStatusOk},
        {"131,071 columns give 9001",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {0, 0}, {131071, 0}, 1);
         },
         kStatusInvalidParameter},
        {"131,071 rows give 9001",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {0, 131071}, {0, 0}, 1);
         },
         kStatusInvalidParameter},
        {"band 131,071 gives 9001",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {0, 0}, {3, 0}, 131071);
         },
         kStatusInvalidParameter},
        {"far-off diagonal points give 9001",
         [&](Histogram& h) {
             // The differences are 4294967295 and 4294967294 and need 64 bits. Wrapped to 32 bits
             // they would become -1 and -2 and pass for a segment of two bins.
             return h.ProjectSegment(view.bitmap, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX - 1}, 1);
         },
         kStatusInvalidParameter},
        {"far-off horizontal points give 9001",
         [&](Histogram& h) {
             // Wrapped to 32 bits this difference would be 1, a valid length, so the refusal shows
             // that the true distance was measured.
             return h.ProjectSegment(view.bitmap, {INT_MAX, 0}, {INT_MIN, 0}, 1);
         },
         kStatusInvalidParameter},
        {"zero band",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {0, 0}, {3, 0}, 0);
         },
         kStatusInvalidParameter},
        {"from equals to",
         [&](Histogram& h) {
             return h.ProjectSegment(view.bitmap, {3, 3}, {3, 3}, 1);
         },
         kStatusInvalidParameter},
        {"131,071 bins along a direction",
         [&](Histogram& h) {
             return h.ProjectAlongDirection(view.bitmap, {0, 0}, {1, 0}, 131071, 1);
         },
         kStatusInvalidParameter},
        {"walk of 131,071",
         [&](Histogram& h) {
             return h.ProjectAlongDirection(view.bitmap, {0, 0}, {1, 0}, 1, 131071);
         },
         kStatusInvalidParameter},
        {"zero direction",
         [&](Histogram& h) {
             return h.ProjectAlongDirection(view.bitmap, {0, 0}, {0, 0}, 1, 1);
         },
         kStatusInvalidParameter},
        {"no bins",
         [&](Histogram& h) {
             return h.ProjectAlongDirection(view.bitmap, {0, 0}, {1, 0}, 0, 1);
         },
         kStatusInvalidParameter},
        {"extreme direction from the far corner",
         [&](Histogram& h) {
             // The limits bind bins and walk length, not the start or the direction. The magnitude
             // of INT_MIN does not fit in an int, and stepping from INT_MAX would overflow one, so
             // the walk needs wider arithmetic even though it lies outside the image.
             return h.ProjectAlongDirection(view.bitmap, {INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}, 3, 3);
         },
         kStatusOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram h;
        EXPECT_EQ(row.project(h), row.status);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
