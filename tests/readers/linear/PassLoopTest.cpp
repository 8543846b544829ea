/*
 * Tests the loop that scans an image direction by direction and the steps it takes for a located
 * symbol: averaging parallel lines, classifying the widths, decoding them and recording a result.
 * State travels in a Reader1D (mask, results, memos), a ScanPath (corners, width text, classes)
 * and a BarList (measured widths), which the tests fill by hand, by zint renders or by the real
 * edge walks. Much of the code compares a run that may use memos with one that does not, since a
 * memo may save work but must not change results, counters or leftover fields. The memo classes
 * are also tested alone for keys, eviction and restarts.
 */
#include "readers/linear/PassLoop.h"

#include "TracePaths.h"
#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"
#include "support/Code128Corpus.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::ImageView;
using Solvaren::Test::kCode39MiddleRow;
using Solvaren::Test::kCode39Widest;
using Solvaren::Test::PathAcrossRow;
using Solvaren::Test::ZintCode39;

constexpr uint64_t kCode39 = 0x100;
constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kPatch = 0x80000;

std::string ValueOf(const Solvaren::BarcodeResult& r) {
    // Reads up to the first zero byte, so it suits values that end in one and hold none inside.
    return r.GetValue() == nullptr ? "" : std::string(reinterpret_cast<const char*>(r.GetValue()));
}

ScanPath PreparedPath(const tagBITMAP& view, const ScanParameters& params) {
    ScanPath path;
    path.PrepareScan(view, params);
    return path;
}

TEST(DetectBarcode, DirectionsByOrientationOnABlankImage) {
    struct Row {
        std::string name;
        int orientation;
        bool withResult;
        // Directions scanned in order; the last call gives the final status.
        std::vector<uint32_t> directions;
        int final;
    };
    // Orientation decides which directions follow one another: 0 takes rows and columns, 1 or 2
    // just one of them, 3 adds both diagonals. An earlier result changes only the final status,
    // from nothing found to nothing more.
    const std::vector<Row> rows{
        {"0: rows, then columns", 0, false, {0, 1}, kPassNothingFound},
        {"1: rows only", 1, false, {0}, kPassNothingFound},
        {"2: columns only", 2, false, {1}, kPassNothingFound},
        {"3: all four", 3, false, {0, 1, 2, 3}, kPassNothingFound},
        {"results found earlier", 3, true, {0, 1, 2, 3}, kPassNothingMore},
    };
    const OwnedBitmap image = BitmapFilled(64, 48, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderSettings settings;
        settings.Area = {10, 5, 50, 40};
        ScanParameters params;
        ASSERT_TRUE(params.ClipToImage(image.view, settings));
        Reader1D reader(nullptr);
        reader.Orientation = row.orientation;
        // An empty result is enough, as what counts is that the list is not empty.
        if (row.withResult) {
            reader.Results.push_back(std::make_unique<Solvaren::BarcodeResult>());
        }
        ScanPath path = PreparedPath(image.view, params);
        path.Direction = row.orientation == 2 ? 1 : 0;
        BarList bars;
        bars.Reset(params);
        // One call scans one direction. While another is left, the call itself sets path.Direction
        // to it and asks for a repeat; after the last one the direction stays. With orientation 3
        // that makes three repeats and a final status on the fourth call.
        for (std::size_t i = 0; i < row.directions.size(); ++i) {
            ASSERT_EQ(path.Direction, row.directions[i]);
            const int status = DetectBarcode(reader, image.view, path, params, bars);
            if (i + 1 < row.directions.size()) {
                ASSERT_EQ(status, kPassRepeat);
                // A new direction starts at the area's left-top corner, the falling diagonals at its right-top.
                const IntPoint corner = path.Direction == 3 ? IntPoint(50, 5) : IntPoint(10, 5);
                EXPECT_EQ(path.ScanPosition, corner);
            } else {
                EXPECT_EQ(status, row.final);
                EXPECT_EQ(path.Direction, row.directions[i]);
            }
        }
    }
}

