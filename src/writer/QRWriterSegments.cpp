/*
 * Cuts a text into runs of numeric, alphanumeric, byte or kanji data, packs each run into the
 * integer groups of a QR segment, and finds the smallest symbol version with room for a number of
 * bits. QRSegmentText walks the text once: RunEnd tells where the run in hand ends and which mode
 * comes next, and MakeSegment turns the run into values. The look-ahead is greedy, so a finished
 * run is not reconsidered. The size functions keep no state; estimates and capacities are both in
 * bits, so they compare directly.
 */
#include "writer/QRWriterSegments.h"

#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRModeTables.h"

#include <cstddef>

namespace Solvaren {

namespace {

constexpr int kModeIndicators[4] = {1, 2, 4, 8};

bool IsAlphanumeric(uint8_t c) {
    return QRAlphanumericValue(c) >= 0;
}

bool KanjiPairAt(const uint8_t* text, int length, int i) {
    return i + 1 < length && QRIsKanjiPair(text[i], text[i + 1]);
}

// The length test comes first, so a window that would pass the end of the text fails without being
// read.
bool AllOf(const uint8_t* text, int length, int i, int n, bool (*test)(uint8_t)) {
    if (n > length - i)
        return false;
    for (int k = 0; k < n; ++k) {
        if (!test(text[i + k]))
            return false;
    }
    return true;
}

// The mode a run of another class hands over to at i: letters before kanji before bytes.
int NextModeAfter(const uint8_t* text, int length, int i, bool digitsFirst) {
    if (digitsFirst && QRIsDigit(text[i]))
        return kQRModeNumeric;
    if (IsAlphanumeric(text[i]))
        return kQRModeAlphanumeric;
    if (!digitsFirst && KanjiPairAt(text, length, i))
        return kQRModeKanji;
    return kQRModeByte;
}

// End (exclusive) of the run of `mode` starting at s, and the mode that follows it.
int RunEnd(const uint8_t* text, int length, int mode, int s, int* next) {
    // At the end of the text *next stays as the caller set it, which has no effect since the
    // caller's loop stops there.
    switch (mode) {
    case kQRModeNumeric: {
        int i = s;
        while (i < length && QRIsDigit(text[i]))
            ++i;
        if (i < length)
            *next = NextModeAfter(text, length, i, false);
        return i;
    }
    case kQRModeAlphanumeric:
        for (int i = s; i < length; ++i) {
            // Twelve digits in a row still count as alphanumeric text; from thirteen on they open
            // a numeric segment.
            if (AllOf(text, length, i, 13, QRIsDigit)) {
                *next = kQRModeNumeric;
                return i;
            }
            if (!IsAlphanumeric(text[i])) {
                *next = KanjiPairAt(text, length, i) ? kQRModeKanji : kQRModeByte;
                return i;
            }
        }
        return length;
    case kQRModeByte:
        for (int i = s; i < length; ++i) {
            // Digits are alphanumeric too, so this test must precede the next one, or twelve
            // digits would leave as alphanumeric. No branch here leads to kanji: a pair met inside
            // a byte run stays two bytes.
            if (AllOf(text, length, i, 7, QRIsDigit)) {
                *next = kQRModeNumeric;
                return i;
            }
            if (AllOf(text, length, i, 12, IsAlphanumeric)) {
                *next = kQRModeAlphanumeric;
                return i;
            }
        }
        return length;
    default: {
        // Whole pairs only: a byte left after the last pair starts a segment of its own class.
        int i = s + 2;
        while (i + 1 < length && QRIsKanjiPair(text[i], text[i + 1]))
            i += 2;
        if (i < length)
            *next = NextModeAfter(text, length, i, true);
        return i;
    }
    }
}

QRSegment MakeSegment(const uint8_t* text, int mode, int s, int e) {
    QRSegment segment;
    segment.mode = mode;
    const int n = e - s;
    segment.count = mode == kQRModeKanji ? n / 2 : n;
    segment.values.reserve(static_cast<std::size_t>(n) + 2);
    segment.values.push_back(kModeIndicators[mode]);
    segment.values.push_back(segment.count);
    switch (mode) {
    case kQRModeNumeric:
        // "12345" becomes 123 and 45. The length of a group is not stored, and "007" becomes a
        // plain 7, so it has to be derived from count.
        for (int i = s; i < e; i += 3) {
            int value = 0;
            for (int k = i; k < e && k < i + 3; ++k)
                value = value * 10 + (text[k] - '0');
            segment.values.push_back(value);
        }
        break;
    case kQRModeAlphanumeric:
        for (int i = s; i < e; i += 2) {
            const int first = QRAlphanumericValue(text[i]);
            segment.values.push_back(i + 1 < e ? 45 * first + QRAlphanumericValue(text[i + 1]) : first);
        }
        break;
    case kQRModeByte:
        for (int i = s; i < e; ++i)
            segment.values.push_back(text[i]);
        break;
    default:
        for (int i = s; i + 1 < e; i += 2) {
            int v = text[i] * 256 + text[i + 1];
            // 0x8260 less 0x8140 is 0x0120, which packs to 1 * 0xC0 + 0x20 = 224. The second byte
            // is at least 0x40, so the subtraction borrows nothing from the first. The top pair
            // 0xEBBF gives 8191, the most 13 bits hold.
            v -= v <= 0x9FFC ? 0x8140 : 0xC140;
            segment.values.push_back((v >> 8) * 0xC0 + (v & 0xFF));
        }
        break;
    }
    return segment;
}

} // namespace

bool QRIsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

int QRAlphanumericValue(uint8_t c) {
    for (int v = 0; v < 45; ++v) {
        if (static_cast<uint8_t>(QRAlphanumericCharacters[v]) == c)
            return v;
    }
    return -1;
}

bool QRIsKanjiPair(uint8_t a, uint8_t b) {
    if (b < 0x40 || b > 0xFC || b == 0x7F)
        return false;
    const int v = a * 256 + b;
    return (v >= 0x8140 && v <= 0x9FFC) || (v >= 0xE040 && v <= 0xEBBF);
}

std::vector<QRSegment> QRSegmentText(const uint8_t* text, int length) {
    std::vector<QRSegment> segments;
    if (text == nullptr || length <= 0)
        return segments;
    int mode = KanjiPairAt(text, length, 0) ? kQRModeKanji
               : QRIsDigit(text[0])         ? kQRModeNumeric
               : IsAlphanumeric(text[0])    ? kQRModeAlphanumeric
                                            : kQRModeByte;
    int s = 0;
    // The mode in hand fits the bytes at s, so RunEnd moves on by at least one byte and the loop
    // ends.
    while (s < length) {
        int next = mode;
        const int e = RunEnd(text, length, mode, s, &next);
        segments.push_back(MakeSegment(text, mode, s, e));
        s = e;
        mode = next;
    }
    return segments;
}

int QREstimateSegmentBits(const QRSegment& segment) {
    const int n = segment.count;
    int bits = 0;
    switch (segment.mode) {
    case kQRModeNumeric:
        bits = 4 + 14 + 10 * (n / 3) + (n % 3 == 0 ? 0 : n % 3 == 1 ? 4 : 7);
        break;
    case kQRModeAlphanumeric:
        bits = 4 + 13 + 11 * (n / 2) + 6 * (n % 2);
        break;
    case kQRModeByte:
        bits = 4 + 16 + 8 * n;
        break;
    default:
        bits = 4 + 12 + 13 * n;
        break;
    }
    // Adds between 1 and 8 bits: 35 becomes 40, and so does 32, the size of a four-digit segment.
    return bits - bits % 8 + 8;
}

int QRDataCapacityBits(int version, int level) {
    if (version < 1 || version > 40 || level < 0 || level > 3)
        return 0;
    const auto& record = QRVersionRecords[static_cast<std::size_t>(version - 1)];
    // Level 0 has slot 1, so its group starts at entry 12 and record[13] is taken off record[2];
    // the difference counts codewords, hence the 8.
    const std::size_t slot = 4 + 8 * static_cast<std::size_t>(kQRLevelSlot[level]);
    return (record[2] - record[slot + 1]) * 8;
}

int QRChooseVersion(int bits, int level) {
    // Capacities grow with the version; the search opens on the middle pair 19/20.
    int low = 1;
    int high = 40;
    if (QRDataCapacityBits(19, level) > bits)
        high = 19;
    else if (QRDataCapacityBits(20, level) > bits)
        return 20;
    else
        low = 21;
    // Past this test the capacity of high exceeds bits, and the halving below keeps that true, so
    // low meets high on the smallest version that fits.
    if (QRDataCapacityBits(high, level) <= bits)
        return 0;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QRDataCapacityBits(middle, level) > bits)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace Solvaren
