/*
 * Turns a string of 65 bar states into the tracking and routing digits of a postal symbol. The
 * bars scatter bits over ten 13-bit characters, tables built at compile time turn these into
 * codewords, and the codewords are folded into one big number. Complemented characters and an
 * offset in the first codeword give the frame check, which is compared with a CRC over that
 * number. The digits are then divided off from the lowest up, which consumes the number, so the
 * CRC has to be taken first.
 */
#include "symbologies/IntelligentMailBarcode.h"

#include "core/BarcodeTypes.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace Solvaren {

namespace {

constexpr size_t kBarCount = 65;
// Keeps a complemented character to its thirteen bits, since ~ also sets the upper bits of the
// int.
constexpr int kCharacterMask = 0x1FFF;

// One bar: the (character, bit) its descender and its ascender carry.
struct IntelligentMailBar {
    uint8_t descenderCharacter;
    uint8_t descenderBit;
    uint8_t ascenderCharacter;
    uint8_t ascenderBit;
};

// A thirteen-bit character with its codeword.
struct IntelligentMailCharacter {
    uint16_t character;
    uint16_t codeword;
};

// USPS-B-3200 Appendix D Table IV, bar 1 first: descender character and bit, ascender character and bit.
constexpr std::array<IntelligentMailBar, 65> kBars{{
    {7, 2, 4, 3},  {1, 10, 0, 0}, {9, 12, 2, 8}, {5, 5, 6, 11}, {8, 9, 3, 1},  {0, 1, 5, 12},  {2, 5, 1, 8},
    {4, 4, 9, 11}, {6, 3, 8, 10}, {3, 9, 7, 6},  {5, 11, 1, 4}, {8, 5, 2, 12}, {9, 10, 0, 2},  {7, 1, 6, 7},
    {3, 6, 4, 9},  {0, 3, 8, 6},  {6, 4, 2, 7},  {1, 1, 9, 9},  {7, 10, 5, 2}, {4, 0, 3, 8},   {6, 2, 0, 4},
    {8, 11, 1, 0}, {9, 8, 3, 12}, {2, 6, 7, 7},  {5, 1, 4, 10}, {1, 12, 6, 9}, {7, 3, 8, 0},   {5, 8, 9, 7},
    {4, 6, 2, 10}, {3, 4, 0, 5},  {8, 4, 5, 7},  {7, 11, 1, 9}, {6, 0, 9, 6},  {0, 6, 4, 8},   {2, 1, 3, 2},
    {5, 9, 8, 12}, {4, 11, 6, 1}, {9, 5, 7, 4},  {3, 3, 1, 2},  {0, 7, 2, 0},  {1, 3, 4, 1},   {6, 10, 3, 5},
    {8, 7, 9, 4},  {2, 11, 5, 6}, {0, 8, 7, 12}, {4, 2, 8, 1},  {5, 10, 3, 0}, {9, 3, 0, 9},   {6, 5, 2, 4},
    {7, 8, 1, 7},  {5, 0, 4, 5},  {2, 3, 0, 10}, {6, 12, 9, 2}, {3, 11, 1, 6}, {8, 8, 7, 9},   {5, 4, 0, 11},
    {1, 5, 2, 2},  {9, 1, 4, 12}, {8, 3, 6, 6},  {7, 0, 3, 7},  {4, 7, 7, 5},  {0, 12, 1, 11}, {2, 9, 9, 0},
    {6, 8, 5, 3},  {3, 10, 8, 2},
}};

// Bit 0 ends up as bit 12 and so on: 31 (bits 0 to 4) becomes 7936 (bits 8 to 12).
constexpr int Reverse13(int c) {
    int r = 0;
    for (int i = 0; i < 13; ++i) {
        r = (r << 1) | ((c >> i) & 1);
    }
    return r;
}

// The construction of USPS-B-3200 Appendix D: walk the 13-bit values with `bits` bits set in increasing
// order; a value whose reversal is smaller was placed already; a palindrome takes the highest free index,
// any other value and its reversal the next two lowest. Codeword = first codeword + index; the result is
// sorted by character for binary search.
template <size_t Count> constexpr std::array<IntelligentMailCharacter, Count> BuildCharacterTable(int bits, int first) {
    // For two bits, the first value is 3 and its reversal 6144, so they get indexes 0 and 1,
    // codewords 1287 and 1288. The first palindrome, 160 (bits 5 and 7), gets index 77, codeword
    // 1364. The two fill positions meet without a gap because Count equals the number of values
    // with that many bits.
    std::array<uint16_t, Count> byIndex{};
    size_t low = 0;
    size_t high = Count - 1;
    for (int c = 0; c < 8192; ++c) {
        if (std::popcount(static_cast<unsigned>(c)) != bits) {
            continue;
        }
        const int r = Reverse13(c);
        if (r < c) {
            continue;
        }
        if (r == c) {
            byIndex[high--] = static_cast<uint16_t>(c);
        } else {
            byIndex[low++] = static_cast<uint16_t>(c);
            byIndex[low++] = static_cast<uint16_t>(r);
        }
    }
    std::array<IntelligentMailCharacter, Count> table{};
    for (size_t i = 0; i < Count; ++i) {
        table[i] = {byIndex[i], static_cast<uint16_t>(first + static_cast<int>(i))};
    }
    // Sorting breaks the link between position and codeword, which is why the codeword is stored
    // beside its character.
    std::sort(table.begin(), table.end(), [](const IntelligentMailCharacter& a, const IntelligentMailCharacter& b) {
        return a.character < b.character;
    });
    return table;
}

// Thirteen bits allow 1287 choices of five and 78 choices of two. The second table starts where
// the first ends, so codewords run from 0 to 1364 without overlap.
constexpr auto kFiveOfThirteen = BuildCharacterTable<1287>(5, 0);
constexpr auto kTwoOfThirteen = BuildCharacterTable<78>(2, 1287);

int FindCodeword(std::span<const IntelligentMailCharacter> table, int character) {
    const auto it =
        std::lower_bound(table.begin(), table.end(), character,
                         [](const IntelligentMailCharacter& entry, int value) { return entry.character < value; });
    // lower_bound stops at the first entry not below the character, which may be a larger one or
    // the end, so both are checked.
    return it != table.end() && it->character == character ? it->codeword : -1;
}

} // namespace

