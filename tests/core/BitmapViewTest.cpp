/*
 * Checks the functions that read, measure, erase, clone, crop and clean up one-bit images, plus
 * the grey level read of 8-bit ones. Hand-made images come from a small struct that pairs its row
 * storage with a view of it, and the fast word-wise routines are held against slow references that
 * step pixel by pixel or bit by bit. The thread through the tests is polarity: with the flag set a
 * 0 bit is ink, with it clear a 1 bit is. Random data comes from fixed seeds, so a failing case
 * repeats, and the tests share no state and can run in any order.
 */
#include "core/BitmapView.h"

#include "core/ImageBitonal.h"
#include "support/InkBitmap.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::Test::ViewOf;

// A view over rows of its own, for hand-made images.
struct TestBitmap {
    // Storage behind view.bmBits. The view holds a plain pointer into this vector, so resizing it
    // would leave the view dangling, and a copied TestBitmap still views the rows of its source
    // until bmBits is set again. A move keeps the buffer and with it the pointer.
    std::vector<uint8_t> bits;
    tagBITMAP view{};

    // The fill covers the padding bits too. The default 0xFF is a blank image when the polarity is
    // set, but solid ink when it is clear, so a test of the clear polarity that wants a blank page
    // must pass 0x00 or write its pixels itself.
    TestBitmap(int width, int height, bool polarity, uint8_t fill = 0xFF) {
        // Rows are rounded up to whole bytes and then to a multiple of four bytes: width 10 gives
        // 2 bytes and a stride of 4, width 45 gives 6 bytes and a stride of 8.
        const int widthBytes = ((width + 7) / 8 + 3) / 4 * 4;
        bits.assign(std::size_t(widthBytes) * std::size_t(height), fill);
        view = tagBITMAP{polarity ? kBitmapPolarity : 0, width, height, widthBytes, 1, 1, bits.data()};
    }

    bool Raw(int x, int y) const { return (bits[y * view.bmWidthBytes + x / 8] & (0x80 >> (x & 7))) != 0; }
    // Pixels are stored with the most significant bit first, so x = 10 is mask 0x20 of byte 1.
    // There is no check against the width: an x between the width and the end of the stride
    // reaches a padding bit, which some tests do on purpose.
    void SetRaw(int x, int y, bool on) {
        uint8_t& byte = bits[y * view.bmWidthBytes + x / 8];
        byte = static_cast<uint8_t>(on ? byte | (0x80 >> (x & 7)) : byte & ~(0x80 >> (x & 7)));
    }
    // The stored bit is ink XOR polarity: ink under a set polarity writes 0, ink under a clear one
    // writes 1.
    void SetInk(int x, int y, bool ink) { SetRaw(x, y, ink != ((view.bmType & kBitmapPolarity) != 0)); }
};

// Noise goes into the padding as well, so a routine that lets bits past the width influence its
// result disagrees with a reference that stops there. The same seed and size give the same bytes
// whatever the polarity.
TestBitmap RandomBitmap(int width, int height, bool polarity, unsigned seed) {
    TestBitmap bitmap(width, height, polarity);
    std::mt19937 random(seed);
    for (uint8_t& byte : bitmap.bits) {
        byte = static_cast<uint8_t>(random());
    }
    // Returning the local moves or elides it, so the view still points at the rows of the returned
    // object.
    return bitmap;
}

// Recomputes the four byte tables from their definition. Positions count from the most significant
// bit, as pixels do: 0x28 (00101000) has its first set bit at 2, its first clear bit at 0 and two
// set bits. Where no such bit exists the entry is -1, as for the first set bit of 0 and the first
// clear bit of 255.
TEST(BitTables, FollowTheirRules) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        int firstSet = -1, firstClear = -1, set = 0;
        for (int bit = 7; bit >= 0; --bit) {
            if ((byte >> bit) & 1) {
                ++set;
                // The scan runs from the top bit down, so the first hit is kept and later ones
                // leave it alone.
                firstSet = firstSet < 0 ? 7 - bit : firstSet;
            } else {
                firstClear = firstClear < 0 ? 7 - bit : firstClear;
            }
        }
        EXPECT_EQ(BitTables::kFirstSetBit[byte], firstSet);
        EXPECT_EQ(BitTables::kFirstClearBit[byte], firstClear);
        EXPECT_EQ(BitTables::kSetBitCount[byte], set);
        EXPECT_EQ(BitTables::kClearBitCount[byte], 8 - set);
    }
}

