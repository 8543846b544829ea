#pragma once

// Statuses of the trace reader: negative values that never leave the linear reader (0 is success). Reader1D
// returns only 0 or a 9000-series status to the dispatcher.

// The pass loop (DetectBarcode, ReadSingleBarcode, AverageScanLines and the decode steps).
inline constexpr int kPassNothingFound = -1;
inline constexpr int kPassOutOfRange = -2;
inline constexpr int kPassNotDecoded = -7;
inline constexpr int kPassRepeat = -22;
inline constexpr int kPassNothingMore = -24;
inline constexpr int kPassDeciphered = -25;
inline constexpr int kPassFoundNotDecoded = -26;
inline constexpr int kPassCode128Read = 12345678;

// DetCoord could not place the barcode.
inline constexpr int kCoordLeftImage = -5; // a test walk left the image
inline constexpr int kCoordEdgesMet = -20; // both edge walks ended on the same line

// The walk across the bars (DetEdgeCoords, DetBarTypes, CheckEdgeCoord, ReadScanLine) and the width limits.
inline constexpr int kQuietZoneBehindStart = -9; // the walk back found only a quiet zone
inline constexpr int kLineNotRead = -11;         // a scan line the grouped pass skips, as the four below
inline constexpr int kNoQuietSector = -12;       // no valley left in the width histogram
inline constexpr int kBarsBehindStart = -14;     // the walk back found bars before the start
inline constexpr int kWidthLimitsRejected = -16; // more width classes than a symbology has
inline constexpr int kLineRejected = -17;        // the walk ran too long, or the line is too short
inline constexpr int kTooManyBars = -18;         // the BarList is full
inline constexpr int kSkewRejected = -28;        // SetSkewAngle: no span to measure, or steeper than ScanAngle

// Code 128 by edge differences and across scan lines.
inline constexpr int kCode128NotRead = -1;   // too few elements, no start pattern either way, or no text
inline constexpr int kCode128StartOnly = -2; // a start pattern, but no reading passes

// The trace analysis of a result could not decode or resolve it.
inline constexpr int kAnalysisFailed = -1;

// The directional detectors' run reader, besides 0.
namespace ScanDirection {

inline constexpr int kCandidateRejected = -1; // the sweep goes on
inline constexpr int kSweepLeftArea = -2;
inline constexpr int kCutByLength = -4;
inline constexpr int kBadRatio = -9;
inline constexpr int kLineEnded = -10;

} // namespace ScanDirection
