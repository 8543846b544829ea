/*
 * Turns Code 128 width strings (one digit per element) into text and back, using tables built at
 * compile time. When reading, LocateSymbols checks the start and stop and counts the symbols
 * between, then DecodeSymbols turns each six-digit group into a value, uses the check symbol, and
 * walks the code sets to fill m_text, with m_scratch as its length. The caller must set
 * m_confidence before DecodeSymbols, which lowers it or returns it. The EAN 128 class reuses these
 * steps and adds or removes the leading FNC1. DecodeCode128EdgeToEdge stands apart from the
 * classes: it turns raw pixel widths into a clean width string.
 */
#include "symbologies/Code128Barcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Solvaren {

namespace {

// The order matches the start values, so start value minus kCode128StartA gives the set, and
// kCode128StartA plus the set gives the start value.
enum CodeSet { kSetA = 0, kSetB = 1, kSetC = 2 };

// In sets A and B the values from 96 up are control symbols. In set C 96 to 99 are digit pairs, so
// the names up to kCodeC hold for sets A and B only.
constexpr int kFnc3 = 96;
constexpr int kFnc2 = 97;
constexpr int kShift = 98;
constexpr int kCodeC = 99;
constexpr int kCodeBOrFnc4 = 100; // code B in sets A and C, FNC4 in set B
constexpr int kCodeAOrFnc4 = 101; // code A in sets B and C, FNC4 in set A
constexpr int kFnc1 = 102;
constexpr int kModulus = 103;
// Must stay equal to kCode128PatternStrings[102], the widths of kFnc1.
constexpr std::string_view kFnc1Pattern = "411131";
// What follows a stop found before the end of the string: the stop's space and the start of a symbol.
constexpr std::string_view kAfterInnerStop = "21222";

// Storage for the one- and two-character texts that the table points into.
struct Code128Texts {
    // Each text has a terminating 0 of its own, because the table hands out plain C string
    // pointers.
    std::array<std::array<char, 2>, 128> single{};
    std::array<std::array<char, 3>, 100> pairs{};
};

// Pairs keep their leading zero: value 7 becomes "07".
constexpr Code128Texts MakeTexts() {
    Code128Texts texts;
    for (int c = 0; c < 128; ++c) {
        texts.single[c] = {static_cast<char>(c), 0};
    }
    for (int v = 0; v < 100; ++v) {
        texts.pairs[v] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), 0};
    }
    return texts;
}

// Needs static storage and must come before kTable, whose entries point into it.
constexpr Code128Texts kTexts = MakeTexts();

// For example, value 33 is 'A' in sets A and B (32 + 33 = 65) and "33" in set C, while value 65 is
// byte 1 in set A and 'a' in set B. Control values get three-letter names, which also serve as
// their text when one is written out.
constexpr std::array<Code128TableEntry, 103> MakeTable() {
    constexpr std::array<const char*, 7> namesA{"FN3", "FN2", "SHF", "CDC", "CDB", "FN4", "FN1"};
    constexpr std::array<const char*, 7> namesB{"FN3", "FN2", "SHF", "CDC", "FN4", "CDA", "FN1"};
    constexpr std::array<const char*, 3> namesC{"CDB", "CDA", "FN1"};
    std::array<Code128TableEntry, 103> table{};
    for (int v = 0; v < 103; ++v) {
        Code128TableEntry& entry = table[v];
        entry.pattern = kCode128PatternStrings[v].data();
        entry.value = v;
        // Value 64 in set A stands for NUL: its text is empty.
        entry.setA = v < 64 ? kTexts.single[32 + v].data() : v < 96 ? kTexts.single[v - 64].data() : namesA[v - 96];
        entry.setB = v < 96 ? kTexts.single[32 + v].data() : namesB[v - 96];
        entry.setC = v < 100 ? kTexts.pairs[v].data() : namesC[v - 100];
    }
    return table;
}

constexpr std::array<Code128TableEntry, 103> kTable = MakeTable();

// Entry i is the inverse of i + 1 modulo 103; 103 itself has none, so entry 102 is 0.
constexpr std::array<int, 103> MakeInverses() {
    std::array<int, 103> inverse{};
    for (int i = 0; i < 102; ++i) {
        // The smallest x that fits is the inverse: entry 1 belongs to 2 and becomes 52, since 2 *
        // 52 = 104 leaves 1.
        for (int x = 1; x < kModulus; ++x) {
            if ((i + 1) * x % kModulus == 1) {
                inverse[i] = x;
                break;
            }
        }
    }
    return inverse;
}

