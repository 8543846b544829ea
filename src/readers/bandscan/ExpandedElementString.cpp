/*
 * Turns the data bits of one symbol into its element string. DecodeBits lets the leading bits
 * choose an encodation method, which writes the fixed-position fields and, where the length
 * varies, hands the remaining bits to GeneralPurposeReader. That reader starts in numeric mode and
 * changes mode as latches appear, while its position only moves forward. A method whose length
 * bits disagree with the symbol size yields an empty text. FNC1 travels as a marker character
 * until DecodeBits removes it.
 */
#include "readers/bandscan/ExpandedElementString.h"

#include "readers/bandscan/CodeRSSExpanded.h"
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <array>

namespace dravel {

namespace {

constexpr char kFnc1Marker = '}';

// The ISO/IEC 646 punctuation of the 8-bit values 232 to 252.
constexpr std::array<char, 21> kPunctuation = {'!', '"', '%', '&', '\'', '(', ')', '*', '+', ',', '-',
                                               '.', '/', ':', ';', '<',  '=', '>', '?', '_', ' '};

enum class Mode { Numeric, Alphanumeric, Iso646 };

// A state machine over the bits from offset to the end. Each mode method consumes one item, may
// change the mode through its reference, and returns false to stop. Peek gives 0 past the end,
// which would look like a latch, so the modes check Remaining before they read.
class GeneralPurposeReader {
public:
    GeneralPurposeReader(std::span<const int> data, int offset) : bits(data), position(offset) {}

    std::string Read() {
        Mode mode = Mode::Numeric;
        bool going = true;
        while (going) {
            switch (mode) {
            case Mode::Numeric:
                going = Numeric(mode);
                break;
            case Mode::Alphanumeric:
                going = Alphanumeric(mode);
                break;
            case Mode::Iso646:
                going = Iso646(mode);
                break;
            }
        }
        return text;
    }

private:
    int Remaining() const { return static_cast<int>(bits.size()) - position; }
    int Peek(int width) const { return GetBits(bits, position, width); }
    int Take(int width) {
        const int value = Peek(width);
        position += width;
        return value;
    }
    void Digit(int value) { text += value == 10 ? kFnc1Marker : static_cast<char>('0' + value); }

    bool Numeric(Mode& mode) {
        if (Remaining() < 4) {
            return false;
        }
        if (Peek(4) == 0) {
            position += 4;
            mode = Mode::Alphanumeric;
            return true;
        }
        if (Remaining() < 7) {
            // With 4 to 6 bits left no digit pair fits, so a single digit is stored as its value
            // plus 1: 0101 gives "4".
            text += std::to_string(Take(4) - 1);
        } else {
            // A pair is stored as 11 * first + second + 8, where 10 stands for FNC1: 64 gives 56,
            // hence 5 and 1. The latch test above has ruled out values below 8, so v is not
            // negative.
            const int v = Take(7) - 8;
            Digit(v / 11);
            Digit(v % 11);
        }
        return Remaining() > 3;
    }

    // The opening both character modes share: false to stop; the latch 000 to numeric mode is taken here.
    bool Open(Mode& mode, bool& latched) {
        // Callers return latched when this fails or latches: true carries on in numeric mode,
        // false ends the text.
        latched = false;
        if (Remaining() < 3) {
            return false;
        }
        if (Peek(3) == 0) {
            position += 3;
            mode = Mode::Numeric;
            latched = true;
            return true;
        }
        return Remaining() >= 5;
    }

    // A 5-bit value both character modes share: a latch to the other mode, a digit, or FNC1 back to numeric.
    void FiveBits(int v, Mode other, Mode& mode) {
        // Values 0 to 3 cannot arrive here, because Open has already taken their three leading
        // zeros as the numeric latch.
        if (v == 4) {
            mode = other;
        } else if (v >= 5 && v <= 14) {
            text += static_cast<char>('0' + v - 5);
        } else if (v == 15) {
            mode = Mode::Numeric;
            SkipStrayLatch();
        }
    }

