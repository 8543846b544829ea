/*
 * Matches strings of element widths against decoding trees and guard patterns. One lookup follows
 * a tree strictly, while another backtracks and changes elements by one module where hints allow
 * it. The guard matcher checks start, centre and stop and counts the characters between them,
 * leaving its certainty in m_confidence and using patterns cached in m_guards. Where single
 * characters are doubtful, the candidate collector gathers the possible values through the strict
 * lookup, and the odometer class then walks their combinations. Two text helpers expand short
 * UPC-E numbers and resolve shift pairs in place.
 */
#include "symbologies/PatternLookup.h"

#include "symbologies/Barcodes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Solvaren {

namespace {

// The tree entry that an element of width digit w leads to from node, 0 when there is none.
int TreeEntry(std::span<const int16_t> tree, int node, char w, int maxWidth) {
    // With node 8, digit '3' reads entry 10. A NUL gives a negative step and so no entry. Position
    // 0 is the root, which no entry points back to, so 0 is free to mean "none".
    const int step = w - '1';
    if (step < 0 || step >= maxWidth || node < 0) {
        return 0;
    }
    const std::size_t pos = static_cast<std::size_t>(node) + static_cast<std::size_t>(step);
    return pos < tree.size() ? tree[pos] : 0;
}

// strncmp over views: the first n characters of text from pos equal those of pattern, where a side that
// ends early only matches another that ends at the same place.
bool EqualPrefix(std::string_view text, long pos, std::string_view pattern, long n) {
    if (pos < 0 || n < 0 || static_cast<std::size_t>(pos) > text.size()) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(n);
    // substr cuts at the end of each view, so with n = 3 "12" differs from "123", while with n = 2
    // they are equal.
    return text.substr(static_cast<std::size_t>(pos), count) == pattern.substr(0, count);
}

// The n elements of text at pos match the first n of pattern; both must hold n elements.
bool MatchesAt(std::string_view text, long pos, std::string_view pattern, long n) {
    if (pos < 0 || n < 0 || static_cast<std::size_t>(n) > pattern.size() ||
        static_cast<std::size_t>(pos) > text.size() || static_cast<std::size_t>(n) > text.size() - pos) {
        return false;
    }
    return text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)) ==
           pattern.substr(0, static_cast<std::size_t>(n));
}

// Resolves a shift and the character after it; 0 means that the pair has no meaning, which the
// caller relies on. Examples: '+' with 'A' gives 'a', '$' with 'A' gives 1, '%' with 'F' gives ';'
// and '/' with 'A' gives '!'.
char FullAsciiShifted(char shift, char c) {
    switch (shift) {
    case '$':
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 64) : 0;
    case '%':
        if (c >= 'A' && c <= 'E') {
            return static_cast<char>(c - 38);
        }
        if (c >= 'F' && c <= 'J') {
            return static_cast<char>(c - 11);
        }
        if (c >= 'K' && c <= 'O') {
            return static_cast<char>(c + 16);
        }
        if (c >= 'P' && c <= 'S') {
            return static_cast<char>(c + 43);
        }
        switch (c) {
        case 'T':
        case 'X':
        case 'Y':
        case 'Z':
            return 127;
        case 'U':
            return '0';
        case 'V':
            return 64;
        case 'W':
            return 96;
        default:
            return 0;
        }
    case '+':
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : 0;
    case '/':
        if (c >= 'A' && c <= 'L') {
            return static_cast<char>(c - 32);
        }
        return c == 'O' ? '/' : c == 'Z' ? ':' : 0;
    default:
        return 0;
    }
}

} // namespace

