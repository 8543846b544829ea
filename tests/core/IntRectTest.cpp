/*
 * Checks the integer rectangle helpers, the bounded number-to-text conversion and the file-opening
 * wrapper for normal, boundary and null input. The larger cases run from tables, with the row's
 * name traced so that a failure shows which input broke. The helpers report through return values:
 * 1 or 0, a bool, or an errno code with 0 for success. Several also write through a pointer or
 * reference, so the tests check the output as well as the result.
 */
#include "core/IntRect.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace { namespace SOLVAREN_UNITY_ID {

TEST(IntRectTest, SetRectStoresAndRejectsNull) {
    IntRect r;
    EXPECT_EQ(SetRect(&r, 1, 2, 3, 4), 1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r, (IntRect{1, 2, 3, 4}));
    EXPECT_EQ(SetRect(nullptr, 1, 2, 3, 4), 0);
}

// Only the all-zero rectangle is empty: an inverted or degenerate one is a real area.
TEST(IntRectTest, EmptyOnlyWhenAllZero) {
    struct Row {
        const char* name;
        IntRect rect;
        bool empty;
    };
    const Row rows[] = {
        {"all zero", {0, 0, 0, 0}, true},
        {"bottom 1", {0, 0, 0, 1}, false},
        {"right below left", {10, 0, 5, 10}, false},
        {"single point away from the origin", {7, 7, 7, 7}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsRectEmpty(&row.rect), row.empty);
    }
    // A null rectangle counts as empty, while PtInRect below treats null as containing nothing.
    EXPECT_TRUE(IsRectEmpty(nullptr));
}

TEST(IntRectTest, PtInRectIncludesEveryEdge) {
    struct Row {
        const char* name;
        IntRect rect;
        IntPoint p;
        bool inside;
    };
    // Right and bottom are inclusive, so x = 10 is inside and x = 11 is not. With top 10 and
    // bottom 0, a plain top <= y <= bottom test would refuse y = 10, yet the point counts as
    // inside. The last row has a width that does not fit in an int.
    const Row rows[] = {
        {"left top corner", {0, 0, 10, 10}, {0, 0}, true},
        {"right bottom corner", {0, 0, 10, 10}, {10, 10}, true},
        {"past right", {0, 0, 10, 10}, {11, 5}, false},
        {"above top", {0, 0, 10, 10}, {5, -1}, false},
        {"bottom above top", {0, 10, 10, 0}, {5, 10}, true},
        {"full int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, INT_MIN}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PtInRect(&row.rect, row.p), row.inside);
    }
    EXPECT_FALSE(PtInRect(nullptr, {0, 0}));
}

// The text never passes the buffer's size, whatever the value; the radix does not change the output.
// Readers pass the image's width and height (or the last column and row) as the limits.
TEST(IntRectTest, ClipSearchArea) {
    struct Row {
        const char* name;
        IntRect area;
        int right;
        int bottom;
        bool kept;
        IntRect clipped;
    };
    // All zero stands for the whole image and is kept even when the limits are 0. Other areas must
    // still have left < right and top < bottom after clipping. A refused area is changed too:
    // right 130 becomes 100 while left stays 120. A negative bottom is not raised to 0.
    const Row rows[] = {
        {"all zero is the whole image", {}, 100, 50, true, {0, 0, 100, 50}},
        {"whole of an empty image is not refused", {}, 0, 0, true, {0, 0, 0, 0}},
        {"inside stays", {10, 5, 20, 15}, 100, 50, true, {10, 5, 20, 15}},
        {"clipped on every side", {-5, -7, 200, 300}, 100, 50, true, {0, 0, 100, 50}},
        {"beyond the right edge", {120, 0, 130, 10}, 100, 50, false, {120, 0, 100, 10}},
        {"one row high", {0, 3, 10, 4}, 100, 50, true, {0, 3, 10, 4}},
        {"no height", {0, 3, 10, 3}, 100, 50, false, {0, 3, 10, 3}},
        {"inverted", {20, 0, 10, 10}, 100, 50, false, {20, 0, 10, 10}},
        {"bottom below 0", {0, 0, 10, -1}, 100, 50, false, {0, 0, 10, -1}},
        {"any area of an empty image", {0, 0, 1, 1}, 0, 0, false, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // ClipSearchArea edits its argument, so it gets a copy of the const row.
        IntRect area = row.area;
        EXPECT_EQ(ClipSearchArea(area, row.right, row.bottom), row.kept);
        EXPECT_EQ(area, row.clipped);
    }
}

TEST(IntRectTest, IntToTextStaysInsideTheBuffer) {
    struct Row {
        const char* name;
        int value;
        std::size_t size;
        const char* text;
        int result;
    };
    // The size includes the terminator: "-42" needs 4 bytes, and 5 bytes leave room for only four
    // characters of INT_MIN.
    const Row rows[] = {
        {"fits", 12345, 8, "12345", 0},
        {"exact fit", -42, 4, "-42", 0},
        {"cut to fit", INT_MIN, 5, "-214", ERANGE},
        {"one byte", 7, 1, "", ERANGE},
        {"radix ignored", 255, 16, "255", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char buffer[32];
        // The fill makes a stray write visible. The buffer must stay larger than the largest size
        // in the table, because buffer[row.size] is read below.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(IntToText(row.value, buffer, row.size, 16), row.result);
        EXPECT_STREQ(buffer, row.text);
        EXPECT_EQ(buffer[row.size], 'x') << "wrote past the given size";
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With size 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(IntToText(5, buffer, 0, 10), EINVAL);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(IntToText(5, nullptr, 4, 10), EINVAL);
}

TEST(IntRectTest, FileOpen) {
    // The test runs in its build folder, so parallel builds do not share the file.
    const std::string path = "IntRectTest_FileOpen.tmp";
    // A non-null marker that is never dereferenced; it shows that FileOpen itself sets the
    // pointer, to null on failure.
    FILE* file = reinterpret_cast<FILE*>(1);
    ASSERT_EQ(FileOpen(&file, path.c_str(), "wb"), 0);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Removing the file also matters for the next case: with a regular file at this path, POSIX
    // would report ENOTDIR instead of ENOENT.
    std::filesystem::remove(path);

    file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(FileOpen(&file, (path + "/no/such/dir").c_str(), "rb"), ENOENT);
    EXPECT_EQ(file, nullptr);
    file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(FileOpen(&file, nullptr, "rb"), EINVAL);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(FileOpen(nullptr, path.c_str(), "rb"), EINVAL);
}

}} // namespace
