/*
 * Stores bits most significant first in a byte buffer, with separate cursors for reading and
 * writing. The stream is sized first, then written, then read: writes may go up to the last sized
 * bit, reads only up to the highest bit written so far. The functions that can refuse report it by
 * returning false. A write of several bits that fails midway keeps the bits already stored.
 */
#include "core/BitStream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>

namespace Solvaren {

namespace {

// Low bits of a byte still unread when the cursor stands at bit (7 - index) of it.
constexpr std::array<uint8_t, 8> kLowBitMasks{0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};

// Bit 0 is the top bit of a byte: bit 10 is the third bit of byte 1 and gives 0x20.
constexpr uint8_t BitMask(int bit) {
    return static_cast<uint8_t>(0x80u >> (bit % 8));
}

} // namespace

BitStream::BitStream(int bits) {
    SetSizeInBits(bits);
}

bool BitStream::SetSizeInBits(int bits) {
    if (bits <= 0)
        return false;
    // Callers size the stream once more to the length already written; the contents must survive that.
    if (bits == m_highestWritten + 1)
        return true;
    // Rounds up without adding to bits first, which could overflow near INT_MAX; 9 bits take 2
    // bytes. The new buffer is complete before the swap, so a failed allocation leaves the stream
    // as it was.
    const int bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0);
    m_buffer.swap(buffer);
    m_readCursor = 0;
    m_writeCursor = 0;
    m_lowestWritable = 0;
    m_lowestReadable = 0;
    // The limit is the requested bit count, not the rounded buffer size, so spare bits of the last
    // byte cannot be written.
    m_lastBit = bits - 1;
    m_highestWritten = 0;
    return true;
}

bool BitStream::SetSizeInBytes(int bytes) {
    // The upper bound keeps bytes * 8 within int.
    if (bytes <= 0 || bytes > INT_MAX / 8)
        return false;
    return SetSizeInBits(bytes * 8);
}

bool BitStream::SetWritePosition(int bit) {
    if (!HasBuffer() || bit < m_lowestWritable || bit > m_lastBit)
        return false;
    m_writeCursor = bit;
    return true;
}

bool BitStream::SetReadPosition(int bit) {
    if (!HasBuffer() || bit < m_lowestReadable || bit > m_highestWritten)
        return false;
    m_readCursor = bit;
    return true;
}

bool BitStream::SetPosition(int bit) {
    // Both moves are tried even if the first is refused, so one cursor may have moved when the
    // result is false.
    const bool writeMoved = SetWritePosition(bit);
    const bool readMoved = SetReadPosition(bit);
    return writeMoved && readMoved;
}

bool BitStream::PeekBits(int n, int* out) const {
    if (out == nullptr || n > kMaxBitsPerAccess || n < 0 || !HasBuffer() || m_readCursor < m_lowestReadable)
        return false;
    // Summed in 64 bits so that a cursor near INT_MAX cannot wrap round and pass the check.
    if (static_cast<int64_t>(m_readCursor) + n > static_cast<int64_t>(m_highestWritten) + 1)
        return false;
    uint32_t result = 0;
    int wanted = n;
    size_t byteIndex = static_cast<size_t>(m_readCursor / 8);
    int held = 8 - m_readCursor % 8; // bits of the current byte at or after the cursor
    uint32_t current = m_buffer[byteIndex] & kLowBitMasks[7 - m_readCursor % 8];
    // Takes the rest of each byte until the last one, then only its top bits. With the cursor at 5
    // and n = 6, the first byte gives its low 3 bits and the second is shifted right by 5 for the
    // other 3.
    while (wanted > held) {
        result = (result << held) | current;
        wanted -= held;
        current = m_buffer[++byteIndex];
        held = 8;
    }
    if (wanted > 0)
        result = (result << wanted) | (current >> (held - wanted));
    *out = static_cast<int>(result);
    return true;
}

