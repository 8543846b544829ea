#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/BarWidthSamples.h"
#include "support/DibTransform.h"
#include "support/PeerReaders.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintCases.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::DibHeight;
using Solvaren::Test::DibIsDark;
using Solvaren::Test::DibWidth;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ReadRecord;
using Solvaren::Test::ZintCase;
using Solvaren::Test::ZintDib;

constexpr uint64_t kDataBar = Solvaren::kTypeGs1DataBar;

const std::vector<ZintCase>& DataBarCases() {
    static const std::vector<ZintCase> cases = Solvaren::Test::ReadZintCases("databar_cases.tsv");
    return cases;
}

const ZintCase& CaseNamed(const std::string& name) {
    for (const ZintCase& row : DataBarCases()) {
        if (row.name == name) {
            return row;
        }
    }
    throw std::runtime_error("databar_cases.tsv has no row " + name);
}

std::vector<int> Scales() {
    return Solvaren::Test::kSanitizerBuild ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
}

// zint's arguments for the row at the scale and clockwise quarter turn, and the file it writes.
std::vector<std::string> ArgsAt(const ZintCase& row, int scale, int turn, std::vector<std::string> more = {}) {
    more.push_back("--scale=" + std::to_string(scale));
    more.push_back("--rotate=" + std::to_string(turn));
    return Solvaren::Test::Joined(more, row.zintArgs);
}

std::string FileName(const ZintCase& row, int scale, int turn) {
    return "databar-" + row.name + "-s" + std::to_string(scale) + "-r" + std::to_string(turn);
}

// The bars of a single-row symbol: the longest run of identical inked lines along the bars (rows when the bars
// stand upright). across: the first inked pixel and one past the last, across the bars; along: the run's lines.
struct Bars {
    int acrossLow = 0;
    int acrossHigh = 0;
    int alongLow = 0;
    int alongHigh = 0;
};

Bars BarsOf(const std::vector<uint8_t>& dib, bool upright) {
    const int width = DibWidth(dib);
    const int height = DibHeight(dib);
    const int lines = upright ? height : width;
    const int length = upright ? width : height;
    auto line = [&](int at) {
        std::vector<bool> ink(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i) {
            ink[static_cast<std::size_t>(i)] = upright ? DibIsDark(dib, i, at) : DibIsDark(dib, at, i);
        }
        return ink;
    };
    Bars best;
    int runStart = 0;
    std::vector<bool> previous = line(0);
    for (int at = 1; at <= lines; ++at) {
        std::vector<bool> current = at < lines ? line(at) : std::vector<bool>{};
        if (current == previous) {
            continue;
        }
        const auto first = std::find(previous.begin(), previous.end(), true);
        if (first != previous.end() && at - runStart > best.alongHigh - best.alongLow) {
            const auto last = std::find(previous.rbegin(), previous.rend(), true);
            best = {static_cast<int>(first - previous.begin()), static_cast<int>(previous.rend() - last), runStart, at};
        }
        runStart = at;
        previous = std::move(current);
    }
    return best;
}

// The checks every read of a row's symbol shares: one record, the row's name and exact value, confidence 100, the
// check flag, skew 0 and an axis-aligned rectangle.
void ExpectOneRead(const ReadOutcome& outcome, const ZintCase& row) {
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const ReadRecord& r = outcome.records.front();
    EXPECT_EQ(r.name, row.expectedName);
    EXPECT_EQ(r.type, kDataBar);
    EXPECT_EQ(r.value, row.expectedValue);
    EXPECT_EQ(r.value.size(), row.expectedValue.size());
    EXPECT_EQ(r.confidence, 100);
    EXPECT_TRUE(r.checksumValid);
    EXPECT_EQ(r.skew, 0);
    const auto& c = r.corners;
    EXPECT_EQ(c[0].y, c[1].y);
    EXPECT_EQ(c[1].x, c[2].x);
    EXPECT_EQ(c[2].y, c[3].y);
    EXPECT_EQ(c[3].x, c[0].x);
}