constexpr std::array<int, 103> kInverse = MakeInverses();

const char* SetText(const Code128TableEntry& entry, int set) {
    return set == kSetA ? entry.setA : set == kSetB ? entry.setB : entry.setC;
}

// The position is compared with the size before subtracting, because the unsigned difference would
// wrap; a pattern that runs past the end is simply no match.
bool PatternAt(std::string_view widths, std::size_t pos, std::string_view pattern) {
    return pos <= widths.size() && pattern.size() <= widths.size() - pos &&
           widths.substr(pos, pattern.size()) == pattern;
}

// Neighbour sums of a symbol's first six elements.
constexpr std::array<char, 4> EdgeKey(std::string_view pattern) {
    // Widths "222122" give the sums 4, 4, 3, 3 and so the key "4433". Table widths are at most 4,
    // so a sum is at most 8 and fits one digit.
    std::array<char, 4> key{};
    for (int j = 0; j < 4; ++j) {
        key[j] = static_cast<char>('0' + (pattern[j] - '0') + (pattern[j + 1] - '0'));
    }
    return key;
}

constexpr std::array<EdgeToEdgeEntry, 108> MakeEdgeToEdgeMap() {
    std::array<EdgeToEdgeEntry, 108> map{};
    // The stop is keyed by its first six elements, and read backwards (2 1 1 1 3 3) as 107.
    constexpr std::string_view stopStart = "233111";
    constexpr std::string_view stopBackwards = "211133";
    for (int v = 0; v < 108; ++v) {
        const std::string_view pattern = v < 106 ? kCode128PatternStrings[v] : v == 106 ? stopStart : stopBackwards;
        map[v] = {EdgeKey(pattern), v, (pattern[0] - '0') + (pattern[2] - '0') + (pattern[4] - '0')};
    }
    // FindEdgeToEdge searches by halves and relies on this order, which also puts equal keys side
    // by side for the test below.
    std::sort(map.begin(), map.end(), [](const EdgeToEdgeEntry& a, const EdgeToEdgeEntry& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < map.size(); ++i) {
        if (map[i - 1].key == map[i].key) {
            // The map is a constexpr object, so reaching this throw stops the build instead of
            // raising an exception at run time.
            throw std::logic_error("edge-to-edge keys must be distinct");
        }
    }
    return map;
}

constexpr std::array<EdgeToEdgeEntry, 108> kEdgeToEdgeMap = MakeEdgeToEdgeMap();

} // namespace

Code128Barcode::~Code128Barcode() = default;

long Code128Barcode::GetCheckCharacterCount() const {
    return 1;
}

uint64_t Code128Barcode::GetTypeBit() const {
    return kTypeCode128;
}

const char* Code128Barcode::GetDisplayName() const {
    return "Code 128";
}

// The stored length plus one for the terminating 0. It comes from m_scratch and not from strlen,
// because the text may contain 0 bytes.
long Code128Barcode::GetTextLength() const {
    return m_scratch + 1;
}

int Code128Barcode::GetMaxElementWidth() const {
    return 4;
}

int Code128Barcode::GetCharacterCount() const {
    return 103;
}

std::span<const Code128TableEntry> Code128Barcode::GetCharacterTable() const {
    return kTable;
}

// The count is in bytes of text, not in symbols: "12" counts as 2 although set C holds it in one
// symbol.
int Code128Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    *characterCount = 0;
    for (const char ch : text) {
        const unsigned byte = static_cast<unsigned char>(ch);
        bool found = false;
        for (int set : {kSetA, kSetB}) {
            for (const Code128TableEntry& entry : kTable) {
                const unsigned first = static_cast<unsigned char>(SetText(entry, set)[0]);
                // A byte from 128 up is looked up by its low 7 bits, as it is written as FNC4 plus
                // that character: 200 is found as 72, 'H'. Byte 0 matches value 64 in set A, whose
                // text is empty.
                if (first == byte || (byte >= 128 && first == byte - 128)) {
                    found = true;
                    break;
                }
            }
            if (found) {
                break;
            }
        }
        for (std::size_t v = 0; !found && v < kTable.size(); ++v) {
            found = static_cast<unsigned char>(kTable[v].setC[0]) == byte;
        }
        if (!found) {
            return kStatusNotEncodable;
        }
        ++*characterCount;
    }
    return kStatusOk;
}

