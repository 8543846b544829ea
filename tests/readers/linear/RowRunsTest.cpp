#include "readers/linear/RowRuns.h"

#include "core/BitmapView.h"
#include "support/BitmapGrid.h"

#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

bool BitAt(const std::vector<uint8_t>& row, int64_t x) {
    return (row[static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
}

// Rows of random bits, every start and length, against a bit-by-bit count; the row is exactly as long as its
// bits, so a read past the last byte shows under the address sanitizer.
TEST(RowRuns, CountSetBitsAgreesWithBitByBit) {
    std::mt19937 random(11);
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{40}}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> row(bytes);
        for (uint8_t& b : row) {
            b = static_cast<uint8_t>(random());
        }
        const auto pixels = static_cast<int64_t>(8 * bytes);
        for (int64_t from = 0; from < pixels; ++from) {
            int64_t expected = 0;
            for (int64_t count = 0; from + count <= pixels; ++count) {
                ASSERT_EQ(CountSetBits(row.data(), pixels, from, count), expected)
                    << "from " << from << " count " << count;
                if (from + count < pixels) {
                    expected += BitAt(row, from + count) ? 1 : 0;
                }
            }
        }
    }
}

// Where assertions are compiled in, a count reaching one pixel past the width (into the padding bits of its last
// byte, inside the allocation) or before the row stops there.
TEST(RowRunsDeathTest, CountSetBitsAssertsItsSpan) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out of this build";
#else
    const std::vector<uint8_t> row(16);
    struct Row {
        const char* name;
        int64_t width;
        int64_t from;
        int64_t count;
    };
    const Row cases[] = {
        {"one past the width inside a byte", 10, 3, 8},
        {"one past the width after whole words", 100, 0, 101},
        {"before the row", 60, -1, 2},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH((void)CountSetBits(row.data(), c.width, c.from, c.count), "row bits counted outside the row");
    }
#endif
}

// Empty and full words, single bits at both ends, alternating patterns and random words: the inline sum agrees
// with the library count.
TEST(RowRuns, BitCountAgreesWithPopcount) {
    std::vector<uint64_t> words{0,
                                ~uint64_t{0},
                                1,
                                uint64_t{1} << 63,
                                0x5555555555555555u,
                                0xAAAAAAAAAAAAAAAAu,
                                0x00000000FFFFFFFFu,
                                0x8000000000000001u};
    std::mt19937_64 random(13);
    for (int i = 0; i < 1000; ++i) {
        words.push_back(random());
    }
    for (const uint64_t word : words) {
        ASSERT_EQ(BitCount(word), std::popcount(word)) << std::hex << word;
    }
}

// The pixel-by-pixel count the word-wise one replaces.
LineCount ReferenceCount(const tagBITMAP& image, PixelCursor cursor, const DirectionChain& chain, uint16_t bar,
                         int64_t limit, int64_t tolerance) {
    LineCount count;
    std::size_t position = 0;
    int64_t tested = 0;
    for (;;) {
        ++(cursor.IsBar(image, bar) ? count.bars : count.spaces);
        if (++tested >= limit) {
            count.end = LineCountEnd::kLimit;
            return count;
        }
        if (std::min(count.spaces, count.bars) > tolerance) {
            count.end = LineCountEnd::kCrossed;
            return count;
        }
        StepAlongChain(image, chain, position, cursor);
        if (!cursor.Inside(image)) {
            count.end = LineCountEnd::kLeftImage;
            return count;
        }
    }
}

