#pragma once

#include <string>

namespace Solvaren::Test {

// Width strings of EAN/UPC symbols and add-ons built from the symbologies' own digit tables, one character per
// element in modules. Digits are given as text.

// One digit's four elements in number set A or B.
std::string EanDigitWidths(char digit, bool setB);
// A 13-digit EAN-13 number: the first digit picks the number sets of the left half.
std::string Ean13Widths(const std::string& digits);
// Six UPC-E digits in the number sets of a (number system 0) check digit, or of number system 1, whose sets are
// the complement.
std::string UpcEWidths(const std::string& six, int check, bool numberSystem1 = false);
// An add-on of the given digits, each in the set its letter ('A' or 'B') names.
std::string AddOnWidths(const std::string& digits, const std::string& sets);

} // namespace Solvaren::Test
