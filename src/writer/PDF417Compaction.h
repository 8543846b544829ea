#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Solvaren {

// The compaction mode of the last codewords written.
enum PDF417CompactionMode : int32_t {
    kPDF417TextCompaction = 0,
    kPDF417NumericCompaction = 1,
    kPDF417ByteCompactionSix = 2, // latched with 924
    kPDF417ByteCompaction = 3,    // latched with 901
};

// Text sub-modes; Punctuation is only ever shifted into.
enum PDF417TextSubMode : int32_t {
    kPDF417Alpha = 0,
    kPDF417Lower = 1,
    kPDF417Mixed = 2,
    kPDF417Punctuation = 3,
};

// The run ChooseCompaction picks at a position: its compaction and its length in bytes.
struct PDF417Run {
    enum Kind { kText, kNumeric, kBytes, kByteShift } kind = kText;
    size_t length = 0;
};

// Greedy PDF417 compaction of text bytes into data codewords. The object keeps the compaction mode and the text
// sub-mode from run to run, so one object serves one symbol's data (or one control-block field) at a time.
class PDF417Compactor {
public:
    int32_t mode = kPDF417TextCompaction;
    int32_t subMode = kPDF417Alpha;

    // The index of a byte in each sub-mode table (Alpha, Lower, Mixed, Punctuation), -1 where it has none.
    static int TextIndex(uint8_t byte, int32_t table);
    static bool HasTextEntry(uint8_t byte);

    // Starts in startMode with sub-mode Alpha and appends the codewords of every run. 0, or 9100 if a byte shift were
    // asked for more than one byte (the choice never does).
    int EncodeData(std::span<const uint8_t> bytes, std::vector<int>& out, int32_t startMode);
    PDF417Run ChooseCompaction(std::span<const uint8_t> bytes, size_t start) const;

    void EncodeText(std::span<const uint8_t> bytes, std::vector<int>& out);
    void EncodeNumeric(std::span<const uint8_t> digits, std::vector<int>& out);
    void EncodeBytes(std::span<const uint8_t> bytes, std::vector<int>& out);
    int EncodeByteShift(std::span<const uint8_t> bytes, std::vector<int>& out);
};

// CRC-16 over the text (polynomial 0x1021, register 0xFFFF, message followed by 16 zero bits, no reflection).
uint32_t PDF417MacroChecksum(std::span<const uint8_t> bytes);

// What a Macro PDF417 control block carries besides the segment index and count.
struct PDF417MacroFields {
    std::vector<int64_t> fileId;
    std::string fileName;
    int64_t timeStamp = -1;
    std::string sender;
    std::string addressee;
    bool includeSegmentCount = false;
    bool includeFileSize = false;
    bool includeChecksum = false;
    int64_t fileSize = 0;
    uint32_t checksum = 0;
};

// The control block of segment `index` of `count`: 928, index, file id, the optional fields, then 922 on the last
// segment or 900 otherwise.
std::vector<int> BuildMacroControlBlock(const PDF417MacroFields& fields, int64_t count, int64_t index, bool last);

} // namespace Solvaren
