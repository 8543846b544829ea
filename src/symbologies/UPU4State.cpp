/*
 * Turns the letters of one 4-state symbol into its text. DecodeWidthString accepts 57 or 75 bars
 * and hands them to CorrectBars, which reorders them, packs them three to a symbol and repairs
 * them. Only then are the fields read from the corrected bars, by received bar index, as base-4
 * numbers. A bad format or issuer ends the decode with a message; a complete one sets a text of 24
 * characters in either format and returns 100.
 */
#include "symbologies/UPU4State.h"

#include "core/BarcodeTypes.h"
#include "core/ReedSolomon.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace Solvaren {

namespace {

constexpr int kUpuCheckSymbols = 12;
constexpr int kCodewordSymbols = 25;

// Bar values of the fields: lower-case letters count as their upper-case ones.
int FieldValue(char bar) {
    switch (bar) {
    case 'A':
    case 'a':
        return 1;
    case 'D':
    case 'd':
        return 2;
    case 'T':
    case 't':
        return 3;
    default:
        // F and unreadable bars both count as 0, so this must be given bars that CorrectBars has
        // already rebuilt.
        return 0;
    }
}

// The symbol order puts the bars of the second check block (bars 66 to 74, or 48 to 56) after bar 29.
size_t SymbolOrderIndex(size_t bar, size_t length) {
    // With 75 bars, bar 66 goes to place 30 and bar 30 to place 39; with 57 bars, bar 48 goes to
    // place 30. Every bar the fields read thus lands in places 0 to 38, the first thirteen
    // symbols.
    const size_t moved = length - 9;
    if (bar < 30) {
        return bar;
    }
    return bar >= moved ? 30 + (bar - moved) : bar + 9;
}

// Reed-Solomon correction of a 57- or 75-bar string; the corrected bars in received order, or false.
bool CorrectBars(std::string_view bars, std::string& corrected) {
    const size_t length = bars.size();
    std::string ordered(length, 'F');
    for (size_t bar = 0; bar < length; ++bar) {
        ordered[SymbolOrderIndex(bar, length)] = bars[bar];
    }
    const int symbolCount = static_cast<int>(length / 3);
    std::array<uint8_t, kCodewordSymbols> symbols{};
    std::vector<uint8_t> erasures;
    for (int i = 0; i < symbolCount; ++i) {
        int symbol = 0;
        for (size_t j = 0; j < 3; ++j) {
            const int v = PostalBarcode::BarValue(ordered[3 * static_cast<size_t>(i) + j]);
            // One unreadable bar makes its whole triple an erasure, whatever the other two hold.
            if (v < 0) {
                symbol = -1;
                break;
            }
            // Three values of 0 to 3 make a symbol of 0 to 63: 1, 2, 3 give 16 + 8 + 3 = 27.
            symbol = 4 * symbol + v;
        }
        if (symbol < 0) {
            erasures.push_back(static_cast<uint8_t>(i));
            symbol = 0;
        }
        symbols[static_cast<size_t>(i)] = static_cast<uint8_t>(symbol);
    }
    // 18C sends only 19 of the 25 symbols: the missing six are erasures of value 0.
    const size_t allowed = length == 75 ? 12 : 6;
    // Twelve check symbols can fill at most twelve erasures. With 57 bars, six go to the symbols
    // not sent, which leaves six for unreadable triples.
    if (erasures.size() > allowed) {
        return false;
    }
    for (int i = symbolCount; i < kCodewordSymbols; ++i) {
        erasures.push_back(static_cast<uint8_t>(i));
    }
    ReedSolomon8Bit codec(64, 0x43);
    if (codec.CorrectWithErasures(symbols.data(), kCodewordSymbols, kUpuCheckSymbols, erasures.data(),
                                  static_cast<int>(erasures.size())) != 0) {
        return false;
    }
    corrected.assign(length, 'F');
    for (size_t bar = 0; bar < length; ++bar) {
        const size_t at = SymbolOrderIndex(bar, length);
        const int symbol = symbols[at / 3];
        // Undoes the packing: symbol 27 gives 1, 2, 3 at shifts 4, 2, 0.
        const int shift = 2 * (2 - static_cast<int>(at % 3));
        corrected[bar] = PostalBarcode::BarLetter((symbol >> shift) & 3);
    }
    return true;
}

} // namespace