    // FNC1 returns to numeric mode by itself, yet some encoders still write the numeric latch 000 after it.
    // An application identifier follows FNC1, and no digit pair starts with 0000, so 0000 here is that latch
    // followed by data rather than a latch to alphanumeric mode.
    void SkipStrayLatch() {
        // Seven bits leave room for the 3-bit latch and at least one 4-bit numeric item after it.
        if (Remaining() >= 7 && Peek(4) == 0) {
            position += 3;
        }
    }

    bool Alphanumeric(Mode& mode) {
        bool latched;
        if (!Open(mode, latched) || latched) {
            return latched;
        }
        if (Peek(1) == 0) {
            FiveBits(Take(5), Mode::Iso646, mode);
            return true;
        }
        // A leading 1 announces a 6-bit character, which five bits cannot hold.
        if (Remaining() == 5) {
            return false;
        }
        const int v = Take(6);
        if (v >= 32 && v <= 57) {
            text += static_cast<char>('A' + v - 32);
        } else if (v >= 58 && v <= 62) {
            text += "*,-./"[v - 58];
        } else if (v == 63) {
            mode = Mode::Numeric;
        }
        return Remaining() > 2;
    }

    bool Iso646(Mode& mode) {
        bool latched;
        if (!Open(mode, latched) || latched) {
            return latched;
        }
        const int v = Peek(5);
        if (v >= 16 && v <= 28) {
            // The letters take 7 bits; a symbol cut short has no room for them.
            if (Remaining() < 7) {
                return false;
            }
            // The prefixes 16 to 28 extend to 64 to 115 in 7 bits: 64 to 89 are the capitals and
            // 90 to 115 the small letters, so 66 gives "C" and 90 gives "a".
            const int w = Take(7);
            text += static_cast<char>(w <= 89 ? 'A' + w - 64 : 'a' + w - 90);
        } else if (v >= 29) {
            if (Remaining() < 8) {
                return false;
            }
            // The prefixes 29 to 31 extend to 232 to 255 in 8 bits; 254 and 255 are consumed
            // without adding text.
            const int x = Take(8);
            if (x >= 232 && x <= 252) {
                text += kPunctuation[static_cast<std::size_t>(x - 232)];
            } else if (x == 253) {
                mode = Mode::Numeric;
            }
        } else {
            FiveBits(Take(5), Mode::Alphanumeric, mode);
        }
        return Remaining() > 0;
    }