// A pixel outside the image is background under both polarities. The outside cases use a fill that
// would read as ink if the bounds were ignored: x = 10 of a 10 pixel row is a padding bit that
// really exists in memory, so a check against the stride instead of the width would fail here.
TEST(BitmapView, InkFollowsThePolarity) {
    struct Row {
        const char* name;
        bool polarity;
        bool rawBit;
        long x, y;
        bool ink;
    };
    const Row rows[] = {
        {"polarity set, 0 bit", true, false, 3, 1, true},     {"polarity set, 1 bit", true, true, 3, 1, false},
        {"polarity clear, 1 bit", false, true, 3, 1, true},   {"polarity clear, 0 bit", false, false, 3, 1, false},
        {"outside, polarity set", true, false, -1, 1, false}, {"outside, polarity clear", false, true, 10, 1, false},
        {"below, polarity set", true, false, 3, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every bit has the same value, so the expected answer depends on nothing but the polarity
        // and the bounds.
        TestBitmap bitmap(10, 2, row.polarity, row.rawBit ? 0xFF : 0x00);
        EXPECT_EQ(BitmapIsInk(bitmap.view, row.x, row.y), row.ink);
        EXPECT_EQ(BitmapIsInkAt(bitmap.view, IntPoint(int(row.x), int(row.y))), row.ink);
    }
    // With the polarity set, 0x0F has its ink in the upper four bits, pixels 0 to 3 of the byte.
    // Counting from pixel 0 gives 4, counting from pixel 4 gives 0, so the count starts at the
    // given pixel and not at the start of its byte.
    TestBitmap bitmap(10, 2, true, 0x0F);
    EXPECT_EQ(BitmapCountInkInByte(bitmap.view, 0, 1), 4);
    EXPECT_EQ(BitmapCountInkInByte(bitmap.view, 4, 1), 0);
    // Row 1 starts at byte 4 and pixel 9 lies in the second byte of the row, hence offset 5. Pixel
    // 10 shares that byte, yet gets nullptr because it is past the width.
    EXPECT_EQ(BitmapGetByteAddress(bitmap.view, 9, 1), bitmap.bits.data() + 5);
    EXPECT_EQ(BitmapGetByteAddress(bitmap.view, 10, 1), nullptr);
}

// A level of 0 is full ink and 1 is background. Dark ink gives value / 255, so 51 becomes 0.2;
// light ink gives (255 - value) / 255, so the same 51 becomes 0.8. Outside the image the level is
// 1, and the padding value 7 must not show through at x = 3.
TEST(BitmapView, GreyLevelFollowsThePolarity) {
    // Row 0: 0, 51, 255; row 1: 200 (stride 4, one padding byte per row).
    std::vector<uint8_t> bits{0, 51, 255, 7, 200, 200, 200, 7};
    struct Row {
        const char* name;
        bool polarity;
        long x, y;
        float level;
    };
    const Row rows[] = {
        {"dark ink, black", true, 0, 0, 0.0f},          {"dark ink, grey", true, 1, 0, 0.2f},
        {"dark ink, white", true, 2, 0, 1.0f},          {"light ink, black", false, 0, 0, 1.0f},
        {"light ink, grey", false, 1, 0, 0.8f},         {"light ink, white", false, 2, 0, 0.0f},
        {"second row", true, 1, 1, float(200 / 255.0)}, {"left of the image", true, -1, 0, 1.0f},
        {"in the padding", false, 3, 0, 1.0f},          {"below the image", false, 0, 2, 1.0f},
        {"above the image", true, 0, -1, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const tagBITMAP view{row.polarity ? kBitmapPolarity : 0, 3, 2, 4, 1, 8, bits.data()};
        EXPECT_FLOAT_EQ(BitmapGreyLevel(view, row.x, row.y), row.level);
    }
    // An inverted image under the other polarity reads the very same levels.
    std::vector<uint8_t> inverted(bits.size());
    for (std::size_t i = 0; i < bits.size(); ++i) {
        inverted[i] = static_cast<uint8_t>(255 - bits[i]);
    }
    const tagBITMAP dark{kBitmapPolarity, 3, 2, 4, 1, 8, bits.data()};
    const tagBITMAP light{0, 3, 2, 4, 1, 8, inverted.data()};
    for (long y = 0; y < 2; ++y) {
        for (long x = 0; x < 3; ++x) {
            // This is exact equality, not the tolerant float comparison used above, so the two
            // polarities may not differ even in the last rounding step.
            EXPECT_EQ(BitmapGreyLevel(dark, x, y), BitmapGreyLevel(light, x, y));
        }
    }
}

// The product is about 1.4 * 10^14, far beyond 32 bits, so it has to be widened before the
// multiplication. A zero height or a negative stride gives size 0. The null bmBits is fine because
// the size follows from the header fields alone.
TEST(BitmapView, BitsSizeIsSixtyFourBit) {
    tagBITMAP view{0, 1, 65535, 0x7ffffff0, 1, 1, nullptr};
    EXPECT_EQ(BitmapGetBitsSize(view), int64_t{65535} * 0x7ffffff0);
    view.bmHeight = 0;
    EXPECT_EQ(BitmapGetBitsSize(view), 0);
    view.bmHeight = 5;
    view.bmWidthBytes = -4;
    EXPECT_EQ(BitmapGetBitsSize(view), 0);
}

// The search goes right from x and reports the first run of ink as a half-open range, so from x =
// 0 it skips the background pixel and finds the run at 1. It returns false when no ink is left
// before the width, and also when x itself is at the width.
TEST(BitmapView, FindRun) {
    // Ink at pixels 1 and 3 of row 0: from x = 3 the run is [3, 4).
    for (const bool polarity : {true, false}) {
        SCOPED_TRACE(polarity);
        // The fill is the background value of the polarity in hand, so the pixels set next are the
        // only ink.
        TestBitmap bitmap(20, 2, polarity, polarity ? 0xFF : 0x00);
        bitmap.SetInk(1, 0, true);
        bitmap.SetInk(3, 0, true);
        long start = -1, end = -1;
        ASSERT_TRUE(BitmapFindRun(bitmap.view, 3, 0, &start, &end));
        EXPECT_EQ(start, 3);
        EXPECT_EQ(end, 4);
        ASSERT_TRUE(BitmapFindRun(bitmap.view, 0, 0, &start, &end));
        EXPECT_EQ(start, 1);
        EXPECT_FALSE(BitmapFindRun(bitmap.view, 4, 0, &start, &end));
        EXPECT_FALSE(BitmapFindRun(bitmap.view, 20, 0, &start, &end));
        // Ink only in the padding bits: no run.
        bitmap.SetInk(22, 1, true);
        EXPECT_FALSE(BitmapFindRun(bitmap.view, 0, 1, &start, &end));
        // A run up to the last pixel ends at the width, whatever the padding holds.
        for (int x = 15; x < 24; ++x) {
            bitmap.SetInk(x, 1, true);
        }
        ASSERT_TRUE(BitmapFindRun(bitmap.view, 2, 1, &start, &end));
        EXPECT_EQ(start, 15);
        EXPECT_EQ(end, 20);
    }
}

// A start in the middle of a run reports x as the run's start, not the run's true left end,
// because the reference begins at x and does not look back. Width 45 in a stride of 64 bits leaves
// 19 noisy padding bits after each row, which must not lengthen a run.
TEST(BitmapView, FindRunMatchesAPixelReference) {
    for (const bool polarity : {true, false}) {
        const TestBitmap bitmap = RandomBitmap(45, 6, polarity, 7);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 45; ++x) {
                SCOPED_TRACE(testing::Message() << polarity << " " << x << "," << y);
                int start = x;
                while (start < 45 && !BitmapIsInk(bitmap.view, start, y)) {
                    ++start;
                }
                int end = start;
                while (end < 45 && BitmapIsInk(bitmap.view, end, y)) {
                    ++end;
                }
                // Reset for each pixel, so values left over from the previous call cannot pass for
                // a result.
                long runStart = -1, runEnd = -1;
                ASSERT_EQ(BitmapFindRun(bitmap.view, x, y, &runStart, &runEnd), start < 45);
                if (start < 45) {
                    EXPECT_EQ(runStart, start);
                    EXPECT_EQ(runEnd, end);
                }
            }
        }
    }
}

