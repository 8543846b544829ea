/*
 * Tests the PostNet decoder on strings of bars, where F is a full bar and h a half one. The
 * strings come from zint dumps through ZintBars or are built from digits by Bars. Decode runs one
 * string and gathers the result, the text and the check flag, which the decoder object keeps
 * between calls. Several tests reuse one object on purpose, so the order of their decodes matters.
 * The last test feeds long and malformed input from a fixed random sequence.
 */
#include "platform/windows/PostNetBarcode.h"

#include "platform/ReaderClassFixtures.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// zint's dump of a PostNet symbol: a bar every other module; full where the top row has ink, half otherwise.
std::string ZintBars(const std::string& data) {
    const std::vector<std::string> rows = ReaderClassFixtures::DumpRows("postnet-" + data + ".txt");
    std::string bars;
    if (rows.empty()) {
        return bars;
    }
    // Each hex digit of a dump row stands for four modules.
    const int modules = static_cast<int>(rows.front().size()) * 4;
    for (int column = 0; column < modules; column += 2) {
        if (ReaderClassFixtures::ModuleIsDark(rows.back(), column)) {
            bars.push_back(ReaderClassFixtures::ModuleIsDark(rows.front(), column) ? 'F' : 'h');
        }
    }
    return bars;
}

// Indexed by digit, with two full bars in each group. The positions weigh 7, 4, 2, 1 and 0, so
// hFhFh is 4 + 1 = 5; FFhhh adds up to 11 and stands for 0.
const char* const kGroups[] = {"FFhhh", "hhhFF", "hhFhF", "hhFFh", "hFhhF",
                               "hFhFh", "hFFhh", "FhhhF", "FhhFh", "FhFhh"};

// A frame bar, one group per digit, a frame bar.
std::string Bars(const std::string& digits) {
    std::string bars = "F";
    for (const char digit : digits) {
        // The characters must be '0' to '9', as they index the table directly. The caller supplies
        // the check digit as the last one.
        bars += kGroups[digit - '0'];
    }
    return bars + "F";
}

struct Decoded {
    int result;
    std::string text;
    bool checked;
};

// Takes the bars by value because the decoder wants a writable char pointer. The decode has to
// come first, since the text and the flag are read from the state it leaves.
Decoded Decode(PostNetBarcode& code, std::string bars) {
    const int result = code.DecodeWidthString(bars.data());
    return {result, code.GetText(), code.IsChecksumValid()};
}

TEST(PostNetBarcode, ReadsZintSymbols) {
    for (const std::string data : {"12345", "01234", "123456789", "12345678901"}) {
        SCOPED_TRACE(data);
        const std::string bars = ZintBars(data);
        // Two frame bars plus five for each digit and the check digit: 12345 gives 2 + 5 * 6 = 32.
        EXPECT_EQ(bars.size(), 2 + 5 * (data.size() + 1));
        PostNetBarcode code;
        const Decoded decoded = Decode(code, bars);
        EXPECT_EQ(decoded.result, 1);
        EXPECT_EQ(decoded.text, data);
        EXPECT_TRUE(decoded.checked);
    }
}

TEST(PostNetBarcode, Strings) {
    struct Case {
        const char* name;
        std::string bars;
        int result;
        const char* text;
        bool checked;
    };
    // The check digit brings the digit sum to a multiple of 10: 12345 sums to 15 and needs 5. A
    // wrong one clears the flag but not the result. Seven digits pass the check and still give 0,
    // because the length does not fit. The malformed groups keep the full 32 bars, so the group
    // itself is what fails. With 31 bars the expected text is 1234, whose sum 10 calls for 0 while
    // the next group is 5.
    const Case cases[] = {
        {"12345 and its check digit", Bars("123455"), 1, "12345", true},
        {"01234 and its check digit", Bars("012340"), 1, "01234", true},
        {"wrong check digit", Bars("123450"), 1, "12345", false},
        {"seven groups leave the value unpadded", Bars("0000011"), 0, "1", false},
        {"00000 and check 0", Bars("000000"), 1, "00000", true},
        {"group with three full bars", "FFFFhh" + Bars("23455").substr(1), 0, "", false},
        {"group with one full bar", "FFhhhh" + Bars("23455").substr(1), 0, "", false},
        {"eight groups", Bars("12345672"), 0, "1234567", true},
        {"no closing frame bar", Bars("123455").substr(0, 31), 0, "1234", false},
        {"a closing bar more", Bars("123455") + "h", 1, "12345", true},
        {"empty", "", 0, "0", true},
        {"frame bars only", "FF", 0, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PostNetBarcode code;
        const Decoded decoded = Decode(code, c.bars);
        EXPECT_EQ(decoded.result, c.result);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.checked, c.checked);
    }
}

