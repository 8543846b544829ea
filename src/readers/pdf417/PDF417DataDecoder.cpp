#include "readers/pdf417/PDF417DataDecoder.h"

#include "readers/pdf417/PDF417BigNumber.h"

#include <algorithm>
#include <limits>

namespace Solvaren {

const std::array<std::array<uint8_t, 30>, 4> PDF417TextSubModeTable = {{
    // Alpha: 27 latch Lower, 28 latch Mixed, 29 shift Punctuation.
    {65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
     80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 32, 1,  2,  7},
    // Lower: 27 shift Alpha, 28 latch Mixed, 29 shift Punctuation.
    {97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
     112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 32,  4,   2,   7},
    // Mixed: 25 latch Punctuation, 27 latch Lower, 28 latch Alpha, 29 shift Punctuation.
    {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 38, 13, 9, 44, 58, 35, 45, 46, 36, 47, 43, 37, 42, 61, 94, 3, 32, 1, 0, 7},
    // Punctuation: 29 latch Alpha.
    {59, 60, 62, 64, 91, 92, 93,  95, 96, 126, 33, 13,  9,   44, 58,
     10, 45, 46, 36, 47, 34, 124, 42, 40, 41,  63, 123, 125, 39, 0},
}};

namespace {

constexpr int kModeText = 900;
constexpr int kModeByte = 901;
constexpr int kModeNumeric = 902;
constexpr int kModeByteSix = 924;
constexpr int kByteShift = 913;
constexpr int kReaderInitialisation = 921;
constexpr int kMacroTerminator = 922;
constexpr int kMacroOptionalField = 923;
constexpr int kEciTwoArguments = 926;
constexpr int kEciGeneral = 925;
constexpr int kEciCharacterSet = 927;
constexpr int kMacroBlock = 928;
// More codewords than any symbol holds; the decoding gives up after this many.
constexpr size_t kCodewordGuard = 1099;
constexpr int kAlpha = 0;
constexpr int kShiftBit = 4;

bool IsData(int codeword) {
    return codeword >= 0 && codeword < 900;
}

int At(std::span<const int> codewords, size_t i) {
    return i < codewords.size() ? codewords[i] : kPDF417EndMarker;
}

// Text compaction state: the sub-mode in force and the one a one-value shift returns to.
struct TextState {
    int current = kAlpha;
    int latched = kAlpha;

    void Decode(int value, std::string& output) {
        const uint8_t entry = PDF417TextSubModeTable[static_cast<size_t>(current)][static_cast<size_t>(value)];
        if (entry > 7) {
            output += static_cast<char>(entry);
            current = latched;
        } else if ((entry & kShiftBit) != 0) {
            latched = current;
            current = entry & 3;
        } else {
            current = latched = entry & 3;
        }
    }
};

// The codewords gathered by numeric or byte compaction until a group is full or a codeword of 900 or more ends
// the run.
struct Gathered {
    std::array<int, 15> codewords{};
    size_t count = 0;

    std::span<const int> View() const { return {codewords.data(), count}; }
};

// Writes what a run left gathered when a codeword of 900 or more ends it.
void FlushRun(int mode, Gathered& gathered, std::string& output) {
    if (mode == kModeNumeric) {
        DecodePDF417NumericGroup(gathered.View(), output);
    } else if (mode == kModeByte || mode == kModeByteSix) {
        for (const int codeword : gathered.View()) {
            output += static_cast<char>(codeword & 0xFF);
        }
    }
    gathered.count = 0;
}

int64_t DigitsValue(std::string_view digits) {
    int64_t value = 0;
    for (const char digit : digits) {
        if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) {
            return std::numeric_limits<int64_t>::max();
        }
        value = value * 10 + (digit - '0');
    }
    return value;
}

// A numeric group read as a decimal number; an empty digit text reads as 0.
bool NumericValue(std::span<const int> codewords, int64_t& value) {
    std::string digits;
    if (!DecodePDF417NumericGroup(codewords, digits)) {
        return false;
    }
    value = DigitsValue(digits);
    return true;
}

void SkipData(std::span<const int> codewords, size_t& i) {
    while (i < codewords.size() && IsData(codewords[i])) {
        ++i;
    }
}

} // namespace

