/*
 * Builds the lookup tables for row address patterns, column layouts, symbol variants and codeword
 * edge keys, and answers queries on them. Compact source tables are expanded once at start-up, or
 * at compile time for the pattern maps, and are constant afterwards. Definition order matters: the
 * column layouts must stand above the layout table, and the variant records above the variant map,
 * because each is built from the other during initialisation. Lookups report a miss by a value
 * outside the valid results: 0 for a pattern, 929 for a codeword.
 */
#include "readers/pdf417/MicroPDF417Tables.h"

#include "readers/pdf417/PDF417CodewordTables.h"

#include <algorithm>
#include <cstdlib>

namespace Solvaren {
namespace {

// The six element widths of each row address pattern (bar first) as decimal digits: patterns 1..52 are the left
// and right RAPs of addresses 1..52, patterns 53..104 the centre RAPs.
constexpr std::array<int32_t, kMicroPDF417RapPatternCount> kRapWidths = {
    221311, 311311, 312211, 222211, 213211, 214111, 223111, 313111, 322111, 412111, 421111, 331111, 241111,
    232111, 231211, 321211, 411211, 411121, 411112, 321112, 312112, 311212, 311221, 311131, 311122, 311113,
    221113, 221122, 221131, 221221, 222121, 312121, 321121, 231121, 231112, 222112, 213112, 212212, 212221,
    212131, 212122, 212113, 211213, 211123, 211132, 211141, 211231, 211222, 211312, 211321, 211411, 212311,
    112231, 121231, 122131, 131131, 131221, 132121, 141121, 141211, 142111, 133111, 132211, 131311, 122311,
    123211, 124111, 115111, 114211, 114121, 123121, 123112, 122212, 122221, 121321, 121411, 112411, 113311,
    113221, 113212, 113122, 122122, 131122, 131113, 122113, 113113, 112213, 112222, 112312, 112321, 111421,
    111331, 111322, 111232, 111223, 111133, 111124, 111214, 112114, 121114, 121123, 121132, 112132, 112141,
};

constexpr int kRapDigits = 5;
constexpr int kMinRapSum = 2;
constexpr int kMaxRapSum = 6;

// The five sums of adjacent widths, first sum first.
constexpr std::array<int, kRapDigits> RapSums(int32_t widths) {
    std::array<int, kRapDigits + 1> w{};
    // The digits come off the right end, so the array is filled from the back. 221311 gives the
    // widths 2, 2, 1, 3, 1, 1 and the sums 4, 3, 4, 4, 2.
    for (int i = kRapDigits; i >= 0; --i) {
        w[i] = widths % 10;
        widths /= 10;
    }
    std::array<int, kRapDigits> sums{};
    for (int i = 0; i < kRapDigits; ++i) {
        sums[i] = w[i] + w[i + 1];
    }
    return sums;
}

// Reads the sums, less 2, as a base-5 number in 0..3124. The sums 4, 3, 4, 4, 2 become 2, 1, 2, 2,
// 0 and index 1435. Digits outside 2..6 would collide with other patterns or leave the table, so
// callers must exclude them.
constexpr int RapIndex(const std::array<int, kRapDigits>& digits) {
    int index = 0;
    for (int d : digits) {
        index = index * 5 + (d - kMinRapSum);
    }
    return index;
}

constexpr std::array<MicroPDF417RapMap, 2> MakeRapMaps() {
    std::array<MicroPDF417RapMap, 2> maps{};
    for (int i = 0; i < kMicroPDF417RapPatternCount; ++i) {
        std::array<int, kRapDigits> sums = RapSums(kRapWidths[i]);
        // Stored from 1 up, so that the zero left in unfilled slots can mean "no pattern".
        maps[0].values[RapIndex(sums)] = static_cast<uint8_t>(i + 1);
        // Reversing the sums equals summing the reversed widths, since each sum takes two
        // neighbours in either order.
        std::reverse(sums.begin(), sums.end());
        maps[1].values[RapIndex(sums)] = static_cast<uint8_t>(i + 1);
    }
    return maps;
}

std::array<MicroPDF417EdgePair, kMicroPDF417EdgeTableSize> MakeMicroPDF417EdgeTable() {
    std::array<MicroPDF417EdgePair, kMicroPDF417EdgeTableSize> table{};
    std::size_t n = 0;
    for (const PDF417EdgePair& pair : PDF417EdgeTable) {
        // Guard entries are dropped and the rest keep their source order, which the binary search
        // over this table relies on. The source must yield exactly kMicroPDF417EdgeTableSize
        // entries: a shortfall would leave zero keys at the end and break the sorting.
        if (PDF417EntryCluster(pair.entry) != kPDF417GuardCluster && n < table.size()) {
            table[n++] = {pair.key, PDF417EntryValue(pair.entry)};
        }
    }
    return table;
}

std::vector<MicroPDF417Layout> MakeLayoutTable() {
    std::vector<MicroPDF417Layout> table;
    BuildMicroPDF417LayoutTable(table);
    return table;
}

std::map<MicroPDF417VariantKey, MicroPDF417Variant> MakeVariantMap() {
    std::map<MicroPDF417VariantKey, MicroPDF417Variant> map;
    BuildMicroPDF417VariantMap(map);
    return map;
}

// The 1-based row a column's address names, or 0 when it lies outside the column's range.
int RowOfAddress(int address, int first, int last) {
    // A negative first address marks a column the variant does not have, so no address can match
    // it.
    if (first < 0) {
        return 0;
    }
    // Addresses wrap after 52 while the range runs on. With first 49 and last 92, address 3
    // becomes 55 and names row 7; address 45 becomes 97 and lies outside.
    const int unwrapped = address < first ? address + 52 : address;
    return unwrapped <= last ? unwrapped - first + 1 : 0;
}

} // namespace

const std::array<std::vector<int>, 4> MicroPDF417ColumnLayouts = {{
    {1, 0, 2},
    {1, 0, 0, 2},
    {1, 0, 3, 0, 0, 2},
    {1, 0, 0, 3, 0, 0, 2},
}};

// Appends to the list without clearing it. The sequence {1, 0, 3, 0, 0, 2} gives left RAP 0,
// centre RAP 2, right RAP 5 and data columns at 1, 3 and 4; kinds that do not occur keep their
// index of -1.
void BuildMicroPDF417LayoutTable(std::vector<MicroPDF417Layout>& out) {
    for (const std::vector<int>& kinds : MicroPDF417ColumnLayouts) {
        MicroPDF417Layout layout;
        layout.elementKinds = kinds;
        for (int position = 0; position < static_cast<int>(kinds.size()); ++position) {
            switch (kinds[position]) {
            case kMicroPDF417LeftRap:
                layout.leftRapIndex = position;
                break;
            case kMicroPDF417CentreRap:
                layout.centreRapIndex = position;
                break;
            case kMicroPDF417RightRap:
                layout.rightRapIndex = position;
                break;
            case kMicroPDF417DataColumn:
                // Keeps the write inside the four slots of dataColumnIndex.
                if (layout.dataColumnCount < 4) {
                    layout.dataColumnIndex[layout.dataColumnCount++] = position;
                }
                break;
            default:
                break;
            }
        }
        out.push_back(std::move(layout));
    }
}

const std::vector<MicroPDF417Layout> MicroPDF417LayoutTable = MakeLayoutTable();

// In these records clusterOffset equals 3 * (leftFirst - 1) % 9, for example 36 gives 105 % 9 = 6.
// Change the two together, or loose samples will be matched against the wrong cluster.
const std::array<MicroPDF417VariantRecord, 24> MicroPDF417VariantTable = {{
    {8, -1, 8, 1, 14, 3, 7, -1},      {36, -1, 36, 1, 17, 6, 10, -1},  {19, -1, 19, 1, 20, 0, 12, -1},
    {1, -1, 9, 1, 11, 0, 4, -1},      {9, -1, 17, 1, 24, 6, 16, -1},   {25, -1, 33, 1, 28, 0, 20, -1},
    {1, -1, 1, 2, 8, 0, 8, -1},       {8, -1, 8, 2, 14, 3, 19, -1},    {36, -1, 36, 2, 17, 6, 24, -1},
    {19, -1, 19, 2, 20, 0, 29, -1},   {1, -1, 9, 2, 11, 0, 13, -1},    {9, -1, 17, 2, 23, 6, 33, -1},
    {27, -1, 35, 2, 26, 6, 37, -1},   {1, 1, 1, 34, 6, 0, 6, 12},      {7, 7, 7, 34, 8, 0, 10, 18},
    {15, 15, 15, 34, 10, 6, 14, 24},  {25, 25, 25, 34, 12, 0, 18, 30}, {37, 37, 37, 34, 15, 0, 24, 39},
    {1, 9, 17, 34, 26, 0, 46, 72},    {21, 29, 37, 34, 32, 6, 58, 90}, {1, 17, 33, 34, 20, 0, 34, 54},
    {15, 31, 47, 34, 38, 6, 70, 108}, {1, 25, 49, 34, 44, 0, 82, 126}, {47, 19, 43, 4, 4, 3, -1, 8},
}};

void MicroPDF417Variant::Init(const MicroPDF417VariantRecord& record) {
    leftFirst = record.leftFirst;
    leftLast = leftFirst + record.rows - 1;
    // Without a centre column this is only a leftover number (-1 + rows - 1); test centreFirst
    // before using it.
    centreFirst = record.centreFirst;
    centreLast = centreFirst + record.rows - 1;
    rightFirst = record.rightFirst;
    rightLast = rightFirst + record.rows - 1;
    // Takes the kind as it stands, so a record of kind 34 must first be split into 3 and 4, as
    // BuildMicroPDF417VariantMap does.
    dataColumns = record.columnKind;
    rows = record.rows;
    clusterOffset = record.clusterOffset;
    dataCodewords = record.columnKind == 4 ? record.dataCodewords4 : record.dataCodewords;
}

bool MicroPDF417Variant::MatchesRowAddresses(int left, int centre, int right) const {
    const bool hasLeft = left != -1;
    const bool hasCentre = centre != -1;
    const bool hasRight = right != -1;
    const int given = int(hasLeft) + int(hasCentre) + int(hasRight);
    if (given == 0) {
        return false;
    }
    const int leftRow = hasLeft ? RowOfAddress(left, leftFirst, leftLast) : 0;
    const int centreRow = hasCentre ? RowOfAddress(centre, centreFirst, centreLast) : 0;
    const int rightRow = hasRight ? RowOfAddress(right, rightFirst, rightLast) : 0;
    // One address outside its column's range rules the variant out, whatever the others say. A
    // centre address also rules out a variant without a centre column.
    if ((hasLeft && leftRow == 0) || (hasCentre && centreRow == 0) || (hasRight && rightRow == 0)) {
        return false;
    }
    if (given == 1) {
        return true;
    }
    if (given == 2) {
        if (!hasCentre) {
            // Left and right may lie further apart when a centre column stands between them, as a
            // tilted scan line has more width to drift across rows.
            return std::abs(leftRow - rightRow) <= (centreFirst != -1 ? 3 : 2);
        }
        return std::abs((hasLeft ? leftRow : rightRow) - centreRow) <= 2;
    }
    if (std::abs(leftRow - centreRow) > 2 || std::abs(centreRow - rightRow) > 2) {
        return false;
    }
    // The drift must also be about even on both sides. Rows 5, 7, 8 give -1 and pass; rows 5, 6, 5
    // give -2 and fail, although each neighbouring pair is close enough.
    return std::abs(leftRow - 2 * centreRow + rightRow) <= 1;
}

void BuildMicroPDF417VariantMap(std::map<MicroPDF417VariantKey, MicroPDF417Variant>& out) {
    for (const MicroPDF417VariantRecord& record : MicroPDF417VariantTable) {
        // A shared record becomes two variants with the same addresses and rows but different data
        // codeword counts, so the 24 records make 34 map entries.
        if (record.columnKind == 34) {
            for (int kind : {3, 4}) {
                MicroPDF417VariantRecord copy = record;
                copy.columnKind = kind;
                MicroPDF417Variant variant;
                variant.Init(copy);
                out[{kind, copy.rows}] = variant;
            }
        } else {
            MicroPDF417Variant variant;
            variant.Init(record);
            out[{record.columnKind, record.rows}] = variant;
        }
    }
}

const std::map<MicroPDF417VariantKey, MicroPDF417Variant> MicroPDF417VariantMap = MakeVariantMap();

int MicroPDF417RapMap::Find(int32_t key) const noexcept {
    if (key < 0 || key > 0xFFFFF) {
        return 0;
    }
    std::array<int, kRapDigits> digits{};
    for (int i = kRapDigits - 1; i >= 0; --i) {
        digits[i] = key & 0xF;
        // This check keeps RapIndex inside the table. Key 0x43442 passes and reaches index 1435,
        // which holds pattern 1 in the forward map.
        if (digits[i] < kMinRapSum || digits[i] > kMaxRapSum) {
            return 0;
        }
        key >>= 4;
    }
    return values[RapIndex(digits)];
}

// Initialised at compile time, so the maps are ready even for code that runs during static
// initialisation.
constinit const std::array<MicroPDF417RapMap, 2> MicroPDF417RapMaps = MakeRapMaps();

const std::array<MicroPDF417EdgePair, kMicroPDF417EdgeTableSize> MicroPDF417EdgeTable = MakeMicroPDF417EdgeTable();

int32_t FindMicroPDF417CodewordByEdges(int32_t key) noexcept {
    const auto it = std::lower_bound(MicroPDF417EdgeTable.begin(), MicroPDF417EdgeTable.end(), key,
                                     [](const MicroPDF417EdgePair& pair, int32_t sought) { return pair.key < sought; });
    // lower_bound gives the first key not below the one sought, so equality has to be tested. 929
    // is free as the miss value because codewords end at 928.
    return it != MicroPDF417EdgeTable.end() && it->key == key ? it->value : 929;
}

} // namespace Solvaren
