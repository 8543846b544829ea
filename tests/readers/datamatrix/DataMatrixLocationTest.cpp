/*
 * Tests how a DataMatrix reader turns finder hits into located symbols and records the results.
 * The first tests build square candidates and results by hand and check point-in-result lookup,
 * duplicate detection by centre and area, corner widening, and what DecodeCandidate returns and
 * appends. A further test runs two readers side by side to show that a remembered failure gives
 * the same answer as a new attempt. The last test draws symbols with zint, runs finder and
 * LocateSymbol over the whole image, and compares corners, size, module and edge run length with
 * values computed from the ink box. Its helpers return an empty string on success and a readable
 * report otherwise, so a failed comparison prints what was located.
 */
#include "readers/datamatrix/DataMatrixLocation.h"

#include "readers/datamatrix/DataMatrixFinder.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"
#include "support/DibTransform.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;

// Points run top left, top right, bottom right, bottom left, the same order as SquareCandidate.
// The far sides lie at left + width and top + height, so RectResult(10, 10, 40, 40, ...) spans 10
// to 50.
std::unique_ptr<BarcodeResult> RectResult(int left, int top, int width, int height, int confidence, uint64_t type) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetPoints({left, top}, {left + width, top}, {left + width, top + height}, {left, top + height});
    result->SetConfidence(confidence);
    result->SetType(type);
    return result;
}

std::unique_ptr<BarcodeResult> SquareResult(int left, int top, int side, int confidence, uint64_t type) {
    return RectResult(left, top, side, side, confidence, type);
}

// Upright: corners[0] top left, corners[1] top right, corners[2] bottom right, corners[3] bottom left.
DataMatrixCandidate SquareCandidate(int left, int top, int side) {
    DataMatrixCandidate candidate;
    candidate.corners = {IntPoint(left, top), IntPoint(left + side, top), IntPoint(left + side, top + side),
                         IntPoint(left, top + side)};
    return candidate;
}

