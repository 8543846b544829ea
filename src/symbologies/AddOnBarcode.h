#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Solvaren {

// Which of the five digits of a 5-digit add-on are in set B, by its check value (ISO/IEC 15420).
inline constexpr std::array<std::string_view, 10> kAdd5ParityPatterns{
    "BBAAA", "BABAA", "BAABA", "BAAAB", "ABBAA", "AABBA", "AAABB", "ABABA", "ABAAB", "AABAB",
};

// The 2-digit supplement of EAN/UPC read as a symbol of its own; the number sets of its digits encode the
// value modulo 4. Used by one thread at a time.
class Add2Barcode : public Barcodes {
public:
    ~Add2Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetStartPattern() const override;
    std::string GetCenterPattern() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;

private:
    int Decode(char* widths, char* hints);
};

// The 5-digit supplement of EAN/UPC read as a symbol of its own; the number sets of its digits encode a check
// value. Used by one thread at a time.
class Add5Barcode : public Barcodes {
public:
    ~Add5Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    int GetMaxElementWidth() const override;
    std::string GetStartPattern() const override;
    std::string GetStopPattern() const override;
    int GetMinimumElementCount() const override;
    int GetElementsPerCharacter() const override;

private:
    int Decode(char* widths, char* hints);
};

} // namespace Solvaren