bool BitAt(const std::vector<uint8_t>& row, int64_t x) {
    // The byte index is x / 8 and the mask counts from the top bit: x = 13 is mask 0x04 of byte 1.
    return (row[static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
}

// Pixel by pixel, as a walk would count.
int64_t Reference(const std::vector<uint8_t>& row, int64_t x, bool bit, int64_t limit, bool west) {
    int64_t count = 0;
    // The limit is tested before the bit is read. Going west from x = 0 with limit 1, the walk
    // reads bit 0 and stops before it would touch bit -1.
    while (count < limit && BitAt(row, west ? x - count : x + count) == bit) {
        ++count;
    }
    return count;
}

// Rows of long and short runs, counted from every pixel, in both directions, for both bit values and limits that
// end inside a byte, on a byte or word boundary and at the row's end.
TEST(BitmapView, CountEqualBitsAgreesWithPixelSteps) {
    std::mt19937 random(7);
    for (const int longest : {3, 12, 200}) {
        SCOPED_TRACE(longest);
        std::vector<uint8_t> row(64, 0);
        int64_t x = 0;
        bool bit = false;
        while (x < 512) {
            // Run lengths are 1 to longest. Up to 3 changes value several times within a byte,
            // while up to 200 gives runs that can cover whole 64-bit words.
            const int64_t length = 1 + static_cast<int64_t>(random() % static_cast<unsigned>(longest));
            // The last run can be longer than what is left of the row, so it is cut at 512. Zero
            // runs need no writing because the row starts out as zeros.
            for (int64_t i = x; i < std::min<int64_t>(x + length, 512); ++i) {
                if (bit) {
                    row[static_cast<std::size_t>(i >> 3)] |= static_cast<uint8_t>(0x80u >> (i & 7));
                }
            }
            x += length;
            bit = !bit;
        }
        for (int64_t from = 0; from < 512; ++from) {
            for (const bool west : {false, true}) {
                // Number of pixels that can be counted, the starting one included: from pixel 0 it
                // is 1 to the west and 512 to the east.
                const int64_t room = west ? from + 1 : 512 - from;
                for (const int64_t limit : {int64_t{1}, int64_t{7}, int64_t{8}, int64_t{64}, int64_t{65}, room}) {
                    // A count may not be asked to run past the row, since CountEqualBits asserts
                    // that in builds with assertions. Limits that do not fit are therefore
                    // skipped, and room itself covers the longest count allowed.
                    if (limit > room) {
                        continue;
                    }
                    // For the value that the starting pixel does not have, the count must come out
                    // as 0.
                    for (const bool value : {false, true}) {
                        ASSERT_EQ(CountEqualBits(row.data(), 512, from, value, limit, west),
                                  Reference(row, from, value, limit, west))
                            << "from " << from << (west ? " west" : " east") << " limit " << limit << " bit " << value;
                    }
                }
            }
        }
    }
}

// Every word of a row, at every start (before, inside and past the row's bytes), holds the row's bits one by one and
// nothing of the next row.
TEST(BitmapView, RowBitsMatchPixelReads) {
    std::mt19937 random(64);
    for (const int widthBytes : {1, 8, 9, 12, 20}) {
        SCOPED_TRACE(widthBytes);
        // Two rows of noise, with row 0 being the one read. If a word near the end of the row took
        // in bytes of row 1, their bits would show up where zeros are expected.
        std::vector<uint8_t> bits(static_cast<std::size_t>(widthBytes) * 2);
        for (auto& byte : bits) {
            byte = static_cast<uint8_t>(random());
        }
        const tagBITMAP view{0, widthBytes * 8, 2, widthBytes, 1, 1, bits.data()};
        // The range starts and ends with words that lie wholly outside the row: at -70 the last
        // bit is pixel -7, and from the row's bit count on nothing of the row is left.
        for (int64_t x = -70; x < widthBytes * 8 + 70; ++x) {
            uint64_t expected = 0;
            for (int64_t k = 0; k < 64; ++k) {
                const int64_t at = x + k;
                const bool set = at >= 0 && at < widthBytes * 8 &&
                                 (bits[static_cast<std::size_t>(at >> 3)] >> (7 - (at & 7)) & 1) != 0;
                // Pixel x ends up in the top bit and pixel x + 63 in the lowest; positions outside
                // the row shift in a 0. At x = -60 the four lowest bits are pixels 0 to 3 and the
                // rest are zeros.
                expected = expected << 1 | (set ? 1 : 0);
            }
            ASSERT_EQ(BitmapRowBits(view, 0, x), expected) << x;
        }
    }
}

// The unchecked forms read what the checked ones read, inside the image, in both polarities and at every bit of
// the byte: UncheckedInk as BitmapIsInk, LoadRowWord as the row's bytes one by one, most significant first.
TEST(BitmapView, UncheckedReadsMatchTheCheckedOnes) {
    for (const bool polarity : {false, true}) {
        SCOPED_TRACE(polarity);
        const TestBitmap bitmap = RandomBitmap(21, 5, polarity, polarity ? 11u : 12u);
        const UncheckedInk ink(bitmap.view);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 21; ++x) {
                const bool expected = BitmapIsInk(bitmap.view, x, y);
                ASSERT_EQ(ink(x, y), expected) << x << "," << y;
                ASSERT_EQ(ink(IntPoint(x, y)), expected) << x << "," << y;
                ASSERT_EQ(ink.Bit(x, y), expected ? 1u : 0u) << x << "," << y;
                // The offset counts bits from the start of the image with the whole stride per
                // row, padding included. Width 21 has a stride of 32 bits, so pixel (3, 2) is at 3
                // + 2 * 32 = 67.
                ASSERT_EQ(ink.AtBitOffset(x + int64_t{8} * bitmap.view.bmWidthBytes * y), expected) << x << "," << y;
            }
        }
    }
    std::mt19937 random(8);
    std::vector<uint8_t> row(13);
    for (uint8_t& byte : row) {
        byte = static_cast<uint8_t>(random());
    }
    // LoadRowWord needs eight whole bytes inside the row, so 5 is the last start in a row of 13.
    for (int64_t at = 0; at + 8 <= 13; ++at) {
        uint64_t expected = 0;
        for (int64_t k = 0; k < 8; ++k) {
            expected = expected << 8 | row[static_cast<std::size_t>(at + k)];
        }
        ASSERT_EQ(LoadRowWord(row.data(), at, 13), expected) << at;
    }
    for (int64_t at = 0; at < 13; ++at) {
        ASSERT_EQ(LoadRowByte(row.data(), at, 13), row[static_cast<std::size_t>(at)]) << at;
        // Up to the end byte the bytes of the word, past it zeros.
        for (int64_t end = at + 1; end <= 13; ++end) {
            uint64_t expected = 0;
            for (int64_t k = 0; k < 8; ++k) {
                expected = expected << 8 | (at + k < end ? row[static_cast<std::size_t>(at + k)] : 0);
            }
            ASSERT_EQ(LoadRowWordUpTo(row.data(), at, end, 13), expected) << at << " to " << end;
        }
    }
}

