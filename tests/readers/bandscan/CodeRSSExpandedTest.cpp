/*
 * Checks the DataBar Expanded decoder from single finders up to stacked symbols. The early tests
 * feed run lists to the finder search and compare the edge lines it leaves open with a plain
 * reference search or with hand-worked lists. Next come character widths, the checksum and whole
 * rows drawn by zint, where the check character tells how many characters and finders to expect.
 * The later tests build edge lines by hand, chain them into sequence nodes, and check the row
 * layout, the extension rules, the moving of the outer edges and the merging of results. Nodes and
 * results refer to edge lines by raw pointer, so the owning vectors are kept alive beside them.
 */
#include "readers/bandscan/CodeRSSExpanded.h"

#include "ExpandedRows.h"
#include "NoisyFinderLines.h"
#include "RegisterFinder.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSLimited.h"
#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

int Count(const std::vector<int>& runs) {
    return static_cast<int>(runs.size());
}

std::vector<int> Scaled(const std::vector<int>& runs, int scale) {
    std::vector<int> out;
    for (int run : runs) {
        out.push_back(run * scale);
    }
    return out;
}

// A registered finder: its pattern code, edge kind and first pixel on the scan line.
struct Registered {
    // Finder values take the codes as they are or with 8 added, so code % 8 gives the finder back.
    // The 8 marks a window read forward from an odd run index or mirrored from an even one.
    int code;
    bool leading;
    int x;