// Pages of bars of random widths (and of plain noise), lines from many points at angles that give uniform row
// chains, row chains broken by diagonal steps, and columns, with limits and tolerances that end the count at
// each of its three ends: also where the limit and the crossing fall on the same pixel (the limit wins there),
// and at the ends of a 64-pixel row word.
TEST(RowRuns, CountAlongLineAgreesWithPixelSteps) {
    struct Page {
        std::string name;
        int longest;
    };
    const std::vector<Page> pages{{"noise", 1}, {"narrow bars", 4}, {"wide bars", 40}};
    std::mt19937 random(5);
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const int width = 203;
        const int height = 9;
        OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false);
        for (int y = 0; y < height; ++y) {
            int x = 0;
            bool ink = (random() & 1) != 0;
            while (x < width) {
                const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(page.longest));
                for (int i = x; i < std::min(x + length, width); ++i) {
                    Solvaren::Test::SetInk(image, i, y, ink);
                }
                x += length;
                ink = !ink;
            }
        }
        for (const double angle : {0.0, 3.14159265359, 0.02, 3.1, 0.3, 1.5707963268, 4.0}) {
            DirectionChain chain{};
            int octant = 0;
            int minor = 0;
            BuildDirectionChain(chain, octant, minor, angle);
            const RowStretches stretches = RowStretchesOf(chain);
            for (int y = 0; y < height; y += 4) {
                for (int x = 0; x < width; x += 3) {
                    PixelCursor cursor;
                    ASSERT_TRUE(cursor.Place(image.view, x, y));
                    for (const uint16_t bar : {uint16_t{0}, uint16_t{1}}) {
                        for (const int64_t limit : {0, 1, 11, 12, 13, 30, 63, 64, 65, 150, 1000}) {
                            for (const int64_t tolerance : {0, 5, 30, 31, 100}) {
                                const LineCount fast =
                                    CountAlongLine(image.view, cursor, chain, stretches, bar, limit, tolerance);
                                const LineCount slow = ReferenceCount(image.view, cursor, chain, bar, limit, tolerance);
                                ASSERT_EQ(fast.end, slow.end) << "angle " << angle << " at " << x << "," << y
                                                              << " limit " << limit << " tolerance " << tolerance;
                                ASSERT_EQ(fast.bars, slow.bars);
                                ASSERT_EQ(fast.spaces, slow.spaces);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Uniform chains of each code and chains with one other code at the first, an inner and the last ring position:
// the shifted comparison agrees with testing every code against the first.
TEST(RowRuns, UniformChainAgreesWithEveryCode) {
    for (uint8_t code = 0; code < 8; ++code) {
        for (const std::ptrdiff_t other :
             {std::ptrdiff_t{-1}, std::ptrdiff_t{0}, std::ptrdiff_t{1}, std::ptrdiff_t{kDirectionChainLength / 2},
              std::ptrdiff_t{kDirectionChainLength - 1}}) {
            SCOPED_TRACE(std::to_string(code) + " with another code at " + std::to_string(other));
            DirectionChain chain{};
            chain.fill(code);
            if (other >= 0) {
                chain[static_cast<std::size_t>(other)] = static_cast<uint8_t>((code + 1) % 8);
            }
            const bool uniform = std::all_of(chain.begin(), chain.end(), [&chain](uint8_t c) { return c == chain[0]; });
            EXPECT_EQ(IsUniformChain(chain), uniform);
            const RowWalk expected = uniform && chain[0] == kEast   ? RowWalk::kEast
                                     : uniform && chain[0] == kWest ? RowWalk::kWest
                                                                    : RowWalk::kNone;
            EXPECT_EQ(RowWalkOf(chain), expected);
        }
    }
}

// The memo gives every chain's own stretches: chains of many angles asked for in turns that keep some and evict
// others, and chains that differ from a kept one in a single code at the first, an inner or the last position.
// Each position's stretch against its definition, counted forward round the ring: chains built for angles, chains
// whose stretch wraps past the last entry or covers all of it but one code, and random chains of row and other
// codes.
TEST(RowRuns, StretchesAgreeWithForwardCount) {
    const auto forwardCount = [](const DirectionChain& chain, std::size_t p) {
        if (chain[p] != kEast && chain[p] != kWest) {
            return 0;
        }
        std::size_t k = 0;
        while (k < chain.size() && chain[(p + k) % chain.size()] == chain[p]) {
            ++k;
        }
        return static_cast<int>(k);
    };
    std::vector<std::pair<std::string, DirectionChain>> chains;
    for (const double angle : {0.0, 3.14159265359, 0.02, 3.1, 0.3, 1.5707963268, 4.0, 0.7853981634}) {
        DirectionChain chain{};
        int octant = 0;
        int minor = 0;
        BuildDirectionChain(chain, octant, minor, angle);
        chains.emplace_back("angle " + std::to_string(angle), chain);
    }
    DirectionChain wrapping{};
    wrapping.fill(kEast);
    wrapping[kDirectionChainLength / 2] = kNorthEast;
    chains.emplace_back("one break in the middle", wrapping);
    wrapping[kDirectionChainLength / 2] = kEast;
    wrapping[0] = kWest;
    chains.emplace_back("one other row code first", wrapping);
    wrapping[0] = kEast;
    wrapping[kDirectionChainLength - 1] = kSouthEast;
    chains.emplace_back("one break last", wrapping);
    std::mt19937 random(5);
    const uint8_t codes[] = {kEast, kWest, kNorthEast, kSouthWest};
    for (int round = 0; round < 20; ++round) {
        DirectionChain chain{};
        for (uint8_t& code : chain) {
            code = codes[random() % (round % 2 == 0 ? 2 : 4)];
        }
        chains.emplace_back("random " + std::to_string(round), chain);
    }
    for (const auto& [name, chain] : chains) {
        SCOPED_TRACE(name);
        const RowStretches stretches = RowStretchesOf(chain);
        for (std::size_t p = 0; p < chain.size(); ++p) {
            ASSERT_EQ(stretches[p], forwardCount(chain, p)) << "position " << p;
        }
    }
}

TEST(RowRuns, StretchesMemoAgreesWithEachChain) {
    std::vector<DirectionChain> chains;
    for (const double angle : {0.0, 3.14159265359, 0.02, 3.1, 0.3, 1.5707963268, 4.0, 0.7853981634}) {
        DirectionChain chain{};
        int octant = 0;
        int minor = 0;
        BuildDirectionChain(chain, octant, minor, angle);
        chains.push_back(chain);
    }
    for (const std::size_t at : {std::size_t{0}, kDirectionChainLength / 2, kDirectionChainLength - 1}) {
        DirectionChain changed = chains[2];
        changed[at] = changed[at] == kEast ? kNorthEast : kEast;
        chains.push_back(changed);
    }
    RowStretchesMemo memo;
    const std::size_t orders[][12] = {{0, 1, 0, 1, 2, 3, 4, 0, 1, 5, 6, 7},
                                      {2, 8, 2, 9, 2, 10, 8, 9, 10, 2, 2, 8},
                                      {7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3}};
    for (const auto& order : orders) {
        for (const std::size_t i : order) {
            SCOPED_TRACE("chain " + std::to_string(i));
            ASSERT_EQ(memo.Of(chains[i]), RowStretchesOf(chains[i]));
        }
    }
}

// The word-wise pixels of a chain walk against pixel steps with the cursor: every start of a page, chains of row
// stretches (long, short and none) and of every kind of step, areas cut on each side, taken a few bits at a time so
// that the word is topped up from every fill level, also where a stretch runs past the 64 bits it holds.
TEST(RowRuns, ChainBitsAgreeWithPixelSteps) {
    std::mt19937 random(41);
    const int width = 150;
    const int height = 11;
    OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Solvaren::Test::SetInk(image, x, y, random() % 3 == 0);
        }
    }
    struct Area {
        int64_t left;
        int64_t top;
        int64_t right;
        int64_t bottom;
    };
    const Area areas[] = {{0, 0, width - 1, height - 1}, {9, 2, width - 13, height - 3}};
    std::vector<DirectionChain> chains;
    for (const double angle :
         {0.0, 3.14159265359, 0.02, 3.1, 0.3, -0.4, 3.5, -2.9, 1.5707963268, 4.0, 0.7853981634}) {
        DirectionChain chain{};
        int octant = 0;
        int minor = 0;
        BuildDirectionChain(chain, octant, minor, angle);
        chains.push_back(chain);
    }
    // Rows broken by each diagonal code, the same way along the row or against it, and by two in a row.
    for (const uint8_t along : {kEast, kWest}) {
        for (const uint8_t diagonal : {kSouthEast, kNorthEast, kSouthWest, kNorthWest}) {
            DirectionChain chain{};
            chain.fill(along);
            for (std::size_t i = 3; i + 1 < chain.size(); i += 11) {
                chain[i] = diagonal;
                // Every other break is two steps long.
                if (i % 2 == 0) {
                    chain[i + 1] = diagonal;
                }
            }
            chains.push_back(chain);
        }
    }
    for (std::size_t c = 0; c < chains.size(); ++c) {
        const DirectionChain& chain = chains[c];
        const RowStretches stretches = RowStretchesOf(chain);
        for (const Area& area : areas) {
            for (int64_t y = area.top; y <= area.bottom; y += 3) {
                for (int64_t x = area.left; x <= area.right; x += 7) {
                    SCOPED_TRACE(::testing::Message() << "chain " << c << " from " << x << "," << y);
                    PixelCursor cursor;
                    ASSERT_TRUE(cursor.Place(image.view, x, y));
                    ChainBits bits(image.view, chain, stretches, area.left, area.top, area.right, area.bottom, cursor);
                    std::size_t position = 0;
                    uint64_t word = 0;
                    int64_t held = 0;
                    for (int64_t step = 0;; ++step) {
                        if (held == 0) {
                            bits.TopUp(word, held);
                        }
                        StepAlongChain(image.view, chain, position, cursor);
                        const bool inside = cursor.x >= area.left && cursor.x <= area.right && cursor.y >= area.top &&
                                            cursor.y <= area.bottom;
                        ASSERT_EQ(held > 0, inside) << "step " << step;
                        if (!inside) {
                            break;
                        }
                        ASSERT_EQ(word >> 63, cursor.RawBit(image.view) ? 1u : 0u) << "step " << step;
                        // Now and then only part of the word is taken before it is topped up.
                        const int64_t taken = random() % 4 == 0 ? held : 1;
                        if (taken == 1 && held < 64 && random() % 2 == 0) {
                            bits.TopUp(word, held);
                        }
                        word = taken >= 64 ? 0 : word << taken;
                        held -= taken;
                        for (int64_t k = 1; k < taken; ++k) {
                            StepAlongChain(image.view, chain, position, cursor);
                            ++step;
                        }
                    }
                }
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
