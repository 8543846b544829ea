#pragma once

#include <cstdint>
#include <vector>

// The QR Code writer's first stage: the text split into mode segments, their bit estimate and the version
// it needs.
namespace Solvaren {

enum QRWriterMode : int { kQRModeNumeric = 0, kQRModeAlphanumeric = 1, kQRModeByte = 2, kQRModeKanji = 3 };

// values[0] is the 4-bit mode indicator, values[1] the character count, then one value per data group.
struct QRSegment {
    int mode = kQRModeByte;
    int count = 0;
    std::vector<int> values;
};

// The most bytes any QR Code symbol holds (version 40-L, byte mode).
inline constexpr int kQRMaxTextBytes = 7089;

bool QRIsDigit(uint8_t c);
// -1 for a byte outside the 45 alphanumeric characters.
int QRAlphanumericValue(uint8_t c);
// A Shift JIS pair that kanji mode carries losslessly.
bool QRIsKanjiPair(uint8_t a, uint8_t b);

// Greedy segmentation of text[0 .. length); empty for length <= 0.
std::vector<QRSegment> QRSegmentText(const uint8_t* text, int length);

// Bits of the segment with the longest count indicator of its mode, rounded to the next multiple of 8 above.
int QREstimateSegmentBits(const QRSegment& segment);

// Level index L, M, Q, H to the record slot of the reader's version table, which follows the level bits.
inline constexpr int kQRLevelSlot[4] = {1, 0, 3, 2};

// Data capacity in bits; level 0 L, 1 M, 2 Q, 3 H.
int QRDataCapacityBits(int version, int level);

// Smallest version whose capacity is strictly greater than bits; 0 when none is.
int QRChooseVersion(int bits, int level);

} // namespace Solvaren