    // Needed by the vector comparisons and by the std::find over registered finders in the zint
    // test.
    bool operator==(const Registered&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Registered; without it a failed comparison would print raw bytes.
void PrintTo(const Registered& r, std::ostream* os) {
    *os << "{code " << r.code << (r.leading ? ", leading" : ", trailing") << ", x " << r.x << "}";
}

std::vector<Registered> RegisteredFinders(const CodeRSSExpanded& decoder) {
    std::vector<Registered> found;
    // Leading lines are listed before trailing ones, so an expected list that mixes both kinds has
    // to follow that order and not the order along the scan line.
    for (const auto& [map, leading] : {std::pair{decoder.GetOpenLeading(), true}, {decoder.GetOpenTrailing(), false}}) {
        for (const auto& [band, lines] : map) {
            for (const EdgeLine* line : lines) {
                found.push_back({line->GetPatternCode(), leading, line->GetPoints().front().x});
            }
        }
    }
    return found;
}

// Finders among noise: the search registers the same finders, in the same order and at the same places, as
// testing every window forward and mirrored one after the other, and hints at the smallest total among them.
TEST(CodeRSSExpanded, FindFindersMatchesTheWindowByWindowSearchOnNoisyLines) {
    // A fixed seed gives the same lines on each run, so a failing line number from the trace can
    // be reproduced.
    std::mt19937 random(28);
    std::size_t registered = 0;
    for (int line = 0; line < 200; ++line) {
        SCOPED_TRACE(line);
        const std::vector<int> runs = dravel::Test::NoisyFinderLine(random, line, kExpandedFinders);
        const int n = Count(runs);
        CodeRSSExpanded expected(1);
        long long hint = INT_MAX;
        // Integer division makes the accepted ratio run from 4 up to just under 10: 19 over 2
        // gives 9 and passes, 20 over 2 fails. The zero test has to come first, as empty runs can
        // leave nothing to divide by.
        const auto inRange = [](long long wide, long long narrow) {
            return narrow != 0 && wide / narrow >= 4 && wide / narrow <= 9;
        };
        // A zero first run is skipped, yet the indices are not renumbered, so the parity of e
        // still tells the edge kind. The bound e + 4 < n keeps the five runs of the window inside
        // the list.
        for (int e = runs[0] == 0 ? 1 : 0; e + 4 < n; ++e) {
            const auto at = [&runs](int k) { return static_cast<long long>(runs[static_cast<std::size_t>(k)]); };
            const long long total = at(e) + at(e + 1) + at(e + 2) + at(e + 3) + at(e + 4);
            const bool even = e % 2 == 0;
            // Read forward, the wide pair is the second and third run and the narrow pair the last
            // two. Finder A, 1 8 4 1 1, gives 12 / 2 = 6.
            if (inRange(at(e + 1) + at(e + 2), at(e + 3) + at(e + 4))) {
                const int v = expected.DecodeFinder(runs.data(), e, true);
                if (v >= 0) {
                    dravel::Test::RegisterFinder(expected, 0, 3, runs.data(), e, 5, 90, even ? v : v + 8, even, 128, 0);
                    hint = std::min(hint, total);
                }
            }
            // The same ratio seen from the other end: the narrow pair now comes first. Both tests
            // are made on a window, forward before mirrored, and the registration order being
            // compared depends on that.
            if (inRange(at(e + 2) + at(e + 3), at(e + 1) + at(e))) {
                // In a mirrored window the three runs that identify the finder are the last three,
                // so the reading starts two runs in.
                const int v = expected.DecodeFinder(runs.data(), e + 2, false);
                if (v >= 0) {
                    // The codes swap against the forward case: an odd start keeps the plain value
                    // and an even start adds 8. Finder 0 mirrored at an even start is not
                    // registered at all.
                    if (!even) {
                        dravel::Test::RegisterFinder(expected, 0, 3, runs.data(), e, 5, 90, v, false, 128, 0);
                    } else if (v != 0) {
                        dravel::Test::RegisterFinder(expected, 0, 3, runs.data(), e, 5, 90, v + 8, true, 128, 0);
                    }
                    // The hint counts the window even when its finder was left unregistered just
                    // above.
                    hint = std::min(hint, total);
                }
            }
        }
        CodeRSSExpanded decoder(1);
        EXPECT_EQ(decoder.FindFinders(0, 3, n, runs.data(), 90, 128, 0), hint);
        EXPECT_EQ(dravel::Test::OpenFinders(decoder), dravel::Test::OpenFinders(expected));
        registered += dravel::Test::OpenFinders(decoder).size();
    }
    // Guards against a vacuous pass: two searches that both find nothing would agree on all lines.
    EXPECT_GT(registered, 0u);
}

// The three decoders offered each run list in turn with one shared line scan, as the band scan offers them, leave
// open what each leaves when it makes its own tests, line after line (so that lines are continued and closed).
TEST(CodeRSSExpanded, DecodersSharingALineScanFindWhatEachFindsAlone) {
    std::mt19937 random(67);
    // Builds a fresh set in a fixed order, so that index d names the same kind of decoder in both
    // sets while their open lines stay independent.
    const auto decoders = [] {
        std::vector<std::unique_ptr<CodeAbstract>> list;
        list.push_back(std::make_unique<CodeRSS14>(1));
        list.push_back(std::make_unique<CodeRSSExpanded>(1));
        list.push_back(std::make_unique<CodeRSSLimited>(1));
        return list;
    };
    const auto shared = decoders();
    const auto alone = decoders();
    RatioWindowScan line;
    std::size_t open = 0;
    for (int y = 0; y < 120; ++y) {
        SCOPED_TRACE(y);
        // A braced list is evaluated left to right, so the two draws from the generator come in a
        // defined order. Both lists belong to the same row y.
        const std::vector<std::vector<int>> lists = {dravel::Test::NoisyFinderLine(random, y, kExpandedFinders),
                                                     dravel::Test::NoisyFinderLine(random, y + 1, kExpandedFinders)};
        for (const std::vector<int>& runs : lists) {
            // The scan is shared by the three decoders within one run list only. Without this
            // reset a decoder could be answered from the windows of the previous list.
            line.Forget();
            for (std::size_t d = 0; d < shared.size(); ++d) {
                EXPECT_EQ(shared[d]->FindFindersWith(line, 0, y, Count(runs), runs.data(), 90, 128, 0),
                          alone[d]->FindFinders(0, y, Count(runs), runs.data(), 90, 128, 0));
            }
        }
        // Closing comes after both lists of the row have been offered, and is done alike for both
        // sets and both edge kinds, so that the next row starts from matching states.
        for (std::size_t d = 0; d < shared.size(); ++d) {
            for (CodeAbstract* decoder : {shared[d].get(), alone[d].get()}) {
                decoder->CloseEdgeLines(y, true, 0);
                decoder->CloseEdgeLines(y, false, 0);
            }
            // Stops at the first difference, since the open lines carry over and a mismatch here
            // would repeat on the rows that follow.
            ASSERT_EQ(dravel::Test::OpenFinders(*shared[d]), dravel::Test::OpenFinders(*alone[d]));
            open += dravel::Test::OpenFinders(*shared[d]).size();
        }
    }
    EXPECT_GT(open, 0u);
}

// Pins the code, edge kind and position by hand, independently of the reference search above.
TEST(CodeRSSExpanded, FindFindersRegistersEachFinderWithItsEdgeKind) {
    struct Case {
        std::string name;
        std::vector<int> runs;
        int hint; // in units of the scale
        std::vector<Registered> registered;
    };
    // Codes follow from the start's parity: finder B has value 1 and, mirrored at an even start,
    // is registered as 1 + 8 = 9. Finder F has value 5 and, forward at index 1, becomes 13 on a
    // trailing line. With {0, 1, 8, 4, 1} the search starts at index 1 and only four runs remain,
    // so no window fits.
    const std::vector<Case> cases = {
        {"finder A forward at an even start", {1, 8, 4, 1, 1}, 15, {{0, true, 0}}},
        {"finder A mirrored at an even start", {1, 1, 4, 8, 1}, 15, {}},
        {"finder A mirrored at an odd start", {3, 1, 1, 4, 8, 1}, 15, {{0, false, 3}}},
        {"finder B mirrored at an even start", {1, 1, 4, 6, 3}, 15, {{9, true, 0}}},
        {"finder A forward at an odd start", {3, 1, 8, 4, 1, 1}, 15, {{8, false, 3}}},
        {"finder F forward after a leading zero run", {0, 2, 2, 9, 1, 1}, 15, {{13, false, 0}}},
        {"too few runs after a leading zero run", {0, 1, 8, 4, 1}, INT_MAX, {}},
        {"no finder", {3, 3, 3, 3, 3, 3}, INT_MAX, {}},
        // Closing zero-length runs leave windows with nothing to divide by.
        {"two zero runs at the end", {5, 40, 40, 0, 0}, INT_MAX, {}},
        {"zero runs in the middle", {7, 0, 0, 0, 0, 80}, INT_MAX, {}},
    };
    for (const Case& c : cases) {
        for (int scale : {1, 3}) {
            SCOPED_TRACE(c.name + " at scale " + std::to_string(scale));
            CodeRSSExpanded decoder(1);
            const std::vector<int> runs = Scaled(c.runs, scale);
            // INT_MAX is the answer for a line without finders and must not be scaled: multiplying
            // it by 3 would overflow int.
            EXPECT_EQ(decoder.FindFinders(0, 3, Count(runs), runs.data(), 90, 128, 0),
                      c.hint == INT_MAX ? INT_MAX : c.hint * scale);
            std::vector<Registered> expected = c.registered;
            for (Registered& r : expected) {
                // Only the position grows with the scale, being the sum of the runs before the
                // finder: 3 at scale 1, 9 at scale 3. Code and edge kind stay the same.
                r.x *= scale;
            }
            EXPECT_EQ(RegisteredFinders(decoder), expected);
        }
    }
}

// Reads each table entry in both directions; the value must depend on the proportions alone and
// not on the pixel size.
TEST(CodeRSSExpanded, DecodeFinderReadsEveryFinderAtSeveralScales) {
    const CodeRSSExpanded decoder(1);
    for (int value = 0; value < static_cast<int>(kExpandedFinders.size()); ++value) {
        for (int scale : {1, 2, 3, 7}) {
            SCOPED_TRACE(std::to_string(value) + " at " + std::to_string(scale));
            std::vector<int> runs;
            for (int w : kExpandedFinders[static_cast<size_t>(value)]) {
                runs.push_back(w * scale);
            }
            EXPECT_EQ(decoder.DecodeFinder(runs.data(), 0, true), value);
            const std::vector<int> mirrored(runs.rbegin(), runs.rend());
            // Reversed, the identifying runs lie at indices 2 to 4, which is why the start is 2
            // here and 0 above.
            EXPECT_EQ(decoder.DecodeFinder(mirrored.data(), 2, false), value);
        }
    }
}

// Each list holds just the three runs a forward reading needs. A finder is 15 modules wide and its
// last two are one module each, so the three add up to 13; lists with that sum are read at one
// pixel a module.
TEST(CodeRSSExpanded, DecodeFinderRejectsModulesOutOfRange) {
    struct Case {
        std::string name;
        std::vector<int> runs;
    };
    const CodeRSSExpanded decoder(1);
    // {2, 4, 7} adds up to 13 but matches no finder, so it tests the table lookup rather than the
    // width limits. {0, 0, 0} has no total to divide by and still has to give -1.
    for (const Case& c : {Case{"first element of 5 modules", {5, 5, 3}}, Case{"second of 10", {1, 10, 2}},
                          Case{"third of 11", {1, 1, 11}}, Case{"third of 2", {3, 8, 2}},
                          Case{"no width at all", {0, 0, 0}}, Case{"a key that is no finder", {2, 4, 7}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoder.DecodeFinder(c.runs.data(), 0, true), -1);
    }
}

// The eight element widths of a character value, odd elements at the even positions.
std::vector<int> CharacterWidths(int value) {
    // Ends as the last group that starts at or below the value, which relies on the table being in
    // ascending order. The value must not lie below the first group, or the pointer stays null and
    // is dereferenced below.
    const DataBarGroup* group = nullptr;
    for (const DataBarGroup& g : kExpandedGroups) {
        if (value >= g.firstValue) {
            group = &g;
        }
    }
    int odd[4];
    int even[4];
    // The offset into the group splits into an odd rank (quotient) and an even rank (remainder) by
    // the group's number of even sets. The narrow flag is handed over negated, here and for the
    // even half.
    EXPECT_TRUE(DataBarWidths((value - group->firstValue) / group->evenSets, group->oddModules, 4, group->widestOdd,
                              !group->narrowOdd, odd));
    EXPECT_TRUE(DataBarWidths((value - group->firstValue) % group->evenSets, group->evenModules, 4, group->widestEven,
                              !group->narrowEven, even));
    // Interleaves the halves into scan order. Value 0 has odd widths 1 1 3 7 and even widths 1 1 1
    // 2 and comes out as 1 1 1 1 3 1 7 2, 17 modules in all.
    return {odd[0], even[0], odd[1], even[1], odd[2], even[2], odd[3], even[3]};
}

// Covers the whole range of character values, 0 to 4191, as a round trip: the widths are generated
// from the value and must decode back to it at both scales.
TEST(CodeRSSExpanded, DecodeCharacterOfEveryValue) {
    for (int value = 0; value <= 4191; ++value) {
        const std::vector<int> widths = CharacterWidths(value);
        for (int scale : {1, 3}) {
            const std::vector<int> runs = Scaled(widths, scale);
            ASSERT_EQ(CodeRSSExpanded::DecodeCharacter(runs.data()), value) << "scale " << scale;
        }
    }
}

TEST(CodeRSSExpanded, DecodeCharacterRejectsUnreadableWidths) {
    struct Case {
        std::string name;
        std::vector<int> widths;
    };
    // Apart from the empty one, these lists add up to 17, so a run equals its module count. In the
    // second, the odd elements give 3 + 3 + 3 + 4 = 13 where an even total is needed.
    for (const Case& c :
         {Case{"no width", {0, 0, 0, 0, 0, 0, 0, 0}}, Case{"an odd odd total", {3, 1, 3, 1, 3, 1, 4, 1}},
          Case{"an edge sum of 10", {1, 1, 1, 9, 1, 1, 1, 2}},
          Case{"an element of no width", {4, 1, 4, 1, 2, 2, 3, 0}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeRSSExpanded::DecodeCharacter(c.widths.data()), -1);
    }
}

// The checksum is the weighted sum of the element widths modulo 211. Values outside 0 to 4191 have
// no widths and must give false, even against checksum 0.
TEST(CodeRSSExpanded, CheckValueMatches) {
    struct Case {
        std::string name;
        std::vector<int> values;
        int checksum;
        bool matches;
    };
    // For the single value 0 the widths 1 1 1 1 3 1 7 2 meet the weights 1 3 9 27 81 32 96 77: 1 +
    // 3 + 9 + 27 + 243 + 32 + 672 + 154 = 1141, and 1141 mod 211 = 86. Eleven finders hold 22
    // characters including the check character, so 21 values are the limit and 22 are refused.
    const std::vector<Case> cases = {
        {"no values, checksum 0", {}, 0, true},
        {"no values, checksum 5", {}, 5, false},
        // Value 0 has odd widths 1 1 3 7 and even widths 1 1 1 2 under weight row 0 (3^0 .. 3^7 mod 211).
        {"one character", {0}, 86, true},
        {"one character, another checksum", {0}, 85, false},
        {"a value past the last group", {4192}, 0, false},
        {"a negative value", {-1}, 0, false},
        {"more characters than eleven finders hold", std::vector<int>(22, 0), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeRSSExpanded::CheckValueMatches(c.values, c.checksum), c.matches);
    }
}

using test::DumpRowRuns;
using test::RowCharacter;

// Symbols made by zint, read from their module rows: finders, characters, checksum and element string.
TEST(CodeRSSExpanded, ReadsZintRows) {
    struct Case {
        std::string data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"[01]98898765432106[3202]012345[15]991231", "0198898765432106320201234515991231"},
        {"[10]ABC123", "10ABC123"},
        {"[01]98898765432106[3932]978795", "01988987654321063932978795"},
        {"[01]98898765432106[3922]795", "01988987654321063922795"},
        {"[01]98898765432106[21]abc!%", "019889876543210621abc!%"},
        {"[01]98898765432106[10]12345[21]ABC", "0198898765432106101234521ABC"},
        {"[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFG", "019889876543210610ABCDEFGHIJKLMNOPQRST21ABCDEFG"},
        {"[01]98898765432106[3103]001750", "01988987654321063103001750"},
        {"[01]98898765432106[3202]009999", "01988987654321063202009999"},
        {"[01]98898765432106[3102]001750[11]100312", "0198898765432106310200175011100312"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const auto rows = Solvaren::Test::ZintDumpRows({"-b", "31", "-d", c.data});
        ASSERT_EQ(rows.size(), 1u);
        const std::vector<int> runs = DumpRowRuns(rows, 0);

        // Character 0 is the check character. It must be readable before it is divided below, as
        // -1 would give a meaningless character count.
        const int check = RowCharacter(runs, 0);
        ASSERT_GE(check, 0);
        // The check value carries both the length and the checksum. For example 719 gives 719 /
        // 211 + 4 = 7 characters, of which six hold data, (7 + 1) / 2 = 4 finders, and checksum
        // 719 % 211 = 86.
        const int characters = check / 211 + 4;
        const int finders = (characters + 1) / 2;
        std::vector<int> values;
        std::vector<int> bits;
        for (int i = 1; i < characters; ++i) {
            values.push_back(RowCharacter(runs, i));
            ASSERT_GE(values.back(), 0) << "character " << i;
            // A data character contributes twelve bits, highest first; DecodeBits takes them as
            // one string across character borders, so the order matters.
            for (int b = 11; b >= 0; --b) {
                bits.push_back(values.back() >> b & 1);
            }
        }
        EXPECT_TRUE(CodeRSSExpanded::CheckValueMatches(values, check % 211));
        EXPECT_EQ(CodeRSSExpanded::DecodeBits(bits), c.text);

        CodeRSSExpanded decoder(1);
        decoder.FindFinders(0, 0, Count(runs), runs.data(), 90, 128, 0);
        // Data characters may look like finders too; the symbol's own finders must all be there.
        const std::vector<Registered> found = RegisteredFinders(decoder);
        for (int p = 0; p < finders; ++p) {
            // Ten runs precede the first finder, two of the guard and eight of the check
            // character. Finders then follow every 21 runs: five of their own and two characters
            // of eight. They start at runs 10, 31, 52 and so on.
            const auto first = runs.begin() + 10 + 21 * p;
            // The step of 21 flips the parity of the start, so finders alternate between leading
            // and trailing. The position is the sum of all the runs before it.
            const Registered finder{ExpandedFinderAt(finders, p), p % 2 == 0, std::accumulate(runs.begin(), first, 0)};
            EXPECT_NE(std::find(found.begin(), found.end(), finder), found.end()) << testing::PrintToString(finder);
        }
    }
}

// A finder edge line of one run of width 30 centred at (cx, cy): across the rows for angles 90 and 270, down the
// columns otherwise.
std::unique_ptr<EdgeLine> FinderLine(int angle, int cx, int cy, int code = 0, int threshold = 128, int width = 30) {
    const bool rows = angle == 90 || angle == 270;
    // The centre is turned into a start by integer halving: width 30 at centre 100 starts at 85,
    // and an odd width such as 35 at 155 starts at 138.
    const Rect run = rows ? Rect{cx - width / 2, cy, width, 1} : Rect{cx, cy - width / 2, 1, width};
    // Codes above 7 make a trailing line here, the others a leading one.
    return std::make_unique<EdgeLine>(angle, code, run, code <= 7, 5, 5.0, threshold);
}

// A chain of finder sequence nodes over the lines, the last node at the back.
std::vector<std::unique_ptr<FinderSequenceNode>> Chain(const std::vector<std::unique_ptr<EdgeLine>>& lines) {
    // Each node points back to the one before it. Holding them by unique_ptr keeps their addresses
    // fixed while the vector grows; the lines must outlive the nodes.
    std::vector<std::unique_ptr<FinderSequenceNode>> nodes;
    for (const auto& line : lines) {
        nodes.push_back(std::make_unique<FinderSequenceNode>(nodes.empty() ? nullptr : nodes.back().get(), line.get()));
    }
    return nodes;
}

// The score is asked of the last node and follows the chain backwards. The end index names the
// finder at the symbol's far edge, which is not the last in the chain when there are several rows.
TEST(CodeRSSExpanded, SequenceScoreGivesRowLengthAndEndIndex) {
    struct Finder {
        int cx;
        int cy;
        int code;
    };
    struct Case {
        std::string name;
        int angle;
        std::vector<Finder> finders;
        std::optional<SequenceLayout> layout;
    };
    std::vector<Finder> eleven;
    for (int k = 0; k < 11; ++k) {
        eleven.push_back({100 + 50 * k, 10, k % 2 == 0 ? 0 : 1});
    }
    // The direction in which rows follow turns with the angle: towards larger y at 90, smaller y
    // at 270 and smaller x at 180. In the reversed second row the finder at index 2 lies at the
    // far side, x 150, so the end index is 2 and not 1. Layouts that do not form such rows give no
    // value.
    const std::vector<Case> cases = {
        {"two finders", 90, {{100, 10, 0}, {150, 10, 0}}, SequenceLayout{2, 1}},
        {"three collinear finders", 90, {{100, 10, 0}, {150, 10, 1}, {200, 10, 1}}, SequenceLayout{3, 2}},
        // Eleven finders in one row end at index 10; the row length stays apart from it.
        {"eleven collinear finders", 90, eleven, SequenceLayout{11, 10}},
        {"two rows of two", 90, {{100, 10, 0}, {150, 10, 2}, {100, 40, 1}, {150, 40, 3}}, SequenceLayout{2, 1}},
        {"a second row read in reverse",
         90,
         {{100, 10, 0}, {150, 10, 2}, {150, 40, 9}, {100, 40, 11}},
         SequenceLayout{2, 2}},
        {"a shorter last row",
         90,
         {{100, 10, 0}, {150, 10, 2}, {100, 40, 1}, {150, 40, 3}, {100, 70, 3}},
         SequenceLayout{2, 1}},
        {"rows down columns", 180, {{10, 100, 0}, {10, 150, 2}, {-20, 100, 1}, {-20, 150, 3}}, SequenceLayout{2, 1}},
        {"rows from right to left",
         270,
         {{150, 40, 0}, {100, 40, 2}, {150, 10, 1}, {100, 10, 3}},
         SequenceLayout{2, 1}},
        {"a second row above the first", 90, {{100, 10, 0}, {150, 10, 2}, {100, -20, 1}, {150, -20, 3}}, std::nullopt},
        {"a second row too far below", 90, {{100, 10, 0}, {150, 10, 2}, {100, 120, 1}, {150, 120, 3}}, std::nullopt},
        {"a bent step in the second row", 90, {{100, 10, 0}, {150, 10, 2}, {100, 40, 1}, {150, 70, 3}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<EdgeLine>> lines;
        for (const Finder& f : c.finders) {
            lines.push_back(FinderLine(c.angle, f.cx, f.cy, f.code));
        }
        const auto nodes = Chain(lines);
        EXPECT_EQ(nodes.back()->depth, static_cast<int>(c.finders.size()) - 1);
        EXPECT_EQ(CodeRSSExpanded::SequenceScore(*nodes.back()), c.layout);
    }
}

// Tests the refusals one at a time: apart from the property named, the candidate fits the
// sequence.
TEST(CodeRSSExpanded, CanExtendSequence) {
    struct Case {
        std::string name;
        int angle;
        int cy;
        int threshold;
        int width;
        int pass;
        bool atRoot;
        bool extends;
    };
    // Width 35 against 30 differs by 5, more than a tenth of either width, and still passes; 5 is
    // below a tenth of their sum, 6.5. With 37 the difference of 7 exceeds 6.7 and is refused.
    const std::vector<Case> cases = {
        {"a finder beside the first", 90, 10, 100, 30, 1, true, true},
        {"another scan direction", 270, 10, 100, 30, 1, true, false},
        {"threshold 128 in pass 1", 90, 10, 128, 30, 1, true, false},
        {"threshold 128 in pass 2", 90, 10, 128, 30, 2, true, true},
        {"another threshold in pass 1", 90, 10, 90, 30, 1, true, false},
        {"a width a tenth apart", 90, 10, 100, 37, 1, true, false},
        {"a width just within a tenth", 90, 10, 100, 35, 1, true, true},
        // Far off the first finder only the root refuses it.
        {"far off the root", 90, 30, 100, 30, 1, true, false},
        {"far off a later finder", 90, 30, 100, 30, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<EdgeLine>> lines;
        // A candidate at 128 gets a sequence at 128 too, so the thresholds agree and only the pass
        // decides. Otherwise the sequence is at 100, which makes the candidate at 90 a mismatch.
        lines.push_back(FinderLine(90, 115, 10, 0, c.threshold == 128 ? 128 : 100));
        if (!c.atRoot) {
            // Puts a second node behind the first, so the extended node is no longer the root and
            // the root's position test does not apply.
            lines.push_back(FinderLine(90, 65, 10, 0, c.threshold == 128 ? 128 : 100));
        }
        const auto nodes = Chain(lines);
        const auto candidate = FinderLine(c.angle, 155, c.cy, 1, c.threshold, c.width);
        EXPECT_EQ(CodeRSSExpanded::CanExtendSequence(*nodes.back(), *candidate, c.pass), c.extends);
    }
}

// A fitted edge line down the rows: runs of width 15 from (x, y) on `rows` rows.
std::unique_ptr<EdgeLine> FittedLine(int x, int y, int rows) {
    // At 15 pixels a finder this is one pixel a module, so distances in modules can be read
    // directly as pixels.
    auto line = std::make_unique<EdgeLine>(90, 0, Rect{x, y, 15, 1}, true, 5, 5.0, 128);
    for (int k = 1; k < rows; ++k) {
        line->AddPoint({x, y + k, 15, 1});
    }
    // Fitting has to follow the last added point, as the segment is taken from the fit: 11 rows
    // from y 0 give a segment of length 10. ASSERT_TRUE cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(line->Fit());
    return line;
}

// The line must have been fitted, since both segment ends are dereferenced.
double SegmentLength(const EdgeLine& line) {
    return line.GetSegmentStart()->Distance(*line.GetSegmentEnd());
}

// Position 0 moves backwards along the reading direction and the later positions forwards. Odd
// positions move 20 modules and position 2 moves 33, that is 40 and 66 pixels here; angles 270 and
// 360 reverse the sign.
TEST(CodeRSSExpanded, MoveEdgeOutwardByTwentyOrThirtyThreeModules) {
    struct Case {
        int angle;
        int position;
        double interceptShift;
    };
    // A 30-pixel finder: 2 pixels a module.
    for (const Case& c : {Case{90, 0, -40}, Case{90, 1, 40}, Case{90, 2, 66}, Case{90, 3, 40}, Case{270, 0, 40},
                          Case{270, 2, -66}, Case{180, 1, 40}, Case{360, 1, -40}}) {
        SCOPED_TRACE(std::to_string(c.angle) + " at " + std::to_string(c.position));
        auto line = FinderLine(c.angle, 100, 10);
        ASSERT_EQ(line->Width(), 30);
        const double before = line->GetIntercept();
        CodeRSSExpanded::MoveEdgeOutward(*line, c.position);
        EXPECT_DOUBLE_EQ(line->GetIntercept() - before, c.interceptShift);
    }
}

// Checks the two effects on a sequence: the first line is lengthened to span all rows, and the
// first and end lines are moved outward.
TEST(CodeRSSExpanded, AlignSequenceEdges) {
    struct Case {
        std::string name;
        int finders;
        SequenceLayout layout;
        double firstLength;
    };
    // The expected length is 10 times the number of rows over the number of full rows. Three
    // finders in rows of two make two rows, one of them full, hence 20; five make three rows, two
    // of them full, hence 15. A row length of 0 must leave the length alone.
    const std::vector<Case> cases = {
        {"one row", 3, {3, 2}, 10},
        // No row length of 0 to divide by: eleven finders in one row.
        {"one row of eleven", 11, {11, 10}, 10},
        {"full rows", 4, {2, 1}, 10},
        {"one full row and a shorter one", 3, {2, 1}, 20},
        {"two full rows and a shorter one", 5, {2, 1}, 15},
        {"no row length", 3, {0, 2}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<EdgeLine>> owned;
        std::vector<EdgeLine*> lines;
        for (int k = 0; k < c.finders; ++k) {
            owned.push_back(FittedLine(100 + 60 * k, 0, 11));
            lines.push_back(owned.back().get());
        }
        // Taken before the call, because the lines are moved in place.
        const double endX = lines[static_cast<size_t>(c.layout.endIndex)]->GetSegmentStart()->x;
        CodeRSSExpanded::AlignSequenceEdges(lines, c.finders, c.layout);
        EXPECT_DOUBLE_EQ(SegmentLength(*lines[0]), c.firstLength);
        EXPECT_DOUBLE_EQ(lines[0]->GetSegmentStart()->x, 100 - 20);
        // An end index of 1 moves by 20 and the even ones, 2 and 10, by 33, at one pixel a module.
        const int moduleShift = c.layout.endIndex % 2 != 0 ? 20 : 33;
        EXPECT_DOUBLE_EQ(lines[static_cast<size_t>(c.layout.endIndex)]->GetSegmentStart()->x, endX + moduleShift);
    }
    // An end index past the lines changes nothing.
    auto line = FittedLine(100, 0, 11);
    // Only one line is passed although the count says two, so end index 1 lies outside. The start
    // staying at 100 instead of 80 shows that the first edge is not moved either.
    EdgeLine* one[] = {line.get()};
    CodeRSSExpanded::AlignSequenceEdges(one, 2, {2, 1});
    EXPECT_DOUBLE_EQ(line->GetSegmentStart()->x, 100);
}

TEST(CodeRSSExpanded, MergeResultsDropsLaterResultsOnTheSameEdges) {
    std::vector<std::unique_ptr<EdgeLine>> lines;
    const auto line = [&](int x, int y) {
        lines.push_back(FittedLine(x, y, 11));
        return lines.back().get();
    };
    CodeRSSExpanded decoder(1);
    // Shared by the results A, B and E, so that B and E differ only in whether an outline is
    // computed.
    EdgeLine* sharedStart = line(0, 0);
    decoder.AddResult({65}, -1, -1, sharedStart, line(100, 0), 0, 1);
    // The same start edge: a repeat of the first.
    decoder.AddResult({66}, -1, -1, sharedStart, line(100, 0), 0, 1);
    // Overlapping the first, but on edges of its own.
    decoder.AddResult({67}, -1, -1, line(50, 0), line(150, 0), 0, 1);
    // Its end edge meets the third one's where the two overlap.
    decoder.AddResult({68}, -1, -1, line(120, 5), line(150, 5), 0, 1);
    // Without an outline nothing meets it.
    decoder.AddResult({69}, -1, -1, sharedStart, line(100, 0), 0, 1);
    decoder.AddResult({70}, -1, -1, line(400, 0), line(500, 0), 0, 1);
    // Outlines have to be in place before merging. E is left without one on purpose, which is why
    // it survives although it lies on the same edges as A.
    for (const auto& record : decoder.Results()) {
        if (record->GetText() != "E") {
            record->ComputeOutline();
        }
    }
    decoder.MergeResults();
    std::string kept;
    for (const auto& record : decoder.Results()) {
        // A dropped result leaves a null entry in its place, so the positions of the others do not
        // shift; the dashes stand for B and D.
        kept += record == nullptr ? "-" : record->GetText();
    }
    EXPECT_EQ(kept, "A-C-EF");
}

// Stacked symbols made by zint: the finders found on one scan line through each data row, chained in the symbol's
// finder order, lie as rows of `columns` finders; the second row of two columns is printed right to left, so the
// symbol's far edge is its first finder (index 2), and the shorter second row of three columns leaves it at index 2.
TEST(CodeRSSExpanded, SequenceScoreOfZintStackedRows) {
    struct Case {
        int columns;
        SequenceLayout layout;
    };
    for (const Case& c : {Case{2, {2, 2}}, Case{3, {3, 2}}}) {
        SCOPED_TRACE(c.columns);
        const auto rows = Solvaren::Test::ZintDumpRows(
            {"-b", "81", "--cols=" + std::to_string(c.columns), "-d", "[01]98898765432106[3202]012345[15]991231"});
        // Data rows 34 modules high, three separator rows between them.
        std::vector<std::unique_ptr<CodeRSSExpanded>> decoders;
        // These pointers belong to the decoders, which are therefore kept in a vector outside the
        // row loop until the score has been taken.
        std::vector<EdgeLine*> sequence;
        const int finders = 4;
        // One data row and three separator rows make four dump rows, so data rows are at 0, 4 and
        // so on; in pixels they are 34 + 3 = 37 apart.
        for (int row = 0; row * 4 < static_cast<int>(rows.size()); ++row) {
            const std::vector<int> runs = DumpRowRuns(rows, row * 4);
            // A new decoder for each row keeps the rows' lines apart, so none is continued or
            // closed by the next row.
            decoders.push_back(std::make_unique<CodeRSSExpanded>(1));
            decoders.back()->FindFinders(0, row * 37, Count(runs), runs.data(), 90, 128, 0);
            // The last row may hold fewer finders than columns: with three columns the second row
            // has only finder 3.
            for (int p = row * c.columns; p < std::min(finders, (row + 1) * c.columns); ++p) {
                EdgeLine* found = nullptr;
                for (const BandMap& map : {decoders.back()->GetOpenLeading(), decoders.back()->GetOpenTrailing()}) {
                    for (EdgeLine* line : map.at(0)) {
                        // Taking the code modulo 8 matches a finder in whichever direction its row
                        // is printed. Where several lines match, the last one is kept.
                        if (line->GetPatternCode() % 8 == ExpandedFinderAt(finders, p)) {
                            found = line;
                        }
                    }
                }
                ASSERT_NE(found, nullptr) << p;
                sequence.push_back(found);
            }
        }
        std::vector<std::unique_ptr<FinderSequenceNode>> nodes;
        for (EdgeLine* line : sequence) {
            nodes.push_back(std::make_unique<FinderSequenceNode>(nodes.empty() ? nullptr : nodes.back().get(), line));
        }
        EXPECT_EQ(CodeRSSExpanded::SequenceScore(*nodes.back()), c.layout);
    }
}

// Expanded texts already come out of DecodeBits with their identifiers, so there is no later
// formatting step as in CodeRSSLimited, and asking for one throws.
TEST(CodeRSSExpanded, FormatTextIsAFaultOfTheCaller) {
    CodeRSSExpanded decoder(1);
    EXPECT_THROW(decoder.FormatText("0112345678901231"), std::logic_error);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
