/*
 * Checks the engine that reads Code 39 from several measured scan lines, where each number is the
 * pixel width of one bar or space. Helpers draw a symbol, add edge noise and then damage it by
 * closing a space or splitting a bar. The tests follow the engine's stages: width statistics
 * gathered over the lines, a first and a second pass per line with repairs, the choice of a text
 * length and the vote that settles the text. Single parts such as the width vector and the
 * character classification are tested alone. A last test feeds random measurements to the Code 39
 * and Code 93 classes.
 */
#include "symbologies/Code39VectorEngine.h"

#include "core/ImageFactory.h"
#include "support/ZintDump.h"
#include "support/ZintRunner.h"
#include "symbologies/Code39Barcode.h"
#include "symbologies/Code93Barcode.h"
#include "symbologies/WidthStringTesting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TextOf;

// The run string of a zint Code 39 symbol, drawn once per text.
const std::string& Code39Widths(const std::string& text) {
    // The map lives as long as the program, and adding entries to a std::map moves none of the old
    // ones, so the returned references stay valid.
    static std::map<std::string, std::string> drawn;
    auto it = drawn.find(text);
    if (it == drawn.end()) {
        it = drawn.emplace(text, Solvaren::Test::ZintWidths({"-b", "8", "-d", text}, false)).first;
    }
    return it->second;
}

// One scan line: every module 4 px, every edge sampled at a seeded sub-pixel phase, so each element and each
// run of elements is off by up to one pixel either way.
std::vector<uint16_t> NoisyLine(const std::string& widths, uint32_t seed) {
    // A fixed seed makes a line repeatable within a run, so a test can ask for the same noisy line
    // again.
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> jitter(0, 1);
    std::vector<uint16_t> line;
    int edge = 0;
    int previous = 0;
    for (char w : widths) {
        edge += (w - '0') * 4;
        // The noise is added to the absolute edge position and not to the width, so errors do not
        // pile up along the line. A width changes by the difference of two offsets: a narrow 4
        // becomes 3 to 5 and a wide 8 becomes 7 to 9, which keeps the two apart.
        const int moved = edge + jitter(generator);
        line.push_back(static_cast<uint16_t>(moved - previous));
        previous = moved;
    }
    return line;
}

// The elements of character `index` (0 = the start) of a Code 39 line.
constexpr int CharacterStart(int index) {
    // Holds for an undamaged line, since start and characters take ten elements each, gap
    // included. A merge or split moves the characters behind it by two elements.
    return 10 * index;
}

// Merges the bar, space, bar at `at`: a narrow space between two wide bars closed up.
std::vector<uint16_t> CloseSpace(std::vector<uint16_t> line, int at) {
    // The sum has to be taken before the erase. The line keeps its total width and loses two
    // elements, so the bars after the damage keep their even positions. Elements at + 1 and at + 2
    // must exist.
    line[at] = static_cast<uint16_t>(line[at] + line[at + 1] + line[at + 2]);
    line.erase(line.begin() + at + 1, line.begin() + at + 3);
    return line;
}

// Puts a 2-px void in the middle of the bar at `at`.
std::vector<uint16_t> SplitBar(std::vector<uint16_t> line, int at) {
    const int width = line[at];
    // A bar of 8 px becomes 3, 2 and 3. The second part takes what is left, so an odd width adds
    // up too: 7 gives 2, 2 and 3. The bar must be at least 4 px wide for both parts to be
    // positive.
    const int left = (width - 2) / 2;
    line[at] = static_cast<uint16_t>(left);
    line.insert(line.begin() + at + 1, {uint16_t{2}, static_cast<uint16_t>(width - 2 - left)});
    return line;
}

// Decodes measured lines with a width string that reads nothing by itself.
int DecodeLines(Barcodes& symbology, const MeasuredLines& lines) {
    // A single digit is too short to be a symbol, so a result above 0 has to come from the lines.
    std::string spoiled = "0";
    return symbology.DecodeMeasuredWidths(spoiled.data(), lines);
}

MeasuredLines LinesOf(const std::vector<std::string>& texts, uint32_t seed) {
    MeasuredLines lines;
    for (const std::string& text : texts) {
        // The seed moves on with each line, so lines with the same text still carry different
        // noise.
        lines.push_back(NoisyLine(Code39Widths(text), seed++));
    }
    return lines;
}

// Runs both passes of the engine over the lines, as the engine does before it votes.
struct Passes {
    Code39WidthStats stats;
    std::vector<Code39LineDecoder> decoders;

