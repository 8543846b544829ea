/*
 * Tests the linear reader from its whole Read call down to the single passes behind it: the
 * isolated-pixel filter, solving, merging, redecoding and the trace analysis. Pages with Code 128
 * symbols at known bar rectangles are painted, results with chosen corners are put into the
 * reader's Results list, and one pass is run on them. What is left in that list, its order and the
 * log lines are then compared with the painted bars and texts. The last tests run degenerate
 * regions and tiny images through the same passes, where finishing is most of what is asked.
 */
#include "readers/linear/Reader1D.h"

#include "core/Status.h"
#include "support/Code128Pages.h"
#include "support/RecordingLogSink.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::Test::Code128Page;
using Solvaren::Test::ExpectCornersWithin;
using Solvaren::Test::FittedCorners;
using Solvaren::Test::GrownCorners;
using Solvaren::Test::kCode128;
using Solvaren::Test::NextBarLeft;
using Solvaren::Test::PaintInk;
using Solvaren::Test::PlaceCode128;
using Solvaren::Test::PreviousBarRight;
using Solvaren::Test::RecordingLogSink;

// The solving, merging and redecoding tests loop over these, so a change has to hold for a
// one-character symbol as well as for longer ones.
const std::vector<std::string> kTexts = {"HELLO123", "Code 128 trace", "A", "0123456789"};

ReaderSettings Code128Settings() {
    ReaderSettings settings;
    settings.TypeMask = kCode128;
    return settings;
}

// Makes a located but unread result: it has corners and confidence 30, and no type, name or value.
// With 30 the drop rule removes it at 7 elements or fewer (34 - 3 = 31) and keeps it from 8 on (34
// - 4 = 30).
std::unique_ptr<BarcodeResult> Undecoded(const RegionCorners& c) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetPoints(c[0], c[1], c[2], c[3]);
    result->SetConfidence(30);
    return result;
}

std::unique_ptr<BarcodeResult> Decoded(const RegionCorners& c, const std::string& text, int confidence) {
    auto result = Undecoded(c);
    result->SetType(kCode128);
    result->SetName("Code 128");
    // The length counts the terminating NUL, so "HELLO123" is stored with length 9, the same form
    // a real Code 128 reading has.
    result->SetValue(text.c_str(), static_cast<std::int64_t>(text.size()) + 1);
    // Replaces the 30 that Undecoded has set.
    result->SetConfidence(confidence);
    return result;
}

RegionCorners CornersOf(const BarcodeResult& r) {
    return {r.GetPoint1(), r.GetPoint2(), r.GetPoint3(), r.GetPoint4()};
}

// An undecoded result gives an empty string, which lets the tests below list decoded and undecoded
// results together as texts.
std::string TextOf(const BarcodeResult& r) {
    return r.GetValue() != nullptr ? reinterpret_cast<const char*>(r.GetValue()) : "";
}

