/*
 * Reads a string of bar states into text and judges its check character. A table built at compile
 * time maps each group of four bars to a character with a row and a column value.
 * DecodeWidthString tests the length, looks up the groups between the two guard bars, sums the
 * values of the data characters and derives the expected check character. A wrong guard or check
 * character lowers the confidence, whereas an unknown group ends the reading.
 */
#include "symbologies/RoyalMailBarcode.h"

#include "core/BarcodeTypes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Solvaren {

namespace {

// The text holds 999 characters and a terminator.
constexpr size_t kMaxCharacters = 999;

// The Royal Mail 4-state customer code: entry i has row value (i / 6 + 1) mod 6 and column value
// (i mod 6 + 1) mod 6. Each value names two of the four bars (1: 3 and 4, 2: 2 and 4, 3: 2 and 3,
// 4: 1 and 4, 5: 1 and 3, 0: 1 and 2); the row names the bars with an ascender, the column those with a
// descender.
constexpr std::array<RoyalMailBarcode::Character, 36> BuildTable() {
    // Indexed by row or column value, with the bars counted from 0.
    constexpr int kNamedBars[6][2] = {{0, 1}, {2, 3}, {1, 3}, {1, 2}, {0, 3}, {0, 2}};
    constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::array<RoyalMailBarcode::Character, 36> table{};
    for (int i = 0; i < 36; ++i) {
        RoyalMailBarcode::Character& entry = table[static_cast<size_t>(i)];
        entry.character = kAlphabet[static_cast<size_t>(i)];
        entry.row = (i / 6 + 1) % 6;
        entry.column = (i % 6 + 1) % 6;
        // For 'A', i is 10, so row is 2 and column 5: ascenders in bars 1 and 3, descenders in
        // bars 0 and 2, which gives "DADA".
        for (int bar = 0; bar < 4; ++bar) {
            const bool upper = kNamedBars[entry.row][0] == bar || kNamedBars[entry.row][1] == bar;
            const bool lower = kNamedBars[entry.column][0] == bar || kNamedBars[entry.column][1] == bar;
            entry.bars[static_cast<size_t>(bar)] = upper ? (lower ? 'F' : 'A') : (lower ? 'D' : 'T');
        }
    }
    return table;
}

constexpr std::array<RoyalMailBarcode::Character, 36> kTable = BuildTable();

int FindCharacter(std::string_view bars) {
    for (size_t i = 0; i < kTable.size(); ++i) {
        // The four-iterator form compares lengths too, so a group that is not four bars long
        // matches nothing.
        if (std::equal(bars.begin(), bars.end(), kTable[i].bars.begin(), kTable[i].bars.end())) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

const std::array<RoyalMailBarcode::Character, 36>& RoyalMailBarcode::CharacterTable() {
    return kTable;
}

int RoyalMailBarcode::DecodeWidthString(char* states) {
    if (states == nullptr) {
        return 0;
    }
    const std::string_view bars(states);
    const size_t length = bars.size();
    if (m_options.RoyalMailVariableLengthDecoding) {
        // Two guard bars and four bars per character: the least is 10, one data and one check
        // character. Testing for short strings first keeps length - 2 from wrapping round.
        if (length <= 9 || (length - 2) % 4 != 0) {
            return 0;
        }
    } else if (length != 30 && length != 34 && length != 38 && length != 42) {
        return 0;
    }
    const size_t count = (length - 2) / 4;
    // More characters than the text holds: refused before anything is written.
    if (count > kMaxCharacters) {
        return 0;
    }

    m_confidence = bars.front() == 'A' && bars.back() == 'F' ? 100 : 30;

    std::string text;
    int rowSum = 0;
    int columnSum = 0;
    int checkIndex = -1;
    for (size_t i = 0; i < count; ++i) {
        const int index = FindCharacter(bars.substr(1 + 4 * i, 4));
        if (index < 0) {
            m_confidence = 0;
            return 0;
        }
        text += kTable[static_cast<size_t>(index)].character;
        if (i + 1 < count) {
            rowSum += kTable[static_cast<size_t>(index)].row;
            columnSum += kTable[static_cast<size_t>(index)].column;
        } else {
            checkIndex = index;
        }
    }

    // Undoes the table's + 1 mod 6 to turn the sums back into an index. For data "A1" the rows
    // give 2 + 1 = 3 and the columns 5 + 2 = 7, so the index is 6 * 2 + 0 = 12, which is 'C'.
    const int expected = 6 * ((rowSum % 6 + 5) % 6) + (columnSum % 6 + 5) % 6;
    m_checksumValid = checkIndex == expected;
    if (!m_checksumValid) {
        m_confidence = 30;
    }
    if (m_options.AppendCheckCharacters) {
        m_checkCharactersKept = 1;
    } else {
        text.pop_back();
        m_checkCharactersKept = 0;
    }
    SetText(text);
    // A failed check returns 100 as well; m_checksumValid tells it apart.
    return 100;
}

long RoyalMailBarcode::GetCheckCharacterCount() const {
    return m_checkCharactersKept;
}

uint64_t RoyalMailBarcode::GetTypeBit() const {
    return kTypeRoyalPost4State;
}

const char* RoyalMailBarcode::GetDisplayName() const {
    return "Royal Post 4 State";
}

std::string RoyalMailBarcode::GetStartPattern() const {
    return "A";
}

std::string RoyalMailBarcode::GetStopPattern() const {
    return "F";
}

int RoyalMailBarcode::GetStopPatternLength() const {
    return 1;
}

int RoyalMailBarcode::GetFirstPostalConstant() const {
    return 1;
}

int RoyalMailBarcode::GetSecondPostalConstant() const {
    return 1;
}

} // namespace Solvaren
