#pragma once

#include "symbologies/PostalBarcode.h"

#include <array>
#include <cstdint>
#include <string>

namespace Solvaren {

// Issuer-code letters: index i holds 'Z' - i.
inline constexpr std::array<char, 26> UpuLetterTable = [] {
    std::array<char, 26> letters{};
    for (size_t i = 0; i < letters.size(); ++i) {
        letters[i] = static_cast<char>('Z' - static_cast<int>(i));
    }
    return letters;
}();

// The UPU S18 4-state code of 57 (format 18C) or 75 (format 18D) bars, corrected with Reed-Solomon over
// GF(64) with unreadable triples as erasures. Reading only; owned by the postal reader.
class UPU4State : public PostalBarcode {
public:
    int DecodeWidthString(char* states) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;

    // The text of the last field that failed.
    virtual std::string GetMessage() const;
    virtual int GetSecondPostalConstant() const;

private:
    // Bar indices of the item number of the last decode.
    std::array<uint16_t, 15> m_itemNumberBars{};
    size_t m_itemNumberBarCount = 0;
    std::string m_message;
};

} // namespace Solvaren