// Where assertions are compiled in (debug and sanitizer builds) the unchecked reads assert their bounds: a pixel
// one past the width or the height, a word or a byte one past its row and a run counted one pixel past the width
// (into the row's padding bits) stop there, though each lies inside the allocation, where the sanitizer alone
// would see nothing.
TEST(BitmapViewDeathTest, UncheckedReadsAssertTheirBounds) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    // Width 10 in rows of 4 bytes, a third row in memory behind the view's two; and two rows of 8 bytes.
    TestBitmap bitmap(10, 3, true);
    // The view gives up the third row while the memory keeps it, so reading row 2 breaks the
    // view's bounds without leaving the allocation.
    bitmap.view.bmHeight = 2;
    const UncheckedInk ink(bitmap.view);
    // The bytes are zeros, so a count of 0 bits would carry on past the width of 10 if the bounds
    // check did not stop it: from 4 with limit 7 it would reach pixel 10.
    const std::vector<uint8_t> rows(16);
    struct Row {
        const char* name;
        // Held as a function so that the read happens inside EXPECT_DEATH, which runs it in a
        // child process. Calling it while the table is built would end the test program itself.
        std::function<void()> read;
        // Matched as a pattern against the child's error output, so the text here has to follow
        // the assertion messages of the code under test.
        const char* message;
    };
    const Row cases[] = {
        {"one past the width", [&] { (void)ink(10, 0); }, "unchecked pixel read outside the image"},
        {"one past the height", [&] { (void)ink.Bit(0, 2); }, "unchecked pixel read outside the image"},
        {"left of the image", [&] { (void)ink(IntPoint(-1, 1)); }, "unchecked pixel read outside the image"},
        {"bit offset one past the width", [&] { (void)ink.AtBitOffset(32 + 10); },
         "unchecked pixel read outside the image"},
        {"word one byte past the row", [&] { (void)LoadRowWord(rows.data(), 1, 8); }, "row word read outside the row"},
        {"word before the row", [&] { (void)LoadRowWord(rows.data() + 8, -1, 8); }, "row word read outside the row"},
        {"byte one past the row", [&] { (void)LoadRowByte(rows.data(), 8, 8); }, "row byte read outside the row"},
        {"byte before the row", [&] { (void)LoadRowByte(rows.data() + 8, -1, 8); }, "row byte read outside the row"},
        {"word up to a byte past the row", [&] { (void)LoadRowWordUpTo(rows.data(), 4, 9, 8); },
         "row byte read outside the row"},
        {"run one past the width", [&] { (void)CountEqualBits(rows.data(), 10, 4, false, 7, false); },
         "row run counted outside the row"},
        {"long run one past the width", [&] { (void)CountEqualBits(rows.data(), 100, 0, false, 101, false); },
         "row run counted outside the row"},
        {"run west of pixel 0", [&] { (void)CountEqualBits(rows.data(), 10, 3, false, 5, true); },
         "row run counted outside the row"},
        {"row runs one past the width", [&] { ForEachRowRun(bitmap.view, 2, 0, 9, false, [](int, int) {}); },
         "row runs outside the row"},
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(row.read(), row.message);
    }
#endif
}

TEST(BitmapView, BitMirrorReversesTheBitOrder) {
    std::mt19937_64 random(64);
    for (int round = 0; round < 1000; ++round) {
        // The first 64 rounds send a single bit through each position, which pins down where every
        // bit goes (bit 0 to bit 63, bit 1 to bit 62). The later rounds use random words to check
        // that the bits do not disturb one another.
        const uint64_t word = round < 64 ? uint64_t{1} << round : random();
        uint64_t expected = 0;
        for (int k = 0; k < 64; ++k) {
            expected |= (word >> k & 1) << (63 - k);
        }
        ASSERT_EQ(BitMirror(word), expected) << word;
    }
}

