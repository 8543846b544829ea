/*
 * Checks the path from QR segments to the finished codeword message: segments are written to a bit
 * stream, closed with a terminator and padding, then cut into blocks whose data and check
 * codewords are interleaved. Small cases compare against fixed bytes. A sweep over versions 1 to
 * 40 and levels 0 to 3 undoes the interleaving and hands the blocks to the Reed-Solomon decoder.
 * Capacity and block layout must agree on the number of data codewords, because the interleaver
 * returns nothing for a wrong count.
 */
#include "writer/QRWriterCodewords.h"

#include "core/ReedSolomon.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Reads whole bytes by index, so the stream's write position plays no part. A failed read is
// reported but does not stop the loop; capacityBits is expected to be a multiple of 8.
std::vector<uint8_t> Codewords(QRBitStream& stream, int capacityBits) {
    std::vector<uint8_t> out(static_cast<std::size_t>(capacityBits / 8));
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(stream.ReadByteAt(static_cast<int>(i), &out[i]));
    return out;
}

// The bits add up as 4 for the mode, 9 for the count and 61 for five pairs and a single, 74 in
// all. The terminator makes 78, zeros fill up to 80, and the three codewords left of 13 are the
// pads EC 11 EC.
TEST(QRWriterCodewords, HelloWorldAtQ) {
    const uint8_t text[] = "HELLO WORLD";
    QRBitStream stream;
    ASSERT_TRUE(QRWriteDataBits(QRSegmentText(text, 11), 1, 2, stream));
    const std::vector<uint8_t> data = Codewords(stream, 104);
    const std::vector<uint8_t> expected{0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43, 0x40, 0xEC, 0x11, 0xEC};
    EXPECT_EQ(data, expected);
    const std::vector<uint8_t> check{0xA8, 0x48, 0x16, 0x52, 0xD9, 0x36, 0x9C, 0x00, 0x2E, 0x0F, 0xB4, 0x7A, 0x10};
    EXPECT_EQ(QRCheckCodewords(data.data(), 13, 13), check);
    // Version 1 at level 2 has a single block, so interleaving leaves the 13 data codewords in
    // order with the 13 checks behind them.
    std::vector<uint8_t> message = expected;
    message.insert(message.end(), check.begin(), check.end());
    EXPECT_EQ(QRInterleaveCodewords(data, 1, 2), message);
}

