/*
 * Builds the element widths of EAN-13, UPC-E and add-on symbols as text, by joining guard patterns
 * with the four widths of each digit. EanDigitWidths is the common source of the digit patterns.
 * Ean13WithTies starts from a plain EAN-13 string and overwrites chosen digits with the ambiguous
 * patterns of EanDigitBetweenSets, keeping widths and hints the same length.
 */
#include "support/EanWidths.h"

#include "symbologies/EanUpcBarcode.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Solvaren::Test {

std::string EanDigitWidths(char digit, bool setB) {
    // The character must be '0' to '9', as it indexes the table unchecked.
    const std::size_t d = static_cast<std::size_t>(digit - '0');
    return std::string(setB ? kEanSetBPatterns[d] : kEanSetAPatterns[d]);
}

std::string Ean13Widths(const std::string& digits) {
    const std::string_view sets = kEan13ParityPatterns[static_cast<std::size_t>(digits[0] - '0')];
    std::string widths = "111";
    // Character i - 1 of the parity pattern belongs to digit i, because the first digit has no
    // bars of its own; '2' selects set B. The whole symbol has 3 + 24 + 5 + 24 + 3 = 59 elements.
    for (std::size_t i = 1; i <= 6; ++i) {
        widths += EanDigitWidths(digits[i], sets[i - 1] == '2');
    }
    widths += "11111";
    for (std::size_t i = 7; i <= 12; ++i) {
        widths += EanDigitWidths(digits[i], false);
    }
    return widths + "111";
}

EanMeasured EanDigitBetweenSets(char a, char b) {
    const std::string setA = EanDigitWidths(a, false);
    const std::string setB = EanDigitWidths(b, true);
    EanMeasured between{setA, std::string(4, '\x06')};
    for (std::size_t i = 0; i < 4; ++i) {
        if (setA[i] == setB[i]) {
            continue;
        }
        if (setA[i] - setB[i] != 1 && setB[i] - setA[i] != 1) {
            return {};
        }
        // For example, 2221 (digit 1, set A) and 2212 (digit 2, set B) give widths 2211 with hints
        // 6, 6, 3, 3.
        between.widths[i] = std::min(setA[i], setB[i]);
        between.hints[i] = 3;
    }
    return between;
}

EanMeasured Ean13WithTies(const std::string& digits, const std::vector<EanTie>& ties) {
    EanMeasured measured{Ean13Widths(digits), std::string()};
    measured.hints.assign(measured.widths.size(), '\x06');
    for (const EanTie& tie : ties) {
        const EanMeasured between = EanDigitBetweenSets(tie.setA, tie.setB);
        if (between.widths.empty()) {
            throw std::invalid_argument("no four elements lie one module from both patterns");
        }
        // Positions count the left-hand digits from 0, so position 1 is digits[2] and starts at
        // element 7, after the guard and one digit.
        const std::size_t first = 3 + 4 * static_cast<std::size_t>(tie.position);
        measured.widths.replace(first, 4, between.widths);
        measured.hints.replace(first, 4, between.hints);
    }
    return measured;
}

std::string UpcEWidths(const std::string& six, int check, bool numberSystem1) {
    const std::string_view sets = kUpcEParityPatterns[static_cast<std::size_t>(check)];
    std::string widths = "111";
    for (std::size_t i = 0; i < 6; ++i) {
        // The comparison with numberSystem1 swaps the sets: a '2' means set B for number system 0
        // and set A for 1.
        widths += EanDigitWidths(six[i], (sets[i] == '2') != numberSystem1);
    }
    return widths + "111111";
}

std::string AddOnWidths(const std::string& digits, const std::string& sets) {
    // The add-on starts with its own guard 112 and has 11 between digits but none at the end, so
    // two digits give 3 + 4 + 2 + 4 = 13 elements.
    std::string widths = "112";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0) {
            widths += "11";
        }
        widths += EanDigitWidths(digits[i], sets[i] == 'B');
    }
    return widths;
}

} // namespace Solvaren::Test