// Each symbol at each scale and quarter turn: one result whose rectangle holds the bars' centre (the image's for
// stacked symbols); for the edges rows its sides across the bars lie within 3 modules of the symbol's ends.
TEST(DataBarReading, EveryScaleAndTurn) {
    for (const ZintCase& row : DataBarCases()) {
        for (const int scale : Scales()) {
            for (const int turn : {0, 90, 180, 270}) {
                SCOPED_TRACE(row.name + " scale " + std::to_string(scale) + " turn " + std::to_string(turn));
                const std::vector<uint8_t> dib = ZintDib(ArgsAt(row, scale, turn), FileName(row, scale, turn));
                const ReadOutcome outcome = ReadDib(dib, Parameters(kDataBar, row.orientation));
                ExpectOneRead(outcome, row);
                if (outcome.records.size() != 1) {
                    continue;
                }
                const auto& c = outcome.records.front().corners;
                const bool upright = turn == 0 || turn == 180;
                if (row.Has("stacked")) {
                    const int cx = DibWidth(dib) / 2;
                    const int cy = DibHeight(dib) / 2;
                    EXPECT_TRUE(c[0].x <= cx && cx <= c[1].x && c[0].y <= cy && cy <= c[2].y) << Describe(outcome);
                    continue;
                }
                const Bars bars = BarsOf(dib, upright);
                const int across = (bars.acrossLow + bars.acrossHigh) / 2;
                const int along = (bars.alongLow + bars.alongHigh) / 2;
                const int cx = upright ? across : along;
                const int cy = upright ? along : across;
                EXPECT_TRUE(c[0].x <= cx && cx <= c[1].x && c[0].y <= cy && cy <= c[2].y)
                    << "bars' centre (" << cx << "," << cy << ") " << Describe(outcome);
                if (row.Has("edges")) {
                    // The symbol starts with a one-module space before its first bar; a turn of 180 or 270 puts it
                    // at the far end.
                    const int module = 2 * scale;
                    const bool spaceFirst = turn == 0 || turn == 90;
                    const int symbolLow = bars.acrossLow - (spaceFirst ? module : 0);
                    const int symbolHigh = bars.acrossHigh + (spaceFirst ? 0 : module);
                    const int low = upright ? c[0].x : c[0].y;
                    const int high = upright ? c[1].x : c[2].y;
                    EXPECT_LE(std::abs(low - symbolLow), 3 * module) << low << " vs " << symbolLow;
                    EXPECT_LE(std::abs(high - symbolHigh), 3 * module) << high << " vs " << symbolHigh;
                }
            }
        }
    }
}

// zxing's DataBar text in the engine's form: no parentheses, and GS1 DataBar's implied "01" in front.
std::string ZxingValue(const Solvaren::Test::ZxingSymbol& symbol) {
    std::string value = symbol.format == "DataBar" ? "01" : "";
    for (const char c : symbol.text) {
        if (c != '(' && c != ')') {
            value += c;
        }
    }
    return value;
}

// zbarimg (its group separators removed) and libzxing give the table's value wherever they read, and each reads
// the upright symbol at scale 1.
TEST(DataBarReading, PeersAgree) {
    for (const ZintCase& row : DataBarCases()) {
        for (const int scale : Scales()) {
            for (const int turn : {0, 90, 180, 270}) {
                SCOPED_TRACE(row.name + " scale " + std::to_string(scale) + " turn " + std::to_string(turn));
                const bool mustRead = scale == 1 && turn == 0;
                const std::string path =
                    Solvaren::Test::ZintBmp(ArgsAt(row, scale, turn), FileName(row, scale, turn) + "-peer");
                if (!row.Has("nozbar")) {
                    std::string zbar = Solvaren::Test::ZbarRaw(path);
                    std::erase(zbar, '\x1d');
                    if (mustRead || !zbar.empty()) {
                        EXPECT_EQ(zbar, row.expectedValue) << "zbarimg";
                    }
                }
                if (!row.Has("nozxing")) {
                    // One symbol: libzxing 1.4 aborts when two of its passes find the same stacked symbol.
                    const auto zxing = Solvaren::Test::ZxingRead(path, "DataBar,DataBarExpanded", 1);
                    if (mustRead || !zxing.empty()) {
                        ASSERT_EQ(zxing.size(), 1u) << "libzxing";
                        EXPECT_EQ(ZxingValue(zxing.front()), row.expectedValue) << "libzxing";
                    }
                }
            }
        }
    }
}

// Orientation 1 scans rows only and 2 columns only: each reads its own turn of the symbol, not the other.
TEST(DataBarReading, OrientationChoosesTheTurn) {
    for (const ZintCase& row : DataBarCases()) {
        for (const int turn : {0, 90}) {
            const std::vector<uint8_t> dib = ZintDib(ArgsAt(row, 1, turn), FileName(row, 1, turn));
            for (const int orientation : {1, 2}) {
                SCOPED_TRACE(row.name + " turn " + std::to_string(turn) + " orientation " +
                             std::to_string(orientation));
                const bool reads = (orientation == 1) == (turn == 0);
                EXPECT_EQ(ReadDib(dib, Parameters(kDataBar, orientation)).records.size(), reads ? 1u : 0u);
            }
        }
    }
}

ReaderParameters WithInk(int inkColor) {
    ReaderParameters parameters = Parameters(kDataBar);
    parameters.InkColor = inkColor;
    return parameters;
}

