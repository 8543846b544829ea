#pragma once

#include "symbologies/PostalBarcode.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Solvaren {

// An unsigned number in 16-bit limbs, least significant first: the 102-bit data value of an Intelligent
// Mail symbol. A value type owned by its user.
class MailBigNumber {
public:
    MailBigNumber(int limbCount, int bitWidth);

    void Clear();
    // number = number * m + a; a carry out of the top limb is lost.
    void MultiplyAdd(uint32_t m, uint32_t a);
    // number = number / d; returns the remainder (0 for no limbs, and for d = 0, which changes nothing).
    uint32_t DivideSmall(uint32_t d);
    bool IsZero() const;
    // Writes bits / 8 bytes, least significant first, or most significant first when asked; false when
    // out is too small for them.
    bool ToBytes(int bits, std::span<uint8_t> out, bool mostSignificantFirst) const;
    // Upper-case hexadecimal without leading zeros; "" for 0.
    std::string ToHexString() const;

    int GetLimbCount() const { return static_cast<int>(m_limbs.size()); }
    int GetBitWidth() const { return m_bitWidth; }
    // The low 64 bits.
    uint64_t Low64() const;

private:
    int m_bitWidth;
    std::vector<uint16_t> m_limbs;
};

// The 11-bit frame check sequence of USPS-B-3200 over the 102-bit value held in 13 bytes, most
// significant first (the top two bits of the first byte are not part of the value).
int IntelligentMailCrc11(std::span<const uint8_t, 13> bytes);

// The data value of ten codewords, A below 659 and J already halved: A, then B to I in base 1365, then J
// in base 636 (7 limbs of which 104 bits are used).
MailBigNumber IntelligentMailDataValue(std::span<const uint32_t, 10> codewords);

// The codeword of a thirteen-bit character of the five-of-thirteen table (codewords 0..1286) or the
// two-of-thirteen table (1287..1364) of USPS-B-3200 Appendix D Tables I and II, or -1.
int IntelligentMailCodeword(int character);

// The USPS Intelligent Mail barcode (65 bars, USPS-B-3200): ten codewords, the 102-bit data value and its
// CRC-11 frame check sequence, printed as the 20-digit tracking code and the routing code. Reading only;
// owned by the postal reader.
class IntelligentMailBarcode : public PostalBarcode {
public:
    int DecodeWidthString(char* states) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;

    virtual int GetFirstPostalConstant() const;
};

} // namespace Solvaren