void ExpectDecoded(const BarcodeResult& r, const std::string& text) {
    EXPECT_EQ(r.GetType(), kCode128);
    EXPECT_EQ(TextOf(r), text);
    // The trace reader's Code 128 value counts its terminating NUL.
    EXPECT_EQ(r.GetValueLength(), static_cast<std::int64_t>(text.size()) + 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Read

TEST(Reader1DRead, RefusesDepthsAndEmptyViews) {
    // 64 bytes cover the largest view below, 4 rows of 12 bytes, so the refusals come from the
    // depth or size and not from a short buffer.
    std::vector<uint8_t> bits(64, 0xFF);
    struct Case {
        const char* name;
        tagBITMAP view;
        int status;
    };
    // A zero size at the supported depth of one bit has its own status, different from the one for
    // an unsupported depth.
    const Case cases[] = {
        {"24 bits per pixel", {kBitmapPolarity, 4, 4, 12, 1, 24, bits.data()}, Solvaren::kStatusInvalidParameter},
        {"4 bits per pixel", {kBitmapPolarity, 4, 4, 4, 1, 4, bits.data()}, Solvaren::kStatusInvalidParameter},
        {"1 bit, zero size", {kBitmapPolarity, 0, 0, 0, 1, 1, bits.data()}, Solvaren::kStatusOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        Reader1D reader(&log);
        BarcodeResultList out;
        EXPECT_EQ(reader.Read(Code128Settings(), c.view, &out), c.status);
        EXPECT_TRUE(out.empty());
        // A refused view must not log the closing count, which would look like a finished read.
        EXPECT_FALSE(log.Contains("1D Barcodes recognized"));
    }
}

TEST(Reader1DRead, BlankImageFindsNothingAndSaysSo) {
    RecordingLogSink log;
    Reader1D reader(&log);
    Code128Page page = PlaceCode128({}, 200, 100);
    BarcodeResultList out;
    // An earlier result waits in the list so that the test can tell adding to the list from
    // replacing it; the pointer kept below shows that the very same object is still there.
    out.push_back(Undecoded(GrownCorners({1, 1, 5, 5}, 0)));
    const BarcodeResult* earlier = out.front().get();
    ASSERT_EQ(reader.Read(Code128Settings(), page.bitmap.view, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().get(), earlier);
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "Recognizing 1D Barcodes.");
    // The count is 0 although the list holds one result, because it covers what this read found
    // and not what the caller brought.
    EXPECT_EQ(lines.back().text, "0 1D Barcodes recognized");
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, 2) << line.text;
        EXPECT_FALSE(line.wide);
    }
    EXPECT_EQ(reader.ImageWidth, 200);
    EXPECT_EQ(reader.ImageHeight, 100);
}

TEST(Reader1DRead, GreyViewGoesToTheLocator) {
    // A uniform grey view has no edges: the locator finds nothing, and the reader returns its status without the
    // trace analysis.
    RecordingLogSink log;
    Reader1D reader(&log);
    // At 8 bits per pixel each pixel takes one byte, so 16 by 8 pixels with a stride of 16 need
    // exactly this many.
    std::vector<uint8_t> grey(16 * 8, 0x80);
    const tagBITMAP view = {kBitmapPolarity, 16, 8, 16, 1, 8, grey.data()};
    BarcodeResultList out;
    out.push_back(Undecoded(GrownCorners({1, 1, 5, 5}, 0)));
    ReaderSettings settings = Code128Settings();
    settings.Orientation = 2;
    EXPECT_EQ(reader.Read(settings, view, &out), 0);
    EXPECT_EQ(out.size(), 1u);
    // The setting has been copied to the reader even though the grey path returned early.
    EXPECT_EQ(reader.Orientation, 2);
    const auto lines = log.Lines();
    // One line means that neither the trace analysis nor the closing count was logged on this
    // path.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Recognizing 1D Barcodes.");
}

TEST(Reader1DRead, LogWritesWithoutConsultingTheTraceSwitchAndCutsLongLines) {
    // The sink is built with its switch off, and both lines must still arrive, since Log leaves it
    // to its callers to ask first.
    RecordingLogSink log(false);
    const Reader1D reader(&log);
    EXPECT_EQ(reader.Log(2, "Found %d bars", 67), 1);
    const std::string longText(2000, 'x');
    EXPECT_EQ(reader.Log(2, "%s", longText.c_str()), 1);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Found 67 bars");
    // Of the 2000 characters 1023 arrive: a long line is cut, not split over several lines or
    // refused.
    EXPECT_EQ(lines[1].text, std::string(1023, 'x'));
    const Reader1D quiet(nullptr);
    // Log accepts a reader without a sink and returns the same 1, which the tests that pass
    // nullptr below depend on.
    EXPECT_EQ(quiet.Log(2, "%s", "nothing"), 1);
}

// A sink that fails on one line, as a sink's own allocation might.
class ThrowingSink : public RecordingLogSink {
public:
    explicit ThrowingSink(std::string fragment) : m_fragment(std::move(fragment)) {}
    void Write(const char* text, int level) override {
        // The check comes before the base class records the line, so the failing line itself does
        // not appear in Lines().
        if (std::string(text).find(m_fragment) != std::string::npos) {
            throw std::runtime_error("sink failed");
        }
        RecordingLogSink::Write(text, level);
    }

private:
    std::string m_fragment;
};

TEST(Reader1DRead, WorkingCopyGoesWhenTheAnalysisThrows) {
    // The trace analysis logs while the working copy exists; an exception there leaves Read, and the copy
    // must not stay behind (the asan preset's leak check sees it).
    ThrowingSink log("in Trace analysis");
    // The fragment occurs in the summary lines of the trace analysis, so earlier lines pass and
    // the exception starts while Read is in the middle of its work.
    Reader1D reader(&log);
    const Code128Page page = PlaceCode128("HELLO123");
    BarcodeResultList out;
    EXPECT_THROW(reader.Read(Code128Settings(), page.bitmap.view, &out), std::runtime_error);
    // Nothing may be handed over from a read that did not finish.
    EXPECT_TRUE(out.empty());
}

TEST(Reader1DRead, ResultsLeaveSolvedAndBestFirst) {
    // Results the pass loop would have found: the reader solves them and hands them over best first.
    const Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    const int row = bars.top + 10;
    RecordingLogSink log;
    Reader1D reader(&log);
    IntRect shortRegion = bars;
    // The region starts at the second bar, so it cannot be decoded as it stands and the solver has
    // to extend it to the left.
    shortRegion.left = NextBarLeft(page.bitmap.view, bars.left, row);
    reader.Results.push_back(Undecoded(GrownCorners({2, 2, 8, 8}, 0)));
    reader.Results.push_back(Undecoded(GrownCorners(shortRegion, 0)));
    BarcodeResultList out;
    ASSERT_EQ(reader.Read(Code128Settings(), page.bitmap.view, &out), 0);
    // The results have moved to the caller's list, so the reader keeps none that a second Read
    // could hand out again.
    EXPECT_TRUE(reader.Results.empty());
    ASSERT_FALSE(out.empty());
    ExpectDecoded(*out.front(), "HELLO123");
    ExpectCornersWithin(CornersOf(*out.front()), FittedCorners(bars), 2);
    // The list was empty before the call, so here its size equals the number this read reports.
    EXPECT_TRUE(log.Contains(std::to_string(out.size()) + " 1D Barcodes recognized"));
    // The pass loop reads the page's symbol itself as well.
    EXPECT_TRUE(log.Contains("1 1D Barcodes recognized in Trace analysis"));
    // These are the two results seeded above, both still undecoded when the trace analysis counts;
    // solving comes after that line.
    EXPECT_TRUE(log.Contains("2 1D Barcodes unrecognized in Trace analysis"));
}

// ---------------------------------------------------------------------------------------------------------------
// PreFilter

// A view of raw bits: '1' a set bit, anything else a clear one; rows padded with clear bits.
OwnedBitmap RawBits(std::vector<std::string> rows, int32_t type = kBitmapPolarity) {
    for (std::string& row : rows) {
        for (char& c : row) {
            c = c == '1' ? '#' : '.';
        }
    }
    // With the polarity clear, ink is a set bit and the padding clear.
    OwnedBitmap bitmap = Solvaren::Test::BitmapFromRows(rows, false);
    // The type is changed after the bits are laid down, so the stored bits match the given rows
    // under either polarity and only their meaning as ink differs.
    bitmap.view.bmType = type;
    return bitmap;
}

// Reads the stored bits back without regard to polarity, highest bit of a byte first. Column 10,
// for example, is in byte 1 under the mask 0x80 >> 2 = 0x20.
std::vector<std::string> RowsOf(const OwnedBitmap& bitmap) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.view.bmHeight; ++y) {
        std::string row;
        for (int x = 0; x < bitmap.view.bmWidth; ++x) {
            const uint8_t byte = bitmap.bits[static_cast<std::size_t>(y * bitmap.view.bmWidthBytes + x / 8)];
            row += (byte & (0x80 >> (x % 8))) != 0 ? '1' : '0';
        }
        rows.push_back(row);
    }
    return rows;
}

