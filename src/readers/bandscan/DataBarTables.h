#pragma once

#include <array>
#include <cstdint>

namespace dravel {

// One data-character group: the values it holds, its odd and even module totals, the widest odd and even
// element, the numbers of odd and even element sets, and whether each side must hold a one-module element.
struct DataBarGroup {
    int firstValue;
    int lastValue;
    int oddModules;
    int evenModules;
    int widestOdd;
    int widestEven;
    int oddSets;
    int evenSets;
    bool narrowOdd;
    bool narrowEven;
};

// GS1 DataBar outside characters (16 modules), by group.
inline constexpr std::array<DataBarGroup, 5> kOmniOutsideGroups = {
    DataBarGroup{0, 160, 12, 4, 8, 1, 161, 1, false, true},
    DataBarGroup{161, 960, 10, 6, 6, 3, 80, 10, false, true},
    DataBarGroup{961, 2014, 8, 8, 4, 5, 31, 34, false, true},
    DataBarGroup{2015, 2714, 6, 10, 3, 6, 10, 70, false, true},
    DataBarGroup{2715, 2840, 4, 12, 1, 8, 1, 126, false, true},
};

// GS1 DataBar inside characters (15 modules), by group.
inline constexpr std::array<DataBarGroup, 4> kOmniInsideGroups = {
    DataBarGroup{0, 335, 5, 10, 2, 7, 4, 84, true, false},
    DataBarGroup{336, 1035, 7, 8, 4, 5, 20, 35, true, false},
    DataBarGroup{1036, 1515, 9, 6, 6, 3, 48, 10, true, false},
    DataBarGroup{1516, 1596, 11, 4, 8, 1, 81, 1, true, false},
};

// GS1 DataBar checksum weights of the data characters 1 to 4 (rows 0 to 3), one per module width.
inline constexpr std::array<std::array<int, 8>, 4> kOmniChecksumWeights = {{
    {1, 3, 9, 27, 2, 6, 18, 54},
    {4, 12, 36, 29, 8, 24, 72, 58},
    {16, 48, 65, 37, 32, 17, 51, 74},
    {64, 34, 23, 69, 49, 68, 46, 59},
}};

// GS1 DataBar finder patterns 0 to 8: their five element widths as the left finder shows them.
inline constexpr std::array<std::array<int, 5>, 9> kOmniFinders = {{
    {3, 8, 2, 1, 1},
    {3, 5, 5, 1, 1},
    {3, 3, 7, 1, 1},
    {3, 1, 9, 1, 1},
    {2, 7, 4, 1, 1},
    {2, 5, 6, 1, 1},
    {2, 3, 8, 1, 1},
    {1, 5, 7, 1, 1},
    {1, 3, 9, 1, 1},
}};

// GS1 DataBar Limited characters (26 modules), by group.
inline constexpr std::array<DataBarGroup, 7> kLimitedGroups = {
    DataBarGroup{0, 183063, 17, 9, 6, 3, 6538, 28, false, true},
    DataBarGroup{183064, 820063, 13, 13, 5, 4, 875, 728, false, true},
    DataBarGroup{820064, 1000775, 9, 17, 3, 6, 28, 6454, false, true},
    DataBarGroup{1000776, 1491020, 15, 11, 5, 4, 2415, 203, false, true},
    DataBarGroup{1491021, 1979844, 11, 15, 4, 5, 203, 2408, false, true},
    DataBarGroup{1979845, 1996938, 19, 7, 8, 1, 17094, 1, false, true},
    DataBarGroup{1996939, 2013570, 7, 19, 1, 8, 1, 16632, false, true},
};

// GS1 DataBar Limited check patterns in check-value order: the 14 module widths as decimal digits.
inline constexpr std::array<int64_t, 89> kLimitedCheckPatterns = {
    11111111113311LL, 11111111123211LL, 11111111133111LL, 11111112113211LL, 11111112123111LL, 11111113113111LL,
    11111211113211LL, 11111211123111LL, 11111212113111LL, 11111311113111LL, 11121111113211LL, 11121111123111LL,
    11121112113111LL, 11121211113111LL, 11131111113111LL, 12111111113211LL, 12111111123111LL, 12111112113111LL,
    12111211113111LL, 12121111113111LL, 13111111113111LL, 11111111212311LL, 11111111222211LL, 11111111232111LL,
    11111112212211LL, 11111112222111LL, 11111113212111LL, 11111211212211LL, 11111211222111LL, 11111212212111LL,
    11111311212111LL, 11121111212211LL, 11121111222111LL, 11121112212111LL, 11121211212111LL, 11131111212111LL,
    12111111212211LL, 12111111222111LL, 12111112212111LL, 12111211212111LL, 12121111212111LL, 13111111212111LL,
    11111111311311LL, 11111111321211LL, 11111112311211LL, 11121111311211LL, 12111111311211LL, 11111121112311LL,
    11111121122211LL, 11111121132111LL, 11111122112211LL, 11121121112211LL, 11121121122111LL, 11121122112111LL,
    11121221112111LL, 11131121112111LL, 12111121112211LL, 12111121122111LL, 12121121112111LL, 11112111112311LL,
    11112111122211LL, 11112111132111LL, 11112112112211LL, 11112112122111LL, 11112211112211LL, 12112111112211LL,
    12112111122111LL, 12112112112111LL, 12112211112111LL, 12122111112111LL, 13112111112111LL, 11211111112311LL,
    11211111122211LL, 11211111132111LL, 11211112112211LL, 11211112122111LL, 11211113112111LL, 11211211112211LL,
    11211211122111LL, 11221111112211LL, 21111111122211LL, 21111111132111LL, 21111112112211LL, 21111112122111LL,
    21111113112111LL, 21111211122111LL, 21111212112111LL, 21121111122111LL, 21111111221211LL,
};

// GS1 DataBar Expanded characters (17 modules), by group.
inline constexpr std::array<DataBarGroup, 5> kExpandedGroups = {
    DataBarGroup{0, 347, 12, 5, 7, 2, 87, 4, true, false},
    DataBarGroup{348, 1387, 10, 7, 5, 4, 52, 20, true, false},
    DataBarGroup{1388, 2947, 8, 9, 4, 5, 30, 52, true, false},
    DataBarGroup{2948, 3987, 6, 11, 3, 6, 10, 104, true, false},
    DataBarGroup{3988, 4191, 4, 13, 1, 8, 1, 204, true, false},
};

// GS1 DataBar Expanded finder patterns A to F (values 0 to 5): their five element widths.
inline constexpr std::array<std::array<int, 5>, 6> kExpandedFinders = {{
    {1, 8, 4, 1, 1},
    {3, 6, 4, 1, 1},
    {3, 4, 6, 1, 1},
    {3, 2, 8, 1, 1},
    {2, 6, 5, 1, 1},
    {2, 2, 9, 1, 1},
}};

// The finder value of each key first * 100 + second * 10 + third of a finder's module widths, -1 where there is
// none: a flat table, as the finder searches look a key up for every window that passes the ratio test.
using FinderKeyTable = std::array<std::int8_t, 1000>;
template <std::size_t N> constexpr FinderKeyTable MakeFinderKeyTable(const std::array<std::array<int, 5>, N>& finders) {
    FinderKeyTable table{};
    table.fill(-1);
    for (std::size_t value = 0; value < N; ++value) {
        const auto& w = finders[value];
        table[static_cast<std::size_t>(w[0] * 100 + w[1] * 10 + w[2])] = static_cast<std::int8_t>(value);
    }
    return table;
}
inline constexpr FinderKeyTable kOmniFinderKeys = MakeFinderKeyTable(kOmniFinders);
inline constexpr FinderKeyTable kExpandedFinderKeys = MakeFinderKeyTable(kExpandedFinders);
inline int FinderValueOfKey(const FinderKeyTable& table, int key) {
    return static_cast<unsigned>(key) < table.size() ? table[static_cast<std::size_t>(key)] : -1;
}

// The finder sequences of symbols with 2 to 11 finders, the first finder included; 'A' is finder value 0.
inline constexpr std::array<const char*, 10> kExpandedFinderSequences = {
    "AA", "ABB", "ACBD", "AEBDC", "AEBDDF", "AEBDEFF", "AABBCCDD", "AABBCCDEE", "AABBCCDEFF", "AABBCDDEEFF",
};

// The finder value at a position of the sequence of a symbol with `finders` finders, or -1.
constexpr int ExpandedFinderAt(int finders, int position) {
    if (finders < 2 || finders > 11 || position < 0 || position >= finders) {
        return -1;
    }
    return kExpandedFinderSequences[static_cast<std::size_t>(finders - 2)][position] - 'A';
}

constexpr std::array<std::array<int, 8>, 23> MakeExpandedChecksumWeights() {
    std::array<std::array<int, 8>, 23> rows{};
    int weight = 1;
    for (auto& row : rows) {
        for (int& w : row) {
            w = weight;
            weight = weight * 3 % 211;
        }
    }
    return rows;
}

// GS1 DataBar Expanded checksum weights: row r, element j is 3^(8r + j) mod 211.
inline constexpr std::array<std::array<int, 8>, 23> kExpandedChecksumWeights = MakeExpandedChecksumWeights();

} // namespace dravel
