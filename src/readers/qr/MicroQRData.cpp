/*
 * Decodes the corrected data codewords of a Micro QR symbol into its output bytes.
 * DecodeMicroQRData loads them into a bit stream, then alternates between testing for the end and
 * reading a mode and its segment. The segment decoders share the stream position and append to the
 * symbol's output, so segments must be read in order. Segment layouts depend on the version,
 * through the width of the mode and count fields.
 */
#include "readers/qr/MicroQRSymbol.h"
#include "readers/qr/QRModeTables.h"

#include <cstddef>

namespace Solvaren {

namespace {

// The widths of 0 are not reached from DecodeMicroQRData, because smaller versions have too few
// mode bits to name the modes they lack.
int CountBitsOf(int version, int mode) {
    const auto& row = MicroQRCountBitsTable[static_cast<std::size_t>(version - 1)];
    switch (mode) {
    case 0:
        return row.numeric;
    case 1:
        return row.alphanumeric;
    case 2:
        return row.byte;
    default:
        return row.kanji;
    }
}

} // namespace

bool MicroQRSymbol::AppendOutputByte(int byte) {
    // A full output drops the byte; the segment decoders ignore the result and read on.
    if (outputLength >= kMicroQROutputCapacity) {
        return false;
    }
    output[static_cast<std::size_t>(outputLength++)] = static_cast<uint8_t>(byte);
    return true;
}

bool MicroQRSymbol::AtMicroQREnd(BitStream& bits) const {
    int value = 0;
    // The full terminator is 3, 5, 7 or 9 zero bits for versions 1 to 4.
    if (bits.PeekBits(2 * version + 1, &value) && value == 0) {
        return true;
    }
    const int left = bits.GetBitsLeft();
    // Near the end of the data the terminator may be cut short, so a remainder of zeros alone also
    // ends it.
    if (left > 0 && bits.PeekBits(left, &value) && value == 0) {
        return true;
    }
    if (left <= 7) {
        return false;
    }
    // Pad codewords end the data only after some output, since the same bits can open a segment:
    // in M4, 0x11 begins with mode 0, numeric.
    return bits.PeekBits(8, &value) && (value == 0xEC || value == 0x11) && outputLength > 0;
}

bool MicroQRSymbol::DecodeNumericSegment(BitStream& bits) {
    int count = 0;
    if (!bits.ReadBits(CountBitsOf(version, 0), &count)) {
        return false;
    }
    int v = 0;
    // Three digits take 10 bits, a remaining pair 7 and a single digit 4, so a count of 8 reads 27
    // bits. Leading zeros are kept: 45 gives 045.
    for (; count > 2; count -= 3) {
        if (!bits.ReadBits(10, &v)) {
            return false;
        }
        AppendOutputByte('0' + v / 100);
        AppendOutputByte('0' + (v % 100) / 10);
        AppendOutputByte('0' + v % 10);
    }
    if (count == 2) {
        if (!bits.ReadBits(7, &v)) {
            return false;
        }
        AppendOutputByte('0' + (v % 100) / 10);
        AppendOutputByte('0' + v % 10);
    } else if (count == 1) {
        if (!bits.ReadBits(4, &v)) {
            return false;
        }
        AppendOutputByte('0' + v);
    }
    return true;
}

bool MicroQRSymbol::DecodeAlphanumericSegment(BitStream& bits) {
    int count = 0;
    if (!bits.ReadBits(CountBitsOf(version, 1), &count)) {
        return false;
    }
    int v = 0;
    for (; count > 1; count -= 2) {
        // Two characters are packed as first * 45 + second: 462 gives indexes 10 and 12. Eleven
        // bits reach 2047, so values from 2025 up would index past the 45 characters and are
        // refused.
        if (!bits.ReadBits(11, &v) || v / 45 >= 45) {
            return false;
        }
        AppendOutputByte(QRAlphanumericCharacters[v / 45]);
        AppendOutputByte(QRAlphanumericCharacters[v % 45]);
    }
    if (count == 1) {
        if (!bits.ReadBits(6, &v)) {
            return false;
        }
        AppendOutputByte(QRAlphanumericCharacters[v % 45]);
    }
    return true;
}

bool MicroQRSymbol::DecodeByteSegment(BitStream& bits) {
    int count = 0;
    if (!bits.ReadBits(CountBitsOf(version, 2), &count)) {
        return false;
    }
    int v = 0;
    for (; count > 0; --count) {
        if (!bits.ReadBits(8, &v)) {
            return false;
        }
        AppendOutputByte(v);
    }
    return true;
}

bool MicroQRSymbol::DecodeKanjiSegment(BitStream& bits) {
    int count = 0;
    if (!bits.ReadBits(CountBitsOf(version, 3), &count)) {
        return false;
    }
    int a = 0;
    for (; count > 0; --count) {
        if (!bits.ReadBits(13, &a)) {
            return false;
        }
        // Undoes the Shift JIS packing: 3487 is 18 * 192 + 31, giving 0x121F, and adding 0x8140
        // makes 0x935F. From 0x1F00 on the larger offset skips the lead bytes 0xA0 to 0xDF.
        int x = (a / 192) * 256 + a % 192;
        x += x < 0x1F00 ? 0x8140 : 0xC140;
        AppendOutputByte((x >> 8) & 0xFF);
        AppendOutputByte(x & 0xFF);
    }
    return true;
}

// codewords must hold the symbol's full data count. On false, output may already contain bytes
// from earlier segments; on true it may be empty, when the data starts with a terminator.
bool DecodeMicroQRData(MicroQRSymbol& symbol, const uint8_t* codewords) {
    symbol.outputLength = 0;
    if (symbol.version < 1 || symbol.version > 4 || symbol.symbolNumber < 0 || symbol.symbolNumber > 7 ||
        codewords == nullptr) {
        return false;
    }
    const int data = MicroQRSymbolTable[static_cast<std::size_t>(symbol.symbolNumber)].dataCodewords;
    BitStream bits;
    // M3-M's 4-bit codeword adds only its four data bits after the eight whole bytes.
    const bool halfBits = symbol.symbolNumber == 4;
    // M3-M has 9 data codewords, so 8 * 8 + 4 = 68 bits. M1 and M3-L go in as whole bytes, the low
    // half of their last one included.
    if (!(halfBits ? bits.SetSizeInBits((data - 1) * 8 + 4) : bits.SetSizeInBytes(data))) {
        return false;
    }
    const int whole = halfBits ? data - 1 : data;
    for (int k = 0; k < whole; ++k) {
        bits.WriteByteAt(k, codewords[k]);
    }
    if (halfBits) {
        for (int b = 0; b < 4; ++b) {
            // Takes bits 7 to 4, where ReadMicroQRCodewords puts the half codeword.
            bits.WriteBitAt(whole * 8 + b, ((codewords[whole] >> (7 - b)) & 1) != 0);
        }
    }
    bits.SetPosition(0);
    while (true) {
        // Three bits or fewer cannot hold another character, so they end the data whatever their
        // value.
        if (bits.GetBitsLeft() <= 3 || symbol.AtMicroQREnd(bits)) {
            return true;
        }
        int mode = 0;
        // The mode field has version - 1 bits: M1 has none and stays at mode 0, numeric, while
        // M4's three bits can also give 4 to 7, which are refused.
        if (!bits.ReadBits(symbol.version - 1, &mode) || mode > 3) {
            return false;
        }
        bool ok = false;
        switch (mode) {
        case 0:
            ok = symbol.DecodeNumericSegment(bits);
            break;
        case 1:
            ok = symbol.DecodeAlphanumericSegment(bits);
            break;
        case 2:
            ok = symbol.DecodeByteSegment(bits);
            break;
        default:
            ok = symbol.DecodeKanjiSegment(bits);
            break;
        }
        if (!ok) {
            return false;
        }
    }
}

} // namespace Solvaren