// A 64-pixel row (two 32-pixel groups) with set bits at the given columns.
std::string Row64(std::initializer_list<int> set) {
    std::string row(64, '0');
    for (const int x : set) {
        row[static_cast<std::size_t>(x)] = '1';
    }
    return row;
}

// The filter clears a set bit when the pixels above, below, left and right of it are all clear;
// diagonal neighbours do not save it. The first and last rows are left as they are but still count
// as neighbours.
TEST(Reader1DPreFilter, ClearsOnlyIsolatedSetBits) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const std::string none = Row64({});
    // Columns 31 and 32 sit on either side of a group border, so they show that neighbours are
    // seen across it. With 4 bytes per row even an isolated bit stays, and with two rows there is
    // no inner row to filter.
    const std::vector<Case> cases = {
        {"isolated bit", {none, Row64({10}), none}, {none, none, none}},
        {"bit above", {Row64({10}), Row64({10}), none}, {Row64({10}), Row64({10}), none}},
        {"bit below", {none, Row64({10}), Row64({10})}, {none, Row64({10}), Row64({10})}},
        {"left neighbour", {none, Row64({9, 10}), none}, {none, Row64({9, 10}), none}},
        {"diagonal neighbours only", {Row64({9}), Row64({10}), Row64({11})}, {Row64({9}), none, Row64({11})}},
        {"neighbours across the 32-pixel groups", {none, Row64({31, 32}), none}, {none, Row64({31, 32}), none}},
        {"first and last pixel of the row, alone", {none, Row64({0, 63}), none}, {none, none, none}},
        {"last pixel of a group, alone", {none, Row64({31}), none}, {none, none, none}},
        {"first pixel of a group, alone", {none, Row64({32}), none}, {none, none, none}},
        {"first and last rows stay", {Row64({5}), none, none, Row64({60})}, {Row64({5}), none, none, Row64({60})}},
        {"bit kept by a filtered row above",
         {none, Row64({20}), Row64({20}), none},
         {none, Row64({20}), Row64({20}), none}},
        {"only 4 bytes per row",
         {std::string(32, '0'), "00001" + std::string(27, '0'), std::string(32, '0')},
         {std::string(32, '0'), "00001" + std::string(27, '0'), std::string(32, '0')}},
        {"two rows", {Row64({3}), Row64({40})}, {Row64({3}), Row64({40})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedBitmap bitmap = RawBits(c.before);
        Reader1D::PreFilter(bitmap.view);
        EXPECT_EQ(RowsOf(bitmap), c.after);
    }
}

// Random rows of every stride from 5 to 21 bytes (whole 64-pixel words, a half word of 32 pixels, bytes past the
// last 32-pixel group): each set bit with no set 4-neighbour goes, row by row from the top, the row above as
// filtered; the bytes past the last group stay as they were.
TEST(Reader1DPreFilter, AgreesWithThePixelRuleOnRandomRows) {
    // The fixed seed gives the same rows on every run, so a failure can be repeated from the
    // stride and height in the trace.
    std::mt19937 random(11);
    for (int32_t stride = 5; stride <= 21; ++stride) {
        for (const int height : {3, 7}) {
            SCOPED_TRACE("stride " + std::to_string(stride) + " height " + std::to_string(height));
            std::vector<uint8_t> bits(static_cast<std::size_t>(stride * height));
            for (uint8_t& byte : bits) {
                // Sparse set bits, so that many are isolated.
                byte = static_cast<uint8_t>(random() & random() & random());
            }
            std::vector<uint8_t> expected = bits;
            // Pixels in whole 4-byte groups are filtered. A stride of 21 gives 21 / 4 * 32 = 160
            // pixels and leaves byte 20 untouched; a stride of 5 gives 32 pixels and leaves byte
            // 4.
            const int pixels = stride / 4 * 32;
            // Columns outside the filtered range read as clear, so the first pixel has no left
            // neighbour and a set bit in the tail bytes cannot save the last filtered pixel.
            const auto bit = [stride, pixels](const std::vector<uint8_t>& b, int x, int y) {
                return x >= 0 && x < pixels &&
                       (b[static_cast<std::size_t>(y * stride + x / 8)] & (0x80 >> (x % 8))) != 0;
            };
            for (int y = 1; y + 1 < height; ++y) {
                // The row is judged from a copy while bits are cleared in expected. A cleared bit
                // had no set neighbour, so clearing it cannot isolate another one, and the order
                // of the columns does not change the outcome.
                const std::vector<uint8_t> unfiltered = expected;
                for (int x = 0; x < pixels; ++x) {
                    if (bit(unfiltered, x, y) && !bit(expected, x, y - 1) && !bit(unfiltered, x, y + 1) &&
                        !bit(unfiltered, x - 1, y) && !bit(unfiltered, x + 1, y)) {
                        expected[static_cast<std::size_t>(y * stride + x / 8)] &=
                            static_cast<uint8_t>(~(0x80 >> (x % 8)));
                    }
                }
            }
            // The width covers the tail bytes too, so the comparison below also catches a filter
            // that changes them.
            tagBITMAP view{kBitmapPolarity, stride * 8, height, stride, 1, 1, bits.data()};
            Reader1D::PreFilter(view);
            EXPECT_EQ(bits, expected);
        }
    }
}

TEST(Reader1DPreFilter, WorksOnRawBitsWhateverTheInk) {
    // Polarity set (dark ink, 0 bits): a single light pixel inside ink becomes ink. Polarity clear (light ink, as
    // InkColor 2 reads): a single ink pixel goes.
    const std::vector<std::string> rows = {Row64({}), Row64({12}), Row64({})};
    for (const int32_t type : {kBitmapPolarity, 0}) {
        SCOPED_TRACE(type);
        OwnedBitmap bitmap = RawBits(rows, type);
        // The same stored bit is paper with the polarity set and ink with it clear. The filter
        // clears it in both cases, so the pixel changes its meaning in opposite directions.
        const bool inkBefore = BitmapIsInk(bitmap.view, 12, 1);
        Reader1D::PreFilter(bitmap.view);
        EXPECT_NE(BitmapIsInk(bitmap.view, 12, 1), inkBefore);
        EXPECT_EQ(BitmapIsInk(bitmap.view, 12, 1), type == kBitmapPolarity);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// SolvePass

struct SolveRun {
    // The four lists run in parallel: index i in each describes the same remaining result, and a
    // dropped result leaves them all empty.
    std::vector<RegionCorners> corners;
    std::vector<std::string> texts;
    std::vector<uint64_t> types;
    std::vector<int> confidences;
    bool changedRoi = false;
};

// Solves one result on the page; the corners, texts and confidences of what is left.
SolveRun SolveOne(const Code128Page& page, std::unique_ptr<BarcodeResult> result) {
    RecordingLogSink log;
    Reader1D reader(&log);
    reader.Results.push_back(std::move(result));
    // This is an EXPECT because ASSERT returns without a value, which does not compile in a
    // function that returns a SolveRun.
    EXPECT_EQ(reader.SolvePass(Code128Settings(), page.bitmap.view), 0);
    SolveRun run;
    for (const auto& r : reader.Results) {
        run.corners.push_back(CornersOf(*r));
        run.texts.push_back(TextOf(*r));
        run.types.push_back(r->GetType());
        run.confidences.push_back(r->GetConfidence());
    }
    // The solver logs this line when it moves the corners. The search stops at the bracket because
    // the coordinates after it differ from run to run.
    run.changedRoi = log.Contains("Changed ROI P1(");
    return run;
}

TEST(Reader1DSolvePass, SolvesAndDecodesRegionsAroundZintSymbols) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        // Each polarity adds five runs in the same order: two grown, then tight, extended and
        // inward. The comparison at the end pairs them by position, so a new run has to be added
        // for both polarities alike.
        std::vector<SolveRun> plainAndReversed;
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(reverse ? "reversed, polarity clear" : "plain");
            Code128Page page = PlaceCode128(text, reverse);
            const tagBITMAP& view = page.bitmap.view;
            const IntRect bars = page.bars.at(0);
            // The bar edges are searched along a row 10 pixels below the top of the bars, clear of
            // the upper edge.
            const int row = bars.top + 10;

            // Grown by 8 px, undecoded or decoded below 100: read, and pulled in to the bars it read.
            for (const bool decoded : {false, true}) {
                SCOPED_TRACE(decoded ? "decoded at 99" : "undecoded");
                const RegionCorners loose = GrownCorners(bars, 8);
                // A result that already has a value is solved again as long as its confidence is
                // below 100, so both starting points must end in the same text and corners.
                const SolveRun grown = SolveOne(page, decoded ? Decoded(loose, text, 99) : Undecoded(loose));
                ASSERT_EQ(grown.texts.size(), 1u);
                EXPECT_EQ(grown.types[0], kCode128);
                EXPECT_EQ(grown.texts[0], text);
                EXPECT_TRUE(grown.changedRoi);
                ExpectCornersWithin(grown.corners[0], FittedCorners(bars), 2);
                plainAndReversed.push_back(grown);
            }

            // Decoded, tight, confidence 99: it keeps its corners and takes the new reading's confidence.
            const SolveRun tight = SolveOne(page, Decoded(GrownCorners(bars, 0), text, 99));
            ASSERT_EQ(tight.texts.size(), 1u);
            // The corners must match exactly here, without the 2 pixel tolerance, because a region
            // that fits already is not to be moved at all.
            EXPECT_EQ(tight.corners[0], GrownCorners(bars, 0));
            EXPECT_FALSE(tight.changedRoi);
            EXPECT_EQ(tight.confidences[0], 100);

            // Short of a bar at each end: extended over both and decoded.
            IntRect shortRegion = bars;
            // Both ends move to the nearest inner bar, so the region misses the outermost bar on
            // each side and the start and stop patterns are incomplete.
            shortRegion.left = NextBarLeft(view, bars.left, row);
            shortRegion.right = PreviousBarRight(view, bars.right, row);
            const SolveRun extended = SolveOne(page, Undecoded(GrownCorners(shortRegion, 0)));
            ASSERT_EQ(extended.texts.size(), 1u);
            EXPECT_EQ(extended.texts[0], text);
            EXPECT_TRUE(extended.changedRoi);
            ExpectCornersWithin(extended.corners[0], FittedCorners(bars), 2);

            // Taken from a long border line 9 px before the bars: moved in by one pitch and decoded.
            PaintInk(page.bitmap, {bars.left - 15, 0, bars.left - 10, view.bmHeight - 1});
            IntRect fromLine = bars;
            // The region begins on the painted line instead of the first bar, as a locator would
            // report it after taking the line for part of the symbol.
            fromLine.left = bars.left - 15;
            const SolveRun inward = SolveOne(page, Undecoded(GrownCorners(fromLine, 0)));
            ASSERT_EQ(inward.texts.size(), 1u);
            EXPECT_EQ(inward.texts[0], text);
            EXPECT_TRUE(inward.changedRoi);
            ExpectCornersWithin(inward.corners[0], FittedCorners(bars), 2);

            for (const SolveRun& run : {tight, extended, inward}) {
                plainAndReversed.push_back(run);
            }
        }
        // The white-on-black twin read with the polarity clear gives what the plain symbol gives.
        const std::size_t runs = plainAndReversed.size() / 2;
        for (std::size_t i = 0; i < runs; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(plainAndReversed[i].corners, plainAndReversed[i + runs].corners);
            EXPECT_EQ(plainAndReversed[i].texts, plainAndReversed[i + runs].texts);
            EXPECT_EQ(plainAndReversed[i].confidences, plainAndReversed[i + runs].confidences);
            EXPECT_EQ(plainAndReversed[i].changedRoi, plainAndReversed[i + runs].changedRoi);
        }
    }
}

