#include "writer/PDF417Compaction.h"

#include "core/Status.h"
#include "readers/pdf417/PDF417BigNumber.h"
#include "readers/pdf417/PDF417DataDecoder.h"

#include <array>

namespace Solvaren {

namespace {

constexpr int kTextLatch = 900;
constexpr int kLatchBytes = 901;
constexpr int kLatchNumeric = 902;
constexpr int kByteShift = 913;
constexpr int kLatchBytesSix = 924;
constexpr int kMacroMarker = 928;
constexpr int kMacroOptionalField = 923;
constexpr int kMacroLastSegment = 922;

constexpr int kPadValue = 29;

// How a byte missing from the current sub-mode is reached: the first table (in this order) that holds it, the code
// written before its value, and the sub-mode afterwards (kKeep for a shift). Punctuation is never latched.
constexpr int32_t kKeep = -1;
struct SubModeMove {
    int32_t table;
    int code;
    int32_t next;
};
constexpr std::array<std::array<SubModeMove, 3>, 3> kMoves = {{
    // Alpha: latch Lower (27), latch Mixed (28), shift Punctuation (29).
    {{{kPDF417Lower, 27, kPDF417Lower}, {kPDF417Mixed, 28, kPDF417Mixed}, {kPDF417Punctuation, 29, kKeep}}},
    // Lower: shift Alpha (27), latch Mixed (28), shift Punctuation (29).
    {{{kPDF417Alpha, 27, kKeep}, {kPDF417Mixed, 28, kPDF417Mixed}, {kPDF417Punctuation, 29, kKeep}}},
    // Mixed: latch Alpha (28), latch Lower (27), shift Punctuation (29).
    {{{kPDF417Alpha, 28, kPDF417Alpha}, {kPDF417Lower, 27, kPDF417Lower}, {kPDF417Punctuation, 29, kKeep}}},
}};

// Longest numeric group (a leading 1 makes 45 digits, 15 codewords) and the run thresholds of the greedy choice.
constexpr size_t kNumericGroup = 44;
constexpr size_t kNumericThreshold = 13;
constexpr size_t kTextThreshold = 5;

// Byte value -> its position in each sub-mode table; latch and shift positions (byte values of 8 or less) are left
// out, so CR, HT and LF are entered and the codes are not.
using SubModeTable = std::array<std::array<int8_t, 4>, 256>;

constexpr SubModeTable MakeCharacterTable() {
    SubModeTable table{};
    for (auto& cells : table) {
        cells = {-1, -1, -1, -1};
    }
    for (size_t sub = 0; sub < 4; ++sub) {
        for (size_t position = 0; position < 29; ++position) {
            const uint8_t byte = PDF417TextSubModeTable[sub][position];
            if (byte > 8) {
                table[byte][sub] = static_cast<int8_t>(position);
            }
        }
    }
    return table;
}

const SubModeTable kCharacterTable = MakeCharacterTable();

bool IsDigitByte(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// Base-900 digits of a number given by its digits in `base`, most significant first, left-padded with zeros to
// `width` codewords when width is not 0. False only if the number needs more than `maximum` codewords.
bool AppendBase900(std::span<const uint8_t> digits, int base, unsigned maximum, size_t width, std::vector<int>& out) {
    PDF417BigNumber number{};
    if (!PDF417BigNumberFromDigits(digits, base, number)) {
        return false;
    }
    std::array<int, 15> values{};
    int count = 0;
    if (!number.ToDigits(count, std::span<int>(values.data(), maximum), 900, maximum)) {
        return false;
    }
    for (size_t i = static_cast<size_t>(count); i < width; ++i) {
        out.push_back(0);
    }
    out.insert(out.end(), values.begin(), values.begin() + count);
    return true;
}

void AppendNumericField(const std::string& digits, std::vector<int>& out) {
    PDF417Compactor compactor;
    compactor.mode = kPDF417NumericCompaction;
    compactor.EncodeNumeric(std::span(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), out);
}

std::string ZeroPadded(int64_t value, size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return digits;
}

} // namespace

int PDF417Compactor::TextIndex(uint8_t byte, int32_t table) {
    return kCharacterTable[byte][static_cast<size_t>(table)];
}

bool PDF417Compactor::HasTextEntry(uint8_t byte) {
    const auto& cells = kCharacterTable[byte];
    return cells[0] >= 0 || cells[1] >= 0 || cells[2] >= 0 || cells[3] >= 0;
}

int PDF417Compactor::EncodeData(std::span<const uint8_t> bytes, std::vector<int>& out, int32_t startMode) {
    mode = startMode;
    subMode = kPDF417Alpha;
    size_t position = 0;
    while (position < bytes.size()) {
        const PDF417Run run = ChooseCompaction(bytes, position);
        if (run.length == 0) {
            break;
        }
        const auto piece = bytes.subspan(position, run.length);
        switch (run.kind) {
        case PDF417Run::kNumeric:
            EncodeNumeric(piece, out);
            break;
        case PDF417Run::kText:
            EncodeText(piece, out);
            break;
        case PDF417Run::kBytes:
            EncodeBytes(piece, out);
            break;
        case PDF417Run::kByteShift:
            if (const int status = EncodeByteShift(piece, out); status != kStatusOk) {
                return status;
            }
            break;
        }
        position += run.length;
    }
    return kStatusOk;
}

PDF417Run PDF417Compactor::ChooseCompaction(std::span<const uint8_t> bytes, size_t start) const {
    const size_t size = bytes.size();
    size_t digits = 0;
    while (start + digits < size && digits < kNumericGroup && IsDigitByte(bytes[start + digits])) {
        ++digits;
    }
    if (digits == kNumericGroup || digits >= kNumericThreshold) {
        return {PDF417Run::kNumeric, digits};
    }

    // A text run ends at a byte without a text entry or just before 13 digits in a row.
    size_t end = start;
    size_t digitRun = 0;
    while (end < size && HasTextEntry(bytes[end])) {
        digitRun = IsDigitByte(bytes[end]) ? digitRun + 1 : 0;
        if (digitRun == kNumericThreshold) {
            end -= kNumericThreshold - 1;
            break;
        }
        ++end;
    }
    if (end - start >= kTextThreshold) {
        return {PDF417Run::kText, end - start};
    }

    // A byte run ends just before 13 digits in a row or before 5 text bytes in a row.
    size_t position = start;
    size_t textRun = 0;
    digitRun = 0;
    bool stopped = false;
    for (; position < size; ++position) {
        const uint8_t byte = bytes[position];
        if (!HasTextEntry(byte)) {
            textRun = digitRun = 0;
            continue;
        }
        ++textRun;
        if (IsDigitByte(byte)) {
            if (++digitRun == kNumericThreshold) {
                position -= kNumericThreshold - 1;
                stopped = true;
                break;
            }
        } else {
            digitRun = 0;
            if (textRun >= kTextThreshold) {
                position = position + 1 - textRun;
                stopped = true;
                break;
            }
        }
    }
    if (!stopped && textRun >= kTextThreshold) {
        position = size - textRun;
    }
    const size_t length = position - start;
    if (length == 1 && mode == kPDF417TextCompaction) {
        return {PDF417Run::kByteShift, 1};
    }
    return {PDF417Run::kBytes, length};
}

void PDF417Compactor::EncodeText(std::span<const uint8_t> bytes, std::vector<int>& out) {
    if (mode != kPDF417TextCompaction) {
        out.push_back(kTextLatch);
        subMode = kPDF417Alpha;
    }
    mode = kPDF417TextCompaction;
    std::vector<int> values;
    values.reserve(bytes.size() * 2 + 1);
    for (const uint8_t byte : bytes) {
        const int own = TextIndex(byte, subMode);
        if (own >= 0) {
            values.push_back(own);
            continue;
        }
        for (const SubModeMove& move : kMoves[static_cast<size_t>(subMode)]) {
            const int index = TextIndex(byte, move.table);
            if (index >= 0) {
                values.insert(values.end(), {move.code, index});
                subMode = move.next == kKeep ? subMode : move.next;
                break;
            }
        }
    }
    if (values.size() % 2 != 0) {
        values.push_back(kPadValue);
    }
    for (size_t i = 0; i < values.size(); i += 2) {
        out.push_back(30 * values[i] + values[i + 1]);
    }
}

void PDF417Compactor::EncodeNumeric(std::span<const uint8_t> digits, std::vector<int>& out) {
    if (mode != kPDF417NumericCompaction) {
        out.push_back(kLatchNumeric);
    }
    mode = kPDF417NumericCompaction;
    std::array<uint8_t, kNumericGroup + 1> group{};
    for (size_t at = 0; at < digits.size(); at += kNumericGroup) {
        const size_t count = std::min(kNumericGroup, digits.size() - at);
        group[0] = 1;
        for (size_t i = 0; i < count; ++i) {
            group[i + 1] = static_cast<uint8_t>(digits[at + i] - '0');
        }
        // 1 followed by 44 digits stays below 900^15, so the conversion cannot fail.
        AppendBase900(std::span(group.data(), count + 1), 10, 15, 0, out);
    }
}

void PDF417Compactor::EncodeBytes(std::span<const uint8_t> bytes, std::vector<int>& out) {
    const bool whole = bytes.size() % 6 == 0;
    if (whole && mode != kPDF417ByteCompactionSix) {
        out.push_back(kLatchBytesSix);
    } else if (!whole && mode != kPDF417ByteCompaction) {
        out.push_back(kLatchBytes);
    }
    mode = whole ? kPDF417ByteCompactionSix : kPDF417ByteCompaction;
    size_t at = 0;
    for (; at + 6 <= bytes.size(); at += 6) {
        // Six bytes stay below 900^5.
        AppendBase900(bytes.subspan(at, 6), 256, 5, 5, out);
    }
    for (; at < bytes.size(); ++at) {
        out.push_back(bytes[at]);
    }
}

int PDF417Compactor::EncodeByteShift(std::span<const uint8_t> bytes, std::vector<int>& out) {
    if (bytes.size() != 1) {
        return kStatusWriterTooManyData;
    }
    out.insert(out.end(), {kByteShift, static_cast<int>(bytes[0])});
    return kStatusOk;
}

uint32_t PDF417MacroChecksum(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFF;
    const auto shiftIn = [&crc](uint32_t bit) {
        const bool carry = (crc & 0x8000) != 0;
        crc = ((crc << 1) | bit) & 0xFFFF;
        if (carry) {
            crc ^= 0x1021;
        }
    };
    for (const uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            shiftIn((byte >> bit) & 1U);
        }
    }
    for (int bit = 0; bit < 16; ++bit) {
        shiftIn(0);
    }
    return crc;
}

std::vector<int> BuildMacroControlBlock(const PDF417MacroFields& fields, int64_t count, int64_t index, bool last) {
    std::vector<int> block{kMacroMarker};
    AppendNumericField(ZeroPadded(index, 5), block);
    for (const int64_t value : fields.fileId) {
        // Negative ids reduce into 0..899 too: a codeword is never negative.
        block.push_back(static_cast<int>(((value % 900) + 900) % 900));
    }
    const auto textField = [&block](int designator, const std::string& text) {
        if (text.empty()) {
            return;
        }
        block.insert(block.end(), {kMacroOptionalField, designator});
        PDF417Compactor compactor;
        compactor.EncodeData(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), block,
                             kPDF417TextCompaction);
    };
    const auto numericField = [&block](int designator, const std::string& digits) {
        block.insert(block.end(), {kMacroOptionalField, designator});
        AppendNumericField(digits, block);
    };
    textField(0, fields.fileName);
    if (fields.includeSegmentCount) {
        numericField(1, ZeroPadded(count, 5));
    }
    // Only -1 means "none"; other negative stamps have no digits to write either.
    if (fields.timeStamp >= 0) {
        numericField(2, ZeroPadded(fields.timeStamp, 9));
    }
    textField(3, fields.sender);
    textField(4, fields.addressee);
    if (fields.includeFileSize) {
        numericField(5, std::to_string(fields.fileSize));
    }
    if (fields.includeChecksum) {
        numericField(6, ZeroPadded(fields.checksum, 5));
    }
    block.push_back(last ? kMacroLastSegment : kTextLatch);
    return block;
}

} // namespace Solvaren