// Erasing works on whole bytes, from the byte that holds left to the byte that holds right, the
// latter included: right = 9 clears all of byte 1, and right = 0 still clears byte 0. The range is
// clipped to the row's bytes, rows run from top up to but not including bottom, and a range that
// comes out inverted (left 16, right 7) clears nothing.
TEST(BitmapView, EraseRectTable) {
    struct Row {
        const char* name;
        IntRect rect;
        bool polarity;
        std::vector<int> clearedBytes; // of rows 1 and 2
    };
    const Row rows[] = {
        {"left -3 to right 9", {-3, 1, 9, 3}, true, {0, 1}},
        {"polarity clear", {-3, 1, 9, 3}, false, {0, 1}},
        {"left -8 starts at byte 0", {-8, 1, 0, 3}, true, {0}},
        {"right beyond the row", {17, 1, 1000, 3}, true, {2, 3, 4, 5, 6, 7}},
        {"inverted byte range", {16, 1, 7, 3}, true, {}},
        {"no rows", {0, 2, 9, 2}, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 0x5A is neither background value, so a byte that was wrongly erased and a byte that was
        // wrongly left alone both show up. Width 60 gives a stride of 8, the row length used in
        // the index below.
        TestBitmap bitmap(60, 4, row.polarity, 0x5A);
        IntRect rect = row.rect;
        BitmapEraseRect(bitmap.view, rect);
        const uint8_t background = row.polarity ? 0xFF : 0x00;
        for (int y = 0; y < 4; ++y) {
            for (int byte = 0; byte < 8; ++byte) {
                const bool cleared =
                    y >= rect.top && y < rect.bottom &&
                    std::find(row.clearedBytes.begin(), row.clearedBytes.end(), byte) != row.clearedBytes.end();
                EXPECT_EQ(bitmap.bits[y * 8 + byte], cleared ? background : 0x5A) << y << "," << byte;
            }
        }
    }
}

// A small image's clone keeps its rows in bits; a page-sized one's are mapped pages (core/ReadMemory.h).
TEST(BitmapView, CloneOwnsItsRows) {
    struct Row {
        const char* name;
        int width;
        int height;
        bool pages;
    };
    // The symbol takes 5 rows of 4 bytes, 20 in all; the page takes 900 rows of 152 bytes, 136800
    // in all. The two sizes are meant to fall on either side of the point where the clone changes
    // its storage, so a change of that threshold may call for new sizes.
    const Row rows[] = {{"symbol", 17, 5, false}, {"page", 1200, 900, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TestBitmap bitmap = RandomBitmap(row.width, row.height, true, 3);
        const auto clone = BitmapClone(bitmap.view);
        ASSERT_TRUE(clone);
        // Compares whole rows, noisy padding included: the clone is a copy of the bytes, not just
        // of the visible pixels.
        EXPECT_TRUE(std::equal(bitmap.bits.begin(), bitmap.bits.end(), clone->view.bmBits));
        EXPECT_NE(clone->view.bmBits, bitmap.view.bmBits);
        EXPECT_EQ(clone->view.bmBits, row.pages ? clone->pages.Data() : clone->bits.data());
        // Exactly one of the two stores is in use, so code that needs a clone's rows should go
        // through view.bmBits.
        EXPECT_EQ(clone->bits.empty(), row.pages);
        EXPECT_EQ(clone->view.bmType, bitmap.view.bmType);
    }
    const TestBitmap bitmap = RandomBitmap(17, 5, true, 3);
    tagBITMAP empty = bitmap.view;
    // An image without rows has nothing to own, so the result is empty and a caller has to test it
    // before use.
    empty.bmHeight = 0;
    EXPECT_FALSE(BitmapClone(empty));
}

// Offsets 0 to 7 take in every bit shift between source and result, and widths 1 to 40 let the
// result end at every position within a byte and cross from a 4 to an 8 byte stride. The largest
// cut ends at 7 + 40 = 47, inside the 64 pixels, so no clipping takes part here.
TEST(BitmapView, CropMatchesAPixelReference) {
    for (const bool polarity : {true, false}) {
        const TestBitmap bitmap = RandomBitmap(64, 5, polarity, polarity ? 11 : 12);
        for (int offset = 0; offset < 8; ++offset) {
            for (int width = 1; width <= 40; ++width) {
                SCOPED_TRACE(testing::Message() << "polarity " << polarity << ", x " << offset << ", w " << width);
                OwnedBitmap crop;
                // The upper corner is exclusive: from (offset, 1) to (offset + width, 4) are width
                // columns and rows 1, 2 and 3. It is passed first here, while the clipping test
                // passes the lower corner first, so the order of the two corners does not matter.
                ASSERT_EQ(BitmapCrop(bitmap.view, IntPoint(offset + width, 4), IntPoint(offset, 1), &crop), 0);
                ASSERT_EQ(crop.view.bmWidth, width);
                ASSERT_EQ(crop.view.bmHeight, 3);
                EXPECT_EQ(crop.view.bmType & kBitmapPolarity, bitmap.view.bmType & kBitmapPolarity);
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(BitmapIsInk(crop.view, x, y), BitmapIsInk(bitmap.view, offset + x, 1 + y))
                            << x << "," << y;
                    }
                    // Padding bits stay 1, as in a blank view.
                    for (int x = width; x < crop.view.bmWidthBytes * 8; ++x) {
                        // This holds under both polarities. With the polarity clear a 1 bit means
                        // ink, so code that walks a crop has to stop at bmWidth and not at the
                        // stride.
                        ASSERT_TRUE(crop.bits[y * crop.view.bmWidthBytes + x / 8] & (0x80 >> (x & 7)));
                    }
                }
            }
        }
    }
}

// Corners beyond the image are pulled in to its edges, so (-5, -5) to (100, 100) is the whole 20 x
// 10 image. A rectangle wholly outside returns 1, whereas one of zero width inside the image
// succeeds with an empty crop; a return of 0 therefore does not promise any pixels.
TEST(BitmapView, CropClipsToTheImage) {
    const TestBitmap bitmap = RandomBitmap(20, 10, true, 5);
    OwnedBitmap crop;
    ASSERT_EQ(BitmapCrop(bitmap.view, IntPoint(-5, -5), IntPoint(100, 100), &crop), 0);
    EXPECT_EQ(crop.view.bmWidth, 20);
    EXPECT_EQ(crop.view.bmHeight, 10);
    EXPECT_EQ(BitmapCrop(bitmap.view, IntPoint(30, 0), IntPoint(40, 5), &crop), 1);
    ASSERT_EQ(BitmapCrop(bitmap.view, IntPoint(5, 5), IntPoint(5, 8), &crop), 0);
    EXPECT_EQ(crop.view.bmWidth, 0);
    EXPECT_EQ(BitmapGetBitsSize(crop.view), 0);
}

// A pixel is flipped when its left, right, upper and lower neighbours all have the other value.
// Rows 0 and height - 1 lack a neighbour on one side and are left as they are.
TEST(BitmapView, RemoveIsolatedPixels) {
    TestBitmap bitmap(16, 6, true, 0xFF);
    bitmap.SetInk(5, 4, true);  // row height - 2: removed
    bitmap.SetInk(9, 2, true);  // removed
    bitmap.SetInk(3, 0, true);  // row 0: kept
    bitmap.SetInk(7, 5, true);  // last row: kept
    bitmap.SetInk(12, 2, true); // two together: kept
    bitmap.SetInk(13, 2, true);
    BitmapRemoveIsolatedPixels(bitmap.view);
    EXPECT_FALSE(BitmapIsInk(bitmap.view, 5, 4));
    EXPECT_FALSE(BitmapIsInk(bitmap.view, 9, 2));
    EXPECT_TRUE(BitmapIsInk(bitmap.view, 3, 0));
    EXPECT_TRUE(BitmapIsInk(bitmap.view, 7, 5));
    EXPECT_TRUE(BitmapIsInk(bitmap.view, 12, 2));
    // A lone background pixel inside ink is filled the same way.
    TestBitmap inverse(16, 6, true, 0x00);
    inverse.SetInk(8, 3, false);
    BitmapRemoveIsolatedPixels(inverse.view);
    EXPECT_TRUE(BitmapIsInk(inverse.view, 8, 3));
}

