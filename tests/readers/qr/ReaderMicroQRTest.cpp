#include "readers/qr/ReaderMicroQR.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "readers/qr/MicroQRSymbol.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/RecordingLogSink.h"
#include "support/ZintRunner.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::MicroQRSymbol;
using Solvaren::MicroQRTracer;
using Solvaren::QRPositionLocator;
using Solvaren::TimingTrace;
using Solvaren::Test::RecordingLogSink;
using Corners = std::array<IntPoint, 4>;

constexpr uint64_t kQRCode = Solvaren::kTypeQrCode;
constexpr uint64_t kMicroQR = Solvaren::kTypeMicroQrCode;

// zint's M1 of 12345 at 8 px modules with a 16 px quiet zone: the symbol spans 16..103.
const std::vector<std::string> kM1{"-b", "97", "--quietzones", "--scale=4", "-d", "12345"};
const std::vector<std::string> kQRHello{"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"};
const Corners kM1Corners{IntPoint(16, 16), IntPoint(103, 16), IntPoint(103, 103), IntPoint(16, 103)};

std::vector<QRPositionLocator> FindLocators(const tagBITMAP& view, uint64_t types = kMicroQR) {
    ReaderSettings settings;
    settings.TypeMask = types;
    ReaderQR reader(nullptr);
    BarcodeResultList results;
    EXPECT_EQ(reader.Read(settings, view, &results), 0);
    return reader.Locators().locators;
}

std::vector<const QRPositionLocator*> Pointers(const std::vector<QRPositionLocator>& locators) {
    std::vector<const QRPositionLocator*> pointers;
    for (const QRPositionLocator& l : locators) {
        pointers.push_back(&l);
    }
    return pointers;
}

Corners CornersOf(const BarcodeResult& r) {
    return {r.GetPoint1(), r.GetPoint2(), r.GetPoint3(), r.GetPoint4()};
}

std::string ValueOf(const BarcodeResult& r) {
    return r.GetValue() == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(r.GetValue()), static_cast<std::size_t>(r.GetValueLength()));
}

// An upright square locator from its top-left to its bottom-right corner with the given module size.
QRPositionLocator Square(int left, int top, int right, int bottom, double module) {
    QRPositionLocator l;
    l.corners = {IntPoint(left, top), IntPoint(right, top), IntPoint(right, bottom), IntPoint(left, bottom)};
    l.moduleWidth = module;
    l.moduleHeight = module;
    l.center = IntPoint((left + right) / 2, (top + bottom) / 2);
    return l;
}

// The forward trace of side 0 runs along the top row, the reversed trace of side 3 down the first column; both
// find the two dark timing modules of M1 and end on the symbol's outer edge.
TEST(MicroQRTrace, UprightMoneUsesTheTopRowAndTheFirstColumn) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    ASSERT_EQ(locators.size(), 1u);
    EXPECT_EQ(locators[0].corners[0], IntPoint(16, 16));
    EXPECT_EQ(locators[0].corners[2], IntPoint(71, 71));

    MicroQRSymbol symbol;
    ASSERT_TRUE(Solvaren::TraceMicroQRSymbol(image.view, locators[0], &symbol));
    EXPECT_EQ(symbol.version, 1);
    EXPECT_EQ(symbol.corners, kM1Corners);
    EXPECT_EQ(Solvaren::MicroQRSkew(symbol), 0);
    const TimingTrace& row = symbol.timingLines[0];
    const TimingTrace& column = symbol.timingLines[1];
    EXPECT_EQ(row.corner, 1);
    EXPECT_FALSE(row.reversed);
    EXPECT_EQ(row.direction, IntPoint(1, 0));
    EXPECT_EQ(row.points, (std::vector<IntPoint>{IntPoint(87, 16), IntPoint(103, 16)}));
    EXPECT_EQ(column.corner, 3);
    EXPECT_TRUE(column.reversed);
    EXPECT_EQ(column.direction, IntPoint(0, 1));
    EXPECT_EQ(column.points, (std::vector<IntPoint>{IntPoint(16, 87), IntPoint(16, 103)}));
    EXPECT_DOUBLE_EQ(row.distance, 32);
    // The bottom-right module of this symbol is dark: the refinement ends on its last ink pixel, P2 itself.
    ASSERT_TRUE(symbol.hasRefinedP2);
    EXPECT_EQ(symbol.refinedP2, IntPoint(103, 103));
}