// A full string has 6 start digits, 6 per symbol and 7 for the stop, so 37 digits hold (37 - 13) /
// 6 = 4 symbols, check included. The length must exceed shortest. A result with symbols at 0 means
// failure.
Code128Barcode::SymbolSpan Code128Barcode::LocateSymbols(std::string_view widths, std::size_t shortest,
                                                         bool stopFallback) {
    const std::size_t length = widths.size();
    if (length <= shortest || length < 13) {
        return {};
    }
    int start = 0;
    for (int v = kCode128StartA; v <= kCode128StartC; ++v) {
        if (PatternAt(widths, 0, kCode128PatternStrings[v])) {
            start = v;
        }
    }
    if (start == 0) {
        return {};
    }
    const std::size_t symbols = (length - 13) / 6;
    const bool whole = (length - 13) % 6 == 0;
    if (symbols > static_cast<std::size_t>(kMaxSymbols)) {
        return {};
    }
    const int n = static_cast<int>(symbols);
    // A stop at the very end is the sure case, but it counts only when the digits before it split
    // evenly into sixes.
    if (PatternAt(widths, length - 7, kCode128StopPattern)) {
        return whole ? SymbolSpan{start, n, 100} : SymbolSpan{};
    }
    // Looks for a stop with digits after it, stepping back one symbol at a time. With 40 digits n
    // is 4 and the first candidate is 30, leaving three digits behind the stop. Each step back
    // also needs kAfterInnerStop behind the candidate, and the search ends at the first position
    // without it. Such a find lowers the confidence to 70.
    for (int k = 0; k < n; ++k) {
        const std::size_t candidate = 6 + 6 * static_cast<std::size_t>(n - k);
        if (k >= 1 && !PatternAt(widths, candidate + 8, kAfterInnerStop)) {
            break;
        }
        if (PatternAt(widths, candidate, kCode128StopPattern)) {
            return {start, n - k, 70};
        }
    }
    // A stop whose last bar was misread still ends the symbol.
    if (stopFallback && whole && PatternAt(widths, length - 7, kCode128StopPattern.substr(0, 6))) {
        return {start, n, 100};
    }
    return {};
}

int Code128Barcode::DecodeWidthString(char* widths) {
    m_confidence = 100;
    return DecodeLocated(widths, nullptr, LocateSymbols(widths, 24, true));
}

int Code128Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    // Hints run parallel to the widths, one per element, and are advanced by the same offsets, so
    // differing lengths are refused.
    if (strlen(hints) != strlen(widths)) {
        m_confidence = 0;
        return 0;
    }
    m_confidence = 100;
    return DecodeLocated(widths, hints, LocateSymbols(widths, 24, false));
}

// Skips the six start digits in widths and hints alike, so that both point at the first symbol, as
// DecodeSymbols expects.
int Code128Barcode::DecodeLocated(char* widths, char* hints, const SymbolSpan& span) {
    if (span.symbols == 0) {
        m_confidence = 0;
        return 0;
    }
    m_confidence = span.confidence;
    return DecodeSymbols(widths + 6, hints != nullptr ? hints + 6 : nullptr, span.symbols, span.startValue);
}

// Keeps the last place of m_text for the terminating 0 and refuses a byte that would take it. The
// byte may itself be 0, so m_scratch and not the terminator marks the end.
bool Code128Barcode::AppendByte(char byte) {
    if (m_scratch < 0 || m_scratch >= kTextCapacity - 1) {
        return false;
    }
    m_text[m_scratch++] = byte;
    m_text[m_scratch] = 0;
    NoteTextWritten(static_cast<std::size_t>(m_scratch));
    return true;
}

// Stops at the first 0, so it cannot store a 0 byte; that goes through AppendByte. On failure part
// of the text may already be stored, and the callers then clear it with FailDecode.
bool Code128Barcode::AppendText(const char* text) {
    for (; *text != 0; ++text) {
        if (!AppendByte(*text)) {
            return false;
        }
    }
    return true;
}

int Code128Barcode::FailDecode() {
    m_text[0] = 0;
    m_scratch = 0;
    m_confidence = 0;
    m_checksumValid = false;
    m_checkCharactersKept = 0;
    return 0;
}

