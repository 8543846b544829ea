#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/BarWidthSamples.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/EanWidths.h"
#include "support/PeerReaders.h"
#include "support/ZintCases.h"
#include "support/ZintRunner.h"
#include "symbologies/AddOnBarcode.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::DibIsDark;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ReadRecord;
using Solvaren::Test::ZintCase;
using Solvaren::Test::ZintCases;
using Solvaren::Test::ZintDib;

constexpr uint64_t kCode128 = *Solvaren::TypeMaskOf("CODE128");
constexpr uint64_t kCode39 = *Solvaren::TypeMaskOf("CODE39");
constexpr uint64_t kPatch = *Solvaren::TypeMaskOf("PATCHCODE");

// Distance of two angles in degrees on the circle.
int64_t AngleDistance(int64_t a, int64_t b) {
    const int64_t d = ((a - b) % 360 + 360) % 360;
    return std::min(d, 360 - d);
}

std::vector<std::string> WithArgument(std::vector<std::string> args, const std::string& extra) {
    args.insert(args.begin(), extra);
    return args;
}

std::string FileName(const ZintCase& row, const std::string& suffix) {
    return "blackbox-" + row.name + suffix;
}

ReaderParameters ParametersFor(const ZintCase& row, int orientation) {
    ReaderParameters p = Parameters(row.TypeMask(), orientation);
    if (row.Has("reverse")) {
        p.InkColor = 2;
    }
    p.InsertControlCharacters = row.Has("control");
    p.AppendCheckCharacters = row.Has("appendcheck");
    return p;
}

// The box of the dark pixels (light ones for a reversed symbol) of the image's middle row: the bars' extent.
struct Box {
    int left = 0, right = 0;
};

Box BarsOnMiddleRow(const std::vector<uint8_t>& dib, bool reverse) {
    const int width = Solvaren::Test::DibWidth(dib);
    const int y = Solvaren::Test::DibHeight(dib) / 3;
    Box box{width, -1};
    // A reversed symbol's frame is dark: its bars are the light pixels between the first and last dark column.
    int from = 0, to = width - 1;
    if (reverse) {
        while (from < width && !DibIsDark(dib, from, y)) {
            ++from;
        }
        while (to > 0 && !DibIsDark(dib, to, y)) {
            --to;
        }
    }
    for (int x = from; x <= to; ++x) {
        if (DibIsDark(dib, x, y) != reverse) {
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
        }
    }
    return box;
}

void ExpectRecord(const ReadOutcome& outcome, const ZintCase& row) {
    ASSERT_EQ(outcome.status, 0) << Describe(outcome);
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const ReadRecord& r = outcome.records.front();
    EXPECT_EQ(r.name, row.expectedName);
    // The value length counts the final NUL, except for the matrix symbols.
    EXPECT_EQ(r.value, row.expectedValue + (row.Has("matrix") ? std::string() : std::string(1, '\0')));
    EXPECT_GE(r.confidence, 31);
    EXPECT_LE(r.confidence, 100);
}

TEST(ZintCaseTable, EveryRowReadsUpright) {
    ASSERT_FALSE(ZintCases().empty());
    for (const ZintCase& row : ZintCases()) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = ZintDib(row.zintArgs, FileName(row, ""));
        const ReadOutcome outcome = ReadDib(dib, ParametersFor(row, row.orientation));
        ExpectRecord(outcome, row);
        if (outcome.records.size() != 1) {
            continue;
        }
        const ReadRecord& r = outcome.records.front();
        EXPECT_LE(AngleDistance(r.skew, 0), 2);
        if (row.Has("matrix")) {
            // The corners frame the symbol's dark pixels (the row's frame further out), within a pixel.
            int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
            const int width = Solvaren::Test::DibWidth(dib);
            const int height = Solvaren::Test::DibHeight(dib);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (DibIsDark(dib, x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            }
            int cornerLeft = INT_MAX, cornerTop = INT_MAX, cornerRight = INT_MIN, cornerBottom = INT_MIN;
            for (const IntPoint& p : r.corners) {
                cornerLeft = std::min(cornerLeft, p.x);
                cornerRight = std::max(cornerRight, p.x);
                cornerTop = std::min(cornerTop, p.y);
                cornerBottom = std::max(cornerBottom, p.y);
            }
            const int frame = std::stoi(row.Value("frame").value_or("0"));
            EXPECT_LE(std::abs(cornerLeft - (left - frame)), 1);
            EXPECT_LE(std::abs(cornerRight - (right + frame)), 1);
            EXPECT_LE(std::abs(cornerTop - (top - frame)), 1);
            EXPECT_LE(std::abs(cornerBottom - (bottom + frame)), 1);
            continue;
        }
        // The corners lie around the bars: at their ends along the row, within a few pixels.
        const Box bars = BarsOnMiddleRow(dib, row.Has("reverse"));
        for (const IntPoint& p : r.corners) {
            EXPECT_TRUE(std::abs(p.x - bars.left) <= 4 || std::abs(p.x - bars.right) <= 4)
                << p.x << " vs " << bars.left << ".." << bars.right;
        }
        EXPECT_LE(std::abs(r.corners[0].x - bars.left), 4);
        EXPECT_LE(std::abs(r.corners[1].x - bars.right), 4);
        EXPECT_LT(r.corners[0].y, r.corners[3].y);
    }
}

