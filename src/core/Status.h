#pragma once

// Every status of the 9000 series, named once. Operations typed int return 0 or one of these.
namespace Solvaren {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusOutOfMemory = 9000;        // memory or an image buffer could not be allocated
inline constexpr int kStatusInvalidParameter = 9001;   // null pointer, failed validation, empty clipped area
inline constexpr int kStatusScanDistance = 9002;       // ScanDistance outside 1..10 on the reader context
inline constexpr int kStatusInvalidImage = 9003;       // no usable image
inline constexpr int kStatusLoadFailed = 9004;         // a BMP file or buffer could not be loaded
inline constexpr int kStatusTypeNotWritable = 9005;    // writer: type not writable
inline constexpr int kStatusNotEncodable = 9007;       // writer: a character or length cannot be encoded
inline constexpr int kStatusTooWide = 9008;            // writer: symbol wider than the image
inline constexpr int kStatusTooTall = 9009;            // writer: symbol taller than the image
inline constexpr int kStatusNotCompressible = 9010;    // writer: UPC-E text cannot be zero-suppressed
inline constexpr int kStatusTimeLimit = 9012;          // a reader's time limit passed
inline constexpr int kStatusInternalError = 9014;      // exception, full error list, unmapped status
inline constexpr int kStatusAreaOutsideImage = 9015;   // the search area lies outside the image
inline constexpr int kStatusBinarizeFailed = 9022;     // binarising through the imaging runtime failed
inline constexpr int kStatusNoBlock = 9023;            // parameter validation called without a block
inline constexpr int kStatusNothingToFree = 9024;      // FreeDib with nothing to free
inline constexpr int kStatusWriterTooManyData = 9100;  // writer: more data than any symbol holds
inline constexpr int kStatusRowsNotAllowed = 9101;     // writer: rows not allowed
inline constexpr int kStatusColumnsNotAllowed = 9102;  // writer: columns not allowed
inline constexpr int kStatusSegmentCount = 9103;       // writer: segment count out of range
inline constexpr int kStatusDataTooLarge = 9104;       // writer: data too large
inline constexpr int kStatusEccLevel = 9105;           // writer: bad error-correction level
inline constexpr int kStatusTooManyCodewords = 9106;   // writer: too many codewords
inline constexpr int kStatusTooManyCodewords2 = 9107;  // writer: too many codewords (mapped to 9400)
inline constexpr int kStatusWriterLimit = 9400;        // what the status mapping makes of 9010, 9100, 9107

} // namespace Solvaren