TEST(Reader1DSolvePass, SolvedResultReplacesEarlierReportsOfItsBarcode) {
    const Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    IntRect shortRegion = bars;
    // Only the left end is cut short, so solving must first grow this region to the full bars
    // before it covers the same area as the two decoded results above it.
    shortRegion.left = NextBarLeft(page.bitmap.view, bars.left, bars.top + 10);
    // This piece lies wholly inside the symbol, about 20 pixels to either side of its centre, so
    // it overlaps the solved result without sharing an edge with it.
    const IntRect middle = {(bars.left + bars.right) / 2 - 20, bars.top + 20, (bars.left + bars.right) / 2 + 20,
                            bars.bottom - 20};

    Reader1D reader(nullptr);
    reader.Results.push_back(Decoded(GrownCorners(bars, 0), "HELLO123", 100));         // same value: goes
    reader.Results.push_back(Decoded(GrownCorners(bars, 0), "OTHER", 100));            // other value: stays
    reader.Results.push_back(Undecoded(GrownCorners(shortRegion, 0)));                 // solved: stays
    reader.Results.push_back(Undecoded(GrownCorners(middle, 0)));                      // undecoded overlap: goes
    reader.Results.push_back(Decoded(GrownCorners({2, 2, 9, 9}, 0), "HELLO123", 100)); // elsewhere: stays
    // The address is taken before the pass because the positions in the list shift as earlier
    // entries go; the object itself stays where it is.
    const BarcodeResult* solved = std::next(reader.Results.begin(), 2)->get();
    ASSERT_EQ(reader.SolvePass(Code128Settings(), page.bitmap.view), 0);

    std::vector<std::string> left;
    for (const auto& r : reader.Results) {
        left.push_back(TextOf(*r));
    }
    EXPECT_EQ(left, (std::vector<std::string>{"OTHER", "HELLO123", "HELLO123"}));
    // The texts alone would not tell the solved result from the decoded "HELLO123" reports, since
    // they are equal; the address shows which one survived.
    EXPECT_EQ(std::next(reader.Results.begin())->get(), solved);
    ExpectCornersWithin(CornersOf(*solved), FittedCorners(bars), 2);
}

