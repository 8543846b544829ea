/*
 * Tests the PostNet and Planet reader at three depths: whole images through the API, then
 * DecodeBars on a list of bar states, then ChooseType on such a list. Outside the zint cases a
 * symbol is a string of '1' for a full and '0' for a half bar: WithCheck supplies the last digit,
 * TwoStateBars frames the digit groups, and BarsOf turns the string into the bars that DecodeBars
 * and ChooseType take. DecodeBars works by the options that Read has stored, so a Read has to come
 * before it on the same reader.
 */
#include "readers/linear/postal/ReaderPostNet.h"

#include "PostalTestSupport.h"
#include "support/BitmapGrid.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::ApiOutcome;
using Solvaren::Test::ExpectReadOrNothing;
using Solvaren::Test::kPlanetBit;
using Solvaren::Test::kPostalBits;
using Solvaren::Test::kPostNetBit;
using Solvaren::Test::ReadThroughApi;
using Solvaren::Test::WithNul;

// The five bars of each digit with the full bars of PostNet marked (weights 7, 4, 2, 1, 0; 7 + 4 is 0).
const char* const kDigitBars[10] = {"11000", "00011", "00101", "00110", "01001",
                                    "01010", "01100", "10001", "10010", "10100"};

// Adds what brings the digit sum up to a multiple of ten: 01234 sums to 10 and gives 0,
// 12345678901 sums to 46 and gives 4. The characters must be decimal digits.
int CheckDigit(const std::string& digits) {
    int sum = 0;
    for (const char digit : digits) {
        sum += digit - '0';
    }
    // The outer remainder turns the 10 left by a sum divisible by ten into 0, so the result stays
    // a single digit.
    return (10 - sum % 10) % 10;
}

// '1' full and '0' half bars of a PostNet or Planet symbol: frame bar, the digits, frame bar. Planet marks the
// half bars.
std::string TwoStateBars(const std::string& digits, bool planet) {
    // The length is five bars per digit plus two frame bars: 32 for six digits, 62 for twelve. The
    // check digit is not added here, so callers can pass a wrong one on purpose.
    std::string bars = "1";
    for (const char digit : digits) {
        std::string group = kDigitBars[digit - '0'];
        // Planet swaps full and half within the groups: 0 goes from 11000 to 00111, three full
        // bars instead of two. The frame bars are added outside this loop and stay full in both
        // types.
        if (planet) {
            for (char& bar : group) {
                bar = bar == '1' ? '0' : '1';
            }
        }
        bars += group;
    }
    return bars + "1";
}

// For example, 123456789 sums to 45 and becomes 1234567895.
std::string WithCheck(const std::string& digits) {
    return digits + static_cast<char>('0' + CheckDigit(digits));
}

// Sets nothing but the state; a character other than '1' counts as a half bar.
std::vector<PostalBar> BarsOf(const std::string& states) {
    std::vector<PostalBar> bars;
    for (const char state : states) {
        PostalBar bar;
        bar.state = state == '1' ? 1 : 0;
        bars.push_back(bar);
    }
    return bars;
}

// The skew is that of the baseline, corner 4 to corner 3, with y pointing down: zint's clockwise turn.
TEST(ReaderPostNet, ReadsZintSymbolsThroughTheApi) {
    // zint adds the check digit itself, so five data digits make 32 bars and eleven make 62. The
    // expected text leaves that digit out.
    const Solvaren::Test::ZintPostalCase cases[] = {
        // zint draws PostNet twice as tall as the USPS standard by default; the reader keeps only rows at least 8
        // bar heights long, which 32 bars at zint's height are not.
        {"postnet5", {"-b", "40", "--compliantheight", "-d", "01234"}, kPostNetBit, "PostNet", "01234"},
        {"postnet9", {"-b", "40", "-d", "123456789"}, kPostNetBit, "PostNet", "123456789"},
        {"postnet11", {"-b", "40", "-d", "12345678901"}, kPostNetBit, "PostNet", "12345678901"},
        {"planet11", {"-b", "82", "-d", "12345678901"}, kPlanetBit, "Planet", "12345678901"},
        {"planet13", {"-b", "82", "-d", "1234567890123"}, kPlanetBit, "Planet", "1234567890123"},
    };
    for (const auto& symbol : cases) {
        // The lambda maps the turn given to zint to the skew expected from the reader; for these
        // symbols the two are equal.
        Solvaren::Test::ExpectReadsEveryTurn(symbol, [](int rotate) { return rotate; });
    }
}

