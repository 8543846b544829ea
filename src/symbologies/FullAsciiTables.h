#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Constant character and full-ASCII pair tables of Code 39 and Code 93, built at compile time from their
// pattern strings, and the writer operations the two full-ASCII classes share.
namespace Solvaren {

// One full-ASCII character and the two characters (shift, letter) that both Code 39 and Code 93 write for
// it. Digits, capitals, space, '-' and '.' are written as themselves and have no pair.
struct FullAsciiPair {
    char character;
    char shift;
    char letter;
};

inline constexpr std::size_t kFullAsciiPairCount = 89;

namespace Detail {
constexpr std::array<FullAsciiPair, kFullAsciiPairCount> MakeFullAsciiPairs() {
    std::array<FullAsciiPair, kFullAsciiPairCount> pairs{};
    std::size_t n = 0;
    auto range = [&](int first, int last, char shift, char letter) {
        for (int c = first; c <= last; ++c) {
            pairs[n++] = {static_cast<char>(c), shift, static_cast<char>(letter + (c - first))};
        }
    };
    range(0x00, 0x00, '%', 'U');
    range(0x01, 0x1A, '$', 'A');
    range(0x1B, 0x1F, '%', 'A');
    range(0x21, 0x2C, '/', 'A');
    range(0x2F, 0x2F, '/', 'O');
    range(0x3A, 0x3A, '/', 'Z');
    range(0x3B, 0x3F, '%', 'F');
    range(0x40, 0x40, '%', 'V');
    range(0x5B, 0x5F, '%', 'K');
    range(0x60, 0x60, '%', 'W');
    range(0x61, 0x7A, '+', 'A');
    range(0x7B, 0x7E, '%', 'P');
    range(0x7F, 0x7F, '%', 'T');
    if (n != pairs.size()) {
        throw std::logic_error("full-ASCII pair count");
    }
    return pairs;
}
} // namespace Detail

// In ASCII order, as both symbologies list them.
inline constexpr std::array<FullAsciiPair, kFullAsciiPairCount> kFullAsciiPairs = Detail::MakeFullAsciiPairs();

// Storage for the one-character texts of a character table and the concatenated patterns of its pairs;
// the tables point into it, so it must be a constant with static storage.
template <std::size_t Characters, std::size_t PatternLength> struct SymbologyTableStorage {
    std::array<std::array<char, 2>, Characters> texts{};
    std::array<std::array<char, 2 * PatternLength + 1>, kFullAsciiPairCount> pairs{};
};

// The storage for `characters` (value order) and `patterns`; shiftValue gives the value of a pair's shift
// character, the letter is looked up in `characters`.
template <std::size_t Characters, std::size_t PatternLength, class ShiftValue>
constexpr SymbologyTableStorage<Characters, PatternLength>
MakeSymbologyTableStorage(std::string_view characters, std::span<const std::string_view, Characters> patterns,
                          ShiftValue shiftValue) {
    SymbologyTableStorage<Characters, PatternLength> storage;
    for (std::size_t v = 0; v < Characters; ++v) {
        storage.texts[v] = {characters[v], 0};
    }
    for (std::size_t i = 0; i < kFullAsciiPairCount; ++i) {
        const std::string_view halves[] = {patterns[shiftValue(kFullAsciiPairs[i].shift)],
                                           patterns[characters.find(kFullAsciiPairs[i].letter)]};
        std::size_t n = 0;
        for (std::string_view half : halves) {
            if (half.size() != PatternLength) {
                throw std::logic_error("pattern length");
            }
            for (char c : half) {
                storage.pairs[i][n++] = c;
            }
        }
        storage.pairs[i][n] = 0;
    }
    return storage;
}

template <std::size_t Characters, std::size_t PatternLength>
constexpr std::array<CharacterTableEntry, Characters>
MakeCharacterTable(const SymbologyTableStorage<Characters, PatternLength>& storage,
                   std::span<const std::string_view, Characters> patterns) {
    std::array<CharacterTableEntry, Characters> table{};
    for (std::size_t v = 0; v < Characters; ++v) {
        table[v] = {patterns[v].data(), storage.texts[v].data(), static_cast<long>(v)};
    }
    return table;
}

template <std::size_t Characters, std::size_t PatternLength>
constexpr std::array<PairTableEntry, kFullAsciiPairCount>
MakePairTable(const SymbologyTableStorage<Characters, PatternLength>& storage) {
    std::array<PairTableEntry, kFullAsciiPairCount> table{};
    for (std::size_t i = 0; i < kFullAsciiPairCount; ++i) {
        table[i] = {storage.pairs[i].data(), kFullAsciiPairs[i].character};
    }
    return table;
}

// The writer's check of a full-ASCII text: a character of the pair table counts 2, one of the character
// table 1; 9007 at the first that is in neither. The count holds what was counted before a failure.
int ValidateFullAsciiText(const std::string& text, std::span<const PairTableEntry> pairs,
                          std::span<const CharacterTableEntry> table, long* characterCount);

// The pair pattern of a character of the pair table, or its own pattern, or "" when it has neither.
std::string FullAsciiPattern(char ch, std::span<const PairTableEntry> pairs,
                             std::span<const CharacterTableEntry> table);

// The table values of the two characters of a character's pair; false when it has no pair.
bool FullAsciiPairValues(char ch, std::span<const PairTableEntry> pairs, std::span<const CharacterTableEntry> table,
                         int* first, int* second);

} // namespace Solvaren