// The count must be the pattern length of the tree, as inner entries are node positions and only
// the last is value + 1. For patterns "12" and "21" of width 2, the tree is {2, 4, 0, 1, 2, 0};
// "21" goes from 0 to 4 to 2, which is value 1. On failure the value is left unwritten.
int Barcodes::LookupWidthPattern(const char* widths, std::span<const int16_t> tree, int count, int16_t* value) const {
    if (count < 1) {
        *value = -1;
        return 100;
    }
    const int maxWidth = GetMaxElementWidth();
    int node = 0;
    // A NUL ends the walk as an unreadable element, so the string is never read past its end.
    for (int i = 0; i < count; ++i) {
        node = TreeEntry(tree, node, widths[i], maxWidth);
        if (node == 0) {
            return 0;
        }
    }
    *value = static_cast<int16_t>(node - 1);
    return 100;
}

// Hint 1 lets an element be read one module narrower and 3 one wider; 2 and 4 mark the same
// elements while changed, and other hints keep the element fixed. Both strings are altered during
// the search and restored before returning, so they must be writable. The value counts only when
// the result is above 0.
int Barcodes::LookupWidthPatternTolerant(char* widths, std::span<const int16_t> tree, int count, char* hints,
                                         int16_t* value) const {
    *value = 0;
    if (count < 1) {
        *value = -1;
        return 100;
    }
    // The stack below has a fixed size, so longer patterns are refused before it is indexed.
    if (count > kMaxTolerantElements) {
        return 0;
    }
    const int maxWidth = GetMaxElementWidth();
    // Elements at or past the end of either string are never read or changed: they count as fixed.
    const int usable = static_cast<int>(std::min(strnlen(widths, count), strnlen(hints, count)));
    const int readable = static_cast<int>(strnlen(widths, count));
    // 6 is none of the hints acted on, so such an element is stepped over.
    auto hintAt = [&](int i) -> char { return i < usable ? hints[i] : 6; };

    std::array<int, kMaxTolerantElements> stack{};
    int i = 0;
    int node = 0;
    int result = 0;
    for (;;) {
        if (i == count) {
            result = 100;
            break;
        }
        const int entry = i < readable ? TreeEntry(tree, node, widths[i], maxWidth) : 0;
        if (entry != 0) {
            // Remembers the node the element was read from, so that backtracking can read it again
            // with another width.
            stack[i] = node;
            node = entry;
            ++i;
            continue;
        }
        // Step back to the last element with an untried alternative, undoing the changes passed over.
        char hint = hintAt(i);
        while (i > 0 && hint != 1 && hint != 3) {
            // A change passed over becomes untried again, because it may fit after a different
            // choice further left.
            if (hint == 2) {
                hints[i] = 1;
                ++widths[i];
            } else if (hint == 4) {
                hints[i] = 3;
                --widths[i];
            }
            --i;
            node = stack[i];
            hint = hintAt(i);
        }
        // The search is back at the first element with nothing left to try, so the result stays 0.
        if (hint != 1 && hint != 3) {
            break;
        }
        if (hint == 1) {
            if (widths[i] - 1 < '1') {
                break;
            }
            --widths[i];
            hints[i] = 2;
        } else {
            ++widths[i];
            hints[i] = 4;
        }
    }
    // Takes back the changes that made the match and charges one point for each. With patterns
    // "12" and "21", widths "22" and hints 1 and 3, the second element fails as '3', the first
    // then becomes '1', and "12" matches: value 0, result 99, widths "22" again.
    for (int k = 0; k < usable; ++k) {
        if (hints[k] == 2 || hints[k] == 4) {
            widths[k] = static_cast<char>(widths[k] + (hints[k] == 2 ? 1 : -1));
            hints[k] = static_cast<char>(hints[k] - 1);
            result = std::max(result - 1, 0);
        }
    }
    *value = static_cast<int16_t>(node - 1);
    return result;
}

int Barcodes::ReadPattern(char* widths, char* hints, std::span<const int16_t> tree, int count, int16_t* value) const {
    return hints == nullptr ? LookupWidthPattern(widths, tree, count, value)
                            : LookupWidthPatternTolerant(widths, tree, count, hints, value);
}

