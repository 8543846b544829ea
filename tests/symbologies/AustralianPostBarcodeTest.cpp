/*
 * Tests the reading of Australian Post symbols given as one letter per bar (F, A, D, T). Symbols
 * come either from zint or from EncodeBody, which adds guards and Reed-Solomon check symbols to
 * bars chosen here, so that field errors can be tested in a word whose check symbols still agree.
 * The cases then follow the decoder's stages: length and guards, error correction, the FCC and
 * sorting code, and the customer field, whose reading depends on the decode type. Results of 0, 90
 * and 100 tell refusal, an accepted but less certain FCC, and a full reading apart.
 */
#include "symbologies/AustralianPostBarcode.h"

#include "PostalTestHelpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::AustralianPostBarcode;
using Solvaren::ReedSolomon8Bit;
using Solvaren::Test::DecodeStates;
using Solvaren::Test::ZintBarStates;

// Only the customer field's reading changes with the type in these tests; the other options keep
// their defaults.
DecodeOptions WithType(int type) {
    DecodeOptions options;
    options.AustralianPostDecodeType = type;
    return options;
}

// A symbol built here: the bars between the guards followed by the four Reed-Solomon check symbols over
// GF(64).
std::string EncodeBody(const std::string& body) {
    // The body must be a whole number of three-bar symbols. For the standard symbol that is 21
    // bars, or 7 symbols, and with 4 check symbols and two guards the length is 2 + 21 + 12 + 2 =
    // 37.
    const ReedSolomon8Bit field(64, 0x43);
    std::string bars = "AT" + body;
    for (const int symbol : Solvaren::Test::ReedSolomonCheckSymbols(field, Solvaren::Test::BarSymbols(body), 4)) {
        bars += Solvaren::Test::SymbolBars(symbol);
    }
    return bars + "AT";
}

// A 37-bar symbol: FCC and sorting code as N-table pairs, then a filler bar.
std::string EncodeStandardCustomer(const std::string& digits) {
    std::string body;
    for (const char d : digits) {
        // A digit below 9 is written in base 3 with F, A, D for 0, 1, 2: 5 is 1 x 3 + 2, so AD.
        // Nine does not fit two such places and is TF. Ten digits make 20 bars, and the filler
        // brings the body to 21.
        const int v = d - '0';
        body += v == 9 ? std::string("TF")
                       : std::string{Solvaren::Test::BarLetter(v / 3), Solvaren::Test::BarLetter(v % 3)};
    }
    return EncodeBody(body + "T");
}

// Replaces the triple of symbol i (bars 2 + 3i ..) by another symbol.
std::string WithSymbol(std::string bars, int i, int symbol) {
    // The symbol must lie in 0 to 63. Callers XOR the sent symbol with a non-zero value below 64,
    // which guarantees a different symbol in that range.
    bars.replace(static_cast<size_t>(2 + 3 * i), 3, Solvaren::Test::SymbolBars(symbol));
    return bars;
}