bool DecodePDF417ByteGroup(std::span<const int, 5> codewords, std::string& output) {
    PDF417BigNumber number;
    std::array<char, kPDF417MaxReversedDigits> bytes{};
    int count = 0;
    if (std::any_of(codewords.begin(), codewords.end(), [](int c) { return c < 0; }) ||
        !PDF417BigNumberFromCodewords(codewords, number) || !number.ToDigitsReversed(count, bytes, 256)) {
        return false;
    }
    // Six bytes, most significant first; a seventh (above 2^48) pushes the least significant one out.
    for (int i = std::max(count, 6) - 1; i >= std::max(count, 6) - 6; --i) {
        output += i < count ? bytes[static_cast<size_t>(i)] : '\0';
    }
    return true;
}

bool DecodePDF417NumericGroup(std::span<const int> codewords, std::string& output) {
    PDF417BigNumber number;
    std::array<char, kPDF417MaxReversedDigits> digits{};
    int count = 0;
    if (codewords.size() > 15 || std::any_of(codewords.begin(), codewords.end(), [](int c) { return c < 0; }) ||
        !PDF417BigNumberFromCodewords(codewords, number) || !number.ToDigitsReversed(count, digits, 10)) {
        return false;
    }
    // The most significant digit is the 1 numeric compaction puts in front of each group.
    for (int i = count - 2; i >= 0; --i) {
        output += static_cast<char>('0' + digits[static_cast<size_t>(i)]);
    }
    return true;
}

bool DecodePDF417Codewords(std::span<const int> codewords, size_t& cursor, int mode, std::string& output) {
    const size_t start = cursor;
    const size_t outputStart = output.size();
    const auto fail = [&] {
        output.resize(outputStart);
        return false;
    };
    TextState text;
    Gathered gathered;
    size_t i = cursor;
    while (true) {
        if (i + 1 - start > kCodewordGuard) {
            cursor = i;
            return false;
        }
        const int codeword = At(codewords, i);
        if (IsData(codeword)) {
            if (mode == kModeText) {
                text.Decode(codeword / 30, output);
                text.Decode(codeword % 30, output);
            } else if (mode == kModeNumeric) {
                gathered.codewords[gathered.count++] = codeword;
                if (gathered.count == 15) {
                    FlushRun(mode, gathered, output);
                }
            } else {
                gathered.codewords[gathered.count++] = codeword;
                if (gathered.count == 5) {
                    // Mode 901 writes a last full group of five as single bytes: the 1..5 bytes of a 901 run's
                    // end are one codeword each.
                    if (mode == kModeByte && !IsData(At(codewords, i + 1))) {
                        FlushRun(mode, gathered, output);
                    } else {
                        DecodePDF417ByteGroup(std::span<const int, 5>(gathered.codewords.data(), 5), output);
                        gathered.count = 0;
                    }
                }
            }
            ++i;
            continue;
        }
        FlushRun(mode, gathered, output);
        switch (codeword) {
        case kModeText:
            text = TextState{};
            mode = codeword;
            ++i;
            break;
        case kModeByte:
        case kModeNumeric:
        case kModeByteSix:
            mode = codeword;
            ++i;
            break;
        case kByteShift: {
            if (mode != kModeText) {
                return fail();
            }
            const int next = At(codewords, i + 1);
            if (next >= 0 && next <= 255) {
                output += static_cast<char>(next);
                text.current = text.latched;
                i += 2;
            } else {
                ++i;
            }
            break;
        }
        // ECI: the arguments are skipped, nothing is converted. An argument never takes the end marker's place.
        case kEciGeneral:
        case kEciCharacterSet:
        case kEciTwoArguments: {
            const size_t arguments = codeword == kEciTwoArguments ? 2 : 1;
            if (i + arguments >= codewords.size()) {
                return fail();
            }
            i += arguments + 1;
            break;
        }
        case kMacroTerminator:
        case kMacroOptionalField:
        case kMacroBlock:
        case kPDF417EndMarker:
            cursor = i;
            return true;
        default:
            return fail();
        }
    }
}