// The getters are asked once, on first use, and their answers kept; as long as m_guards stays set,
// a later change in them goes unnoticed.
const Barcodes::GuardPatterns& Barcodes::Guards() {
    if (!m_guards) {
        GuardPatterns& guards = m_guards.emplace(GuardPatterns{});
        guards.start = GetStartPattern();
        guards.center = GetCenterPattern();
        guards.stop = GetStopPattern();
        guards.startLength = GetStartPatternLength();
        guards.centerLength = GetCenterPatternLength();
        guards.stopLength = GetStopPatternLength();
        guards.startMatch = GetStartMatchLength();
        guards.centerMatch = GetCenterMatchLength();
        guards.stopMatch = GetStopMatchLength();
        guards.shiftedStart = AllowsShiftedStartMatch();
    }
    return *m_guards;
}

// Returns the number of characters between the guards, or 0 on failure. Confidence is 100 for an
// exact fit and 70 when the start was found two elements in or the stop further inside. The body
// pointer is set to the start pattern, not to the first character after it.
int Barcodes::MatchGuardPatterns(char* widths, char** body) {
    m_confidence = 100;
    if (body != nullptr) {
        *body = widths;
    }
    std::string_view text(widths);
    long length = static_cast<long>(text.size());
    long offset = 0;
    auto fail = [&] {
        m_confidence = 0;
        return 0;
    };
    // Most texts a decoder tries are too short for the symbology: they are turned away before the guard
    // patterns are built.
    const long perCharacter = GetElementsPerCharacter();
    // The second test also protects the division below from a zero divisor.
    if (length < GetMinimumElementCount() || perCharacter < 1) {
        return fail();
    }
    const GuardPatterns& guards = Guards();
    const long startLength = guards.startLength;
    const long centerLength = guards.centerLength;
    const long stopLength = guards.stopLength;
    long characters = (length - startLength - centerLength - stopLength) / perCharacter;
    if (characters <= 0) {
        return fail();
    }

    if (startLength > 0) {
        // The match length says how many elements are compared, the pattern length how many are
        // counted as taken; the two may differ.
        const long m = guards.startMatch;
        const std::string_view start = guards.start;
        if (!MatchesAt(text, 0, start, m)) {
            // Two elements are one bar and one space, so a shifted start keeps bars and spaces in
            // step.
            if (!guards.shiftedStart || !MatchesAt(text, 2, start, m)) {
                return fail();
            }
            // The count stays as computed over the whole string.
            text.remove_prefix(2);
            length -= 2;
            offset = 2;
            m_confidence = 70;
        }
    }
    if (body != nullptr) {
        *body = widths + offset;
    }

    if (centerLength > 0) {
        const long m = guards.centerMatch;
        // Half of the elements outside start, centre and stop lie before the centre. With 59
        // elements and guards of 3, 5 and 3, that is 3 + 48 / 2 = 27.
        const long centre = startLength + (length - startLength - m - stopLength) / 2;
        if (!MatchesAt(text, centre, guards.center, centerLength)) {
            return fail();
        }
    }

    if (stopLength > 0) {
        const long m = guards.stopMatch;
        const std::string_view stop = guards.stop;
        if (!MatchesAt(text, length - m, stop, m)) {
            if (!guards.shiftedStart) {
                return fail();
            }
            // Look for the stop further in, one character at a time; each skipped character must be a
            // space character (an empty pattern only matches where the string ends).
            const long fixedLength = startLength + centerLength + stopLength;
            // rest counts the elements behind the assumed end of the symbol, and candidate is
            // where the stop would begin for that end. Each round moves both by one character, so
            // they stay in step with the count.
            long rest = length - (fixedLength + perCharacter * characters);
            long candidate = fixedLength + perCharacter * characters - m;
            const long noGap = GetElementsPerCharacterNoGap();
            const std::string space = GetCharacterPattern(' ');
            while (characters > 0) {
                // The first round has less than a character behind the end and skips this test.
                // Later rounds check the character just given up, starting past its gap: with 10
                // elements, 9 of them without the gap, comparison begins one element in.
                if (rest >= perCharacter && !EqualPrefix(text, candidate + m + perCharacter - noGap, space, noGap)) {
                    return fail();
                }
                if (MatchesAt(text, candidate, stop, m)) {
                    m_confidence = 70;
                    // The characters skipped on the way are no longer in the count.
                    return static_cast<int>(characters);
                }
                candidate -= perCharacter;
                rest += perCharacter;
                --characters;
            }
            return fail();
        }
    }

    // Refuses leftover elements that the division rounded away. With 6 per character and guards of
    // 13 together, 43 elements give 5 characters and fit, while 44 also give 5 but fail. After a
    // shifted start, 45 elements count as 43 here and pass.
    if (perCharacter * characters + startLength + centerLength + stopLength != length) {
        return fail();
    }
    return static_cast<int>(characters);
}

