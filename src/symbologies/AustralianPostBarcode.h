#pragma once

#include "symbologies/PostalBarcode.h"

#include <string>

namespace Solvaren {

// The Australia Post 4-state customer barcode (37, 52 or 67 bars) with its Reed-Solomon check over
// GF(64). Reading only; owned by the postal reader.
class AustralianPostBarcode : public PostalBarcode {
public:
    int DecodeWidthString(char* states) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetStopPatternLength() const override;

    virtual int GetFirstPostalConstant() const;
    virtual int GetSecondPostalConstant() const;

    // The N table: a pair of bars as a digit, -1 when the pair is not in the table.
    static int DigitOfPair(char first, char second);
    // The C table: three bars as a character, 0 when the triple is not in the table.
    static char CharacterOfTriple(char a, char b, char c);
};

} // namespace Solvaren
