#include "readers/aztec/DecoderAztec.h"

#include "core/BitStream.h"

#include <algorithm>
#include <array>

namespace Solvaren {

namespace {

constexpr int8_t kNone = static_cast<int8_t>(0x80);
constexpr uint8_t kGroupSeparator = 29;

constexpr std::array<int8_t, 32> MakeLetters(char first) {
    std::array<int8_t, 32> row{};
    row.fill(kNone);
    row[1] = ' ';
    for (int i = 0; i < 26; ++i) {
        row[static_cast<std::size_t>(2 + i)] = static_cast<int8_t>(first + i);
    }
    return row;
}

constexpr std::array<int8_t, 32> MakeMixed() {
    std::array<int8_t, 32> row{};
    row.fill(kNone);
    row[1] = ' ';
    for (int i = 2; i <= 14; ++i) {
        row[static_cast<std::size_t>(i)] = static_cast<int8_t>(i - 1);
    }
    for (int i = 15; i <= 19; ++i) {
        row[static_cast<std::size_t>(i)] = static_cast<int8_t>(i + 12);
    }
    const char rest[] = "@\\^_`|~";
    for (int i = 0; i < 7; ++i) {
        row[static_cast<std::size_t>(20 + i)] = rest[i];
    }
    row[27] = 127;
    return row;
}

// Punct codes 1 to 30: the first character and, for the pairs 2 to 5, the second.
constexpr std::array<int8_t, 32> MakePunct(bool second) {
    std::array<int8_t, 32> row{};
    row.fill(second ? 0 : kNone);
    if (second) {
        row[2] = '\n';
        for (int i = 3; i <= 5; ++i) {
            row[static_cast<std::size_t>(i)] = ' ';
        }
        return row;
    }
    const char first[] = "\r\r.,:!\"#$%&'()*+,-./:;<=>?[]{}";
    for (int i = 1; i <= 30; ++i) {
        row[static_cast<std::size_t>(i)] = first[i - 1];
    }
    return row;
}

constexpr std::array<int8_t, 32> MakeDigit() {
    std::array<int8_t, 32> row{};
    row.fill(kNone);
    row[1] = ' ';
    for (int i = 0; i < 10; ++i) {
        row[static_cast<std::size_t>(2 + i)] = static_cast<int8_t>('0' + i);
    }
    row[12] = ',';
    row[13] = '.';
    return row;
}

constexpr std::array<int8_t, 32> kUpperTable = MakeLetters('A');
constexpr std::array<int8_t, 32> kLowerTable = MakeLetters('a');
constexpr std::array<int8_t, 32> kMixedTable = MakeMixed();
constexpr std::array<int8_t, 32> kPunctFirst = MakePunct(false);
constexpr std::array<int8_t, 32> kPunctSecond = MakePunct(true);
constexpr std::array<int8_t, 32> kDigitTable = MakeDigit();

} // namespace

bool DecoderBinaryStream::Reserve(int size) {
    if (size <= 0) {
        return false;
    }
    data.assign(static_cast<std::size_t>(size), 0);
    length = 0;
    return true;
}

bool DecoderBinaryStream::Append(uint8_t byte) {
    if (length >= static_cast<int>(data.size())) {
        return false;
    }
    data[static_cast<std::size_t>(length++)] = byte;
    return true;
}

DecoderAztec::DecoderAztec(BitStream* stream) : DecoderBinaryStream(stream) {
    const int bytes = stream == nullptr ? 0 : stream->GetCapacityInBytes();
    if (bytes >= 1) {
        Reserve(4 * bytes);
    }
}

int DecoderAztec::Decode() {
    mode = kUpper;
    // M/L U/L as the first two codewords opens a structured-append header.
    int opening = 0;
    bool header = input->GetBitsLeft() >= 10 && input->PeekBits(10, &opening) && opening == kStructuredAppendOpening;
    if (header && !input->ReadBits(10, &opening)) {
        return 2;
    }
    while (mode != kEnd) {
        if (input->GetBitsLeft() < 4) {
            mode = kEnd;
            break;
        }
        int status = 1;
        switch (mode) {
        case kUpper:
            status = HandleUpper();
            break;
        case kLower:
            status = HandleLower();
            break;
        case kMixed:
            status = HandleMixed();
            break;
        case kPunct:
            status = HandlePunct();
            break;
        case kDigit:
            status = HandleDigit();
            break;
        default:
            break;
        }
        if (status != 0) {
            return status;
        }
        if (header) {
            header = !DropStructuredAppendHeader();
        }
    }
    return 0;
}

// The header is the message ID between two spaces (when the first character is a space), then the symbol's
// position and the symbol count as letters. It is not part of the message; once all of it is decoded it leaves
// the output.
bool DecoderAztec::DropStructuredAppendHeader() {
    int end = 0;
    if (length > 0 && data[0] == ' ') {
        end = 1;
        while (end < length && data[static_cast<std::size_t>(end)] != ' ') {
            ++end;
        }
        if (end == length) {
            return false;
        }
        ++end;
    }
    end += 2;
    if (length < end) {
        return false;
    }
    std::copy(data.begin() + end, data.begin() + length, data.begin());
    length -= end;
    return true;
}

bool DecoderAztec::ReadCodeword(int bits, int* value, int* status) {
    *status = 0;
    if (input->GetBitsLeft() < bits) {
        // The rest is padding.
        mode = kEnd;
        return false;
    }
    if (!input->ReadBits(bits, value)) {
        *status = 2;
        return false;
    }
    return true;
}

int DecoderAztec::AppendCharacter(int8_t character) {
    if ((static_cast<uint8_t>(character) & 0x80) != 0) {
        return 5;
    }
    return Append(static_cast<uint8_t>(character)) ? 0 : 3;
}

// Upper, Lower and Mixed: P/S at 0, B/S at 31, and between them the mode each of 28, 29 and 30 latches (U/S: one
// Upper codeword).
int DecoderAztec::HandleLetters(const std::array<int8_t, 32>& table, int tableMode, int latch28, int latch29,
                                int latch30) {
    int code = 0;
    int status = 0;
    if (!ReadCodeword(5, &code, &status)) {
        return status;
    }
    if (table[static_cast<std::size_t>(code)] != kNone) {
        return AppendCharacter(table[static_cast<std::size_t>(code)]);
    }
    switch (code) {
    case 0:
        return HandlePunct();
    case 31:
        return HandleBinaryShift(tableMode);
    default: {
        const int latch = code == 28 ? latch28 : code == 29 ? latch29 : latch30;
        if (latch == kUpperShift) {
            return HandleUpper();
        }
        mode = latch;
        return 0;
    }
    }
}

int DecoderAztec::HandleUpper() {
    return HandleLetters(kUpperTable, kUpper, kLower, kMixed, kDigit);
}

int DecoderAztec::HandleLower() {
    return HandleLetters(kLowerTable, kLower, kUpperShift, kMixed, kDigit);
}

int DecoderAztec::HandleMixed() {
    return HandleLetters(kMixedTable, kMixed, kLower, kUpper, kPunct);
}

// Latched Punct and P/S alike: one codeword.
int DecoderAztec::HandlePunct() {
    int code = 0;
    int status = 0;
    if (!ReadCodeword(5, &code, &status)) {
        return status;
    }
    const int8_t first = kPunctFirst[static_cast<std::size_t>(code)];
    if (first != kNone) {
        status = AppendCharacter(first);
        const int8_t second = kPunctSecond[static_cast<std::size_t>(code)];
        if (status == 0 && second != 0) {
            status = AppendCharacter(second);
        }
        return status;
    }
    if (code == 0) {
        return HandleFlag();
    }
    if (code == 31) {
        mode = kUpper;
        return 0;
    }
    return 5;
}

int DecoderAztec::HandleDigit() {
    int code = 0;
    int status = 0;
    if (!ReadCodeword(4, &code, &status)) {
        return status;
    }
    if (kDigitTable[static_cast<std::size_t>(code)] != kNone) {
        return AppendCharacter(kDigitTable[static_cast<std::size_t>(code)]);
    }
    switch (code) {
    case 0:
        return HandlePunct();
    case 14:
        mode = kUpper;
        return 0;
    default:
        return HandleUpper();
    }
}

// The bytes end the shift: decoding goes on in the mode whose codeword was the B/S, which is Upper after a U/S
// even when the U/S came from Lower or Digit.
int DecoderAztec::HandleBinaryShift(int returnMode) {
    int count = 0;
    int status = 0;
    if (!ReadCodeword(5, &count, &status)) {
        return status;
    }
    if (count == 0) {
        if (input->GetBitsLeft() < 11) {
            return 4;
        }
        if (!input->ReadBits(11, &count)) {
            return 2;
        }
        count += 31;
    }
    const int left = input->GetBitsLeft();
    if (left < 8 * count) {
        // The ones that pad a last codeword of up to 12 bits read as B/S 31 and at most one further bit.
        int rest = 0;
        if (count == 31 && left <= 1 && (left == 0 || (input->PeekBits(left, &rest) && rest == 1))) {
            mode = kEnd;
            return 0;
        }
        return 4;
    }
    for (int i = 0; i < count; ++i) {
        int byte = 0;
        if (!input->ReadBits(8, &byte)) {
            return 2;
        }
        // A byte past the buffer is dropped.
        Append(static_cast<uint8_t>(byte));
    }
    mode = returnMode;
    return 0;
}

int DecoderAztec::HandleFlag() {
    int n = 0;
    int status = 0;
    if (!ReadCodeword(3, &n, &status)) {
        return status;
    }
    if (n == 7) {
        return 6;
    }
    if (n >= 1) {
        // ECI: the digits are read and dropped; the bytes are kept as they are.
        if (input->GetBitsLeft() < 4 * n) {
            return 4;
        }
        for (int i = 0; i < n; ++i) {
            int digit = 0;
            if (!input->ReadBits(4, &digit)) {
                return 2;
            }
        }
        return 0;
    }
    // FNC1: nothing in first or second position.
    const bool first = length == 0;
    const bool second = ((mode == kUpper || mode == kLower) && length == 1) || (mode == kDigit && length == 2);
    if (first || second) {
        return 0;
    }
    return Append(kGroupSeparator) ? 0 : 3;
}

} // namespace Solvaren
