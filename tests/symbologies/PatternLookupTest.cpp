/*
 * Exercises width-pattern lookup, guard matching, UPC-E expansion, full ASCII decoding and
 * candidate collection on small symbologies defined here. One 2 of 5 tree, built at compile time,
 * feeds the exact walk, the hinted walk and the candidate collector, so its layout is pinned first
 * and the later expectations lean on it. The case tables run in a loop that names each row with
 * SCOPED_TRACE, copies the strings where a method takes a writable buffer, and compares the return
 * value before the outputs that depend on it. The odometer test then steps through lists like
 * those the collector fills.
 */
#include "symbologies/PatternLookup.h"

#include "symbologies/Barcodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Industrial 2 of 5 bar widths of the digits 0..9: five elements, widths 1 and 2.
constexpr std::array<std::string_view, 10> kTwoOfFivePatterns{"11221", "21112", "12112", "22111", "11212",
                                                              "21211", "12211", "11122", "21121", "12121"};
// The widest element, 2, goes to both the size and the build, and the two must agree. Each node
// spans two entries, one per width, and a leaf holds the digit plus 1, which leaves 0 free to mean
// that no pattern goes this way.
constexpr auto kTwoOfFiveTree = BuildDecodingTree<DecodingTreeSize(kTwoOfFivePatterns, 2)>(kTwoOfFivePatterns, 2);

class TwoOfFive : public Barcodes {
public:
    // Has to stay equal to the 2 that kTwoOfFiveTree was built with, because the tree holds
    // exactly two entries per node.
    int GetMaxElementWidth() const override { return 2; }
};

TEST(WidthPatternTree, LayoutFollowsInsertionOrder) {
    // "11221" walks positions 0, 2, 4 + 1, 6 + 1, 8 through entries 2, 4, 6, 8 to the leaf 1 (value 0).
    EXPECT_EQ(kTwoOfFiveTree[0], 2);
    EXPECT_EQ(kTwoOfFiveTree[2], 4);
    EXPECT_EQ(kTwoOfFiveTree[5], 6);
    EXPECT_EQ(kTwoOfFiveTree[7], 8);
    EXPECT_EQ(kTwoOfFiveTree[8], 1);
}

TEST(WidthPatternTree, ReadsEveryPatternToItsValueAndNothingElse) {
    TwoOfFive symbology;
    int readings = 0;
    std::string widths(5, '1');
    // The five bits of n become the five widths, top bit first: n = 6 is 00110, which gives
    // "11221", digit 0. Running through all 32 values also tries the 22 strings that are no
    // pattern.
    for (int n = 0; n < 32; ++n) {
        for (int e = 0; e < 5; ++e) {
            widths[e] = (n >> (4 - e)) & 1 ? '2' : '1';
        }
        // No reading yields -5, so a lookup that reports success without writing the value fails
        // the comparison below.
        int16_t value = -5;
        const int result = symbology.LookupWidthPattern(widths.c_str(), kTwoOfFiveTree, 5, &value);
        const auto known = std::find(kTwoOfFivePatterns.begin(), kTwoOfFivePatterns.end(), widths);
        if (known == kTwoOfFivePatterns.end()) {
            EXPECT_EQ(result, 0) << widths;
            continue;
        }
        ++readings;
        EXPECT_EQ(result, 100);
        EXPECT_EQ(value, known - kTwoOfFivePatterns.begin());
    }
    // Ten readings also prove the patterns distinct and made of widths 1 and 2 alone; a duplicate
    // in the table would bring the count down to 9.
    EXPECT_EQ(readings, 10);
}