// The version from the number of dark timing modules: 2 to 5 for M1 to M4, and the corners on the outer edges.
TEST(MicroQRTrace, VersionsFromTheTimingModules) {
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        std::vector<std::string> args = kM1;
        args.insert(args.begin(), "--vers=" + std::to_string(version));
        const auto image = Solvaren::Test::ZintImageView(args, "mqr-version");
        const std::vector<QRPositionLocator> locators = FindLocators(image.view);
        ASSERT_EQ(locators.size(), 1u);
        MicroQRSymbol symbol;
        ASSERT_TRUE(Solvaren::TraceMicroQRSymbol(image.view, locators[0], &symbol));
        EXPECT_EQ(symbol.version, version);
        EXPECT_EQ(symbol.timingLines[0].points.size(), static_cast<std::size_t>(version + 1));
        const int far = 16 + 8 * (9 + 2 * version) - 1;
        EXPECT_EQ(symbol.corners,
                  (Corners{IntPoint(16, 16), IntPoint(far, 16), IntPoint(far, far), IntPoint(16, far)}));
    }
}

// A QR Code finder's timing lines run on far beyond five modules or end in a run of 1.5 modules: no finder of
// the QR symbol traces.
TEST(MicroQRTrace, QRCodeFindersTraceNoSymbol) {
    const auto image = Solvaren::Test::ZintImageView(kQRHello, "mqr-qr-hello");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view, kQRCode);
    ASSERT_EQ(locators.size(), 3u);
    for (const QRPositionLocator& locator : locators) {
        MicroQRSymbol symbol;
        EXPECT_FALSE(Solvaren::TraceMicroQRSymbol(image.view, locator, &symbol));
    }
}

// Two antiparallel timing lines (corner numbers 0 and 2, reversed traces of sides 0 and 2) qualify as a pair but
// never meet: no symbol, however the saturated meeting point of parallel lines would look.
TEST(MicroQRTrace, ParallelTimingLinesTraceNothing) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const MicroQRTracer tracer(image.view, Square(16, 16, 71, 71, 8));
    TimingTrace a;
    a.points = {IntPoint(8, 16), IntPoint(0, 16)};
    a.direction = IntPoint(-1, 0);
    a.corner = 0;
    a.reversed = true;
    a.distance = 16;
    TimingTrace b = a;
    b.points = {IntPoint(80, 71), IntPoint(88, 71)};
    b.direction = IntPoint(1, 0);
    b.corner = 2;
    MicroQRSymbol symbol;
    EXPECT_FALSE(tracer.LocateCorners(a, b, &symbol));
    EXPECT_FALSE(tracer.LocateCorners(b, a, &symbol));
    EXPECT_EQ(symbol.version, 0);
}

// A trace with 3 points and one with 4: the version comes from the first one's distance.
TEST(MicroQRTrace, UnequalCountsTakeTheVersionFromTheDistance) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const MicroQRTracer tracer(image.view, Square(16, 16, 71, 71, 8));
    struct Row {
        double distance;
        int version; // 0: no symbol
    };
    for (const Row& row : {Row{32, 1}, Row{48, 2}, Row{64, 3}, Row{80, 4}, Row{23, 0}, Row{88, 0}}) {
        SCOPED_TRACE(row.distance);
        TimingTrace a;
        a.points = {IntPoint(87, 16), IntPoint(95, 16), IntPoint(103, 16)};
        a.direction = IntPoint(1, 0);
        a.corner = 1;
        a.distance = row.distance;
        TimingTrace b;
        b.points = {IntPoint(16, 80), IntPoint(16, 87), IntPoint(16, 95), IntPoint(16, 103)};
        b.direction = IntPoint(0, 1);
        b.corner = 3;
        b.reversed = true;
        MicroQRSymbol symbol;
        EXPECT_EQ(tracer.LocateCorners(a, b, &symbol), row.version != 0);
        EXPECT_EQ(symbol.version, row.version);
    }
}

