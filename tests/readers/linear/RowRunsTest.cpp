#include "readers/linear/RowRuns.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

bool BitAt(const std::vector<uint8_t>& row, int64_t x) {
    return (row[static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
}

// Pixel by pixel, as a walk would count.
int64_t Reference(const std::vector<uint8_t>& row, int64_t x, bool bit, int64_t limit, bool west) {
    int64_t count = 0;
    while (count < limit && BitAt(row, west ? x - count : x + count) == bit) {
        ++count;
    }
    return count;
}

// Rows of long and short runs, counted from every pixel, in both directions, for both bit values and limits that
// end inside a byte, on a byte or word boundary and at the row's end.
TEST(RowRuns, CountEqualBitsAgreesWithPixelSteps) {
    std::mt19937 random(7);
    for (const int longest : {3, 12, 200}) {
        SCOPED_TRACE(longest);
        std::vector<uint8_t> row(64, 0);
        int64_t x = 0;
        bool bit = false;
        while (x < 512) {
            const int64_t length = 1 + static_cast<int64_t>(random() % static_cast<unsigned>(longest));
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
                const int64_t room = west ? from + 1 : 512 - from;
                for (const int64_t limit : {int64_t{1}, int64_t{7}, int64_t{8}, int64_t{64}, int64_t{65}, room}) {
                    if (limit > room) {
                        continue;
                    }
                    for (const bool value : {false, true}) {
                        ASSERT_EQ(CountEqualBits(row.data(), from, value, limit, west),
                                  Reference(row, from, value, limit, west))
                            << "from " << from << (west ? " west" : " east") << " limit " << limit << " bit " << value;
                    }
                }
            }
        }
    }
}

} // namespace