TEST(Reader1DSolvePass, DropsWeakUndecodedResultsAndResultsPastTheMaximum) {
    // Two symbols, one above the other.
    const std::string texts[2] = {"HELLO123", "0123456789"};
    const Code128Page page = PlaceCode128({{texts[0], 10, 10}, {texts[1], 10, 200}}, 480, 390);
    // Two lone bars: 3 elements, and 1 across; confidence 30 < 34 - 1 / 2.
    Code128Page twoBars = PlaceCode128({}, 200, 100);
    PaintInk(twoBars.bitmap, {40, 20, 45, 79});
    PaintInk(twoBars.bitmap, {52, 20, 57, 79});
    {
        Reader1D reader(nullptr);
        reader.Results.push_back(Undecoded(GrownCorners({40, 20, 57, 79}, 0)));
        ASSERT_EQ(reader.SolvePass(Code128Settings(), twoBars.bitmap.view), 0);
        EXPECT_TRUE(reader.Results.empty());
    }
    // 35 bars (69 elements) that no symbology reads: never dropped for their confidence.
    {
        Code128Page stripes = PlaceCode128({}, 300, 100);
        for (int k = 0; k < 35; ++k) {
            // Each bar is 3 pixels wide and followed by 3 pixels of paper. The last one, at k =
            // 34, covers columns 224 to 226, which is where the region below ends.
            PaintInk(stripes.bitmap, {20 + 6 * k, 20, 22 + 6 * k, 79});
        }
        Reader1D reader(nullptr);
        reader.Results.push_back(Undecoded(GrownCorners({20, 20, 226, 79}, 0)));
        ASSERT_EQ(reader.SolvePass(Code128Settings(), stripes.bitmap.view), 0);
        ASSERT_EQ(reader.Results.size(), 1u);
        EXPECT_FALSE(reader.Results.front()->IsValid());
    }
    // With a maximum of 1 the second result is removed although it can be read too; with 2 both
    // stay. The first in list order wins, so the text at the front is the same both times.
    for (const int maximum : {1, 2}) {
        SCOPED_TRACE(maximum);
        Reader1D reader(nullptr);
        for (const IntRect& bars : page.bars) {
            reader.Results.push_back(Undecoded(GrownCorners(bars, 0)));
        }
        ReaderSettings settings = Code128Settings();
        settings.MaximumBarcodes = maximum;
        ASSERT_EQ(reader.SolvePass(settings, page.bitmap.view), 0);
        ASSERT_EQ(reader.Results.size(), static_cast<std::size_t>(maximum));
        EXPECT_EQ(TextOf(*reader.Results.front()), texts[0]);
    }
}

