/*
 * Decodes the two-digit and five-digit add-on symbols printed beside EAN and UPC codes from a
 * string of element widths, one character per element. Both classes check the frame first, then
 * read each digit together with the set, A or B, that it was printed in. The choice of sets
 * carries the check: it is compared with a value computed from the digits, and a mismatch lowers
 * the confidence to 50 instead of rejecting the symbol. A wrong frame or an unreadable digit ends
 * in ClearDecode, so no partial result is kept.
 */
#include "symbologies/AddOnBarcode.h"

#include "core/BarcodeTypes.h"
#include "symbologies/EanUpcBarcode.h"

namespace Solvaren {

namespace {

constexpr std::string_view kStart = "112";
constexpr std::string_view kSeparator = "11";
// 3 for the start, 5 digits of 4 elements and 4 separators of 2: 3 + 20 + 8 = 31.
constexpr std::size_t kAdd5Elements = 31;

} // namespace

// Add 2

Add2Barcode::~Add2Barcode() = default;

int Add2Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int Add2Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

int Add2Barcode::Decode(char* widths, char* hints) {
    ClearDecode();
    if (!EanHintsFit(widths, hints) || MatchGuardPatterns(widths, nullptr) != 2) {
        return ClearDecode();
    }
    std::array<int, 2> digits{};
    int parity = 0;
    for (int i = 0; i < 2; ++i) {
        // Four digit elements and a two-element separator make a step of 6, so the digits start at
        // 3 and 9.
        const int offset = 3 + 6 * i;
        const EanDigitReading reading = ReadEanDigit(*this, widths + offset, EanHintsAt(hints, offset));
        if (!reading.Read()) {
            return ClearDecode();
        }
        digits[i] = reading.TakesSetB() ? reading.valueB : reading.valueA;
        // The sets form a binary number with the first digit on top, A as 0 and B as 1: BA gives
        // 2.
        parity = 2 * parity + (reading.TakesSetB() ? 1 : 0);
    }
    const std::string text{static_cast<char>('0' + digits[0]), static_cast<char>('0' + digits[1])};
    StoreText(text);
    // For 34 the remainder by 4 is 2, so the sets must be B then A for full confidence.
    m_confidence = parity == (10 * digits[0] + digits[1]) % 4 ? 100 : 50;
    return static_cast<int>(m_confidence);
}

uint64_t Add2Barcode::GetTypeBit() const {
    return kTypeAdd2;
}

const char* Add2Barcode::GetDisplayName() const {
    return "Additional 2 Digit Code";
}

int Add2Barcode::GetMaxElementWidth() const {
    return 4;
}

std::string Add2Barcode::GetStartPattern() const {
    return std::string(kStart);
}

std::string Add2Barcode::GetCenterPattern() const {
    return std::string(kSeparator);
}

int Add2Barcode::GetMinimumElementCount() const {
    // 3 for the start, two digits of 4 and one separator of 2 make 13.
    return 13;
}

int Add2Barcode::GetElementsPerCharacter() const {
    return kEanDigitElements;
}

// Add 5

Add5Barcode::~Add5Barcode() = default;

int Add5Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int Add5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

int Add5Barcode::Decode(char* widths, char* hints) {
    ClearDecode();
    if (!EanHintsFit(widths, hints)) {
        return ClearDecode();
    }
    const std::string_view symbol(widths);
    // The exact length is settled first, so the fixed offsets used below stay inside the string.
    if (symbol.size() != kAdd5Elements || symbol.substr(0, 3) != kStart) {
        return ClearDecode();
    }
    // Separators stand at 7, 13, 19 and 25; the last digit has none after it.
    for (std::size_t separator = 7; separator < kAdd5Elements; separator += 6) {
        if (symbol.substr(separator, 2) != kSeparator) {
            return ClearDecode();
        }
    }
    std::array<int, 5> digits{};
    std::string sets(5, 'A');
    for (int i = 0; i < 5; ++i) {
        const int offset = 3 + 6 * i;
        const EanDigitReading reading = ReadEanDigit(*this, widths + offset, EanHintsAt(hints, offset));
        if (!reading.Read()) {
            return ClearDecode();
        }
        digits[i] = reading.TakesSetB() ? reading.valueB : reading.valueA;
        sets[i] = reading.TakesSetB() ? 'B' : 'A';
    }
    // Digits 1, 3 and 5 weigh 3, the others 9. For 52495 this is 3 * 14 + 9 * 11 = 141, so the
    // check value is 1 and the sets must match entry 1 of the table.
    const int check = (3 * (digits[0] + digits[2] + digits[4]) + 9 * (digits[1] + digits[3])) % 10;
    std::string text;
    for (int d : digits) {
        text += static_cast<char>('0' + d);
    }
    StoreText(text);
    // A set pattern outside the table has no check value.
    m_checksumValid = kAdd5ParityPatterns[static_cast<std::size_t>(check)] == sets;
    m_checkCharactersKept = m_checksumValid ? 1 : 0;
    m_confidence = m_checksumValid ? 100 : 50;
    return static_cast<int>(m_confidence);
}

uint64_t Add5Barcode::GetTypeBit() const {
    return kTypeAdd5;
}

const char* Add5Barcode::GetDisplayName() const {
    return "Additional 5 Digit Code";
}

int Add5Barcode::GetMaxElementWidth() const {
    return 4;
}

std::string Add5Barcode::GetStartPattern() const {
    return std::string(kStart);
}

std::string Add5Barcode::GetStopPattern() const {
    return std::string(kSeparator);
}

int Add5Barcode::GetMinimumElementCount() const {
    return 31;
}

int Add5Barcode::GetElementsPerCharacter() const {
    return 6;
}

} // namespace Solvaren