// The result spans (10, 10) to (50, 50). The middle and the bottom left corner must give the same
// answer, so the border counts as inside. With the confident-only flag the limit lies between 49
// and 50, which leaves out undecoded results, recorded with confidence 30.
TEST(DataMatrixLocation, IsInsideResult) {
    struct Row {
        std::string name;
        int confidence;
        bool confidentOnly;
        bool inside;
    };
    const std::vector<Row> rows{
        {"confident only skips 49", 49, true, false},
        {"confident only takes 50", 50, true, true},
        {"confident only skips an undecoded result", 30, true, false},
        {"any result otherwise", 30, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        reader.results.push_back(SquareResult(10, 10, 40, row.confidence, 0x400000));
        EXPECT_EQ(reader.IsInsideResult(IntPoint(30, 30), row.confidentOnly), row.inside);
        EXPECT_EQ(reader.IsInsideResult(IntPoint(10, 50), row.confidentOnly), row.inside) << "corner";
        // The flag is false here so that confidence cannot be the reason for the refusal; only the
        // position, 10 px right of the square, can be.
        EXPECT_FALSE(reader.IsInsideResult(IntPoint(60, 30), false));
    }
    ReaderDataMatrix empty(nullptr);
    EXPECT_FALSE(empty.IsInsideResult(IntPoint(30, 30), false));
}

// The candidate's centre, (50, 50), lies inside the result in every row, so only area and type
// decide. Widened, the candidate covers 10000 px: a result of 100 x 80 has a ratio of 0.8 and
// counts as the same symbol, one of 100 x 70 has 0.7 and does not. Type 0 marks an undecoded
// result, which must not stop a later attempt at the same place.
TEST(DataMatrixLocation, IsAlreadyRead) {
    struct Row {
        std::string name;
        uint64_t type;
        int height; // the result's, 100 wide; the candidate is 96 x 96, 100 x 100 once widened like a result
        bool alreadyRead;
    };
    const std::vector<Row> rows{
        {"same area", 0x400000, 100, true},
        {"area 20 % off", 0x400000, 80, true},
        {"area 30 % off", 0x400000, 70, false},
        {"an undecoded result is passed over", 0, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        reader.results.push_back(RectResult(0, 0, 100, row.height, 80, row.type));
        EXPECT_EQ(reader.IsAlreadyRead(SquareCandidate(2, 2, 96)), row.alreadyRead);
    }
    // Here the areas are close, 104 x 104 widened against 100 x 100, but the candidate's centre is
    // (250, 50), outside the result. Similar area alone is therefore not enough.
    ReaderDataMatrix reader(nullptr);
    reader.results.push_back(SquareResult(0, 0, 100, 80, 0x400000));
    EXPECT_FALSE(reader.IsAlreadyRead(SquareCandidate(200, 0, 100))) << "centre outside";
}

// The candidate's corners are widened as a result's are before the areas are compared: 96 px become 100.
TEST(DataMatrixLocation, IsSimilarArea) {
    // Widened to 100 x 100, the candidate has 10000 px. Against 110 x 110 the ratio is 10000 /
    // 12100 = 0.83, above the 0.75 asked for; against 120 x 120 it is 10000 / 14400 = 0.69, below
    // it.
    const DataMatrixCandidate candidate = SquareCandidate(2, 2, 96);
    EXPECT_TRUE(IsSimilarArea(candidate, *SquareResult(0, 0, 110, 80, 1), 0.75));
    EXPECT_FALSE(IsSimilarArea(candidate, *SquareResult(0, 0, 120, 80, 1), 0.75));
}

// Each corner moves 2 px outward on both axes, so the square from 10 to 50 becomes 8 to 52 and its
// side grows from 40 to 44. The order of the corners is kept.
TEST(DataMatrixLocation, ExpandCandidateCorners) {
    IntPoint out[4];
    ExpandCandidateCorners(SquareCandidate(10, 10, 40), out);
    EXPECT_EQ(out[0], IntPoint(8, 8));
    EXPECT_EQ(out[1], IntPoint(52, 8));
    EXPECT_EQ(out[2], IntPoint(52, 52));
    EXPECT_EQ(out[3], IntPoint(8, 52));
}

// An undecoded result still returns 0, so callers can't tell it from a decoded one by the return
// value; type 0, the null value and confidence 30 mark it. Its points are the widened corners, not
// the candidate's own.
TEST(DataMatrixLocation, AddUndecodedResult) {
    ReaderDataMatrix reader(nullptr);
    EXPECT_EQ(reader.AddUndecodedResult(SquareCandidate(10, 10, 40)), 0);
    ASSERT_EQ(reader.results.size(), 1u);
    const BarcodeResult& result = *reader.results.front();
    EXPECT_EQ(result.GetName(), "");
    EXPECT_EQ(result.GetType(), 0u);
    EXPECT_EQ(result.GetValue(), nullptr);
    EXPECT_EQ(result.GetValueLength(), 0);
    EXPECT_EQ(result.GetConfidence(), 30);
    EXPECT_EQ(result.GetPoint1(), IntPoint(8, 8));
    EXPECT_EQ(result.GetPoint3(), IntPoint(52, 52));
    EXPECT_EQ(result.GetSkewConst(), 0);
}

// Until the sampling exists, a candidate that is not already read ends as one undecoded result.
TEST(DataMatrixLocation, DecodeCandidateWithoutSampling) {
    const OwnedBitmap blank = Solvaren::Test::BitmapFilled(100, 100, false);
    ReaderDataMatrix reader(nullptr);
    DataMatrixCandidate candidate = SquareCandidate(10, 10, 40);
    EXPECT_EQ(reader.DecodeCandidate(blank.view, candidate), 0);
    ASSERT_EQ(reader.results.size(), 1u);
    EXPECT_EQ(reader.results.front()->GetConfidence(), 30);
    // A decoded result at the same place now makes the candidate a duplicate: 1600 px against 44 x
    // 44 = 1936 gives 0.83. The undecoded result from the first call would not have done so,
    // because its type is 0. The second call returns -1 and appends nothing, so the count stays at
    // the two already there.
    reader.results.push_back(SquareResult(10, 10, 40, 90, 0x400000));
    EXPECT_EQ(reader.DecodeCandidate(blank.view, candidate), -1);
    EXPECT_EQ(reader.results.size(), 2u);
}

// A candidate whose every attempt failed is answered from the reader's memory when it comes again; the answer,
// the results and the candidate as the attempts leave it must be those of a fresh reader, and a candidate that
// differs only in its timing hypotheses or edge run length is tried afresh.
TEST(DataMatrixLocation, FailedCandidateAnsweredAsAfresh) {
    auto symbol = Solvaren::Test::ZintImageView(Solvaren::Test::DataMatrixZintArgs(1, 2, 0), "dmlocation-10x10");
    // Ink from (4, 4) to (43, 43), modules of 4 px.
    auto hypotheses = [](int count) {
        // Spreads count module positions evenly over the 40 px of ink, measured from its start.
        // With 10 they fall at 0, 4, 8 up to 36, matching the real modules; with 12 the step is
        // 3.33 px, so the positions drift off the modules and the decode fails.
        DataMatrixTimingHypothesis hypothesis;
        for (int k = 0; k < count; ++k) {
            hypothesis.columnPositions.push_back(40.0 * k / count);
            hypothesis.rowPositions.push_back(40.0 * k / count);
        }
        hypothesis.moduleWidth = 40.0 / count;
        hypothesis.moduleHeight = 40.0 / count;
        return std::vector<DataMatrixTimingHypothesis>{hypothesis};
    };
    struct Row {
        const char* name;
        int modules; // of the timing hypothesis
        int edgeRunLength;
        const char* value; // null: undecoded
    };
    // The order matters, since one reader goes through all the rows. The second row repeats the
    // first exactly, the third changes only the edge run length, the fourth only the timing
    // hypotheses compared with the first. The row that decodes comes last: its result would make a
    // later candidate at the same corners count as already read, and the call would return -1
    // instead of 0.
    const std::vector<Row> table{
        {"12 x 12 positions", 12, 1, nullptr},
        {"the same again", 12, 1, nullptr},
        {"another edge run length", 12, 2, nullptr},
        {"the right positions", 10, 1, "A01"},
    };
    ReaderDataMatrix remembering(nullptr);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        DataMatrixCandidate entry;
        entry.corners = {IntPoint(4, 4), IntPoint(43, 4), IntPoint(43, 43), IntPoint(4, 43)};
        // A new reader for each row has no earlier failures to draw on, so its outcome is the
        // reference for the remembering one.
        ReaderDataMatrix fresh(nullptr);
        // Both readers get the same inputs, set directly because LocateSymbol, which otherwise
        // fills them, is not run here.
        for (ReaderDataMatrix* reader : {&fresh, &remembering}) {
            reader->timingHypotheses = hypotheses(row.modules);
            reader->edgeRunLength = row.edgeRunLength;
        }
        // DecodeCandidate takes the candidate by reference and may change it, so each reader works
        // on its own copy of entry and the two copies are compared at the end.
        DataMatrixCandidate expected = entry;
        ASSERT_EQ(fresh.DecodeCandidate(symbol.view, expected), 0);
        DataMatrixCandidate candidate = entry;
        const std::size_t before = remembering.results.size();
        ASSERT_EQ(remembering.DecodeCandidate(symbol.view, candidate), 0);
        // Exactly one result is added per call, also when the failure comes from memory; the check
        // must stop the test here because back() is read next.
        ASSERT_EQ(remembering.results.size(), before + 1);
        const BarcodeResult& got = *remembering.results.back();
        const BarcodeResult& want = *fresh.results.back();
        EXPECT_EQ(got.GetPoint1(), want.GetPoint1());
        EXPECT_EQ(got.GetPoint2(), want.GetPoint2());
        EXPECT_EQ(got.GetPoint3(), want.GetPoint3());
        EXPECT_EQ(got.GetPoint4(), want.GetPoint4());
        EXPECT_EQ(got.GetConfidence(), want.GetConfidence());
        EXPECT_EQ(got.GetType(), want.GetType());
        EXPECT_EQ(got.IsValid(), row.value != nullptr);
        // The check of IsValid above does not end the test on failure, so it is repeated here to
        // avoid building a string from the null value of an undecoded result.
        if (row.value != nullptr && got.IsValid()) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetValue()),
                                  static_cast<std::size_t>(got.GetValueLength())),
                      row.value);
        }
        EXPECT_EQ(candidate.corners, expected.corners);
        EXPECT_EQ(candidate.rows, expected.rows);
        EXPECT_EQ(candidate.columns, expected.columns);
        EXPECT_EQ(candidate.moduleWidth, expected.moduleWidth);
        EXPECT_EQ(candidate.moduleHeight, expected.moduleHeight);
        EXPECT_EQ(candidate.symbolTableRow, expected.symbolTableRow);
    }
}

