/*
 * Decodes a string of bar states into text. DecodeWidthString checks length and guards, packs each
 * three bars into a base-4 symbol, has the Reed-Solomon codec repair the symbols in place, then
 * writes them back out as bars. All text comes from those rebuilt bars and not from the input: a
 * two-digit format code, eight sorting digits and, in the longer forms, a customer field read as
 * the options ask. DigitOfPair and CharacterOfTriple do the table work, the latter from a table
 * built at compile time.
 */
#include "symbologies/AustralianPostBarcode.h"

#include "core/BarcodeTypes.h"
#include "core/ReedSolomon.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Solvaren {

namespace {

// With four check symbols the Reed-Solomon step can repair at most two wrong symbols. They occupy
// the last 12 bars before the stop guard.
constexpr int kCheckSymbols = 4;

// The C table by symbol value 16a + 4b + c of its three bars. 'A'..'Z' and '0' are 0..26 in three base-3
// digits of F, A, D; '1'..'9' are T and 0..8 in two such digits; the triples with a T elsewhere carry the
// lower-case letters, space and '#'.
constexpr std::array<char, 64> BuildCharacterTable() {
    std::array<char, 64> table{};
    constexpr std::string_view kAlpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0";
    // Each base-3 digit of n moves to a base-4 place: 'B' (n = 1) lands at 1, and '0' (n = 26,
    // digits 2 2 2) at 32 + 8 + 2 = 42.
    for (int n = 0; n < 27; ++n) {
        table[static_cast<size_t>(16 * (n / 9) + 4 * ((n / 3) % 3) + n % 3)] = kAlpha[static_cast<size_t>(n)];
    }
    for (int n = 0; n < 9; ++n) {
        table[static_cast<size_t>(16 * 3 + 4 * (n / 3) + n % 3)] = static_cast<char>('1' + n);
    }
    struct Other {
        char character;
        const char* bars;
    };
    constexpr Other kOthers[] = {
        {'a', "FDT"}, {'b', "FTF"}, {'c', "FTA"}, {'d', "FTD"}, {'e', "FTT"}, {'f', "AFT"}, {'g', "AAT"},
        {'h', "ADT"}, {'i', "ATF"}, {'j', "ATA"}, {'k', "ATD"}, {'l', "ATT"}, {'m', "DFT"}, {'n', "DAT"},
        {'o', "DDT"}, {'p', "DTF"}, {'q', "DTA"}, {'r', "DTD"}, {'s', "DTT"}, {'t', "TFT"}, {'u', "TAT"},
        {'v', "TDT"}, {'w', "TTF"}, {'x', "TTA"}, {'y', "TTD"}, {'z', "TTT"}, {' ', "FFT"}, {'#', "FAT"},
    };
    // These 28 triples and the 27 + 9 entries above fill all 64 places, so no entry stays 0. "FDT"
    // gives 4 * (4 * 0 + 2) + 3 = 11.
    for (const Other& other : kOthers) {
        int symbol = 0;
        for (int i = 0; i < 3; ++i) {
            symbol = 4 * symbol + PostalBarcode::BarValue(other.bars[i]);
        }
        table[static_cast<size_t>(symbol)] = other.character;
    }
    return table;
}

constexpr std::array<char, 64> kCharacters = BuildCharacterTable();

bool IsKnownFcc(int fcc) {
    return fcc == 11 || fcc == 45 || fcc == 59 || fcc == 62;
}

} // namespace

// Two bars with values 0 to 2 form a base-3 number from 0 to 8, so values 1 and 2 give 5. Digit 9
// has the extra pair 3, 0, and other pairs with a 3 are no digit.
int AustralianPostBarcode::DigitOfPair(char first, char second) {
    const int x = BarValue(first);
    const int y = BarValue(second);
    if (x >= 0 && x <= 2 && y >= 0 && y <= 2) {
        return 3 * x + y;
    }
    return x == 3 && y == 0 ? 9 : -1;
}

char AustralianPostBarcode::CharacterOfTriple(char a, char b, char c) {
    const int va = BarValue(a);
    const int vb = BarValue(b);
    const int vc = BarValue(c);
    // Since the table is full, an unreadable bar is the one case that yields 0.
    if (va < 0 || vb < 0 || vc < 0) {
        return 0;
    }
    return kCharacters[static_cast<size_t>(16 * va + 4 * vb + vc)];
}