TEST(QRWriterCodewords, TerminatorAndPadding) {
    struct Case {
        const char* name;
        int written;
        int capacity;
        std::vector<uint8_t> tail; // the codewords from written / 8 on
    };
    // Ones are written as data so that the zeros of the terminator and fill stand out. With 99
    // bits, byte 12 starts with three ones, and the terminator and one fill bit make it 0xE0.
    const std::vector<Case> cases = {
        {"four bits short: terminator of four", 100, 104, {0xF0}},
        {"one bit short: terminator of one", 103, 104, {0xFE}},
        {"exact: nothing", 104, 104, {}},
        {"45 bits: terminator to 49, zeros to 56, then pads",
         45,
         104,
         {0xF8, 0x00, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}},
        {"five bits short: terminator and fill, no pad", 99, 104, {0xE0}},
        {"on a boundary: terminator byte then pads", 40, 72, {0x00, 0xEC, 0x11, 0xEC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRBitStream stream;
        // The size is set to the full capacity first and the position put back to 0, so that the
        // bits written next count from the start of the symbol's data.
        ASSERT_TRUE(stream.SetSizeInBits(c.capacity));
        ASSERT_TRUE(stream.SetWritePosition(0));
        for (int i = 0; i < c.written; ++i)
            ASSERT_TRUE(stream.WriteBit(true));
        QRWriteTerminatorAndPadding(stream, c.capacity);
        EXPECT_EQ(stream.GetWritePosition(), c.capacity);
        const std::vector<uint8_t> all = Codewords(stream, c.capacity);
        // The tail starts at the byte holding the first bit after the data. For 45 bits that is
        // byte 5, whose five ones and three zeros give 0xF8.
        EXPECT_EQ(std::vector<uint8_t>(all.begin() + c.written / 8, all.end()), c.tail);
    }
}

TEST(QRWriterCodewords, SegmentsThatDoNotFitAreRefused) {
    const std::vector<uint8_t> text(20, 'a'); // 4 + 8 + 160 bits against 152
    QRBitStream stream;
    EXPECT_FALSE(QRWriteDataBits(QRSegmentText(text.data(), 20), 1, 0, stream));
    // 17 bytes need 4 + 8 + 136 = 148 bits and fit into 152. The stream is the one from the
    // refused call, so a refusal must leave it usable.
    EXPECT_TRUE(QRWriteDataBits(QRSegmentText(text.data(), 17), 1, 0, stream));
    EXPECT_FALSE(QRWriteDataBits(QRSegmentText(text.data(), 1), 0, 0, stream));
    EXPECT_FALSE(QRWriteDataBits(QRSegmentText(text.data(), 1), 1, 4, stream));
}

// The layout fields run in the order blocks, data per block, the same two for the second group,
// then checks per block. Version 5 at level 2 gives 2 * 15 + 2 * 16 = 62 data and 4 * 18 = 72
// check codewords. An out-of-range version or level must give the default layout.
TEST(QRWriterCodewords, BlockLayouts) {
    struct Case {
        int version;
        int level;
        QRBlockLayout layout;
    };
    const std::vector<Case> cases = {
        {1, 0, {1, 19, 0, 0, 7}},
        {1, 3, {1, 9, 0, 0, 17}},
        {5, 2, {2, 15, 2, 16, 18}},
        {5, 3, {2, 11, 2, 12, 22}},
        {40, 0, {19, 118, 6, 119, 30}},
        {40, 3, {20, 15, 61, 16, 30}},
        {0, 0, {}},
        {41, 0, {}},
        {1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << '-' << c.level);
        const QRBlockLayout layout = QRBlocksOf(c.version, c.level);
        EXPECT_EQ(layout.blocks1, c.layout.blocks1);
        EXPECT_EQ(layout.data1, c.layout.data1);
        EXPECT_EQ(layout.blocks2, c.layout.blocks2);
        EXPECT_EQ(layout.data2, c.layout.data2);
        EXPECT_EQ(layout.checkPerBlock, c.layout.checkPerBlock);
    }
}

// Every version and level: the interleaved message splits back into blocks that the reader's codec finds
// clean and whose data runs are the input in order.
TEST(QRWriterCodewords, EveryBlockPassesTheReadersCorrection) {
    // A fixed seed makes mt19937 give the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(53);
    ReedSolomon8Bit codec(256, 0x11D);
    for (int version = 1; version <= 40; ++version) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(testing::Message() << version << '-' << level);
            const QRBlockLayout layout = QRBlocksOf(version, level);
            std::vector<uint8_t> data(static_cast<std::size_t>(QRDataCapacityBits(version, level) / 8));
            for (uint8_t& byte : data)
                byte = static_cast<uint8_t>(random());
            if (version == 3)
                std::fill(data.begin(), data.end(), 0); // an all-zero block gives zero checks
            ASSERT_EQ(static_cast<int>(data.size()), layout.blocks1 * layout.data1 + layout.blocks2 * layout.data2);
            const std::vector<uint8_t> message = QRInterleaveCodewords(data, version, level);
            const int blocks = layout.blocks1 + layout.blocks2;
            const int e = layout.checkPerBlock;
            ASSERT_EQ(message.size(), data.size() + static_cast<std::size_t>(blocks * e));
            std::vector<std::vector<uint8_t>> split(static_cast<std::size_t>(blocks));
            std::size_t next = 0;
            // Undoes the interleaving one round at a time, taking codeword i of each block that
            // has one. At version 5, level 2, rounds 0 to 14 serve four blocks and round 15 only
            // the two longer ones. Both limits are tested because data2 is 0 when there is no
            // second group.
            for (int i = 0; i < layout.data2 || i < layout.data1; ++i) {
                for (int b = 0; b < blocks; ++b) {
                    if (i < (b < layout.blocks1 ? layout.data1 : layout.data2))
                        split[static_cast<std::size_t>(b)].push_back(message[next++]);
                }
            }
            // Check codewords follow all the data, and both groups have the same number of them,
            // so no block is skipped.
            for (int i = 0; i < e; ++i) {
                for (auto& block : split)
                    block.push_back(message[next++]);
            }
            std::vector<uint8_t> joined;
            for (auto& block : split) {
                const int k = static_cast<int>(block.size()) - e;
                joined.insert(joined.end(), block.begin(), block.begin() + k);
                // Correct repairs in place, so it works on a copy and the block stays as the
                // reference.
                std::vector<uint8_t> copy = block;
                EXPECT_EQ(codec.Correct(copy.data(), static_cast<int>(copy.size()), e - 1), 0);
                EXPECT_EQ(copy, block);
                // A damaged block is found and mended: the checks are not just any bytes.
                copy[0] ^= 0x5A;
                copy[copy.size() - 1] ^= 0x01;
                // The return value is 0 for a mended block as well as for an undamaged one, so
                // only the comparison with the block proves the repair.
                EXPECT_EQ(codec.Correct(copy.data(), static_cast<int>(copy.size()), e - 1), 0);
                EXPECT_EQ(copy, block);
            }
            EXPECT_EQ(joined, data);
        }
    }
}

// Version 1 at level 2 takes exactly 13 data codewords: 12 are refused, and version 0 has no
// layout at all. The right count gives 13 data and 13 check codewords.
TEST(QRWriterCodewords, WrongDataCountGivesNothing) {
    EXPECT_TRUE(QRInterleaveCodewords(std::vector<uint8_t>(12), 1, 2).empty());
    EXPECT_TRUE(QRInterleaveCodewords(std::vector<uint8_t>(13), 0, 2).empty());
    EXPECT_EQ(QRInterleaveCodewords(std::vector<uint8_t>(13), 1, 2).size(), 26u);
}

}} // namespace
} // namespace Solvaren