TEST(WidthPatternLookup, ExactWalk) {
    struct Row {
        std::string name;
        std::string widths;
        int count;
        int result;
        int value; // checked when result is not 0
    };
    // With count 0 no step is taken, so the position is still 0 and the value 0 - 1 = -1. "1122"
    // passes entries 2, 4 and 6 and stops on 8, hence 7, still with result 100: the caller has to
    // pass the full depth to get a digit. "22222" fails at its third element, since no pattern
    // begins with 222.
    const std::vector<Row> rows{
        {"count 0", "11221", 0, 100, -1},    {"count below 0", "11221", -3, 100, -1},
        {"digit 0", "11221", 5, 100, 0},     {"digit 9", "12121", 5, 100, 9},
        {"a '0' element", "10221", 5, 0, 0}, {"element above the widest", "11321", 5, 0, 0},
        {"zero entry", "22222", 5, 0, 0},    {"string shorter than count", "112", 5, 0, 0},
        {"empty string", "", 5, 0, 0},       {"prefix only", "1122", 4, 100, 7},
    };
    TwoOfFive symbology;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int16_t value = -5;
        EXPECT_EQ(symbology.LookupWidthPattern(row.widths.c_str(), kTwoOfFiveTree, row.count, &value), row.result);
        if (row.result != 0) {
            // A walk of fewer elements than the tree's depth ends on an inner node: value is its position - 1.
            EXPECT_EQ(value, row.value);
        }
    }
}

// Hints run parallel to the widths, one byte per element: 3 lets the element be read one wider, 1
// lets it be read one narrower, and 6 keeps it as it is. Each changed element takes 1 off the
// result, so "11111" read as "11221" scores 98.
TEST(WidthPatternLookup, TolerantWalk) {
    struct Row {
        std::string name;
        std::string widths;
        std::string hints;
        int count;
        int result;
        int value; // checked when result is not 0
    };
    // Five hint bytes of value 6, one per element of a digit; the name refers to the value and not
    // to the length.
    const std::string six(5, '\x06');
    // In the last row the 0 in "11202" is widened to 1, which makes "11212", digit 4, at a cost of
    // one change. A hint of 1 on a width of 1 gives no reading, as the element would shrink to 0.
    // A hint string that ends early offers no change for the elements past its end.
    const std::vector<Row> rows{
        {"count 0", "11221", six, 0, 100, -1},
        {"all fixed", "11221", six, 5, 100, 0},
        {"one wider", "11121", "\x06\x06\x03\x06\x06", 5, 99, 0},
        {"one narrower", "21221", "\x01\x06\x06\x06\x06", 5, 99, 0},
        {"two wider, found depth first", "11111", "\x06\x06\x03\x03\x06", 5, 98, 0},
        {"unchanged reading comes first", "11221", "\x03\x03\x03\x03\x03", 5, 100, 0},
        {"hint 1 on a one", "11111", "\x01\x06\x06\x06\x06", 5, 0, 0},
        {"no alternative", "11111", six, 5, 0, 0},
        {"wider than the widest", "22222", "\x03\x03\x03\x03\x03", 5, 0, 0},
        {"count 21", std::string(21, '1'), std::string(21, '\x03'), 21, 0, 0},
        {"hints shorter than widths", "11121", "\x06\x06", 5, 0, 0},
        {"hints shorter, change within them", "21221", "\x01\x06", 5, 99, 0},
        {"widths shorter than count", "11", "\x03\x03\x03\x03\x03", 5, 0, 0},
        {"empty widths", "", "", 5, 0, 0},
        {"a '0' element made readable", "11202", "\x06\x06\x06\x03\x06", 5, 99, 4},
    };
    TwoOfFive symbology;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The tolerant lookup takes both buffers as writable, so it works on copies, and the row
        // stays available for comparison afterwards.
        std::string widths = row.widths;
        std::string hints = row.hints;
        int16_t value = -5;
        EXPECT_EQ(symbology.LookupWidthPatternTolerant(widths.data(), kTwoOfFiveTree, row.count, hints.data(), &value),
                  row.result);
        if (row.result != 0) {
            EXPECT_EQ(value, row.value);
        }
        // Both buffers must hold their first contents again after success and after failure,
        // because a caller may go on using the same widths.
        EXPECT_EQ(widths, row.widths);
        EXPECT_EQ(hints, row.hints);
    }
}

