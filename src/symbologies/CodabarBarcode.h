#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Solvaren {

// The Codabar characters (value = index): sixteen data characters, then the start/stop letters A to D.
inline constexpr std::string_view kCodabarCharacters = "0123456789-$:/.+ABCD";
// Their seven elements, bar first (1 narrow, 2 wide), followed by the narrow gap.
inline constexpr std::array<std::string_view, 20> kCodabarPatterns{
    "11111221", "11112211", "11121121", "22111111", "11211211", "21111211", "12111121",
    "12112111", "12211111", "21121111", "11122111", "11221111", "21112121", "21211121",
    "21212111", "11212121", "11221211", "12121121", "11121221", "11122211",
};

// Codabar: data characters between a start and a stop letter, two element widths, no check character.
// Used by one thread at a time.
class Codabar2Barcode : public Barcodes {
public:
    // Data characters are values 0..15; the start/stop letters follow.
    static constexpr int kDataCharacters = 16;

    ~Codabar2Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetCharacterPattern(char ch) const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;

private:
    int Decode(char* widths, char* hints);
};

} // namespace Solvaren
