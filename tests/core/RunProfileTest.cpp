/*
 * Exercises RunProfile, which codes a row, column or line of a 1-bit image as runs of one colour,
 * together with the steps that work on those runs: absorbing specks, joining split runs, testing
 * for finder windows and walking over them. Images are written as strings or built from run
 * lengths, scanned into a profile, and the resulting runs compared with expected ones. Where the
 * scan or the join takes shortcuts, the expected runs come from a plain walk kept beside the test.
 * Random inputs use fixed seeds, so a failing row can be produced again.
 */
#include "core/RunProfile.h"

#include "core/BrokenRunJoin.h"
#include "core/ImageBitonal.h"
#include "core/Status.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::kStatusInternalError;
using Solvaren::kStatusInvalidImage;

// A 1-bit view over rows given as strings of '0' (clear bit) and '1' (set bit).
struct TestBitmap {
    TestBitmap(const std::vector<std::string>& rows, bool polarity, int stride = 0) {
        // The first row sets the width for the whole view, so the rows have to be equally long. No
        // rows give a view of 0 x 0.
        const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
        // Without a given stride, rows are padded to a multiple of four bytes: 40 pixels need 5
        // bytes and take 8. A given stride is used as it stands and must be at least (width + 7) /
        // 8, or the pixels of one row would land in the next.
        const int widthBytes = stride > 0 ? stride : ((width + 7) / 8 + 3) / 4 * 4;
        // Padding bits set, so that they would show in a run that reads too far.
        bits.assign(static_cast<size_t>(widthBytes) * rows.size() + 8, 0xFF);
        // The buffer starts with its bits set, so only the '0' pixels need a write. The leftmost
        // pixel is the high bit of its byte: x = 10 lies in byte 1 under the mask 0x80 >> 2 =
        // 0x20.
        for (size_t y = 0; y < rows.size(); ++y) {
            for (size_t x = 0; x < rows[y].size(); ++x) {
                if (rows[y][x] == '0')
                    bits[y * static_cast<size_t>(widthBytes) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            }
        }
        view = tagBITMAP{
            polarity ? kBitmapPolarity : 0, width, static_cast<int32_t>(rows.size()), widthBytes, 1, 1, bits.data()};
    }
    // view holds a pointer into bits, so a copied object would still read the pixels of the one it
    // came from, and dangle once that one is gone.
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;

    std::vector<uint8_t> bits;
    // Tests may change the fields of the view, such as the depth or the pixel pointer, without
    // touching the pixels in bits.
    tagBITMAP view{};
};

// A row of runs with the given lengths, alternating from a clear bit (colour 1).
std::string RowOfRuns(const std::vector<int>& lengths) {
    // Lengths {2, 3} give "00111". A length of 0 would put two runs of the same bit side by side,
    // and a scan would see them as one.
    std::string row;
    char bit = '0';
    for (const int length : lengths) {
        row.append(static_cast<size_t>(length), bit);
        bit = bit == '0' ? '1' : '0';
    }
    return row;
}

// A profile holding runs of the given lengths, colours alternating from 1, on row 0 from x = 0.
struct ProfileOfRuns {
    // The row is scanned over exactly the sum of the lengths, so the set padding bits stay out of
    // the last run. The expectations are the non-fatal kind because googletest's fatal ones return
    // from the function, which a constructor does not allow. The count check catches lengths that
    // merged, as a 0 would cause.
    explicit ProfileOfRuns(const std::vector<int>& lengths) : bitmap({RowOfRuns(lengths)}, true) {
        int total = 0;
        for (const int length : lengths)
            total += length;
        EXPECT_EQ(profile.ScanRow(bitmap.view, 0, 0, total), 0);
        EXPECT_EQ(profile.GetCount(), static_cast<int>(lengths.size()));
    }
    TestBitmap bitmap;
    RunProfile profile;
};

std::vector<int> Lengths(const RunProfile& profile) {
    std::vector<int> lengths;
    PixelRun run;
    // GetRun returns false for the first index past the last run, which ends the loop.
    for (int i = 0; profile.GetRun(i, &run); ++i)
        lengths.push_back(run.length);
    return lengths;
}

// The fatal checks leave only this helper, not the test that called it. Checking the count first
// keeps the loop from asking for runs that do not exist.
void ExpectRuns(const RunProfile& profile, const std::vector<PixelRun>& want) {
    ASSERT_EQ(profile.GetCount(), static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "run " << i);
        PixelRun run;
        ASSERT_TRUE(profile.GetRun(static_cast<int>(i), &run));
        EXPECT_EQ(run.colour, want[i].colour);
        EXPECT_EQ(run.length, want[i].length);
        EXPECT_EQ(run.first, want[i].first);
        EXPECT_EQ(run.last, want[i].last);
    }
}