// Reads the same two symbols under different masks: a symbol is reported when the mask holds its
// own type's bit, and another type's bit does not stand in for it.
TEST(ReaderPostNet, OptionsAndTypeMask) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        uint64_t types;
        bool appendCheck;
        std::string text; // empty: no result
    };
    const std::vector<std::string> zip = {"-b", "40", "--compliantheight", "--scale=2", "-d", "01234"};
    const std::vector<std::string> planet = {"-b", "82", "--scale=2", "-d", "12345678901"};
    const Row rows[] = {
        {"ZIP with its check digit appended", zip, kPostNetBit, true, "012340"},
        {"ZIP read for Planet only", zip, kPlanetBit, false, ""},
        {"62-bar Planet with only the PostNet bit", planet, kPostNetBit, false, ""},
        {"62-bar Planet with both bits", planet, kPostNetBit | kPlanetBit, false, "12345678901"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ApiOutcome outcome =
            ReadThroughApi(Solvaren::Test::ZintDib(row.args, "postal2_mask" + std::to_string(index++)), row.types,
                           [&row](ReaderParameters& p) { p.AppendCheckCharacters = row.appendCheck; });
        ExpectReadOrNothing(outcome, row.text);
    }
}

// Draws the bars from strings, which allows symbols with a wrong check digit or a broken digit
// group.
TEST(ReaderPostNet, ReadsRenderedRows) {
    std::string threeFull = TwoStateBars(WithCheck("01234"), false);
    // Index 0 is the frame bar and 1 to 5 the first digit, so the second digit sits at 6 to 10 and
    // index 8 is its middle bar. The new group would be Planet's 0, but the symbol as a whole must
    // not read as either type.
    threeFull[8] = '1'; // the second digit's group 00011 becomes 00111
    struct Row {
        const char* name;
        std::string bars;
        bool found;
        std::string text;
        int64_t confidence;
        bool checksumValid;
    };
    // A wrong check digit does not suppress the result: 01234 calls for 0, so the 1 in its place
    // lowers the confidence to 50 and clears checksumValid. A malformed digit group yields no
    // result at all.
    const Row rows[] = {
        {"ZIP 01234", TwoStateBars(WithCheck("01234"), false), true, "01234", 100, true},
        {"a wrong check digit", TwoStateBars("012341", false), true, "01234", 50, false},
        {"a digit group with three full bars", threeFull, false, "", 0, false},
        {"Planet", TwoStateBars(WithCheck("12345678901"), true), true, "12345678901", 100, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ApiOutcome outcome = ReadThroughApi(Solvaren::Test::RenderPostalRows({row.bars}, 4, 16), kPostalBits);
        // Finding no symbol is not an error, so the status is 0 for the rows without a result too.
        ASSERT_EQ(outcome.status, 0);
        if (!row.found) {
            EXPECT_TRUE(outcome.results.empty());
            continue;
        }
        ASSERT_EQ(outcome.results.size(), 1u);
        // The value comes back with a closing NUL, so the expected text needs one as well.
        EXPECT_EQ(outcome.results[0].value, WithNul(row.text));
        EXPECT_EQ(outcome.results[0].confidence, row.confidence);
        EXPECT_EQ(outcome.results[0].checksumValid, row.checksumValid);
    }
}

// Hands bar states straight to DecodeBars, which is told the type instead of choosing it. The rows
// that decode have 6, 10 or 12 digits for PostNet and 12 or 14 for Planet, check digit included.
TEST(ReaderPostNet, DecodeBars) {
    struct Row {
        const char* name;
        std::string bars;
        uint64_t type;
        bool appendCheck;
        bool decoded;
        std::string text;
        int confidence;
        bool checksumValid;
    };
    std::string halfFrame = TwoStateBars(WithCheck("01234"), false);
    // The six digit groups stay valid, so the closing frame bar alone decides the outcome.
    halfFrame.back() = '0';
    // A wrong check digit still decodes at 50, so the 8-digit row is refused for its length and
    // not for its last digit. In the Planet 14 row, 1234567890123 sums to 51, which makes the
    // appended digit 9.
    const Row rows[] = {
        {"ZIP", TwoStateBars("012340", false), kPostNetBit, false, true, "01234", 100, true},
        {"ZIP, check digit appended", TwoStateBars("012340", false), kPostNetBit, true, true, "012340", 100, true},
        {"leading zeros kept", TwoStateBars("000000", false), kPostNetBit, false, true, "00000", 100, true},
        {"ZIP+4", TwoStateBars(WithCheck("123456789"), false), kPostNetBit, false, true, "123456789", 100, true},
        {"delivery point", TwoStateBars(WithCheck("12345678901"), false), kPostNetBit, false, true, "12345678901", 100,
         true},
        {"Planet 12", TwoStateBars(WithCheck("00000000001"), true), kPlanetBit, false, true, "00000000001", 100, true},
        {"Planet 14", TwoStateBars(WithCheck("1234567890123"), true), kPlanetBit, true, true, "12345678901239", 100,
         true},
        {"wrong check digit", TwoStateBars("012345", false), kPostNetBit, false, true, "01234", 50, false},
        {"Planet bars read as PostNet", TwoStateBars(WithCheck("12345678901"), true), kPostNetBit, false, false, "", 0,
         false},
        {"8 digits", TwoStateBars("12345670", false), kPostNetBit, false, false, "", 0, false},
        {"12 PostNet digits are no Planet", TwoStateBars(WithCheck("12345678901"), false), kPlanetBit, false, false, "",
         0, false},
        {"half closing frame bar", halfFrame, kPostNetBit, false, false, "", 0, false},
        {"31 bars", TwoStateBars("012340", false).substr(0, 31), kPostNetBit, false, false, "", 0, false},
        {"no type", TwoStateBars("012340", false), 0, false, false, "", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderPostNet reader;
        ReaderSettings settings;
        // Both types are enabled here, so the outcome turns on the type passed to DecodeBars.
        settings.TypeMask = kPostNetBit | kPlanetBit;
        settings.Options.AppendCheckCharacters = row.appendCheck;
        // Read sets the options; an empty image reads nothing.
        const Solvaren::Test::ImageView blank =
            Solvaren::Test::DibImageView(Solvaren::Test::InkDib(8, 8, [](int, int) { return false; }));
        BarcodeResultList none;
        ASSERT_EQ(reader.Read(settings, blank.view, &none), 0);
        ASSERT_TRUE(none.empty());

        BarcodeResult result;
        // Corners 3 and 4 share y = 20, which makes the baseline level and the skew checked below
        // 0.
        result.SetPoints({0, 0}, {100, 0}, {100, 20}, {0, 20});
        const std::vector<PostalBar> bars = BarsOf(row.bars);
        ASSERT_EQ(reader.DecodeBars(bars, row.type, &result), row.decoded);
        if (!row.decoded) {
            // Corner points alone must not pass for a result: after a refusal it has to be invalid
            // still.
            EXPECT_FALSE(result.IsValid());
            continue;
        }
        EXPECT_EQ(result.GetType(), row.type);
        EXPECT_EQ(result.GetName(), row.type == kPostNetBit ? "PostNet" : "Planet");
        // The length counts the closing NUL, hence the + 1.
        ASSERT_EQ(result.GetValueLength(), static_cast<int64_t>(row.text.size()) + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.GetValue())), row.text);
        EXPECT_EQ(result.GetConfidence(), row.confidence);
        EXPECT_EQ(result.GetChecksumValid(), row.checksumValid);
        EXPECT_EQ(result.GetCheckCharacterCount(), row.appendCheck ? 1 : 0);
        EXPECT_EQ(result.GetSkewConst(), 0);
    }
}

// The share is taken between the frame bars: 012340 has 12 full bars of 30, twelve Planet digits
// have 36 of 60. The tie has 15 of 30 and gives no type; with its two full frame bars it would be
// 17 of 32, more than half.
TEST(ReaderPostNet, ChooseTypeByTheShareOfFullBars) {
    struct Row {
        const char* name;
        std::string bars;
        uint64_t type;
    };
    const Row rows[] = {
        {"PostNet: two of five full", TwoStateBars("012340", false), kPostNetBit},
        {"Planet: three of five full", TwoStateBars("12345678901" + std::string("4"), true), kPlanetBit},
        {"a tie", "1" + std::string(15, '1') + std::string(15, '0') + "1", 0},
        {"31 bars", std::string(31, '0'), 0},
        // The frame bars do not count.
        {"frames only tip it", "1" + std::string(15, '1') + std::string(15, '0') + "0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReaderPostNet::ChooseType(BarsOf(row.bars)), row.type);
    }
}

}} // namespace
} // namespace Solvaren