TEST(BitmapView, RemoveIsolatedPixelsMatchesABitStringReference) {
    const TestBitmap source = RandomBitmap(50, 9, false, 21);
    TestBitmap bitmap = source;
    // The copy above still views the rows of source. Without this line the call would change the
    // source, which the reference reads below, and leave bitmap.bits untouched.
    bitmap.view.bmBits = bitmap.bits.data();
    BitmapRemoveIsolatedPixels(bitmap.view);
    const std::size_t rowBits = std::size_t(source.view.bmWidthBytes) * 8;
    // The image is seen as one long string of bits with the padding included, so the left
    // neighbour of a row's first bit is the last bit of the row before it.
    auto bit = [&](std::size_t i) { return (source.bits[i / 8] >> (7 - i % 8)) & 1; };
    for (std::size_t i = 0; i < source.bits.size() * 8; ++i) {
        // Leaving out the first and last row also keeps i - rowBits and i + rowBits inside the
        // buffer, since the neighbours are read only when inner is true.
        const bool inner = i >= rowBits && i < source.bits.size() * 8 - rowBits;
        const int v = bit(i);
        // The neighbours come from the untouched source, so one flip must not influence the next:
        // an implementation that works in place has to remember the old value of the row above.
        const bool flip = inner && bit(i - 1) != v && bit(i + 1) != v && bit(i - rowBits) != v && bit(i + rowBits) != v;
        ASSERT_EQ((bitmap.bits[i / 8] >> (7 - i % 8)) & 1, flip ? 1 - v : v) << i;
    }
}

// Sparse and dense random rows of several strides, down to the smallest height that has an inner row: each
// bit, the row ends included, is flipped exactly when the bit string says it is unlike its four neighbours.
TEST(BitmapView, RemoveIsolatedPixelsMatchesTheBitStringReferenceOverSizes) {
    struct Row {
        const char* name;
        int width;
        int height;
        int inkPerSixteen; // share of set bits
        unsigned seed;
    };
    const Row rows[] = {
        {"three rows, one word", 7, 3, 8, 1},    {"sparse set bits", 61, 17, 1, 2},
        {"sparse clear bits", 61, 17, 15, 3},    {"row end on a byte", 96, 11, 3, 4},
        {"odd width, many rows", 133, 40, 5, 5}, {"half set", 200, 23, 8, 6},
        {"rows of whole words", 256, 9, 7, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestBitmap source(row.width, row.height, false, 0);
        std::mt19937 random(row.seed);
        for (uint8_t& byte : source.bits) {
            for (int bit = 0; bit < 8; ++bit) {
                // Sets a bit with a chance of inkPerSixteen in 16. A share of 1 gives lone set
                // bits and 15 gives lone clear bits, so flips happen in both directions.
                if (static_cast<int>(random() % 16) < row.inkPerSixteen) {
                    byte = static_cast<uint8_t>(byte | (0x80 >> bit));
                }
            }
        }
        TestBitmap bitmap = source;
        // As above, the copied view has to be pointed at the copy's own rows before the call.
        bitmap.view.bmBits = bitmap.bits.data();
        BitmapRemoveIsolatedPixels(bitmap.view);
        const std::size_t rowBits = std::size_t(source.view.bmWidthBytes) * 8;
        const std::size_t totalBits = source.bits.size() * 8;
        auto bit = [&](std::size_t i) { return (source.bits[i / 8] >> (7 - i % 8)) & 1; };
        int flipped = 0;
        for (std::size_t i = 0; i < totalBits; ++i) {
            const bool inner = i >= rowBits && i < totalBits - rowBits;
            const int v = bit(i);
            const bool flip =
                inner && bit(i - 1) != v && bit(i + 1) != v && bit(i - rowBits) != v && bit(i + rowBits) != v;
            flipped += flip ? 1 : 0;
            ASSERT_EQ((bitmap.bits[i / 8] >> (7 - i % 8)) & 1, flip ? 1 - v : v) << i;
        }
        // Guards against an empty check: with no isolated bit in the image, a routine that does
        // nothing would pass the loop above.
        EXPECT_GT(flipped, 0);
    }
}

// A ring of ink around a background hole, inside background.
TEST(BitmapView, ExtractFilledRegionFillsAHole) {
    TestBitmap bitmap(30, 20, true);
    for (int y = 5; y <= 12; ++y) {
        for (int x = 6; x <= 15; ++x) {
            const bool ring = y == 5 || y == 12 || x == 6 || x == 15;
            bitmap.SetInk(x, y, ring);
        }
    }
    // The corners go in by reference and come back relative to the region. The cut starts 4 pixels
    // left of and above the smallest coordinates, at (2, 1), so (6, 5) becomes (4, 4) and (15, 12)
    // becomes (13, 11). It ends 4 beyond the largest, which gives 19 - 2 = 17 columns and 16 - 1 =
    // 15 rows.
    IntPoint p1(6, 5), p2(15, 5), p3(15, 12), p4(6, 12);
    OwnedBitmap region;
    ASSERT_EQ(BitmapExtractFilledRegion(bitmap.view, &region, p1, p2, p3, p4), 0);
    EXPECT_EQ(region.view.bmWidth, 17);
    EXPECT_EQ(region.view.bmHeight, 15);
    EXPECT_EQ(region.view.bmBitsPixel, 1);
    EXPECT_TRUE(region.view.bmType & kBitmapPolarity);
    EXPECT_EQ(p1, IntPoint(4, 4));
    EXPECT_EQ(p3, IntPoint(13, 11));
    for (int y = 0; y < region.view.bmHeight; ++y) {
        for (int x = 0; x < region.view.bmWidth; ++x) {
            // The ring together with its hole is one solid block; the margin around it stays
            // background.
            const bool inside = x >= 4 && x <= 13 && y >= 4 && y <= 11;
            ASSERT_EQ(BitmapIsInk(region.view, x, y), inside) << x << "," << y;
        }
    }
}

TEST(BitmapView, ExtractFilledRegionIsTheSameForAReversedImageWithLightInk) {
    ImageBitonal normal;
    ImageBitonal reversed;
    const auto normalDib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HI"}, "region_normal");
    const auto reversedDib =
        Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "--reverse", "-d", "HI"}, "region_reversed");
    ASSERT_EQ(normal.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(normalDib.data()), normalDib.size()), 0);
    ASSERT_EQ(reversed.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(reversedDib.data()), reversedDib.size()),
              0);
    // Dark bars are ink in the first; in the reversed twin the bars are light, so the polarity is clear.
    const tagBITMAP darkInk = ViewOf(normal, true);
    const tagBITMAP lightInk = ViewOf(reversed, false);
    const int w = normal.Width();
    const int h = normal.Height();
    IntPoint a[4] = {{10, 5}, {w - 10, 5}, {w - 10, h - 5}, {10, h - 5}};
    // A second set is needed because the first call shifts its corners, and both calls must start
    // from the same ones.
    IntPoint b[4] = {a[0], a[1], a[2], a[3]};
    OwnedBitmap first, second;
    ASSERT_EQ(BitmapExtractFilledRegion(darkInk, &first, a[0], a[1], a[2], a[3]), 0);
    ASSERT_EQ(BitmapExtractFilledRegion(lightInk, &second, b[0], b[1], b[2], b[3]), 0);
    // The result does not carry over the polarity of its source: ink is a 0 bit in both, so equal
    // pictures give equal bytes, padding included.
    EXPECT_EQ(first.bits, second.bits);
    EXPECT_EQ(first.view.bmWidth, second.view.bmWidth);
    // The comparison above would also hold for two blank or two solid regions. The middle row must
    // therefore contain both ink and background.
    int ink = 0;
    for (int x = 0; x < first.view.bmWidth; ++x) {
        ink += BitmapIsInk(first.view, x, first.view.bmHeight / 2) ? 1 : 0;
    }
    EXPECT_GT(ink, 10);
    EXPECT_LT(ink, first.view.bmWidth);
}