struct ZintCase {
    int version;
    int scale;
    int rotation;
    bool reverse;
    double turn; // degrees, turned after zint

    std::vector<std::string> Args() const {
        return Solvaren::Test::DataMatrixZintArgs(version, scale, rotation, reverse);
    }
    // Two sweeps when the module is wider than 5 px. Turned by 45 degrees, the dark runs along the first
    // alternating side are whole diagonal steps: 6 px modules measure 5 (4 steps), so scale 3 stays at one sweep.
    int EdgeRunLength() const { return scale == 3 && turn == 0 ? 2 : 1; }
    // Serves as trace text and as the name handed to ZintDib. {10, 3, 0, false, 45} gives
    // "dmlocate-v10-s3-r0-turned45". Whole degrees only: turns that differ in the fraction would
    // share a name.
    std::string Name() const {
        std::string name = "dmlocate-v" + std::to_string(version) + "-s" + std::to_string(scale) + "-r" +
                           std::to_string(rotation) + (reverse ? "-reverse" : "");
        return turn != 0 ? name + "-turned" + std::to_string(static_cast<int>(turn)) : name;
    }
};

// Where RotateDibByDegrees takes the outer corner of an upright ink corner pixel.
IntPoint TurnedCorner(const IntPoint& inkCorner, const IntRect& box, int width, int height, double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The output size is the bounding box of the turned image, rounded up, plus 2 px. At 45
    // degrees a 100 x 100 image needs 141.42, so 142 + 2 = 144. This must agree with
    // RotateDibByDegrees, since the offset added below is half of it.
    const int outW = static_cast<int>(std::ceil(std::fabs(width * c) + std::fabs(height * s))) + 2;
    const int outH = static_cast<int>(std::ceil(std::fabs(width * s) + std::fabs(height * c))) + 2;
    // Offset from the image centre. A pixel covers x to x + 1, so a corner on the right or bottom
    // side of the ink box gets 1 added to reach its outer edge; left and top corners are already
    // on theirs.
    const double sx = inkCorner.x + (inkCorner.x == box.right ? 1.0 : 0.0) - width / 2.0;
    const double sy = inkCorner.y + (inkCorner.y == box.bottom ? 1.0 : 0.0) - height / 2.0;
    // Turns the offset about the centre and moves it to the centre of the larger output. For the
    // pixel (0, 0) of that 100 x 100 image, y is -70.71 + 72 = 1.29, floored to row 1.
    const double x = c * sx - s * sy + outW / 2.0;
    const double y = s * sx + c * sy + outH / 2.0;
    return IntPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

std::string Describe(const DataMatrixCandidate& candidate, const ReaderDataMatrix& reader) {
    std::ostringstream text;
    text << candidate.rows << "x" << candidate.columns << " module " << candidate.moduleWidth << "/"
         << candidate.moduleHeight << " run " << reader.edgeRunLength << " corners";
    for (const IntPoint& p : candidate.corners) {
        text << " (" << p.x << "," << p.y << ")";
    }
    return text.str();
}

bool Within(const IntPoint& a, const IntPoint& b, int pixels) {
    // The limit holds for each axis separately, so with 2 px a corner that is off by 2 in both x
    // and y still passes.
    return std::abs(a.x - b.x) <= pixels && std::abs(a.y - b.y) <= pixels;
}

// Locates every finder hit of the view, mode 0 then mode 1 as the reader does, and tells whether one of them
// gives the symbol; otherwise what was located.
std::string LocateZintSymbol(const tagBITMAP& view, const ZintCase& symbol, const std::array<IntPoint, 4>& expected) {
    // The table is indexed by the zint version itself, without subtracting one.
    const DataMatrixSymbolTableRow& size = DataMatrixSymbolTable[static_cast<std::size_t>(symbol.version)];
    const double module = 2.0 * symbol.scale;
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, view.bmWidth, view.bmHeight};
    DataMatrixFinder finder(view, true, settings);
    // One reader serves all the hits, so its timing hypotheses and edge run length are those of
    // the latest LocateSymbol call and must be read before the next one.
    ReaderDataMatrix reader(nullptr);
    reader.minimumEdgeLength = 16;
    std::string located;
    DataMatrixFinder::Iterator it = finder.Begin();
    // Next has to be called once after Begin before the first hit can be read; the scan is over
    // when x and y are both -1.
    for (finder.Next(it); it.x != -1 || it.y != -1; finder.Next(it)) {
        DataMatrixCandidate candidate;
        // The second mode is tried only when the first finds nothing, so a candidate located in
        // mode 0 is never overwritten by mode 1.
        if (!reader.LocateSymbol(view, finder.Hit(it), &candidate, 0, 0) &&
            !reader.LocateSymbol(view, finder.Hit(it), &candidate, 1, 0)) {
            continue;
        }
        // A located candidate that does not match is only noted, not failed, because a later hit
        // may still give the right symbol.
        located += Describe(candidate, reader) + "\n";
        bool corners = true;
        for (int i = 0; i < 4; ++i) {
            corners = corners &&
                      Within(candidate.corners[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 2);
        }
        const auto& first = reader.timingHypotheses.front();
        // Everything has to fit on the same hit: corners within 2 px, rows and columns, one timing
        // position per row and column, and module sizes within 10 %, so 3.6 to 4.4 px at scale 2.
        if (corners && candidate.rows == size[kSymbolRows] && candidate.columns == size[kSymbolColumns] &&
            static_cast<int>(first.columnPositions.size()) == candidate.columns &&
            static_cast<int>(first.rowPositions.size()) == candidate.rows &&
            std::fabs(candidate.moduleWidth - module) <= 0.1 * module &&
            std::fabs(candidate.moduleHeight - module) <= 0.1 * module &&
            reader.edgeRunLength == symbol.EdgeRunLength()) {
            return "";
        }
    }
    std::string want = "expected";
    for (const IntPoint& p : expected) {
        want += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    }
    return (located.empty() ? "nothing located\n" : located) + want;
}

// Every size at scale 2; the sanitizer build takes the smallest, a two-region, the largest and two rectangles.
std::vector<ZintCase> LocationCases() {
    std::vector<int> scale2;
    for (int version = 1; version <= 30; ++version) {
        // The shortened list keeps versions 1, 10, 24, 29 and 30.
        if (!Solvaren::Test::kSanitizerBuild || version == 1 || version == 10 || version == 24 || version >= 29) {
            scale2.push_back(version);
        }
    }
    std::vector<ZintCase> cases;
    for (const bool reverse : {false, true}) {
        for (const int version : scale2) {
            for (const int rotation : {0, 90, 180, 270}) {
                cases.push_back({version, 2, rotation, reverse, 0});
            }
        }
        // Scale 3 gives 6 px modules, wide enough for the two-sweep edge run length that scale 2
        // does not reach. This list is not shortened for the sanitizer build.
        for (const int version : {1, 3, 10, 16, 24, 25, 30}) {
            for (const int rotation : {0, 90, 180, 270}) {
                cases.push_back({version, 3, rotation, reverse, 0});
            }
        }
    }
    // One turned case at each scale. The turn is not part of the zint arguments; the test rotates
    // the finished image.
    cases.push_back({10, 3, 0, false, 45});
    cases.push_back({16, 2, 0, false, 45});
    return cases;
}

// Every symbol size, in quarter turns and both polarities (white on black read with the light colour as ink),
// and two symbols turned by 45 degrees: the corners come out on the ink corners in the turning-rule order, with
// the symbol's size, a reading of both alternating sides and the module size.
TEST(DataMatrixLocation, LocatesZintSymbols) {
    for (const ZintCase& symbol : LocationCases()) {
        SCOPED_TRACE(symbol.Name());
        const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(symbol.Args(), symbol.Name());
        // The second argument follows the polarity, so a reversed symbol is viewed with its light
        // modules as ink and the bounding box is taken around the symbol in both cases.
        const auto upright = Solvaren::Test::DibImageView(dib, !symbol.reverse);
        const IntRect box = Solvaren::Test::InkBoundingBox(upright.view);
        std::array<IntPoint, 4> expected = Solvaren::Test::DataMatrixInkCorners(box, symbol.rotation);
        if (symbol.turn == 0) {
            EXPECT_EQ(LocateZintSymbol(upright.view, symbol, expected), "");
            continue;
        }
        // Only the positions change; the order from DataMatrixInkCorners stays, so each corner is
        // still compared with the same corner of the symbol. TurnedCorner needs the upright
        // corners and box, since it recognises right and bottom sides by comparing the two.
        for (IntPoint& corner : expected) {
            corner = TurnedCorner(corner, box, upright.view.bmWidth, upright.view.bmHeight, symbol.turn);
        }
        const auto turned = Solvaren::Test::DibImageView(Solvaren::Test::RotateDibByDegrees(dib, symbol.turn));
        EXPECT_EQ(LocateZintSymbol(turned.view, symbol, expected), "");
    }
}

}} // namespace