TEST(RunProfile, ScanRowCodesRawBits) {
    // The segment x = 10 to 15 reads 001110 and starts and ends inside a run or next to other
    // pixels, so a scan that strays beyond it would show in the lengths. It gives two clear, three
    // set and one clear pixel.
    const std::string row = "1111111111001110"
                            "11111111";
    // The expected runs are the same for both polarities: ScanRow codes a clear bit as 1 and a set
    // bit as 2 whatever the view says is ink. ScanLine, tested further down, does follow the
    // polarity.
    for (const bool polarity : {true, false}) {
        SCOPED_TRACE(polarity);
        TestBitmap bitmap({row, row}, polarity);
        RunProfile profile(4);
        ASSERT_EQ(profile.ScanRow(bitmap.view, 10, 1, 6), 0);
        ExpectRuns(profile, {{1, 2, {10, 1}, {11, 1}}, {2, 3, {12, 1}, {14, 1}}, {1, 1, {15, 1}, {15, 1}}});
    }
}

// Rows skipped a byte or eight bytes at a time must give the runs that a pixel-by-pixel walk gives: starts and
// ends inside bytes, long uniform stretches of either colour, and changes just before and after them.
TEST(RunProfile, ScanRowGivesThePixelRuns) {
    std::mt19937 random(47);
    const auto noise = [&random](int n) {
        std::string bits;
        for (int i = 0; i < n; ++i)
            bits.push_back(random() % 2 == 0 ? '0' : '1');
        return bits;
    };
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"noise", noise(300)},
        {"long clear stretch", noise(13) + std::string(150, '0') + noise(20)},
        {"long set stretch", noise(5) + std::string(131, '1') + "0" + noise(9)},
        {"clear to the end", "1" + std::string(200, '0')},
        {"set to the end", "0" + std::string(199, '1')},
        {"one change in the middle", std::string(64, '0') + std::string(64, '1')},
    };
    for (const auto& [name, row] : rows) {
        const TestBitmap bitmap({row}, true);
        const int width = static_cast<int>(row.size());
        // The narrowest row has 128 pixels, so the fixed segments fit into each of them. {8, 72}
        // covers exactly eight whole bytes, {13, 14} is a single pixel, and the others start or
        // end inside a byte.
        for (const auto& [x, end] : {std::pair{0, width}, {3, width - 5}, {8, 72}, {13, 14}, {17, width - 1}}) {
            SCOPED_TRACE(name + " from " + std::to_string(x) + " to " + std::to_string(end));
            std::vector<PixelRun> want;
            for (int pos = x; pos < end; ++pos) {
                const int colour = row[static_cast<size_t>(pos)] == '0' ? 1 : 2;
                // A new run is pushed with length 0 because the increment below counts its first
                // pixel along with the later ones.
                if (want.empty() || want.back().colour != colour)
                    want.push_back({colour, 0, {pos, 0}, {pos, 0}});
                ++want.back().length;
                want.back().last = {pos, 0};
            }
            RunProfile profile;
            ASSERT_EQ(profile.ScanRow(bitmap.view, x, 0, end - x), 0);
            ExpectRuns(profile, want);
        }
    }
}

TEST(RunProfile, ScanColumnCodesRawBits) {
    // Column 1 reads 0, 0, 1, 1, 1, 0 from the top. Starting at y = 1 with length 5 leaves out the
    // first of the two clear pixels, so the first run has length 1. Polarity is off here, and a
    // clear bit is still colour 1.
    TestBitmap bitmap({"10", "00", "01", "01", "11", "00"}, false);
    RunProfile profile;
    ASSERT_EQ(profile.ScanColumn(bitmap.view, 1, 1, 5), 0);
    ExpectRuns(profile, {{1, 1, {1, 1}, {1, 1}}, {2, 3, {1, 2}, {1, 4}}, {1, 1, {1, 5}, {1, 5}}});
}

