#pragma once

#include <cstdint>
#include <vector>

namespace Solvaren {

// Fixed-capacity bit buffer, most significant bit first, with separate read and write cursors.
// Owned by one reader or encoder object; not for sharing between threads.
class BitStream {
public:
    BitStream() = default;
    explicit BitStream(int bits);
    virtual ~BitStream() = default;

    BitStream(const BitStream&) = default;
    BitStream& operator=(const BitStream&) = default;
    BitStream(BitStream&&) noexcept = default;
    BitStream& operator=(BitStream&&) noexcept = default;

    bool SetSizeInBits(int bits);
    bool SetSizeInBytes(int bytes);
    int GetLengthInBits() const { return m_highestWritten + 1; }
    int GetCapacityInBytes() const { return (m_lastBit + 1) / 8; }
    void SetLengthToCapacity() { m_highestWritten = m_lastBit; }

    bool SetWritePosition(int bit);
    bool SetReadPosition(int bit);
    bool SetPosition(int bit);

    bool PeekBits(int n, int* out) const;
    bool ReadBits(int n, int* out);
    bool ReadByteAt(int byteIndex, uint8_t* out) const;
    int GetBitsLeft() const;
    int GetReadPosition() const { return m_readCursor < 0 ? 0 : m_readCursor; }
    // Bits written so far by the cursor writes; the stream length is no measure right after sizing.
    int GetWritePosition() const { return m_writeCursor; }

    bool WriteBitAt(int bitIndex, bool value);
    bool WriteBit(bool value) { return WriteBitAt(m_writeCursor, value); }
    bool WriteBitsAt(int bitIndex, int n, int value);
    bool WriteByteAt(int byteIndex, uint8_t value);
    bool WriteBits(int n, int value);

    // The widest value a single read or write handles.
    static constexpr int kMaxBitsPerAccess = 32;

private:
    bool HasBuffer() const { return !m_buffer.empty(); }

    std::vector<uint8_t> m_buffer; // empty until the stream is sized
    int m_readCursor = 0;
    int m_writeCursor = 0;
    int m_lowestWritable = -1;
    int m_lowestReadable = -1;
    int m_lastBit = -1;
    int m_highestWritten = -1;
};

// The QR Code encoder's stream: a single-bit read on top of BitStream.
class QRBitStream : public BitStream {
public:
    using BitStream::BitStream;

    // Stores false in *out when no bit can be read.
    bool ReadBit(bool* out);
};

} // namespace Solvaren