    Passes(const MeasuredLines& lines, bool guards) {
        // Room for all decoders is taken up front, so adding one does not move those already
        // built.
        decoders.reserve(lines.size());
        for (const auto& line : lines) {
            decoders.emplace_back(line, guards, stats).FirstPass();
        }
        // A separate loop, because the second pass of the first line may need widths that later
        // lines contributed in their first pass. Joining the loops would leave the early lines
        // with fewer statistics.
        for (auto& decoder : decoders) {
            decoder.SecondPass();
        }
    }
};

// Texts to draw, one line for each, with the expected confidence and text.
struct EngineRow {
    std::string name;
    std::vector<std::string> texts;
    int result;
    std::string text;
};

// Draws the lines with seeds from 11 upwards, decodes them and compares the stored confidence with
// the returned one. The text is compared only where a reading is expected.
void RunEngineRows(const std::vector<EngineRow>& rows, bool extended = false) {
    for (const EngineRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Code39Barcode> symbology =
            extended ? std::make_unique<Code39ExtBarcode>() : std::make_unique<Code39Barcode>();
        EXPECT_EQ(DecodeLines(*symbology, LinesOf(row.texts, 11)), row.result);
        EXPECT_EQ(symbology->GetConfidence(), row.result);
        if (row.result > 0) {
            EXPECT_EQ(TextOf(*symbology), row.text);
        }
    }
}

TEST(Code39VectorEngine, ThreeCleanLinesSettleTheText) {
    const std::string a = "CODE39TEST";
    const std::string b = "CODE39BEST";
    // A text wins with its third vote and the reading stops there, so three later lines with
    // another text change nothing. In the mixed row b gets its third vote at line five, before a
    // does. Two equal lines are not enough.
    RunEngineRows({
        {"three lines", {a, a, a}, 100, a},
        {"later lines are not read", {a, a, a, b, b, b}, 100, a},
        {"the first text to three votes", {a, a, b, b, b, a}, 100, b},
        {"two lines read nothing", {a, a}, 0, ""},
        {"no lines", {}, 0, ""},
    });
}

// The vote does not store a text that overruns the text buffer.
TEST(Code39VectorEngine, TextLongerThan999BytesFails) {
    for (std::size_t length : {std::size_t{999}, std::size_t{1000}}) {
        SCOPED_TRACE(length);
        std::string widths(kCode39StartPattern);
        for (std::size_t i = 0; i < length; ++i) {
            // Pattern 7 is the character '7'. Built from the table, 1000 characters give 10 +
            // 10000 + 9 elements, drawn at 3 px per module without noise, so that the text length
            // alone decides the outcome.
            widths += kCode39Patterns[7];
        }
        widths += kCode39StopPattern;
        std::vector<uint16_t> line;
        for (char w : widths) {
            line.push_back(static_cast<uint16_t>((w - '0') * 3));
        }
        Code39Barcode code39;
        // A text is stored beforehand to show that the failing vote removes it: the length is then
        // 1, the terminator alone, and not the 3 of "AB".
        ASSERT_EQ(code39.StoreText("AB", 100), 100);
        const int expected = length == 999 ? 100 : 0;
        EXPECT_EQ(DecodeLines(code39, {line, line, line}), expected);
        EXPECT_EQ(code39.GetTextLength(), length == 999 ? 1000 : 1);
    }
}

TEST(Code39VectorEngine, ClosedSpaceIsRepairedAndRecordedWith8) {
    // '3' is 2122111111: its wide first and third bars close over the narrow space between them.
    const std::string text = "CODE39TEST";
    // The 1 skips the start character and the 4 is the index of '3' in the text, which gives
    // element 50.
    const int three = CharacterStart(1 + 4);
    MeasuredLines lines;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // The first bar becomes about 8 + 4 + 8 = 20 px and stands where three elements were.
        lines.push_back(CloseSpace(NoisyLine(Code39Widths(text), seed), three));
    }
    Passes passes(lines, true);
    for (const Code39LineDecoder& decoder : passes.decoders) {
        EXPECT_EQ(decoder.Text(), text);
        EXPECT_TRUE(decoder.Complete());
        // Candidates are asked for by position in the text, counted from 0 without the start. The
        // repaired character covers 8 elements instead of 10, and this count is how the repair is
        // recorded.
        const std::vector<CharCandidate>& candidates = decoder.CharCandidatesVector(4);
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_EQ(candidates[0].character, '3');
        EXPECT_EQ(candidates[0].elementCount, 8);
        EXPECT_EQ(candidates[0].score, 100);
        EXPECT_EQ(candidates[0].position, three);
    }
    Code39Barcode code39;
    EXPECT_EQ(DecodeLines(code39, lines), 100);
    EXPECT_EQ(TextOf(code39), text);
}