// Writes ten digits and a NUL. The output starts out as an empty string and stays so when the text
// is refused. The number system is written only for 11 or 12 characters, so the caller must preset
// it for the shorter forms.
bool Barcodes::ExpandUpcE(const char* text, std::span<char, 11> out, int* numberSystem) const {
    out[0] = 0;
    out[10] = 0;
    // Looking no further than 13 characters is enough to tell that a text is too long.
    const std::size_t length = strnlen(text, 13);
    if (length == 6) {
        const char* d = text;
        std::string body;
        // The last digit says where the zeros were left out: "123450" becomes "1200000345",
        // "123453" becomes "1230000045", "123454" becomes "1234000005" and "123457" becomes
        // "1234500007".
        switch (d[5]) {
        case '0':
        case '1':
        case '2':
            body = {d[0], d[1], d[5], '0', '0', '0', '0', d[2], d[3], d[4]};
            break;
        case '3':
            body = {d[0], d[1], d[2], '0', '0', '0', '0', '0', d[3], d[4]};
            break;
        case '4':
            body = {d[0], d[1], d[2], d[3], '0', '0', '0', '0', '0', d[4]};
            break;
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            body = {d[0], d[1], d[2], d[3], d[4], '0', '0', '0', '0', d[5]};
            break;
        default:
            return false;
        }
        std::copy(body.begin(), body.end(), out.begin());
    } else if (length == 10) {
        std::copy_n(text, 10, out.begin());
    } else if (length == 11 || length == 12) {
        if (numberSystem != nullptr) {
            *numberSystem = text[0] - '0';
        }
        // The first digit went to the number system; a twelfth one is left out.
        std::copy_n(text + 1, 10, out.begin());
    } else {
        return false;
    }
    return strnlen(out.data(), out.size()) == 10;
}

int Barcodes::DecodeFullAscii(char* text, int* length) const {
    // These four characters stand for themselves as shifts. Another caller can map its own codes
    // onto them, with 0 for an ordinary character.
    DecodeShiftPairs(text, *length, [](char c) { return c == '$' || c == '%' || c == '+' || c == '/' ? c : '\0'; });
    return 0;
}

// Each round reads at least one character and writes at most one, so writing in place never
// overtakes reading. "+AB" turns into "aB".
void Barcodes::DecodeShiftPairs(char* text, int length, char (*shiftOf)(char)) {
    int written = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        // The last character has no partner, so even a shift is kept as it is, and text[i + 1]
        // below stays within the length.
        if (i == length - 1) {
            text[written++] = c;
            break;
        }
        if (const char shift = shiftOf(c); shift != 0) {
            const char decoded = FullAsciiShifted(shift, text[i + 1]);
            if (decoded != 0) {
                text[written++] = decoded;
                ++i;
            }
            // A shift before anything else is dropped; the next character is read on its own.
            continue;
        }
        text[written++] = c;
    }
}

