#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Solvaren {

// The Code 32 characters, digits then consonants (value = index), and their Code 39 patterns without the gap.
inline constexpr std::string_view kCode32Characters = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::array<std::string_view, 32> kCode32Patterns{
    "111221211", "211211112", "112211112", "212211111", "111221112", "211221111", "112221111", "111211212",
    "211211211", "112211211", "112112112", "212112111", "111122112", "112122111", "111112212", "211112211",
    "111122211", "211111122", "112111122", "212111121", "111121122", "112121121", "111111222", "211111221",
    "112111221", "111121221", "221111112", "122111112", "222111111", "121121112", "221121111", "122121111",
};
inline constexpr auto kCode32Tree = BuildDecodingTree<DecodingTreeSize(kCode32Patterns, 2)>(kCode32Patterns, 2);

// Code 32 (Italian pharmaceutical code): six base-32 characters drawn as Code 39, standing for a nine-digit
// number with its check digit, reported as "A" and the nine digits. Used by one thread at a time.
class Code32Barcode : public Barcodes {
public:
    ~Code32Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStartMatchLength() const override;
    bool AllowsShiftedStartMatch() const override;
    int GetCharacterCount() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;
    int GetElementsPerCharacterNoGap() const override;
    // Turns the six characters of the text into the display form and checks its check digit; returns the
    // confidence, 0 when the characters stand for no nine-digit number.
    virtual int ConvertToCode32();

private:
    int Decode(char* widths, char* hints);
};

} // namespace Solvaren