TEST(WidthPatternLookup, WalksDeeperThanTheTreeStayInside) {
    // Past a leaf the walk reads values as node positions; it must still stay within the tree.
    TwoOfFive symbology;
    std::string widths(20, '2');
    // A hint of 1 on each of twenty twos offers a second choice at each element, so the search can
    // branch wherever the tree lets it go on.
    std::string hints(20, '\x01');
    int16_t value = 0;
    const int exact = symbology.LookupWidthPattern(widths.c_str(), kTwoOfFiveTree, 20, &value);
    EXPECT_TRUE(exact == 0 || exact == 100);
    const int tolerant = symbology.LookupWidthPatternTolerant(widths.data(), kTwoOfFiveTree, 20, hints.data(), &value);
    EXPECT_GE(tolerant, 0);
    EXPECT_LE(tolerant, 100);
    EXPECT_EQ(widths, std::string(20, '2'));
    EXPECT_EQ(hints, std::string(20, '\x01'));
}

// A symbology whose guards and character layout a test sets.
struct GuardLayout {
    std::string start, centre, stop;
    int perCharacter;
    int perCharacterNoGap;
    bool shifted;
    // Counted in elements with the guards included: for the Code 93 layout 6 + 2 * 6 + 7 = 25.
    int minimum;
    std::string space;
};

class GuardSymbology : public Barcodes {
public:
    explicit GuardSymbology(GuardLayout layout) : m_layout(std::move(layout)) {}
    std::string GetStartPattern() const override { return m_layout.start; }
    std::string GetCenterPattern() const override { return m_layout.centre; }
    std::string GetStopPattern() const override { return m_layout.stop; }
    bool AllowsShiftedStartMatch() const override { return m_layout.shifted; }
    int GetMinimumElementCount() const override { return m_layout.minimum; }
    int GetElementsPerCharacter() const override { return m_layout.perCharacter; }
    int GetElementsPerCharacterNoGap() const override { return m_layout.perCharacterNoGap; }
    // Only the space has a pattern here. It matters for a stop guard found one character before
    // the end, where the group after the stop must be the space.
    std::string GetCharacterPattern(char ch) const override { return ch == ' ' ? m_layout.space : std::string(); }

private:
    GuardLayout m_layout;
};