TEST(RunProfile, ScansRefuseViewsAndSegmentsOutsideTheImage) {
    const std::string row(40, '0');
    // The flags and numbers are applied to a fresh image per row; status is the return value
    // wanted, with 0 for success. The cases near INT_MAX are there because x + length or y +
    // length would overflow an int, so a bounds check built on that sum could let them through.
    struct Row {
        std::string name;
        bool column;
        int bitsPixel;
        bool nullBits;
        int x;
        int y;
        int length;
        int status;
    };
    // The image is 40 x 3.
    const std::vector<Row> rows = {
        {"row: 8-bit view", false, 8, false, 0, 0, 4, kStatusInvalidImage},
        {"row: no bits", false, 1, true, 0, 0, 4, kStatusInvalidImage},
        {"row: one beyond the width", false, 1, false, 30, 0, 11, kStatusInternalError},
        {"row: exactly the width", false, 1, false, 30, 0, 10, 0},
        {"row: negative x", false, 1, false, -1, 0, 4, kStatusInternalError},
        {"row: negative y", false, 1, false, 0, -1, 4, kStatusInternalError},
        {"row: y at the height", false, 1, false, 0, 3, 4, kStatusInternalError},
        {"row: length 0", false, 1, false, 0, 0, 0, kStatusInternalError},
        {"row: negative length", false, 1, false, 0, 0, -4, kStatusInternalError},
        {"row: x near INT_MAX", false, 1, false, INT_MAX - 1, 0, 4, kStatusInternalError},
        {"row: length near INT_MAX", false, 1, false, 1, 0, INT_MAX, kStatusInternalError},
        {"row: both near INT_MAX", false, 1, false, INT_MAX, 0, INT_MAX, kStatusInternalError},
        {"column: 8-bit view", true, 8, false, 0, 0, 2, kStatusInvalidImage},
        {"column: x at the width", true, 1, false, 40, 0, 2, kStatusInternalError},
        {"column: one beyond the height", true, 1, false, 0, 1, 3, kStatusInternalError},
        {"column: exactly the height", true, 1, false, 0, 1, 2, 0},
        {"column: y near INT_MAX", true, 1, false, 0, INT_MAX - 1, 4, kStatusInternalError},
        {"column: length near INT_MAX", true, 1, false, 0, 1, INT_MAX, kStatusInternalError},
    };
    for (const auto& row_ : rows) {
        SCOPED_TRACE(row_.name);
        TestBitmap bitmap({row, row, row}, true);
        // Only the depth stated by the view changes; the buffer remains a 1-bit image.
        bitmap.view.bmBitsPixel = static_cast<uint16_t>(row_.bitsPixel);
        if (row_.nullBits)
            bitmap.view.bmBits = nullptr;
        RunProfile profile;
        TestBitmap good({row}, true);
        // The profile first gets one run from a good scan. Without it, a count of 0 after a failed
        // scan would prove nothing, since a new profile is empty anyway.
        ASSERT_EQ(profile.ScanRow(good.view, 0, 0, 8), 0);
        const int status = row_.column ? profile.ScanColumn(bitmap.view, row_.x, row_.y, row_.length)
                                       : profile.ScanRow(bitmap.view, row_.x, row_.y, row_.length);
        EXPECT_EQ(status, row_.status);
        // The image is one colour throughout, so a scan that succeeds gives exactly one run, and
        // that run replaces the earlier one instead of being added to it.
        EXPECT_EQ(profile.GetCount(), status == 0 ? 1 : 0); // a failed scan leaves no runs
    }
}

