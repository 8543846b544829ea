/*
 * Turns the data bits of a QR symbol into value bytes and a list of where its segments start.
 * DecodeSegments resets the results, then reads a 4-bit mode and calls the decoder for it, until a
 * terminator or fewer than four bits are left. The decoders share one read position in codewords,
 * so a decoder that took too many or too few bits would spoil the next mode. The version must be
 * set beforehand, as it fixes the width of the character counts.
 */
#include "readers/qr/QRMatrix.h"
#include "readers/qr/QRModeTables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>

namespace Solvaren {

namespace {

// Mode indicators and the segment kinds they are listed as.
enum Mode : int {
    kModeTerminator = 0,
    kModeNumeric = 1,
    kModeAlphanumeric = 2,
    kModeStructuredAppend = 3,
    kModeByte = 4,
    kModeFnc1First = 5,
    kModeEci = 7,
    kModeKanji = 8,
    kModeFnc1Second = 9,
};

// Kinds are numbered apart from modes: byte mode 4 is listed as kind 3. DecodeSegments relies on 0
// meaning a mode it cannot decode, such as 6 or 10 to 15.
int SegmentKind(int mode) {
    switch (mode) {
    case kModeNumeric:
        return 1;
    case kModeAlphanumeric:
        return 2;
    case kModeByte:
        return 3;
    case kModeKanji:
        return 4;
    case kModeEci:
        return 5;
    case kModeFnc1First:
        return 6;
    case kModeFnc1Second:
        return 7;
    case kModeStructuredAppend:
        return 8;
    default:
        return 0;
    }
}

int CountBits(int version, int mode) {
    return QRCountBits(version, mode == kModeNumeric ? 0 : mode == kModeAlphanumeric ? 1 : mode == kModeByte ? 2 : 3);
}

constexpr const char* kAlphanumeric = QRAlphanumericCharacters;
constexpr char kGroupSeparator = 29;

} // namespace

// valueLength advances only with a stored byte, so it stops at value.size() when the room is used
// up.
void QRMatrix::AppendByte(uint8_t byte) {
    // Bytes beyond the value's room are dropped; decoding goes on.
    if (valueLength >= 0 && static_cast<std::size_t>(valueLength) < value.size()) {
        value[static_cast<std::size_t>(valueLength++)] = byte;
    }
}

// The flag carries a % over to the next character, since its meaning depends on what follows. With
// gs1 set, A%B becomes A, 29, B, while %%% gives one % and leaves another pending; the caller
// writes a separator for one pending at its segment's end.
void QRMatrix::AppendValueByte(char c, bool* percentPending) {
    if (!gs1) {
        AppendByte(static_cast<uint8_t>(c));
        return;
    }
    if (c == '%') {
        // Under FNC1 a % stands for GS, and %% for a single %.
        if (*percentPending) {
            AppendByte('%');
        }
        *percentPending = !*percentPending;
        return;
    }
    if (*percentPending) {
        AppendByte(kGroupSeparator);
        *percentPending = false;
    }
    AppendByte(static_cast<uint8_t>(c));
}

bool QRMatrix::ReadCount(int mode, int* count) {
    if (version < 1 || version > 40) {
        return false;
    }
    return codewords.ReadBits(CountBits(version, mode), count);
}

// Three digits share 10 bits, and a rest of two or one takes 7 or 4, so a count of 8 reads 10 + 10
// + 7 bits. Leading zeros survive: a group of 42 is written as 042.
bool QRMatrix::DecodeNumeric() {
    int count = 0;
    if (!ReadCount(kModeNumeric, &count)) {
        return false;
    }
    int v = 0;
    // Groups are not range-checked: 1000 .. 1023 give a first character past '9'.
    for (; count > 2; count -= 3) {
        if (!codewords.ReadBits(10, &v)) {
            return false;
        }
        AppendByte(static_cast<uint8_t>('0' + v / 100));
        AppendByte(static_cast<uint8_t>('0' + v % 100 / 10));
        AppendByte(static_cast<uint8_t>('0' + v % 10));
    }
    if (count == 2) {
        if (!codewords.ReadBits(7, &v)) {
            return false;
        }
        // Seven bits reach 127; the remainder keeps the tens digit within 0 to 9, so 105 is
        // written as 05.
        v %= 100;
        AppendByte(static_cast<uint8_t>('0' + v / 10));
        AppendByte(static_cast<uint8_t>('0' + v % 10));
    } else if (count == 1) {
        if (!codewords.ReadBits(4, &v)) {
            return false;
        }
        AppendByte(static_cast<uint8_t>('0' + v));
    }
    return true;
}

bool QRMatrix::DecodeAlphanumeric() {
    int count = 0;
    if (!ReadCount(kModeAlphanumeric, &count)) {
        return false;
    }
    bool percentPending = false;
    int v = 0;
    for (; count > 1; count -= 2) {
        // The largest valid pair is 44 * 45 + 44 = 2024, but 11 bits reach 2047; from 2025 on the
        // first index would be 45.
        if (!codewords.ReadBits(11, &v) || v / 45 >= 45) {
            return false;
        }
        AppendValueByte(kAlphanumeric[v / 45], &percentPending);
        AppendValueByte(kAlphanumeric[v % 45], &percentPending);
    }
    if (count == 1) {
        if (!codewords.ReadBits(6, &v)) {
            return false;
        }
        AppendValueByte(kAlphanumeric[v % 45], &percentPending);
    }
    if (gs1 && percentPending) {
        AppendByte(kGroupSeparator);
    }
    return true;
}

bool QRMatrix::DecodeByte() {
    int count = 0;
    if (!ReadCount(kModeByte, &count)) {
        return false;
    }
    bool percentPending = false;
    int v = 0;
    for (; count > 0; --count) {
        if (!codewords.ReadBits(8, &v)) {
            return false;
        }
        AppendValueByte(static_cast<char>(v), &percentPending);
    }
    if (gs1 && percentPending) {
        AppendByte(kGroupSeparator);
    }
    return true;
}

bool QRMatrix::DecodeKanji() {
    int count = 0;
    if (!ReadCount(kModeKanji, &count)) {
        return false;
    }
    int v = 0;
    // Each character takes 13 bits and gives two bytes. 5952 is 31 * 192, so 5951 still has lead
    // byte 0x9F, while 5952 gives 0xE0 0x40, past the gap between the ranges.
    for (; count > 0; --count) {
        if (!codewords.ReadBits(13, &v)) {
            return false;
        }
        // Back to the Shift JIS pair: the two ranges 0x8140.. and 0xE040.. were packed 192 to a lead byte.
        AppendByte(static_cast<uint8_t>(v < 5952 ? v / 192 + 0x81 : v / 192 + 0xC1));
        AppendByte(static_cast<uint8_t>(v % 192 + 0x40));
    }
    return true;
}

// The leading bits choose the length: 0 is followed by 7 bits, 10 by 14 and 110 by 21, while 111
// fails. The designator is only stored: the value's bytes are not converted here, and a later ECI
// segment replaces it.
bool QRMatrix::DecodeEci() {
    int bit = 0;
    if (!codewords.ReadBits(1, &bit)) {
        return false;
    }
    if (bit == 0) {
        return codewords.ReadBits(7, &eciDesignator);
    }
    if (!codewords.ReadBits(1, &bit)) {
        return false;
    }
    if (bit == 0) {
        return codewords.ReadBits(14, &eciDesignator);
    }
    if (!codewords.ReadBits(1, &bit) || bit != 0) {
        return false;
    }
    return codewords.ReadBits(21, &eciDesignator);
}

bool QRMatrix::DecodeStructuredAppend() {
    return codewords.ReadBits(4, &appendIndex) && codewords.ReadBits(4, &appendTotal) &&
           codewords.ReadBits(8, &appendParity);
}

// No bits follow this mode's indicator; DecodeSegments sets gs1, as it knows whether other data
// came before.
bool QRMatrix::DecodeFnc1First() {
    return true;
}

bool QRMatrix::DecodeFnc1Second() {
    return codewords.ReadBits(8, &applicationIndicator);
}

bool QRMatrix::DecodeSegments() {
    codewords.SetPosition(0);
    eciDesignator = 0;
    applicationIndicator = 0;
    // -1 marks a symbol without structured append, since 0 is a value the field itself can hold.
    appendIndex = -1;
    appendParity = -1;
    gs1 = false;
    valueLength = 0;
    segments.clear();
    bool first = true;
    // A failure inside a segment, exceptions included, fails the whole decoding: a cut value is no result.
    try {
        while (codewords.GetBitsLeft() >= 4) {
            int mode = 0;
            if (!codewords.ReadBits(4, &mode)) {
                return false;
            }
            if (mode == kModeTerminator) {
                return true;
            }
            const int kind = SegmentKind(mode);
            if (kind == 0) {
                return false;
            }
            // Recorded before decoding, so the start is the offset of the segment's first byte:
            // three digits followed by a byte segment give {0, 1} and {3, 3}.
            segments.push_back({valueLength, kind});
            bool ok = false;
            switch (mode) {
            case kModeNumeric:
                ok = DecodeNumeric();
                break;
            case kModeAlphanumeric:
                ok = DecodeAlphanumeric();
                break;
            case kModeByte:
                ok = DecodeByte();
                break;
            case kModeKanji:
                ok = DecodeKanji();
                break;
            case kModeEci:
                ok = DecodeEci();
                break;
            case kModeStructuredAppend:
                ok = DecodeStructuredAppend();
                break;
            case kModeFnc1First:
                ok = DecodeFnc1First();
                break;
            default:
                ok = DecodeFnc1Second();
                break;
            }
            if (!ok) {
                return false;
            }
            // FNC1 opens GS1 or AIM data only before any other data; numeric and ECI segments do not count.
            if (mode == kModeFnc1First || mode == kModeFnc1Second) {
                // FNC1 clears first as well, so a second one only caps the confidence at 50 and
                // leaves gs1 as it is.
                if (first) {
                    gs1 = true;
                } else {
                    confidence = std::min(confidence, 50);
                }
            }
            if (mode != kModeNumeric && mode != kModeEci) {
                first = false;
            }
        }
    } catch (const std::bad_alloc&) {
        // A value that could not be stored is no failed decoding: the read cannot go on.
        throw;
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace Solvaren
