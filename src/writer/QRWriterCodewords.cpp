/*
 * Turns QR segments into the final codeword sequence of a symbol, data first and error correction
 * after it. QREncodeMessage drives the path: the segments are packed into a bit stream sized to
 * the data capacity, terminated and padded, read back as bytes, then split into blocks whose check
 * codewords are computed one block at a time. The block layout for a version and level decides
 * both the split and the interleaving order. Failures surface as an empty vector, so callers must
 * test for that before placing modules.
 */
#include "writer/QRWriterCodewords.h"

#include "core/ReedSolomon.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRModeTables.h"

#include <algorithm>
#include <cstddef>

namespace Solvaren {

namespace {

// Built on the first call and shared afterwards, so the generator and the division work in the
// same GF(256).
const ReedSolomon& Field() {
    static const ReedSolomon field(256, 0x11D);
    return field;
}

// Bits per value of a full group and of a short last group.
int ValueBits(int mode, bool last, int count) {
    switch (mode) {
    case kQRModeNumeric:
        // Only the final group can be short: 8 digits split 3, 3, 2 and take 10 + 10 + 7 bits.
        return last && count % 3 != 0 ? (count % 3 == 1 ? 4 : 7) : 10;
    case kQRModeAlphanumeric:
        return last && count % 2 != 0 ? 6 : 11;
    case kQRModeByte:
        return 8;
    default:
        return 13;
    }
}

// (x - a^0)(x - a^1)...(x - a^(e-1)), coefficients highest power first, the leading 1 included.
std::vector<int> Generator(int e) {
    const ReedSolomon& field = Field();
    std::vector<int> g{1};
    for (int i = 0; i < e; ++i) {
        std::vector<int> next(g.size() + 1, 0);
        for (std::size_t k = 0; k < g.size(); ++k) {
            // Multiplying by (x - a^i) adds g shifted up one power to g scaled by a^i; subtraction
            // is XOR in this field. For e = 2, {1} becomes {1, 1} and then {1, 3, 2}.
            next[k] ^= g[k];
            next[k + 1] ^= field.Multiply(g[k], field.Exp(i));
        }
        g.swap(next);
    }
    return g;
}

} // namespace

QRBlockLayout QRBlocksOf(int version, int level) {
    QRBlockLayout layout;
    if (version < 1 || version > 40 || level < 0 || level > 3)
        return layout;
    const auto& record = QRVersionRecords[static_cast<std::size_t>(version - 1)];
    // Each level takes 8 entries after the first 4 of the record, so a level mapped to slot 2
    // starts at entry 20.
    const std::size_t slot = 4 + 8 * static_cast<std::size_t>(kQRLevelSlot[level]);
    layout.checkPerBlock = record[slot + 3];
    layout.data1 = record[slot + 4];
    layout.blocks1 = record[slot + 5];
    layout.blocks2 = record[slot + 6];
    // Second-group blocks hold exactly one data codeword more; 0 marks an absent group.
    layout.data2 = layout.blocks2 > 0 ? layout.data1 + 1 : 0;
    return layout;
}

// On false the stream may already hold part of the segments, so its content must be dropped.
bool QRWriteDataBits(const std::vector<QRSegment>& segments, int version, int level, QRBitStream& stream) {
    const int capacity = QRDataCapacityBits(version, level);
    if (capacity <= 0 || !stream.SetSizeInBits(capacity) || !stream.SetWritePosition(0))
        return false;
    for (const QRSegment& segment : segments) {
        if (segment.values.size() < 2)
            return false;
        const int countBits = QRCountBits(version, segment.mode);
        // The count must fit its field: with 8 count bits, 255 passes and 256 is refused.
        if (segment.count >= (1 << countBits))
            return false;
        bool fits = stream.WriteBits(4, segment.values[0]) && stream.WriteBits(countBits, segment.count);
        // Data groups start at index 2; the count field is written from segment.count, not from
        // values[1].
        for (std::size_t k = 2; fits && k < segment.values.size(); ++k) {
            const bool last = k + 1 == segment.values.size();
            fits = stream.WriteBits(ValueBits(segment.mode, last, segment.count), segment.values[k]);
        }
        if (!fits)
            return false;
    }
    QRWriteTerminatorAndPadding(stream, capacity);
    return true;
}

void QRWriteTerminatorAndPadding(QRBitStream& stream, int capacityBits) {
    const int left = capacityBits - stream.GetWritePosition();
    if (left <= 0)
        return;
    // With 4 bits or fewer left, the terminator is cut to the room available and no padding
    // follows.
    if (left < 5) {
        stream.WriteBits(left, 0);
        return;
    }
    stream.WriteBits(4, 0);
    const int position = stream.GetWritePosition();
    // The outer modulo keeps an aligned position from gaining a whole zero byte: position 45 gets
    // 3 bits, 48 gets none.
    stream.WriteBits((8 - position % 8) % 8, 0);
    // The XOR flips pad between 0xEC and 0x11, starting with 0xEC.
    for (int pad = 0xEC; stream.GetWritePosition() + 8 <= capacityBits; pad ^= 0xEC ^ 0x11)
        stream.WriteBits(8, pad);
}

std::vector<uint8_t> QRCheckCodewords(const uint8_t* data, int k, int e) {
    std::vector<uint8_t> remainder(static_cast<std::size_t>(std::max(e, 0)), 0);
    if (e <= 0)
        return remainder;
    const ReedSolomon& field = Field();
    const std::vector<int> g = Generator(e);
    // Long division by the monic generator, the remainder register shifting one codeword per step.
    for (int i = 0; i < k; ++i) {
        // The factor cancels the leading term, which is why the loop below skips g[0] and uses g[j
        // + 1].
        const int factor = data[i] ^ remainder[0];
        std::move(remainder.begin() + 1, remainder.end(), remainder.begin());
        remainder.back() = 0;
        for (int j = 0; j < e; ++j)
            remainder[static_cast<std::size_t>(j)] ^= static_cast<uint8_t>(field.Multiply(factor, g[j + 1]));
    }
    return remainder;
}

std::vector<uint8_t> QRInterleaveCodewords(const std::vector<uint8_t>& data, int version, int level) {
    const QRBlockLayout layout = QRBlocksOf(version, level);
    const int blocks = layout.blocks1 + layout.blocks2;
    const int dataTotal = layout.blocks1 * layout.data1 + layout.blocks2 * layout.data2;
    if (blocks == 0 || static_cast<int>(data.size()) != dataTotal)
        return {};
    std::vector<int> starts;
    std::vector<int> sizes;
    std::vector<std::vector<uint8_t>> checks;
    int start = 0;
    for (int b = 0; b < blocks; ++b) {
        const int size = b < layout.blocks1 ? layout.data1 : layout.data2;
        starts.push_back(start);
        sizes.push_back(size);
        checks.push_back(QRCheckCodewords(data.data() + start, size, layout.checkPerBlock));
        start += size;
    }
    std::vector<uint8_t> message;
    message.reserve(static_cast<std::size_t>(dataTotal + blocks * layout.checkPerBlock));
    const int longest = std::max(layout.data1, layout.data2);
    for (int i = 0; i < longest; ++i) {
        for (int b = 0; b < blocks; ++b) {
            // Shorter blocks drop out of the last round: blocks {0, 1} and {2, 3, 4} come out as
            // 0, 2, 1, 3, 4.
            if (i < sizes[static_cast<std::size_t>(b)])
                message.push_back(data[static_cast<std::size_t>(starts[static_cast<std::size_t>(b)] + i)]);
        }
    }
    // Every block has the same number of check codewords, so no length test is needed here.
    for (int i = 0; i < layout.checkPerBlock; ++i) {
        for (const std::vector<uint8_t>& check : checks)
            message.push_back(check[static_cast<std::size_t>(i)]);
    }
    return message;
}

std::vector<uint8_t> QREncodeMessage(const std::vector<QRSegment>& segments, int version, int level) {
    QRBitStream stream;
    if (!QRWriteDataBits(segments, version, level, stream))
        return {};
    std::vector<uint8_t> data(static_cast<std::size_t>(QRDataCapacityBits(version, level) / 8));
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (!stream.ReadByteAt(static_cast<int>(i), &data[i]))
            return {};
    }
    return QRInterleaveCodewords(data, version, level);
}

} // namespace Solvaren