// The filled region by its definition: the cut (4 pixels of margin, clipped to the image), whose inner
// background pixels are light only when a 4-neighbour path of background reaches them from the top row or the left
// column; ink, enclosed background and nothing else is ink. Found by repeated passes until nothing changes.
std::vector<bool> FilledRegionByPasses(const tagBITMAP& image, int left, int top, int width, int height) {
    std::vector<int> state(std::size_t(width) * std::size_t(height), 0); // 0 unreached, 1 reached, 2 ink
    // Returns a reference, so the same helper reads and writes a cell.
    const auto at = [&](int x, int y) -> int& { return state[std::size_t(y) * std::size_t(width) + std::size_t(x)]; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inner = x > 0 && y > 0 && x + 1 < width && y + 1 < height;
            if (inner && BitmapIsInk(image, left + x, top + y)) {
                at(x, y) = 2;
            } else if (y == 0 || (x == 0 && y + 1 < height)) {
                // Background starts from the top row and the left column, whatever colour the
                // image has there. The right column, the bottom row and the lower left corner stay
                // at 0 and pass nothing on, so a pocket that touches just those edges counts as
                // enclosed and is filled.
                at(x, y) = 1;
            }
        }
    }
    // Ends because each pass that reports a change has turned at least one 0 into a 1, and no cell
    // goes back. Within one pass a path spreads quickly to the right and downwards, but a path
    // that leads up or left may need a pass per step.
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 1 < width; ++x) {
                if (at(x, y) == 0 &&
                    (at(x - 1, y) == 1 || at(x + 1, y) == 1 || at(x, y - 1) == 1 || at(x, y + 1) == 1)) {
                    at(x, y) = 1;
                    changed = true;
                }
            }
        }
    }
    std::vector<bool> ink(state.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inner = x > 0 && y > 0 && x + 1 < width && y + 1 < height;
            // States 0 and 2 both become ink, which is what fills the holes. The outermost pixels
            // are light even where the image has ink.
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = inner && at(x, y) != 1;
        }
    }
    return ink;
}

