#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Solvaren {

// EAN/UPC digit patterns of ISO/IEC 15420, four elements each, space first. Set B is set A reversed; the
// right-hand set has the widths of set A (starting with a bar).
inline constexpr std::array<std::string_view, 10> kEanSetAPatterns{
    "3211", "2221", "2122", "1411", "1132", "1231", "1114", "1312", "1213", "3112",
};
inline constexpr std::array<std::string_view, 10> kEanSetBPatterns{
    "1123", "1222", "2212", "1141", "2311", "1321", "4111", "2131", "3121", "2113",
};

// Number sets of the six left-hand digits, '1' for set A and '2' for set B (ISO/IEC 15420): of an EAN-13
// symbol by its leading digit, and of a number-system-0 UPC-E symbol by its check digit.
inline constexpr std::array<std::string_view, 10> kEan13ParityPatterns{
    "111111", "112122", "112212", "112221", "121122", "122112", "122211", "121212", "121221", "122121",
};
inline constexpr std::array<std::string_view, 10> kUpcEParityPatterns{
    "222111", "221211", "221121", "221112", "212211", "211221", "211122", "212121", "212112", "211212",
};

inline constexpr auto kEanSetATree = BuildDecodingTree<DecodingTreeSize(kEanSetAPatterns, 4)>(kEanSetAPatterns, 4);
inline constexpr auto kEanSetBTree = BuildDecodingTree<DecodingTreeSize(kEanSetBPatterns, 4)>(kEanSetBPatterns, 4);
inline constexpr auto kEan13ParityTree =
    BuildDecodingTree<DecodingTreeSize(kEan13ParityPatterns, 2)>(kEan13ParityPatterns, 2);
inline constexpr auto kUpcEParityTree =
    BuildDecodingTree<DecodingTreeSize(kUpcEParityPatterns, 2)>(kUpcEParityPatterns, 2);

// One digit read in both number sets: each set's score (0 when it did not read) and value.
struct EanDigitReading {
    int scoreA = 0;
    int16_t valueA = 0;
    int scoreB = 0;
    int16_t valueB = 0;

    // Set A wins only with the higher score; a tie goes to set B.
    bool TakesSetB() const { return scoreB > 0 && scoreB >= scoreA; }
    bool Read() const { return scoreA > 0 || scoreB > 0; }
};

// Elements of one digit.
inline constexpr int kEanDigitElements = 4;

// The hints of the elements from offset on (null without hints).
inline char* EanHintsAt(char* hints, int offset) {
    return hints == nullptr ? nullptr : hints + offset;
}

// Hints, where given, hold one per width.
bool EanHintsFit(const char* widths, const char* hints);

// Reads the four elements at widths with the set A and the set B tree: exactly when hints is null, else
// tolerantly with the hints of the same elements. The add-ons read their digits the same way.
EanDigitReading ReadEanDigit(const Barcodes& symbology, char* widths, char* hints);

// EAN-13: twelve digits in two halves, the leading digit in the number sets of the left half, a check digit
// from weights 1 and 3. One unreadable digit is restored from the check. Used by one thread at a time.
class EAN13Barcode : public Barcodes {
public:
    ~EAN13Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetDigitPatternWithParity(char digit, int parity, int position) const override;
    std::string GetStartPattern() const override;
    std::string GetCenterPattern() const override;
    std::string GetStopPattern() const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    char ComputeCheckDigit(const std::string& digits, int count, int start) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
    virtual std::span<const CharacterTableEntry> GetCharacterTable() const;

private:
    int DecodeHinted(char* widths, char* hints);
};

// UPC-A: an EAN-13 symbol with the leading digit 0, reported without it.
class UPCABarcode : public EAN13Barcode {
public:
    ~UPCABarcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetCharacterPattern(char ch) const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;

private:
    int DropLeadingZero(int result);
};

// EAN-8: four digits on each side of the centre guard, all in set A, a check digit from weights 3 and 1.
class EAN8Barcode : public Barcodes {
public:
    ~EAN8Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetStartPattern() const override;
    std::string GetCenterPattern() const override;
    std::string GetStopPattern() const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    char ComputeCheckDigit(const std::string& digits, int count, int start) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;

private:
    int Decode(char* widths, char* hints);
};

// UPC-E (number system 0): six digits whose number sets carry the check digit; read as the 12-digit UPC-A
// number it stands for.
class UPCEBarcode : public Barcodes {
public:
    ~UPCEBarcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetDigitPatternWithParity(char digit, int parity, int position) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    char ComputeCheckDigit(const std::string& digits, int count, int start) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;

private:
    int Decode(char* widths, char* hints);
};

} // namespace Solvaren