// Returns the confidence, or 0 on failure. It needs at least two symbols, one of data and the
// check.
int Code128Barcode::DecodeSymbols(char* widths, char* hints, int n, int startValue) {
    m_text[0] = 0;
    m_scratch = 0;
    m_checksumValid = false;
    m_checkCharactersKept = 0;
    if (startValue < kCode128StartA || startValue > kCode128StartC || n <= 1 || n > kMaxSymbols) {
        return FailDecode();
    }

    std::vector<int> values(static_cast<std::size_t>(n), -1);
    int unread = -1;
    for (int i = 0; i < n; ++i) {
        char* symbol = widths + 6 * i;
        int16_t value = 0;
        const int read = hints != nullptr ? LookupWidthPatternTolerant(symbol, kCode128Tree, 6, hints + 6 * i, &value)
                                          : LookupWidthPattern(symbol, kCode128Tree, 6, &value);
        if (read > 0 && value >= 0 && value < kModulus) {
            values[i] = value;
            continue;
        }
        // The check gives one equation and so can restore one unknown; a second unread symbol ends
        // the decode.
        if (unread >= 0) {
            return FailDecode();
        }
        unread = i;
        // Stays 0 when the unread symbol is the check itself: the text is still written, but the
        // result is 0 and the checksum is marked invalid. For an unread data symbol the next block
        // raises it to 50.
        m_confidence = 0;
    }

    if (unread >= 0 && unread < n - 1) {
        // A symbol at position i + 1 = 103 k carries no weight modulo 103, so the check cannot restore it.
        if ((unread + 1) % kModulus == 0) {
            return FailDecode();
        }
        m_confidence = 50;
        // Solves the check equation for the missing value. Take start 104, values 33 and unread,
        // check 102: the sum is 104 + 33 = 137, the difference 102 - 137 = -35 becomes 68, and 68
        // * 52 modulo 103 gives 34.
        long long sum = startValue;
        for (int i = 0; i < n - 1; ++i) {
            if (i != unread) {
                sum += static_cast<long long>(i + 1) * values[i];
            }
        }
        // The remainder of a negative number is negative in C++, hence the added modulus before
        // the second remainder. The check now holds by construction and proves nothing more, which
        // is why the confidence is only 50.
        const long long difference = ((values[n - 1] - sum) % kModulus + kModulus) % kModulus;
        values[unread] = static_cast<int>(difference * kInverse[unread % kModulus] % kModulus);
    }

    int set = startValue - kCode128StartA;
    bool shift = false;
    // 0 plain; 1 next character extended; 2 extended latched; 3 next character plain; 4 latch released.
    int extended = 0;
    for (int i = 0; i < n - 1; ++i) {
        const int v = values[i];
        // FNC1 has the same value in all three sets and is handled before they are told apart. As
        // one of the first two symbols it gives byte 2, later byte 29, the ASCII group separator.
        // EAN128Barcode counts on exactly one byte for the leading one.
        if (v == kFnc1) {
            if (!AppendByte(i <= 1 ? 2 : 29)) {
                return FailDecode();
            }
            continue;
        }
        // Must come before the tests for FNC3, FNC2, shift and code C, because 96 to 99 are digit
        // pairs here.
        if (set == kSetC) {
            if (v == kCodeBOrFnc4) {
                set = kSetB;
            } else if (v == kCodeAOrFnc4) {
                set = kSetA;
            } else if (!AppendText(kTable[v].setC)) {
                return FailDecode();
            }
            continue;
        }
        const bool inA = set == kSetA;
        if (v == kFnc3 || v == kFnc2) {
            if (!AppendText(SetText(kTable[v], set))) {
                return FailDecode();
            }
            continue;
        }
        // The other set takes effect at once and the flag marks it as temporary. After the next
        // character the set is flipped back.
        if (v == kShift) {
            shift = true;
            set = inA ? kSetB : kSetA;
            continue;
        }
        if (v == kCodeC) {
            set = kSetC;
            continue;
        }
        if (v == (inA ? kCodeBOrFnc4 : kCodeAOrFnc4)) {
            set = inA ? kSetB : kSetA;
            continue;
        }
        // One FNC4 takes extended from 0 to 1, and the next character gets 128 added and returns
        // it to 0. Two in a row reach 2, which lasts. One more gives 3, where a single character
        // stays plain before the state falls back to 2.
        if (v == (inA ? kCodeAOrFnc4 : kCodeBOrFnc4)) {
            extended = extended >= 4 ? 0 : extended + 1;
            continue;
        }
        // Only values below 96 get here, so the text is a single character. Its first byte is read
        // directly because value 64 in set A is a 0 byte, which AppendText would skip.
        unsigned byte = static_cast<unsigned char>(SetText(kTable[v], set)[0]);
        if (extended == 1 || extended == 2) {
            byte += 128;
        }
        if (!AppendByte(static_cast<char>(byte))) {
            return FailDecode();
        }
        if (extended == 1 || extended == 3) {
            --extended;
        }
        if (shift) {
            set = inA ? kSetB : kSetA;
            shift = false;
        }
    }

    long long sum = startValue;
    for (int i = 0; i < n - 1; ++i) {
        sum += static_cast<long long>(i + 1) * values[i];
    }
    const int check = values[n - 1];
    // The check is written as it reads in the set in force at the end, before it is tested, so it
    // is kept on a mismatch too. An unread check is -1 and must not index the table. The kept
    // length is that of the text, for example 3 for a name such as "CDC".
    if (m_options.AppendCheckCharacters && check >= 0) {
        const char* text = SetText(kTable[check], set);
        if (!AppendText(text)) {
            return FailDecode();
        }
        m_checkCharactersKept = static_cast<long>(strlen(text));
    }
    if (sum % kModulus == check) {
        m_checksumValid = true;
        return static_cast<int>(m_confidence);
    }
    m_checksumValid = false;
    // A failed check keeps the text but halves the confidence: 100 becomes 50 and 70 becomes 35.
    m_confidence = m_confidence * 50 / 100;
    return static_cast<int>(m_confidence);
}