    std::span<const int> bits;
    int position;
    std::string text;
};

int Bit(std::span<const int> bits, int offset) {
    return GetBits(bits, offset, 1);
}

// "019", the twelve compressed digits from offset and the check digit.
std::string IndicatorNineGtin(std::span<const int> bits, int offset) {
    std::string text = "019" + CompressedGtin(bits, offset);
    return text + AppendCheckDigit(text);
}

// Bits 5 and 6 choose the date identifier 11, 13, 15 or 17, and bit 7 chooses between the two
// weight families.
std::string WeightAndDate(std::span<const int> bits) {
    std::string text = IndicatorNineGtin(bits, 8);
    text += Bit(bits, 7) == 0 ? "310" : "320";
    std::string weight = BitsAsDigits(bits, 48, 20, 6);
    // The first digit completes the identifier and the inserted 0 pads the weight to six digits:
    // "201234" after "310" reads as 3102 and 001234.
    weight.insert(1, "0");
    text += weight;
    const int date = GetBits(bits, 68, 16);
    // The date packs year * 384 + (month - 1) * 32 + day, so 9301 gives "240321". 38400 is 100 *
    // 384, one past the last two-digit year, and means that no date is present.
    if (date != 38400) {
        text += std::to_string(11 + 4 * Bit(bits, 5) + 2 * Bit(bits, 6));
        text += PaddedNumber(date / 384, 2) + PaddedNumber(date / 32 % 12 + 1, 2) + PaddedNumber(date % 32, 2);
    }
    return text;
}

// The method prefix starts at bit 1 and has variable length: 1, 00, or 01 followed by two more
// bits. It fixes the offsets of the fields, and methods with general-purpose data first check
// their length bits.
std::string MethodText(std::span<const int> bits) {
    if (Bit(bits, 1) == 1) {
        if (!VariableLengthMatches(bits, 2)) {
            return {};
        }
        std::string text = "01" + BitsAsDigits(bits, 4, 4, 1) + CompressedGtin(bits, 8);
        text += AppendCheckDigit(text);
        return text + DecodeGeneralPurpose(bits, 48);
    }
    if (Bit(bits, 2) == 0) {
        return VariableLengthMatches(bits, 3) ? DecodeGeneralPurpose(bits, 5) : std::string();
    }
    switch (GetBits(bits, 3, 2)) {
    case 0:
        return IndicatorNineGtin(bits, 5) + "3103" + BitsAsDigits(bits, 45, 15, 6);
    case 1: {
        // One 15-bit field serves two identifiers, split at 10000: 12345 becomes "3203" and
        // "002345".
        const int weight = GetBits(bits, 45, 15);
        return IndicatorNineGtin(bits, 5) +
               (weight <= 9999 ? "3202" + PaddedNumber(weight, 6) : "3203" + PaddedNumber(weight - 10000, 6));
    }
    case 2: {
        if (!VariableLengthMatches(bits, 6)) {
            return {};
        }
        const bool currency = Bit(bits, 5) == 1;
        std::string text = IndicatorNineGtin(bits, 8) + (currency ? "393" : "392");
        text += std::to_string(GetBits(bits, 48, 2));
        if (currency) {
            text += BitsAsDigits(bits, 50, 10, 3);
        }
        return text + DecodeGeneralPurpose(bits, currency ? 60 : 50);
    }
    default:
        return WeightAndDate(bits);
    }
}

} // namespace

int GetBits(std::span<const int> bits, int offset, int width) {
    // The sum is formed in 64 bits so that a large offset cannot overflow, and 30 bits keep the
    // result within int.
    if (offset < 0 || width < 1 || width > 30 || static_cast<long long>(offset) + width > std::ssize(bits)) {
        return 0;
    }
    int value = 0;
    for (int k = offset; k < offset + width; ++k) {
        value = value * 2 + (bits[static_cast<std::size_t>(k)] != 0 ? 1 : 0);
    }
    return value;
}

std::string PaddedNumber(int value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    }
    return text;
}

std::string BitsAsDigits(std::span<const int> bits, int offset, int width, int digits) {
    return PaddedNumber(GetBits(bits, offset, width), digits);
}

std::string CompressedGtin(std::span<const int> bits, int offset) {
    std::string text;
    for (int group = 0; group < 4; ++group) {
        text += BitsAsDigits(bits, offset + 10 * group, 10, 3);
    }
    return text;
}

std::string AppendCheckDigit(const std::string& text) {
    // Returns the digit alone, for the caller to append. The min keeps substr from throwing on a
    // text shorter than two characters.
    return std::string(1, GtinCheckDigit(std::string_view(text).substr(std::min<std::size_t>(2, text.size()))));
}

bool VariableLengthMatches(std::span<const int> bits, int offset) {
    // Each data character has 12 bits, and the check character adds one to the count. The first
    // bit tells whether that total is odd, the second whether it exceeds 14: 84 bits make 7 + 1 =
    // 8 characters, so both bits must be 0.
    const int characters = static_cast<int>(bits.size() / 12);
    return (Bit(bits, offset) == 1) == ((characters + 1) % 2 == 1) &&
           (Bit(bits, offset + 1) == 1) == (characters >= 14);
}

std::string DecodeGeneralPurpose(std::span<const int> bits, int offset) {
    return GeneralPurposeReader(bits, offset).Read();
}

std::string CodeRSSExpanded::DecodeBits(std::span<const int> bits) {
    std::string text = MethodText(bits);
    if (Bit(bits, 0) == 1) {
        text.insert(0, "~");
    }
    // Numeric-mode FNC1 separates element strings; the other modes leave nothing for it either.
    std::erase(text, kFnc1Marker);
    return text;
}

} // namespace dravel
