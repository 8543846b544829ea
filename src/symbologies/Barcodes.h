#pragma once

#include "core/DecodeOptions.h"
#include "symbologies/PatternLookup.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren {

// One character of a symbology's table: its width string, the text whose first byte is the character,
// and its value (equal to its index).
struct CharacterTableEntry {
    const char* pattern;
    const char* characters;
    long value;
};

// One full-ASCII character and the concatenated width strings of the two characters that encode it.
struct PairTableEntry {
    const char* pattern;
    char character;
};

// Element widths in pixels measured along several scan lines across one symbol, bar first.
using MeasuredLines = std::vector<std::vector<uint16_t>>;

// The interface of every linear and postal symbology, with the base behaviour of each operation and the
// shared width-string machinery. Objects are owned by their creator and used by one thread at a time;
// subclasses add no state of their own.
class Barcodes {
public:
    static constexpr int kTextCapacity = 1000;
    // The tolerant lookup keeps one node per element; longer characters are refused.
    static constexpr int kMaxTolerantElements = 20;

    Barcodes() = default;
    Barcodes(const Barcodes&) = delete;
    Barcodes& operator=(const Barcodes&) = delete;

    // The virtual operations, in the order of the interface.
    virtual ~Barcodes();
    virtual int DecodeWidthString(char* widths);
    virtual int DecodeWidthStringWithHints(char* widths, char* hints);
    virtual int DecodeMeasuredWidths(char* widths, const MeasuredLines& lines);
    virtual bool IsChecksumValid() const;
    virtual long GetCheckCharacterCount() const;
    virtual bool IsCheckCharacterMandatory() const;
    virtual uint64_t GetTypeBit() const;
    virtual long GetConfidence() const;
    virtual const char* GetDisplayName() const;
    virtual const char* GetText() const;
    virtual long GetTextLength() const;
    virtual int GetMaxElementWidth() const;
    virtual std::string GetCharacterPattern(char ch) const;
    virtual std::string GetValuePattern(long value) const;
    virtual std::string GetDigitPatternWithParity(char digit, int parity, int position) const;
    virtual std::string EncodeText(const std::string& text) const;
    virtual std::string GetStartPattern() const;
    virtual std::string GetCenterPattern() const;
    virtual std::string GetStopPattern() const;
    virtual int GetStartPatternLength() const;
    virtual int GetCenterPatternLength() const;
    virtual int GetStopPatternLength() const;
    virtual int GetStartMatchLength() const;
    virtual int GetCenterMatchLength() const;
    virtual int GetStopMatchLength() const;
    virtual bool AllowsShiftedStartMatch() const;
    virtual int GetCharacterIndex(char ch) const;
    virtual int GetCharacterCount() const;
    virtual int ReservedZero() const;
    virtual int ValidateText(std::string& text, long* characterCount, bool addCheck) const;
    virtual long GetChecksumStart(long characterCount) const;
    virtual long AccumulateChecksum(long accumulator, char ch, int position) const;
    virtual long ComputeSecondCheckValue(long accumulator, long firstCheckValue) const;
    virtual char ComputeCheckDigit(const std::string& digits, int count, int start) const;
    virtual long FinishChecksum(long accumulator) const;
    virtual char GetCharacterForValue(long value) const;
    virtual bool ExpandUpcE(const char* text, std::span<char, 11> out, int* numberSystem) const;
    virtual int DecodeFullAscii(char* text, int* length) const;
    virtual bool HasStartStopPatterns() const;
    virtual int MatchGuardPatterns(char* widths, char** body);
    virtual int GetMinimumElementCount() const;
    virtual int GetElementsPerCharacter() const;
    virtual int GetElementsPerCharacterNoGap() const;
    virtual int LookupWidthPattern(const char* widths, std::span<const int16_t> tree, int count, int16_t* value) const;
    virtual int LookupWidthPatternTolerant(char* widths, std::span<const int16_t> tree, int count, char* hints,
                                           int16_t* value) const;

