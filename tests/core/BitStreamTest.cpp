/*
 * Pins down the behaviour of a bit stream with a fixed capacity, separate read and write cursors
 * and a readable length that grows with the highest bit written. Table tests set up a stream,
 * place a cursor, run one call and compare the return value, the output and the state left behind.
 * Reads are bounded by the readable length, writes by the capacity, and the two fail differently:
 * a read does nothing, whereas a write may store the bits that fit. The last test runs random
 * operations on the stream and on BitModel side by side and compares them after each step.
 */
#include "core/BitStream.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BitStream;
using Solvaren::QRBitStream;

// A stream of the given capacity holding the bytes, written through WriteByteAt.
BitStream StreamOf(const std::vector<uint8_t>& bytes, int capacityBits) {
    BitStream stream(capacityBits);
    // Writing by index also carries the write cursor along, so a later WriteBits continues after
    // the last byte, while the read cursor stays at 0. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_TRUE(stream.WriteByteAt(static_cast<int>(i), bytes[i]));
    return stream;
}

// Holds a factory rather than a stream, so the table can be built first and each row still starts
// from a new stream.
struct ReadCase {
    std::string name;
    std::function<BitStream()> make;
    int cursor;
    bool consume; // ReadBits rather than PeekBits
    int n;
    bool ok;
    int value;
    int cursorAfter;
};

// Bits are read from the most significant end, and a read succeeds only if cursor plus count stays
// within the readable length.
TEST(BitStream, ReadsAndPeeks) {
    const auto a50f = [] { return StreamOf({0xA5, 0x0F}, 16); };
    const auto fresh16 = [] { return BitStream(16); };
    const auto ten = [] {
        BitStream s(16);
        EXPECT_TRUE(s.WriteBits(10, 0x3FF));
        return s;
    };
    // 0xA50F is 1010 0101 0000 1111, so eight bits from cursor 4 are 0101 0000, or 0x50. Thirteen
    // bits from there would end at 17, one past the 16 written, and the cursor stays where it was.
    const std::vector<ReadCase> cases = {
        {"peek 4 at cursor 4 leaves the cursor", a50f, 4, false, 4, true, 0x5, 4},
        {"read 8 at cursor 4 moves the cursor to 12", a50f, 4, true, 8, true, 0x50, 12},
        {"read across two bytes from 0", a50f, 0, true, 16, true, 0xA50F, 16},
        {"read 0 bits gives 0 and keeps the cursor", a50f, 4, true, 0, true, 0, 4},
        {"read 33 bits fails", a50f, 0, true, 33, false, -7, 0},
        {"read -1 bits fails", a50f, 0, true, -1, false, -7, 0},
        {"read past the written bits fails", a50f, 4, true, 13, false, -7, 4},
        {"read up to the last written bit", a50f, 4, true, 12, true, 0x50F, 16},
        {"fresh stream: one zero bit is readable", fresh16, 0, true, 1, true, 0, 1},
        {"fresh stream: two bits are not", fresh16, 0, true, 2, false, -7, 0},
        {"ten written, cursor 9: one bit left", ten, 9, true, 1, true, 1, 10},
        {"ten written, cursor 9: two bits fail", ten, 9, true, 2, false, -7, 9},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        BitStream stream = row.make();
        ASSERT_TRUE(stream.SetReadPosition(row.cursor));
        // No successful row yields -7, so finding it afterwards means the output was not touched.
        int value = -7;
        const bool ok = row.consume ? stream.ReadBits(row.n, &value) : stream.PeekBits(row.n, &value);
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(value, row.value); // failed reads leave the output alone
        EXPECT_EQ(stream.GetReadPosition(), row.cursorAfter);
    }
}

// A full 32-bit read puts the first bit into the sign bit of the int, hence the unsigned
// comparison. The following 8-bit read shows that the cursor advanced by exactly 32.
TEST(BitStream, ThirtyTwoBitReadKeepsTheTopBit) {
    BitStream stream = StreamOf({0x80, 0x00, 0x00, 0x01, 0xFF}, 40);
    ASSERT_TRUE(stream.SetReadPosition(0));
    int value = 0;
    ASSERT_TRUE(stream.ReadBits(32, &value));
    EXPECT_EQ(static_cast<uint32_t>(value), 0x80000001u);
    ASSERT_TRUE(stream.ReadBits(8, &value));
    EXPECT_EQ(value, 0xFF);
}