// Plans the code sets from two look-ahead tables, then writes start, symbols, check and stop. An
// empty text gives start B, the check and the stop, 19 digits. An empty result means that a byte
// could not be written in the chosen set.
std::string Code128Barcode::EncodeText(const std::string& text) const {
    const std::size_t size = text.size();
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); };
    auto isDigit = [&](std::size_t i) { return byteAt(i) >= '0' && byteAt(i) <= '9'; };
    // 4 a digit, 1 needs set A, 2 needs set B, 0 either set; extended bytes are classed by their low 7 bits.
    auto classOf = [&](std::size_t i) {
        if (isDigit(i)) {
            return 4;
        }
        const unsigned a = byteAt(i) >= 128 ? byteAt(i) - 128 : byteAt(i);
        return a < 32 ? 1 : a <= 'Z' ? 0 : 2;
    };
    // decider[i]: the set that the first byte at or after i needing one asks for, 0 when none does.
    // digitRun[i]: the digits in a row from i.
    std::vector<char> decider(size + 1, 0);
    std::vector<std::size_t> digitRun(size + 1, 0);
    // Runs backwards so that each entry builds on the one after it; the extra entry at the end
    // lets the last byte read i + 1. For "a12" digitRun is 0, 2, 1 and decider[0] is 'B'.
    for (std::size_t i = size; i-- > 0;) {
        const int cls = classOf(i);
        decider[i] = cls == 1 ? 'A' : cls == 2 ? 'B' : decider[i + 1];
        digitRun[i] = cls == 4 ? digitRun[i + 1] + 1 : 0;
    }
    auto lookAhead = [&](std::size_t i, char fallback) { return i < size && decider[i] != 0 ? decider[i] : fallback; };

    std::string out;
    long long sum = 0;
    long long position = 0;
    // Everything except the check and the stop must pass through here to be counted in the check.
    // The start enters with weight 1 and the symbol after it also with weight 1, then 2, 3 and so
    // on. For "A" in set B: 104, then (104 + 33) % 103 = 34.
    auto emit = [&](int value) {
        out += kCode128PatternStrings[value];
        sum = position == 0 ? value : (sum + position * value) % kModulus;
        ++position;
    };
    auto emitByte = [&](unsigned byte, int set) {
        if (byte >= 128) {
            emit(set == kSetA ? kCodeAOrFnc4 : kCodeBOrFnc4);
            byte -= 128;
        }
        // Searching from value 0 up finds real characters before the names at 96 and above, so 'F'
        // gives value 38 and not the entry named "FN3".
        for (const Code128TableEntry& entry : kTable) {
            if (static_cast<unsigned char>(SetText(entry, set)[0]) == byte) {
                emit(entry.value);
                return true;
            }
        }
        return false;
    };

    int set = kSetB;
    // Set C pays off at the start for exactly two digits or for four and more; "123" starts in set
    // B.
    if (size > 0 && (digitRun[0] == 2 || digitRun[0] >= 4)) {
        set = kSetC;
    } else if (lookAhead(0, 'B') == 'A') {
        set = kSetA;
    }
    emit(kCode128StartA + set);

    std::size_t i = 0;
    while (i < size) {
        if (set == kSetC) {
            // Fewer than two digits are left in the run, so set C ends here. At most one digit
            // remains at i, so the test for four digits below cannot switch straight back.
            if (!isDigit(i) || i + 1 == size || !isDigit(i + 1)) {
                set = lookAhead(i, 'B') == 'A' ? kSetA : kSetB;
                emit(set == kSetA ? kCodeAOrFnc4 : kCodeBOrFnc4);
                continue;
            }
            emit(static_cast<int>((byteAt(i) - '0') * 10 + (byteAt(i + 1) - '0')));
            i += 2;
            continue;
        }
        if (digitRun[i] >= 4) {
            // An odd run gives its first digit to the current set so that the rest pairs up:
            // "A12345" becomes A, 1, code C, 23, 45.
            if (digitRun[i] % 2 == 1) {
                if (!emitByte(byteAt(i), set)) {
                    return {};
                }
                ++i;
            }
            emit(kCodeC);
            set = kSetC;
            continue;
        }
        const int cls = classOf(i);
        if ((set == kSetB && cls == 1) || (set == kSetA && cls == 2)) {
            const int other = set == kSetA ? kSetB : kSetA;
            const char otherName = other == kSetA ? 'A' : 'B';
            // With nothing further asking for a set, the fallback makes the test fail and the set
            // is switched for good, which costs one symbol just like a shift.
            if (lookAhead(i + 1, otherName) != otherName) {
                // The set needed now is not needed again soon: shift for this one byte.
                emit(kShift);
                if (!emitByte(byteAt(i), other)) {
                    return {};
                }
                ++i;
            } else {
                emit(other == kSetA ? kCodeAOrFnc4 : kCodeBOrFnc4);
                // The byte is not consumed here; the next round writes it in the new set.
                set = other;
            }
            continue;
        }
        if (!emitByte(byteAt(i), set)) {
            return {};
        }
        ++i;
    }
    out += kCode128PatternStrings[static_cast<std::size_t>(sum % kModulus)];
    out += kCode128StopPattern;
    return out;
}