TEST(ZintCaseTable, QuarterTurnsReadAtOrientation3) {
    for (const ZintCase& row : ZintCases()) {
        if (!row.Has("rotations")) {
            continue;
        }
        for (const int degrees : {90, 180, 270}) {
            SCOPED_TRACE(row.name + " --rotate=" + std::to_string(degrees));
            const std::string rotate = "--rotate=" + std::to_string(degrees);
            const std::vector<uint8_t> dib =
                ZintDib(WithArgument(row.zintArgs, rotate), FileName(row, "-r" + std::to_string(degrees)));
            const ReadOutcome outcome = ReadDib(dib, ParametersFor(row, 3));
            ExpectRecord(outcome, row);
            // zint turns clockwise; the skew is the counter-clockwise angle of the reading direction (P1 -> P2),
            // or for rows marked skewturn the angle of the rows' direction in image coordinates.
            if (outcome.records.size() == 1) {
                const int skew = row.Has("skewturn") ? degrees : 360 - degrees;
                EXPECT_LE(AngleDistance(outcome.records.front().skew, skew), 2);
            }
        }
    }
}

TEST(ZintCaseTable, QuarterTurnNeedsColumnScans) {
    struct Row {
        int orientation;
        std::size_t found;
    };
    // Orientation 1 scans rows only; 0 scans rows and columns, 2 columns only.
    const std::vector<Row> rows{{0, 1}, {1, 0}, {2, 1}};
    const ZintCase& hello = ZintCases().front();
    const std::vector<uint8_t> dib = ZintDib(WithArgument(hello.zintArgs, "--rotate=90"), FileName(hello, "-r90"));
    for (const Row& row : rows) {
        SCOPED_TRACE("orientation " + std::to_string(row.orientation));
        const ReadOutcome outcome = ReadDib(dib, ParametersFor(hello, row.orientation));
        EXPECT_EQ(outcome.records.size(), row.found) << Describe(outcome);
    }
}

// Turned by +-30 and 135 degrees (nearest pixel) the bars get ragged edges of a pixel: every symbol is still found,
// and rows marked "turned" (modules of 4 pixels or more) are decoded.
TEST(ZintCaseTable, TurnedBySeveralAnglesIsFoundAtOrientation3) {
    for (const ZintCase& row : ZintCases()) {
        if (!row.Has("rotations")) {
            continue;
        }
        const std::vector<uint8_t> dib = ZintDib(row.zintArgs, FileName(row, ""));
        for (const double degrees : {30.0, -30.0, 135.0}) {
            SCOPED_TRACE(row.name + " turned by " + std::to_string(degrees));
            ReaderParameters p = ParametersFor(row, 3);
            p.ReportUndecodedBarcodes = true;
            const ReadOutcome outcome = ReadDib(Solvaren::Test::RotateDibByDegrees(dib, degrees), p);
            ASSERT_EQ(outcome.status, 0);
            ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
            const ReadRecord& r = outcome.records.front();
            if (row.Has("turned") || r.type != 0) {
                ExpectRecord(outcome, row);
            } else {
                // Located but not decoded; the solving pass may leave a weak decoder's confidence below 30.
                EXPECT_EQ(r.name, "");
                EXPECT_LE(r.confidence, 30);
            }
        }
    }
}

TEST(ZintCaseTable, ZbarimgAgrees) {
    for (const ZintCase& row : ZintCases()) {
        if (row.Has("nopeer")) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const std::string bmp = Solvaren::Test::ZintBmp(row.zintArgs, FileName(row, "-peer"));
        EXPECT_EQ(Solvaren::Test::ZbarRaw(bmp), row.Value("peer").value_or(row.expectedValue));
    }
}