bool BitStream::ReadBits(int n, int* out) {
    if (!PeekBits(n, out))
        return false;
    // The cursor moves only after a successful peek, so a refused read can be retried with fewer
    // bits.
    m_readCursor += n;
    return true;
}

bool BitStream::ReadByteAt(int byteIndex, uint8_t* out) const {
    // Only completely written bytes qualify: after 12 written bits, byte 0 can be read and byte 1
    // cannot. The read cursor plays no part.
    if (out == nullptr || !HasBuffer() || byteIndex < 0 || byteIndex >= (m_highestWritten + 1) / 8)
        return false;
    *out = m_buffer[static_cast<size_t>(byteIndex)];
    return true;
}

int BitStream::GetBitsLeft() const {
    if (m_highestWritten < 0 || m_readCursor > m_highestWritten)
        return 0;
    return m_highestWritten - m_readCursor + 1;
}

bool BitStream::WriteBitAt(int bitIndex, bool value) {
    if (!HasBuffer() || bitIndex < m_lowestWritable || bitIndex > m_lastBit)
        return false;
    uint8_t& byte = m_buffer[static_cast<size_t>(bitIndex / 8)];
    if (value)
        byte = static_cast<uint8_t>(byte | BitMask(bitIndex));
    else
        byte = static_cast<uint8_t>(byte & ~BitMask(bitIndex));
    // Rewriting an earlier bit keeps the written length, though the write cursor still moves to
    // just behind that bit.
    if (bitIndex > m_highestWritten)
        m_highestWritten = bitIndex;
    m_writeCursor = bitIndex + 1;
    return true;
}

bool BitStream::WriteBitsAt(int bitIndex, int n, int value) {
    // A wider value cannot come from an int; refuse it before anything is written.
    if (n > kMaxBitsPerAccess)
        return false;
    const auto bits = static_cast<uint32_t>(value);
    // The highest of the n bits goes first: n = 3 with value 5 stores 1, 0, 1.
    for (int k = 0; k < n; ++k) {
        const int64_t index = static_cast<int64_t>(bitIndex) + k;
        if (index > INT_MAX || !WriteBitAt(static_cast<int>(index), ((bits >> (n - 1 - k)) & 1u) != 0))
            return false;
    }
    return true;
}

bool BitStream::WriteByteAt(int byteIndex, uint8_t value) {
    const int64_t bitIndex = static_cast<int64_t>(byteIndex) * 8;
    if (bitIndex < INT_MIN || bitIndex > INT_MAX)
        return false;
    // A byte wholly inside the writable bits is stored at once, leaving what its eight bit writes would: the QR
    // reader writes every data codeword this way on each attempt.
    if (HasBuffer() && bitIndex >= m_lowestWritable && bitIndex + 7 <= m_lastBit) {
        m_buffer[static_cast<size_t>(bitIndex / 8)] = value;
        m_highestWritten = std::max(m_highestWritten, static_cast<int>(bitIndex + 7));
        m_writeCursor = static_cast<int>(bitIndex + 8);
        return true;
    }
    // Reached when the byte is not wholly writable. In a 12-bit stream, byte 1 stores its top 4
    // bits and then reports failure.
    return WriteBitsAt(static_cast<int>(bitIndex), 8, value);
}

bool BitStream::WriteBits(int n, int value) {
    if (n > kMaxBitsPerAccess)
        return false;
    const auto bits = static_cast<uint32_t>(value);
    for (int k = 0; k < n; ++k) {
        if (!WriteBit(((bits >> (n - 1 - k)) & 1u) != 0))
            return false;
    }
    return true;
}

// A null out still consumes the bit, which allows skipping. On failure a non-null out receives
// false, so the return value is what tells a 0 bit from the end of the data.
bool QRBitStream::ReadBit(bool* out) {
    int bit = 0;
    const bool ok = ReadBits(1, &bit);
    if (out != nullptr)
        *out = ok && bit == 1;
    return ok;
}

} // namespace Solvaren