// The pixel at x = width ends a dark run that reaches the image's right edge; it reads light and is never read
// from the bits. zint's M1 cut right after its last column still traces to the same corners.
TEST(MicroQRTrace, DarkRunAtTheRightEdgeEndsOnThePixelBeyond) {
    const std::vector<uint8_t> cut = Solvaren::Test::CropDib(Solvaren::Test::ZintDib(kM1, "mqr-m1"), 0, 0, 104, 120);
    const auto image = Solvaren::Test::DibImageView(cut);
    const MicroQRTracer tracer(image.view, Square(16, 16, 71, 71, 8));
    const auto lines = tracer.BuildTimingScanLines(IntPoint(71, 16), IntPoint(1, 0), IntPoint(0, -1));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3].front(), IntPoint(71, 19));
    EXPECT_EQ(lines[3].back(), IntPoint(104, 19));
    std::vector<IntPoint> points;
    ASSERT_TRUE(tracer.FindTimingModules(lines, IntPoint(1, 0), IntPoint(0, -1), &points));
    EXPECT_EQ(points, (std::vector<IntPoint>{IntPoint(87, 16), IntPoint(103, 16)}));
    MicroQRSymbol symbol;
    ASSERT_TRUE(tracer.Trace(&symbol));
    EXPECT_EQ(symbol.corners, kM1Corners);
}

// Scan lines: one per pixel of the module size, each at most 11 module sizes past its first pixel; slanted ones
// keep within a pixel of the ideal line and end at the image's edge.
TEST(MicroQRTrace, ScanLines) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const MicroQRTracer tracer(image.view, Square(16, 16, 71, 71, 3));
    const auto straight = tracer.BuildTimingScanLines(IntPoint(10, 10), IntPoint(0, -1), IntPoint(-1, 0));
    ASSERT_EQ(straight.size(), 3u);
    EXPECT_EQ(straight[2].front(), IntPoint(12, 10));
    EXPECT_EQ(straight[2].size(), 12u); // y 10 down to -1
    EXPECT_EQ(straight[2].back(), IntPoint(12, -1));
    const auto slanted = tracer.BuildTimingScanLines(IntPoint(50, 50), IntPoint(3, 1), IntPoint(1, -3));
    ASSERT_EQ(slanted.size(), 3u);
    EXPECT_EQ(slanted[0].size(), 34u);
    for (const auto& line : slanted) {
        const IntPoint first = line.front();
        for (const IntPoint& p : line) {
            const double off = (static_cast<double>(p.y - first.y) * 3 - (p.x - first.x)) / std::sqrt(10.0);
            EXPECT_LT(std::fabs(off), 1.0) << p.x << "," << p.y;
        }
    }
    const auto leaving = tracer.BuildTimingScanLines(IntPoint(110, 110), IntPoint(1, 1), IntPoint(1, -1));
    EXPECT_EQ(leaving[0].back(), IntPoint(119, 119));
}

