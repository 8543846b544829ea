#pragma once

#include "core/BitStream.h"
#include "writer/QRWriterSegments.h"

#include <cstdint>
#include <vector>

// The QR Code writer's second stage: the data bit stream, its Reed-Solomon blocks and their interleaving.
namespace Solvaren {

// Group 2 blocks hold one data codeword more than group 1 blocks; all blocks share the check count.
struct QRBlockLayout {
    int blocks1 = 0;
    int data1 = 0;
    int blocks2 = 0;
    int data2 = 0;
    int checkPerBlock = 0;
};

// Zero blocks outside versions 1..40 and levels 0..3.
QRBlockLayout QRBlocksOf(int version, int level);

// Sizes the stream to the capacity of version and level and writes the segments, the terminator and the
// padding. False when the segments do not fit or version and level are out of range.
bool QRWriteDataBits(const std::vector<QRSegment>& segments, int version, int level, QRBitStream& stream);

// Fills the stream from its write position up to capacityBits: a terminator cut short near the end, else
// four zero bits, zero bits to the codeword boundary and the pad codewords 0xEC, 0x11, ...
void QRWriteTerminatorAndPadding(QRBitStream& stream, int capacityBits);

// The e check codewords of a block of k data codewords, highest power first.
std::vector<uint8_t> QRCheckCodewords(const uint8_t* data, int k, int e);

// Data codewords of version and level (as many as the capacity holds) blocked, corrected and interleaved;
// empty when the count does not match.
std::vector<uint8_t> QRInterleaveCodewords(const std::vector<uint8_t>& data, int version, int level);

// The whole message of the segments at version and level: data bits, terminator and padding, blocks and
// interleaving. Empty when the segments do not fit.
std::vector<uint8_t> QREncodeMessage(const std::vector<QRSegment>& segments, int version, int level);

} // namespace Solvaren