// The second string counts when the first one fails. When the first decodes, its own text stands,
// although the second is readable too.
TEST(PostNetBarcode, HintsDecodeTheSecondString) {
    PostNetBarcode code;
    std::string bad = "FFFFhh" + Bars("23455").substr(1);
    std::string good = Bars("1234567895");
    EXPECT_EQ(code.DecodeWidthStringWithHints(bad.data(), good.data()), 1);
    EXPECT_STREQ(code.GetText(), "123456789");
    EXPECT_TRUE(code.IsChecksumValid());
    std::string first = Bars("012340");
    EXPECT_EQ(code.DecodeWidthStringWithHints(first.data(), good.data()), 1);
    EXPECT_STREQ(code.GetText(), "01234");
}

TEST(PostNetBarcode, EachDecodeWritesItsOwnCheck) {
    PostNetBarcode code;
    EXPECT_TRUE(Decode(code, Bars("123455")).checked);
    // A failed check after a passed one is not reported as passed.
    const Decoded failed = Decode(code, Bars("123450"));
    EXPECT_EQ(failed.result, 1);
    EXPECT_FALSE(failed.checked);
}

// 20 groups hold 19 data digits, and nineteen nines exceed the signed 64-bit maximum of about
// 9.22e18, while eighteen still fit. The text left by the first decode shows whether a refused
// string wrote anything, so the 19-group case, which does write, comes last.
TEST(PostNetBarcode, LongStringsStopBeforeTheValueOverflows) {
    PostNetBarcode code;
    // A first decode leaves "12345" with a failed check.
    ASSERT_EQ(Decode(code, Bars("123450")).result, 1);
    // 20 groups and more: nothing is formed or written.
    for (const int groups : {20, 21, 40, 4000}) {
        SCOPED_TRACE(std::to_string(groups) + " groups");
        const Decoded decoded = Decode(code, Bars(std::string(static_cast<std::size_t>(groups), '9')));
        EXPECT_EQ(decoded.result, 0);
        EXPECT_EQ(decoded.text, "12345");
        EXPECT_FALSE(decoded.checked);
    }
    // 19 groups: the value of 18 digits is written, as is the check.
    const Decoded nineteen = Decode(code, Bars(std::string(18, '9') + "8"));
    EXPECT_EQ(nineteen.result, 0);
    EXPECT_EQ(nineteen.text, std::string(18, '9'));
    EXPECT_TRUE(nineteen.checked);
}

TEST(PostNetBarcode, Identity) {
    PostNetBarcode code;
    EXPECT_EQ(code.GetTypeBit(), 0x100000u);
    EXPECT_STREQ(code.GetDisplayName(), "PostNet");
    for (const std::string& text : std::vector<std::string>{"", "12345", "ABC", std::string(2000, 'x')}) {
        std::string copy = text;
        // The odd start value reveals any write: ValidateText is expected to return 0 and leave
        // both the count and the text alone.
        long count = -7;
        EXPECT_EQ(code.ValidateText(copy, &count, true), 0);
        EXPECT_EQ(count, -7);
        EXPECT_EQ(copy, text);
    }
}

bool IsDigits(const std::string& text) {
    // The cast matters because isdigit is undefined for negative char values. An empty text counts
    // as all digits.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

TEST(PostNetBarcode, HostileStrings) {
    PostNetBarcode code;
    EXPECT_EQ(code.DecodeWidthString(nullptr), 0);
    EXPECT_EQ(code.DecodeWidthStringWithHints(nullptr, nullptr), 0);
    uint32_t seed = 54321;
    const auto next = [&seed] {
        // The fixed seed repeats the same inputs on every run. Unsigned arithmetic wraps by
        // definition, and the shift drops the low bits, which vary least in such a generator.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 600; ++round) {
        const int kind = round % 3;
        std::string bars;
        if (kind == 2) {
            // Well-formed groups of random digits, from none to far too many.
            std::string digits;
            for (uint32_t i = next() % 26; i > 0; --i) {
                digits.push_back(static_cast<char>('0' + next() % 10));
            }
            bars = Bars(digits);
        } else {
            // The early rounds fix the length, from 0 in round 0 to 16000 in round 4; later ones
            // draw up to 20000. Kind 0 mixes F and h, kind 1 uses arbitrary bytes, where a zero
            // byte ends the C string early.
            const std::size_t length = round < 6 ? round * 4000 : next() % 20001;
            for (std::size_t i = 0; i < length; ++i) {
                bars.push_back(kind == 0 ? "Fh"[next() & 1] : static_cast<char>(next() & 0xFF));
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(bars.size()) + " bytes");
        // The second half of the same bars serves as the fallback string, so it usually starts in
        // the middle of a group.
        const std::string alternative = bars.substr(bars.size() / 2);
        std::vector<char> first(bars.begin(), bars.end());
        first.push_back('\0');
        std::vector<char> second(alternative.begin(), alternative.end());
        second.push_back('\0');
        const int result = code.DecodeWidthStringWithHints(first.data(), second.data());
        ASSERT_TRUE(result == 0 || result == 1);
        if (result == 1) {
            const std::string text = code.GetText();
            // Eleven digits is the longest value that ReadsZintSymbols expects to be accepted.
            EXPECT_LE(text.size(), 11u);
            EXPECT_TRUE(IsDigits(text)) << text;
        }
    }
}

}} // namespace
} // namespace Solvaren