// Runs of half a module or less give no point; with modules of 1 px or less a line end stays where it is.
TEST(MicroQRTrace, ShortRunsAndTinyModules) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const MicroQRTracer wide(image.view, Square(16, 16, 71, 71, 17));
    const auto lines = wide.BuildTimingScanLines(IntPoint(71, 16), IntPoint(1, 0), IntPoint(0, -1));
    std::vector<IntPoint> points;
    EXPECT_FALSE(wide.FindTimingModules(lines, IntPoint(1, 0), IntPoint(0, -1), &points));

    const MicroQRTracer tiny(image.view, Square(16, 16, 71, 71, 1));
    EXPECT_EQ(tiny.InkNearLineEnd(IntPoint(90, 20), IntPoint(1, 0), IntPoint(0, 1)), IntPoint(90, 20));
    const MicroQRTracer normal(image.view, Square(16, 16, 71, 71, 8));
    // Light at (90, 20): the first diagonal, back and up, reaches ink of the module before.
    EXPECT_EQ(normal.InkNearLineEnd(IntPoint(90, 20), IntPoint(1, 0), IntPoint(0, 1)), IntPoint(87, 17));
    EXPECT_EQ(normal.InkNearLineEnd(IntPoint(87, 17), IntPoint(1, 0), IntPoint(0, 1)), IntPoint(87, 17));
}

// The timing modules found while each scan line's pixels are made only as far as its scan reads them are those
// found on the whole lines: upright, turned and cut symbols, module sizes from 1 to 17 px, starts on a grid
// reaching past the image's edges, straight, slanted and zero directions.
TEST(MicroQRTrace, TimingModulesFromPartLinesAsFromWholeLines) {
    const std::vector<uint8_t> m1 = Solvaren::Test::ZintDib(kM1, "mqr-m1");
    const std::vector<uint8_t> m4 =
        Solvaren::Test::ZintDib({"-b", "97", "--quietzones", "--scale=2", "--vers=4", "-d", "TIMING 4"}, "mqr-m4");
    struct Image {
        const char* name;
        std::vector<uint8_t> dib;
    };
    const std::vector<Image> images = {
        {"M1 upright", m1},
        {"M1 cut after its last column", Solvaren::Test::CropDib(m1, 0, 0, 104, 120)},
        {"M1 turned 17 degrees", Solvaren::Test::RotateDibByDegrees(m1, 17)},
        {"M4 turned 33 degrees", Solvaren::Test::RotateDibByDegrees(m4, 33)},
    };
    const std::vector<IntPoint> directions = {IntPoint(1, 0), IntPoint(-1, 0), IntPoint(0, 1),   IntPoint(0, -1),
                                              IntPoint(3, 1), IntPoint(-1, 3), IntPoint(-5, -2), IntPoint(2, -7),
                                              IntPoint(4, 4), IntPoint(0, 0)};
    int found = 0;
    for (const Image& row : images) {
        SCOPED_TRACE(row.name);
        const auto image = Solvaren::Test::DibImageView(row.dib);
        const int width = image.view.bmWidth;
        const int height = image.view.bmHeight;
        for (const double module : {1.0, 2.5, 8.0, 17.0}) {
            const MicroQRTracer tracer(image.view, Square(16, 16, 71, 71, module));
            for (int y = -2; y <= height + 1; y += 5) {
                for (int x = -2; x <= width + 1; x += 5) {
                    for (const IntPoint& direction : directions) {
                        const IntPoint perp(direction.y, -direction.x);
                        std::vector<IntPoint> whole;
                        const bool wholeFound = tracer.FindTimingModules(
                            tracer.BuildTimingScanLines(IntPoint(x, y), direction, perp), direction, perp, &whole);
                        std::vector<IntPoint> part;
                        ASSERT_EQ(tracer.FindTimingModulesFrom(IntPoint(x, y), direction, perp, &part), wholeFound)
                            << module << " (" << x << ", " << y << ") (" << direction.x << ", " << direction.y << ")";
                        ASSERT_EQ(part, whole);
                        found += wholeFound ? 1 : 0;
                    }
                }
            }
        }
    }
    // The grid must reach timing rows at all.
    EXPECT_GT(found, 500);
}

