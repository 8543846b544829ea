/*
 * Turns Code 39 width strings, one digit '1' or '2' per element, into text and answers the table
 * questions that validation, encoding and checksums need. A decode locates the guards with
 * FindGuards, derives the character count from the remaining length, reads the characters one by
 * one and ends in StoreText, which records text, confidence and check result together. A start
 * pattern length of 0 marks the variants without guards and makes the same path skip the guard
 * search. The extended class runs the plain decode first and converts the stored text afterwards.
 * Measured lines go to the width-vector engine when the width string alone gives no result.
 */
#include "symbologies/Code39Barcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "symbologies/Code39VectorEngine.h"

#include <algorithm>
#include <cstring>

namespace Solvaren {

namespace {

constexpr int kCode39Modulus = 43;
constexpr std::size_t kElements = 9;   // elements of one character
constexpr std::size_t kCharacter = 10; // with its gap

// Built at compile time and declared first because both tables below are made from it. The lambda
// gives a shift character its Code 39 value, for example 39 for '$'.
constexpr auto kStorage =
    MakeSymbologyTableStorage<43, kCharacter>(kCode39Characters, std::span<const std::string_view, 43>(kCode39Patterns),
                                              [](char shift) { return kCode39Characters.find(shift); });
constexpr auto kCode39Table = MakeCharacterTable(kStorage, std::span<const std::string_view, 43>(kCode39Patterns));
constexpr auto kPairTable = MakePairTable(kStorage);

// Serves for the start as well, since both guards share these nine elements. The position is
// compared with the size before the subtraction, which would otherwise wrap around in unsigned
// arithmetic.
bool StopAt(std::string_view widths, std::size_t pos) {
    return pos <= widths.size() && widths.size() - pos >= kElements &&
           widths.substr(pos, kElements) == kCode39StopPattern;
}

} // namespace

Code39Barcode::~Code39Barcode() = default;

std::span<const CharacterTableEntry> Code39Barcode::CharacterTable() {
    return kCode39Table;
}

std::span<const PairTableEntry> Code39Barcode::PairTable() {
    return kPairTable;
}

long Code39Barcode::GetCheckCharacterCount() const {
    return 1;
}

bool Code39Barcode::IsCheckCharacterMandatory() const {
    return false;
}

uint64_t Code39Barcode::GetTypeBit() const {
    return kTypeCode39;
}

const char* Code39Barcode::GetDisplayName() const {
    return "Code 39";
}

int Code39Barcode::GetMaxElementWidth() const {
    return 2;
}

std::string Code39Barcode::GetCharacterPattern(char ch) const {
    return GetTablePattern(kCode39Table, FindTableCharacter(ch, kCode39Table));
}

std::string Code39Barcode::GetStartPattern() const {
    return std::string(kCode39StartPattern);
}

std::string Code39Barcode::GetStopPattern() const {
    return std::string(kCode39StopPattern);
}

int Code39Barcode::GetStartMatchLength() const {
    return static_cast<int>(kElements);
}

bool Code39Barcode::AllowsShiftedStartMatch() const {
    return true;
}

int Code39Barcode::GetCharacterIndex(char ch) const {
    return FindTableCharacter(ch, kCode39Table);
}

int Code39Barcode::GetCharacterCount() const {
    return 43;
}

// Counts while it checks, so after a refusal the count holds the characters accepted before the
// bad one: "AB*" ends with 2, as '*' is a guard and no data character. The text itself is left as
// it is.
int Code39Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    *characterCount = 0;
    for (const char ch : text) {
        if (FindTableCharacter(ch, kCode39Table) < 0) {
            return kStatusNotEncodable;
        }
        ++*characterCount;
    }
    return kStatusOk;
}

// The sum is unweighted, which is why the position plays no part. Characters should have passed
// ValidateText, because a negative index would be added as it stands.
long Code39Barcode::AccumulateChecksum(long accumulator, char ch, int /*position*/) const {
    return accumulator + FindTableCharacter(ch, kCode39Table);
}

// For "CODE" the values 12 + 24 + 13 + 14 give 63, and 63 % 43 = 20 stands for the check character
// 'K'.
long Code39Barcode::FinishChecksum(long accumulator) const {
    return accumulator % kCode39Modulus;
}

char Code39Barcode::GetCharacterForValue(long value) const {
    return value < 0 || value >= kCode39Modulus ? 0 : GetTableCharacter(kCode39Table, static_cast<int>(value));
}