// Length is the highest written index plus one, and that index starts at 0, so a sized stream
// reports one readable bit before any write. Bits left is the length minus the read cursor.
TEST(BitStream, LengthsAndBitsLeft) {
    struct Row {
        std::string name;
        int capacity;
        int written; // bits of ones written from 0
        int cursor;
        int length;
        int bitsLeft;
    };
    const std::vector<Row> rows = {
        {"fresh 16-bit stream", 16, 0, 0, 1, 1},       {"ten written, cursor 9", 16, 10, 9, 10, 1},
        {"ten written, cursor 10", 16, 10, 10, 10, 0}, {"ten written, cursor 0", 16, 10, 0, 10, 10},
        {"full 13-bit stream", 13, 13, 12, 13, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream(row.capacity);
        for (int i = 0; i < row.written; ++i)
            ASSERT_TRUE(stream.WriteBit(true));
        // SetReadPosition accepts only 0 up to length - 1. Cursor 10 with ten bits written is a
        // valid state, but just reading can reach it.
        if (row.cursor <= stream.GetLengthInBits() - 1) {
            ASSERT_TRUE(stream.SetReadPosition(row.cursor));
        } else {
            // The read cursor cannot be placed past the written bits; walk it there instead.
            int bits = 0;
            ASSERT_TRUE(stream.ReadBits(row.cursor, &bits));
        }
        EXPECT_EQ(stream.GetLengthInBits(), row.length);
        EXPECT_EQ(stream.GetBitsLeft(), row.bitsLeft);
    }
    // Without a size there is not even the one initial bit, which tells an unsized stream apart
    // from a fresh one.
    BitStream empty;
    EXPECT_EQ(empty.GetLengthInBits(), 0);
    EXPECT_EQ(empty.GetBitsLeft(), 0);
    EXPECT_EQ(empty.GetCapacityInBytes(), 0);
}

// The byte capacity counts whole bytes only and rounds down, so 7 bits report 0 bytes although the
// stream has a size and one readable bit.
TEST(BitStream, Sizing) {
    struct Row {
        std::string name;
        int bits;
        int capacityBytes;
    };
    const std::vector<Row> rows = {
        {"13 bits truncate to 1 byte", 13, 1},
        {"16 bits", 16, 2},
        {"7 bits give no whole byte", 7, 0},
        {"1 bit", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream;
        ASSERT_TRUE(stream.SetSizeInBits(row.bits));
        EXPECT_EQ(stream.GetCapacityInBytes(), row.capacityBytes);
        EXPECT_EQ(stream.GetLengthInBits(), 1);
    }
}

// Both sizing calls reject zero and negative counts before they touch the buffer, so the byte
// written earlier can still be read.
TEST(BitStream, ResizingToZeroFailsAndKeepsTheContents) {
    for (const int bad : {0, -1, INT_MIN}) {
        SCOPED_TRACE(bad);
        BitStream stream = StreamOf({0xA5}, 16);
        EXPECT_FALSE(stream.SetSizeInBits(bad));
        EXPECT_FALSE(stream.SetSizeInBytes(bad));
        int value = 0;
        ASSERT_TRUE(stream.SetReadPosition(0));
        ASSERT_TRUE(stream.ReadBits(8, &value));
        EXPECT_EQ(value, 0xA5);
        EXPECT_EQ(stream.GetCapacityInBytes(), 2);
    }
}

// The requested size is compared with the written length, not with the capacity. Here 16 bits are
// written in a 24-bit stream, so asking for 16 changes nothing and the buffer, the cursor and the
// 3-byte capacity survive.
TEST(BitStream, ResizingToTheWrittenLengthKeepsEverything) {
    BitStream stream = StreamOf({0xA5, 0x0F}, 24);
    ASSERT_TRUE(stream.SetReadPosition(4));
    ASSERT_TRUE(stream.SetSizeInBits(16));
    EXPECT_EQ(stream.GetCapacityInBytes(), 3); // the old buffer stays
    EXPECT_EQ(stream.GetReadPosition(), 4);
    int value = 0;
    ASSERT_TRUE(stream.ReadBits(12, &value));
    EXPECT_EQ(value, 0x50F);

    // Any other size starts afresh.
    ASSERT_TRUE(stream.SetSizeInBits(17));
    // Length 1 and cursor 0 are the state of a new stream; the cursor stood at 16 after the read
    // above, so it really was reset.
    EXPECT_EQ(stream.GetLengthInBits(), 1);
    EXPECT_EQ(stream.GetReadPosition(), 0);
    ASSERT_TRUE(stream.PeekBits(1, &value));
    EXPECT_EQ(value, 0);
}

TEST(BitStream, SizingInBytesRefusesOverflowingCounts) {
    BitStream stream;
    EXPECT_FALSE(stream.SetSizeInBytes(INT_MAX));
    // INT_MAX / 8 + 1 is 2^28, and times 8 that is 2^31, the first byte count whose number of bits
    // no longer fits in an int.
    EXPECT_FALSE(stream.SetSizeInBytes(INT_MAX / 8 + 1));
    EXPECT_EQ(stream.GetLengthInBits(), 0);
    ASSERT_TRUE(stream.SetSizeInBytes(3));
    EXPECT_EQ(stream.GetCapacityInBytes(), 3);
}

// Even a peek of 0 bits fails here, though it succeeds on a sized stream, so the missing size is
// refused regardless of the count. Outputs keep their old values.
TEST(BitStream, UnsizedStreamRefusesEverything) {
    BitStream stream;
    int value = -7;
    uint8_t byte = 7;
    EXPECT_FALSE(stream.PeekBits(0, &value));
    EXPECT_FALSE(stream.ReadBits(1, &value));
    EXPECT_FALSE(stream.ReadByteAt(0, &byte));
    EXPECT_FALSE(stream.WriteBit(true));
    EXPECT_FALSE(stream.WriteBitAt(0, true));
    EXPECT_FALSE(stream.WriteBits(3, 5));
    EXPECT_FALSE(stream.WriteByteAt(0, 0xFF));
    EXPECT_FALSE(stream.SetPosition(0));
    EXPECT_EQ(value, -7);
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(stream.GetLengthInBits(), 0);
}

// A count above 32 is refused as a whole, but running into the end of the capacity keeps the bits
// that fitted and then returns false. Counts of zero or less succeed without writing.
TEST(BitStream, Writes) {
    struct Row {
        std::string name;
        int capacity;
        std::function<bool(BitStream&)> write;
        bool ok;
        int length;   // readable bits afterwards
        int expected; // those bits read from 0
    };
    // 0xABC is 1010 1011 1100; its first ten bits are 0x2AF, which equals 0xABC >> 2. Byte 1 of a
    // 13-bit stream covers bits 8 to 12, so five ones remain, 0x1F. Clearing bit 3 of 0xFF gives
    // 1110 1111, or 0xEF, as bit 0 is the most significant.
    const std::vector<Row> rows = {
        {"12 bits of 0xABC into 10 bits write the first 10", 10, [](BitStream& s) { return s.WriteBits(12, 0xABC); },
         false, 10, 0xABC >> 2},
        {"WriteBitsAt stops at the end too", 10, [](BitStream& s) { return s.WriteBitsAt(4, 8, 0xFF); }, false, 10,
         0x3F},
        {"n = 0 writes nothing", 10, [](BitStream& s) { return s.WriteBits(0, 0xFF); }, true, 1, 0},
        {"negative n writes nothing", 10, [](BitStream& s) { return s.WriteBitsAt(0, -3, 0xFF); }, true, 1, 0},
        {"only the low n bits count", 16, [](BitStream& s) { return s.WriteBits(4, 0x7F5); }, true, 4, 0x5},
        {"32 bits with the sign bit", 32, [](BitStream& s) { return s.WriteBits(32, INT_MIN | 1); }, true, 32,
         INT_MIN | 1},
        {"33 bits are refused with nothing written", 40, [](BitStream& s) { return s.WriteBits(33, -1); }, false, 1, 0},
        {"WriteBitsAt with 40 bits is refused", 48, [](BitStream& s) { return s.WriteBitsAt(0, 40, -1); }, false, 1, 0},
        {"WriteByteAt of the last whole byte", 16, [](BitStream& s) { return s.WriteByteAt(1, 0xC3); }, true, 16,
         0x00C3},
        {"WriteByteAt past a 13-bit stream writes 5 bits", 13, [](BitStream& s) { return s.WriteByteAt(1, 0xFF); },
         false, 13, 0x1F},
        {"WriteBitAt clears a bit", 8, [](BitStream& s) { return s.WriteBits(8, 0xFF) && s.WriteBitAt(3, false); },
         true, 8, 0xEF},
        {"a clear write still extends the length", 8, [](BitStream& s) { return s.WriteBitAt(6, false); }, true, 7, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BitStream stream(row.capacity);
        EXPECT_EQ(row.write(stream), row.ok);
        ASSERT_EQ(stream.GetLengthInBits(), row.length);
        ASSERT_TRUE(stream.SetReadPosition(0));
        int value = 0;
        // Reading the whole length in one call works because no row leaves more than 32 readable
        // bits.
        ASSERT_TRUE(stream.ReadBits(row.length, &value));
        EXPECT_EQ(value, row.expected);
    }
}

// From position 6 only four of the eight ones fit, in bits 6 to 9, and the write cursor ends at
// 10.
TEST(BitStream, FailedWriteLeavesTheCursorAfterTheLastGoodBit) {
    BitStream stream(10);
    ASSERT_TRUE(stream.SetWritePosition(6));
    EXPECT_FALSE(stream.WriteBits(8, 0xFF));
    EXPECT_FALSE(stream.WriteBit(true)); // the cursor stands at 10, past the capacity
    ASSERT_TRUE(stream.SetWritePosition(9));
    EXPECT_TRUE(stream.WriteBit(false));
    int value = 0;
    ASSERT_TRUE(stream.PeekBits(10, &value));
    // Bit 9 was cleared again, which leaves 00 0000 1110. Bits 0 to 5 were never written but read
    // as zero, since bit 9 raised the readable length over them.
    EXPECT_EQ(value, 0x00E);
}

// The write cursor may go anywhere within the capacity, the read cursor only onto readable bits.
// SetPosition tries both and returns true only if both moved.
TEST(BitStream, Positioning) {
    BitStream stream(16);
    ASSERT_TRUE(stream.WriteBits(6, 0x2D));
    // Beyond the written bits but within the capacity: only the write cursor moves.
    ASSERT_TRUE(stream.SetReadPosition(2));
    EXPECT_FALSE(stream.SetPosition(10));
    EXPECT_EQ(stream.GetReadPosition(), 2);
    // The failed SetPosition still moved the write cursor to 10, so this bit lands at index 10 and
    // the length becomes 11, with bits 6 to 9 read as zeros.
    ASSERT_TRUE(stream.WriteBit(true));
    EXPECT_EQ(stream.GetLengthInBits(), 11);

    struct Row {
        std::string name;
        int bit;
        bool write;
        bool read;
    };
    const std::vector<Row> rows = {
        {"on a written bit", 3, true, true},        {"the last written bit", 10, true, true},
        {"past the written bits", 11, true, false}, {"the last bit of the capacity", 15, true, false},
        {"past the capacity", 16, false, false},    {"negative", -1, false, false},
        {"INT_MAX", INT_MAX, false, false},         {"INT_MIN", INT_MIN, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works on a copy, because a successful call moves a cursor and would otherwise
        // influence the next row.
        BitStream copy = stream;
        EXPECT_EQ(copy.SetWritePosition(row.bit), row.write);
        EXPECT_EQ(copy.SetReadPosition(row.bit), row.read);
        copy = stream;
        EXPECT_EQ(copy.SetPosition(row.bit), row.write && row.read);
    }
}

// Raises the readable length without writing anything. Before the call a read of 20 bits would
// fail, as just one bit is readable; afterwards the untouched bits come back as zeros.
TEST(BitStream, SetLengthToCapacityMakesEveryBitReadable) {
    BitStream stream(20);
    EXPECT_EQ(stream.GetLengthInBits(), 1);
    stream.SetLengthToCapacity();
    EXPECT_EQ(stream.GetLengthInBits(), 20);
    EXPECT_EQ(stream.GetBitsLeft(), 20);
    int value = -1;
    ASSERT_TRUE(stream.ReadBits(20, &value));
    EXPECT_EQ(value, 0);
}

// A byte can be read only if all eight of its bits are within the readable length. With 20 bits
// written, byte 2 would need bit 23 and is refused even though the capacity has room for it.
TEST(BitStream, ReadByteAt) {
    BitStream stream = StreamOf({0x12, 0x34}, 24);
    ASSERT_TRUE(stream.WriteBits(4, 0xF)); // a partial third byte is not a whole byte
    struct Row {
        std::string name;
        int index;
        bool ok;
        uint8_t value;
    };
    const std::vector<Row> rows = {
        {"first", 0, true, 0x12},      {"second", 1, true, 0x34},         {"partial third", 2, false, 0xEE},
        {"negative", -1, false, 0xEE}, {"INT_MAX", INT_MAX, false, 0xEE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t value = 0xEE;
        EXPECT_EQ(stream.ReadByteAt(row.index, &value), row.ok);
        EXPECT_EQ(value, row.value);
    }
    // Access by index leaves the read cursor alone.
    EXPECT_EQ(stream.GetReadPosition(), 0);
}

TEST(BitStream, QRBitStreamReadBit) {
    QRBitStream stream(8);
    ASSERT_TRUE(stream.WriteBits(2, 0x2));
    bool bit = false;
    ASSERT_TRUE(stream.ReadBit(&bit));
    EXPECT_TRUE(bit);
    ASSERT_TRUE(stream.ReadBit(&bit));
    EXPECT_FALSE(bit);
    // Set to true first, so that the false stored by the failing read can be told apart from the
    // false read before it.
    bit = true;
    EXPECT_FALSE(stream.ReadBit(&bit));
    EXPECT_FALSE(bit); // a failed read stores false
}

// Hostile counts and positions: every call must stay inside the buffer.
TEST(BitStream, HostileCountsAndPositions) {
    for (int n = -5; n <= 40; ++n) {
        SCOPED_TRACE(n);
        BitStream stream(64);
        const bool writeOk = stream.WriteBits(n, -1);
        EXPECT_EQ(writeOk, n <= 32);
        // For 1 to 32 the length equals the count; below that nothing is written and above it the
        // call is refused, so both leave the initial length of 1.
        const int written = n <= 0 ? 1 : (n <= 32 ? n : 1);
        EXPECT_EQ(stream.GetLengthInBits(), written);
        int value = 0;
        ASSERT_TRUE(stream.SetReadPosition(0));
        // Reads and writes differ for negative counts: a write of -1 bits succeeds and does
        // nothing, a read of -1 bits fails.
        EXPECT_EQ(stream.ReadBits(n, &value), n >= 0 && n <= written);
        // The positions are chosen so that careless arithmetic overflows: INT_MAX - 31 plus 32
        // bits passes INT_MAX, and INT_MAX as a byte index overflows once multiplied by 8.
        for (const int position : {INT_MAX, INT_MAX - 1, INT_MAX - 31, INT_MAX / 8, INT_MIN, INT_MIN + 1}) {
            // With a count of zero or less no bit is touched, so the position is not judged and
            // the call succeeds.
            EXPECT_EQ(stream.WriteBitsAt(position, n, -1), n <= 0);
            EXPECT_FALSE(stream.WriteByteAt(position, 0xFF));
            EXPECT_FALSE(stream.WriteBitAt(position, true));
            EXPECT_FALSE(stream.SetReadPosition(position));
            EXPECT_FALSE(stream.SetWritePosition(position));
            // A null output is acceptable here only because a refused read does not store
            // anything.
            EXPECT_FALSE(stream.ReadByteAt(position, nullptr));
        }
        EXPECT_EQ(stream.GetLengthInBits(), written);
    }
}

// A plain model of the stream: one bool per bit of the capacity.
struct BitModel {
    // Takes a capacity of at least 1, the smallest the random test draws, and starts with all bits
    // zero, as a sized stream does.
    explicit BitModel(int capacity) : bits(static_cast<size_t>(capacity), false) {}

    bool Peek(int n, int* out) const {
        // The read cursor may stand at highest + 1, where only a count of 0 succeeds. All checks
        // come before the output is stored, so a failure leaves it unchanged.
        if (n < 0 || n > 32 || readCursor + n > highest + 1)
            return false;
        uint32_t value = 0;
        for (int k = 0; k < n; ++k)
            value = (value << 1) | (bits[static_cast<size_t>(readCursor + k)] ? 1u : 0u);
        *out = static_cast<int>(value);
        return true;
    }
    bool WriteAt(int index, int n, int value) {
        // Tested before the loop, so that an oversized count writes nothing. A negative count
        // skips the loop and returns true.
        if (n > 32)
            return false;
        for (int k = 0; k < n; ++k) {
            const int at = index + k;
            // Bits stored before the end was reached stay, and highest and writeCursor already
            // reflect them when false is returned.
            if (at < 0 || at >= static_cast<int>(bits.size()))
                return false;
            // Takes the highest of the n bits first: for n = 4 and value 5 the shifts 3, 2, 1, 0
            // give 0, 1, 0, 1. The unsigned cast keeps the shift well defined in meaning for
            // negative values.
            bits[static_cast<size_t>(at)] = ((static_cast<uint32_t>(value) >> (n - 1 - k)) & 1u) != 0;
            highest = std::max(highest, at);
            writeCursor = at + 1;
        }
        return true;
    }

    std::vector<bool> bits;
    // Starts at 0 although nothing is written, which makes bit 0 readable from the beginning.
    int highest = 0;
    int readCursor = 0;
    // Can equal the capacity after the last bit is written; the next write then fails in WriteAt.
    int writeCursor = 0;
};

TEST(BitStream, RandomOperationsAgreeWithABitModel) {
    // The fixed seed repeats the same engine sequence on each run, so a failing round and step can
    // be found again.
    std::mt19937 random(20240515);
    for (int round = 0; round < 200; ++round) {
        // Capacities that are no multiple of 8 are included, so writes also end inside a partial
        // last byte.
        const int capacity = std::uniform_int_distribution<int>(1, 300)(random);
        BitStream stream(capacity);
        BitModel model(capacity);
        for (int step = 0; step < 200; ++step) {
            const int op = std::uniform_int_distribution<int>(0, 7)(random);
            // Counts from -2 to 34 reach both refused ends as well as the full 32 bits, and
            // positions run three past either end of the capacity.
            const int n = std::uniform_int_distribution<int>(-2, 34)(random);
            const int value = static_cast<int>(random());
            const int position = std::uniform_int_distribution<int>(-3, capacity + 3)(random);
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " op " << op << " n " << n
                                            << " position " << position);
            int got = -7;
            int want = -7;
            switch (op) {
            case 0:
                // The model uses its own write cursor, so a cursor left wrong by an earlier call
                // shows up as a later mismatch.
                ASSERT_EQ(stream.WriteBits(n, value), model.WriteAt(model.writeCursor, n, value));
                break;
            case 1:
                ASSERT_EQ(stream.WriteBitsAt(position, n, value), model.WriteAt(position, n, value));
                break;
            case 2:
                ASSERT_EQ(stream.PeekBits(n, &got), model.Peek(n, &want));
                ASSERT_EQ(got, want);
                break;
            case 3: {
                // The model peeks first and its cursor moves only on success, matching a read that
                // fails without side effects.
                const bool ok = model.Peek(n, &want);
                ASSERT_EQ(stream.ReadBits(n, &got), ok);
                ASSERT_EQ(got, want);
                if (ok)
                    model.readCursor += n;
                break;
            }
            // The two cursors are updated independently, because a SetPosition that returns false
            // may still have moved the write cursor.
            case 4: {
                const bool writeOk = position >= 0 && position < capacity;
                const bool readOk = position >= 0 && position <= model.highest;
                ASSERT_EQ(stream.SetPosition(position), writeOk && readOk);
                if (writeOk)
                    model.writeCursor = position;
                if (readOk)
                    model.readCursor = position;
                break;
            }
            case 5: {
                const bool readOk = position >= 0 && position <= model.highest;
                ASSERT_EQ(stream.SetReadPosition(position), readOk);
                if (readOk)
                    model.readCursor = position;
                break;
            }
            // A negative position is passed on undivided, since -1 / 8 is 0 in C++ and would name
            // a valid byte. For capacity 13 and position 9 the byte is 1: bits 8 to 12 are stored
            // and the result is false.
            case 7: {
                // Whole bytes are stored at once, a byte crossing the end bit by bit: both as eight bit writes.
                const int byte = position < 0 ? position : position / 8;
                ASSERT_EQ(stream.WriteByteAt(byte, static_cast<uint8_t>(value)),
                          model.WriteAt(byte * 8, 8, value & 0xFF));
                break;
            }
            // Takes operation 6, a single bit at the write cursor.
            default: {
                const bool on = (value & 1) != 0;
                ASSERT_EQ(stream.WriteBit(on), model.WriteAt(model.writeCursor, 1, on ? 1 : 0));
                break;
            }
            }
            // Compared after each step, so a difference is reported at the operation that caused
            // it rather than at some later read.
            ASSERT_EQ(stream.GetLengthInBits(), model.highest + 1);
            ASSERT_EQ(stream.GetReadPosition(), model.readCursor);
            ASSERT_EQ(stream.GetBitsLeft(), std::max(0, model.highest - model.readCursor + 1));
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