TEST(Code39VectorEngine, SplitBarGivesAlternatives) {
    // 'O' is 2111211211: a void splits its wide first bar into three elements.
    const std::string text = "CODE39TEST";
    const int o = CharacterStart(1 + 1);
    MeasuredLines lines;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        lines.push_back(SplitBar(NoisyLine(Code39Widths(text), seed), o));
    }
    Passes passes(lines, true);
    for (const Code39LineDecoder& decoder : passes.decoders) {
        // A position that one line alone cannot settle appears as '!', while the characters after
        // it are still read in step.
        EXPECT_EQ(decoder.Text(), "C!DE39TEST");
        const std::vector<CharCandidate>& candidates = decoder.CharCandidatesVector(1);
        ASSERT_FALSE(candidates.empty());
        bool seenO = false;
        for (const CharCandidate& candidate : candidates) {
            // The void adds two elements, so the candidates span 12. They score 0 and carry a
            // deviation, unlike the closed space, whose repair scores 100.
            EXPECT_EQ(candidate.elementCount, 12);
            EXPECT_EQ(candidate.score, 0);
            EXPECT_GT(candidate.deviation, 0.0);
            // Merging again from element 0 restores the wide bar, so 'O' must be among the
            // candidates. Others may be present as well, which is why the loop looks for it
            // instead of expecting a single entry.
            seenO = seenO || (candidate.character == 'O' && candidate.mergedIndex == 0);
        }
        EXPECT_TRUE(seenO);
    }
    Code39Barcode code39;
    // The lines leave the character open one by one; the vote over them picks 'O'. Only the text
    // is fixed here, not the exact confidence.
    EXPECT_GT(DecodeLines(code39, lines), 0);
    EXPECT_EQ(TextOf(code39), text);
}

