/*
 * Supplies the neutral defaults a symbology inherits for operations it does not override, and the
 * text buffer and table helpers that subclasses share. The pattern lengths and match lengths are
 * derived through virtual calls, so overriding a pattern is enough to change them too. A decode
 * starts from cleared state, stores its text through StoreText and may then convert it in place.
 * The buffer relies on m_textWritten: all bytes from that index on must be zero, which lets
 * clearing touch just the used part.
 */
#include "symbologies/Barcodes.h"

#include <algorithm>
#include <cstring>

namespace Solvaren {

Barcodes::~Barcodes() = default;

int Barcodes::DecodeWidthString(char* /*widths*/) {
    return 0;
}

int Barcodes::DecodeWidthStringWithHints(char* /*widths*/, char* /*hints*/) {
    return 0;
}

// A class that makes no use of the measured lines falls back to its plain width-string decode.
int Barcodes::DecodeMeasuredWidths(char* widths, const MeasuredLines& /*lines*/) {
    return DecodeWidthString(widths);
}

bool Barcodes::IsChecksumValid() const {
    return m_checksumValid;
}

long Barcodes::GetCheckCharacterCount() const {
    return 0;
}

bool Barcodes::IsCheckCharacterMandatory() const {
    return true;
}

uint64_t Barcodes::GetTypeBit() const {
    return 0;
}

long Barcodes::GetConfidence() const {
    return m_confidence;
}

const char* Barcodes::GetDisplayName() const {
    return "";
}

// The pointer refers to the object's own buffer, so the next decode or reset changes what it
// shows.
const char* Barcodes::GetText() const {
    return m_text.data();
}

// The terminator is counted: "123" gives 4 and an empty text gives 1. Scanning stops at 999
// characters, so the result never exceeds the buffer size.
long Barcodes::GetTextLength() const {
    return static_cast<long>(strnlen(m_text.data(), m_text.size() - 1)) + 1;
}

int Barcodes::GetMaxElementWidth() const {
    return 0;
}

std::string Barcodes::GetCharacterPattern(char /*ch*/) const {
    return {};
}

std::string Barcodes::GetValuePattern(long /*value*/) const {
    return {};
}

std::string Barcodes::GetDigitPatternWithParity(char /*digit*/, int /*parity*/, int /*position*/) const {
    return {};
}

std::string Barcodes::EncodeText(const std::string& /*text*/) const {
    return {};
}

std::string Barcodes::GetStartPattern() const {
    return {};
}

std::string Barcodes::GetCenterPattern() const {
    return {};
}

std::string Barcodes::GetStopPattern() const {
    return {};
}

int Barcodes::GetStartPatternLength() const {
    return static_cast<int>(GetStartPattern().size());
}

int Barcodes::GetCenterPatternLength() const {
    return static_cast<int>(GetCenterPattern().size());
}

int Barcodes::GetStopPatternLength() const {
    return static_cast<int>(GetStopPattern().size());
}

// The match length equals the full pattern length unless a subclass overrides it separately.
int Barcodes::GetStartMatchLength() const {
    return GetStartPatternLength();
}

int Barcodes::GetCenterMatchLength() const {
    return GetCenterPatternLength();
}

int Barcodes::GetStopMatchLength() const {
    return GetStopPatternLength();
}

bool Barcodes::AllowsShiftedStartMatch() const {
    return false;
}

int Barcodes::GetCharacterIndex(char /*ch*/) const {
    return 0;
}

int Barcodes::GetCharacterCount() const {
    return 0;
}

int Barcodes::ReservedZero() const {
    return 0;
}

int Barcodes::ValidateText(std::string& /*text*/, long* /*characterCount*/, bool /*addCheck*/) const {
    return 0;
}

long Barcodes::GetChecksumStart(long /*characterCount*/) const {
    return 0;
}

long Barcodes::AccumulateChecksum(long /*accumulator*/, char /*ch*/, int /*position*/) const {
    return 0;
}

long Barcodes::ComputeSecondCheckValue(long /*accumulator*/, long /*firstCheckValue*/) const {
    return 0;
}

char Barcodes::ComputeCheckDigit(const std::string& /*digits*/, int /*count*/, int /*start*/) const {
    return 0;
}

// The accumulator is already the check value by default; a symbology that needs a final reduction
// overrides this.
long Barcodes::FinishChecksum(long accumulator) const {
    return accumulator;
}

char Barcodes::GetCharacterForValue(long /*value*/) const {
    return 0;
}

int Barcodes::ConvertTextFullAscii(int result) {
    if (result <= 0) {
        return result;
    }
    // The converter works directly in the buffer. Any length it writes back is dropped, because
    // GetTextLength measures the text afresh.
    int length = TextLengthWithTerminator();
    DecodeFullAscii(m_text.data(), &length);
    return result;
}

int Barcodes::ConvertTextShiftPairs(int result, char (*shiftOf)(char)) {
    // A result of 0 or below means there is no text to convert, so the buffer is left alone.
    if (result > 0) {
        DecodeShiftPairs(m_text.data(), TextLengthWithTerminator(), shiftOf);
    }
    return result;
}

int Barcodes::TextLengthWithTerminator() const {
    return static_cast<int>(strnlen(m_text.data(), m_text.size() - 1)) + 1;
}

bool Barcodes::HasStartStopPatterns() const {
    return true;
}

int Barcodes::GetMinimumElementCount() const {
    return 0;
}

int Barcodes::GetElementsPerCharacter() const {
    return 1;
}

int Barcodes::GetElementsPerCharacterNoGap() const {
    return 1;
}

// Unlike ClearDecode, this also zeroes m_scratch. The options and the cached guard patterns stay,
// as they do not depend on a single decode.
void Barcodes::ResetDecode() {
    ClearDecode();
    m_scratch = 0;
}

int Barcodes::ClearDecode() {
    // Only the bytes recorded as written are zeroed. Code that writes to m_text without StoreText
    // must report it through NoteTextWritten, or old characters would survive here.
    std::fill_n(m_text.begin(), m_textWritten, 0);
    m_textWritten = 0;
    m_checksumValid = false;
    m_checkCharactersKept = 0;
    m_confidence = 0;
    return 0;
}

bool Barcodes::StoreText(std::string_view text) {
    // The old text is erased before the new one is copied, so the argument must not be a view into
    // m_text.
    std::fill_n(m_text.begin(), m_textWritten, 0);
    m_textWritten = 0;
    // At most 999 characters fit, since one byte must remain for the terminator.
    if (text.size() >= m_text.size()) {
        return false;
    }
    std::copy(text.begin(), text.end(), m_text.begin());
    // No terminator is written explicitly: the bytes after the copy are already zero. After "123"
    // this is 3.
    m_textWritten = text.size();
    return true;
}

// The first matching entry wins. Its index is also the character's value, and -1 for a miss can go
// straight into GetTableCharacter or GetTablePattern, which answer it with 0 or an empty string.
int Barcodes::FindTableCharacter(char ch, std::span<const CharacterTableEntry> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].characters != nullptr && table[i].characters[0] == ch) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