TEST(BarcodesGuardMatch, Cases) {
    // Code 93's guards and space character; two characters make the shortest symbol.
    const GuardLayout code93{"111141", "", "1111411", 6, 6, true, 25, "311211"};
    GuardLayout code93NoShift = code93;
    code93NoShift.shifted = false;
    // The centre row has 27 elements; taking off guards of 3, 5 and 3 leaves 16, which at 4 per
    // character gives the expected result of 4.
    const GuardLayout withCentre{"111", "11111", "111", 4, 4, false, 0, ""};
    const GuardLayout noStart{"", "", "2331112", 6, 6, false, 0, ""};

    const std::string body = "121131"
                             "311112";
    struct Row {
        std::string name;
        GuardLayout layout;
        std::string widths;
        int result;
        int confidence;
        // Distance to the start guard itself, not to the first character behind it: 0 for an exact
        // match and 2 when two extra elements lead.
        long bodyOffset; // checked when result is not 0
    };
    const std::vector<Row> rows{
        {"exact", code93, "111141" + body + "1111411", 2, 100, 0},
        {"minimum - 1", code93, "111141" + body.substr(1) + "1111411", 0, 0, 0},
        {"two extra leading", code93, "11111141" + body + "1111411", 2, 70, 2},
        {"two extra leading, no shift", code93NoShift, "11111141" + body + "1111411", 0, 0, 0},
        {"no start", code93, "211141" + body + "1111411", 0, 0, 0},
        {"one element too many", code93, "111141" + body + "1" + "1111411", 0, 0, 0},
        {"stop one character in", code93, "111141" + body + "1111411" + "311211", 2, 70, 0},
        {"stop one character in, no space after", code93, "111141" + body + "1111411" + "121131", 0, 0, 0},
        {"stop one character in, no shift", code93NoShift, "111141" + body + "1111411" + "311211", 0, 0, 0},
        {"no stop anywhere", code93, "111141" + body + "2222222" + "311211", 0, 0, 0},
        {"centre", withCentre,
         "111"
         "11111111"
         "11111"
         "11111111"
         "111",
         4, 100, 0},
        {"centre missing", withCentre,
         "111"
         "11111111"
         "12111"
         "11111111"
         "111",
         0, 0, 0},
        {"no start guard", noStart,
         "212222"
         "212222"
         "2331112",
         2, 100, 0},
        {"no start guard, wrong stop", noStart,
         "212222"
         "212222"
         "2331113",
         0, 0, 0},
        {"empty", code93, "", 0, 0, 0},
        {"5000 elements", code93, std::string(5000, '1'), 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so a confidence of 100 or 70 from an earlier match cannot
        // hide a failure that ought to leave 0.
        GuardSymbology symbology(row.layout);
        std::string widths = row.widths;
        char* bodyStart = nullptr;
        EXPECT_EQ(symbology.MatchGuardPatterns(widths.data(), &bodyStart), row.result);
        EXPECT_EQ(symbology.GetConfidence(), row.confidence);
        if (row.result != 0) {
            EXPECT_EQ(bodyStart - widths.data(), row.bodyOffset);
        }
        // The caller may pass null when it does not need the position; the character count has to
        // come out the same, also on a repeated call.
        EXPECT_EQ(symbology.MatchGuardPatterns(widths.data(), nullptr), row.result);
    }
}

TEST(BarcodesExpandUpcE, Cases) {
    struct Row {
        std::string name;
        std::string text;
        bool result;
        std::string body;
        int numberSystem; // -1: left as it was
    };
    // The last of six digits decides where the zeros go. "123450" becomes 12, 0, 0000, 345, while
    // "123454" becomes 1234, 00000, 5. With eleven or twelve digits the first one is split off as
    // the number system, and a twelfth is dropped.
    const std::vector<Row> rows{
        {"ends in 0", "123450", true, "1200000345", -1},
        {"ends in 1", "123451", true, "1210000345", -1},
        {"ends in 3", "123453", true, "1230000045", -1},
        {"ends in 4", "123454", true, "1234000005", -1},
        {"ends in 5", "123455", true, "1234500005", -1},
        {"ends in 9", "123459", true, "1234500009", -1},
        {"ten digits", "0123456789", true, "0123456789", -1},
        {"eleven digits", "01234567890", true, "1234567890", 0},
        {"twelve digits", "112345678901", true, "1234567890", 1},
        {"six, last not a digit", "12345A", false, "", -1},
        {"five", "12345", false, "", -1},
        {"seven", "1234567", false, "", -1},
        {"thirteen", "1234567890123", false, "", -1},
        {"empty", "", false, "", -1},
    };
    Barcodes symbology;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::array<char, 11> out;
        // Filled with 'x' so that a missing terminator shows: the rejected texts expect an empty
        // body, which means the first byte must be written even on failure. The bounded strnlen
        // keeps the comparison inside the array.
        out.fill('x');
        int numberSystem = -1;
        EXPECT_EQ(symbology.ExpandUpcE(row.text.c_str(), out, &numberSystem), row.result);
        EXPECT_EQ(std::string(out.data(), strnlen(out.data(), out.size())), row.body);
        EXPECT_EQ(numberSystem, row.numberSystem);
    }
}