TEST(Code39VectorEngine, TextLengthByLineCounts) {
    struct Row {
        std::string name;
        std::vector<std::string> texts;
        int length;
    };
    const std::string five = "ABCDE";
    const std::string seven = "ABCDEFG";
    // The more frequent length wins only with a lead of two lines or more; otherwise the longer
    // one is taken, whichever came first. So 3 against 1 gives 5, but 3 against 2 gives 7.
    const std::vector<Row> rows{
        {"equal counts take the longer", {five, five, seven, seven}, 7},
        {"equal counts, shorter seen last", {seven, seven, five, five}, 7},
        {"a lead of one takes the longer", {five, five, seven}, 7},
        {"a lead of two takes the first", {five, five, five, seven}, 5},
        {"three against two takes the longer", {five, five, five, seven, seven}, 7},
        {"one length", {five, five}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Passes passes(LinesOf(row.texts, 3), true);
        EXPECT_EQ(ChooseTextLength(passes.decoders, 29), row.length);
        // The lines have 69 or 89 elements, for five or seven characters. A minimum of 1000 rules
        // them all out, and no length is chosen.
        EXPECT_EQ(ChooseTextLength(passes.decoders, 1000), std::nullopt);
    }
    RunEngineRows({{"the vote over lengths 5 and 7", {five, five, seven, seven}, 100, seven}});
}

TEST(Code39VectorEngine, UndecidedPositionIsGuessedFromItsNeighbours) {
    // Each text appears twice, so none gets three votes and the fifth character stays tied between
    // '5' and 'S'. Digits or a special character around it settle it as '5', at 92 instead of 100,
    // and the order of the lines does not matter. A letter elsewhere in the text, or a second tied
    // position, ends the reading with 0.
    RunEngineRows({
        {"5 or S among digits becomes 5", {"1234567", "1234S67", "1234567", "1234S67"}, 92, "1234567"},
        {"S seen first among digits still becomes 5", {"1234S67", "1234567", "1234S67", "1234567"}, 92, "1234567"},
        {"5 or S beside a special becomes 5", {"-234567", "-234S67", "-234567", "-234S67"}, 92, "-234567"},
        {"a known letter leaves it open", {"A234567", "A234S67", "A234567", "A234S67"}, 0, ""},
        {"two undecided positions", {"1S34S67", "1534567", "1S34S67", "1534567"}, 0, ""},
    });
}

TEST(Code39VectorEngine, LoneLetterWithOneDigitAlternative) {
    // No text appears three times, so the positions are voted on one by one. The first gives '1'
    // by three to one. The sixth has 'A' three times and '8' once: the plain class takes the
    // single digit over the letter that stands alone among digits, while Extended stays with the
    // majority.
    const std::vector<std::string> texts{"12345A789", "12345A789", "02345A789", "123458789"};
    RunEngineRows({{"plain Code 39 replaces it", texts, 100, "123458789"}});
    RunEngineRows({{"Extended keeps it", texts, 100, "12345A789"}}, true);
}

// Rows of a zint image of CODE39TEST (6 px per module), each with a 2-px white void through the first bar
// of 'O', as the trace reader would measure them.
TEST(Code39VectorEngine, VoidThroughAWideBarOfAZintImage) {
    const std::vector<uint8_t> dib =
        Solvaren::Test::ZintDib({"-b", "8", "--scale=3", "-d", "CODE39TEST"}, "code39_void");
    const auto image =
        ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
    ASSERT_NE(image, nullptr);
    const std::string modules = Code39Widths("CODE39TEST");
    const int o = CharacterStart(1 + 1);
    MeasuredLines lines;
    std::string widths;
    std::vector<uint8_t> row(static_cast<std::size_t>(image->Width()));
    // Stops after 30 usable rows; the check after the loop makes sure that the image had that
    // many.
    for (int y = 0; y < image->Height() && lines.size() < 30; ++y) {
        ASSERT_EQ(image->ReadRow(0, y, row.data(), image->Width()), image->Width());
        // Runs of the row from its first dark pixel to its last; bit set is light.
        std::vector<int> starts;
        std::vector<uint16_t> runs;
        for (int x = 0; x < image->Width(); ++x) {
            const bool dark = row[static_cast<std::size_t>(x)] == 0;
            // Runs at even positions are dark and those at odd positions light. An odd number of
            // runs means that the current one is dark, so a new run starts when the pixel differs
            // from it. Before the first dark pixel nothing is recorded, which skips the left
            // margin.
            if (runs.empty() ? dark : (runs.size() % 2 == 1) != dark) {
                starts.push_back(x);
                runs.push_back(0);
            }
            if (!runs.empty()) {
                ++runs.back();
            }
        }
        // An even count means that the row ended in a light run, the right margin, which is no
        // element.
        if (runs.size() % 2 == 0 && !runs.empty()) {
            runs.pop_back();
        }
        std::string rowModules;
        for (uint16_t r : runs) {
            // Rounds to the nearest module: 6 px gives 1 and 12 px gives 2.
            rowModules += static_cast<char>('0' + (r + 3) / 6);
        }
        // Only rows through the bars (not the human-readable text).
        if (rowModules != modules) {
            continue;
        }
        // Centres the void. In a 12 px bar it starts at the sixth pixel, so the bar becomes 5, 2
        // and 5.
        const int left = starts[static_cast<std::size_t>(o)] + runs[static_cast<std::size_t>(o)] / 2 - 1;
        std::vector<uint16_t> measured = runs;
        measured[static_cast<std::size_t>(o)] = static_cast<uint16_t>(left - starts[static_cast<std::size_t>(o)]);
        measured.insert(measured.begin() + o + 1,
                        {uint16_t{2}, static_cast<uint16_t>(runs[static_cast<std::size_t>(o)] - 2 -
                                                            measured[static_cast<std::size_t>(o)])});
        lines.push_back(measured);
        widths.clear();
        for (uint16_t r : measured) {
            // The 2 px void would round to 0, so it is raised to 1 and stays an element. The two 5
            // px parts round to 1 too, and the wide bar reads as "111". The string of the last row
            // is the one used after the loop.
            widths += static_cast<char>('0' + std::max(1, (r + 3) / 6));
        }
    }
    ASSERT_EQ(lines.size(), 30u);
    Code39Barcode code39;
    // First shows that the width string, with its two extra elements, reads nothing. The result of
    // the next call is then owed to the measured lines.
    EXPECT_EQ(code39.DecodeWidthString(widths.data()), 0);
    EXPECT_GT(code39.DecodeMeasuredWidths(widths.data(), lines), 30);
    EXPECT_EQ(TextOf(code39), "CODE39TEST");
}

TEST(Code39VectorEngine, EmptyStatisticsHaveNoMeans) {
    // Without values the plain mean is 0.0, which looks like a width. The robust mean is empty
    // instead, so a caller can tell that nothing was measured.
    RunStats empty;
    empty.Compute();
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Mean(), 0.0);
    EXPECT_EQ(empty.RobustMean(), std::nullopt);

    RunStats stats;
    for (int v : {10, 10, 10, 11, 30}) {
        stats.AddValue(v);
    }
    // Compute has to run after the values are added and once more after each later batch, since
    // the results are read from it.
    stats.Compute();
    EXPECT_DOUBLE_EQ(stats.Mean(), 71.0 / 5);
    EXPECT_EQ(stats.Min(), 10);
    EXPECT_EQ(stats.Max(), 30);
    // Every value was seen at least 5 / 5 = 1 time.
    EXPECT_DOUBLE_EQ(*stats.RobustMean(), 71.0 / 5);
    for (int v : {10, 10, 10, 10, 10}) {
        stats.AddValue(v);
    }
    stats.Compute();
    // Now only 10 (8 times) reaches 10 / 5 = 2.
    EXPECT_DOUBLE_EQ(*stats.RobustMean(), 10.0);
}

