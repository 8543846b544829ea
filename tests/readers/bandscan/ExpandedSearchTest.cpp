/*
 * Checks the search that joins finder edge lines into whole DataBar Expanded symbols. Character
 * values are taken from zint's module dump and stored in hand-made lines along one row;
 * CollectExpanded then runs on a decoder holding those lines, and the decoded texts are compared.
 * As the values are preset, no image is needed, and the read callback just fails or counts its
 * calls. A side value is stored plus one: 0 means not read yet, and -1 means unreadable or used
 * up. Smaller tests take the caching, the removal of duplicates and the release of nodes on their
 * own.
 */
#include "readers/bandscan/ExpandedSearch.h"

#include "ExpandedRows.h"
#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DecodedBarcode.h"
#include "readers/bandscan/EdgeLine.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

constexpr int kSpacing = 50;
constexpr int kWidth = 30;

// A finder edge line across one scan row, centred at (cx, cy).
std::unique_ptr<EdgeLine> RowLine(int cx, int cy, int code, bool leading) {
    return std::make_unique<EdgeLine>(90, code, Rect{cx - kWidth / 2, cy, kWidth, 1}, leading, 5, 5.0, 128);
}

// The character values of a zint Expanded row, the check character first.
std::vector<int> SymbolCharacters(const std::string& data) {
    const auto rows = Solvaren::Test::ZintDumpRows({"-b", "31", "-d", data});
    const std::vector<int> runs = test::DumpRowRuns(rows, 0);
    // The check character carries the symbol's length: its value divided by 211, plus 4, is the
    // number of characters, itself included. A value of 500 gives 500 / 211 + 4 = 6, so k runs
    // from 0 to 5.
    const int count = test::RowCharacter(runs, 0) / 211 + 4;
    std::vector<int> characters;
    for (int k = 0; k < count; ++k) {
        characters.push_back(test::RowCharacter(runs, k));
    }
    return characters;
}

// A symbol's finder edge lines in one row, their side values already read: finder p has character 2p on its
// left and 2p + 1 on its right; a leading line's first side is its left, a trailing line's its right.
struct Symbol {
    // The decoder gets plain pointers to these lines, so a Symbol has to outlive the search and is
    // declared before its decoder.
    std::vector<std::unique_ptr<EdgeLine>> lines;

    Symbol(const std::vector<int>& characters, int cy) {
        const int count = static_cast<int>(characters.size());
        // Rounds up, as an odd count leaves the last finder without a right character: 7
        // characters make 4 finders, and finder 3 has only character 6, on its left.
        const int finders = (count + 1) / 2;
        for (int p = 0; p < finders; ++p) {
            const bool leading = p % 2 == 0;
            auto line = RowLine(100 + kSpacing * p, cy, ExpandedFinderAt(finders, p), leading);
            // Adding 1 keeps a character value of 0 apart from the 0 of an unread side. A missing
            // character is left at that 0.
            const int left = 2 * p < count ? characters[static_cast<size_t>(2 * p)] + 1 : 0;
            const int right = 2 * p + 1 < count ? characters[static_cast<size_t>(2 * p + 1)] + 1 : 0;
            // Finder 1 is a trailing line, so character 3 on its right becomes its first side and
            // character 2 its other side.
            line->SetCharacterValue(leading ? left : right);
            line->SetOtherCharacterValue(leading ? right : left);
            lines.push_back(std::move(line));
        }
    }

    void HandTo(CodeRSSExpanded& decoder) {
        // Even finders go to the leading list and odd ones to the trailing list, matching the flag
        // each line was built with. Each list stays ordered from left to right.
        for (size_t p = 0; p < lines.size(); ++p) {
            (p % 2 == 0 ? decoder.LeadingEdges() : decoder.TrailingEdges()).push_back(lines[p].get());
        }
    }
};

std::vector<std::string> Texts(const CodeRSSExpanded& decoder) {
    std::vector<std::string> texts;
    for (const auto& result : decoder.Results()) {
        // Null entries are skipped, so the number of texts is the number of symbols found.
        if (result != nullptr) {
            texts.push_back(result->GetText());
        }
    }
    return texts;
}

// Every read fails, so a search built on this can use only the values already stored in the lines.
int NoRead(EdgeLine&, bool, bool) {
    return -1;
}