// Returns how many characters had to be altered to be read, or -1 when one has no reading. Lists
// are appended, one per character, so the caller should pass an empty vector and ignore its
// contents after -1.
int Barcodes::CollectCharacterCandidates(const char* widths, int characterCount, std::span<const int16_t> tree,
                                         int elementsPerCharacter, int maxWidth,
                                         std::vector<CandidateList>& candidates) const {
    if (characterCount <= 0) {
        return 0;
    }
    if (elementsPerCharacter < 1 || elementsPerCharacter > kMaxTolerantElements) {
        return -1;
    }
    const std::size_t perCharacter = static_cast<std::size_t>(elementsPerCharacter);
    // Only whole characters count; a partial one at the end is not read.
    const std::size_t available = strlen(widths) / perCharacter;
    int changed = 0;
    std::string character(perCharacter, '\0');
    for (int c = 0; c < characterCount; ++c) {
        // A character past the end of the string has no reading.
        if (static_cast<std::size_t>(c) >= available) {
            return -1;
        }
        character.assign(widths + static_cast<std::size_t>(c) * perCharacter, perCharacter);
        int16_t value = 0;
        if (LookupWidthPattern(character.c_str(), tree, elementsPerCharacter, &value) > 0) {
            // An exact reading is taken as the only candidate and no alternatives are looked for.
            candidates.push_back({value});
            continue;
        }
        CandidateList list;
        for (std::size_t e = 0; e < perCharacter; ++e) {
            const char written = character[e];
            // With patterns "12" and "21" and a width limit of 2, "22" yields {0, 1}: narrowing
            // the first element gives "12", narrowing the second gives "21".
            for (int delta : {-1, 1}) {
                const int w = written + delta;
                if (w < '1' || w > '0' + maxWidth) {
                    continue;
                }
                character[e] = static_cast<char>(w);
                if (LookupWidthPattern(character.c_str(), tree, elementsPerCharacter, &value) > 0) {
                    list.push_back(value);
                }
            }
            // Restored before moving on, so that each trial differs from the original in one
            // element only.
            character[e] = written;
        }
        if (list.empty()) {
            return -1;
        }
        candidates.push_back(std::move(list));
        ++changed;
    }
    return changed;
}

CandidateCombination::CandidateCombination(const std::vector<CandidateList>& lists)
    : m_lists(&lists), m_indices(lists.size(), 0) {
    // A list that could never be walked (empty, or too long for a 16-bit index) leaves no combination.
    for (const CandidateList& list : lists) {
        if (list.empty() || list.size() >= kEnd) {
            std::fill(m_indices.begin(), m_indices.end(), kEnd);
            break;
        }
    }
}

// Goes through the constructor to get one index per list, because operator!= compares whole index
// vectors. Without lists, the first position already equals the end.
CandidateCombination CandidateCombination::End(const std::vector<CandidateList>& lists) {
    CandidateCombination end(lists);
    std::fill(end.m_indices.begin(), end.m_indices.end(), kEnd);
    return end;
}

void CandidateCombination::Next() {
    if (m_indices.empty() || m_indices.front() == kEnd) {
        return;
    }
    for (std::size_t i = 0; i < m_indices.size(); ++i) {
        // An index that runs out returns to 0 and carries into the next list. Sizes 2 and 3 give
        // (0,0), (1,0), (0,1), (1,1), (0,2), (1,2) and then the end.
        if (++m_indices[i] < (*m_lists)[i].size()) {
            return;
        }
        m_indices[i] = 0;
    }
    // Reached when the last list has wrapped as well. From here on, Next changes nothing.
    std::fill(m_indices.begin(), m_indices.end(), kEnd);
}

std::vector<int> CandidateCombination::GetValues() const {
    std::vector<int> values;
    // At the end the indexes lie outside the lists, so they must not be used for reading.
    if (!m_indices.empty() && m_indices.front() == kEnd) {
        return values;
    }
    values.reserve(m_indices.size());
    for (std::size_t i = 0; i < m_indices.size(); ++i) {
        values.push_back((*m_lists)[i][m_indices[i]]);
    }
    return values;
}

} // namespace Solvaren
