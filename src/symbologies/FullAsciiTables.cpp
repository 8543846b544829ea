/*
 * Gives full-ASCII writers the character count, the pattern and the pair values of their text. The
 * functions share the caller's two tables and consult the pair table first, so they agree on which
 * characters are written as two.
 */
#include "symbologies/FullAsciiTables.h"

#include "core/Status.h"

namespace Solvaren {

int ValidateFullAsciiText(const std::string& text, std::span<const PairTableEntry> pairs,
                          std::span<const CharacterTableEntry> table, long* characterCount) {
    *characterCount = 0;
    for (const char ch : text) {
        // The order matters for a character in both tables, such as '$' in Code 39: it counts 2,
        // because FullAsciiPattern also writes its pair.
        if (Barcodes::FindPairCharacter(ch, pairs) >= 0) {
            *characterCount += 2;
        } else if (Barcodes::FindTableCharacter(ch, table) >= 0) {
            ++*characterCount;
        } else {
            return kStatusNotEncodable;
        }
    }
    return kStatusOk;
}

std::string FullAsciiPattern(char ch, std::span<const PairTableEntry> pairs,
                             std::span<const CharacterTableEntry> table) {
    const int pair = Barcodes::FindPairCharacter(ch, pairs);
    if (pair >= 0) {
        return pairs[static_cast<std::size_t>(pair)].pattern;
    }
    return Barcodes::GetTablePattern(table, Barcodes::FindTableCharacter(ch, table));
}

bool FullAsciiPairValues(char ch, std::span<const PairTableEntry> pairs, std::span<const CharacterTableEntry> table,
                         int* first, int* second) {
    const int pair = Barcodes::FindPairCharacter(ch, pairs);
    if (pair < 0) {
        return false;
    }
    return Barcodes::FindPatternPair(pairs[static_cast<std::size_t>(pair)].pattern, table, first, second);
}

} // namespace Solvaren
