#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren {

// The Code 93 characters of AIM USS Code 93: values 0..42 the data characters, 43..46 the shifts ($), (%),
// (/), (+); six elements of 1..4 modules, bar first, nine modules each.
inline constexpr std::array<std::string_view, 47> kCode93Patterns{
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211", "141111",
    "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212", "112311", "122112",
    "132111", "111123", "111222", "111321", "121122", "131121", "212112", "212211", "211122", "211221",
    "221121", "222111", "112122", "112221", "122121", "123111", "121131", "311112", "311211", "321111",
    "112131", "113121", "211131", "121221", "312111", "311121", "122211",
};
// A shift character reads as the character of its shift: the text holds '$', '%', '/' or '+' for it.
inline constexpr std::string_view kCode93Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%$%/+";
inline constexpr std::string_view kCode93StartPattern = "111141";
// The stop character and the termination bar.
inline constexpr std::string_view kCode93StopPattern = "1111411";

inline constexpr auto kCode93Tree = BuildDecodingTree<DecodingTreeSize(kCode93Patterns, 4)>(kCode93Patterns, 4);

// Code 93 with its two check characters C and K, which correct one wrong or unread character. Reads width
// strings with hints and measured scan lines; a plain width string reads nothing. One thread at a time.
class Code93Barcode : public Barcodes {
public:
    // The value of a character that could not be read.
    static constexpr int kUnread = 47;

    ~Code93Barcode() override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    int DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetValuePattern(long value) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    bool AllowsShiftedStartMatch() const override;
    int GetCharacterIndex(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long GetChecksumStart(long characterCount) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;
    long ComputeSecondCheckValue(long accumulator, long firstCheckValue) const override;
    long FinishChecksum(long accumulator) const override;
    char GetCharacterForValue(long value) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
    int GetElementsPerCharacterNoGap() const override;
    virtual std::span<const CharacterTableEntry> GetCharacterTable() const;

    static std::span<const PairTableEntry> PairTable();

    // The two check sums over the values of the characters between the guards (the last two are the read
    // check characters), before reduction modulo 47.
    struct CheckSums {
        int64_t c = 0;
        int64_t k = 0;
    };
    static CheckSums ComputeCheckSums(std::span<const int> values);
    // Both check characters agree and every character was read.
    static bool CheckHolds(std::span<const int> values, const CheckSums& sums);
    // Restores one data character from the check characters: an unread one first, then any. Nothing is
    // done for fewer than three characters.
    static void CorrectSingleValue(std::vector<int>& values, CheckSums& sums);
    // The module widths of the characters after the start, averaged over the lines: 6 per character, 0
    // where no line measured the element (or there are no lines at all).
    static std::vector<double> ModuleWidths(const MeasuredLines& lines, int characters);

protected:
    // Adds one value at the position the counter gives.
    long AccumulateValue(long accumulator, int value) const;
    int Fail();
    // Puts the characters of the values into the text (the check characters only when they are to be
    // appended); false when the text does not fit.
    bool BuildText(std::span<const int> values);
    // The text character of a value below 47.
    virtual char TextCharacter(int value) const;
};

// Code 93 full ASCII: the shift pairs are read back after a hinted or measured decode.
class Code93ExtBarcode : public Code93Barcode {
public:
    ~Code93ExtBarcode() override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    int DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetCharacterPattern(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;

protected:
    // A shift is written as a code outside the text, so that it cannot be taken for the data character
    // '$', '%', '/' or '+' when the pairs are converted.
    char TextCharacter(int value) const override;
};

} // namespace Solvaren