// With both guards this is 10 + 10 + 9 = 29 elements: the start with its gap, one character with
// its gap, and the stop without one.
int Code39Barcode::GetMinimumElementCount() const {
    return GetStartPatternLength() + GetElementsPerCharacter() + GetStopPatternLength();
}

int Code39Barcode::GetElementsPerCharacter() const {
    return static_cast<int>(kCharacter);
}

int Code39Barcode::GetElementsPerCharacterNoGap() const {
    return static_cast<int>(kElements);
}

// Tries the start at 0 and 2, then walks the stop backwards from the end. Steps of two keep the
// comparison on a bar, as bars and spaces alternate. A result with found still false means no
// usable pair of guards.
Code39Barcode::Guards Code39Barcode::FindGuards(std::string_view widths) const {
    const std::size_t length = widths.size();
    // Clamped before the cast, because a negative int would become a huge size_t.
    const std::size_t minimum = static_cast<std::size_t>(std::max(GetMinimumElementCount(), 0));
    if (length < minimum) {
        return {};
    }
    Guards guards;
    // The start is compared without its gap; it may be found two elements late.
    for (std::size_t start : {std::size_t{0}, std::size_t{2}}) {
        if (start + minimum > length) {
            return {};
        }
        if (StopAt(widths, start)) {
            guards.start = start;
            guards.shifted = start != 0;
            break;
        }
        // Reached with a nonzero start when the second and last candidate has failed too.
        if (start != 0) {
            return {};
        }
    }
    // The stop may end 0, 2, ..., 10 elements before the end; at least one character lies between.
    std::size_t stop = length - kElements;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // Twenty elements are the start and one character, each with its gap. The test also keeps
        // the subtraction below from wrapping, since the stop is at least 20 when it is reached.
        if (stop < guards.start + 2 * kCharacter) {
            return {};
        }
        if (StopAt(widths, stop)) {
            guards.stop = stop;
            guards.found = true;
            return guards;
        }
        stop -= 2;
        guards.shifted = true;
    }
    return {};
}

// With guards, 39 elements leave 39 - 10 - 9 = 20, so two characters. Without guards, 29 elements
// plus the absent last gap make 30, so three.
int Code39Barcode::CountCharacters(std::size_t length) const {
    const std::size_t start = static_cast<std::size_t>(GetStartPatternLength());
    const std::size_t stop = static_cast<std::size_t>(GetStopPatternLength());
    std::size_t n = 0;
    if (start > 0) {
        // Has to precede the unsigned subtraction below.
        if (length < start + stop) {
            return -1;
        }
        n = length - start - stop;
    } else {
        // The last character has no gap.
        n = length + 1;
    }
    if (n == 0 || n % kCharacter != 0 || n / kCharacter > static_cast<std::size_t>(kTextCapacity)) {
        return -1;
    }
    return static_cast<int>(n / kCharacter);
}

// Resets the confidence and nothing else, so callers must look at the returned 0 before they use
// the text.
int Code39Barcode::Fail() {
    m_confidence = 0;
    return 0;
}

// The pointer must stand on the start guard, or on the first character when there are no guards.
// One unreadable character fails the whole string, and nothing is stored until all are read.
int Code39Barcode::DecodeCharacters(char* widths, char* hints, std::size_t length, int confidence) {
    const int count = CountCharacters(length);
    if (count < 0) {
        return Fail();
    }
    const std::size_t first = static_cast<std::size_t>(GetStartPatternLength());
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The gap after each character is not checked.
        const std::size_t at = first + kCharacter * static_cast<std::size_t>(i);
        int16_t value = 0;
        // Widths and hints advance by the same offset so that they describe the same elements. The
        // range test protects the index into the 43 characters below.
        if (ReadPattern(widths + at, hints == nullptr ? nullptr : hints + at, kCode39Tree, static_cast<int>(kElements),
                        &value) == 0 ||
            value < 0 || value >= kCode39Modulus) {
            return Fail();
        }
        text += kCode39Characters[static_cast<std::size_t>(value)];
    }
    return StoreText(text, confidence);
}