int UPU4State::DecodeWidthString(char* states) {
    if (states == nullptr) {
        return 0;
    }
    // Counting stops at 76, so a longer string is refused without being read to its end.
    const std::string_view bars(states, strnlen(states, 76));
    const size_t length = bars.size();
    if (length != 75 && length != 57) {
        return 0;
    }
    m_confidence = 0;
    m_scratch = static_cast<int>(length);

    std::string corrected;
    if (!CorrectBars(bars, corrected)) {
        // The return value is 0 here, but the confidence of 30 marks a symbol of valid length
        // whose bars could not be corrected.
        m_confidence = 30;
        m_checksumValid = false;
        return 0;
    }
    m_checksumValid = true;
    auto value = [&corrected](size_t bar) { return FieldValue(corrected[bar]); };
    // Bars read as two-bit digits, the first most significant.
    auto number = [&value](std::initializer_list<size_t> indices) {
        long long n = 0;
        for (const size_t bar : indices) {
            n = 4 * n + value(bar);
        }
        return n;
    };

    std::string text = "J";
    const int format = 4 * value(0) + value(1);
    if (format > 3) {
        m_message = "Bad Format ID (Bars 0-1)";
        return 0;
    }
    if (format < 2) {
        m_message = "J18A and J18B not yet supported!";
        return 0;
    }
    text += format == 2 ? "18C" : "18D";

    const long long issuer = number({2, 3, 4, 5, 9, 10, 11, 12});
    // Three base-40 digits, of which 0 to 25 name a letter: 40983 gives 25, 24, 23, hence ABC.
    // Eight bars reach 65535, so even the first digit can be as high as 40 and must be checked
    // before it indexes the table.
    const long long letters[] = {issuer / 1600, (issuer % 1600) / 40, issuer % 40};
    for (const long long index : letters) {
        if (index >= 26) {
            m_message = "Bad Issuer Code! (Bars 2 - 5, 9 - 12)";
            return 0;
        }
    }
    for (const long long index : letters) {
        text += UpuLetterTable[static_cast<size_t>(index)];
    }

    char field[32];
    // Two bars make 0 to 15, so each pair prints as exactly one hexadecimal digit.
    std::snprintf(field, sizeof field, "%X%X%X", static_cast<unsigned>(number({13, 14})),
                  static_cast<unsigned>(number({15, 16})), static_cast<unsigned>(number({17, 18})));
    text += field;
    text += "NLHU"[value(19)];

    // The item number ends in the five bars after the second flag bar.
    const size_t tail = length == 57 ? 52 : 70;
    m_itemNumberBarCount = 0;
    // The longest call, bars 20 to 29 plus the tail, takes 15 bars. That fills m_itemNumberBars
    // exactly, and its 30 bits still fit the int that is printed.
    auto itemNumber = [&](size_t first, size_t last) {
        long long n = 0;
        for (size_t bar = first; bar <= last; ++bar) {
            n = 4 * n + value(bar);
            m_itemNumberBars[m_itemNumberBarCount++] = static_cast<uint16_t>(bar);
        }
        for (size_t bar = tail; bar < tail + 5; ++bar) {
            n = 4 * n + value(bar);
            m_itemNumberBars[m_itemNumberBarCount++] = static_cast<uint16_t>(bar);
        }
        return n;
    };
    if (format == 2) {
        // Mixed-radix number: 12537 splits into 2, 14, 9 and 3 and prints as 0314093, the first
        // part counted from 1.
        const long long r = number({20, 21, 22, 23, 24, 25, 26, 27});
        std::snprintf(field, sizeof field, "%02d%02d%02d%d", static_cast<int>(r / 5120 + 1),
                      static_cast<int>((r % 5120) / 160), static_cast<int>((r % 160) / 6),
                      static_cast<int>((r % 160) % 6));
        text += field;
        std::snprintf(field, sizeof field, "%05d", static_cast<int>(itemNumber(28, 29)));
    } else {
        std::snprintf(field, sizeof field, "%012d", static_cast<int>(itemNumber(20, 29)));
    }
    text += field;
    text += "TFDN"[value(length == 57 ? 51 : 69)];

    SetText(text);
    m_confidence = 100;
    return 100;
}

uint64_t UPU4State::GetTypeBit() const {
    return kTypeUpu4State;
}

const char* UPU4State::GetDisplayName() const {
    return "UPU 4-State";
}

// Set only by a bad format or issuer and not cleared by later decodes, so read it only after such
// a failure.
std::string UPU4State::GetMessage() const {
    return m_message;
}

int UPU4State::GetSecondPostalConstant() const {
    return 1;
}

} // namespace Solvaren