// Characters with three wide spaces ('$', '/', '+', '%') and no guard leave the wide bars unseen: the
// repairs that need their mean fail instead of building widths from a mean that does not exist.
TEST(Code39VectorEngine, RepairsFailWithoutTheMeansTheyNeed) {
    // Each of these characters has its three wide elements in the spaces. Without a start or stop,
    // which do have wide bars, the lines hold no wide bar at all. The last gap is dropped, as a
    // bare symbol ends on a bar.
    const std::string bare = [] {
        std::string widths;
        for (char ch : std::string("$/+%$/+%")) {
            widths += kCode39Patterns[kCode39Characters.find(ch)];
        }
        widths.pop_back();
        return widths;
    }();
    MeasuredLines lines;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        lines.push_back(NoisyLine(bare, seed));
    }
    Passes passes(lines, false);
    // Confirms that the lines really leave the wide bars without a value; otherwise the failing
    // repairs below would prove nothing.
    EXPECT_EQ(passes.stats.wideBars.Count(), 0);
    EXPECT_EQ(passes.stats.wideBars.Mean(), 0.0);
    EXPECT_EQ(passes.stats.wideBars.RobustMean(), std::nullopt);
    EXPECT_FALSE(std::isnan(passes.stats.maxNarrow));
    // A closed space of 8 elements whose first bar is as wide as two wide bars and a space would be.
    const std::vector<uint16_t> damaged{20, 4, 4, 4, 4, 12, 4, 4, 4, 4};
    Code39LineDecoder decoder(damaged, false, passes.stats);
    EXPECT_EQ(decoder.RepairClosedSpace(), std::nullopt);
    EXPECT_FALSE(decoder.SplitMergedBar());
    // The whole engine over such lines with the last character damaged reads nothing and stays defined.
    for (auto& line : lines) {
        // A line has 8 * 10 - 1 = 79 elements, so size - 9 = 70 is the first bar of the last
        // character.
        line = CloseSpace(line, static_cast<int>(line.size()) - 9);
    }
    Code39NoSSBarcode noSS;
    const int result = DecodeLines(noSS, lines);
    // The result itself is left open; only its lower bound and the limit of the text buffer are
    // required.
    EXPECT_GE(result, 0);
    EXPECT_LE(noSS.GetTextLength(), 1000);
}