int Code39Barcode::DecodeWidthString(char* widths) {
    const std::string_view s(widths);
    if (GetStartPatternLength() > 0) {
        const Guards guards = FindGuards(s);
        if (!guards.found) {
            return Fail();
        }
        // Elements outside the guards are cut off and the confidence drops to 70. With the start
        // at 2 and the stop at 32, 32 + 9 - 2 = 39 elements remain, which are two characters.
        if (guards.shifted) {
            return DecodeCharacters(widths + guards.start, nullptr, guards.stop + kElements - guards.start, 70);
        }
    }
    return DecodeCharacters(widths, nullptr, s.size(), 100);
}

int Code39Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    const std::string_view s(widths);
    // The hints must match the widths one to one. The bound stops the count one past the expected
    // length, which is enough to tell that they are too long.
    if (strnlen(hints, s.size() + 1) != s.size()) {
        return Fail();
    }
    if (GetStartPatternLength() > 0) {
        const Guards guards = FindGuards(s);
        // Unlike the plain decode, shifted guards are refused here.
        if (!guards.found || guards.shifted) {
            return Fail();
        }
    }
    // The tolerant reading's own score does not lower the confidence.
    return DecodeCharacters(widths, hints, s.size(), 100);
}

int Code39Barcode::DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) {
    if (DecodeWidthString(widths) > 0) {
        return static_cast<int>(m_confidence);
    }
    return DecodeCode39WidthVectors(*this, lines);
}

// Compares the sum of all characters but the last with the last one: in "CODEK" 63 % 43 = 20
// equals 'K', so the check holds. A failed check lowers neither the confidence nor the result,
// because the check character is optional.
int Code39Barcode::StoreText(std::string_view text, int confidence) {
    if (!Barcodes::StoreText(text)) {
        return ClearDecode();
    }
    bool checked = false;
    if (!text.empty()) {
        long sum = 0;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            // A character with a negative index counts as 0 instead of lowering the sum.
            sum += std::max(FindTableCharacter(text[i], kCode39Table), 0);
        }
        checked = sum % kCode39Modulus == FindTableCharacter(text.back(), kCode39Table);
    }
    m_checksumValid = checked;
    m_checkCharactersKept = checked ? 1 : 0;
    m_confidence = confidence;
    return confidence;
}

Code39ExtBarcode::~Code39ExtBarcode() = default;

// The plain decode has to come first, because its StoreText tests the checksum on the Code 39
// characters, before pairs are turned into single ones.
int Code39ExtBarcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return ConvertTextFullAscii(Code39Barcode::DecodeWidthStringWithHints(widths, hints));
}

// The base method calls DecodeWidthString, which this class does not override, so the text reaches
// the conversion once on either route.
int Code39ExtBarcode::DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) {
    return ConvertTextFullAscii(Code39Barcode::DecodeMeasuredWidths(widths, lines));
}

uint64_t Code39ExtBarcode::GetTypeBit() const {
    return kTypeCode39Extended;
}

const char* Code39ExtBarcode::GetDisplayName() const {
    return "Code 39 Extended";
}

std::string Code39ExtBarcode::GetCharacterPattern(char ch) const {
    return FullAsciiPattern(ch, kPairTable, kCode39Table);
}

int Code39ExtBarcode::GetCharacterCount() const {
    return 89;
}

int Code39ExtBarcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateFullAsciiText(text, kPairTable, kCode39Table, characterCount);
}

// A paired character adds the values of both halves: in the standard full ASCII pairing 'a' is
// "+A" and adds 41 + 10 = 51.
long Code39ExtBarcode::AccumulateChecksum(long accumulator, char ch, int position) const {
    int first = -1;
    int second = -1;
    if (!FullAsciiPairValues(ch, kPairTable, kCode39Table, &first, &second)) {
        return Code39Barcode::AccumulateChecksum(accumulator, ch, position);
    }
    return accumulator + first + second;
}

// Asks for two symbol characters, the length of one pair: 10 + 20 + 9 = 39 elements with guards.
int Code39ExtBarcode::GetMinimumElementCount() const {
    return GetStartPatternLength() + 2 * GetElementsPerCharacter() + GetStopPatternLength();
}

Code39NoSSBarcode::~Code39NoSSBarcode() = default;

const char* Code39NoSSBarcode::GetDisplayName() const {
    return "Code 39 without start/stop patterns";
}

Code39ExtNoSSBarcode::~Code39ExtNoSSBarcode() = default;

const char* Code39ExtNoSSBarcode::GetDisplayName() const {
    return "Code 39 Extended without start/stop patterns";
}

} // namespace Solvaren