TEST(AustralianPostBarcode, ZintSymbols) {
    const std::string customerC = ZintBarStates({"-b", "63", "-d", "12345678ABCDE"});
    // The customer bars taken below depend on this length: guard 2, FCC and sorting code 20,
    // customer field 16, check symbols 12, guard 2.
    ASSERT_EQ(customerC.size(), 52u);
    struct Row {
        const char* name;
        std::vector<std::string> args;
        size_t bars;
        int decodeType;
        std::string text;
    };
    // Type 1 reads the customer bars as pairs, type 2 as triples, and type 3 leaves the field out;
    // 0 and 7 return its bar letters. Five characters take 15 of the 16 bars and eight digits take
    // all 16. In the 67-bar symbol the field has 31 bars, enough for 10 characters or 15 digits.
    // The leading 11, 59 or 62 is the FCC that zint adds, not part of the data passed to it.
    const Row rows[] = {
        {"standard customer", {"-b", "63", "-d", "12345678"}, 37, 0, "1112345678"},
        {"C table customer, type 2", {"-b", "63", "-d", "12345678ABCDE"}, 52, 2, "5912345678ABCDE"},
        {"C table customer, type 3", {"-b", "63", "-d", "12345678ABCDE"}, 52, 3, "5912345678"},
        {"C table customer, type 0 gives the bars",
         {"-b", "63", "-d", "12345678ABCDE"},
         52,
         0,
         "5912345678" + customerC.substr(22, 16)},
        {"C table customer, other type gives the bars",
         {"-b", "63", "-d", "12345678ABCDE"},
         52,
         7,
         "5912345678" + customerC.substr(22, 16)},
        {"N table customer, type 1", {"-b", "63", "-d", "1234567812345678"}, 52, 1, "591234567812345678"},
        {"customer 3, type 2", {"-b", "63", "-d", "12345678ABCDEFGHIJ"}, 67, 2, "6212345678ABCDEFGHIJ"},
        {"customer 3, N table, type 1",
         {"-b", "63", "-d", "12345678123456789012345"},
         67,
         1,
         "6212345678123456789012345"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string states = ZintBarStates(row.args);
        ASSERT_EQ(states.size(), row.bars);
        const auto outcome = DecodeStates<AustralianPostBarcode>(states, WithType(row.decodeType));
        ExpectDecoded(outcome, 100, row.text, 100, true);
        EXPECT_EQ(outcome.checkCharacterCount, 0);
        // The reported length counts the terminator as well.
        EXPECT_EQ(outcome.textLength, static_cast<long>(row.text.size()) + 1);
    }
}

// Type 1 over C-table customer bars: eight pair readings, a digit or '?' each.
TEST(AustralianPostBarcode, PairsOverCharacterBars) {
    const auto outcome =
        DecodeStates<AustralianPostBarcode>(ZintBarStates({"-b", "63", "-d", "12345678ABCDE"}), WithType(1));
    ASSERT_EQ(outcome.result, 100);
    // Ten digits of FCC and sorting code plus one character per pair: an unreadable pair keeps its
    // place as '?' instead of being dropped.
    ASSERT_EQ(outcome.text.size(), 18u);
    EXPECT_EQ(outcome.text.substr(0, 10), "5912345678");
    for (const char c : outcome.text.substr(10)) {
        EXPECT_TRUE((c >= '0' && c <= '9') || c == '?') << c;
    }
    EXPECT_NE(outcome.text.substr(10).find('?'), std::string::npos);
}

// Four check symbols can correct two wrong symbols at unknown places. The rows stay at or below
// that limit except the last, which goes one beyond it.
TEST(AustralianPostBarcode, ReedSolomonRepairsAndRefuses) {
    const std::string clean = ZintBarStates({"-b", "63", "-d", "12345678"});
    const ReedSolomon8Bit field(64, 0x43);
    const std::vector<int> sent = Solvaren::Test::BarSymbols(clean.substr(2, 33));

    // Three changed symbols: the codec itself must report the word uncorrectable.
    std::string three =
        WithSymbol(WithSymbol(WithSymbol(clean, 1, sent[1] ^ 0x15), 4, sent[4] ^ 0x2A), 9, sent[9] ^ 0x3F);
    std::vector<uint8_t> threeSymbols;
    for (const int s : Solvaren::Test::BarSymbols(three.substr(2, 33))) {
        threeSymbols.push_back(static_cast<uint8_t>(s));
    }
    ReedSolomon8Bit codec(64, 0x43);
    // Three errors could by chance land close enough to another valid word to be corrected into
    // it. Asserting the refusal first makes sure that the last row tests an uncorrectable word;
    // other XOR values need the same proof.
    ASSERT_NE(codec.Correct(threeSymbols.data(), 11, 4), 0);

    struct Row {
        const char* name;
        std::string states;
        int result;
        long confidence;
        bool checkVerified;
    };
    // Letters 5 and 31 fall in different symbols, (5 - 2) / 3 = 1 and (31 - 2) / 3 = 9, so the
    // second string has two wrong symbols, one in the data and one among the check symbols.
    std::string unreadable = clean;
    unreadable[5] = 'x';
    std::string unreadableTwo = unreadable;
    unreadableTwo[31] = '?';
    const Row rows[] = {
        {"two changed triples", WithSymbol(WithSymbol(clean, 2, sent[2] ^ 0x21), 7, sent[7] ^ 0x0C), 100, 100, true},
        {"changed check symbol", WithSymbol(clean, 10, sent[10] ^ 1), 100, 100, true},
        {"one unreadable letter", unreadable, 100, 100, true},
        {"two unreadable letters", unreadableTwo, 100, 100, true},
        {"three changed triples", three, 0, 30, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<AustralianPostBarcode>(row.states);
        ExpectDecoded(outcome, row.result, row.result != 0 ? "1112345678" : "", row.confidence, row.checkVerified);
    }
}

TEST(AustralianPostBarcode, FieldsAndGuards) {
    const std::string fcc11 = EncodeStandardCustomer("1112345678");
    // Ties the encoder here to zint for the start guard and the ten digits; the filler and the
    // check symbols are left out of the comparison.
    ASSERT_EQ(fcc11, ZintBarStates({"-b", "63", "-d", "12345678"}).substr(0, 22) + fcc11.substr(22));
    std::string badGuard = fcc11;
    badGuard[0] = 'F';
    std::string badStop = fcc11;
    badStop[35] = 'T';
    struct Row {
        const char* name;
        std::string states;
        int result;
        std::string text;
        long confidence;
    };
    // A wrong length gives confidence 0, while a wrong guard in a symbol of 37 bars leaves 30. FCC
    // 12 and 00 are still read, but at 90.
    const Row rows[] = {
        {"FCC 11", fcc11, 100, "1112345678", 100},
        {"FCC 45", EncodeStandardCustomer("4598765432"), 100, "4598765432", 100},
        {"FCC 12 lowers the confidence", EncodeStandardCustomer("1212345678"), 90, "1212345678", 90},
        {"FCC 00", EncodeStandardCustomer("0099999999"), 90, "0099999999", 90},
        {"wrong start guard", badGuard, 0, "", 30},
        {"wrong stop guard", badStop, 0, "", 30},
        {"36 bars", fcc11.substr(0, 36), 0, "", 0},
        {"38 bars", fcc11 + "T", 0, "", 0},
        {"empty", "", 0, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<AustralianPostBarcode>(row.states);
        EXPECT_EQ(outcome.result, row.result);
        EXPECT_EQ(outcome.text, row.text);
        EXPECT_EQ(outcome.confidence, row.confidence);
    }
}

// Unreadable FCC and sorting-code pairs do not fail the decode: an unreadable FCC digit counts 255.
TEST(AustralianPostBarcode, UnreadableFields) {
    const std::string sorting = "FAFDAFAAADDFDADD"; // 12345678
    struct Row {
        const char* name;
        std::string body;
        std::string text;
        int result;
    };
    // The FCC is computed as 10 x first + second, so 255 spills into more digits: 255 x 10 + 1 =
    // 2551, 10 + 255 = 265 and 2550 + 255 = 2805. TT is no digit pair, and since the check symbols
    // are computed over it, error correction does not repair it. One unreadable sorting pair drops
    // the whole sorting code, yet the result stays 100.
    const Row rows[] = {
        {"first FCC pair unreadable", "TTFA" + sorting + "T", "255112345678", 90},
        {"second FCC pair unreadable", "FATT" + sorting + "T", "26512345678", 90},
        {"both FCC pairs unreadable", "TTTT" + sorting + "T", "280512345678", 90},
        {"FCC 99", "TFTF" + sorting + "T", "9912345678", 90},
        {"sorting pair unreadable", "FAFA" + sorting.substr(0, 14) + "TT" + "T", "11", 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto outcome = DecodeStates<AustralianPostBarcode>(EncodeBody(row.body));
        ExpectDecoded(outcome, row.result, row.text, row.result, true);
    }
}

// The seeds are the shortest and the longest symbol used above, 37 and 67 bars.
TEST(AustralianPostBarcode, HostileStrings) {
    Solvaren::Test::ExpectHostileStringsSafe<Solvaren::AustralianPostBarcode>(
        {ZintBarStates({"-b", "63", "-d", "12345678"}), ZintBarStates({"-b", "63", "-d", "12345678ABCDEFGHIJ"})});
}

}} // namespace
