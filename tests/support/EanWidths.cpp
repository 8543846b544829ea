#include "support/EanWidths.h"

#include "symbologies/EanUpcBarcode.h"

#include <cstddef>

namespace Solvaren::Test {

std::string EanDigitWidths(char digit, bool setB) {
    const std::size_t d = static_cast<std::size_t>(digit - '0');
    return std::string(setB ? kEanSetBPatterns[d] : kEanSetAPatterns[d]);
}

std::string Ean13Widths(const std::string& digits) {
    const std::string_view sets = kEan13ParityPatterns[static_cast<std::size_t>(digits[0] - '0')];
    std::string widths = "111";
    for (std::size_t i = 1; i <= 6; ++i) {
        widths += EanDigitWidths(digits[i], sets[i - 1] == '2');
    }
    widths += "11111";
    for (std::size_t i = 7; i <= 12; ++i) {
        widths += EanDigitWidths(digits[i], false);
    }
    return widths + "111";
}

std::string UpcEWidths(const std::string& six, int check, bool numberSystem1) {
    const std::string_view sets = kUpcEParityPatterns[static_cast<std::size_t>(check)];
    std::string widths = "111";
    for (std::size_t i = 0; i < 6; ++i) {
        widths += EanDigitWidths(six[i], (sets[i] == '2') != numberSystem1);
    }
    return widths + "111111";
}

std::string AddOnWidths(const std::string& digits, const std::string& sets) {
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