// A negative limb count gives a number without limbs. The bit width is only stored; arithmetic is
// bounded by the limbs.
MailBigNumber::MailBigNumber(int limbCount, int bitWidth)
    : m_bitWidth(bitWidth), m_limbs(static_cast<size_t>(std::max(limbCount, 0)), 0) {}

void MailBigNumber::Clear() {
    std::fill(m_limbs.begin(), m_limbs.end(), 0);
}

void MailBigNumber::MultiplyAdd(uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (uint16_t& limb : m_limbs) {
        // The sum stays below 2^48 for any 32-bit m and a, so 64 bits hold it. With limbs {0xFFFF,
        // 0}, m = 2 and a = 1, v is 0x1FFFF: the limb stays 0xFFFF and the carry 1 goes into the
        // next.
        const uint64_t v = uint64_t{limb} * m + carry;
        limb = static_cast<uint16_t>(v & 0xFFFF);
        carry = v >> 16;
    }
}

uint32_t MailBigNumber::DivideSmall(uint32_t d) {
    if (d == 0) {
        return 0;
    }
    uint64_t remainder = 0;
    // Long division from the top limb down. The remainder stays below d, so each quotient fits in
    // 16 bits. For 65536 / 10, limb 1 gives 0 remainder 1, then 65536 gives 6553 remainder 6.
    for (size_t i = m_limbs.size(); i-- > 0;) {
        const uint64_t v = (remainder << 16) | m_limbs[i];
        m_limbs[i] = static_cast<uint16_t>(v / d);
        remainder = v % d;
    }
    return static_cast<uint32_t>(remainder);
}