// The rows zbarimg does not read that libzxing reads (PDF417): it gives the expected bytes.
TEST(ZintCaseTable, ZxingAgreesOnPDF417) {
    for (const ZintCase& row : ZintCases()) {
        if (row.TypeMask() != Solvaren::kTypePdf417) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const std::string bmp = Solvaren::Test::ZintBmp(row.zintArgs, FileName(row, "-zxing"));
        const std::vector<Solvaren::Test::ZxingSymbol> peer = Solvaren::Test::ZxingRead(bmp, "PDF417");
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_EQ(peer.front().bytes, row.expectedValue);
    }
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An EAN-13 with a 2-digit add-on is two symbols: each reads with its own name. zbarimg reads the add-on only when
// it is enabled.
void ExpectEanAndAddOn(const std::vector<std::string>& args, const std::string& file) {
    const std::string bmp = Solvaren::Test::ZintBmp(args, file);
    const ReadOutcome outcome = ReadDib(ZintDib(args, file), Parameters());
    ASSERT_EQ(outcome.status, 0);
    std::vector<std::string> read;
    for (const ReadRecord& r : outcome.records) {
        read.push_back(r.name + " " + r.value.substr(0, r.value.size() - 1));
    }
    std::sort(read.begin(), read.end());
    const std::vector<std::string> want{"Additional 2 Digit Code 12", "EAN 13 9780201379624"};
    EXPECT_EQ(read, want) << Describe(outcome);
    EXPECT_EQ(SortedLines(Solvaren::Test::ZbarRaw(bmp, {"-Sean2.enable"})),
              (std::vector<std::string>{"12", "9780201379624"}));
}

TEST(EanAddOn, ReadsAsTwoResults) {
    ExpectEanAndAddOn({"-b", "13", "--quietzones", "-w", "5", "-d", "978020137962+12"}, "blackbox-ean13-addon2");
}

// An EAN-13 and its 5-digit add-on drawn from the digit tables, 3 px a module: a symbol whose check digit, or an
// add-on whose number sets, break the check is not reported, while the other symbol beside it still reads. Such
// readings used to come out at 50 with the check flag clear, and from real images they were misread digits.
TEST(EanAddOn, SymbolsWhoseCheckFailsAreNotReported) {
    // 12345 has the check value 1, whose number sets are BABAA; AABBA are those of 5.
    const std::string_view rightSets = Solvaren::kAdd5ParityPatterns[1];
    ASSERT_EQ(rightSets, "BABAA");
    struct Row {
        std::string name;
        std::string ean13;
        std::string addOn;
        std::vector<std::string> read;
    };
    const std::vector<Row> rows{
        {"both right",
         Solvaren::Test::Ean13Widths("9780201379624"),
         Solvaren::Test::AddOnWidths("12345", std::string(rightSets)),
         {"Additional 5 Digit Code 12345", "EAN 13 9780201379624"}},
        {"EAN-13 check digit 3 for 4",
         Solvaren::Test::Ean13Widths("9780201379623"),
         Solvaren::Test::AddOnWidths("12345", std::string(rightSets)),
         {"Additional 5 Digit Code 12345"}},
        {"add-on in the sets of check value 5",
         Solvaren::Test::Ean13Widths("9780201379624"),
         Solvaren::Test::AddOnWidths("12345", "AABBA"),
         {"EAN 13 9780201379624"}},
    };
    constexpr int kModule = 3;
    // The add-on stands 9 modules after the EAN-13's last bar.
    constexpr int kGap = 9;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> widths;
        for (const char w : row.ean13) {
            widths.push_back((w - '0') * kModule);
        }
        widths.push_back(kGap * kModule);
        for (const char w : row.addOn) {
            widths.push_back((w - '0') * kModule);
        }
        const ReadOutcome outcome =
            ReadDib(Solvaren::Test::RenderElementWidths(widths, 150, 15 * kModule), Parameters());
        ASSERT_EQ(outcome.status, 0);
        std::vector<std::string> read;
        for (const ReadRecord& r : outcome.records) {
            read.push_back(r.name + " " + r.value.substr(0, r.value.size() - 1));
            EXPECT_TRUE(r.checksumValid) << r.name;
        }
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, row.read) << Describe(outcome);
    }
}

// With only the add-on's own quiet zone of 5 modules at the image's edge, the add-on is not found: the detectors
// take a space reaching the area's end for the quiet zone only when it is over twice the widest space, and the area
// stops 2 px short of the edge (8 px left against the 2-module spaces of 4 px).
TEST(EanAddOn, DISABLED_AddOnAtTheImageEdge) {
    ExpectEanAndAddOn({"-b", "13", "--quietzones", "-d", "978020137962+12"}, "blackbox-ean13-addon2-edge");
}

