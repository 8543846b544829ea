#include "symbologies/Code32Barcode.h"

#include "core/BarcodeTypes.h"

#include <cstring>

namespace Solvaren {

namespace {

// The start character with its gap is skipped; each character is 9 elements and a gap.
constexpr int kStartElements = 10;
constexpr int kCharacterElements = 9;
constexpr int kCharacterStep = 10;
constexpr int kValueCharacters = 6;
// 32^6 - 1 has ten digits; only numbers below this have the nine digits of a Code 32 number.
constexpr uint64_t kNumberLimit = 1'000'000'000;

} // namespace

Code32Barcode::~Code32Barcode() = default;

int Code32Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int Code32Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

int Code32Barcode::Decode(char* widths, char* hints) {
    ClearDecode();
    if (hints != nullptr && strlen(hints) != strlen(widths)) {
        return ClearDecode();
    }
    const int n = MatchGuardPatterns(widths, nullptr);
    // Anything but six characters is no Code 32 number.
    if (n != kValueCharacters) {
        return ClearDecode();
    }
    // The characters are counted from the string's first element even when the start matched two late.
    std::string text;
    for (int c = 0; c < n; ++c) {
        const int offset = kStartElements + kCharacterStep * c;
        int16_t value = 0;
        if (ReadPattern(widths + offset, hints == nullptr ? nullptr : hints + offset, kCode32Tree, kCharacterElements,
                        &value) == 0) {
            return ClearDecode();
        }
        text += kCode32Characters[static_cast<std::size_t>(value)];
    }
    StoreText(text);
    return ConvertToCode32();
}

int Code32Barcode::ConvertToCode32() {
    const std::string_view characters(m_text.data());
    if (characters.size() != kValueCharacters) {
        return ClearDecode();
    }
    uint64_t number = 0;
    for (char c : characters) {
        const std::size_t value = kCode32Characters.find(c);
        if (value == std::string_view::npos) {
            return ClearDecode();
        }
        number = number * 32 + value;
    }
    if (number >= kNumberLimit) {
        return ClearDecode();
    }
    std::string text(10, 'A');
    for (int i = 9; i >= 1; --i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    // Digits in odd places count as they are, those in even places by the digit sum of their double.
    int sum = 0;
    for (int place = 1; place <= 8; ++place) {
        const int d = text[static_cast<std::size_t>(place)] - '0';
        sum += place % 2 != 0 ? d : 2 * d / 10 + 2 * d % 10;
    }
    StoreText(text);
    m_checkCharactersKept = 1;
    m_checksumValid = sum % 10 == text[9] - '0';
    if (!m_checksumValid) {
        m_confidence = 50;
    }
    return static_cast<int>(m_confidence);
}

uint64_t Code32Barcode::GetTypeBit() const {
    return kTypeCode32;
}

const char* Code32Barcode::GetDisplayName() const {
    return "Code 32";
}

int Code32Barcode::GetMaxElementWidth() const {
    return 2;
}

std::string Code32Barcode::GetStartPattern() const {
    return "1211212111";
}

std::string Code32Barcode::GetStopPattern() const {
    return "121121211";
}

int Code32Barcode::GetStartMatchLength() const {
    return 9;
}

bool Code32Barcode::AllowsShiftedStartMatch() const {
    return true;
}

int Code32Barcode::GetCharacterCount() const {
    return 32;
}

int Code32Barcode::GetMinimumElementCount() const {
    return 29;
}

int Code32Barcode::GetElementsPerCharacter() const {
    return kCharacterStep;
}

int Code32Barcode::GetElementsPerCharacterNoGap() const {
    return kCharacterElements;
}

} // namespace Solvaren
