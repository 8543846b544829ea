/*
 * Builds a symbol in three steps: the fields are spread over bar values 0 to 3, the data bars are
 * packed three at a time into 6-bit symbols for the check calculation, and the check symbols then
 * overwrite the middle of the letter string.
 */
#include "support/UpuEncoder.h"

#include "core/ReedSolomon.h"
#include "support/ReedSolomonEncoder.h"

#include <initializer_list>
#include <iterator>
#include <vector>

namespace Solvaren::Test {

namespace {

char BarLetter(int value) {
    return "FADT"[value & 3];
}

// Writes base-4 digits from the last index back, so 6 into bars {0, 1} gives 1 and 2. Digits
// beyond the listed bars are dropped.
void SetNumber(std::vector<int>& bars, std::initializer_list<size_t> indices, long long number) {
    for (auto it = std::rbegin(indices); it != std::rend(indices); ++it) {
        bars[*it] = static_cast<int>(number & 3);
        number >>= 2;
    }
}

} // namespace

std::string EncodeUpu(const UpuFields& f, size_t length) {
    std::vector<int> bars(length, 0);
    SetNumber(bars, {0, 1}, f.format);
    SetNumber(bars, {2, 3, 4, 5, 9, 10, 11, 12}, f.issuer);
    SetNumber(bars, {13, 14}, f.equipment[0]);
    SetNumber(bars, {15, 16}, f.equipment[1]);
    SetNumber(bars, {17, 18}, f.equipment[2]);
    bars[19] = f.flag19;
    // For 57 bars the tail starts at 52 and the second flag is bar 51; for 75 they are 70 and 69.
    const size_t tail = length - 5;
    bars[tail - 1] = f.flagEnd;
    bars[6] = 3;
    bars[tail - 2] = 2;
    if (f.format == 2) {
        SetNumber(bars, {20, 21, 22, 23, 24, 25, 26, 27}, f.dateTime);
        SetNumber(bars, {28, 29, tail, tail + 1, tail + 2, tail + 3, tail + 4}, f.item);
    } else {
        SetNumber(bars, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, tail, tail + 1, tail + 2, tail + 3, tail + 4}, f.item);
    }
    std::vector<int> data;
    for (size_t i = 0; i < 30; i += 3) {
        data.push_back(16 * bars[i] + 4 * bars[i + 1] + bars[i + 2]);
    }
    for (size_t i = length - 9; i < length; i += 3) {
        data.push_back(16 * bars[i] + 4 * bars[i + 1] + bars[i + 2]);
    }
    const ReedSolomon8Bit field(64, 0x43);
    const std::vector<int> check = ReedSolomonCheckSymbols(field, data, 12);
    std::string states;
    for (const int v : bars) {
        states += BarLetter(v);
    }
    // BarLetter masks to two bits, so symbol 27 gives 1, 2, 3, or "ADT".
    for (size_t i = 0; 30 + 3 * i < length - 9; ++i) {
        const int symbol = check[i];
        states.replace(30 + 3 * i, 3, {BarLetter(symbol >> 4), BarLetter(symbol >> 2), BarLetter(symbol)});
    }
    return states;
}

} // namespace Solvaren::Test