bool DecodeMacroPDF417ControlBlock(std::span<const int> codewords, PDF417DecodeResult& out) {
    out.flags = kMacroPDF417Block | kMacroPDF417Unfinished;
    if (codewords.size() < 3 || codewords[0] == kPDF417EndMarker) {
        return false;
    }
    int64_t segmentIndex = 0;
    if (!NumericValue(codewords.first(2), segmentIndex)) {
        return false;
    }
    out.segmentIndex = static_cast<int32_t>(std::min<int64_t>(segmentIndex, std::numeric_limits<int32_t>::max()));
    size_t i = 2;
    while (i < codewords.size() && IsData(codewords[i])) {
        out.fileId.push_back(codewords[i++]);
    }
    while (true) {
        const int codeword = At(codewords, i);
        if (codeword == kPDF417EndMarker || codeword == kMacroTerminator) {
            out.flags &= ~kMacroPDF417Unfinished;
            if (codeword == kMacroTerminator) {
                out.flags |= kMacroPDF417LastSegment;
            }
            return true;
        }
        if (codeword != kMacroOptionalField) {
            out.flags |= kMacroPDF417Skipped;
            ++i;
            SkipData(codewords, i);
            continue;
        }
        // The designator is never the end marker.
        if (i + 1 >= codewords.size()) {
            return false;
        }
        const int designator = codewords[i + 1];
        i += 2;
        std::string* textField = designator == 0   ? &out.fileName
                                 : designator == 3 ? &out.sender
                                 : designator == 4 ? &out.addressee
                                                   : nullptr;
        if (textField != nullptr) {
            textField->clear();
            if (!DecodePDF417Codewords(codewords, i, kModeText, *textField)) {
                return false;
            }
            out.flags |= designator == 0   ? kMacroPDF417FileName
                         : designator == 3 ? kMacroPDF417Sender
                                           : kMacroPDF417Addressee;
            continue;
        }
        if (designator >= 1 && designator <= 6) {
            // A numeric field takes at most its 4 or 6 codewords and stops before any codeword of 900 or more,
            // so a short field at the block's end never reaches past the end marker.
            const size_t most = designator == 2 ? 6 : 4;
            size_t taken = 0;
            while (taken < most && i + taken < codewords.size() && IsData(codewords[i + taken])) {
                ++taken;
            }
            int64_t value = 0;
            if (!NumericValue(codewords.subspan(i, taken), value)) {
                return false;
            }
            i += taken;
            switch (designator) {
            case 1:
                out.segmentCount = value;
                out.flags |= kMacroPDF417SegmentCount;
                break;
            case 2:
                out.timeStamp = value;
                out.flags |= kMacroPDF417TimeStamp;
                break;
            case 5:
                out.fileSize = value;
                out.flags |= kMacroPDF417FileSize;
                break;
            default:
                out.checksum = value;
                out.flags |= kMacroPDF417Checksum;
                break;
            }
            continue;
        }
        out.flags |= kMacroPDF417Skipped;
        SkipData(codewords, i);
    }
}

bool DecodePDF417Data(std::span<const int> codewords, PDF417DecodeResult& out, int maximum) {
    out.length = 0;
    out.text.clear();
    out.flags = 0;
    out.segmentIndex = 0;
    out.fileId.clear();
    out.fileName.clear();
    out.segmentCount = 0;
    out.timeStamp = 0;
    out.sender.clear();
    out.addressee.clear();
    out.fileSize = 0;
    out.checksum = 0;
    if (codewords.empty() || codewords[0] <= 0 || maximum <= 0) {
        return false;
    }
    // The end marker's position: within the caller's maximum and inside the span.
    const size_t count =
        std::min({static_cast<size_t>(codewords[0]), static_cast<size_t>(maximum), codewords.size() - 1});
    if (count == 0 || codewords[1] == kReaderInitialisation) {
        return false;
    }
    const std::span<const int> data = codewords.first(count);
    std::string text;
    // Never more than 3 bytes per codeword (numeric: 44 digits from 15), so the text grows only once.
    text.reserve(3 * count);
    size_t cursor = 1;
    if (!DecodePDF417Codewords(data, cursor, kModeText, text)) {
        return false;
    }
    out.text = std::move(text);
    out.length = static_cast<int32_t>(out.text.size());
    if (At(data, cursor) == kMacroBlock) {
        return DecodeMacroPDF417ControlBlock(data.subspan(cursor + 1), out);
    }
    return true;
}

} // namespace Solvaren
