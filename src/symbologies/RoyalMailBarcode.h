#pragma once

#include "symbologies/PostalBarcode.h"

#include <array>
#include <string>

namespace Solvaren {

// The Royal Mail 4-state customer code with its row/column check character. Reading only; owned by the
// postal reader.
class RoyalMailBarcode : public PostalBarcode {
public:
    // One character: its four bars, row value and column value.
    struct Character {
        char character;
        std::array<char, 4> bars;
        int row;
        int column;
    };

    int DecodeWidthString(char* states) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStopPatternLength() const override;

    virtual int GetFirstPostalConstant() const;
    virtual int GetSecondPostalConstant() const;

    // '0'..'9' then 'A'..'Z'.
    static const std::array<Character, 36>& CharacterTable();
};

} // namespace Solvaren