const ZintCase& CaseNamed(const std::string& name) {
    for (const ZintCase& row : ZintCases()) {
        if (row.name == name) {
            return row;
        }
    }
    throw std::runtime_error("no zint case " + name);
}

// IATA 2 of 5 without its check digit: the Interleaved retry does not read it, so the failed check keeps the
// confidence IATA gives it, whether Interleaved 2 of 5 is asked for too (the default types) or not.
TEST(TwoOfFive, IataWithAFailedCheckKeepsItsConfidence) {
    const std::vector<uint8_t> dib = ZintDib({"-b", "4", "--quietzones", "-d", "123456"}, "blackbox-iata-nocheck");
    for (const uint64_t types : {uint64_t{0}, *Solvaren::TypeMaskOf("IATA2OF5")}) {
        SCOPED_TRACE(types);
        const ReadOutcome outcome = ReadDib(dib, Parameters(types, 0));
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        const ReadRecord& r = outcome.records.front();
        EXPECT_EQ(r.name, "Code 2/5 IATA");
        EXPECT_EQ(r.value, std::string("12345") + '\0');
        EXPECT_EQ(r.confidence, 50);
    }
}

// Interleaved 2 of 5 in pixel widths measured on two low-resolution photos, where narrow elements are 1 to 3
// pixels and wide ones 3 to 5: the space widths leave no gap between narrow and wide, so the trace reader's
// width limits put all spaces in one class. That width string reads as no Interleaved symbol, but its bars read
// as IATA 2 of 5 (0 2 2 0, check digit 7 failed), which the default types try too. The Interleaved retry's
// class sets, built from the measured widths, do not part the 3-pixel narrow spaces from the wide ones either,
// so the IATA result stays, at the confidence of its failed check. Asked for alone, Interleaved 2 of 5 is read
// by a later classification.
TEST(TwoOfFive, InterleavedWithOverlappingWidthsReadsAsIata) {
    struct Row {
        std::string name;
        std::vector<int> widths;
        std::string interleaved;
    };
    const std::vector<Row> rows{
        {"averaged lines of a 1-bit photo",
         {2, 3, 4, 2, 5, 2, 4, 5, 2, 2, 2, 5, 2, 2, 2, 4, 4, 3, 4, 2, 2, 4, 2, 5, 4, 2, 2, 2, 2,
          4, 4, 2, 2, 2, 4, 4, 2, 2, 3, 3, 4, 3, 1, 2, 2, 4, 4, 2, 4, 2, 1, 5, 1, 3, 1, 2, 3},
         "0829220875"},
        {"one scan line of a grey photo",
         {2, 2, 2, 2, 3, 4, 2, 3, 4, 2, 4, 5, 2, 2, 3, 2, 4, 5, 2, 2, 3, 4, 5, 2, 2, 2, 5, 4, 2,
          3, 2, 2, 5, 4, 2, 5, 2, 2, 5, 2, 4, 5, 2, 2, 2, 3, 2, 3, 2, 4, 4, 3, 4, 5, 4, 2, 3},
         "0829220874"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = Solvaren::Test::RenderElementWidths(row.widths, 60, 20);

        const ReadOutcome both = ReadDib(dib, Parameters(0, 0));
        ASSERT_EQ(both.records.size(), 1u) << Describe(both);
        EXPECT_EQ(both.records.front().name, "Code 2/5 IATA");
        EXPECT_EQ(both.records.front().value, std::string("0220") + '\0');
        EXPECT_EQ(both.records.front().confidence, 50);

        const ReadOutcome alone = ReadDib(dib, Parameters(*Solvaren::TypeMaskOf("INTERLEAVED2OF5"), 0));
        ASSERT_EQ(alone.records.size(), 1u) << Describe(alone);
        EXPECT_EQ(alone.records.front().name, "Code 2/5 Interleaved");
        EXPECT_EQ(alone.records.front().value, row.interleaved + '\0');
    }
}

TEST(ReadingConditions, InkColour) {
    struct Row {
        std::string name;
        std::string fixture;
        int ink;
        std::size_t found;
    };
    const std::vector<Row> rows{
        {"white on black with ink colour 2", "code128-reverse", 2, 1},
        {"black on white with ink colour 0", "code128-hello", 0, 1},
        {"black on white with ink colour 1", "code128-hello", 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ZintCase& c = CaseNamed(row.fixture);
        ReaderParameters p = Parameters(0, 0);
        p.InkColor = row.ink;
        const ReadOutcome outcome = ReadDib(ZintDib(c.zintArgs, FileName(c, "")), p);
        ASSERT_EQ(outcome.records.size(), row.found) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, "HELLO123" + std::string(1, '\0'));
    }
}

TEST(ReadingConditions, CountsAreasAndScanDistances) {
    const ZintCase& hello = CaseNamed("code128-hello");
    const ZintCase& trace = CaseNamed("code128-trace-scale2");
    const std::vector<uint8_t> left = ZintDib(hello.zintArgs, FileName(hello, ""));
    const std::vector<uint8_t> right = ZintDib(trace.zintArgs, FileName(trace, ""));
    const std::vector<uint8_t> pair = Solvaren::Test::DibsSideBySide({left, right}, 20);
    const int leftWidth = Solvaren::Test::DibWidth(left);
    const int height = Solvaren::Test::DibHeight(pair);

    struct Row {
        std::string name;
        const std::vector<uint8_t>* image;
        ReaderParameters parameters;
        std::vector<std::string> values;
    };
    ReaderParameters one = Parameters();
    one.MaximumBarcodes = 1;
    ReaderParameters area = Parameters();
    area.Left = leftWidth + 20;
    area.Top = 0;
    area.Right = Solvaren::Test::DibWidth(pair) - 1;
    area.Bottom = height - 1;
    ReaderParameters dense = Parameters();
    dense.ScanDistance = 1;
    ReaderParameters sparse = Parameters();
    sparse.ScanDistance = 10;
    const std::vector<Row> rows{
        {"two symbols side by side", &pair, Parameters(), {"HELLO123", "Code 128 trace"}},
        {"MaximumBarcodes 1", &pair, one, {}},
        {"an area around the right symbol", &pair, area, {"Code 128 trace"}},
        {"ScanDistance 1", &left, dense, {"HELLO123"}},
        {"ScanDistance 10", &left, sparse, {"HELLO123"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadOutcome outcome = ReadDib(*row.image, row.parameters);
        ASSERT_EQ(outcome.status, 0) << Describe(outcome);
        std::vector<std::string> values;
        for (const ReadRecord& r : outcome.records) {
            values.push_back(r.value.substr(0, r.value.size() - 1));
        }
        std::sort(values.begin(), values.end());
        if (row.values.empty()) {
            // One of the two, whichever the search met first.
            ASSERT_EQ(values.size(), 1u) << Describe(outcome);
            EXPECT_TRUE(values[0] == "HELLO123" || values[0] == "Code 128 trace");
        } else {
            std::vector<std::string> want = row.values;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(values, want) << Describe(outcome);
        }
    }
}

TEST(ReadingConditions, UndecodedBarcodesOnlyWhenAskedFor) {
    const ZintCase& hello = CaseNamed("code128-hello");
    const std::vector<uint8_t> dib = ZintDib(hello.zintArgs, FileName(hello, ""));
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report ? "reported" : "not reported");
        ReaderParameters p = Parameters(kCode39);
        p.ReportUndecodedBarcodes = report;
        const ReadOutcome outcome = ReadDib(dib, p);
        ASSERT_EQ(outcome.status, 0);
        if (!report) {
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
            continue;
        }
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        const ReadRecord& r = outcome.records.front();
        EXPECT_EQ(r.type, 0u);
        EXPECT_EQ(r.name, "");
        EXPECT_EQ(r.confidence, 30);
        EXPECT_TRUE(r.value.empty());
    }
}

TEST(ReadingConditions, PatchCodeOnlyAlone) {
    // Two wide (16 px) and two narrow (6 px) bars between equal 8 px spaces, 120 px tall: 68 px in all. The quiet
    // zone is wide: the detectors follow Patch lines for about twice the code's length.
    const std::vector<uint8_t> dib = Solvaren::Test::RenderPatchCode("1010", 6, 16, 8, 120, 100);
    struct Row {
        std::string name;
        uint64_t types;
        std::size_t found;
    };
    const std::vector<Row> rows{
        {"PATCHCODE", kPatch, 1},
        {"PATCHCODE and CODE128", kPatch | kCode128, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadOutcome outcome = ReadDib(dib, Parameters(row.types));
        ASSERT_EQ(outcome.status, 0);
        ASSERT_EQ(outcome.records.size(), row.found) << Describe(outcome);
        if (row.found == 1) {
            EXPECT_EQ(outcome.records.front().value, std::string("1010\0", 5));
            EXPECT_EQ(outcome.records.front().name, "Patchcode");
            EXPECT_EQ(outcome.records.front().type, kPatch);
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