// Light bars on dark read with InkColor 2 only; dark bars on light with 0 (either) and 1 only.
TEST(DataBarReading, InkColourChoosesThePolarity) {
    for (const ZintCase& row : DataBarCases()) {
        for (const bool reverse : {false, true}) {
            const std::vector<std::string> more =
                reverse ? std::vector<std::string>{"--reverse"} : std::vector<std::string>{};
            const std::vector<uint8_t> dib =
                ZintDib(ArgsAt(row, 1, 0, more), FileName(row, 1, 0) + (reverse ? "-reverse" : ""));
            for (const int ink : {0, 1, 2}) {
                SCOPED_TRACE(row.name + (reverse ? " reversed" : "") + " InkColor " + std::to_string(ink));
                const ReadOutcome outcome = ReadDib(dib, WithInk(ink));
                const bool reads = reverse ? ink == 2 : ink != 2;
                if (reads) {
                    ExpectOneRead(outcome, row);
                } else {
                    EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
                }
            }
        }
    }
}

std::vector<std::string> Values(const ReadOutcome& outcome) {
    std::vector<std::string> values;
    for (const ReadRecord& r : outcome.records) {
        values.push_back(r.value);
    }
    std::sort(values.begin(), values.end());
    return values;
}

// Two symbols side by side give two results; an area around one gives that one, in the image's coordinates.
TEST(DataBarReading, SideBySideAndArea) {
    struct Pair {
        std::string left;
        std::string right;
    };
    for (const Pair& pair : {Pair{"omni", "expanded-lot"}, Pair{"expanded-weight-date", "expanded-lot"},
                             Pair{"omni", "omni"}, Pair{"limited", "composite"}}) {
        SCOPED_TRACE(pair.left + " beside " + pair.right);
        const ZintCase& left = CaseNamed(pair.left);
        const ZintCase& right = CaseNamed(pair.right);
        const std::vector<uint8_t> leftDib = ZintDib(ArgsAt(left, 2, 0), FileName(left, 2, 0));
        const std::vector<uint8_t> rightDib = ZintDib(ArgsAt(right, 2, 0), FileName(right, 2, 0));
        const int gap = 40;
        const std::vector<uint8_t> both = Solvaren::Test::DibsSideBySide({leftDib, rightDib}, gap);
        const ReadOutcome outcome = ReadDib(both, Parameters(kDataBar));
        ASSERT_EQ(outcome.status, 0);
        std::vector<std::string> want{left.expectedValue, right.expectedValue};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Values(outcome), want) << Describe(outcome);
        // Each rectangle spans one symbol: from the space before its first bar to its last bar, within 3 modules.
        const int module = 4;
        const int start = DibWidth(leftDib) + gap;
        const Bars leftBars = BarsOf(leftDib, true);
        const Bars rightBars = BarsOf(rightDib, true);
        const auto expectSpan = [module](const ReadRecord& r, const Bars& bars, int offset) {
            EXPECT_LE(std::abs(r.corners[0].x - (offset + bars.acrossLow - module)), 3 * module);
            EXPECT_LE(std::abs(r.corners[1].x - (offset + bars.acrossHigh)), 3 * module);
        };
        for (const ReadRecord& r : outcome.records) {
            SCOPED_TRACE(Describe(outcome));
            const bool first = r.corners[0].x < DibWidth(leftDib);
            expectSpan(r, first ? leftBars : rightBars, first ? 0 : start);
        }

        ReaderParameters area = Parameters(kDataBar);
        area.Left = start - gap / 2;
        area.Top = 0;
        area.Right = DibWidth(both) - 1;
        area.Bottom = DibHeight(both) - 1;
        const ReadOutcome inside = ReadDib(both, area);
        ASSERT_EQ(inside.records.size(), 1u) << Describe(inside);
        EXPECT_EQ(inside.records.front().value, right.expectedValue);
        SCOPED_TRACE(Describe(inside));
        expectSpan(inside.records.front(), rightBars, start);
    }
}