TEST(ReadBarCode, EmptyAreaReturnsAtOnceAndKeepsTheResults) {
    struct Row {
        std::string name;
        int width;
        int height;
        IntRect area;
    };
    const std::vector<Row> rows{
        {"1 x 1 image", 1, 1, {0, 0, 0, 0}},
        {"70000 x 2 image", 70000, 2, {0, 0, 0, 0}},
        {"area ending before it starts", 40, 40, {30, 5, 10, 20}},
        {"blank image", 40, 40, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(row.width, row.height, false);
        ReaderSettings settings;
        settings.Area = row.area;
        settings.TypeMask = kCode128;
        settings.Orientation = 3;
        Reader1D reader(nullptr);
        reader.Orientation = 3;
        reader.Results.push_back(std::make_unique<Solvaren::BarcodeResult>());
        EXPECT_EQ(ReadBarCode(reader, settings, image.view), 0);
        EXPECT_EQ(reader.Results.size(), 1u);
        // The test never sets the reader's mask, so this shows that ReadBarCode takes it from the
        // settings even when there is nothing to scan.
        EXPECT_EQ(reader.TypeMask, kCode128);
    }
}

// What a read reports of its results, in order.
std::string ResultsOf(const Reader1D& reader) {
    // Name, value, confidence, corners and the overfull count go into one string, so two whole
    // reads can be compared at once and a difference shows up as text.
    std::string text;
    for (const auto& r : reader.Results) {
        text += r->GetName() + " " + ValueOf(*r) + " " + std::to_string(r->GetConfidence());
        for (const IntPoint& p : {r->GetPoint1(), r->GetPoint2(), r->GetPoint3(), r->GetPoint4()}) {
            text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        text += "\n";
    }
    return text + "overfull " + std::to_string(reader.OverfullLines);
}

// A memo that stores nothing, or stops part way at its budget, leaves the read as it was with room for everything:
// the same results and the same overfull lines. Code 39 under a Code 128 mask is classified but never decoded, so
// its averages and checks repeat on every sweep line.
TEST(ReadBarCode, MemosPastTheirBudgetReadTheSame) {
    struct Row {
        const char* name;
        // A pointer to member lets a table row name the budget it cuts, so one loop serves all of
        // them.
        std::size_t MemoBudgets::*memo;
    };
    const Row rows[] = {
        {"colour changes", &MemoBudgets::lineEdges},    {"averaged lines", &MemoBudgets::averagedLines},
        {"verifications", &MemoBudgets::verifications}, {"edge lines", &MemoBudgets::edgeLines},
        {"scan lines", &MemoBudgets::scanLines},        {"edge walks", &MemoBudgets::edgeWalks},
    };
    struct Case {
        const char* name;
        ImageView image;
        uint64_t mask;
    };
    const Case cases[] = {
        {"Code 128", Solvaren::Test::ZintImageView({"-b", "20", "--quietzones", "-d", "MEMO-128"}, "memo-budget-128"),
         kCode128},
        {"Code 39 under a Code 128 mask", ZintCode39(false, "memo-budget-39"), kCode128},
        {"Code 39, reverse", ZintCode39(true, "memo-budget-39"), kCode39 | kCode128},
    };
    const auto read = [](const Case& c, const std::optional<MemoBudgets>& budgets) {
        // The read works on a clone of the image, so all reads of a case start from the same
        // pixels whatever a read does to its bitmap.
        const std::unique_ptr<OwnedBitmap> working = BitmapClone(c.image.view);
        ReaderSettings settings;
        settings.TypeMask = c.mask;
        settings.Orientation = 3;
        Reader1D reader(nullptr);
        reader.Orientation = 3;
        reader.Memo.budgets = budgets;
        EXPECT_EQ(ReadBarCode(reader, settings, working->view), 0);
        return ResultsOf(reader);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default budgets give the reference. The read without budgets and the reads with one
        // cut budget must all match it.
        const std::string expected = read(c, MemoBudgets{});
        EXPECT_EQ(read(c, std::nullopt), expected);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // A budget of 0 leaves no room at all, and 2048 bytes can run out part way. The other
            // budgets keep their defaults, so a difference points to the memo named in the row.
            for (const std::size_t budget : {std::size_t{0}, std::size_t{2048}}) {
                SCOPED_TRACE(budget);
                MemoBudgets budgets;
                budgets.*row.memo = budget;
                EXPECT_EQ(read(c, budgets), expected);
            }
        }
    }
}

TEST(AppendUndecodedResult, CornersStartAtP4AcrossTheReadingDirection) {
    struct Row {
        std::string name;
        std::array<IntPoint, 4> corners;
        double angleRadians;
        std::array<IntPoint, 4> want;
    };
    const IntPoint a(10, 10), b(10, 60), c(40, 60), d(40, 10);
    // The corners turn as a ring, so their neighbours stay the same and only the starting point
    // changes. With P1 to P2 pointing down, a, b, c, d becomes d, a, b, c. With P1 to P2 pointing
    // right, or with a quarter turn of skew that cancels the downward direction, they stay as they
    // are.
    const std::vector<Row> rows{
        {"P1 -> P2 straight down", {a, b, c, d}, 0, {d, a, b, c}},
        {"P1 -> P2 to the right", {a, d, c, b}, 0, {a, d, c, b}},
        {"straight down, skew turns it back", {a, b, c, d}, 3.14159265359 / 2, {a, b, c, d}},
    };
    const OwnedBitmap image = BitmapFilled(8, 8, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path;
        path.Corners = row.corners;
        path.AngleRadians = row.angleRadians;
        Reader1D reader(nullptr);
        AppendUndecodedResult(reader, path);
        ASSERT_EQ(reader.Results.size(), 1u);
        Solvaren::BarcodeResult& r = *reader.Results.front();
        EXPECT_EQ(r.GetType(), 0u);
        EXPECT_EQ(r.GetName(), "");
        EXPECT_EQ(r.GetConfidence(), 30);
        EXPECT_EQ(r.GetSkewConst(), 0);
        EXPECT_EQ(r.GetPoint1(), row.want[0]);
        EXPECT_EQ(r.GetPoint2(), row.want[1]);
        EXPECT_EQ(r.GetPoint3(), row.want[2]);
        EXPECT_EQ(r.GetPoint4(), row.want[3]);
    }
}

// A path whose width text, classes and line widths describe one Patch code line.
struct PatchLine {
    ScanPath path;
    BarList bars;
};

PatchLine MakePatchLine(const std::string& text, const std::vector<std::vector<uint16_t>>& lines) {
    PatchLine line;
    ScanParameters params;
    // The text buffers get their sizes here, before SetWidthText writes into one of them, because
    // no PrepareScan runs in this helper.
    line.path.PatchText.assign(500, 0);
    line.path.WidthText.assign(1001, 0);
    line.path.SetWidthText(text.c_str());
    line.path.BarClassCount = 2;
    line.path.SpaceClassCount = 1;
    line.path.BarTypeCount = 2;
    // Four bars and three spaces make the seven elements of a Patch line. The usual widths 10, 5,
    // 4, 5, 10, 5, 4 add up to 43, which is also the distance between Start and End and between
    // the left and right corners.
    line.path.BarCount = 4;
    line.path.SpaceCount = 3;
    line.path.BarsLength = 43;
    line.path.LineSpan = 60;
    line.path.Corners = {IntPoint(10, 10), IntPoint(53, 10), IntPoint(53, 70), IntPoint(10, 70)};
    line.bars.Reset(params);
    line.bars.Start = IntPoint(10, 40);
    line.bars.End = IntPoint(53, 40);
    line.bars.EdgeVectors = lines;
    return line;
}

TEST(IsPatchcode, BarAndSpaceProportions) {
    struct Row {
        std::string name;
        std::string text;
        std::vector<std::vector<uint16_t>> lines;
        bool patch;
    };
    const std::vector<uint16_t> good{10, 5, 4, 5, 10, 5, 4};
    // Bars stand at the even places of the text, so 2111211 has bars 2, 1, 2, 1 and 2121211 has
    // three wide ones. The proportions come from the widths averaged over the lines: 4 against 6
    // is too uneven for the narrow bars, 10 against 15 for the wide ones, and a space of 17
    // exceeds 1.6 x 10 = 16.
    const std::vector<Row> rows{
        {"two wide, two narrow", "2111211", {good, good}, true},
        {"an eight-element line adds what it holds", "2111211", {good, {10, 5, 4, 5, 10, 5, 4, 9}}, true},
        {"a line of nine elements adds nothing", "2111211", {good, {90, 50, 40, 50, 90, 50, 40, 9, 9}}, true},
        {"three wide bars", "2121211", {good}, false},
        {"eight elements in the text", "21112111", {good}, false},
        {"narrow bars differ by a third", "2111211", {{10, 5, 4, 5, 10, 5, 6}}, false},
        {"wide bars differ by a third", "2111211", {{10, 5, 4, 5, 15, 5, 4}}, false},
        {"a space wider than 1.6 wide bars", "2111211", {{10, 17, 4, 5, 10, 5, 4}}, false},
        {"fewer than seven averages", "2111211", {{10, 5, 4, 5, 10, 5}}, false},
        {"no line widths", "2111211", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchLine line = MakePatchLine(row.text, row.lines);
        EXPECT_EQ(IsPatchcode(line.path, line.bars), row.patch);
    }
}

TEST(DecodePatchcode, ValueDirectionAndSkew) {
    struct Row {
        std::string name;
        std::string text;
        bool backwards;
        double angle;
        std::string value;
        int skew;
        int16_t reverse180;
    };
    // A wide bar reads as 1 and a narrow one as 0: 2111112 has bars 2, 1, 1, 2 and gives 1001.
    // Bars 2, 2, 1, 1 would give 1100, but read from right to left they give 0011.
    const std::vector<Row> rows{
        {"1010 at 90 degrees gets skew 0", "2111211", false, 90, "1010", 0, 0},
        {"1001 keeps its angle", "2111112", false, 90, "1001", 90, 0},
        {"read right to left", "2121111", true, 0, "0011", 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchLine line = MakePatchLine(row.text, {{10, 5, 4, 5, 10, 5, 4}});
        // The line widths have to agree with the text about which bars are wide, or the
        // proportions no longer fit a Patch line. The texts other than 2111211 therefore get
        // widths of their own.
        if (row.text == "2111112") {
            line.bars.EdgeVectors = {{10, 5, 4, 5, 4, 5, 10}};
        } else if (row.text == "2121111") {
            line.bars.EdgeVectors = {{10, 5, 10, 5, 4, 5, 4}};
        }
        if (row.backwards) {
            // With Start to the right of End the line was walked from right to left. The decoder
            // takes the direction from these two points and records it in Reverse180.
            std::swap(line.bars.Start, line.bars.End);
        }
        line.path.AngleDegrees = row.angle;
        line.path.ConfidenceFactor = 97;
        Reader1D reader(nullptr);
        ASSERT_EQ(DecodePatchcode(reader, line.path, line.bars), 0);
        ASSERT_EQ(reader.Results.size(), 1u);
        const Solvaren::BarcodeResult& r = *reader.Results.front();
        EXPECT_EQ(r.GetName(), "Patchcode");
        EXPECT_EQ(r.GetType(), kPatch);
        // Four digits and a closing zero byte; the length counts the zero, and the check on index
        // 4 confirms it.
        EXPECT_EQ(r.GetValueLength(), 5);
        EXPECT_EQ(ValueOf(r), row.value);
        EXPECT_EQ(r.GetValue()[4], 0);
        EXPECT_EQ(r.GetConfidence(), 97);
        EXPECT_EQ(r.GetSkewConst(), row.skew);
        EXPECT_EQ(r.GetPoint2(), IntPoint(53, 10));
        EXPECT_EQ(line.path.Reverse180, row.reverse180);
        EXPECT_STREQ(line.path.Name.data(), "Patchcode");
    }
}

TEST(ClassifyAndDecode, PatchCodesOnlyWhenTheMaskIsExactlyPatch) {
    struct Row {
        std::string name;
        uint64_t mask;
        bool patch;
    };
    // The mask has to equal the Patch bit. One more bit of any kind, even that of a
    // two-dimensional code, turns the Patch route off, although the line itself fits in all three
    // rows.
    const std::vector<Row> rows{
        {"Patch alone", kPatch, true},
        {"Patch with Code 128", kPatch | kCode128, false},
        {"Patch with QR Code", kPatch | 0x2000000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PatchLine line = MakePatchLine("2111211", {{10, 5, 4, 5, 10, 5, 4}});
        Reader1D reader(nullptr);
        reader.TypeMask = row.mask;
        const ScanParameters params;
        const int status = ClassifyAndDecode(reader, line.path, params, line.bars, true);
        EXPECT_EQ(status == 0, row.patch);
        EXPECT_EQ(reader.Results.size(), row.patch ? 1u : 0u);
        if (!row.patch) {
            // Without the Patch route the line still counts as one with two bar widths, so it gets
            // the general name and keeps its classes, and no result is added.
            EXPECT_STREQ(line.path.Name.data(), "Unknown 2-Bartype Code");
            EXPECT_EQ(line.path.BarTypeCount, 2);
        }
    }
}

// A path of Code 128 "HELLO123" widths, read left to right on a level row.
ScanPath Code128TextPath(const std::string& widths) {
    ScanPath path;
    path.WidthText.assign(1001, 0);
    path.SetWidthText(widths.c_str());
    // P1 to P2 runs from (10, 10) to (200, 10), level and to the right, so forward text needs no
    // reversal.
    path.Corners = {IntPoint(10, 10), IntPoint(200, 10), IntPoint(200, 60), IntPoint(10, 60)};
    return path;
}

TEST(DecodeWidthText, DirectionMaskAndConfidence) {
    const std::string widths = Solvaren::Test::Code128WidthsOf("HELLO123");
    std::string reversed(widths.rbegin(), widths.rend());
    struct Row {
        std::string name;
        std::string text;
        bool forward;
        uint64_t mask;
        uint16_t factor;
        bool decoded;
    };
    // Reversed text decodes when it is read backward, since both turns cancel out. The Code 39 row
    // fails because the mask leaves out the one code the widths belong to, and empty text has
    // nothing to match.
    const std::vector<Row> rows{
        {"forward text read forward", widths, true, kCode128, 100, true},
        {"reversed text read backward", reversed, false, kCode128, 100, true},
        {"scaled by the confidence factor", widths, true, kCode128, 80, true},
        {"two-width mask skips Code 128", widths, true, kCode39, 100, false},
        {"empty text", "", true, kCode128, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = Code128TextPath(row.text);
        path.ConfidenceFactor = row.factor;
        Reader1D reader(nullptr);
        reader.TypeMask = row.mask;
        const int multi = DecodeMultiWidth(reader, path, {}, row.forward);
        const int two = DecodeTwoWidth(reader, path, {}, row.forward);
        // The two-width decoder gives nothing in any row, so a result in the list can only come
        // from the multi-width call before it.
        EXPECT_EQ(two, kPassNotDecoded);
        EXPECT_EQ(multi == 0, row.decoded);
        ASSERT_EQ(reader.Results.size(), row.decoded ? 1u : 0u);
        if (row.decoded) {
            const Solvaren::BarcodeResult& r = *reader.Results.front();
            EXPECT_EQ(ValueOf(r), "HELLO123");
            // The decoder's confidence of 100 is scaled by the path's factor in percent: a factor
            // of 80 gives 80.
            EXPECT_EQ(r.GetConfidence(), 100 * row.factor / 100);
            EXPECT_EQ(r.GetPoint1(), IntPoint(10, 10));
        }
    }
}

// Each classification reads its own path's angle, whatever the one before read: a level path and one turned half
// round, one after the other on one reader, each decode the text in their own direction.
TEST(ClassifyAndDecode, EachClassificationReadsItsOwnAngle) {
    const std::string widths = Solvaren::Test::Code128WidthsOf("HELLO123");
    const std::string reversed(widths.rbegin(), widths.rend());
    const std::array<IntPoint, 4> level{IntPoint(10, 10), IntPoint(200, 10), IntPoint(200, 60), IntPoint(10, 60)};
    // The corners are moved on by two places, so P1 is the bottom right and P1 to P2 runs left. A
    // walk along this path meets the bars in reverse, which is why its rows carry the reversed
    // text.
    const std::array<IntPoint, 4> turned{level[2], level[3], level[0], level[1]};
    struct Row {
        std::string name;
        std::array<IntPoint, 4> corners;
        std::string text;
        uint64_t mask;
        bool decoded;
        IntPoint first;
    };
    // Level and turned paths alternate, and a failure stands in the middle, because an angle kept
    // from the row before would make the next one read in the wrong direction.
    const std::vector<Row> rows{
        {"level path", level, widths, kCode128, true, level[0]},
        {"turned path after it", turned, reversed, kCode128, true, turned[0]},
        {"a failing classification", level, widths, kCode39, false, {}},
        {"turned path after the failure", turned, reversed, kCode128, true, turned[0]},
        {"level path again", level, widths, kCode128, true, level[0]},
    };
    Reader1D reader(nullptr);
    const ScanParameters params;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanPath path = Code128TextPath(row.text);
        path.Corners = row.corners;
        // The path has not been classified, so the counts are set here: four bar widths, as Code
        // 128 uses.
        path.BarTypeCount = 4;
        path.BarClassCount = path.SpaceClassCount = 1;
        BarList bars;
        reader.TypeMask = row.mask;
        // The same reader serves all rows, and that is the point of the test. Only its results are
        // cleared, so the size check below speaks for the current row alone.
        reader.Results.clear();
        EXPECT_EQ(ClassifyAndDecode(reader, path, params, bars, true) == 0, row.decoded);
        ASSERT_EQ(reader.Results.size(), row.decoded ? 1u : 0u);
        if (row.decoded) {
            EXPECT_EQ(ValueOf(*reader.Results.front()), "HELLO123");
            EXPECT_EQ(reader.Results.front()->GetPoint1(), row.first);
        }
    }
}

// A decode that failed is not tried again for the same record, and what it would have given is what it gives:
// the same text fails again, a text under another mask or with other lines is decoded afresh, and a text that
// decodes does so every time.
TEST(DecodeWidthText, RepeatedTextsDecodeAsTheFirstTime) {
    const std::string widths = Solvaren::Test::Code128WidthsOf("HELLO123");
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128 | kCode39;
    const Solvaren::MeasuredLines lines{{1, 2, 3}};
    struct Step {
        std::string name;
        uint64_t mask;
        bool withLines;
        bool decoded;
    };
    // The order matters. Code 39 fails and is repeated, then comes the same text with lines, then
    // Code 128, where the earlier failure under another mask must not block the decode. The last
    // step asks for the first failure again after two successes.
    const std::vector<Step> steps{
        {"Code 39 alone fails", kCode39, false, false},
        {"again fails", kCode39, false, false},
        {"with lines fails", kCode39, true, false},
        {"Code 128 decodes", kCode128, false, true},
        {"and decodes again", kCode128, false, true},
        {"Code 39 still fails", kCode39, false, false},
    };
    // Results are never cleared here, so the list has to grow by one for a decoded step and stay
    // as it is for a failed one; it ends at two.
    std::size_t results = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ScanPath path = Code128TextPath(widths);
        const int status = DecodeWidthText(reader, path, step.mask, widths.c_str(), "",
                                           step.withLines ? lines : Solvaren::MeasuredLines{}, true);
        EXPECT_EQ(status == 0, step.decoded);
        results += step.decoded ? 1 : 0;
        ASSERT_EQ(reader.Results.size(), results);
    }
}

// The failures kept: a record counts as met only with every part equal; the least recently met gives way; a record
// past the byte limit is not kept.
TEST(FailedWidthDecodes, KeysRecencyAndLimit) {
    const auto record = [](const std::string& widths, const std::string& hints, Solvaren::MeasuredLines lines) {
        WidthStringRecord r;
        r.widths = widths;
        r.hints = hints;
        r.lines = std::move(lines);
        return r;
    };
    // Mask, widths, hints and lines together make up the key. The rows below change one part at a
    // time, the last one only by an extra empty line.
    const WidthStringRecord kept = record("1121", "0011", {{4, 5}, {6}});
    FailedWidthDecodes memo;
    memo.Add(7, kept);
    struct Row {
        std::string name;
        uint64_t mask;
        WidthStringRecord r;
        bool met;
    };
    const std::vector<Row> rows{
        {"the same", 7, kept, true},
        {"another mask", 6, kept, false},
        {"other widths", 7, record("1122", "0011", {{4, 5}, {6}}), false},
        {"other hints", 7, record("1121", "0012", {{4, 5}, {6}}), false},
        {"no hints", 7, record("1121", "", {{4, 5}, {6}}), false},
        {"another line value", 7, record("1121", "0011", {{4, 5}, {7}}), false},
        {"a line more", 7, record("1121", "0011", {{4, 5}, {6}, {}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(memo.Contains(row.mask, row.r), row.met);
    }

    // Filled up with others, then met again: the first of the others gives way to one more.
    for (std::size_t i = 1; i < FailedWidthDecodes::kEntries; ++i) {
        memo.Add(100 + i, kept);
    }
    // This lookup is needed for the checks after it: being met makes mask 7 the most recent entry
    // and leaves 101 as the oldest. Adding 200 then pushes out 101, while 7 and 102 stay.
    EXPECT_TRUE(memo.Contains(7, kept));
    memo.Add(200, kept);
    EXPECT_TRUE(memo.Contains(7, kept));
    EXPECT_FALSE(memo.Contains(101, kept));
    EXPECT_TRUE(memo.Contains(102, kept));
    EXPECT_TRUE(memo.Contains(200, kept));

    // The line values alone take up the whole byte limit, so the single character in widths puts
    // the record over it. The next record has empty strings and sits exactly on the limit, which
    // is still allowed.
    const WidthStringRecord large =
        record("1", "", {std::vector<uint16_t>(FailedWidthDecodes::kMaxEntryBytes / sizeof(uint16_t))});
    memo.Add(300, large);
    EXPECT_FALSE(memo.Contains(300, large));
    const WidthStringRecord fits =
        record("", "", {std::vector<uint16_t>(FailedWidthDecodes::kMaxEntryBytes / sizeof(uint16_t))});
    memo.Add(300, fits);
    EXPECT_TRUE(memo.Contains(300, fits));

    memo.Clear();
    EXPECT_FALSE(memo.Contains(7, kept));
}

// A nonzero stamp names the lines it came with: entries of one stamp share a kept copy, a record of another stamp (or
// none) is compared value by value, and the copy stays while any entry that shares it does.
TEST(FailedWidthDecodes, StampedLinesAreSharedAndKept) {
    const auto record = [](const std::string& widths, uint64_t stamp, Solvaren::MeasuredLines lines) {
        WidthStringRecord r;
        r.widths = widths;
        r.lines = std::move(lines);
        r.linesStamp = stamp;
        return r;
    };
    const Solvaren::MeasuredLines a{{4, 5}, {6}};
    const Solvaren::MeasuredLines b{{4, 5}, {7}};
    FailedWidthDecodes memo;
    // Two texts share the lines of stamp 5, and the third is stored with stamp 0, so its lines
    // belong to no stamp.
    memo.Add(7, record("1121", 5, a));
    memo.Add(7, record("1122", 5, a));
    memo.Add(7, record("2211", 0, b));
    struct Row {
        std::string name;
        WidthStringRecord r;
        bool met;
    };
    // A stamp that matches stands for the same lines; any other stamp, or none, falls back to
    // comparing values. That is why stamp 6 is met with the lines of a but not with those of b.
    const std::vector<Row> rows{
        {"first text, its stamp", record("1121", 5, a), true},
        {"second text, its stamp", record("1122", 5, a), true},
        {"another stamp, the same lines", record("1121", 6, a), true},
        {"no stamp, the same lines", record("1122", 0, a), true},
        {"another stamp, other lines", record("1121", 6, b), false},
        {"unstamped lines kept by value", record("2211", 9, b), true},
        {"unstamped lines, other values", record("2211", 0, a), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(memo.Contains(7, row.r), row.met);
    }

    // The first text gives way first; the second still holds the lines they shared, while others of new stamps
    // fill the room given back.
    EXPECT_TRUE(memo.Contains(7, record("1122", 5, a)));
    // After this lookup and the one before it, the entry for 1121 is the one met least recently.
    EXPECT_TRUE(memo.Contains(7, record("2211", 0, b)));
    // Three entries are already there, so adding kEntries - 3 more fills the memo exactly. The
    // entry under mask 300 then pushes out 1121.
    for (std::size_t i = 3; i < FailedWidthDecodes::kEntries; ++i) {
        memo.Add(100 + i, record("3", 0, b));
    }
    memo.Add(300, record("4", 10, b));
    EXPECT_FALSE(memo.Contains(7, record("1121", 5, a)));
    EXPECT_TRUE(memo.Contains(7, record("1122", 5, a)));
    // Stamp 11 was never stored, so this is compared by value and shows that the lines of stamp 5
    // are still there after the first entry that used them has gone.
    EXPECT_TRUE(memo.Contains(7, record("1122", 11, a)));
    EXPECT_TRUE(memo.Contains(300, record("4", 10, b)));
    EXPECT_TRUE(memo.Contains(300, record("4", 12, b)));

    memo.Clear();
    memo.Add(7, record("5", 13, b));
    // Without a stamp the lookup has to compare values, so it checks that the memo holds the lines
    // of b again after Clear.
    EXPECT_TRUE(memo.Contains(7, record("5", 0, b)));
    EXPECT_FALSE(memo.Contains(7, record("1122", 5, a)));
}

// Stored lines come back as stored across the memo's blocks and its growth; a memo at its budget starts afresh and
// fills its kept blocks again; a cleared one gives nothing.
TEST(ScanLineMemo, LinesComeBackAcrossBlocksAndRestarts) {
    const auto line = [](int walk, int i) {
        ScanLineRuns r;
        // The counts run through 1 to kCapacity and start over, so short and full records are both
        // stored. The values depend on walk and i, which makes a record returned for the wrong key
        // stand out; the largest i of 2999 gives 20993 plus a little, well within 16 bits.
        r.count = static_cast<uint8_t>(1 + i % ScanLineRuns::kCapacity);
        for (std::size_t k = 0; k < r.count; ++k) {
            r.runs[k] = static_cast<uint16_t>(i * 7 + walk + static_cast<int>(k));
        }
        // A negative y checks that the sign comes back, and placed is false for one line in five,
        // so both values occur.
        r.barsStartX = i;
        r.barsStartY = -i;
        r.endX = walk;
        r.endY = i / 3;
        r.placed = i % 5 != 0;
        return r;
    };
    const auto same = [](const ScanLineRuns* found, const ScanLineRuns& expected) {
        return found != nullptr && found->runs == expected.runs && found->count == expected.count &&
               found->barsStartX == expected.barsStartX && found->barsStartY == expected.barsStartY &&
               found->endX == expected.endX && found->endY == expected.endY && found->placed == expected.placed;
    };
    struct Row {
        const char* name;
        std::size_t budget;
        int lines;
        bool restarts;
    };
    // Each line is stored for two walks, so the rows store 200, 6000 and 3000 records. The last
    // row has 65536 bytes for its 3000, which is too little, and so the memo has to start afresh
    // on the way.
    const std::vector<Row> rows{
        {"one block", 1 << 20, 100, false},
        {"many blocks", 1 << 24, 3000, false},
        {"restarted at the budget", 64 << 10, 1500, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScanLineMemo memo;
        memo.Enable(row.budget);
        // The second round runs after Clear on the same memo, so it fills the blocks that the
        // first round left behind.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < row.lines; ++i) {
                for (int walk = 0; walk < 2; ++walk) {
                    memo.Store(walk, i, 2 * i, line(walk, i));
                }
            }
            int kept = 0;
            for (int i = 0; i < row.lines; ++i) {
                for (int walk = 0; walk < 2; ++walk) {
                    const ScanLineRuns* found = memo.Find(walk, i, 2 * i);
                    if (found != nullptr) {
                        // A record may be gone after a restart, but one that is found must be
                        // complete and belong to its key.
                        ASSERT_TRUE(same(found, line(walk, i))) << i;
                        ++kept;
                    }
                }
            }
            if (row.restarts) {
                EXPECT_LT(kept, 2 * row.lines);
                // A restart drops the oldest records, so the first one stored is gone, while the
                // last one stored must still be there.
                EXPECT_EQ(memo.Find(0, 0, 0), nullptr);
                EXPECT_NE(memo.Find(1, row.lines - 1, 2 * (row.lines - 1)), nullptr);
            } else {
                EXPECT_EQ(kept, 2 * row.lines);
            }
            EXPECT_EQ(memo.Find(2, 0, 0), nullptr);
            EXPECT_EQ(memo.Find(0, 1, 1), nullptr);
            memo.Clear();
            EXPECT_EQ(memo.Find(1, row.lines - 1, 2 * (row.lines - 1)), nullptr);
        }
        memo.Disable();
        EXPECT_EQ(memo.Find(0, 0, 0), nullptr);
    }
}

// The Code 39 symbol located as the row detector and DetCoord leave it.
struct LocatedCode39 {
    ImageView image;
    ScanParameters params;
    // Null until Locate has run; callers stop on a fatal failure before they use it.
    std::unique_ptr<ScanPath> path;
    BarList bars;
};

// Places the path across row y of the view and runs the edge walks over its bars, widest the widest element.
void LocateOnRow(const tagBITMAP& view, const Reader1D& reader, int y, uint16_t widest, ScanParameters& params,
                 std::unique_ptr<ScanPath>& path, BarList& bars) {
    // An ASSERT leaves only this function, not the test that called it. Callers therefore check
    // HasFatalFailure before they touch the path.
    ASSERT_TRUE(params.ClipToImage(view, ReaderSettings()));
    path = PathAcrossRow(reader, view, params, y, 0, view.bmWidth - 1, widest);
    ASSERT_NE(path, nullptr);
    // Both floors are set to twice the widest element, so an element of the symbol itself stays
    // below them.
    path->BarLimitFloor = static_cast<uint16_t>(2 * widest);
    path->SpaceLimitFloor = static_cast<uint16_t>(2 * widest);
    bars.Reset(params);
    // The edge walks come first and DetCoord after them, on the same path. Only the rejection
    // status -17 counts as a failure of the walks; other values pass.
    const int edges = reader.DetEdgeCoords(view, *path, params, bars);
    ASSERT_NE(edges, -17);
    ASSERT_EQ(reader.DetCoord(view, *path, params), 0);
}

void Locate(LocatedCode39& c, const Reader1D& reader) {
    LocateOnRow(c.image.view, reader, kCode39MiddleRow, kCode39Widest, c.params, c.path, c.bars);
}

TEST(AverageScanLines, DecodesZintCode39AndRestoresThePath) {
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "--reverse" : "dark bars");
        LocatedCode39 c{ZintCode39(reverse, "average-code39"), {}, nullptr, {}};
        Reader1D reader(nullptr);
        reader.TypeMask = kCode39;
        Locate(c, reader);
        if (HasFatalFailure()) {
            return;
        }
        // Averaging moves the line across the symbol and works with these fields. The copies show
        // that they are put back afterwards, so the caller can go on from the located position.
        const std::array<IntPoint, 4> corners = c.path->Corners;
        const IntPoint start = c.bars.Start;
        const uint16_t floor = c.path->BarLimitFloor;
        EXPECT_EQ(AverageScanLines(reader, c.image.view, *c.path, c.params, c.bars, 20), kPassDeciphered);
        ASSERT_EQ(reader.Results.size(), 1u);
        EXPECT_EQ(ValueOf(*reader.Results.front()), "CODE39TEST");
        EXPECT_EQ(c.path->Corners, corners);
        EXPECT_EQ(c.bars.Start, start);
        EXPECT_EQ(c.path->BarLimitFloor, floor);
        // The merged widths stay: 10 characters of 10 elements, less the last gap.
        EXPECT_EQ(c.bars.ElementCount, 10 * 12 - 1);
        // Lines that end more than 10 pixels from where the corners say are left out.
        EXPECT_GE(c.bars.EdgeVectors.size(), 16u);
        EXPECT_LE(c.bars.EdgeVectors.size(), 20u);
    }
}

void ExpectSameAverage(const ScanPath& a, const BarList& ab, const ScanPath& b, const BarList& bb) {
    // One check per field, and none of them stops the function, so a failure names the fields that
    // differ. The text checks look no further than the zero byte.
    EXPECT_EQ(a.BarCount, b.BarCount);
    EXPECT_EQ(a.SpaceCount, b.SpaceCount);
    EXPECT_EQ(a.BarWidthSum, b.BarWidthSum);
    EXPECT_EQ(a.SpaceWidthSum, b.SpaceWidthSum);
    EXPECT_EQ(a.BarWidthLimit, b.BarWidthLimit);
    EXPECT_EQ(a.SpaceWidthLimit, b.SpaceWidthLimit);
    EXPECT_EQ(a.BarTypeCount, b.BarTypeCount);
    EXPECT_EQ(a.BarClassCount, b.BarClassCount);
    EXPECT_EQ(a.SpaceClassCount, b.SpaceClassCount);
    EXPECT_EQ(a.BarThresholds, b.BarThresholds);
    EXPECT_EQ(a.SpaceThresholds, b.SpaceThresholds);
    EXPECT_EQ(a.TypeBit, b.TypeBit);
    EXPECT_STREQ(a.Name.data(), b.Name.data());
    EXPECT_STREQ(a.WidthText.data(), b.WidthText.data());
    EXPECT_EQ(a.Corners, b.Corners);
    EXPECT_EQ(a.AltCorners, b.AltCorners);
    EXPECT_EQ(a.BarsStart, b.BarsStart);
    EXPECT_EQ(a.BarsEnd, b.BarsEnd);
    EXPECT_EQ(a.Flags, b.Flags);
    EXPECT_EQ(a.MaxBarWidth, b.MaxBarWidth);
    EXPECT_EQ(a.MaxSpaceWidth, b.MaxSpaceWidth);
    EXPECT_EQ(a.BarLimitFloor, b.BarLimitFloor);
    EXPECT_EQ(a.SpaceLimitFloor, b.SpaceLimitFloor);
    EXPECT_EQ(ab.Start, bb.Start);
    EXPECT_EQ(ab.End, bb.End);
    EXPECT_EQ(ab.Length, bb.Length);
    EXPECT_EQ(ab.Extent, bb.Extent);
    EXPECT_EQ(ab.ElementCount, bb.ElementCount);
    EXPECT_EQ(ab.MinBar, bb.MinBar);
    EXPECT_EQ(ab.MaxBar, bb.MaxBar);
    EXPECT_EQ(ab.MinSpace, bb.MinSpace);
    EXPECT_EQ(ab.MaxSpace, bb.MaxSpace);
    EXPECT_EQ(ab.Widths, bb.Widths);
    EXPECT_EQ(ab.EdgeVectors, bb.EdgeVectors);
    EXPECT_EQ(ab.BarWidthHistogram, bb.BarWidthHistogram);
    EXPECT_EQ(ab.SpaceWidthHistogram, bb.SpaceWidthHistogram);
}

// Whole states, by the defaulted comparisons that no new field escapes; the path's own lists by what they hold,
// since two paths never share them.
void ExpectSameState(ScanPath& a, const BarList& ab, ScanPath& b, const BarList& bb) {
    // The lists are held by pointer, and comparing the paths with them in place would compare
    // addresses, which always differ. They are taken out first, compared by content, and put back
    // at the end, so both paths leave as they came.
    std::vector<std::unique_ptr<BarList>> aLists = std::exchange(a.BarLists, {});
    std::vector<std::unique_ptr<BarList>> bLists = std::exchange(b.BarLists, {});
    EXPECT_TRUE(a == b) << "the paths differ";
    EXPECT_TRUE(ab == bb) << "the lists differ";
    EXPECT_TRUE(std::ranges::equal(aLists, bLists, [](const auto& x, const auto& y) {
        // Two filled entries are compared by what they point to. If one is null, comparing the
        // pointers is right: it is true only when both are null.
        return x != nullptr && y != nullptr ? *x == *y : x == y;
    })) << "the paths' own lists differ";
    a.BarLists = std::move(aLists);
    b.BarLists = std::move(bLists);
}

// The widest run of either colour on row y between its first and last ink pixel.
uint16_t WidestRunOnRow(const tagBITMAP& view, int y) {
    const IntRect block = Solvaren::Test::InkBlock(view, y, 0, view.bmWidth - 1);
    uint16_t widest = 0;
    uint16_t run = 0;
    for (int x = block.left; x <= block.right; ++x) {
        // The run grows while the colour stays the same and starts again at 1 when it changes.
        // Ink, ink, space, ink gives 1, 2, 1, 1 and a widest run of 2. The test for the left edge
        // comes first, so the first pixel is never compared with one outside the block.
        run = x > block.left && BitmapIsInk(view, x, y) == BitmapIsInk(view, x - 1, y) ? run + 1 : 1;
        widest = std::max(widest, run);
    }
    return widest;
}

// An ink speck in the middle of every space at least 4 pixels wide, on rows 0..rows-1 of bars that run the full
// height: lines across them measure two more elements per such space.
void SpeckTheWideSpaces(tagBITMAP& view, int rows) {
    const int y = kCode39MiddleRow;
    const IntRect block = Solvaren::Test::InkBlock(view, y, 0, view.bmWidth - 1);
    // -1 means that no space is open. The start is kept through the whole space and cleared at the
    // next ink pixel.
    int spaceStart = -1;
    for (int x = block.left; x <= block.right; ++x) {
        if (!BitmapIsInk(view, x, y)) {
            spaceStart = spaceStart < 0 ? x : spaceStart;
            continue;
        }
        // x is the first ink pixel after the space, so x - spaceStart is its width. For a space
        // from 12 to 17 and ink at 18, the speck goes to 12 + 6 / 2 = 15 and leaves spaces of 3
        // and 2 pixels beside it.
        if (spaceStart >= 0 && x - spaceStart >= 4) {
            for (int row = 0; row < rows; ++row) {
                Solvaren::Test::SetInk(view, spaceStart + (x - spaceStart) / 2, row, true);
            }
        }
        spaceStart = -1;
    }
}

// Averaged lines that were classified but not decoded (each symbol under a mask that does not read it) are looked
// up the second time; the lookup leaves what a fresh average leaves, whatever an earlier candidate left in the
// fields the average reads or writes.
TEST(AverageScanLines, LookedUpAverageLeavesWhatAFreshOneLeaves) {
    struct Symbol {
        const char* name;
        const char* file;
        std::vector<std::string> zint;
        // Classifies the bars and reads nothing from them.
        uint64_t mask;
        // Rows specked from the top (SpeckTheWideSpaces).
        int speckedRows;
    };
    const Symbol symbols[] = {
        {"Code 39", "memo-code39", {"-b", "8", "--quietzones", "-d", "CODE39TEST"}, kCode128, 0},
        {"Code 128", "memo-code128", {"-b", "20", "--quietzones", "-d", "Average-128"}, kCode39, 0},
        {"EAN-13", "memo-ean13", {"-b", "13", "--quietzones", "-d", "590123412345"}, kCode128, 0},
        {"interleaved 2 of 5", "memo-i2of5", {"-b", "3", "--quietzones", "-d", "1234567890"}, kCode39, 0},
        {"Code 39 specked in its top quarter",
         "memo-code39-specked",
         {"-b", "8", "--quietzones", "-d", "CODE39TEST"},
         kCode128,
         25},
    };
    struct Before {
        const char* name;
        // The changes are lambdas without captures, which convert to a plain function pointer.
        void (*apply)(ScanPath&, BarList&);
        // The fields are part of the key: the stored average saw them too. Others are left by a candidate the
        // stored average never met.
        bool keyed;
    };
    // The changes without a key must make no difference, because the average sets those fields
    // itself. The last two belong to the key. A clean Code 39 line has 119 elements and fits into
    // 130, but six split spaces already bring it to 119 + 12 = 131, so specked lines overflow.
    const Before befores[] = {
        {"as located", [](ScanPath&, BarList&) {}, false},
        {"an earlier candidate's name, sums, widths and text",
         [](ScanPath& path, BarList& bars) {
             path.SetWidthText("1211");
             std::strcpy(path.Name.data(), "Earlier");
             path.TypeBit = 8;
             path.BarCount = 3;
             path.SpaceCount = 4;
             path.BarWidthSum = 7;
             path.SpaceWidthSum = 9;
             path.BarWidthLimit = 4;
             bars.Length = 5;
             bars.ElementCount = 2;
             std::fill(bars.Widths.begin(), bars.Widths.end(), uint16_t{7});
             bars.EdgeVectors = {{1, 2}};
             bars.BarWidthHistogram = {1, 2};
             bars.SpaceWidthHistogram = {3};
         },
         false},
        {"an earlier classification",
         [](ScanPath& path, BarList&) {
             path.BarTypeCount = 3;
             path.BarClassCount = path.SpaceClassCount = 3;
             path.BarThresholds = {2, 4, 6};
             path.SpaceThresholds = {3, 5, 7};
         },
         false},
        // The walks carry the extent from line to line.
        {"an earlier line's extent", [](ScanPath&, BarList& bars) { bars.Extent = 1; }, true},
        // Room for the clean lines of every symbol here, not for the specked ones.
        {"a list of 130 elements", [](ScanPath&, BarList& bars) { bars.Capacity = 130; }, true},
    };
    int64_t overfull = 0;
    for (const Symbol& symbol : symbols) {
        SCOPED_TRACE(symbol.name);
        ImageView image = Solvaren::Test::ZintImageView(symbol.zint, symbol.file);
        SpeckTheWideSpaces(image.view, symbol.speckedRows);
        const tagBITMAP& view = image.view;
        const int y = kCode39MiddleRow;
        const uint16_t widest = WidestRunOnRow(view, y);
        for (const Before& before : befores) {
            SCOPED_TRACE(before.name);
            ScanParameters freshParams;
            std::unique_ptr<ScanPath> fresh;
            BarList freshBars;
            Reader1D plain(nullptr);
            plain.TypeMask = symbol.mask;
            LocateOnRow(view, plain, y, widest, freshParams, fresh, freshBars);
            if (HasFatalFailure()) {
                return;
            }
            before.apply(*fresh, freshBars);
            // This reader has no memo budgets, so the average is measured line by line. Its path
            // and lists are the reference for the looked-up one.
            ASSERT_EQ(AverageScanLines(plain, view, *fresh, freshParams, freshBars, 20), kPassNothingFound);
            overfull += plain.OverfullLines;

            ScanParameters params;
            std::unique_ptr<ScanPath> path;
            BarList bars;
            Reader1D memoised(nullptr);
            memoised.TypeMask = symbol.mask;
            // The budgets are put in place before Enable, so that the memos have room to store
            // what the first average yields.
            memoised.Memo.budgets.emplace();
            memoised.Memo.Enable(view);
            LocateOnRow(view, memoised, y, widest, params, path, bars);
            // A change that is part of the key has to be there when the average is stored as well,
            // or the second call would look for a key that was never kept.
            if (before.keyed) {
                before.apply(*path, bars);
            }
            ASSERT_EQ(AverageScanLines(memoised, view, *path, params, bars, 20), kPassNothingFound);
            // The list is replaced and the symbol located again, so nothing the first average left
            // behind can pass for the work of the lookup.
            bars = BarList();
            LocateOnRow(view, memoised, y, widest, params, path, bars);
            before.apply(*path, bars);
            const auto kept = [&](bool fromSecond) {
                // The key is built from the same mask and line count as the call below, after the
                // change has been applied. Both values of fromSecond are tried, as either may have
                // been stored.
                const AveragedLinesKey key(view, *path, bars, params, symbol.mask, 20, fromSecond);
                return memoised.Memo.averagedLines.Find(key) != nullptr;
            };
            // Without this check a missed lookup would go unnoticed: the second call would measure
            // again and agree with the reference for the wrong reason.
            ASSERT_TRUE(kept(false) || kept(true));
            const int64_t overfullBefore = memoised.OverfullLines;
            ASSERT_EQ(AverageScanLines(memoised, view, *path, params, bars, 20), kPassNothingFound);
            // The fields by name first, for the message.
            ExpectSameAverage(*fresh, freshBars, *path, bars);
            ExpectSameState(*fresh, freshBars, *path, bars);
            // A lookup measures no lines, yet it has to add the overfull lines of the stored
            // average to the counter, as many as the fresh one counted. The difference is used
            // because the first average has already added its own.
            EXPECT_EQ(memoised.OverfullLines - overfullBefore, plain.OverfullLines);
            EXPECT_TRUE(memoised.Results.empty());
        }
    }
    // Some averages overflow lines, so the count the lookup adds is checked too.
    EXPECT_GT(overfull, 0);
}

TEST(ReadSingleBarcode, ParallelLinesDecodeZintCode39) {
    LocatedCode39 c{ZintCode39(false, "single-code39"), {}, nullptr, {}};
    Reader1D reader(nullptr);
    reader.TypeMask = kCode39;
    Locate(c, reader);
    if (HasFatalFailure()) {
        return;
    }
    const uint32_t direction = c.path->Direction;
    EXPECT_EQ(ReadSingleBarcode(reader, c.image.view, *c.path, c.params, c.bars), kPassDeciphered);
    ASSERT_EQ(reader.Results.size(), 1u);
    EXPECT_EQ(ValueOf(*reader.Results.front()), "CODE39TEST");
    // The read must leave the scan direction as it found it, since the loop around it picks the
    // next direction from this field.
    EXPECT_EQ(c.path->Direction, direction);
}

TEST(ReadSingleBarcode, NothingDecodedNamesTheBarcodeUnknown) {
    LocatedCode39 c{ZintCode39(false, "unknown-code39"), {}, nullptr, {}};
    Reader1D reader(nullptr);
    // The bars are there but the mask reads only Code 128. So the symbol is found and not decoded,
    // which has a status of its own, apart from nothing found.
    reader.TypeMask = kCode128;
    Locate(c, reader);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(ReadSingleBarcode(reader, c.image.view, *c.path, c.params, c.bars), kPassFoundNotDecoded);
    EXPECT_TRUE(reader.Results.empty());
    // The classification may have set a name and a type on the way; after a failed read these
    // fixed values stand in their place.
    EXPECT_STREQ(c.path->Name.data(), "Unknown barcode");
    EXPECT_STREQ(c.path->PatchText.data(), "?");
    EXPECT_EQ(c.path->TypeBit, 0u);
}

// Lines of 1100 one-pixel elements merge into a sequence that stops one short of the capacity, and the
// width text built from it stays inside its buffer (the sanitizer build checks the writes).
TEST(AverageScanLines, MergeStopsAtTheCapacity) {
    const int elements = 1101;
    OwnedBitmap image = BitmapFilled(elements + 40, 30, false);
    for (int y = 5; y < 25; ++y) {
        // Bars stand on every second pixel from 20 to 1120, each one pixel wide, so the elements
        // alternate bar and space without a break.
        for (int x = 20; x < 20 + elements; x += 2) {
            Solvaren::Test::SetInk(image, x, y, true);
        }
    }
    ScanParameters params;
    ASSERT_TRUE(params.ClipToImage(image.view, ReaderSettings()));
    Reader1D reader(nullptr);
    reader.TypeMask = kCode128;
    ScanPath path = PreparedPath(image.view, params);
    path.DirectionChains[ScanPath::kForwardChain].fill(kEast);
    path.DirectionChains[ScanPath::kReverseChain].fill(kWest);
    const int right = 20 + elements;
    // The left and right corners lie on the blank pixels next to the bars, 19 and 1121, so a walk
    // enters the first bar from outside and can see the last one end.
    path.Corners = {IntPoint(19, 5), IntPoint(right, 5), IntPoint(right, 24), IntPoint(19, 24)};
    path.AltCorners = path.Corners;
    // The walk may measure more elements than the merge keeps.
    ScanParameters wide = params;
    // The wider capacity goes only into the list's Reset, while the average still gets the
    // unchanged params. The walk can then deliver all elements of a line, and it is the merge that
    // has to stop.
    wide.BarListCapacity = 2000;
    BarList bars;
    bars.Reset(wide);
    bars.Start = IntPoint(19, 5);
    AverageScanLines(reader, image.view, path, params, bars, 20);
    EXPECT_EQ(bars.Widths.size(), 1000u);
    // The list has 1000 slots and the count stops at 999, so one slot is always left over. The
    // width text, with one character per element, can then be no longer than 999.
    EXPECT_EQ(bars.ElementCount, 999);
    // All 20 lines are kept, so the limit cuts the merged sequence and not the number of lines
    // that go into it.
    EXPECT_EQ(bars.EdgeVectors.size(), 20u);
    EXPECT_LE(path.WidthTextLength(), 999);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