bool MailBigNumber::IsZero() const {
    return std::all_of(m_limbs.begin(), m_limbs.end(), [](uint16_t limb) { return limb == 0; });
}

bool MailBigNumber::ToBytes(int bits, std::span<uint8_t> out, bool mostSignificantFirst) const {
    // Bits beyond the last whole byte are not written. A null span fails even when there is
    // nothing to write.
    const size_t count = bits > 0 ? static_cast<size_t>(bits / 8) : 0;
    if (out.data() == nullptr || out.size() < count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t limb = i / 2;
        // Bytes past the top limb are filled with zero.
        const uint16_t value = limb < m_limbs.size() ? m_limbs[limb] : 0;
        out[i] = static_cast<uint8_t>(i % 2 == 0 ? value & 0xFF : value >> 8);
    }
    if (mostSignificantFirst) {
        std::reverse(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return true;
}

std::string MailBigNumber::ToHexString() const {
    // Division destroys the number, so it runs on a copy. Digits come lowest first and are
    // therefore inserted at the front.
    MailBigNumber copy = *this;
    std::string hex;
    while (!copy.IsZero()) {
        hex.insert(hex.begin(), "0123456789ABCDEF"[copy.DivideSmall(16)]);
    }
    return hex;
}

uint64_t MailBigNumber::Low64() const {
    uint64_t value = 0;
    for (size_t i = std::min<size_t>(m_limbs.size(), 4); i-- > 0;) {
        value = (value << 16) | m_limbs[i];
    }
    return value;
}

int IntelligentMailCrc11(std::span<const uint8_t, 13> bytes) {
    constexpr int kGenerator = 0xF35;
    int sequence = 0x7FF;
    auto shiftIn = [&sequence](int dataBit) {
        const int top = (sequence >> 10) & 1;
        // The register is shifted for each data bit and the generator applied when the outgoing
        // bit differs from it. A first data bit of 0 gives 0xFFE ^ 0xF35 = 0x0CB. The mask drops
        // bit 11 again.
        sequence = top != dataBit ? (sequence << 1) ^ kGenerator : sequence << 1;
        sequence &= 0x7FF;
    };
    // Six bits here and 96 from the other twelve bytes make up the 102.
    for (int bit = 5; bit >= 0; --bit) {
        shiftIn((bytes[0] >> bit) & 1);
    }
    for (size_t i = 1; i < bytes.size(); ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            shiftIn((bytes[i] >> bit) & 1);
        }
    }
    return sequence;
}

MailBigNumber IntelligentMailDataValue(std::span<const uint32_t, 10> codewords) {
    MailBigNumber value(7, 104);
    value.Clear();
    // Multiplying by 0 sets the number to A. If only I = 1 and J = 5 are nonzero, the result is 1
    // * 636 + 5 = 641.
    value.MultiplyAdd(0, codewords[0]);
    for (size_t i = 1; i < 9; ++i) {
        value.MultiplyAdd(1365, codewords[i]);
    }
    value.MultiplyAdd(636, codewords[9]);
    return value;
}

// The tables hold different bit counts, so a character is found in at most one. Complements have
// eight or eleven bits set and match neither.
int IntelligentMailCodeword(int character) {
    const int codeword = FindCodeword(kFiveOfThirteen, character);
    return codeword >= 0 ? codeword : FindCodeword(kTwoOfThirteen, character);
}

int IntelligentMailBarcode::DecodeWidthString(char* states) {
    m_confidence = 0;
    if (states == nullptr) {
        return 0;
    }
    // Looking at one character more than needed tells a longer string from one of exactly 65
    // without scanning all of it.
    const std::string_view bars(states, strnlen(states, kBarCount + 1));
    if (bars.size() != kBarCount) {
        return 0;
    }

    std::array<int, 10> characters{};
    for (size_t i = 0; i < kBarCount; ++i) {
        const IntelligentMailBar& bar = kBars[i];
        const char state = bars[i];
        // On the first bar, 'D' sets bit 2 of character 7, 'A' sets bit 3 of character 4 and 'F'
        // sets both. Other letters set nothing.
        if (state == 'D' || state == 'F') {
            characters[bar.descenderCharacter] |= 1 << bar.descenderBit;
        }
        if (state == 'A' || state == 'F') {
            characters[bar.ascenderCharacter] |= 1 << bar.ascenderBit;
        }
    }

    // A character found only complemented carries one bit of the frame check sequence.
    std::array<uint32_t, 10> codewords{};
    int frameCheck = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
        int codeword = IntelligentMailCodeword(characters[i]);
        if (codeword < 0) {
            // For example, 8160 is in no table, but its complement 31 is codeword 0, so bit i of
            // the frame check is set.
            codeword = IntelligentMailCodeword(~characters[i] & kCharacterMask);
            if (codeword < 0) {
                return 0;
            }
            frameCheck |= 1 << i;
        }
        codewords[i] = static_cast<uint32_t>(codeword);
    }
    // The first codeword also carries the eleventh check bit: 700 sets bit 10 and leaves 41.
    if (codewords[0] > 658) {
        frameCheck |= 1 << 10;
        codewords[0] -= 659;
    }
    if (codewords[9] % 2 != 0) {
        return 0;
    }
    codewords[9] /= 2;

    MailBigNumber value = IntelligentMailDataValue(codewords);
    std::array<uint8_t, 13> bytes{};
    value.ToBytes(104, bytes, true);
    // A mismatch is recorded, not rejected: decoding goes on and still returns 100.
    m_checksumValid = IntelligentMailCrc11(bytes) == frameCheck;

    // The second digit of the tracking code is 0..4 (USPS-B-3200 barcode identifier).
    std::string tracking(20, '0');
    // Digits leave in the reverse of the order they were put in, rightmost first, with base 5 for
    // the second digit. Changing this order or a divisor changes all later digits and the routing
    // value left behind.
    for (size_t i = 0; i < 18; ++i) {
        tracking[19 - i] = static_cast<char>('0' + value.DivideSmall(10));
    }
    tracking[1] = static_cast<char>('0' + value.DivideSmall(5));
    tracking[0] = static_cast<char>('0' + value.DivideSmall(10));

    const unsigned long long routingValue = value.Low64();
    // The precision pads with zeros: at least 11, 9 or 5 digits.
    char routing[32] = "";
    // Each routing length has its own range, offset by the count of shorter codes, with 0 for
    // none. So 12346 gives "12345" and 123556790 gives "123456789".
    if (routingValue > 1000100000ULL) {
        std::snprintf(routing, sizeof routing, "%.11llu", routingValue - 1000100001ULL);
    } else if (routingValue > 100000ULL) {
        std::snprintf(routing, sizeof routing, "%.9llu", routingValue - 100001ULL);
    } else if (routingValue > 0) {
        std::snprintf(routing, sizeof routing, "%.5llu", routingValue - 1ULL);
    }

    std::string text = tracking + routing;
    if (m_options.AppendCheckCharacters) {
        char check[16];
        // The frame check has eleven bits, at most 0x7FF, so it takes exactly three hexadecimal
        // digits. It is the value read from the bars, not the calculated CRC.
        std::snprintf(check, sizeof check, "%.3X", static_cast<unsigned>(frameCheck));
        text += check;
        m_checkCharactersKept = 3;
    }
    SetText(text);
    m_confidence = 100;
    return 100;
}

uint64_t IntelligentMailBarcode::GetTypeBit() const {
    return kTypeIntelligentMail;
}

const char* IntelligentMailBarcode::GetDisplayName() const {
    return "IntelligentMail";
}

int IntelligentMailBarcode::GetFirstPostalConstant() const {
    return 1;
}

} // namespace Solvaren
