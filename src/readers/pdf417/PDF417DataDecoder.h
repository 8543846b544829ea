#pragma once

#include "core/IntPoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Solvaren {

// Macro PDF417 flags of PDF417DecodeResult::flags.
inline constexpr uint32_t kMacroPDF417Block = 0x100;         // a control block was found
inline constexpr uint32_t kMacroPDF417Unfinished = 0x100000; // the block's decoding did not end normally
inline constexpr uint32_t kMacroPDF417FileName = 0x200;
inline constexpr uint32_t kMacroPDF417SegmentCount = 0x400;
inline constexpr uint32_t kMacroPDF417TimeStamp = 0x800;
inline constexpr uint32_t kMacroPDF417Sender = 0x1000;
inline constexpr uint32_t kMacroPDF417Addressee = 0x2000;
inline constexpr uint32_t kMacroPDF417FileSize = 0x4000;
inline constexpr uint32_t kMacroPDF417Checksum = 0x8000;
inline constexpr uint32_t kMacroPDF417Skipped = 0x10000;     // an unknown designator or codeword was skipped
inline constexpr uint32_t kMacroPDF417LastSegment = 0x20000; // the block ended with the terminator 922

// The end marker of a codeword run: DecodePDF417Codewords treats the end of its span as this value.
inline constexpr int kPDF417EndMarker = 999;

// The four text-compaction sub-modes (ISO/IEC 15438): Alpha, Lower, Mixed, Punctuation, values 0..29. An entry
// above 7 is a character; 0..7 is a control: bits 0-1 the target sub-mode, bit 2 a one-value shift (else a latch).
extern const std::array<std::array<uint8_t, 30>, 4> PDF417TextSubModeTable;

// What both stacked-code readers get from a symbol's data codewords: the bytes, byte for byte (NUL and bytes
// >= 0x80 included), and the fields of a Macro PDF417 control block. The corners, skew, reader status and
// confidence belong to the callers; DecodePDF417Data leaves them alone. A plain value owned by its reader.
struct PDF417DecodeResult {
    std::array<IntPoint, 4> corners{};
    float skew = 0;
    int32_t length = 0; // text.size()
    std::string text;
    int32_t readerStatus = 0;
    uint32_t flags = 0;
    int32_t segmentIndex = 0;
    std::vector<int32_t> fileId;
    std::string fileName;
    int64_t segmentCount = 0;
    int64_t timeStamp = 0; // six codewords carry up to 17 digits
    std::string sender;
    std::string addressee;
    int64_t fileSize = 0;
    int64_t checksum = 0;
    int32_t confidence = 0;
};

// Decodes a corrected symbol: codewords[0] is the length descriptor (data codewords including itself) and
// maximum the number of data codewords the caller knows of (total minus check codewords). The count is capped
// to maximum and to codewords.size() - 1, the position of the end marker; nothing at or past it is read as
// data. False for a non-positive descriptor or maximum, a leading 921 (reader initialisation), a failed
// codeword decoding (length 0) or a failed control block (text kept, kMacroPDF417Unfinished left set).
bool DecodePDF417Data(std::span<const int> codewords, PDF417DecodeResult& out, int maximum);

// Decodes from codewords[cursor] in the compaction mode `mode` (900, 901, 902 or 924), appending the bytes to
// output. The end of the span stands for the end marker 999. True when decoding ends at 922, 923, 928 or 999
// (the cursor then rests on it); false at an unknown codeword, a 913 outside text compaction or an ECI whose
// argument would be the end marker (output back as it was), or after 1,099 codewords (output kept).
bool DecodePDF417Codewords(std::span<const int> codewords, size_t& cursor, int mode, std::string& output);

// Five byte-compaction codewords as six bytes, most significant first; a value of 2^48 or more (no encoder
// makes one) gives the six most significant of its seven bytes. False (nothing appended) for a negative codeword.
bool DecodePDF417ByteGroup(std::span<const int, 5> codewords, std::string& output);

// Up to 15 numeric-compaction codewords as ASCII digits without the leading digit of the value (the 1 that
// numeric compaction puts in front); a value of one digit gives none. False (nothing appended) for more than 15
// codewords, a negative one, or a value beyond 45 digits.
bool DecodePDF417NumericGroup(std::span<const int> codewords, std::string& output);

// The Macro PDF417 control block: the codewords after 928 up to the end marker (the end of the span).
bool DecodeMacroPDF417ControlBlock(std::span<const int> codewords, PDF417DecodeResult& out);

} // namespace Solvaren
