#pragma once

#include <string>
#include <vector>

namespace Solvaren::Test {

// Width strings of EAN/UPC symbols and add-ons built from the symbologies' own digit tables, one character per
// element in modules. Digits are given as text.

// One digit's four elements in number set A or B.
std::string EanDigitWidths(char digit, bool setB);
// A 13-digit EAN-13 number: the first digit picks the number sets of the left half.
std::string Ean13Widths(const std::string& digits);
// A width string with its hint string (one byte per element: 1 may be one narrower, 3 one wider, 6 fixed).
struct EanMeasured {
    std::string widths;
    std::string hints;
};
// Four elements one module from both the set-A pattern of digit a and the set-B pattern of digit b: each element
// where the two differ is written the narrower with hint 3, so a tolerant reading finds either at the cost of the
// same number of changes. Empty strings when the patterns differ somewhere by more than one module.
EanMeasured EanDigitBetweenSets(char a, char b);
// A left-hand digit of an EAN-13 symbol measured between two patterns: position 1 to 5, the set-A digit and the
// set-B digit it lies between.
struct EanTie {
    int position;
    char setA;
    char setB;
};
// A 13-digit EAN-13 number with every element fixed but the four of each tie.
EanMeasured Ean13WithTies(const std::string& digits, const std::vector<EanTie>& ties);
// Six UPC-E digits in the number sets of a (number system 0) check digit, or of number system 1, whose sets are
// the complement.
std::string UpcEWidths(const std::string& six, int check, bool numberSystem1 = false);
// An add-on of the given digits, each in the set its letter ('A' or 'B') names.
std::string AddOnWidths(const std::string& digits, const std::string& sets);

} // namespace Solvaren::Test
