/*
 * Checks UPU4State on strings of bar-state letters that EncodeUpu builds from field values, as
 * symbols of 57 and 75 bars. Some strings are damaged by Unreadable or Changed before decoding, to
 * find the point where error correction gives up. Others are intact but hold field values that the
 * decoder must refuse. Damage is counted in triples, since three bars make one Reed-Solomon
 * symbol: 19 triples in 57 bars, 25 in 75.
 */
#include "symbologies/UPU4State.h"

#include "PostalTestHelpers.h"
#include "support/UpuEncoder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::UPU4State;
using Solvaren::Test::DecodeStates;
using Solvaren::Test::EncodeUpu;
using Solvaren::Test::UpuFields;

// "ABC": A is index 25, B 24, C 23.
constexpr int kIssuerAbc = 25 * 1600 + 24 * 40 + 23;
// The sum packs four values that stand side by side in the text: 2 prints as 03, 13 as 13, 20 as
// 20 and 5 as 5. Followed by 12345 they make the digits 031320512345.
const UpuFields k18C{2, kIssuerAbc, {1, 0xA, 0xF}, 2, 5120 * 2 + 160 * 13 + 6 * 20 + 5, 12345, 1};
// Issuer 0 prints as ZZZ, and 123456789 is padded with zeros to twelve digits.
const UpuFields k18D{3, 0, {0, 0, 0}, 0, 0, 123456789, 3};
const std::string kText18C = "J18CABC1AFH031320512345F";
const std::string kText18D = "J18DZZZ000N000123456789N";

// One letter made unreadable in each of `triples` triples, from triple `first` on, every `step` triples.
// A lower-case letter is no Reed-Solomon symbol either.
std::string Unreadable(std::string states, int triples, size_t step = 1, size_t first = 0) {
    for (int k = 0; k < triples; ++k) {
        // Hits the middle bar of a triple. The last triple, first + step * (triples - 1), must lie
        // within the string.
        states[3 * (first + step * static_cast<size_t>(k)) + 1] = k % 2 == 0 ? 'x' : 'a';
    }
    return states;
}

// Triples 0, 2, 4, ... changed to another valid symbol.
std::string Changed(std::string states, int triples) {
    for (int k = 0; k < triples; ++k) {
        char& bar = states[6 * static_cast<size_t>(k) + 2];
        // T turns to F and anything else to T, so the bar always differs yet stays readable: an
        // error whose place the decoder has to find.
        bar = bar == 'T' ? 'F' : 'T';
    }
    return states;
}

TEST(UPU4State, LetterTable) {
    EXPECT_EQ(Solvaren::UpuLetterTable[0], 'Z');
    EXPECT_EQ(Solvaren::UpuLetterTable[23], 'C');
    EXPECT_EQ(Solvaren::UpuLetterTable[25], 'A');
}