    // The decoding switches; the factory that reads with the object copies the reader's in.
    const DecodeOptions& GetOptions() const { return m_options; }
    void SetOptions(const DecodeOptions& options) { m_options = options; }
    // Back to the state of a new object with the same options, so that one object serves many decodes.
    void ResetDecode();
    // Check characters the last decode left in the text.
    long GetCheckCharactersKept() const { return m_checkCharactersKept; }

    // Table helpers shared by the subclasses.
    static int FindTableCharacter(char ch, std::span<const CharacterTableEntry> table);
    static char GetTableCharacter(std::span<const CharacterTableEntry> table, int index);
    static std::string GetTablePattern(std::span<const CharacterTableEntry> table, int index);
    static int FindPairCharacter(char ch, std::span<const PairTableEntry> table);
    static bool FindPatternPair(const std::string& pattern, std::span<const CharacterTableEntry> table, int* first,
                                int* second);
    static bool IsAllDigits(const std::string& text);
    static std::string ReverseString(const std::string& text);
    static std::string AddNarrowSpaces(const std::string& bars);

    // Reads count elements through the tree: exactly when hints is null, else with the one-module alternatives
    // the hints allow. Returns the lookup's score, 0 when nothing was read.
    int ReadPattern(char* widths, char* hints, std::span<const int16_t> tree, int count, int16_t* value) const;

    // Reads characterCount characters of elementsPerCharacter elements each from widths, appending one
    // candidate list per character. Returns how many characters read only with one element changed by one
    // module, or -1 when a character has no reading at all (the lists made so far stay).
    int CollectCharacterCandidates(const char* widths, int characterCount, std::span<const int16_t> tree,
                                   int elementsPerCharacter, int maxWidth,
                                   std::vector<CandidateList>& candidates) const;

protected:
    // Clears what a decode reports: the text, the check flag, the check characters kept and the confidence.
    // Returns 0, the result of a decode that read nothing.
    int ClearDecode();
    // Replaces the text. A text that would not fit with its terminator is refused and leaves the text empty.
    bool StoreText(std::string_view text);
    // After a decode that gave result: converts the full-ASCII pairs of the stored text, its terminator
    // included, when result is above 0. Returns result.
    int ConvertTextFullAscii(int result);
    // As ConvertTextFullAscii, for a text whose shifts are written as codes of their own: shiftOf gives the
    // shift character ('$', '%', '+', '/') a text character stands for, or 0.
    int ConvertTextShiftPairs(int result, char (*shiftOf)(char));
    // Converts the pairs of the first length characters in place: a shift (by shiftOf) and the character
    // after it become one ASCII character; a shift before anything else is dropped.
    static void DecodeShiftPairs(char* text, int length, char (*shiftOf)(char));
    // The length of the stored text with its terminator.
    int TextLengthWithTerminator() const;
    // Records that the text's bytes before end may have been written other than by StoreText.
    void NoteTextWritten(std::size_t end) { m_textWritten = std::max(m_textWritten, end); }

    bool m_checksumValid = false;
    std::array<char, kTextCapacity> m_text{};
    // The text's bytes from here on are all zero: a decode attempt writes a few, and clearing all of them after
    // each of the many attempts of one read cost more than the attempts.
    std::size_t m_textWritten = 0;
    long m_confidence = 0;
    long m_checkCharactersKept = 0;
    DecodeOptions m_options{};
    // One integer a class may keep for its own bookkeeping; the writer's check accumulation (const
    // operations) counts characters in it.
    mutable int m_scratch = 0;

private:
    // The guard patterns with their lengths: fixed for a class, and asked for by every one of the many matches of
    // a read, so they are taken once, at the first match.
    struct GuardPatterns {
        std::string start;
        std::string center;
        std::string stop;
        long startLength = 0;
        long centerLength = 0;
        long stopLength = 0;
        long startMatch = 0;
        long centerMatch = 0;
        long stopMatch = 0;
        bool shiftedStart = false;
    };
    const GuardPatterns& Guards();

    std::optional<GuardPatterns> m_guards;
};

} // namespace Solvaren