// Cuts the region of the four corners and compares it, padding included, with the definition.
void ExpectFilledRegionByPasses(const tagBITMAP& image, IntPoint q1, IntPoint q2, IntPoint q3, IntPoint q4) {
    // Works on copies, because the call moves the corners and the originals are still needed for
    // the expected origin.
    IntPoint p1 = q1, p2 = q2, p3 = q3, p4 = q4;
    OwnedBitmap region;
    // A failed ASSERT leaves just this helper, so the caller goes on with its next cut. The macro
    // also requires the helper to return void.
    ASSERT_EQ(BitmapExtractFilledRegion(image, &region, p1, p2, p3, p4), 0);
    const int left = std::max(std::min({q1.x, q2.x, q3.x, q4.x}) - 4, 0);
    const int top = std::max(std::min({q1.y, q2.y, q3.y, q4.y}) - 4, 0);
    EXPECT_EQ(p1, q1 - IntPoint(left, top));
    const int width = region.view.bmWidth;
    const int height = region.view.bmHeight;
    const std::vector<bool> expected = FilledRegionByPasses(image, left, top, width, height);
    for (int y = 0; y < height; ++y) {
        // Runs to the end of the stride. Past the width the expected value is no ink, which for
        // the region's polarity means that the padding bits must be 1.
        for (int x = 0; x < region.view.bmWidthBytes * 8; ++x) {
            const bool ink = x < width && expected[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            ASSERT_EQ((region.bits[std::size_t(y) * std::size_t(region.view.bmWidthBytes) + std::size_t(x / 8)] &
                       (0x80 >> (x & 7))) == 0,
                      ink)
                << x << "," << y;
        }
    }
}

// Noise of several densities (winding background paths, pockets reached only from below or the right), under both
// polarities, cut in the middle and against every image border: the region agrees pixel for pixel with the
// definition, and its padding stays light.
TEST(BitmapView, ExtractFilledRegionAgreesWithRepeatedPasses) {
    struct Cut {
        const char* name;
        IntPoint p1, p2, p3, p4;
    };
    const Cut cuts[] = {
        {"middle", {10, 8}, {50, 9}, {49, 40}, {11, 38}},
        {"top left corner", {0, 0}, {30, 0}, {30, 20}, {0, 20}},
        {"bottom right corner", {30, 20}, {69, 20}, {69, 46}, {30, 46}},
        {"whole image", {0, 0}, {69, 0}, {69, 46}, {0, 46}},
    };
    for (const double density : {0.2, 0.4, 0.45, 0.55, 0.7}) {
        for (const bool polarity : {true, false}) {
            for (unsigned seed = 1; seed <= 3; ++seed) {
                TestBitmap bitmap(70, 47, polarity);
                // Seeded anew for each polarity, so both see the same picture and differ only in
                // how it is stored.
                std::mt19937 random(seed);
                std::bernoulli_distribution inked(density);
                for (int y = 0; y < 47; ++y) {
                    for (int x = 0; x < 70; ++x) {
                        bitmap.SetInk(x, y, inked(random));
                    }
                }
                for (const Cut& cut : cuts) {
                    SCOPED_TRACE(std::string(cut.name) + " density " + std::to_string(density) + " seed " +
                                 std::to_string(seed) + (polarity ? " polarity" : ""));
                    ExpectFilledRegionByPasses(bitmap.view, cut.p1, cut.p2, cut.p3, cut.p4);
                }
            }
        }
    }
}

// Cuts whose rows span one word, a word and a pixel, and several words, over paths the rows grow along at once
// (bars open to the top, a pocket open only to the bottom right) and over paths that wind down and up more often
// than a few sweeps of whole rows follow (walls with gaps at alternating ends, a spiral), under both polarities.
TEST(BitmapView, ExtractFilledRegionAgreesAcrossWordsAndWindingPaths) {
    struct Row {
        const char* name;
        int width, height;
        std::function<bool(int x, int y)> ink;
    };
    const auto bars = [](int x, int y) { return y > 3 && y < 40 && x % 7 < 3; };
    // A wall along the top (y = 6), a long one on the left down to y = 29 and a short one on the
    // right down to y = 19. The space between them is background that a path can enter only from
    // below or from the lower right.
    const auto pocket = [](int x, int y) {
        return (y == 6 && x >= 6 && x < 60) || (x == 6 && y >= 6 && y < 30) || (x == 60 && y >= 6 && y < 20);
    };
    // Walls every 4 columns, open at the bottom and the top in turn: one path down and up through them all.
    const auto walls = [](int x, int y) {
        if (x < 5 || x % 4 != 1) {
            return false;
        }
        // x = 5 gives x / 4 = 1, an odd number, so that wall starts at y = 5 and leaves a gap
        // above it. x = 9 gives 2, so that wall stops at y = 39 and the gap is below.
        return (x / 4) % 2 == 0 ? y < 40 : y > 4;
    };
    const auto spiral = [](int x, int y) {
        // Distance to the nearest edge of the 128 x 46 image, so equal values form nested
        // rectangles. Every fourth one, from 2 on, is a wall. Walls 2 to 18 have a one pixel gap
        // on the left side, at (2, 3) for the outermost; the innermost, 22, is a solid bar two
        // rows high.
        const int ring = std::min({x, y, 127 - x, 45 - y});
        return ring % 4 == 2 && !(ring < 20 && y == ring + 1 && x < ring + 3);
    };
    const auto noise = [](int x, int y) { return ((x * 7919 + y * 104729) ^ (x * y * 31)) % 5 < 2; };
    const Row rows[] = {
        {"one word of bars", 56, 44, bars},
        {"a word and a pixel of bars", 57, 44, bars},
        {"two words of bars", 120, 44, bars},
        {"three words of bars", 150, 44, bars},
        {"a pocket open to the bottom right", 66, 36, pocket},
        {"walls across two words", 100, 46, walls},
        {"walls across three words", 190, 46, walls},
        {"a spiral", 128, 46, spiral},
        {"noise across three words", 190, 46, noise},
    };
    for (const Row& row : rows) {
        for (const bool polarity : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (polarity ? " polarity" : ""));
            TestBitmap bitmap(row.width, row.height, polarity);
            for (int y = 0; y < row.height; ++y) {
                for (int x = 0; x < row.width; ++x) {
                    bitmap.SetInk(x, y, row.ink(x, y));
                }
            }
            const int r = row.width - 1;
            const int b = row.height - 1;
            // The whole image first, where the cut is clipped at the borders; the next call takes
            // a cut that starts at (3, 1), so its rows do not begin on a byte of the source.
            ExpectFilledRegionByPasses(bitmap.view, {0, 0}, {r, 0}, {r, b}, {0, b});
            ExpectFilledRegionByPasses(bitmap.view, {7, 5}, {r - 6, 6}, {r - 5, b - 4}, {8, b - 5});
        }
    }
}

// A refused call returns 1 and leaves both the corners and the region as they were. A corner has
// to lie on a pixel of the image, so x = 20 is already outside a width of 20. The 3 x 3 image is
// too small as well, while 4 x 4 is just large enough for a region with one inner pixel.
TEST(BitmapView, ExtractFilledRegionRefusesTinyOrOutsideRegions) {
    struct Row {
        const char* name;
        int width, height;
        IntPoint corner;
    };
    const Row rows[] = {
        {"1 x 1", 1, 1, {0, 0}},           {"2 x 2", 2, 2, {1, 1}},
        {"3 x 3", 3, 3, {2, 2}},           {"3 x 40", 3, 40, {1, 20}},
        {"40 x 1", 40, 1, {20, 0}},        {"corner beyond the right", 20, 20, {20, 5}},
        {"corner above", 20, 20, {5, -1}}, {"corner below", 20, 20, {5, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With the polarity set, 0x00 makes the whole image ink, so a refusal comes from the size
        // or the corner and not from a lack of ink.
        TestBitmap bitmap(row.width, row.height, true, 0x00);
        IntPoint p1(0, 0), p2 = row.corner, p3(0, 0), p4(0, 0);
        const IntPoint before = p2;
        OwnedBitmap region;
        EXPECT_EQ(BitmapExtractFilledRegion(bitmap.view, &region, p1, p2, p3, p4), 1);
        EXPECT_EQ(p2, before);
        EXPECT_TRUE(region.bits.empty());
    }
    // 4 x 4: a 3 x 3 view, written only within its rows.
    TestBitmap bitmap(4, 4, true, 0x00);
    IntPoint p1(0, 0), p2(3, 0), p3(3, 3), p4(0, 3);
    OwnedBitmap region;
    ASSERT_EQ(BitmapExtractFilledRegion(bitmap.view, &region, p1, p2, p3, p4), 0);
    EXPECT_EQ(region.view.bmWidth, 3);
    EXPECT_EQ(region.view.bmHeight, 3);
    // Three rows of 4 bytes. The single inner pixel (1, 1) is ink, while the outer pixels are
    // light although the source is ink throughout.
    EXPECT_EQ(region.bits.size(), 12u);
    EXPECT_TRUE(BitmapIsInk(region.view, 1, 1));
    EXPECT_FALSE(BitmapIsInk(region.view, 0, 0));
    EXPECT_FALSE(BitmapIsInk(region.view, 2, 2));
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