// Every symbol twice, side by side and one above the other: two results of its value, one over each copy.
TEST(DataBarReading, TwoLikeSymbolsGiveTwoResults) {
    for (const ZintCase& row : DataBarCases()) {
        const std::vector<uint8_t> dib = ZintDib(ArgsAt(row, 1, 0), FileName(row, 1, 0));
        for (const bool sideBySide : {true, false}) {
            SCOPED_TRACE(row.name + (sideBySide ? " side by side" : " one above the other"));
            const int gap = 40;
            const std::vector<uint8_t> both = sideBySide ? Solvaren::Test::DibsSideBySide({dib, dib}, gap)
                                                         : Solvaren::Test::DibsStacked({dib, dib}, gap);
            const ReadOutcome outcome = ReadDib(both, Parameters(kDataBar, row.orientation));
            ASSERT_EQ(outcome.status, 0);
            EXPECT_EQ(Values(outcome), std::vector<std::string>(2, row.expectedValue)) << Describe(outcome);
            // Each copy's centre lies in exactly one rectangle.
            const int step = (sideBySide ? DibWidth(dib) : DibHeight(dib)) + gap;
            for (const int copy : {0, 1}) {
                const int cx = DibWidth(dib) / 2 + (sideBySide ? copy * step : 0);
                const int cy = DibHeight(dib) / 2 + (sideBySide ? 0 : copy * step);
                const auto holds = [cx, cy](const ReadRecord& r) {
                    const auto& c = r.corners;
                    return c[0].x <= cx && cx <= c[1].x && c[0].y <= cy && cy <= c[2].y;
                };
                EXPECT_EQ(std::count_if(outcome.records.begin(), outcome.records.end(), holds), 1)
                    << "copy " << copy << " " << Describe(outcome);
            }
        }
    }
}

// The symbol with the pixels of a band across its bars painted white.
std::vector<uint8_t> Painted(const std::vector<uint8_t>& dib, int from, int to) {
    return Solvaren::Test::InkDib(DibWidth(dib), DibHeight(dib), [&dib, from, to](int x, int y) {
        return (x < from || x >= to) && DibIsDark(dib, x, y);
    });
}

// With a data character painted over, the finders alone give nothing: no result and no undecoded report.
TEST(DataBarReading, PaintedDataGivesNothing) {
    struct Paint {
        std::string row;
        int fromModule;
        int toModule;
    };
    // Omni and Limited: their first character; Expanded: the character after the first finder (the check
    // character comes before it); the composite's linear part starts 4 modules in.
    for (const Paint& paint : {Paint{"omni", 2, 17}, Paint{"limited", 2, 28}, Paint{"expanded-weight-date", 34, 51},
                               Paint{"expanded-11-finders", 34, 51}, Paint{"composite", 6, 21}}) {
        for (const bool report : {false, true}) {
            SCOPED_TRACE(paint.row + (report ? " reporting undecoded" : ""));
            const ZintCase& row = CaseNamed(paint.row);
            const std::vector<uint8_t> dib = ZintDib(ArgsAt(row, 2, 0), FileName(row, 2, 0));
            ReaderParameters parameters = Parameters(kDataBar);
            parameters.ReportUndecodedBarcodes = report;
            EXPECT_EQ(ReadDib(dib, parameters).records.size(), 1u);
            const ReadOutcome outcome = ReadDib(Painted(dib, 4 * paint.fromModule, 4 * paint.toModule), parameters);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

// A symbol far out along the widest image reads where it is.
TEST(DataBarReading, SymbolAtTheFarEndOfAWideImage) {
    const ZintCase& row = CaseNamed("omni");
    const std::vector<uint8_t> dib = ZintDib(ArgsAt(row, 1, 0), FileName(row, 1, 0));
    const int x0 = 60000;
    const int y0 = 100;
    const std::vector<uint8_t> wide = Solvaren::Test::InkDib(
        65535, 300, [&dib, x0, y0](int x, int y) { return x >= x0 && DibIsDark(dib, x - x0, y - y0); });
    const ReadOutcome outcome = ReadDib(wide, Parameters(kDataBar));
    ExpectOneRead(outcome, row);
    ASSERT_EQ(outcome.records.size(), 1u);
    const auto& c = outcome.records.front().corners;
    EXPECT_LE(std::abs(c[0].x - x0), 6);
    EXPECT_LE(std::abs(c[1].x - (x0 + DibWidth(dib))), 6);
    EXPECT_TRUE(c[0].y <= y0 + 50 && y0 + 50 <= c[2].y) << Describe(outcome);
}

// Six Expanded rows of 11 finders one below another: the finder-sequence search meets the lines of all six, and
// each row gives its own text and nothing else.
TEST(DataBarReading, AColumnOfLongExpandedRows) {
    const std::string value = "019889876543210610ABCDEFGHIJKLMNOPQRST21ABCDEFGH";
    const std::vector<uint8_t> row =
        ZintDib({"-b", "31", "--notext", "-d", "[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFGH"},
                "databar-expanded-11-finders-column");
    const ReadOutcome outcome = ReadDib(Solvaren::Test::DibsStacked(std::vector(6, row), 16), Parameters(kDataBar));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(Values(outcome), std::vector<std::string>(6, value)) << Describe(outcome);
}

}} // namespace