TEST(UPU4State, DecodesAndCorrects) {
    const std::string c57 = EncodeUpu(k18C, 57);
    const std::string d75 = EncodeUpu(k18D, 75);
    ASSERT_EQ(c57.size(), 57u);
    ASSERT_EQ(d75.size(), 75u);
    struct Row {
        const char* name;
        std::string states;
        int result;
        std::string text;
        long confidence;
        bool checkVerified;
    };
    // An unreadable triple costs one unit of correction and a changed one two, out of 12 units at
    // 75 bars and 6 at 57. Four of each cost 4 + 8 = 12 and just pass; they hit triples 1, 3, 5, 7
    // and 0, 2, 4, 6, so they do not overlap. Past the limit the confidence is 30, while a wrong
    // length gives 0.
    const Row rows[] = {
        {"57-bar 18C", c57, 100, kText18C, 100, true},
        {"75-bar 18D", d75, 100, kText18D, 100, true},
        {"75-bar 18C", EncodeUpu(k18C, 75), 100, kText18C, 100, true},
        {"57-bar 18D", EncodeUpu(k18D, 57), 100, kText18D, 100, true},
        {"75 bars, 12 unreadable triples", Unreadable(d75, 12), 100, kText18D, 100, true},
        {"75 bars, 12 unreadable triples spread", Unreadable(d75, 12, 2), 100, kText18D, 100, true},
        {"75 bars, 13 unreadable triples", Unreadable(d75, 13), 0, "", 30, false},
        {"75 bars, 6 changed triples", Changed(d75, 6), 100, kText18D, 100, true},
        {"75 bars, 7 changed triples", Changed(d75, 7), 0, "", 30, false},
        {"75 bars, 4 unreadable and 4 changed", Unreadable(Changed(d75, 4), 4, 2, 1), 100, kText18D, 100, true},
        {"57 bars, 6 unreadable triples", Unreadable(c57, 6), 100, kText18C, 100, true},
        {"57 bars, 7 unreadable triples", Unreadable(c57, 7), 0, "", 30, false},
        {"57 bars, 3 changed triples", Changed(c57, 3), 100, kText18C, 100, true},
        {"58 bars", c57 + "F", 0, "", 0, false},
        {"56 bars", c57.substr(0, 56), 0, "", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<UPU4State>(row.states);
        ExpectDecoded(outcome, row.result, row.text, row.confidence, row.checkVerified);
        EXPECT_EQ(outcome.checkCharacterCount, 0);
    }
}

TEST(UPU4State, FieldFailures) {
    struct Row {
        const char* name;
        UpuFields fields;
        std::string message;
    };
    auto with = [](UpuFields f, int format, int issuer) {
        f.format = format;
        f.issuer = issuer;
        return f;
    };
    const std::string badFormat = "Bad Format ID (Bars 0-1)";
    const std::string notSupported = "J18A and J18B not yet supported!";
    const std::string badIssuer = "Bad Issuer Code! (Bars 2 - 5, 9 - 12)";
    // The issuer is three letter values of 0 to 25 in base 40, so 26 is the first bad value, and
    // each of three rows puts it in another place. 0xFFFF has 40 in the first place.
    const Row rows[] = {
        {"format 18A", with(k18C, 0, kIssuerAbc), notSupported},
        {"format 18B", with(k18C, 1, kIssuerAbc), notSupported},
        {"format value 4", with(k18C, 4, kIssuerAbc), badFormat},
        {"format value 15", with(k18C, 15, kIssuerAbc), badFormat},
        {"first issuer letter 26", with(k18C, 2, 26 * 1600), badIssuer},
        {"second issuer letter 26", with(k18C, 2, 26 * 40), badIssuer},
        {"third issuer letter 26", with(k18C, 2, 26), badIssuer},
        {"largest issuer value", with(k18D, 3, 0xFFFF), badIssuer},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const size_t length : {57u, 75u}) {
            UPU4State symbology;
            std::string states = EncodeUpu(row.fields, length);
            EXPECT_EQ(symbology.DecodeWidthString(states.data()), 0);
            EXPECT_EQ(symbology.GetMessage(), row.message);
            EXPECT_EQ(symbology.GetConfidence(), 0);
            // The codewords themselves are intact, so the check flag stays set although the fields
            // are refused and no text is left.
            EXPECT_TRUE(symbology.IsChecksumValid());
            EXPECT_STREQ(symbology.GetText(), "");
        }
    }
    // The last issuer code that fits: "AAA".
    const auto outcome = DecodeStates<UPU4State>(EncodeUpu(with(k18C, 2, kIssuerAbc + 1 * 40 + 2), 57));
    // Raising B by 1 and C by 2 gives 25 in all three places.
    EXPECT_EQ(outcome.result, 100);
    EXPECT_EQ(outcome.text.substr(0, 7), "J18CAAA");
}

TEST(UPU4State, HostileStrings) {
    Solvaren::Test::ExpectHostileStringsSafe<Solvaren::UPU4State>({EncodeUpu(k18C, 57), EncodeUpu(k18D, 75)});
}

}} // namespace
