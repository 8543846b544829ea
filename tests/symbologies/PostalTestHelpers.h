/*
 * Shared tools for the postal tests: they draw bar strings with zint, decode them, compare the
 * outcome and build or damage bars by hand. DecodeStates runs one decode on a new object and
 * copies everything of interest into a PostalOutcome, which ExpectDecoded then compares. The bar
 * helpers share one numbering, F 0, A 1, D 2, T 3, so SymbolBars and BarSymbols undo each other.
 * ExpectHostileStringsSafe is the stress loop that a test runs for its own symbology.
 */
#pragma once

#include "core/DecodeOptions.h"
#include "core/ReedSolomon.h"
#include "support/FixtureTable.h"
#include "support/ReedSolomonEncoder.h"
#include "support/ZintDump.h"
#include "symbologies/IntelligentMailBarcode.h"
#include "symbologies/PostalBarcode.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace Solvaren::Test {

// The bar-state string zint draws for the given arguments.
inline std::string ZintBarStates(const std::vector<std::string>& args) {
    return DumpRowsToBarStates(ZintDumpRows(args));
}

// What one decode left in a postal object.
struct PostalOutcome {
    // Separate from the confidence: a symbol with a wrong check character can return 100 here and
    // still have a confidence of 30.
    int result;
    std::string text;
    long confidence;
    bool checkVerified;
    long checkCharacterCount;
    // Includes the terminator, so it is one more than the size of the text.
    long textLength;
};

template <class Symbology> PostalOutcome DecodeStates(const std::string& states, const DecodeOptions& options = {}) {
    Symbology symbology;
    symbology.SetOptions(options);
    // DecodeWidthString takes a writable buffer, so it gets a copy and the caller's string stays
    // as it was.
    std::string copy = states;
    const int result = symbology.DecodeWidthString(copy.data());
    return {result,
            symbology.GetText(),
            symbology.GetConfidence(),
            symbology.IsChecksumValid(),
            symbology.GetCheckCharacterCount(),
            symbology.GetTextLength()};
}

// Leaves the check character count and the text length out; a test that cares about them compares
// them itself.
inline void ExpectDecoded(const PostalOutcome& outcome, int result, const std::string& text, long confidence,
                          bool checkVerified) {
    EXPECT_EQ(outcome.result, result);
    EXPECT_EQ(outcome.text, text);
    EXPECT_EQ(outcome.confidence, confidence);
    EXPECT_EQ(outcome.checkVerified, checkVerified);
}

inline char BarLetter(int value) {
    // The mask keeps the two lowest bits, which lets SymbolBars pass shifted symbols without
    // cutting them down first.
    return "FADT"[value & 3];
}

inline int BarValue(char bar) {
    const char* at = std::strchr("FADT", bar);
    // strchr also finds the terminator, so without the extra test a '\0' would count as bar 4
    // instead of -1.
    return at != nullptr && bar != '\0' ? static_cast<int>(at - "FADT") : -1;
}

// Three bars per 6-bit symbol, most significant first.
inline std::string SymbolBars(int symbol) {
    // For example, 27 is 01 10 11 in binary, which gives "ADT".
    return {BarLetter(symbol >> 4), BarLetter(symbol >> 2), BarLetter(symbol)};
}

// Reverses SymbolBars: "ADT" is 16 * 1 + 4 * 2 + 3 = 27. One or two bars left over at the end are
// dropped. The string must hold only F, A, D and T, since another letter enters the sum as -1 and
// can still yield a plausible number.
inline std::vector<int> BarSymbols(const std::string& bars) {
    std::vector<int> symbols;
    for (size_t i = 0; i + 2 < bars.size(); i += 3) {
        symbols.push_back(16 * BarValue(bars[i]) + 4 * BarValue(bars[i + 1]) + BarValue(bars[i + 2]));
    }
    return symbols;
}

// One bar of USPS-B-3200 Appendix D Table IV: the (character, bit) its descender and its ascender carry.
struct MailBar {
    int descenderCharacter;
    int descenderBit;
    int ascenderCharacter;
    int ascenderBit;
};