char Barcodes::GetTableCharacter(std::span<const CharacterTableEntry> table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size() || table[index].characters == nullptr) {
        return 0;
    }
    return table[index].characters[0];
}

std::string Barcodes::GetTablePattern(std::span<const CharacterTableEntry> table, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= table.size() || table[index].pattern == nullptr) {
        return {};
    }
    return table[index].pattern;
}

int Barcodes::FindPairCharacter(char ch, std::span<const PairTableEntry> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].character == ch) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool Barcodes::FindPatternPair(const std::string& pattern, std::span<const CharacterTableEntry> table, int* first,
                               int* second) {
    // With an odd length the last element belongs to neither half: 11 elements split into 0 to 4
    // and 5 to 9.
    const std::size_t half = pattern.size() / 2;
    const std::string_view firstHalf = std::string_view(pattern).substr(0, half);
    const std::string_view secondHalf = std::string_view(pattern).substr(half, half);
    *first = -1;
    *second = -1;
    // Every entry is scanned, so the last equal entry wins.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].pattern == nullptr) {
            continue;
        }
        if (firstHalf == table[i].pattern) {
            *first = static_cast<int>(i);
        }
        if (secondHalf == table[i].pattern) {
            *second = static_cast<int>(i);
        }
    }
    // The result is true whether or not the halves matched; a miss shows as -1 in the matching
    // output.
    return true;
}

// An empty text counts as all digits, so callers that need at least one digit must check for that
// themselves.
bool Barcodes::IsAllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Barcodes::ReverseString(const std::string& text) {
    return {text.rbegin(), text.rend()};
}

// Each bar gets a space of width 1 after it, the last one included: "212" becomes "211121".
std::string Barcodes::AddNarrowSpaces(const std::string& bars) {
    std::string pattern;
    pattern.reserve(bars.size() * 2);
    for (char bar : bars) {
        pattern += bar;
        pattern += '1';
    }
    return pattern;
}

} // namespace Solvaren