TEST(Reader1DSolvePass, DropRuleByElementCount) {
    struct Case {
        int confidence;
        int elements;
        bool dropped;
    };
    // The cases fit the rule confidence < 34 - elements / 2 in whole numbers. Ten elements give a
    // limit of 29, so 28 goes and 29 stays; 67 give 34 - 33 = 1, so 0 goes and 1 stays. From 68
    // elements on the limit is 0 or less, and even -5 stays at 500.
    const Case cases[] = {{28, 10, true}, {29, 10, false}, {30, 0, true},    {33, 1, true}, {0, 67, true},
                          {1, 67, false}, {0, 68, false},  {-5, 500, false}, {30, 7, true}, {30, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.confidence) + " at " + std::to_string(c.elements));
        EXPECT_EQ(Reader1D::IsTooWeak(c.confidence, c.elements), c.dropped);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// MergePass

TEST(Reader1DMergePass, JoinsTwoHalvesIntoOneDecodedResult) {
    for (const bool reverse : {false, true}) {
        for (const std::string& text : kTexts) {
            SCOPED_TRACE(text + (reverse ? " reversed" : ""));
            const Code128Page page = PlaceCode128(text, reverse);
            const IntRect bars = page.bars.at(0);
            // The first half ends at this column and the second starts one further on, so they
            // touch without overlapping. The cut takes no account of the bars and may fall inside
            // one.
            const int middle = (bars.left + bars.right) / 2;
            Reader1D reader(nullptr);
            reader.Results.push_back(Undecoded(GrownCorners({bars.left, bars.top, middle, bars.bottom}, 0)));
            reader.Results.push_back(Undecoded(GrownCorners({middle + 1, bars.top, bars.right, bars.bottom}, 0)));
            ASSERT_EQ(reader.MergePass(Code128Settings(), page.bitmap.view), 0);
            // One result has to be left: the joined one replaces both halves and does not come on
            // top of them.
            ASSERT_EQ(reader.Results.size(), 1u);
            ExpectDecoded(*reader.Results.front(), text);
            ExpectCornersWithin(CornersOf(*reader.Results.front()), GrownCorners(bars, 0), 2);
        }
    }
}

TEST(Reader1DMergePass, LeavesDecodedResultsAndStopsAtTheMaximum) {
    const std::string texts[2] = {"HELLO123", "0123456789"};
    const Code128Page page = PlaceCode128({{texts[0], 10, 10}, {texts[1], 10, 200}}, 480, 390);
    // Cuts a symbol at its middle column into two touching regions, neither of which holds both
    // the start and the stop of the code.
    const auto halves = [](const IntRect& bars) {
        const int middle = (bars.left + bars.right) / 2;
        return std::pair{GrownCorners({bars.left, bars.top, middle, bars.bottom}, 0),
                         GrownCorners({middle + 1, bars.top, bars.right, bars.bottom}, 0)};
    };
    struct Case {
        const char* name;
        int maximum;
        std::vector<std::string> texts; // what is left, in order
    };
    // An empty text stands for an undecoded half. With a maximum of 1 the first join already fills
    // the quota, so the second pair stays as two separate entries and three results are left; with
    // 2 each pair becomes one.
    const Case cases[] = {
        {"maximum 1: the second pair stays apart", 1, {texts[0], "", ""}},
        {"maximum 2: both pairs join", 2, {texts[0], texts[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader1D reader(nullptr);
        for (const IntRect& bars : page.bars) {
            const auto [first, second] = halves(bars);
            // The halves of one symbol go in next to each other and the upper symbol first, which
            // is the order the expected texts rely on.
            reader.Results.push_back(Undecoded(first));
            reader.Results.push_back(Undecoded(second));
        }
        ReaderSettings settings = Code128Settings();
        settings.MaximumBarcodes = c.maximum;
        ASSERT_EQ(reader.MergePass(settings, page.bitmap.view), 0);
        std::vector<std::string> left;
        for (const auto& r : reader.Results) {
            left.push_back(TextOf(*r));
        }
        EXPECT_EQ(left, c.texts);
    }
    // A decoded half takes no partner.
    Reader1D reader(nullptr);
    const auto [first, second] = halves(page.bars.at(0));
    // The value "PART" makes this half a decoded result even at confidence 60, and that alone must
    // keep it out of a merge its neighbour would otherwise fit.
    reader.Results.push_back(Decoded(first, "PART", 60));
    reader.Results.push_back(Undecoded(second));
    ASSERT_EQ(reader.MergePass(Code128Settings(), page.bitmap.view), 0);
    EXPECT_EQ(reader.Results.size(), 2u);
}

// ---------------------------------------------------------------------------------------------------------------
// Redecode and the trace analysis

TEST(Reader1DRedecode, DecodesOnAFilledCopyOfTheRegion) {
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text);
        const Code128Page page = PlaceCode128(text);
        Reader1D reader(nullptr);
        // Redecode is called directly here, without Read before it, so the test sets the reader's
        // own mask as well as the one in the settings.
        reader.TypeMask = kCode128;
        const RegionCorners corners = GrownCorners(page.bars.at(0), 2);
        auto result = Undecoded(corners);
        ASSERT_EQ(reader.Redecode(Code128Settings(), page.bitmap.view, result.get()), 0);
        ExpectDecoded(*result, text);
        EXPECT_EQ(result->GetName(), "Code 128");
        // A clean symbol reads at 100; the second chance costs 10.
        EXPECT_EQ(result->GetConfidence(), 90);
        // The second decoding fills in type, name, value and confidence but leaves the corners as
        // they were, 2 pixels outside the bars.
        EXPECT_EQ(CornersOf(*result), corners);
        // The result is passed as a plain pointer and stays with the test; the reader must not add
        // it, or a second one, to its list.
        EXPECT_TRUE(reader.Results.empty());
    }
}

TEST(Reader1DRedecode, LeavesResultsItCannotCut) {
    const Code128Page page = PlaceCode128("HELLO123");
    const IntRect bars = page.bars.at(0);
    Code128Page tiny = PlaceCode128({}, 3, 3);
    // One inked column in a 3 by 3 image: the corners are inside it, so the outside check passes
    // and the size of the cut area is what gets refused.
    PaintInk(tiny.bitmap, {1, 0, 1, 2});
    struct Case {
        const char* name;
        const tagBITMAP* view;
        RegionCorners corners;
        int status;
    };
    // The lowest valid row is bmHeight - 1, so a corner at bmHeight is just one pixel too far. The
    // corners at 2^30 check that the test for the image bounds holds for very large coordinates as
    // well.
    const Case cases[] = {
        {"corner left of the image", &page.bitmap.view, GrownCorners({-1, bars.top, bars.right, bars.bottom}, 0),
         Solvaren::kStatusAreaOutsideImage},
        {"corner below the image", &page.bitmap.view,
         GrownCorners({bars.left, bars.top, bars.right, page.bitmap.view.bmHeight}, 0),
         Solvaren::kStatusAreaOutsideImage},
        {"corners at 2^30", &page.bitmap.view, GrownCorners({-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}, 0),
         Solvaren::kStatusAreaOutsideImage},
        {"region under 3 x 3 after clipping", &tiny.bitmap.view, GrownCorners({1, 1, 1, 1}, 0),
         Solvaren::kStatusInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader1D reader(nullptr);
        reader.TypeMask = kCode128;
        auto result = Undecoded(c.corners);
        EXPECT_EQ(reader.Redecode(Code128Settings(), *c.view, result.get()), c.status);
        // A refusal has to leave the result untouched: still undecoded, with its confidence of 30
        // and its corners, so the caller can go on with it.
        EXPECT_FALSE(result->IsValid());
        EXPECT_EQ(result->GetConfidence(), 30);
        EXPECT_EQ(CornersOf(*result), c.corners);
    }
}

TEST(Reader1DTraceAnalysis, RaisesWeakDecodedResultsAndIgnoresRedecodeFailures) {
    Code128Page page = PlaceCode128("HELLO123");
    // The analysis takes two views: the original page and a working copy. Erasing the copy alone
    // switches off what the pass loop would find, while the page itself stays readable.
    OwnedBitmap working = std::move(*BitmapClone(page.bitmap.view));
    // The pass loop gets a blank working copy, so only the results below reach the follow-up passes.
    BitmapEraseRect(working.view, IntRect(0, 0, working.view.bmWidth, working.view.bmHeight));
    Reader1D reader(nullptr);
    // Decoded at 30 over blank paper: the solver cannot measure it, so it stays, and leaves at 31.
    reader.Results.push_back(Decoded(GrownCorners({1, 1, 12, 12}, 0), "WEAK", 30));
    // Undecoded and partly outside the image: Redecode refuses it, the analysis goes on.
    const RegionCorners outside = GrownCorners({-20, 2, 10, 14}, 0);
    reader.Results.push_back(Undecoded(outside));
    // The status is 0 although one region could not be redecoded, because that failure concerns
    // one result and not the analysis as a whole.
    EXPECT_EQ(reader.TraceAnalysis(Code128Settings(), page.bitmap.view, working.view), 0);
    ASSERT_EQ(reader.Results.size(), 2u);
    EXPECT_EQ(reader.Results.front()->GetConfidence(), 31);
    EXPECT_FALSE(reader.Results.back()->IsValid());
}

struct Hostile {
    const char* name;
    RegionCorners corners;
};

std::vector<Hostile> HostileRegions(int width, int height) {
    // Corners at plus and minus this value are 2^31 apart, one more than an int can hold, so a
    // width worked out in int would overflow.
    constexpr int kFar = 1 << 30;
    // In a 1 by 1 image this is (0, 0), so there several of the regions below shrink to the same
    // single pixel.
    const IntPoint centre(width / 2, height / 2);
    // The first two have sides of length zero, where a division by the length or a direction taken
    // from two corners has nothing to work with. The others lie off the image, reach far past it
    // or fill it exactly.
    return {
        {"all corners equal", {centre, centre, centre, centre}},
        {"P1 = P2", {IntPoint(0, 0), IntPoint(0, 0), IntPoint(width - 1, height - 1), IntPoint(0, height - 1)}},
        {"outside the image", GrownCorners({width + 5, height + 5, width + 60, height + 40}, 0)},
        {"corners at +-2^30", GrownCorners({-kFar, -kFar, kFar, kFar}, 0)},
        {"the int limits", GrownCorners({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0)},
        {"whole image", GrownCorners({0, 0, width - 1, height - 1}, 0)},
    };
}

// The follow-up passes over every hostile region, each undecoded and decoded, plus two mergeable copies.
void RunFollowUpPasses(const tagBITMAP& view) {
    for (const Hostile& region : HostileRegions(view.bmWidth, view.bmHeight)) {
        SCOPED_TRACE(region.name);
        Reader1D reader(nullptr);
        // All four results share the same corners: two undecoded ones the merge can pair, and two
        // decoded ones of different types. Every follow-up pass so meets the region with and
        // without a value.
        reader.Results.push_back(Undecoded(region.corners));
        reader.Results.push_back(Undecoded(region.corners));
        reader.Results.push_back(Decoded(region.corners, "X", 50));
        auto iata = Decoded(region.corners, "12", 50);
        iata->SetType(0x4);
        reader.Results.push_back(std::move(iata));
        ReaderSettings settings;
        // Many type bits are set, 0x4 among them, so the passes try far more symbologies on each
        // region than the Code 128 settings would.
        settings.TypeMask = 0x187ffff;
        // Each region gets a fresh copy, so what the analysis does to its working image for one
        // region cannot affect the next.
        OwnedBitmap working = std::move(*BitmapClone(view));
        EXPECT_EQ(reader.TraceAnalysis(settings, view, working.view), 0);
        for (const auto& r : reader.Results) {
            // The status is ignored on purpose: some of these regions are refused and others are
            // not, and the check is that the call returns.
            reader.Redecode(settings, view, r.get());
        }
    }
}

TEST(Reader1DTraceAnalysis, HostileRegionsEndWithoutFault) {
    const Code128Page page = PlaceCode128("HELLO123");
    RunFollowUpPasses(page.bitmap.view);
    // Sixteen sizes, each blank and fully inked, bring the image below the 3 by 3 minimum for a
    // cut, so neighbours and margins fall outside it.
    for (int width = 1; width <= 4; ++width) {
        for (int height = 1; height <= 4; ++height) {
            for (const bool ink : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (ink ? " ink" : " blank"));
                Code128Page tiny = PlaceCode128({}, width, height);
                if (ink) {
                    PaintInk(tiny.bitmap, {0, 0, width - 1, height - 1});
                }
                RunFollowUpPasses(tiny.bitmap.view);
                Reader1D reader(nullptr);
                BarcodeResultList out;
                // Even a 1 by 1 image is a valid input that ends with status 0, unlike the view of
                // size zero, which Read refuses.
                EXPECT_EQ(reader.Read(Code128Settings(), tiny.bitmap.view, &out), 0);
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