int AustralianPostBarcode::DecodeWidthString(char* states) {
    if (states == nullptr) {
        return 0;
    }
    // The limit of 68 is one above the longest valid form, so an overlong string is rejected
    // without being scanned to its end.
    const size_t length = strnlen(states, 68);
    if (length != 37 && length != 52 && length != 67) {
        return 0;
    }
    const std::string_view bars(states, length);
    // Only the first bar of each guard is compared. A mismatch returns 0 but leaves the confidence
    // at 30, as does a failed correction below.
    if (bars[0] != GetStartPattern()[0] || bars[length - 2] != GetStopPattern()[0]) {
        m_confidence = 30;
        return 0;
    }
    m_confidence = 100;

    // Symbols of three bars each between the guards; the last four are the check symbols.
    const int symbolCount = static_cast<int>(length - 4) / 3;
    // The three lengths give 11, 16 and 21 symbols, so the longest form fills the array exactly.
    std::array<uint8_t, 21> symbols{};
    for (int i = 0; i < symbolCount; ++i) {
        int symbol = 0;
        for (int j = 0; j < 3; ++j) {
            const int v = BarValue(bars[static_cast<size_t>(2 + 3 * i + j)]);
            // One unreadable bar turns the whole symbol into 0 and leaves it to the error
            // correction, which then has one symbol to repair at most.
            if (v < 0) {
                symbol = 0;
                break;
            }
            symbol = 4 * symbol + v;
        }
        symbols[static_cast<size_t>(i)] = static_cast<uint8_t>(symbol);
    }
    ReedSolomon8Bit codec(64, 0x43);
    if (codec.Correct(symbols.data(), symbolCount, kCheckSymbols) != 0) {
        m_confidence = 30;
        m_checksumValid = false;
        return 0;
    }
    m_checksumValid = true;

    // The rebuilt string has the same length and bar positions as the input, so the fixed offsets
    // below hold. Symbol 27 splits into 1, 2 and 3.
    std::string corrected = GetStartPattern();
    for (int i = 0; i < symbolCount; ++i) {
        const int v = symbols[static_cast<size_t>(i)];
        corrected += BarLetter(v / 16);
        corrected += BarLetter((v / 4) % 4);
        corrected += BarLetter(v % 4);
    }
    corrected += GetStopPattern();

    // Format control code: an unreadable digit counts 255, which no known code has.
    const int high = DigitOfPair(corrected[2], corrected[3]);
    const int low = DigitOfPair(corrected[4], corrected[5]);
    const int fcc = 10 * (high < 0 ? 255 : high) + (low < 0 ? 255 : low);
    // An unlisted code does not stop the decode; it only lowers the confidence from 100 to 90.
    if (!IsKnownFcc(fcc)) {
        m_confidence -= 10;
    }
    char fccText[16];
    std::snprintf(fccText, sizeof fccText, "%02d", fcc);
    std::string text = fccText;

    std::string sortingCode;
    // Bars 6 to 21 are eight digit pairs. One bad pair drops the whole sorting code, so a partial
    // number never reaches the text.
    for (size_t i = 6; i < 22; i += 2) {
        const int digit = DigitOfPair(corrected[i], corrected[i + 1]);
        if (digit < 0) {
            sortingCode.clear();
            break;
        }
        sortingCode += static_cast<char>('0' + digit);
    }
    text += sortingCode;

    if (length == 52 || length == 67) {
        // The 36 bars outside the customer field are the 22 before it, 12 check bars and 2 stop
        // bars. That leaves 16 bars of 52, or 31 of 67.
        const size_t customerBars = length - 36;
        const std::string_view customer = std::string_view(corrected).substr(22, customerBars);
        switch (m_options.AustralianPostDecodeType) {
        case 1:
            // Pairs give 8 or 15 digits; with 31 bars the last one is left over and ignored.
            for (size_t i = 0; i + 1 < customerBars; i += 2) {
                const int digit = DigitOfPair(customer[i], customer[i + 1]);
                text += digit < 0 ? '?' : static_cast<char>('0' + digit);
            }
            break;
        case 2:
            // Triples give 5 or 10 characters, with one bar left over in both lengths.
            for (size_t i = 0; i + 2 < customerBars; i += 3) {
                const char c = CharacterOfTriple(customer[i], customer[i + 1], customer[i + 2]);
                text += c == 0 ? '?' : c;
            }
            break;
        case 3:
            // The customer field is left out of the text here, while the default case appends its
            // bar letters undecoded.
            break;
        default:
            text += customer;
            break;
        }
    }
    SetText(text);
    return static_cast<int>(m_confidence);
}

long AustralianPostBarcode::GetCheckCharacterCount() const {
    return m_checkCharactersKept;
}

uint64_t AustralianPostBarcode::GetTypeBit() const {
    return kTypeAustralianPost4State;
}

const char* AustralianPostBarcode::GetDisplayName() const {
    return "Australian Post 4 State";
}

std::string AustralianPostBarcode::GetStartPattern() const {
    return "AT";
}

std::string AustralianPostBarcode::GetStopPattern() const {
    return "AT";
}

int AustralianPostBarcode::GetStopPatternLength() const {
    return 2;
}

int AustralianPostBarcode::GetFirstPostalConstant() const {
    return 1;
}

int AustralianPostBarcode::GetSecondPostalConstant() const {
    return 2;
}

} // namespace Solvaren