TEST(BarcodesFullAscii, Cases) {
    struct Row {
        std::string name;
        std::string text; // the terminator is part of the length passed
        std::string expected;
    };
    const std::vector<Row> rows{
        {"lower case, control, %U", "+A+B$M%U", "ab\r0"},
        {"trailing shift dropped", "A+", "A"},
        {"shift before a non-letter dropped", "$a%1", "a1"},
        {"%A..%E, %F..%J", "%A%E%F%J", "\x1b\x1f;?"},
        {"%K..%O, %P..%S", "%K%O%P%S", "[_{~"},
        {"DEL forms", "%T%X%Y%Z", "\x7f\x7f\x7f\x7f"},
        {"at sign and grave accent", "%V%W", "@`"},
        {"slash forms", "/A/L/O/Z", "!,/:"},
        {"plain", "CODE 39", "CODE 39"},
        {"empty", "", ""},
    };
    Barcodes symbology;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = row.text;
        int length = static_cast<int>(text.size()) + 1;
        EXPECT_EQ(symbology.DecodeFullAscii(text.data(), &length), 0);
        // The length comes back unchanged although the text may have shrunk: "+A+B$M%U" still
        // reports 9. The new end is marked by the terminator alone, so the result is compared as a
        // C string.
        EXPECT_EQ(length, static_cast<int>(row.text.size()) + 1);
        EXPECT_STREQ(text.c_str(), row.expected.c_str());
    }
    std::string untouched = "+A";
    // With a length of 0 even a valid shift pair must stay as it is.
    int zero = 0;
    EXPECT_EQ(symbology.DecodeFullAscii(untouched.data(), &zero), 0);
    EXPECT_EQ(untouched, "+A");
}

TEST(BarcodesCandidates, CollectWithAlternatives) {
    struct Row {
        std::string name;
        std::string widths;
        int characters;
        int result;
        std::vector<CandidateList> lists;
    };
    // "11121" is no pattern, so each element is changed in turn from the left: "21121" is 8,
    // "12121" is 9, "11221" is 0, "11111" is nothing and "11122" is 7. This gives the order 8, 9,
    // 0, 7. When a character has no reading the result is -1, and the lists gathered before it
    // remain.
    const std::vector<Row> rows{
        {"exact, then one changed",
         "11221"
         "11121",
         2,
         1,
         {{0}, {8, 9, 0, 7}}},
        {"all exact",
         "11221"
         "12121",
         2,
         0,
         {{0}, {9}}},
        {"a character without reading",
         "11221"
         "11121"
         "22222",
         3,
         -1,
         {{0}, {8, 9, 0, 7}}},
        {"no characters", "11221", 0, 0, {}},
        {"more characters than the string holds", "11221", 2, -1, {{0}}},
        {"empty", "", 1, -1, {}},
    };
    TwoOfFive symbology;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<CandidateList> lists;
        EXPECT_EQ(symbology.CollectCharacterCandidates(row.widths.c_str(), row.characters, kTwoOfFiveTree, 5, 2, lists),
                  row.result);
        EXPECT_EQ(lists, row.lists);
    }
}

// The first list turns fastest, and the number of combinations is the product of the list sizes,
// here 2 * 1 * 3 = 6.
TEST(BarcodesCandidates, CombinationsRunLikeAnOdometer) {
    const std::vector<CandidateList> lists{{1, 2}, {3}, {4, 5, 6}};
    std::vector<std::vector<int>> seen;
    const CandidateCombination end = CandidateCombination::End(lists);
    for (CandidateCombination c(lists); c != end; c.Next()) {
        seen.push_back(c.GetValues());
        // Ends the test if the end is never recognised; otherwise the loop would go on filling the
        // vector.
        ASSERT_LE(seen.size(), 6u);
    }
    const std::vector<std::vector<int>> expected{{1, 3, 4}, {2, 3, 4}, {1, 3, 5}, {2, 3, 5}, {1, 3, 6}, {2, 3, 6}};
    EXPECT_EQ(seen, expected);

    CandidateCombination last(lists);
    // Five steps lead from the first combination to the last, and the sixth to the end. There the
    // values are empty, and a further step has to stay put.
    for (int i = 0; i < 6; ++i) {
        last.Next();
    }
    EXPECT_FALSE(last != end);
    EXPECT_TRUE(last.GetValues().empty());
    last.Next();
    EXPECT_FALSE(last != end);

    // One empty list makes the product 0, so the first combination must already equal the end and
    // a loop body never runs.
    const std::vector<CandidateList> withEmpty{{1}, {}};
    EXPECT_FALSE(CandidateCombination(withEmpty) != CandidateCombination::End(withEmpty));
}

}} // namespace
} // namespace Solvaren
