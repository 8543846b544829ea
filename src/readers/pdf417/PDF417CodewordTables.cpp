#include "readers/pdf417/PDF417CodewordTables.h"

#include <algorithm>

namespace Solvaren {
namespace {

constexpr uint32_t kModuleMask = 0x1FFFF;

constexpr uint32_t EntryOfIndex(int index) {
    if (index == kPDF417StartPatternIndex) {
        return (kPDF417GuardCluster << 10) | kPDF417StartValue;
    }
    if (index == kPDF417StopPatternIndex) {
        return (kPDF417GuardCluster << 10) | kPDF417StopValue;
    }
    return static_cast<uint32_t>(((index / kPDF417CodewordCount) << 10) | (index % kPDF417CodewordCount));
}

// The six edge-to-edge distances of a 17-module pattern (bar = 1, first module in bit 16) as hexadecimal digits.
constexpr int32_t EdgeKeyOfPattern(uint32_t pattern) {
    std::array<int32_t, 8> widths{};
    int element = 0;
    for (int bit = 16; bit >= 0; --bit) {
        const bool bar = ((pattern >> bit) & 1) != 0;
        if (bar != (element % 2 == 0)) {
            ++element;
        }
        ++widths[element];
    }
    int32_t key = 0;
    for (int i = 0; i < 6; ++i) {
        key = (key << 4) | (widths[i] + widths[i + 1]);
    }
    return key;
}

constexpr std::array<uint32_t, kPDF417PatternCount> MakePatternTable() {
    std::array<uint32_t, kPDF417PatternCount> table{};
    for (int i = 0; i < kPDF417PatternCount; ++i) {
        table[i] = ((~kPDF417CodewordPatterns[i] & kModuleMask) << 12) | EntryOfIndex(i);
    }
    std::sort(table.begin(), table.end());
    return table;
}

constexpr std::array<PDF417EdgePair, kPDF417PatternCount> MakeEdgeTable() {
    std::array<PDF417EdgePair, kPDF417PatternCount> table{};
    for (int i = 0; i < kPDF417PatternCount; ++i) {
        table[i] = {EdgeKeyOfPattern(kPDF417CodewordPatterns[i]), static_cast<int32_t>(EntryOfIndex(i))};
    }
    std::sort(table.begin(), table.end(),
              [](const PDF417EdgePair& a, const PDF417EdgePair& b) { return a.key < b.key; });
    return table;
}

// Binary search over the sorted table for the element whose key equals the sought one.
template <class Table, class KeyOf>
constexpr const typename Table::value_type* BinarySearch(const Table& table, int64_t sought, KeyOf keyOf) {
    int low = 0;
    int high = static_cast<int>(table.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int64_t key = keyOf(table[mid]);
        if (sought < key) {
            high = mid - 1;
        } else if (sought > key) {
            low = mid + 1;
        } else {
            return &table[mid];
        }
    }
    return nullptr;
}

} // namespace

constexpr std::array<uint32_t, kPDF417PatternCount> PDF417PatternTable = MakePatternTable();
constexpr std::array<PDF417EdgePair, kPDF417PatternCount> PDF417EdgeTable = MakeEdgeTable();

uint32_t FindPDF417Pattern(uint32_t pattern) noexcept {
    const uint32_t* found = BinarySearch(PDF417PatternTable, pattern, [](uint32_t entry) { return entry >> 12; });
    return found != nullptr ? *found : static_cast<uint32_t>(kPDF417NoCodeword);
}

namespace {

// The place of a key whose six digits all lie in 2..9 among the 8^6 such keys, or -1 for any other key. Less 2 in
// every digit, such a key has digits 0..7; a digit below 2 borrows and leaves a digit of 8 or more (or, at the top,
// a negative value), as does a digit above 9.
int32_t EdgeKeyPlace(int32_t key) noexcept {
    const int64_t t = int64_t{key} - 0x222222;
    if (t < 0 || (t & ~int64_t{0x777777}) != 0) {
        return -1;
    }
    // Digit i moves from bits 4i.. to bits 3i...
    return static_cast<int32_t>((t & 07) | (t >> 1 & 070) | (t >> 2 & 0700) | (t >> 3 & 07000) | (t >> 4 & 070000) |
                                (t >> 5 & 0700000));
}

int32_t SearchEdgeTable(int32_t key) noexcept {
    const PDF417EdgePair* found = BinarySearch(PDF417EdgeTable, key, [](const PDF417EdgePair& p) { return p.key; });
    return found != nullptr ? found->entry : kPDF417NoCodeword;
}

// The 512 groups of places share their top three digits. A group's keys lie from the key of its top digits and
// 222 below up to the next group's, so the sorted pairs of a group start where that key would stand.
constexpr int kEdgeGroupCount = 512;

constexpr int32_t EdgeGroupFirstKey(int group) {
    return ((group >> 6) + 2) << 20 | ((group >> 3 & 7) + 2) << 16 | ((group & 7) + 2) << 12 | 0x222;
}

constexpr std::array<uint16_t, kEdgeGroupCount + 1> MakeEdgeGroupStarts() {
    std::array<uint16_t, kEdgeGroupCount + 1> starts{};
    std::size_t at = 0;
    for (int group = 0; group < kEdgeGroupCount; ++group) {
        while (at < PDF417EdgeTable.size() && PDF417EdgeTable[at].key < EdgeGroupFirstKey(group)) {
            ++at;
        }
        starts[static_cast<std::size_t>(group)] = static_cast<uint16_t>(at);
    }
    starts[kEdgeGroupCount] = static_cast<uint16_t>(PDF417EdgeTable.size());
    return starts;
}

constexpr std::array<uint16_t, kEdgeGroupCount + 1> kEdgeGroupStarts = MakeEdgeGroupStarts();

} // namespace

int32_t FindPDF417PatternByEdges(int32_t key) noexcept {
    // Decoding looks keys up by the hundred thousand on a noisy page: a key of digits 2..9 (all that characters have)
    // is looked for among the few pairs of its group only.
    const int32_t place = EdgeKeyPlace(key);
    if (place < 0) {
        return SearchEdgeTable(key);
    }
    const auto group = static_cast<std::size_t>(place >> 9);
    for (std::size_t i = kEdgeGroupStarts[group]; i < kEdgeGroupStarts[group + 1]; ++i) {
        if (PDF417EdgeTable[i].key >= key) {
            return PDF417EdgeTable[i].key == key ? PDF417EdgeTable[i].entry : kPDF417NoCodeword;
        }
    }
    return kPDF417NoCodeword;
}

bool PDF417CodewordEntryLess(const int32_t& a, const int32_t& b) noexcept {
    if (PDF417EntryValue(a) != PDF417EntryValue(b)) {
        return PDF417EntryValue(a) < PDF417EntryValue(b);
    }
    return PDF417EntryCluster(a) < PDF417EntryCluster(b);
}

} // namespace Solvaren