EAN128Barcode::~EAN128Barcode() = default;

uint64_t EAN128Barcode::GetTypeBit() const {
    return kTypeEan128;
}

const char* EAN128Barcode::GetDisplayName() const {
    return "EAN 128";
}

int EAN128Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int EAN128Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

int EAN128Barcode::Decode(char* widths, char* hints) {
    if (hints != nullptr && strlen(hints) != strlen(widths)) {
        m_confidence = 0;
        return 0;
    }
    m_confidence = 100;
    const SymbolSpan span = LocateSymbols(widths, 28, false);
    // FNC1 must match exactly right behind the start, even when hints allow a tolerant reading of
    // the symbols.
    if (span.symbols == 0 || !PatternAt(widths, 6, kFnc1Pattern)) {
        m_confidence = 0;
        return 0;
    }
    m_confidence = span.confidence;
    const int result = DecodeSymbols(widths + 6, hints != nullptr ? hints + 6 : nullptr, span.symbols, span.startValue);
    if (result > 0 && m_scratch > 0) {
        // Drop the leading FNC1's byte; the text may hold NULs, so the whole stored length moves.
        std::memmove(m_text.data(), m_text.data() + 1, static_cast<std::size_t>(m_scratch));
        --m_scratch;
    }
    return result;
}

// Takes the plain Code 128 string apart and puts FNC1 behind the start. That moves each symbol one
// place on, so the old check is dropped and the sum is built again.
std::string EAN128Barcode::EncodeText(const std::string& text) const {
    const std::string code = Code128Barcode::EncodeText(text);
    // 19 digits are start, check and stop, the least a successful encoding has; an empty result
    // from the base class ends here.
    if (code.size() < 19) {
        return {};
    }
    const std::string start = code.substr(0, 6);
    const std::string body = code.substr(6, code.size() - 6 - 13);
    if (body.size() % 6 != 0) {
        return {};
    }
    // The start value plus 102 for the FNC1 at position 1.
    long long sum = 0;
    for (int v = kCode128StartA; v <= kCode128StartC; ++v) {
        if (start == kCode128PatternStrings[v]) {
            sum = v + kFnc1;
        }
    }
    if (sum == 0) {
        return {};
    }
    // FNC1 holds position 1, so the body starts at weight 2. For "A" in set B: 104 + 102 + 2 * 33
    // = 272, and the check is 272 % 103 = 66.
    long long position = 2;
    for (std::size_t k = 0; k < body.size(); k += 6, ++position) {
        int16_t value = 0;
        if (LookupWidthPattern(body.c_str() + k, kCode128Tree, 6, &value) <= 0) {
            return {};
        }
        sum += position * value;
    }
    return start + std::string(kFnc1Pattern) + body +
           std::string(kCode128PatternStrings[static_cast<std::size_t>(sum % kModulus)]) +
           std::string(kCode128StopPattern);
}