// Degrees of the first row with y growing downwards: rising to the right is small and positive.
TEST(MicroQRTrace, SkewOfTheFirstRow) {
    struct Row {
        IntPoint p1;
        int skew;
    };
    for (const Row& row : {Row{{110, 10}, 0}, Row{{10, 110}, 270}, Row{{-90, 10}, 180}, Row{{10, -90}, 89},
                           Row{{110, 20}, 354}, Row{{110, 0}, 5}}) {
        SCOPED_TRACE(row.skew);
        MicroQRSymbol symbol;
        symbol.corners = {IntPoint(10, 10), row.p1, IntPoint(), IntPoint()};
        EXPECT_EQ(Solvaren::MicroQRSkew(symbol), row.skew);
    }
}

// The corner sets in their order; without a refined P2 only the nine that do not use it.
TEST(ReaderMicroQR, CornerSets) {
    MicroQRSymbol symbol;
    const IntPoint p0(10, 10), p1(100, 10), p2(100, 100), p3(10, 100), r(98, 97);
    symbol.corners = {p0, p1, p2, p3};
    const auto shifted = [](IntPoint p, int dx, int dy) { return IntPoint(p.x + dx, p.y + dy); };
    const std::vector<Corners> withoutRefined{
        {p0, p1, p2, p3},
        {shifted(p0, 1, 0), shifted(p1, 1, 0), shifted(p2, 1, 0), shifted(p3, 1, 0)},
        {shifted(p0, -1, 0), shifted(p1, -1, 0), shifted(p2, -1, 0), shifted(p3, -1, 0)},
        {shifted(p0, 0, 1), shifted(p1, 0, 1), shifted(p2, 0, 1), shifted(p3, 0, 1)},
        {shifted(p0, 0, -1), shifted(p1, 0, -1), shifted(p2, 0, -1), shifted(p3, 0, -1)},
        {p0, p1, shifted(p2, 0, 1), shifted(p3, 0, 1)},
        {p0, p1, shifted(p2, 1, 1), shifted(p3, 1, 1)},
        {p0, p1, shifted(p2, 2, 2), shifted(p3, 2, 2)},
        {p0, p3, p2, p1},
    };
    EXPECT_EQ(ReaderMicroQR::CornerSets(symbol), withoutRefined);

    symbol.hasRefinedP2 = true;
    symbol.refinedP2 = r;
    std::vector<Corners> all{
        {p0, p1, r, p3},
        {p0, p1, p2, p3},
        {p0, p1, shifted(r, 1, 0), p3},
        {p0, p1, shifted(r, 0, 1), p3},
        {p0, p1, shifted(r, -1, 0), p3},
        {p0, p1, shifted(r, 0, -1), p3},
        {p0, p1, shifted(r, -2, 0), p3},
        {p0, p1, r, shifted(p3, 1, 0)},
        {p0, p1, r, shifted(p3, 2, 1)},
        {p0, shifted(p1, 0, 1), r, p3},
        {p0, shifted(p1, -1, 0), r, p3},
        {p0, shifted(p1, 1, 0), r, p3},
        {p0, shifted(p1, 1, 0), r, shifted(p3, 0, -1)},
    };
    all.insert(all.end(), withoutRefined.begin() + 1, withoutRefined.end());
    EXPECT_EQ(ReaderMicroQR::CornerSets(symbol), all);
}

struct MicroRead {
    int status = 0;
    std::vector<std::string> trace;
    BarcodeResultList results;
};

MicroRead ReadMicro(const tagBITMAP& view, const std::vector<const QRPositionLocator*>& candidates,
                    IntRect area = IntRect{0, 0, 0, 0}) {
    RecordingLogSink sink(true);
    ReaderMicroQR reader(&sink);
    MicroRead out;
    out.status = reader.Read(area, view, &out.results, &candidates);
    for (const auto& line : sink.Lines()) {
        EXPECT_EQ(line.level, 2);
        out.trace.push_back(line.text);
    }
    return out;
}

const std::vector<std::string> kBothLines{"Entering Micro QR Code recognition.", "Exit Micro QR Code recognition."};

