#pragma once

#include "symbologies/Barcodes.h"
#include "symbologies/FullAsciiTables.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Solvaren {

// The 43 Code 39 characters of ISO/IEC 16388 in value order: nine elements (1 narrow, 2 wide, bar first)
// and the narrow gap that follows.
inline constexpr std::array<std::string_view, 43> kCode39Patterns{
    "1112212111", "2112111121", "1122111121", "2122111111", "1112211121", "2112211111", "1122211111", "1112112121",
    "2112112111", "1122112111", "2111121121", "1121121121", "2121121111", "1111221121", "2111221111", "1121221111",
    "1111122121", "2111122111", "1121122111", "1111222111", "2111111221", "1121111221", "2121111211", "1111211221",
    "2111211211", "1121211211", "1111112221", "2111112211", "1121112211", "1111212211", "2211111121", "1221111121",
    "2221111111", "1211211121", "2211211111", "1221211111", "1211112121", "2211112111", "1221112111", "1212121111",
    "1212111211", "1211121211", "1112121211",
};
inline constexpr std::string_view kCode39Characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
// The start/stop character '*' with its gap, and without it as the stop.
inline constexpr std::string_view kCode39StartPattern = "1211212111";
inline constexpr std::string_view kCode39StopPattern = "121121211";

namespace Detail {
constexpr std::array<std::string_view, 43> Code39ElementPatterns() {
    std::array<std::string_view, 43> elements{};
    for (std::size_t i = 0; i < elements.size(); ++i) {
        elements[i] = kCode39Patterns[i].substr(0, 9);
    }
    return elements;
}
inline constexpr std::array<std::string_view, 43> kCode39ElementPatterns = Code39ElementPatterns();
} // namespace Detail

// The decoding tree over a character's nine elements (widths 1..2).
inline constexpr auto kCode39Tree =
    BuildDecodingTree<DecodingTreeSize(Detail::kCode39ElementPatterns, 2)>(Detail::kCode39ElementPatterns, 2);

// Code 39 with start and stop characters and the optional modulo-43 check character, which stays in the
// text. Reads plain width strings, width strings with hints, and the element widths of several scan lines
// (through the width-vector engine when the width string fails). One thread at a time.
class Code39Barcode : public Barcodes {
public:
    ~Code39Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    int DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) override;
    long GetCheckCharacterCount() const override;
    bool IsCheckCharacterMandatory() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    bool AllowsShiftedStartMatch() const override;
    int GetCharacterIndex(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;
    long FinishChecksum(long accumulator) const override;
    char GetCharacterForValue(long value) const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
    int GetElementsPerCharacterNoGap() const override;

    // Stores a decoded text with its confidence and tests the optional check character (the last one).
    // Returns the stored confidence, or 0 (confidence 0, text empty) for a text that does not fit the text
    // buffer.
    int StoreText(std::string_view text, int confidence);

    // The character table and the full-ASCII table.
    static std::span<const CharacterTableEntry> CharacterTable();
    static std::span<const PairTableEntry> PairTable();

protected:
    // Where the guards of a width string lie: the start at `start`, the stop at `stop`; shifted when the
    // start was found two elements late or the stop before the end.
    struct Guards {
        bool found = false;
        std::size_t start = 0;
        std::size_t stop = 0;
        bool shifted = false;
    };
    Guards FindGuards(std::string_view widths) const;
    // Characters of a width string from the start guard to the end of the stop (or of the last character
    // when there are no guards); -1 when the length does not divide.
    int CountCharacters(std::size_t length) const;
    // Reads the characters of the length elements at widths, exactly or (with hints) tolerantly, and stores
    // the text with the confidence.
    int DecodeCharacters(char* widths, char* hints, std::size_t length, int confidence);

private:
    int Fail();
};

// Code 39 full ASCII: characters outside the Code 39 set are written as pairs and read back after a hinted
// or measured decode.
class Code39ExtBarcode : public Code39Barcode {
public:
    ~Code39ExtBarcode() override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    int DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetCharacterPattern(char ch) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    long AccumulateChecksum(long accumulator, char ch, int position) const override;
    int GetMinimumElementCount() const override;
};

// A Code 39 class read without start and stop characters: three characters at least, the last without its
// gap. Only the width decoder makes such objects.
template <class Parent> class WithoutStartStop : public Parent {
public:
    std::string GetStartPattern() const override { return {}; }
    std::string GetStopPattern() const override { return {}; }
    bool HasStartStopPatterns() const override { return false; }
    int GetMinimumElementCount() const override { return 3 * this->GetElementsPerCharacter() - 1; }
};

class Code39NoSSBarcode : public WithoutStartStop<Code39Barcode> {
public:
    ~Code39NoSSBarcode() override;
    const char* GetDisplayName() const override;
};

class Code39ExtNoSSBarcode : public WithoutStartStop<Code39ExtBarcode> {
public:
    ~Code39ExtNoSSBarcode() override;
    const char* GetDisplayName() const override;
};

} // namespace Solvaren