TEST(Code39VectorEngine, SplitElementRefusesWidthsThatAreNotPositive) {
    struct Row {
        std::string name;
        int index, first, second, third;
        bool accepted;
    };
    // An accepted split puts three elements in place of one: 20 px becomes 5, 2 and 13. Each of
    // the three widths must be above 0 and the index must lie within the vector.
    const std::vector<Row> rows{
        {"positive", 1, 5, 2, 13, true},           {"negative rest", 1, 5, 2, -1, false},
        {"zero gap", 1, 5, 0, 15, false},          {"zero bar", 1, 0, 2, 18, false},
        {"index past the end", 8, 1, 1, 1, false}, {"negative index", -1, 1, 1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint16_t> widths{4, 20, 4, 4, 4, 4, 4, 4};
        WidthVector vector(widths, false);
        EXPECT_EQ(vector.SplitElement(row.index, row.first, row.second, row.third), row.accepted);
        EXPECT_EQ(vector.Size(), row.accepted ? 10 : 8);
        // The sum is 48 in each row, since a split only divides a width and a refused one must
        // leave the vector as it was.
        EXPECT_EQ(vector.WidthVectorBarsWidth(vector.Size()), 48);
    }
    // Splits end once the line has grown by a quarter.
    const std::vector<uint16_t> eight(8, 30);
    WidthVector vector(eight, false);
    // Growth by a quarter takes 8 elements to 10, which this split reaches. The next one has
    // positive widths and a valid index, so it is refused for the size alone: it would make 12.
    EXPECT_TRUE(vector.SplitElement(0, 10, 10, 10));
    EXPECT_FALSE(vector.SplitElement(0, 3, 3, 4));
    EXPECT_EQ(vector.Size(), 10);
}

// The walk finds the last bar of one character merged with the gap and the first bar of the next, and
// splits it back into bar, gap and the rest.
TEST(Code39VectorEngine, SplitMergedBarSplitsAMergedGap) {
    struct Row {
        std::string name;
        uint16_t merged;
        bool split;
        int rest;
    };
    // Narrow 4, wide 8 px: every character 52 px wide.
    const std::vector<Row> rows{
        {"narrow bar, gap, narrow bar", 12, true, 4},
        {"narrow bar, gap, wide bar", 16, true, 8},
        {"too narrow to hold a gap", 10, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Code39WidthStats stats;
        const std::vector<int> zero{4, 4, 4, 8, 8, 4, 8, 4, 4, 4}; // '0' 1112212111
        for (int i = 0; i < 5; ++i) {
            // The split needs mean widths. Five identical characters supply them for narrow and
            // wide elements without decoding a line first.
            stats.AddCharacterWidths("111221211", zero);
        }
        // '0' up to its last bar, the merged bar, then the rest of a '0'.
        const std::vector<uint16_t> line{4, 4, 4, 8, 8, 4, 8, 4, row.merged, 4, 4, 8, 8, 4, 8, 4, 4};
        Code39LineDecoder decoder(line, false, stats);
        EXPECT_EQ(decoder.SplitMergedBar(), row.split);
        // The 17 elements become 19, the count of two characters of nine with a gap between them.
        EXPECT_EQ(decoder.Widths().Size(), static_cast<int>(line.size()) + (row.split ? 2 : 0));
        if (row.split) {
            EXPECT_EQ(decoder.Widths().At(8), 4);
            EXPECT_EQ(decoder.Widths().At(9), 4);
            EXPECT_EQ(decoder.Widths().At(10), row.rest);
        }
    }
}

TEST(Code39VectorEngine, GuardsOfTheVectorOperations) {
    const std::vector<uint16_t> widths{4, 4, 8};
    WidthVector vector(widths, false);
    Code39WidthStats stats;
    // No pass has run on this decoder, so it has no characters and even index 0 is out of range.
    Code39LineDecoder decoder(widths, false, stats);
    struct Row {
        std::string name;
        std::function<void()> call;
        std::string message;
    };
    // The vector has three elements, so a count or position of 4 is out of range. For the current
    // pointer 3 is already too far, because an offset must name an existing element.
    const std::vector<Row> rows{
        {"bars width", [&] { (void)vector.WidthVectorBarsWidth(4); },
         "code39: WidthVectorBarsWidth() invalid numBars specified"},
        {"current", [&] { (void)vector.VectorCurrentPtr(3); }, "code39: VectorCurrentPtr() invalid offset specified"},
        {"advance", [&] { vector.VectorAdvancePos(4); }, "code39: VectorAdvancePos() invalid numBars specified"},
        {"set pos", [&] { vector.SetPos(4); }, "code39: SetPos() invalid barPos specified"},
        {"candidates", [&] { (void)decoder.CharCandidatesVector(0); },
         "code39: CharCandidatesVector() invalid idx specified"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            // Reached when the call did not throw. The handler takes std::invalid_argument only;
            // another type of exception leaves the test body and makes the test fail.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
    // A count of 0 or less is no error but an empty sum, unlike one beyond the end.
    EXPECT_EQ(vector.WidthVectorBarsWidth(0), 0);
    EXPECT_EQ(vector.WidthVectorBarsWidth(-2), 0);
    EXPECT_EQ(vector.WidthVectorBarsWidth(3), 16);
}

TEST(Code39VectorEngine, CharacterShapes) {
    struct Row {
        std::string name;
        std::vector<int> widths;
        std::string digits; // empty: no classification
        bool startStop;
    };
    // Two separate questions are asked about the same nine widths. The uneven star still has the
    // digits of a start or stop, because its widest elements are in the right places, but its
    // widths vary too much for the shape test. With equal widths nothing stands out and there are
    // no digits.
    const std::vector<Row> rows{
        {"A", {8, 4, 4, 4, 4, 8, 4, 4, 8}, "211112112", false},
        {"$ three wide spaces", {4, 8, 4, 8, 4, 8, 4, 4, 4}, "121212111", false},
        {"star", {4, 8, 4, 4, 8, 4, 8, 4, 4}, "121121211", true},
        {"star, uneven", {5, 9, 4, 3, 10, 4, 8, 5, 4}, "121121211", true},
        {"star too uneven for the shape", {4, 12, 4, 4, 6, 4, 8, 4, 4}, "121121211", false},
        {"all equal", {4, 4, 4, 4, 4, 4, 4, 4, 4}, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> digits = ClassifyCharacterWidths(row.widths);
        // An empty string can stand for no classification, since a classified character has nine
        // digits.
        EXPECT_EQ(digits.value_or(""), row.digits);
        EXPECT_EQ(IsStartStopShape(row.widths), row.startStop);
    }
}

// The classification as first written, sorting with std::stable_sort: the slow form of the one in use.
std::optional<std::string> ReferenceClassify(const std::vector<int>& widths) {
    // Sorts the positions, not the widths, so that the digits can be set at the right elements
    // later. The step of 2 keeps to one colour: bars are 0, 2, 4, 6, 8 and spaces 1, 3, 5, 7.
    // Among equal widths the lower position comes first.
    const auto sorted = [&widths](int first, int n) {
        std::vector<int> indices;
        for (int i = 0; i < n; ++i) {
            indices.push_back(first + 2 * i);
        }
        std::stable_sort(indices.begin(), indices.end(), [&widths](int a, int b) { return widths[a] < widths[b]; });
        return indices;
    };
    const std::vector<int> bars = sorted(0, 5);
    const std::vector<int> spaces = sorted(1, 4);
    // Widened to 64 bits so that the products in the ratio tests cannot overflow.
    const auto w = [&widths](int index) { return static_cast<int64_t>(widths[index]); };
    const int64_t b2 = w(bars[2]), b3 = w(bars[3]), b4 = w(bars[4]);
    const int64_t s0 = w(spaces[0]), s1 = w(spaces[1]), s2 = w(spaces[2]), s3 = w(spaces[3]);
    // The two widest bars must be strictly wider than the third, and the widest space than the
    // next. The ratios keep the wide elements comparable: for bars of 8 and 6, 18 >= 16 passes,
    // while 8 and 5 fail with 15.
    const bool twoBars = s2 != s3 && b2 != b3 && 3 * b3 >= 2 * b4 && 2 * b4 >= s3;
    // The other form has three wide spaces: even the narrowest of them must exceed the widest bar
    // and be at least two thirds of the widest space.
    const bool threeSpaces = b4 < s1 && s0 != s1 && 3 * s1 >= 2 * s3;
    // True when neither form fits, but also when both do. Bars 1, 1, 1, 6, 6 with spaces 1, 7, 7,
    // 10 satisfy both tests, and such a character stays unclassified.
    if (twoBars == threeSpaces) {
        return std::nullopt;
    }
    std::string digits(9, '1');
    if (twoBars) {
        digits[bars[3]] = digits[bars[4]] = digits[spaces[3]] = '2';
    } else {
        digits[spaces[1]] = digits[spaces[2]] = digits[spaces[3]] = '2';
    }
    return digits;
}

// Widths drawn from few values, so that ties are common and the order among equal widths decides which element
// is read wide.
TEST(Code39VectorEngine, CharacterClassificationAgreesWithAStableSort) {
    std::mt19937 random(39);
    for (const int values : {2, 3, 5, 12}) {
        SCOPED_TRACE(values);
        int classified = 0;
        for (int n = 0; n < 20000; ++n) {
            std::vector<int> widths(9);
            for (int& width : widths) {
                // The raw generator output is used here, and the standard fixes that sequence, so
                // the same widths are drawn with each library. They run from 1 to the given limit;
                // a limit of 2 leaves just two widths.
                width = 1 + static_cast<int>(random() % static_cast<unsigned>(values));
            }
            const std::optional<std::string> expected = ReferenceClassify(widths);
            ASSERT_EQ(ClassifyCharacterWidths(widths), expected) << ::testing::PrintToString(widths);
            classified += expected ? 1 : 0;
        }
        // If no set were classified, the comparison would only show that both functions give up.
        EXPECT_GT(classified, 0);
    }
}

// Random and damaged measurements through all six classes: nothing escapes, nothing overruns. One case per
// class, so that the sanitizer build's shards share them out; each draws the same sets.
std::unique_ptr<Barcodes> MakeHostileClass(int which) {
    switch (which) {
    case 0:
        return std::make_unique<Code39Barcode>();
    case 1:
        return std::make_unique<Code39ExtBarcode>();
    case 2:
        return std::make_unique<Code39NoSSBarcode>();
    case 3:
        return std::make_unique<Code39ExtNoSSBarcode>();
    case 4:
        return std::make_unique<Code93Barcode>();
    default:
        return std::make_unique<Code93ExtBarcode>();
    }
}

// The parameter is the class number that MakeHostileClass understands.
class HostileMeasurements : public ::testing::TestWithParam<int> {};

TEST_P(HostileMeasurements, RandomInputSurvives) {
    // Built inside the test with a fixed seed, so each class goes through the same sequence of
    // sets and a failing set number can be run again.
    std::mt19937 generator(20240611);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(generator); };
    // One object serves all sets, so what a set leaves behind is present when the next one is
    // decoded.
    const std::unique_ptr<Barcodes> symbology = MakeHostileClass(GetParam());
    const std::vector<std::string> seeds{Code39Widths("CODE39TEST"), Code39Widths("A-1"),
                                         Solvaren::Test::ZintWidths({"-b", "25", "-d", "TEST93"}, false)};
    for (int set = 0; set < 10000; ++set) {
        SCOPED_TRACE(set);
        // Odd sets start from a real symbol and damage it, which gets further into the repairs
        // than pure noise; even sets are random throughout. With three seeds, each seed is used in
        // turn by the odd sets.
        const bool structured = set % 2 == 1;
        const std::string& base = seeds[static_cast<std::size_t>(set) % seeds.size()];
        const int scale = uniform(1, 6);
        MeasuredLines lines(static_cast<std::size_t>(uniform(0, 40)));
        for (auto& line : lines) {
            if (structured) {
                for (char w : base) {
                    // A width of 1 at scale 1 less 2 would be negative and wrap to a huge value as
                    // uint16_t, so it stops at 0.
                    line.push_back(static_cast<uint16_t>(std::max(0, (w - '0') * scale + uniform(-2, 2))));
                }
                // Merge, split or drop a few elements, or zero some.
                for (int damage = uniform(0, 4); damage > 0 && line.size() > 3; --damage) {
                    // The largest position is size - 3, so that the merge below can still read at
                    // + 2.
                    const auto at = static_cast<std::size_t>(uniform(0, static_cast<int>(line.size()) - 3));
                    switch (uniform(0, 3)) {
                    case 0:
                        line[at] = static_cast<uint16_t>(line[at] + line[at + 1] + line[at + 2]);
                        line.erase(line.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                   line.begin() + static_cast<std::ptrdiff_t>(at) + 3);
                        break;
                    case 1:
                        // Two elements go in together, so the bars behind them stay bars. Either
                        // may be 0 wide.
                        line.insert(line.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                    {static_cast<uint16_t>(uniform(0, 3)), static_cast<uint16_t>(uniform(0, 9))});
                        break;
                    case 2:
                        // Removing a single element swaps bars and spaces for the rest of the
                        // line.
                        line.erase(line.begin() + static_cast<std::ptrdiff_t>(at));
                        break;
                    default:
                        line[at] = 0;
                    }
                }
            } else {
                line.resize(static_cast<std::size_t>(uniform(0, 1000)));
                // One line in four may use the full range of uint16_t, where sums of widths grow
                // large; the others stay near real pixel widths.
                const int top = uniform(0, 3) == 0 ? 65535 : 40;
                for (auto& w : line) {
                    w = static_cast<uint16_t>(uniform(0, 4) == 0 ? 0 : uniform(0, top));
                }
            }
        }
        std::string widths;
        if (structured) {
            widths = base;
            for (int damage = uniform(0, 3); damage > 0; --damage) {
                // Writes digits from 0 to 5, although the elements of Code 39 are 1 or 2 wide, so
                // widths outside the symbology occur as well.
                widths[static_cast<std::size_t>(uniform(0, static_cast<int>(widths.size()) - 1))] =
                    static_cast<char>('0' + uniform(0, 5));
            }
            if (uniform(0, 3) == 0) {
                // Moves the start pattern by two elements, the late start that some decoders
                // accept.
                widths = "12" + widths;
            }
        } else {
            widths.resize(static_cast<std::size_t>(uniform(0, 1000)));
            for (char& w : widths) {
                w = static_cast<char>('0' + uniform(0, 5));
            }
        }
        std::string hints(widths.size(), '\x06');
        for (char& h : hints) {
            const int pick = uniform(0, 9);
            // Nine hints in ten are 1, 3 or 6 and the rest lie between 1 and 255. None is 0, so
            // the hint string contains no early terminator.
            h = static_cast<char>(pick < 3 ? 1 : pick < 6 ? 3 : pick < 9 ? 6 : uniform(1, 255));
        }
        // The decoders get writable pointers, so each call works on a copy of its own and the
        // three start from the same widths.
        std::string w1 = widths;
        std::string w2 = widths;
        std::string h = hints;
        EXPECT_NO_THROW({
            symbology->DecodeWidthString(w1.data());
            symbology->DecodeWidthStringWithHints(w2.data(), h.data());
            std::string w3 = widths;
            symbology->DecodeMeasuredWidths(w3.data(), lines);
        });
        // 1000 is the size of the text buffer with its terminator, and a confidence stays within 0
        // to 100 whatever the input was.
        EXPECT_LE(symbology->GetTextLength(), 1000);
        EXPECT_GE(symbology->GetConfidence(), 0);
        EXPECT_LE(symbology->GetConfidence(), 100);
    }
}

// Turns the class number into a readable test name. The list must keep the order of
// MakeHostileClass, and googletest accepts only letters, digits and underscores here.
std::string HostileClassName(const ::testing::TestParamInfo<int>& instance) {
    static const char* const kNames[] = {"Code39", "Code39Ext", "Code39NoSS", "Code39ExtNoSS", "Code93", "Code93Ext"};
    return kNames[instance.param];
}

// The end of Range is exclusive, so the classes 0 to 5 are run. A new class needs an entry in the
// switch, in the names and in this range.
INSTANTIATE_TEST_SUITE_P(Classes, HostileMeasurements, ::testing::Range(0, 6), HostileClassName);

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