// The decoded M1: value, type, name, confidence, the traced corners in the decoding set's order and skew 0.
TEST(ReaderMicroQR, ReadsTheMoneSymbol) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    MicroRead read = ReadMicro(image.view, Pointers(locators));
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.trace, kBothLines);
    ASSERT_EQ(read.results.size(), 1u);
    BarcodeResult& r = *read.results.front();
    EXPECT_EQ(ValueOf(r), "12345");
    EXPECT_EQ(r.GetType(), kMicroQR);
    EXPECT_EQ(r.GetName(), "Micro QR");
    EXPECT_EQ(r.GetConfidence(), 100);
    EXPECT_EQ(r.GetSkew(), 0);
    EXPECT_EQ(CornersOf(r), kM1Corners);
    EXPECT_TRUE(r.GetChecksumValid());
    EXPECT_EQ(r.GetCheckCharacterCount(), 0);
}

// Two candidates on one symbol give two results; both stay.
TEST(ReaderMicroQR, TwoCandidatesOnOneSymbolGiveTwoResults) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    ASSERT_EQ(locators.size(), 1u);
    MicroRead read = ReadMicro(image.view, {&locators[0], &locators[0]});
    ASSERT_EQ(read.results.size(), 2u);
    for (const auto& r : read.results) {
        EXPECT_EQ(ValueOf(*r), "12345");
    }
}

// Seen from the back only the last corner set reads: P0, P3, P2, P1 of the trace.
TEST(ReaderMicroQR, MirroredSymbolReadsWithTheLastCornerSet) {
    const auto image =
        Solvaren::Test::DibImageView(Solvaren::Test::FlipDibHorizontally(Solvaren::Test::ZintDib(kM1, "mqr-m1")));
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    ASSERT_EQ(locators.size(), 1u);
    MicroQRSymbol symbol;
    ASSERT_TRUE(Solvaren::TraceMicroQRSymbol(image.view, locators[0], &symbol));
    const Corners traced{IntPoint(103, 16), IntPoint(103, 103), IntPoint(16, 103), IntPoint(16, 16)};
    EXPECT_EQ(symbol.corners, traced);
    MicroRead read = ReadMicro(image.view, Pointers(locators));
    ASSERT_EQ(read.results.size(), 1u);
    BarcodeResult& r = *read.results.front();
    EXPECT_EQ(ValueOf(r), "12345");
    EXPECT_EQ(CornersOf(r), (Corners{traced[0], traced[3], traced[2], traced[1]}));
    // The skew comes from the trace, whose first row runs down.
    EXPECT_EQ(r.GetSkew(), 270);
}

// The area only validates the call. On 9001 the caller's list is unchanged and the exit line is not written.
TEST(ReaderMicroQR, AreaValidatesTheCallOnly) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    struct Row {
        std::string name;
        IntRect area;
        int status;
    };
    const std::vector<Row> rows{
        {"four zeros", {0, 0, 0, 0}, 0},
        {"a corner away from the symbol", {110, 110, 119, 119}, 0},
        {"larger than the image, clamped", {-5, -5, 1000, 1000}, 0},
        {"left at the right edge", {50, 0, 50, 100}, 9001},
        {"left beyond the clamped right", {200, 0, 1000, 100}, 9001},
        {"top = bottom", {0, 40, 100, 40}, 9001},
        {"bottom below 0", {0, 0, 100, -1}, 9001},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MicroRead read = ReadMicro(image.view, Pointers(locators), row.area);
        EXPECT_EQ(read.status, row.status);
        if (row.status == 0) {
            EXPECT_EQ(read.trace, kBothLines);
            EXPECT_EQ(read.results.size(), 1u);
        } else {
            EXPECT_EQ(read.trace, std::vector<std::string>{kBothLines[0]});
            EXPECT_TRUE(read.results.empty());
        }
    }
}

