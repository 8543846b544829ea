#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Solvaren {

// The five-element 2-of-5 digit patterns (1 narrow, 2 wide), digits 0 to 9.
inline constexpr std::array<std::string_view, 10> kTwoOfFivePatterns{
    "11221", "21112", "12112", "22111", "11212", "21211", "12211", "11122", "21121", "12121",
};
// Datalogic: the same with the narrow gap that follows each character.
inline constexpr std::array<std::string_view, 10> kDataLogic2of5Patterns{
    "112211", "211121", "121121", "221111", "112121", "212111", "122111", "111221", "211211", "121211",
};
// Inverted: the same five widths with a narrow element after each.
inline constexpr std::array<std::string_view, 10> kInvertiert2of5Patterns{
    "1111212111", "2111111121", "1121111121", "2121111111", "1111211121",
    "2111211111", "1121211111", "1111112121", "2111112111", "1121112111",
};
inline constexpr std::array<std::string_view, 10> kBCDMatrixPatterns{
    "1122", "2111", "1211", "2211", "1121", "2121", "1221", "1112", "2112", "1212",
};

inline constexpr auto kTwoOfFiveTree =
    BuildDecodingTree<DecodingTreeSize(kTwoOfFivePatterns, 2)>(kTwoOfFivePatterns, 2);
inline constexpr auto kDataLogic2of5Tree =
    BuildDecodingTree<DecodingTreeSize(kDataLogic2of5Patterns, 2)>(kDataLogic2of5Patterns, 2);
inline constexpr auto kInvertiert2of5Tree =
    BuildDecodingTree<DecodingTreeSize(kInvertiert2of5Patterns, 2)>(kInvertiert2of5Patterns, 2);
inline constexpr auto kBCDMatrixTree =
    BuildDecodingTree<DecodingTreeSize(kBCDMatrixPatterns, 2)>(kBCDMatrixPatterns, 2);

// The reading shared by the numeric two-width codes of the 2-of-5 family: digits in fixed blocks between the
// start and stop guards, the last one a check digit over the others with weights 3 and 1. Abstract; used by
// one thread at a time.
class TwoOfFiveBarcode : public Barcodes {
public:
    ~TwoOfFiveBarcode() override;
    int GetMaxElementWidth() const override;

    // What the check digit does to the result.
    enum class CheckUse {
        kFlagOnly,       // text with the check digit, result 100 either way
        kDataDigitsOnly, // IATA: text without it (unless appended), result 50 when it fails
        kNone,           // Datalogic: no check digit
        kLowersResult,   // Matrix: text with it, result 50 when it fails
    };

    // Where the digits of a symbol lie and how they are read.
    struct Layout {
        int start;              // elements of the start guard
        int perCharacter;       // elements per block
        int elements;           // elements read for one digit
        int stride;             // 2: every other element of the block, 1: consecutive elements
        int digitsPerCharacter; // 2 when the bars and the spaces of a block carry one digit each
        bool equalSpaces;       // the four spaces between the bars must be equal
        bool weightFromLeft;    // the check weights the first data digit by 3 (BCD Matrix)
        CheckUse check;
        std::span<const int16_t> tree;
    };

protected:
    // Matches the guards, reads every digit (exactly when hints is null) and sets the text, the check flag,
    // the check characters kept and the confidence. Returns the confidence, 0 when nothing was read.
    int DecodeDigits(char* widths, char* hints, const Layout& layout);
    // Reads n blocks from body (hints for the same elements, or null) into digits; false at the first that
    // does not read.
    bool ReadDigits(const char* body, const char* hints, int n, const Layout& layout, std::string& digits) const;
    int Finish(const std::string& digits, const Layout& layout);

    // The writer's operations of Industrial and Interleaved 2 of 5.
    static std::span<const CharacterTableEntry> WriterTable();
    static int DigitIndex(char ch);
    static std::string DigitCharacterPattern(char ch);
    static int ValidateDigitText(const std::string& text, long* characterCount);
    static long AccumulateDigit(long accumulator, char ch, int position);
    static long FinishDigitChecksum(long accumulator);
};

// Industrial 2 of 5: the bars carry the digits, the spaces are all narrow.
class Industrie2of5Barcode : public TwoOfFiveBarcode {
public:
    ~Industrie2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    bool IsCheckCharacterMandatory() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    int GetCharacterIndex(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;
    long FinishChecksum(long accumulator) const override;
    char GetCharacterForValue(long value) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// Interleaved 2 of 5: the bars of a block carry one digit, its spaces the next.
class Interleaved2of5Barcode : public TwoOfFiveBarcode {
public:
    ~Interleaved2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    bool IsCheckCharacterMandatory() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    int GetCharacterIndex(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;
    long FinishChecksum(long accumulator) const override;
    char GetCharacterForValue(long value) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// IATA 2 of 5: Industrial digits between the short guards; the check digit is reported only on request.
class IATA2of5Barcode : public TwoOfFiveBarcode {
public:
    ~IATA2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// Datalogic 2 of 5: six elements per digit, no check digit.
class DataLogic2of5Barcode : public TwoOfFiveBarcode {
public:
    ~DataLogic2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// Inverted 2 of 5: ten elements per digit, beginning with a space.
class Invertiert2of5Barcode : public TwoOfFiveBarcode {
public:
    ~Invertiert2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// BCD Matrix: four elements per digit; its check weights from the left.
class BCDMatrixBarcode : public TwoOfFiveBarcode {
public:
    ~BCDMatrixBarcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    int GetStopMatchLength() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

// Matrix 2 of 5: the five elements of a digit and a gap; a failed check lowers the result.
class Matrix2of5Barcode : public TwoOfFiveBarcode {
public:
    ~Matrix2of5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
};

} // namespace Solvaren