// The Intelligent Mail bars of the reference table, bar 1 first.
inline const std::vector<MailBar>& ReferenceMailBars() {
    // Read once, on the first call, and shared from then on. Each row needs at least seven
    // columns, and std::stoi throws if one of the four used is not a number.
    static const std::vector<MailBar> bars = [] {
        std::vector<MailBar> read;
        for (const auto& row : ReadFixtureTable("imail-bars.tsv")) {
            read.push_back({std::stoi(row[1]), std::stoi(row[3]), std::stoi(row[4]), std::stoi(row[6])});
        }
        return read;
    }();
    return bars;
}

// The Intelligent Mail character's thirteen bits inverted in the bars, as a set frame-check bit inverts them.
inline std::string ComplementCharacter(std::string bars, int character) {
    const auto& table = ReferenceMailBars();
    for (size_t i = 0; i < bars.size() && i < table.size(); ++i) {
        bool descender = bars[i] == 'F' || bars[i] == 'D';
        bool ascender = bars[i] == 'F' || bars[i] == 'A';
        // Comparing and then applying xor flips the half bar only if it belongs to the character:
        // an F whose descender does becomes A. Applying the function twice therefore restores a
        // string of F, A, D and T. Bars past the end of the table stay as they are.
        descender ^= table[i].descenderCharacter == character;
        ascender ^= table[i].ascenderCharacter == character;
        bars[i] = ascender ? (descender ? 'F' : 'A') : (descender ? 'D' : 'T');
    }
    return bars;
}

// Seeded random strings (0 to 4000 letters of F, A, D, T and other bytes), and valid symbols with random
// damage, through both decodes with every option: no sanitizer report, and the text fits its buffer.
template <class Symbology> void ExpectHostileStringsSafe(const std::vector<std::string>& valid) {
    // Lengths at which a decoder may change its mind. 3998 and 4002, for instance, are the bars of
    // 999 and 1000 Royal Mail characters between two guards, 4 * n + 2.
    const int interesting[] = {0, 1, 9, 10, 30, 36, 37, 38, 52, 57, 58, 64, 65, 66, 67, 75, 3998, 4002};
    // The four valid letters appear three times and make up 12 of the 22 characters, so random
    // strings contain valid stretches among the foreign bytes.
    const std::string letters = "FADTFADTFADTfadtx? \x01\x7f\xff";
    // The fixed seed repeats the same trials on each run with the same standard library, so a
    // reported trial number can be reproduced.
    std::mt19937 rng(2024);
    // The size must be at least 1, as size - 1 would wrap around at 0. That is why the list of
    // valid symbols and the symbols in it must not be empty.
    auto pick = [&](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(rng); };
    auto randomString = [&](size_t length) {
        std::string s(length, 'F');
        for (char& c : s) {
            c = letters[pick(letters.size())];
        }
        return s;
    };
    for (int trial = 0; trial < 1500; ++trial) {
        std::string first;
        // The remainder by 3 picks the source: random length, listed length or damaged symbol.
        // Each gets 500 trials, so trial / 3 goes through all the listed lengths many times.
        if (trial % 3 == 0) {
            first = randomString(pick(4001));
        } else if (trial % 3 == 1) {
            first =
                randomString(static_cast<size_t>(interesting[static_cast<size_t>(trial / 3) % std::size(interesting)]));
        } else {
            first = valid[static_cast<size_t>(trial / 3) % valid.size()];
            // Between 0 and 8 changes, so some symbols pass undamaged and take the successful path
            // too.
            for (size_t changes = pick(9); changes > 0; --changes) {
                first[pick(first.size())] = letters[pick(letters.size())];
            }
        }
        std::string second = randomString(pick(81));
        DecodeOptions options;
        options.AppendCheckCharacters = (trial & 1) != 0;
        options.RoyalMailVariableLengthDecoding = (trial & 2) != 0;
        options.AustralianPostDecodeType = trial % 5;
        Symbology symbology;
        symbology.SetOptions(options);
        const int result = trial % 2 == 0 ? symbology.DecodeWidthString(first.data())
                                          : symbology.DecodeWidthStringWithHints(first.data(), second.data());
        ASSERT_GE(result, 0) << "trial " << trial;
        ASSERT_LE(result, 100) << "trial " << trial;
        ASSERT_LE(std::strlen(symbology.GetText()), 999u) << "trial " << trial;
        ASSERT_LE(symbology.GetTextLength(), 1000) << "trial " << trial;
        ASSERT_GE(symbology.GetConfidence(), 0) << "trial " << trial;
        ASSERT_LE(symbology.GetConfidence(), 100) << "trial " << trial;
    }
}

} // namespace Solvaren::Test