TEST(ExpandedSearch, FindsSequencesFromFinderA) {
    const std::vector<int> characters = SymbolCharacters("[01]98898765432106[3202]012345[15]991231");
    ASSERT_GE(characters.size(), 4u);
    struct Case {
        std::string name;
        // Changes the symbol's lines before the search.
        void (*change)(Symbol&);
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"the symbol", [](Symbol&) {}, {"0198898765432106320201234515991231"}},
        {"a check value naming 23 characters", [](Symbol& s) { s.lines[0]->SetCharacterValue(19 * 211 + 1); }, {}},
        {"an unreadable first side", [](Symbol& s) { s.lines[0]->SetCharacterValue(-1); }, {}},
        {"no finder A", [](Symbol& s) { s.lines[0]->SetPatternCode(1); }, {}},
        {"a data character that fails", [](Symbol& s) { s.lines[1]->SetOtherCharacterValue(-1); }, {}},
        // Cut to 12 bits it would read as the symbol's own value.
        {"a data value above 12 bits",
         [](Symbol& s) { s.lines[1]->SetOtherCharacterValue(s.lines[1]->GetOtherCharacterValue() + 4096); },
         {}},
        {"a used line", [](Symbol& s) { s.lines[1]->SetCharacterValue(-1); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because both the change and a successful search alter the
        // lines.
        Symbol symbol(characters, 10);
        c.change(symbol);
        CodeRSSExpanded decoder(1);
        symbol.HandTo(decoder);
        ExpandedSearch search(NoRead);
        search.CollectExpanded(decoder, 0);
        EXPECT_EQ(Texts(decoder), c.texts);
        if (!c.texts.empty()) {
            // A found symbol spends its lines: the first side becomes -1, the same mark as an
            // unreadable side, which keeps the line out of later sequences.
            for (const auto& line : symbol.lines) {
                EXPECT_EQ(line->GetCharacterValue(), -1);
            }
            // A second pass finds the lines used up.
            search.CollectExpanded(decoder, 0);
            EXPECT_EQ(Texts(decoder), c.texts);
        }
    }
}

// Eleven finders in one row end at index 10, which is a finder of the symbol.
TEST(ExpandedSearch, FindsARowOfElevenFinders) {
    const std::vector<int> characters = SymbolCharacters("[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFG");
    // Eleven finders take 21 or 22 characters. This stops the test if the data encodes to another
    // length.
    ASSERT_EQ((characters.size() + 1) / 2, 11u);
    Symbol symbol(characters, 10);
    CodeRSSExpanded decoder(1);
    symbol.HandTo(decoder);
    ExpandedSearch search(NoRead);
    search.CollectExpanded(decoder, 0);
    ASSERT_EQ(Texts(decoder), std::vector<std::string>{"019889876543210610ABCDEFGHIJKLMNOPQRST21ABCDEFG"});
    // Index 10 is even, so the end edge is a leading line here.
    EXPECT_EQ(decoder.Results().front()->GetEndEdge(), symbol.lines.back().get());
}

// Lines with the second finder's code beside the symbol's own: a generation keeps its first 64 nodes, in the
// order of the lines, so the symbol is found while fewer than 64 decoys come before its line, however many
// come after it; 64 or more before it push its node out.
TEST(ExpandedSearch, GenerationsKeepTheFirst64Nodes) {
    const std::vector<int> characters = SymbolCharacters("[10]ABC123");
    const int finders = static_cast<int>(characters.size() + 1) / 2;
    struct Case {
        int before;
        int after;
        bool found;
    };
    // With 63 decoys before it, the symbol's line is the 64th node and the last one kept; with 64
    // it is the 65th and is lost.
    const std::vector<Case> cases = {{0, 0, true},   {40, 0, true},  {63, 0, true},   {63, 40, true},
                                     {0, 100, true}, {64, 0, false}, {64, 10, false}, {100, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " decoys before, " << c.after << " after");
        Symbol symbol(characters, 10);
        std::vector<std::unique_ptr<EdgeLine>> decoys;
        CodeRSSExpanded decoder(1);
        const auto addDecoys = [&](int count) {
            for (int k = 0; k < count; ++k) {
                // Each decoy has the place, code and side of finder 1, so it fits as a second
                // node. The decoys are all alike and still use up the 64 places, so pass 0 does
                // not merge duplicates.
                decoys.push_back(RowLine(100 + kSpacing, 10, ExpandedFinderAt(finders, 1), false));
                // A stored 1 is the character value 0, which counts as readable, so a decoy is not
                // dropped for a failed side.
                decoys.back()->SetCharacterValue(1);
                decoys.back()->SetOtherCharacterValue(1);
                decoder.TrailingEdges().push_back(decoys.back().get());
            }
        };
        // The order of these three calls sets the order of the trailing list, and with it which
        // nodes are kept.
        addDecoys(c.before);
        symbol.HandTo(decoder);
        addDecoys(c.after);
        ExpandedSearch search(NoRead);
        search.CollectExpanded(decoder, 0);
        EXPECT_EQ(Texts(decoder).size(), c.found ? 1u : 0u);
    }
}

TEST(ExpandedSearch, SideValuesAreReadOnceAndCached) {
    struct Case {
        int cached;
        int read;
        int value;
        int stored;
        int reads;
    };
    // In the first case an unread side is read once as 17 and stored as 18. In the third, the
    // stored 18 gives 17 and the callback's 5 is not asked for. A failure is cached too, as -1,
    // and a stored 1 gives back the value 0.
    const std::vector<Case> cases = {
        {0, 17, 17, 18, 1}, {0, -1, -1, -1, 1}, {18, 5, 17, 18, 0}, {-1, 5, -1, -1, 0}, {1, 5, 0, 1, 0},
    };
    for (const Case& c : cases) {
        for (const bool firstSide : {true, false}) {
            SCOPED_TRACE(testing::Message() << "cached " << c.cached << " first side " << firstSide);
            auto line = RowLine(100, 10, 0, true);
            ((*line).*(firstSide ? &EdgeLine::SetCharacterValue : &EdgeLine::SetOtherCharacterValue))(c.cached);
            int reads = 0;
            ExpandedSearch search([&](EdgeLine&, bool, bool side) {
                ++reads;
                // The callback's last argument has to name the side that was asked for.
                EXPECT_EQ(side, firstSide);
                return c.read;
            });
            EXPECT_EQ(search.ExpandedSideValue(*line, true, firstSide), c.value);
            EXPECT_EQ(firstSide ? line->GetCharacterValue() : line->GetOtherCharacterValue(), c.stored);
            // The side that was not asked for keeps its initial 0.
            EXPECT_EQ(firstSide ? line->GetOtherCharacterValue() : line->GetCharacterValue(), 0);
            EXPECT_EQ(reads, c.reads);
        }
    }
}

TEST(ExpandedSearch, DedupeDropsCloseTwinsAndRepeats) {
    struct Line {
        int cx;
        int first;
        int other;
    };
    struct Case {
        std::string name;
        std::vector<Line> lines;
        // Indices into lines; -1 repeats the first line's pointer.
        std::vector<int> order;
        std::vector<int> kept;
    };
    // Twins are lines at most two pixels apart whose side values are readable and equal on both
    // sides, so 102 is dropped beside 100 while 103 stays.
    const std::vector<Case> cases = {
        {"distinct lines", {{100, 5, 6}, {200, 5, 6}}, {0, 1}, {0, 1}},
        {"a twin two pixels off", {{100, 5, 6}, {102, 5, 6}}, {0, 1}, {0}},
        {"a twin three pixels off", {{100, 5, 6}, {103, 5, 6}}, {0, 1}, {0, 1}},
        {"other values", {{100, 5, 6}, {100, 5, 7}}, {0, 1}, {0, 1}},
        {"an unreadable side keeps twins", {{100, 5, -1}, {100, 5, -1}}, {0, 1}, {0, 1}},
        {"a repeated line", {{100, 5, 6}}, {0, -1}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<EdgeLine>> lines;
        for (const Line& l : c.lines) {
            lines.push_back(RowLine(l.cx, 10, 0, true));
            // A failed side is stored as -1 unchanged; adding 1 would turn it into 0, a side not
            // read yet.
            lines.back()->SetCharacterValue(l.first == -1 ? -1 : l.first + 1);
            lines.back()->SetOtherCharacterValue(l.other == -1 ? -1 : l.other + 1);
        }
        std::vector<EdgeLine*> list;
        for (int index : c.order) {
            list.push_back(lines[static_cast<size_t>(index == -1 ? 0 : index)].get());
        }
        ExpandedSearch search(NoRead);
        // The comparison is by pointer, so of two twins the first in the list must be the one
        // kept.
        const std::vector<EdgeLine*> kept = search.DedupeExpandedEdges(list, true);
        std::vector<EdgeLine*> expected;
        for (int index : c.kept) {
            expected.push_back(lines[static_cast<size_t>(index)].get());
        }
        EXPECT_EQ(kept, expected);
    }
}

// Pass 2 drops a duplicate of the symbol's lines first and still finds the symbol once.
TEST(ExpandedSearch, SecondPassSearchesWithoutDuplicates) {
    const std::vector<int> characters = SymbolCharacters("[10]ABC123");
    Symbol symbol(characters, 10);
    // The twin's lines are separate objects with the same places and values, not repeated
    // pointers. They still belong to the twin after leaving the decoder's lists.
    Symbol twin(characters, 10);
    CodeRSSExpanded decoder(1);
    symbol.HandTo(decoder);
    twin.HandTo(decoder);
    // Counted before the search, which shortens the decoder's own lists. Each line has one twin,
    // so half of them should remain.
    const size_t before = decoder.LeadingEdges().size() + decoder.TrailingEdges().size();
    ExpandedSearch search(NoRead);
    search.CollectExpanded(decoder, 2);
    EXPECT_EQ(decoder.LeadingEdges().size() + decoder.TrailingEdges().size(), before / 2);
    EXPECT_EQ(Texts(decoder), std::vector<std::string>{"10ABC123"});
}

TEST(ExpandedSearch, FreeSequenceNodesEmptiesTheList) {
    auto line = RowLine(100, 10, 0, true);
    SequenceNodes nodes;
    nodes.push_back(std::make_unique<FinderSequenceNode>(nullptr, line.get()));
    // The second node points back to the first, while the list owns both. They share one line that
    // belongs to the test, so freeing the nodes must leave the line alone.
    nodes.push_back(std::make_unique<FinderSequenceNode>(nodes.back().get(), line.get()));
    ExpandedSearch::FreeSequenceNodes(nodes);
    EXPECT_TRUE(nodes.empty());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