TEST(RunProfile, ScanLine) {
    // Polarity set: a 0 bit is ink (colour 1).
    const std::vector<std::string> image = {
        "11111111",
        "11000111",
        "11111111",
        "00001111",
    };
    struct Row {
        std::string name;
        bool polarity;
        IntPoint from;
        IntPoint to;
        std::vector<PixelRun> want;
    };
    // Pixels outside the image are treated differently at the two ends. Those before the first
    // pixel inside are dropped, while those after it count as background: from (3, 1) to (10, 1)
    // the last run holds x = 5 to 7 inside and 8 to 10 outside, 6 in all. A line that never enters
    // the image succeeds with no runs.
    const std::vector<Row> rows = {
        {"from outside: the first run starts at the first pixel inside",
         true,
         {-3, 1},
         {4, 1},
         {{2, 2, {0, 1}, {1, 1}}, {1, 3, {2, 1}, {4, 1}}}},
        {"pixels outside after the first inside are background",
         true,
         {3, 1},
         {10, 1},
         {{1, 2, {3, 1}, {4, 1}}, {2, 6, {5, 1}, {10, 1}}}},
        {"polarity clear: a set bit is ink", false, {-3, 1}, {4, 1}, {{1, 2, {0, 1}, {1, 1}}, {2, 3, {2, 1}, {4, 1}}}},
        {"diagonal", true, {0, 0}, {3, 3}, {{2, 3, {0, 0}, {2, 2}}, {1, 1, {3, 3}, {3, 3}}}},
        {"backwards up a column",
         true,
         {4, 3},
         {4, -2},
         {{2, 2, {4, 3}, {4, 2}}, {1, 1, {4, 1}, {4, 1}}, {2, 3, {4, 0}, {4, -2}}}},
        {"entirely outside", true, {-5, -5}, {-1, 9}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestBitmap bitmap(image, row.polarity);
        // Built with 1, the profile still has to take the three runs of the column case.
        RunProfile profile(1);
        EXPECT_EQ(profile.ScanLine(bitmap.view, row.from, row.to), 0);
        ExpectRuns(profile, row.want);
    }
}

TEST(RunProfile, ReserveReplacingTheArrayEmptiesTheProfile) {
    ProfileOfRuns runs({2, 3, 4});
    RunProfile& profile = runs.profile;
    const int capacity = profile.GetCapacity();
    struct Row {
        std::string name;
        int capacity;
        int count;
    };
    // The rows share one profile and depend on their order: the case that empties it has to come
    // last, or the runs expected by the others would be gone.
    const std::vector<Row> rows = {
        {"same capacity keeps the runs", capacity, 3},
        {"zero keeps the runs", 0, 3},
        {"negative keeps the runs", -7, 3},
        {"a new array holds no runs", capacity + 10, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(profile.Reserve(row.capacity), 0);
        EXPECT_EQ(profile.GetCount(), row.count);
        PixelRun run;
        // With no runs left the index is -1, which GetRun has to refuse; otherwise it is the last
        // run.
        EXPECT_EQ(profile.GetRun(row.count - 1, &run), row.count > 0);
        EXPECT_EQ(profile.GetRunPointer(0) != nullptr, row.count > 0);
    }
}

TEST(RunProfile, RunAccessChecksTheIndex) {
    ProfileOfRuns runs({2, 3, 4});
    for (const int index : {-1, 3, 4, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        // The sevens are a marker: after a refused index the colour must still be 7, which shows
        // that a failed GetRun does not write to it.
        PixelRun run{7, 7, {7, 7}, {7, 7}};
        EXPECT_FALSE(runs.profile.GetRun(index, &run));
        EXPECT_EQ(run.colour, 7);
        EXPECT_EQ(runs.profile.GetRunPointer(index), nullptr);
    }
    ASSERT_NE(runs.profile.GetRunPointer(2), nullptr);
    EXPECT_EQ(runs.profile.GetRunPointer(2)->length, 4);
}

TEST(RunProfile, IsSimilarRunLength) {
    struct Row {
        double a;
        double b;
        bool similar;
    };
    // The figures beside the rows follow smaller + k >= 0.85 * (larger + k). For 3 and 4, k is 8,
    // giving 11 against 0.85 * 12 = 10.2; for 10 and 14, k is 10, giving 20 against 0.85 * 24 =
    // 20.4. The added k makes the test lenient for short runs, where one pixel is a large share of
    // the length.
    const std::vector<Row> rows = {
        {3, 4, true},      // 11 >= 10.2
        {4, 3, true},      // either order
        {10, 14, false},   // 20 < 20.4
        {14, 10, false},   //
        {0, 0, true},      // 8 >= 6.8
        {1, 3.5, false},   // 9 < 9.775
        {12, 12.4, true},  // k = 10 from 10 up
        {9.9, 11.9, true}, // 19.9 >= 18.615
        {100, 120, false}, // 110 < 110.5
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " ~ " << row.b);
        EXPECT_EQ(IsSimilarRunLength(row.a, row.b), row.similar);
    }
}

TEST(RunProfile, IsFinderPattern) {
    struct Row {
        std::string name;
        std::vector<int> lengths;
        bool finder;
    };
    // One similar pair is enough if the other pair stays within 0.5 m to 1.5 m, with m a seventh
    // of the window's total. {3, 4, 12, 4, 6} totals 29, so m is about 4.14 and the limit 6.2,
    // which 6 meets. {3, 4, 12, 4, 7} totals 30, raising the limit only to about 6.4, which 7
    // exceeds. In {4, 2, 12, 7, 4} the lower limit is about 2.07, just above 2.
    const std::vector<Row> rows = {
        {"1 1 3 1 1", {1, 1, 3, 1, 1}, true},
        {"4 4 12 4 4", {4, 4, 12, 4, 4}, true},
        {"total 7 but not 1 1 3 1 1", {1, 1, 2, 1, 2}, false},
        {"total 11", {2, 2, 2, 2, 3}, false},
        {"only the inner pair similar, outer within the band", {3, 4, 12, 4, 6}, true},
        {"only the inner pair similar, 7 beyond 1.5 m", {3, 4, 12, 4, 7}, false},
        {"only the outer pair similar, inner within the band", {4, 3, 12, 6, 4}, true},
        {"only the outer pair similar, 2 below 0.5 m", {4, 2, 12, 7, 4}, false},
        {"centre not three modules", {4, 4, 6, 4, 4}, false},
        {"neither pair similar", {2, 8, 12, 3, 7}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileOfRuns runs(row.lengths);
        EXPECT_EQ(runs.profile.IsFinderPattern(0), row.finder);
    }
    // Six runs leave room for windows at 0 and 1 only.
    ProfileOfRuns runs({4, 4, 12, 4, 4, 4});
    EXPECT_TRUE(runs.profile.IsFinderPattern(0));
    EXPECT_FALSE(runs.profile.IsFinderPattern(2)); // fewer than five runs remain
    EXPECT_FALSE(runs.profile.IsFinderPattern(-1));
}

TEST(RunProfile, AbsorbShortRuns) {
    struct Row {
        std::string name;
        std::vector<int> lengths;
        double minLength;
        std::vector<int> want;
    };
    // Absorbing a short run merges it with both neighbours, so two runs disappear and the colours
    // still alternate: 5 + 1 + 5 = 11. In {5, 1, 1, 1, 5, 5}, run 2 is absorbed to make 3 at index
    // 1; index 2 then holds a 5, which has to be looked at before moving on.
    const std::vector<Row> rows = {
        {"a speck inside a run", {5, 5, 1, 5, 5}, 2, {5, 11, 5}},
        {"the first two and the last run stay", {1, 1, 5, 5, 1}, 2, {1, 1, 5, 5, 1}},
        {"the same index is examined again", {5, 1, 1, 1, 5, 5}, 2, {5, 3, 5, 5}},
        {"nothing short", {5, 5, 5, 5}, 2, {5, 5, 5, 5}},
        {"three runs: nothing between", {5, 1, 5}, 2, {5, 1, 5}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileOfRuns runs(row.lengths);
        EXPECT_TRUE(runs.profile.AbsorbShortRuns(row.minLength));
        EXPECT_EQ(Lengths(runs.profile), row.want);
    }
    // The merged run keeps the colour and start of run 1 and takes the end of run 3: x = 5 to 9,
    // the speck at 10, and 11 to 15.
    ProfileOfRuns runs({5, 5, 1, 5, 5});
    runs.profile.AbsorbShortRuns(2);
    PixelRun merged;
    ASSERT_TRUE(runs.profile.GetRun(1, &merged));
    EXPECT_EQ(merged.colour, 2);
    EXPECT_EQ(merged.first, IntPoint(5, 0));
    EXPECT_EQ(merged.last, IntPoint(15, 0)); // where run 3 ended
}

TEST(RunProfile, JoinBrokenRuns) {
    struct Row {
        std::string name;
        std::vector<int> lengths;
        int colour;
        std::vector<int> want;
    };
    // A split module counts by the sum of its three parts, 2 + 1 + 2 = 5, which must be similar to
    // a third of the centre, 15 / 3, and to the far outer module, whole or split. In the last row
    // the joined finder is followed by 1, 2, 1, 2, 1, and only the last three of these are joined,
    // to 4, since only they stand at the right distance from the 15.
    const std::vector<Row> rows = {
        {"first outer module split", {2, 1, 2, 5, 15, 5, 5, 5, 10}, 1, {5, 5, 15, 5, 5, 5, 10}},
        {"both outer modules split", {2, 1, 2, 5, 15, 5, 2, 1, 2, 10}, 1, {5, 5, 15, 5, 5, 10}},
        {"a clean finder", {5, 5, 15, 5, 5, 5, 5, 5}, 1, {5, 5, 15, 5, 5, 5, 5, 5}},
        {"only runs of the colour are looked at", {2, 1, 2, 5, 15, 5, 5, 5, 10}, 2, {2, 1, 2, 5, 15, 5, 5, 5, 10}},
        {"split module unlike the far one", {2, 1, 2, 5, 15, 5, 12, 5, 10}, 1, {2, 1, 2, 5, 15, 5, 12, 5, 10}},
        {"too few runs", {2, 1, 2, 5, 15, 5}, 1, {2, 1, 2, 5, 15, 5}},
        {"two finders with split modules",
         {2, 1, 2, 5, 15, 5, 2, 1, 2, 10, 2, 1, 2, 5, 15, 5, 5, 5, 10},
         1,
         {5, 5, 15, 5, 5, 10, 5, 5, 15, 5, 5, 5, 10}},
        {"a split module behind joined ones",
         {2, 1, 2, 5, 15, 5, 2, 1, 2, 10, 1, 2, 1, 2, 1, 5, 15, 5, 5, 5, 3},
         1,
         {5, 5, 15, 5, 5, 10, 1, 2, 4, 5, 15, 5, 5, 5, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileOfRuns runs(row.lengths);
        // The return value is 1 even for rows where nothing is joined, so it says nothing about
        // the number of joins.
        EXPECT_EQ(runs.profile.JoinBrokenRuns(row.colour), 1);
        EXPECT_EQ(Lengths(runs.profile), row.want);
    }
    // The far module's parts started as runs 6 to 8, at x = 30 to 34. Joining the near module
    // moves them down by two, so the joined run is number 4.
    ProfileOfRuns runs({2, 1, 2, 5, 15, 5, 2, 1, 2, 10});
    runs.profile.JoinBrokenRuns(1);
    PixelRun joined;
    ASSERT_TRUE(runs.profile.GetRun(4, &joined));
    EXPECT_EQ(joined.colour, 1);
    EXPECT_EQ(joined.first, IntPoint(30, 0));
    EXPECT_EQ(joined.last, IntPoint(34, 0));
}

// The join as a plain walk over a list that moves the runs after each join: no integer tests before the
// similarity tests, and every run looked at.
std::vector<int> JoinedBySlowWalk(std::vector<int> lengths, int firstColour, int colour) {
    const auto similar = [](double a, double b) { return IsSimilarRunLength(a, b); };
    // Adds the speck and the run behind it to the run at the given index, then removes both.
    // Taking away two runs keeps later indexes odd or even as they were, so the colour can still
    // be worked out from the index after a join.
    const auto join = [&lengths](std::size_t at) {
        lengths[at] += lengths[at + 1] + lengths[at + 2];
        lengths.erase(lengths.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                      lengths.begin() + static_cast<std::ptrdiff_t>(at) + 3);
    };
    std::size_t i = 0;
    // For a split module at i to i + 2, the inner module is i + 3, the centre i + 4, the other
    // inner module i + 5 and the far outer module i + 6. The bound is written as a sum because
    // size() - 6 would wrap around on a list shorter than six.
    while (i + 6 < lengths.size()) {
        // Colours are 1 and 2, so 3 - firstColour is the other one.
        const int runColour = i % 2 == 0 ? firstColour : 3 - firstColour;
        const double module = lengths[i] + lengths[i + 1] + lengths[i + 2];
        if (runColour != colour || !similar(module, lengths[i + 4] / 3.0)) {
            ++i;
        } else if (similar(module, lengths[i + 6])) {
            // i stays where it is, so the joined run is examined again as the possible start of
            // another split module.
            join(i);
        } else if (i + 8 < lengths.size() && similar(module, lengths[i + 6] + lengths[i + 7] + lengths[i + 8])) {
            join(i);
            // The far module's parts have moved from i + 6 to i + 4 through the first join. After
            // the second, i + 4 is the whole far module, and i + 5 is the run behind it, where the
            // walk goes on.
            join(i + 4);
            i += 5;
        } else {
            ++i;
        }
    }
    return lengths;
}

// The join over plain lengths, with colours from the run's place or stored with it, does what the slow walk does:
// on noise, and on rows of finders of random sizes whose outer modules are split, with jitter, so that joins, near
// misses and joins that follow one another all come up.
TEST(RunProfile, JoinBrokenRunsMatchesTheSlowWalk) {
    std::mt19937 random(7);
    for (int row = 0; row < 3000; ++row) {
        std::vector<int> lengths;
        while (lengths.size() < 60) {
            // Every third row is pure noise, with lengths up to 4 in even rows and up to 12 in odd
            // ones. The other rows mix noise with whole finders; a finder is appended complete, so
            // a list may end up longer than 60.
            if (row % 3 == 0 || random() % 3 != 0) {
                lengths.push_back(1 + static_cast<int>(random() % (row % 2 == 0 ? 4 : 12)));
                continue;
            }
            const int module = 1 + static_cast<int>(random() % 20);
            // Shifts a length by -2 to 2 but keeps it at least 1, as a run cannot be empty. The
            // random value is cast to int before 2 is taken off, since an unsigned subtraction
            // would wrap.
            const auto jitter = [&](int length) { return std::max(1, length + static_cast<int>(random() % 5) - 2); };
            for (const int part : {0, 4}) {
                if (random() % 2 == 0) {
                    const int speck = 1 + static_cast<int>(random() % 3);
                    const int a = 1 + static_cast<int>(random() % static_cast<unsigned>(module));
                    // With module 10, a = 4 and a speck of 2, the parts are 4, 2 and 4 before
                    // jitter. If the first part and the speck already use up the module, the last
                    // part is still 1.
                    lengths.insert(lengths.end(), {jitter(a), speck, jitter(std::max(1, module - a - speck))});
                } else {
                    lengths.push_back(jitter(module));
                }
                if (part == 0) {
                    lengths.insert(lengths.end(), {jitter(module), jitter(3 * module), jitter(module)});
                }
            }
        }
        // Both starting colours are combined with both colours to join, so split modules are tried
        // at even and at odd indexes.
        for (const int firstColour : {1, 2}) {
            for (const int colour : {1, 2}) {
                const std::vector<int> want = JoinedBySlowWalk(lengths, firstColour, colour);
                std::vector<int> plain = lengths;
                // The join works in place and returns the number of runs left; cutting the vector
                // to that size drops the stale tail before the comparison.
                plain.resize(static_cast<std::size_t>(Solvaren::JoinBrokenRunsIn<true>(
                    plain.data(), static_cast<int>(plain.size()), colour, [](int length) { return length; },
                    [firstColour](int i, int) { return i % 2 == 0 ? firstColour : 3 - firstColour; },
                    [](int& into, int a, int b) { into += a + b; })));
                ASSERT_EQ(plain, want) << "row " << row;
                // Only length and colour are filled in, since the functions passed to the join
                // read nothing else and its merge adds up lengths alone.
                std::vector<PixelRun> runs(lengths.size());
                for (std::size_t k = 0; k < runs.size(); ++k) {
                    runs[k].length = lengths[k];
                    runs[k].colour = k % 2 == 0 ? firstColour : 3 - firstColour;
                }
                runs.resize(static_cast<std::size_t>(Solvaren::JoinBrokenRunsIn<false>(
                    runs.data(), static_cast<int>(runs.size()), colour, [](const PixelRun& run) { return run.length; },
                    [](int, const PixelRun& run) { return run.colour; },
                    [](PixelRun& into, const PixelRun& a, const PixelRun& b) { into.length += a.length + b.length; })));
                std::vector<int> stored;
                for (const PixelRun& run : runs) {
                    stored.push_back(run.length);
                }
                ASSERT_EQ(stored, want) << "row " << row;
            }
        }
    }
}

// The loop is written out with iterators because the index belongs to the iterator and is not
// among the things a plain range loop would hand over.
std::vector<int> VisitedIndexes(const FinderPatternRange& range) {
    std::vector<int> indexes;
    for (auto it = range.begin(); it != range.end(); ++it)
        indexes.push_back(it.Index());
    return indexes;
}

TEST(FinderPattern, RangeVisitsTheWindows) {
    // Finder windows at runs 1 and 7 (colour 2) and 14 (colour 1), module 4.
    const std::vector<int> lengths = {9, 4, 4, 12, 4, 4, 24, 4, 4, 12, 4, 4, 24, 30, 4, 4, 12, 4, 4, 9};
    struct Row {
        std::string name;
        std::vector<int> lengths;
        int colour;
        int step;
        std::vector<int> want;
    };
    // A profile made from lengths starts with colour 1, so colour 2 sits at the odd indexes and
    // colour 1 at the even ones; a step of 2 therefore stays on one colour. The 24 and 30 at runs
    // 12 and 13 shift the third window to an even index. Colour 0 accepts either.
    const std::vector<Row> rows = {
        {"colour 2 from run 1 in steps of 2", lengths, 2, 2, {1, 7}},
        {"colour 1 from run 0 in steps of 2", lengths, 1, 2, {14}},
        {"any colour in steps of 1", lengths, 0, 1, {1, 7, 14}},
        {"a step of 0 counts as 1", lengths, 0, 0, {1, 7, 14}},
        {"a negative step counts as 1", lengths, 0, -3, {1, 7, 14}},
        {"four runs give an empty range", {4, 4, 12, 4}, 1, 2, {}},
        {"five runs, no finder", {4, 4, 4, 4, 4}, 1, 2, {}},
        {"five runs, one finder", {4, 4, 12, 4, 4}, 1, 2, {0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ProfileOfRuns runs(row.lengths);
        EXPECT_EQ(VisitedIndexes(FinderPatternRange(&runs.profile, row.colour, row.step)), row.want);
    }
}

TEST(FinderPattern, CandidateDescribesTheWindow) {
    // The window is runs 1 to 5. It starts behind the 9 pixels of run 0, and its last run starts
    // at 9 + 4 + 4 + 12 + 4 = 33. The total is 29, so module is 29 / 7 cut down to 4, while
    // moduleReal keeps the fraction.
    ProfileOfRuns runs({9, 4, 4, 12, 4, 5, 20});
    const FinderPatternRange range(&runs.profile, 2, 2);
    auto it = range.begin();
    ASSERT_NE(it, range.end());
    const FinderPatternCandidate candidate = *it;
    EXPECT_EQ(candidate.colour, 2);
    EXPECT_EQ(candidate.length, (std::array<int, 5>{4, 4, 12, 4, 5}));
    EXPECT_EQ(candidate.firstRunStart, IntPoint(9, 0));
    EXPECT_EQ(candidate.firstRunEnd, IntPoint(12, 0));
    EXPECT_EQ(candidate.lastRunStart, IntPoint(33, 0));
    EXPECT_EQ(candidate.lastRunEnd, IntPoint(37, 0));
    EXPECT_EQ(candidate.total, 29);
    EXPECT_EQ(candidate.module, 4);
    EXPECT_DOUBLE_EQ(candidate.moduleReal, 29 / 7.0);
    ++it;
    EXPECT_EQ(it, range.end());
}

TEST(FinderPattern, DereferencingPastTheWindowsRaises) {
    // Eight runs hold five-run windows starting at 0 to 3, so 4 is the first index refused.
    ProfileOfRuns runs({4, 4, 12, 4, 4, 4, 4, 4});
    const FinderPatternRange range(&runs.profile, 0, 1);
    for (const int index : {4, 5, 8, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        const FinderPatternRange::iterator it(index, &range);
        // Caught by hand so that the message can be compared as well as the type.
        try {
            (void)*it;
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Already passed end()");
        }
    }
    // The window at 3 is 4, 4, 4, 4, 4, which is no finder. Dereferencing checks only that five
    // runs are there, not that they form the pattern.
    EXPECT_NO_THROW((void)*FinderPatternRange::iterator(3, &range));
}

// The bit-by-bit reading that the byte and word steps of ScanRow must reproduce.
std::vector<PixelRun> ReferenceRuns(const tagBITMAP& view, int x, int y, int length) {
    std::vector<PixelRun> runs;
    // Reads the same view as the scan, through its stride, and leaves the polarity aside as
    // ScanRow does.
    const uint8_t* row = view.bmBits + static_cast<size_t>(y) * static_cast<size_t>(view.bmWidthBytes);
    for (int p = x; p < x + length; ++p) {
        const int colour = (row[p / 8] & (0x80 >> (p % 8))) != 0 ? 2 : 1;
        if (!runs.empty() && runs.back().colour == colour) {
            ++runs.back().length;
            runs.back().last = IntPoint(p, y);
        } else {
            runs.push_back({colour, 1, {p, y}, {p, y}});
        }
    }
    return runs;
}

TEST(RunProfile, ScanRowFastPathsMatchBitByBitReading) {
    std::mt19937 random(1115);
    // Runs from 1 to 80 pixels, half of them whole bytes, so rows hold uniform bytes and words of both colours,
    // runs that end on byte and word boundaries, and busy stretches.
    std::uniform_int_distribution<int> runLength(1, 80);
    std::uniform_int_distribution<int> byteRunLength(1, 8);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::string> rows;
        for (int y = 0; y < 3; ++y) {
            std::string row;
            char bit = random() % 2 == 0 ? '0' : '1';
            while (row.size() < 260) {
                const int length = random() % 2 == 0 ? runLength(random) : 8 * byteRunLength(random);
                row.append(static_cast<size_t>(length), bit);
                bit = bit == '0' ? '1' : '0';
            }
            row.resize(260);
            rows.push_back(row);
        }
        // 260 pixels need 33 bytes. A stride of 36 is the usual padding to four bytes; 33 puts
        // rows 1 and 2 at byte offsets 33 and 66, so that steps over several bytes also start at
        // odd places.
        for (const int stride : {36, 33}) {
            for (const bool polarity : {true, false}) {
                TestBitmap bitmap(rows, polarity, stride);
                RunProfile profile;
                for (int y = 0; y < 3; ++y) {
                    // The starts cover each bit position in each of the first four bytes. The
                    // furthest segment ends at 31 + 200 = 231, inside the 260 pixels.
                    for (int start = 0; start < 32; ++start) {
                        for (int length = 1; length <= 200; ++length) {
                            ASSERT_EQ(profile.ScanRow(bitmap.view, start, y, length), 0);
                            const auto want = ReferenceRuns(bitmap.view, start, y, length);
                            ASSERT_EQ(profile.GetCount(), static_cast<int>(want.size()))
                                << "round " << round << " stride " << stride << " y " << y << " start " << start
                                << " length " << length;
                            for (size_t i = 0; i < want.size(); ++i) {
                                const PixelRun* run = profile.GetRunPointer(static_cast<int>(i));
                                // Colour, length and both ends are folded into one assertion, as
                                // the loops make over 300,000 scans.
                                ASSERT_TRUE(run->colour == want[i].colour && run->length == want[i].length &&
                                            run->first == want[i].first && run->last == want[i].last)
                                    << "round " << round << " stride " << stride << " y " << y << " start " << start
                                    << " length " << length << " run " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

// The row through the centres of the top finders of a zint QR symbol (8 pixels per module, 4 modules of quiet
// zone): the finder walk of the QR reader finds the top-left and the top-right finder and nothing between.
TEST(FinderPattern, ZintQrRowThroughTheTopFinders) {
    const auto dib = Solvaren::Test::ZintDib({"-b", "58", "--quietzones", "--scale=4", "-d", "test"}, "run_profile_qr");
    Solvaren::ImageBitonal image;
    ASSERT_EQ(image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()), 0);
    ASSERT_EQ(image.Width(), 232); // 21 modules and two quiet zones of 4, at 8 pixels
    // The image keeps the dark colour in clear bits, which are ink under the polarity.
    const tagBITMAP view{kBitmapPolarity, image.Width(), image.Height(), image.Stride(), 1, 1, image.Pixels()};
    const int module = 8;
    const int quiet = 4 * module;
    // The middle of module row 3 of the symbol, y = 60, where both top finders are cut through
    // their centres and read 1 1 3 1 1.
    const int y = quiet + 3 * module + module / 2;

    RunProfile profile(image.Width());
    ASSERT_EQ(profile.ScanRow(view, 0, y, image.Width()), 0);
    const int countBefore = profile.GetCount();
    EXPECT_EQ(profile.JoinBrokenRuns(1), 1);
    EXPECT_EQ(profile.GetCount(), countBefore); // nothing is broken on this row

    std::vector<FinderPatternCandidate> found;
    // The quiet zone is light, so run 0 has colour 2; asking for colour 1 in steps of 2 looks only
    // at dark runs.
    for (const FinderPatternCandidate& candidate : FinderPatternRange(&profile, 1, 2))
        found.push_back(candidate);
    ASSERT_EQ(found.size(), 2u);
    const std::array<int, 5> finder = {8, 8, 24, 8, 8};
    // The symbol is 21 modules wide and a finder 7, so the right one starts at module 14: x = 32
    // and 32 + 112 = 144. Their last pixels are 55 further on, at 87 and 199.
    const std::array<int, 2> left = {quiet, quiet + 14 * module};
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].colour, 1);
        EXPECT_EQ(found[i].length, finder);
        EXPECT_EQ(found[i].module, module);
        EXPECT_DOUBLE_EQ(found[i].moduleReal, 8);
        EXPECT_EQ(found[i].firstRunStart, IntPoint(left[i], y));
        EXPECT_EQ(found[i].lastRunEnd, IntPoint(left[i] + 7 * module - 1, y));
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
