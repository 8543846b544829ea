#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace Solvaren {

// The abstract layer of the 4-state postal symbologies. They read a bar-state string, one letter per bar:
// 'F' full bar, 'A' ascender only, 'D' descender only, 'T' tracker. Never instantiated itself; objects are
// owned by the postal reader and used by one thread at a time.
class PostalBarcode : public Barcodes {
public:
    // Decodes the first string, and the second when the first gives 0.
    int DecodeWidthStringWithHints(char* first, char* second) override;

    virtual int GetStateCount() const;
    // The shortest bar's height as a fraction of the full bar.
    virtual double GetShortBarRatio() const;
    // No state trees exist: both set the value to -1 and return 0.
    virtual int LookupStatePattern(const char* states, std::span<const int16_t> tree, int count, int16_t* value) const;
    virtual int LookupStatePatternTolerant(char* states, std::span<const int16_t> tree, int count, char* hints,
                                           int16_t* value) const;

    // Bar values 'F' 0, 'A' 1, 'D' 2, 'T' 3; -1 for any other letter.
    static constexpr int BarValue(char bar) {
        switch (bar) {
        case 'F':
            return 0;
        case 'A':
            return 1;
        case 'D':
            return 2;
        case 'T':
            return 3;
        default:
            return -1;
        }
    }
    static constexpr char BarLetter(int value) { return "FADT"[value & 3]; }

protected:
    // The text cut to what the text buffer holds (999 bytes and the terminator).
    void SetText(std::string_view text);
};

} // namespace Solvaren