std::span<const EdgeToEdgeEntry> EdgeToEdgeMap() {
    return kEdgeToEdgeMap;
}

// Returns null for a key that is not four characters long or not in the map; otherwise the pointer
// leads into static storage and stays valid.
const EdgeToEdgeEntry* FindEdgeToEdge(std::string_view key) {
    if (key.size() != 4) {
        return nullptr;
    }
    const std::array<char, 4> wanted{key[0], key[1], key[2], key[3]};
    const auto it =
        std::lower_bound(kEdgeToEdgeMap.begin(), kEdgeToEdgeMap.end(), wanted,
                         [](const EdgeToEdgeEntry& entry, const std::array<char, 4>& k) { return entry.key < k; });
    return it != kEdgeToEdgeMap.end() && it->key == wanted ? &*it : nullptr;
}

bool DecodeCode128EdgeToEdge(int count, std::span<const std::vector<uint16_t>> lines, std::span<const uint16_t> widths,
                             std::span<char> out) {
    // Cleared first, so that each later return of false leaves an empty string.
    if (!out.empty()) {
        out[0] = 0;
    }
    if (count <= 0) {
        return false;
    }
    // Every list is read within its own size; an entry past the end of widths counts as 0.
    const std::size_t limit = lines.empty() ? widths.size() : lines.front().size();
    const std::size_t n = std::min(static_cast<std::size_t>(count), limit);
    if (n <= 24) {
        return false;
    }
    auto widthAt = [&](std::size_t k) -> double { return k < widths.size() ? widths[k] : 0; };
    // An element is the width, or with averaged set the mean over the lines (a line's 0 entry taking the width).
    const auto elementOf = [&](bool averaged, std::size_t k) {
        // With averaged set, lines must not be empty, as their number is the divisor; the calls
        // below make sure of that.
        if (!averaged) {
            return widthAt(k);
        }
        double sum = 0;
        for (const std::vector<uint16_t>& line : lines) {
            if (k >= line.size()) {
                break;
            }
            sum += line[k] != 0 ? line[k] : widthAt(k);
        }
        return sum / static_cast<double>(lines.size());
    };

    // The start and stop are tested on their own elements before the ones between them are averaged.
    const auto startAndStop = [&](bool averaged) {
        // The guards are tested by order of size, not by module counts. Start A is 211412, so its
        // fourth element must be the largest, with the first and last next. Start B peaks at the
        // sixth element, start C at the fifth, and the stop 2331112 at its second and third.
        std::array<double, 6> head;
        std::array<double, 7> tail;
        for (std::size_t k = 0; k < head.size(); ++k) {
            head[k] = elementOf(averaged, k);
        }
        for (std::size_t k = 0; k < tail.size(); ++k) {
            tail[k] = elementOf(averaged, n - 7 + k);
        }
        const double* p = head.data();
        const bool startA = p[3] > p[0] && p[3] > p[5] && p[0] >= std::max({p[1], p[2], p[4]}) &&
                            p[5] >= std::max({p[1], p[2], p[4]});
        const bool startB = p[5] > p[0] && p[5] > p[3] && p[0] >= std::max({p[1], p[2], p[4]}) &&
                            p[3] >= std::max({p[1], p[2], p[4]});
        const bool startC = p[4] >= std::max({p[0], p[3], p[5]}) &&
                            std::min({p[0], p[3], p[5]}) >= std::max(p[1], p[2]) && std::abs(p[1] - p[2]) < 1;
        const double* q = tail.data();
        const bool stop = q[1] >= q[0] && q[1] >= q[6] && q[2] >= q[0] && q[2] >= q[6] &&
                          q[0] >= std::max({q[3], q[4], q[5]}) && q[6] >= std::max({q[3], q[4], q[5]});
        return (startA || startB || startC) && stop;
    };
    // Most lists hold no Code 128 symbol: when neither reading has its start and stop, which of them applies (a
    // scan of the whole list) need not be known.
    if (!startAndStop(false) && (lines.empty() || !startAndStop(true))) {
        return false;
    }

    // The lines are averaged unless the first one has a 0 entry before the widths have one.
    bool averaged = false;
    if (!lines.empty()) {
        const std::vector<uint16_t>& first = lines.front();
        // n stands for no zero found. Equal positions, including none in either list, select the
        // averaged reading.
        std::size_t firstZero = n;
        std::size_t widthsZero = n;
        for (std::size_t k = 0; k < n && firstZero == n; ++k) {
            firstZero = first[k] == 0 ? k : n;
        }
        for (std::size_t k = 0; k < n && widthsZero == n; ++k) {
            widthsZero = widthAt(k) == 0 ? k : n;
        }
        averaged = !(firstZero < widthsZero);
    }
    // The test above may have passed on the other reading, so the chosen one must pass by itself.
    if (!startAndStop(averaged)) {
        return false;
    }
    const auto elementAt = [&](std::size_t k) { return elementOf(averaged, k); };
    std::vector<double> e(n);
    for (std::size_t k = 0; k < n; ++k) {
        e[k] = elementAt(k);
    }

    std::vector<int> values;
    // i is the last element of a symbol, and the bound keeps the seven stop elements out. With n =
    // 31 it takes 5, 11, 17 and 23: the start and three symbols.
    for (std::size_t i = 5; i < n - 7; i += 6) {
        const double* s = e.data() + i - 5;
        const double total = s[0] + s[1] + s[2] + s[3] + s[4] + s[5];
        std::array<char, 4> key{};
        for (int j = 0; j < 4; ++j) {
            // A symbol is 11 modules wide, and each sum is rounded to whole modules. Widths 22,
            // 18, 22, 8, 22, 18 total 110, so the sums 40, 40, 30, 30 give "4433", value 1. Bars
            // two pixels too wide and spaces two too narrow cancel out in each sum.
            const double a = s[j] + s[j + 1];
            key[j] = 0;
            for (int k = 2; k <= 7; ++k) {
                if ((k - 0.5) * total / 11 <= a && a < (k + 0.5) * total / 11) {
                    key[j] = static_cast<char>('0' + k);
                    break;
                }
            }
            // No module count from 2 to 7 fits. A group of zeros ends here too, since its ranges
            // are empty.
            if (key[j] == 0) {
                return false;
            }
        }
        const EdgeToEdgeEntry* entry = FindEdgeToEdge(std::string_view(key.data(), key.size()));
        // Value 0 and the backward stop are never accepted.
        if (entry == nullptr || entry->value < 1 || entry->value > kCode128Stop) {
            return false;
        }
        // The sums hide how width is split between bars and spaces, so the bars are checked
        // separately, within 1.75 modules. In the example above they total 66 against 6 modules of
        // 10, inside 42.5 to 77.5.
        const double bars = s[0] + s[2] + s[4];
        if (!((entry->barModules - 1.75) * total / 11 < bars && bars < (entry->barModules + 1.75) * total / 11)) {
            return false;
        }
        values.push_back(entry->value);
    }
    if (values.size() < 2) {
        return false;
    }
    // The start counts once, each later symbol by its position, and the last value is the check
    // itself, left out of the sum.
    long long sum = values.front();
    for (std::size_t j = 1; j + 1 < values.size(); ++j) {
        sum += static_cast<long long>(j) * values[j];
    }
    if (sum % kModulus != values.back()) {
        return false;
    }

    std::string text;
    for (int v : values) {
        text += kCode128PatternStrings[v];
    }
    text += kCode128StopPattern;
    // The terminating 0 needs a place as well: 31 digits require room for 32 characters.
    if (text.size() >= out.size()) {
        return false;
    }
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = 0;
    return true;
}

} // namespace Solvaren