// An empty candidate list writes both lines and reads nothing; an 8-bit image passes the depth check but is not
// traced, since tracing reads one bit per pixel; other depths give 9001.
TEST(ReaderMicroQR, EmptyListsAndImageDepths) {
    const auto image = Solvaren::Test::ZintImageView(kM1, "mqr-m1");
    const std::vector<QRPositionLocator> locators = FindLocators(image.view);
    MicroRead empty = ReadMicro(image.view, {});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.trace, kBothLines);
    EXPECT_TRUE(empty.results.empty());

    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}, uint16_t{24}}) {
        SCOPED_TRACE(bits);
        tagBITMAP deep = image.view;
        deep.bmBitsPixel = bits;
        deep.bmWidth = image.view.bmWidthBytes * 8 / bits;
        MicroRead read = ReadMicro(deep, Pointers(locators));
        EXPECT_EQ(read.status, bits == 8 ? 0 : 9001);
        EXPECT_TRUE(read.results.empty());
        EXPECT_EQ(read.trace.size(), bits == 8 ? 2u : 1u);
    }
}

std::unique_ptr<BarcodeResult> Built(int confidence, IntPoint topLeft, int side) {
    auto r = std::make_unique<BarcodeResult>();
    r->SetConfidence(confidence);
    r->SetPoints(topLeft, topLeft + IntPoint(side, 0), topLeft + IntPoint(side, side), topLeft + IntPoint(0, side));
    if (confidence > 30) {
        r->SetType(kMicroQR);
    }
    return r;
}

// Sorted by confidence, equal ones in their order; undecoded results on a decoded one's area (edges count)
// are dropped, others stay.
TEST(ReaderMicroQR, RemoveOverlappedUndecoded) {
    BarcodeResultList list;
    list.push_back(Built(30, IntPoint(0, 0), 10));    // on the first decoded
    list.push_back(Built(30, IntPoint(200, 0), 10));  // alone
    list.push_back(Built(88, IntPoint(5, 5), 20));    // decoded
    list.push_back(Built(30, IntPoint(125, 25), 10)); // touches the second decoded at a corner
    list.push_back(Built(100, IntPoint(100, 0), 25)); // decoded
    list.push_back(Built(88, IntPoint(300, 0), 5));   // decoded, equal confidence to the first
    ReaderMicroQR::RemoveOverlappedUndecoded(list);
    std::vector<std::pair<int, int>> kept;
    for (const auto& r : list) {
        kept.emplace_back(r->GetConfidence(), r->GetPoint1().x);
    }
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{100, 100}, {88, 5}, {88, 300}, {30, 200}}));

    BarcodeResultList undecodedOnly;
    undecodedOnly.push_back(Built(30, IntPoint(0, 0), 10));
    undecodedOnly.push_back(Built(30, IntPoint(0, 0), 10));
    ReaderMicroQR::RemoveOverlappedUndecoded(undecodedOnly);
    EXPECT_EQ(undecodedOnly.size(), 2u);
}

// Inside the QR reader's pass: the Micro QR results follow the QR Code results of one image.
TEST(ReaderMicroQR, ResultsFollowTheQRCodeResults) {
    const auto image = Solvaren::Test::DibImageView(Solvaren::Test::DibsSideBySide(
        {Solvaren::Test::ZintDib(kQRHello, "mqr-qr-hello"), Solvaren::Test::ZintDib(kM1, "mqr-m1")}, 40));
    ReaderSettings settings;
    settings.TypeMask = kQRCode | kMicroQR;
    RecordingLogSink sink(true);
    ReaderQR reader(&sink);
    BarcodeResultList results;
    ASSERT_EQ(reader.Read(settings, image.view, &results), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.front()->GetName(), "QR Code");
    EXPECT_EQ(ValueOf(*results.front()), "HELLO");
    EXPECT_EQ(results.back()->GetName(), "Micro QR");
    EXPECT_EQ(ValueOf(*results.back()), "12345");
    EXPECT_TRUE(sink.Contains("Exit Micro QR Code recognition."));
}

}} // namespace
