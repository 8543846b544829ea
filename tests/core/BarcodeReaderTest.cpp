#include "core/BarcodeReader.h"

#include "core/BitmapView.h"
#include "core/ImageFactory.h"
#include "core/Status.h"
#include "support/DibTools.h"
#include "support/RecordingLogSink.h"
#include "support/ZintRunner.h"

#include <climits>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Test::RecordingLogSink;

// Builds an upright rectangle from two opposite corners. The points run p1, then along the top,
// p3, then back along the bottom, so {1, 1} and {21, 21} give (1,1), (21,1), (21,21), (1,21) with
// four sides of 20. Tests of size, centre and skew rely on this order.
std::unique_ptr<BarcodeResult> MakeResult(uint64_t type, int confidence, IntPoint p1, IntPoint p3) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetType(type);
    result->SetConfidence(confidence);
    result->SetPoints(p1, IntPoint(p3.x, p1.y), p3, IntPoint(p1.x, p3.y));
    return result;
}

// A reader's behaviour for one call: given its name, the settings, the view and the list.
using Behaviour =
    std::function<int(std::string_view reader, const ReaderSettings&, const tagBITMAP&, BarcodeResultList&)>;

// Records which readers ran, with what mask and area, on what view size; the behaviour decides the rest.
struct Recorder {
    // One reader run. The values are copied at call time, because the area and the view differ
    // between the first pass and the half-size pass and the area is put back afterwards.
    struct Call {
        std::string reader;
        uint64_t mask;
        IntRect area;
        int width;
        int height;
    };
    std::vector<Call> calls;
    Behaviour behaviour;

    std::vector<std::string> Readers() const {
        std::vector<std::string> names;
        for (const auto& call : calls) {
            names.push_back(call.reader);
        }
        return names;
    }
};

// The engine's table with every reader replaced by the recorder: same names, bits and gating.
ReaderTable RecordingTable(Recorder& recorder) {
    // The lambdas capture the recorder by reference, so it must outlive both this table and the
    // reader built from it. The name is captured by value, since the entry belongs to a temporary
    // table that is gone after the loop.
    ReaderTable table;
    for (const ReaderEntry& entry : DefaultReaderTable()) {
        table.push_back({entry.name, entry.typeBits, entry.gated,
                         [&recorder, name = entry.name](ReaderCall&, const ReaderSettings& settings,
                                                        const tagBITMAP& bitmap, BarcodeResultList& results) {
                             // The call is noted before the behaviour runs, so a reader that
                             // throws still shows up in the list of readers.
                             recorder.calls.push_back({std::string(name), settings.TypeMask, settings.Area,
                                                       bitmap.bmWidth, bitmap.bmHeight});
                             // An empty behaviour counts as a reader that finds nothing and
                             // succeeds, which lets rows pass nullptr.
                             return recorder.behaviour ? recorder.behaviour(name, settings, bitmap, results) : 0;
                         }});
    }
    return table;
}

// An all-background view of its own; the recording readers look only at its size and depth.
OwnedBitmap BlankView(int width, int height, int bitsPerPixel) {
    OwnedBitmap bitmap;
    EXPECT_EQ(BitmapCreateBlank(width, height, &bitmap), 0);
    // Only the depth field changes; the pixel buffer stays as it was created. A behaviour must
    // therefore not read pixels from a view made with a depth of 8.
    bitmap.view.bmBitsPixel = static_cast<uint16_t>(bitsPerPixel);
    return bitmap;
}

// The order matters as much as the names: the row that sets every bit compares this whole list
// with the recorded calls.
const std::vector<std::string> kAllReaders = {
    "linear", "PostNet and Planet",   "PDF417",         "MicroPDF417", "DataMatrix",
    "Aztec",  "QR Code and Micro QR", "4-state postal", "GS1 DataBar"};

// Each row runs one recognition with a fresh recorder, log and reader, so no result or log line
// carries over. Together the rows fix which readers run, when the run stops early, which statuses
// are given and how the final list is filtered and sorted.
TEST(BarcodeReaderDispatch, RunsGatesFiltersAndSorts) {
    constexpr int kWidth = 60;
    constexpr int kHeight = 40;
    struct Row {
        const char* name;
        uint64_t mask;
        int bitsPerPixel;
        std::function<void(BarcodeReader&)> setup;
        Behaviour behaviour;
        int expectedStatus;
        std::vector<std::string> expectedReaders;
        std::vector<int> expectedConfidences; // of the results left, in list order
        // An empty text is a check too: the log must then hold no line at all.
        const char* expectedLog;
    };
    auto noSetup = [](BarcodeReader&) {};
    // The linear reader finds the given results; every other reader finds nothing.
    auto linearFinds = [](std::vector<std::pair<uint64_t, int>> found, int side = 20) {
        // Both values are captured by copy, because the returned lambda is stored in a row and
        // runs long after this call has ended.
        return [found, side](std::string_view reader, const ReaderSettings&, const tagBITMAP&,
                             BarcodeResultList& results) {
            if (reader == "linear") {
                for (const auto& [type, confidence] : found) {
                    results.push_back(MakeResult(type, confidence, {1, 1}, {1 + side, 1 + side}));
                }
            }
            return 0;
        };
    };
    // The mask 0x7ffffffff has 35 bits set, so these rows also need the mask to stay 64 bits wide
    // all the way to the readers.
    const std::vector<Row> rows = {
        {"mask 0 runs only the linear reader, with the default set", 0, 1, noSetup, nullptr, 0, {"linear"}, {}, ""},
        {"GS1DATABAR alone runs no linear reader", 0x40000000, 1, noSetup, nullptr, 0, {"GS1 DataBar"}, {}, ""},
        {"every bit runs every reader in order", 0x7ffffffff, 1, noSetup, nullptr, 0, kAllReaders, {}, ""},
        {"an 8-bit bitmap with QRCODE runs nothing", 0x2000000, 8, noSetup, nullptr, 0, {}, {}, ""},
        {"an 8-bit bitmap runs only the linear reader", 0x7ffffffff, 8, noSetup, nullptr, 0, {"linear"}, {}, ""},
        {"MaximumBarcodes 1 stops after the first valid result",
         0x7ffffffff,
         1,
         [](BarcodeReader& r) { r.SetMaximumBarcodes(1); },
         linearFinds({{0x800, 90}}),
         0,
         {"linear"},
         {90},
         ""},
        {"invalid results do not count towards the maximum",
         0x7ffffffff,
         1,
         [](BarcodeReader& r) { r.SetMaximumBarcodes(1); },
         linearFinds({{0, 30}}),
         0,
         kAllReaders,
         {},
         ""},
        {"a reader status 9000 ends at once and keeps the unfiltered list",
         0x7ffffffff,
         1,
         noSetup,
         [](std::string_view reader, const ReaderSettings&, const tagBITMAP&, BarcodeResultList& results) {
             // The confidences are pushed in rising order with the invalid result in front.
             // Sorting would give 90, 60, 30 and filtering would remove the 30, so the expected
             // 30, 60, 90 shows that neither step ran.
             if (reader == "linear") {
                 results.push_back(MakeResult(0, 30, {1, 1}, {5, 5}));
                 results.push_back(MakeResult(0x800, 60, {1, 1}, {5, 5}));
                 results.push_back(MakeResult(0x800, 90, {1, 1}, {5, 5}));
             }
             // PDF417 is third in the table, so two readers finish before it and the six behind it
             // must not run.
             return reader == "PDF417" ? kStatusOutOfMemory : 0;
         },
         kStatusOutOfMemory,
         {"linear", "PostNet and Planet", "PDF417"},
         {30, 60, 90},
         ""},
        {"a throwing reader gives 9014",
         0x7ffffffff,
         1,
         noSetup,
         [](std::string_view reader, const ReaderSettings&, const tagBITMAP&, BarcodeResultList&) -> int {
             // DataMatrix is fifth, so the expected list ends with it: the throw stops the readers
             // that would follow.
             if (reader == "DataMatrix") {
                 throw std::runtime_error("reader failure");
             }
             return 0;
         },
         kStatusInternalError,
         {"linear", "PostNet and Planet", "PDF417", "MicroPDF417", "DataMatrix"},
         {},
         "Internal Error in BarcodeReader"},
        {"a reader out of memory gives 9000, not 9014",
         0x7ffffffff,
         1,
         noSetup,
         [](std::string_view reader, const ReaderSettings&, const tagBITMAP&, BarcodeResultList&) -> int {
             if (reader == "Aztec") {
                 // std::bad_alloc is itself a std::exception, so the engine has to tell it apart
                 // from other exceptions to give 9000 here. This row also expects an empty log,
                 // unlike the one before.
                 throw std::bad_alloc();
             }
             return 0;
         },
         kStatusOutOfMemory,
         {"linear", "PostNet and Planet", "PDF417", "MicroPDF417", "DataMatrix", "Aztec"},
         {},
         ""},
        {"an area with right = width passes",
         0,
         1,
         [](BarcodeReader& r) {
             // Right and bottom are exclusive edges: an area of 60 by 40 on a view of 60 by 40
             // covers it exactly and is accepted.
             r.SetArea({0, 0, kWidth, kHeight});
         },
         nullptr,
         0,
         {"linear"},
         {},
         ""},
        {"right = width + 1 gives 9015",
         0,
         1,
         [](BarcodeReader& r) {
             // One column too many: 61 on a view 60 wide. The expected reader list is empty, so
             // the area is checked before the first reader runs.
             r.SetArea({0, 0, kWidth + 1, kHeight});
         },
         nullptr,
         kStatusAreaOutsideImage,
         {},
         {},
         "Error Area parameter in BarcodeReader"},
        {"bottom = height + 1 gives 9015",
         0,
         1,
         [](BarcodeReader& r) {
             r.SetArea({0, 0, kWidth, kHeight + 1});
         },
         nullptr,
         kStatusAreaOutsideImage,
         {},
         {},
         "Error Area parameter in BarcodeReader"},
        {"a negative top gives 9015",
         0,
         1,
         [](BarcodeReader& r) {
             // The right and bottom edges fit here, so only the top of -1 can cause the refusal.
             r.SetArea({0, -1, 5, 5});
         },
         nullptr,
         kStatusAreaOutsideImage,
         {},
         {},
         "Error Area parameter in BarcodeReader"},
        {"results with four sides of exactly the minimum size are kept",
         0x800,
         1,
         [](BarcodeReader& r) { r.SetMinimumBarcodeSize(20); },
         linearFinds({{0x800, 70}}, 20),
         0,
         {"linear"},
         {70},
         ""},
        {"results with every side below the minimum size are dropped",
         0x800,
         1,
         [](BarcodeReader& r) { r.SetMinimumBarcodeSize(21); },
         linearFinds({{0x800, 70}}, 20),
         0,
         {"linear"},
         {},
         ""},
        {"a result with one side at the minimum is kept",
         0x800,
         1,
         [](BarcodeReader& r) { r.SetMinimumBarcodeSize(30); },
         [](std::string_view, const ReaderSettings&, const tagBITMAP&, BarcodeResultList& results) {
             // The sides are 30 wide and 4 high against a minimum of 30. One side that reaches the
             // minimum is enough; a result goes only when all its sides are shorter, as with sides
             // of 20 against 21 in the row above.
             results.push_back(MakeResult(0x800, 50, {1, 1}, {31, 5}));
             return 0;
         },
         0,
         {"linear"},
         {50},
         ""},
        {"invalid results are dropped and the rest sorted best first",
         0x800,
         1,
         noSetup,
         linearFinds({{0x800, 40}, {0, 30}, {0x800, 80}}),
         0,
         {"linear"},
         {80, 40},
         ""},
        {"invalid results are kept when reported",
         0x800,
         1,
         [](BarcodeReader& r) { r.SetReportUndecodedBarcodes(true); },
         linearFinds({{0x800, 40}, {0, 30}, {0x800, 80}}),
         0,
         {"linear"},
         {80, 40, 30},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        recorder.behaviour = row.behaviour;
        RecordingLogSink log;
        // Declared after the recorder and the log, so it is destroyed first and does not outlive
        // what it refers to.
        BarcodeReader reader(&log, RecordingTable(recorder));
        reader.SetBarcodeTypes(row.mask);
        // Runs after the mask is set, so a row's setup adds to that mask and could also replace
        // it.
        row.setup(reader);
        OwnedBitmap bitmap = BlankView(kWidth, kHeight, row.bitsPerPixel);

        EXPECT_EQ(reader.PerformRecognition(bitmap.view), row.expectedStatus);
        EXPECT_EQ(recorder.Readers(), row.expectedReaders);
        for (const auto& call : recorder.calls) {
            // A mask of 0 reaches the readers as the default set 0x187ffff; other masks arrive
            // unchanged. Gating skips readers but clears no bits: on an 8-bit view the linear
            // reader still sees 0x7ffffffff.
            EXPECT_EQ(call.mask, row.mask == 0 ? 0x187ffffu : row.mask);
        }
        std::vector<int> confidences;
        for (const auto& result : reader.Results()) {
            confidences.push_back(result->GetConfidence());
        }
        // Compares the order as well as the content, so this one check covers both filtering and
        // sorting.
        EXPECT_EQ(confidences, row.expectedConfidences);
        if (*row.expectedLog != '\0') {
            EXPECT_TRUE(log.Contains(row.expectedLog));
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

// Sets the parameters one by one and reads them back from the settings. The edges are 64-bit in
// the parameters and int in the settings, so values out of range must stop at INT_MIN or INT_MAX
// instead of wrapping round.
TEST(BarcodeReaderCreate, TakesTheParametersAndSaturatesTheArea) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.Left = 3;
    parameters.Top = 4;
    parameters.Right = (int64_t{1} << 32) + 10; // would wrap to 10 when narrowed by truncation
    parameters.Bottom = 40;
    parameters.BarcodeTypes = 0x800;
    parameters.InkColor = 2;
    parameters.MaximumBarcodes = 7;
    parameters.MinimumBarcodeSize = 9;
    parameters.Orientation = 3;
    parameters.ReportUndecodedBarcodes = true;
    parameters.AppendCheckCharacters = true;
    parameters.InsertControlCharacters = true;
    parameters.ScanDistance = 8;
    parameters.AustralianPostDecodeType = 2;
    parameters.RoyalMailVariableLengthDecoding = true;
    parameters.Code39StartStopPatternsAreMandatory = false;
    parameters.AdditionalReadingPass = true;
    auto reader = BarcodeReader::Create(parameters, nullptr, DefaultReaderTable());
    const ReaderSettings& s = reader->Settings();
    EXPECT_EQ(s.Area, (IntRect{3, 4, INT_MAX, 40}));
    EXPECT_EQ(s.TypeMask, 0x800u);
    EXPECT_EQ(s.InkColor, 2);
    EXPECT_EQ(s.MaximumBarcodes, 7);
    EXPECT_EQ(s.MinimumBarcodeSize, 9);
    EXPECT_EQ(s.Orientation, 3);
    EXPECT_TRUE(s.ReportUndecodedBarcodes);
    EXPECT_TRUE(s.Options.AppendCheckCharacters);
    EXPECT_TRUE(s.Options.InsertControlCharacters);
    EXPECT_EQ(s.ScanDistance, 8);
    EXPECT_EQ(s.Options.AustralianPostDecodeType, 2);
    EXPECT_TRUE(s.Options.RoyalMailVariableLengthDecoding);
    EXPECT_FALSE(s.Options.Code39StartStopPatternsAreMandatory);
    EXPECT_TRUE(s.AdditionalReadingPass);
    // The test does not set this one, so it expects SIMD to be on by default.
    EXPECT_TRUE(s.UseSimd);

    OwnedBitmap bitmap = BlankView(100, 50, 1);
    // With the right edge held at INT_MAX the area lies outside a view 100 wide and is refused.
    // Wrapped to 10 it would fit, and the wrong area would be searched without an error.
    EXPECT_EQ(reader->PerformRecognition(bitmap.view), kStatusAreaOutsideImage);

    parameters.Left = -(int64_t{1} << 32); // would wrap to 0
    parameters.Right = 10;
    // Cut to 32 bits, -2^32 becomes 0, a valid left edge. Held at INT_MIN it stays negative, so
    // the area check can still refuse it.
    EXPECT_EQ(BarcodeReader::Create(parameters, nullptr, DefaultReaderTable())->Settings().Area.left, INT_MIN);
}

// Covers the range check of the scan distance and what each getter does with a null out pointer:
// the same status throughout, but a log line only for some of them.
TEST(BarcodeReaderSettings, SettersAndGetters) {
    RecordingLogSink log;
    BarcodeReader reader(&log);
    EXPECT_EQ(reader.SetScanDistance(0), kStatusScanDistance);
    EXPECT_EQ(reader.SetScanDistance(11), kStatusScanDistance);
    // 2^32 + 5 becomes 5 when narrowed, which is in range. The refusal shows that the check is
    // made on the 64-bit value, before any narrowing.
    EXPECT_EQ(reader.SetScanDistance((int64_t{1} << 32) + 5), kStatusScanDistance);
    EXPECT_EQ(reader.Settings().ScanDistance, 5);
    EXPECT_EQ(reader.SetScanDistance(10), 0);
    int32_t scanDistance = 0;
    EXPECT_EQ(reader.GetScanDistance(&scanDistance), 0);
    EXPECT_EQ(scanDistance, 10);

    struct Row {
        const char* name;
        std::function<int()> get;
        const char* text; // logged for a null pointer; empty for none
    };
    const std::vector<Row> rows = {
        {"InsertControlCharacters", [&] { return reader.GetInsertControlCharacters(nullptr); },
         "Error invalid parameter (InsertControlCharacters) in BarcodeReader"},
        {"AustralianPostDecodeType", [&] { return reader.GetAustralianPostDecodeType(nullptr); },
         "Error invalid Australian Post Decode parameter in BarcodeReader"},
        {"InkColor", [&] { return reader.GetInkColor(nullptr); }, "Error invalid parameter in BarcodeReader"},
        {"Area", [&] { return reader.GetArea(nullptr); }, "Error invalid parameter in BarcodeReader"},
        {"ScanDistance", [&] { return reader.GetScanDistance(nullptr); }, ""},
        {"UseSimd", [&] { return reader.GetUseSimd(nullptr); }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sink is shared by all rows and by the calls above, so only the growth in lines tells
        // what this getter logged.
        const size_t before = log.Lines().size();
        EXPECT_EQ(row.get(), kStatusInvalidParameter);
        const auto lines = log.Lines();
        if (*row.text == '\0') {
            EXPECT_EQ(lines.size(), before);
        } else {
            // ASSERT, not EXPECT: calling back() on an empty list of lines would be undefined
            // behaviour.
            ASSERT_EQ(lines.size(), before + 1);
            EXPECT_EQ(lines.back().text, row.text);
            EXPECT_EQ(lines.back().level, 0);
        }
    }
}

// The view points into the image's own pixels, and the unused bits at the end of each row are set
// to 1 in that same buffer. Ten pixels fill byte 0 and the top two bits of byte 1, so a row of
// zeros becomes 00 3F FF FF.
TEST(BarcodeReaderInitializeBitmap, SetsRowPaddingInTheEnginesImage) {
    // 10 pixels wide: stride 4, two bytes hold pixels.
    const std::vector<uint8_t> zeros(3 * 4, 0);
    // Index 0 is black and index 1 white, so the bits set in the padding stand for white.
    const RgbQuad palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    auto image = ImageFactory::CreateBitonalFromPixels(3, 10, 4, 1, zeros.data(), 2, palette);
    ASSERT_TRUE(image);
    BarcodeReader reader(nullptr);
    tagBITMAP view{};
    ASSERT_EQ(reader.InitializeBitmap(image.get(), false, &view), 0);
    // The same address means that no copy is made: the view is usable only while the image lives.
    EXPECT_EQ(view.bmBits, image->Pixels());
    EXPECT_EQ(view.bmWidth, 10);
    EXPECT_EQ(view.bmHeight, 3);
    EXPECT_EQ(view.bmWidthBytes, 4);
    EXPECT_EQ(view.bmBitsPixel, 1);
    EXPECT_EQ(view.bmPlanes, 1);
    for (int y = 0; y < 3; ++y) {
        SCOPED_TRACE(y);
        const uint8_t* row = image->Pixels() + y * 4;
        EXPECT_EQ(row[0], 0x00);
        EXPECT_EQ(row[1], 0x3F);
        EXPECT_EQ(row[2], 0xFF);
        EXPECT_EQ(row[3], 0xFF);
    }
    EXPECT_EQ(reader.InitializeBitmap(nullptr, false, &view), kStatusInvalidImage);
}

// Ink colour 2 and inversion each flip the polarity, so both together cancel out: colour 2
// inverted gives the same as colour 1 not inverted. Ink colour 0 acts like 1.
TEST(BarcodeReaderInitializeBitmap, PolarityFollowsInkColorAndInversion) {
    struct Row {
        int32_t inkColor;
        bool invert;
        bool polaritySet; // a 0 bit is ink
    };
    const std::vector<Row> rows = {{0, false, true}, {1, false, true}, {2, false, false},
                                   {0, true, false}, {1, true, false}, {2, true, true}};
    auto image = ImageFactory::CreateBlankBitonal(4, 16, false);
    ASSERT_TRUE(image);
    for (const Row& row : rows) {
        SCOPED_TRACE("InkColor " + std::to_string(row.inkColor) + (row.invert ? " inverted" : ""));
        BarcodeReader reader(nullptr);
        reader.SetInkColor(row.inkColor);
        tagBITMAP view{};
        ASSERT_EQ(reader.InitializeBitmap(image.get(), row.invert, &view), 0);
        // Only the polarity bit is compared; other bits of bmType may have any value here.
        EXPECT_EQ((view.bmType & kBitmapPolarity) != 0, row.polaritySet);
    }
}

// Every ink pixel of the view the first reader sees.
std::vector<bool> InkSeenByReader(const std::vector<uint8_t>& dib, int32_t inkColor) {
    std::vector<bool> ink;
    Recorder recorder;
    // Adds a full picture, row by row from y = 0, for each reader that runs. Two outcomes can be
    // compared only when the same readers run in both, which holds here because the callers change
    // only the bitmap and the ink colour.
    recorder.behaviour = [&ink](std::string_view, const ReaderSettings&, const tagBITMAP& bitmap, BarcodeResultList&) {
        for (int y = 0; y < bitmap.bmHeight; ++y) {
            for (int x = 0; x < bitmap.bmWidth; ++x) {
                ink.push_back(BitmapIsInk(bitmap, x, y));
            }
        }
        return 0;
    };
    auto image = ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
    EXPECT_TRUE(image);
    BarcodeReader reader(nullptr, RecordingTable(recorder));
    reader.SetInkColor(inkColor);
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    int64_t count = -1;
    EXPECT_EQ(reader.ReadBitmap(image.get(), false, &count), 0);
    EXPECT_EQ(count, 0);
    return ink;
}

// zint writes its palette {white, black}; the twins hold the same pictures as {black, white} DIBs.
TEST(BarcodeReaderInitializeBitmap, ReversedSymbolAtInkColor2AndEitherPaletteOrderShowTheSameInk) {
    // Both symbols use the same data and size options and differ only in --reverse, so after the
    // ink colour is taken into account their ink must match pixel for pixel.
    const auto dark = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "INK42"}, "ink_dark");
    const auto light = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "--reverse", "-d", "INK42"}, "ink_light");
    const std::vector<bool> darkInk = InkSeenByReader(dark, 1);
    // Without this, empty pictures would equal each other and the loop below would pass with
    // nothing compared.
    ASSERT_FALSE(darkInk.empty());
    struct Row {
        const char* name;
        std::vector<uint8_t> dib;
        int32_t inkColor;
    };
    const Row rows[] = {
        {"dark on light, black first", Solvaren::Test::PaletteSwappedTwin(dark), 1},
        {"light on dark at ink colour 2", light, 2},
        {"light on dark at ink colour 2, black first", Solvaren::Test::PaletteSwappedTwin(light), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InkSeenByReader(row.dib, row.inkColor), darkInk);
    }
    // The counter-check: a light symbol read at ink colour 1 must look different. If the ink
    // colour were ignored, this line would fail.
    EXPECT_NE(darkInk, InkSeenByReader(light, 1));
}

TEST(BarcodeReaderReadBitmap, RefusesMissingImagesAndTracesTheView) {
    BarcodeReader quiet(nullptr);
    EXPECT_EQ(quiet.ReadBitmap(nullptr, false, nullptr), kStatusInvalidImage);

    RecordingLogSink log(true);
    Recorder recorder;
    BarcodeReader reader(&log, RecordingTable(recorder));
    // The height comes first: 8 rows of 24 pixels. The pixels need 3 bytes, and the log line for
    // the row width shows 4, as rows are padded to a multiple of four bytes.
    auto image = ImageFactory::CreateBlankBitonal(8, 24, false);
    int64_t count = -1;
    ASSERT_EQ(reader.ReadBitmap(image.get(), true, &count), 0);
    EXPECT_EQ(count, 0);
    // The type is 0 because the image is read inverted, which clears the polarity bit for this
    // reader. The text for the bits stops before the value, since an address changes from run to
    // run.
    for (const char* text : {"Bitmap bits ", "Bitmap bits per pixel 1", "Bitmap height 8", "Bitmap planes 1",
                             "Bitmap type 0", "Bitmap width 24", "Bitmap width bytes 4", "Bitmap color 1"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(log.Contains(text));
    }
}

// A bitonal image whose zoom halves it by nearest neighbour, or fails.
class ZoomableImage : public ImageBitonal {
public:
    ZoomableImage(ImageBitonal&& image, bool zoomWorks) : ImageBitonal(std::move(image)), m_zoomWorks(zoomWorks) {}

    // Ignores both flags and uses only the scale. A null return stands for a zoom that failed.
    std::unique_ptr<ImageBitonal> ZoomImage(bool, bool, double scale) const override {
        if (!m_zoomWorks) {
            return nullptr;
        }
        // The cast rounds down, so 101 pixels at scale 0.5 give 50, and a single pixel gives 0.
        const int width = static_cast<int>(Width() * scale);
        const int height = static_cast<int>(Height() * scale);
        auto zoomed = ImageFactory::CreateBlankBitonal(height, width, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // At scale 0.5 target column x takes source column 2x. With 101 columns the last
                // target is 49, which reads column 98, so the source index stays inside the image.
                const int sx = static_cast<int>(x / scale);
                const int sy = static_cast<int>(y / scale);
                // The leftmost pixel is the highest bit of its byte, so column 10 is tested with
                // 0x80 >> 2, which is 0x20.
                const bool set = (GetPixel(sx, sy) & (0x80 >> (sx & 7))) != 0;
                zoomed->SetPixel(x, y, set ? 1 : 0);
            }
        }
        return zoomed;
    }

private:
    bool m_zoomWorks;
};

// Takes the width first, while the factory takes the height first; the swap in the call below is
// intended.
std::unique_ptr<ZoomableImage> MakeZoomable(int width, int height, bool zoomWorks = true) {
    auto blank = ImageFactory::CreateBlankBitonal(height, width, false);
    return std::make_unique<ZoomableImage>(std::move(*blank), zoomWorks);
}

// Flattens each result to eight numbers in point order, so that a whole list, with its order, can
// be compared in one check.
std::vector<std::vector<int>> Corners(const BarcodeResultList& results) {
    std::vector<std::vector<int>> corners;
    for (const auto& r : results) {
        corners.push_back({r->GetPoint1().x, r->GetPoint1().y, r->GetPoint2().x, r->GetPoint2().y, r->GetPoint3().x,
                           r->GetPoint3().y, r->GetPoint4().x, r->GetPoint4().y});
    }
    return corners;
}

// The second pass must search the same region at half size. Halving rounds down like the zoom
// does: 101 by 51 becomes 50 by 25 for both area and image. A right edge rounded up to 51 would
// lie outside the 50 columns and be refused.
TEST(BarcodeReaderAdditionalPass, SearchesTheHalvedAreaAndRestoresIt) {
    Recorder recorder;
    BarcodeReader reader(nullptr, RecordingTable(recorder));
    reader.SetArea({10, 10, 101, 51});
    reader.SetAdditionalReadingPass(true);
    auto image = MakeZoomable(101, 51);
    ASSERT_EQ(reader.ReadImage(image.get(), false, nullptr), 0);
    // One linear reader runs in each pass, so two calls mean two passes. ASSERT protects the
    // indexing below.
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].area, (IntRect{10, 10, 101, 51}));
    EXPECT_EQ(recorder.calls[1].area, (IntRect{5, 5, 50, 25}));
    EXPECT_EQ(recorder.calls[1].width, 50);
    EXPECT_EQ(recorder.calls[1].height, 25);
    EXPECT_EQ(reader.Settings().Area, (IntRect{10, 10, 101, 51}));
}

// A second-pass result is dropped when its centre, doubled, lies in a valid first-pass result;
// when it lies in an undecoded one, the undecoded result goes. What remains of the second pass
// gets doubled corners and goes in front of the first pass.
TEST(BarcodeReaderAdditionalPass, MergesNewResultsFirst) {
    Recorder recorder;
    int pass = 0;
    recorder.behaviour = [&pass](std::string_view, const ReaderSettings&, const tagBITMAP&,
                                 BarcodeResultList& results) {
        // Counts reader calls, not passes, so the test works only with types that make a single
        // reader run.
        if (pass++ == 0) {
            results.push_back(MakeResult(0x800, 90, {20, 20}, {60, 40}));
            results.push_back(MakeResult(0x800, 80, {70, 10}, {90, 20}));
            results.push_back(MakeResult(0, 30, {0, 50}, {30, 70})); // undecoded, reported
        } else {
            // Centre (20, 15) at half size: (40, 30) lies inside the first valid result, so this one goes.
            results.push_back(MakeResult(0x1000, 100, {15, 12}, {25, 18}));
            // Centre (4, 3): (8, 6) lies outside everything; kept with doubled corners, first in the list.
            results.push_back(MakeResult(0x800, 10, {2, 2}, {6, 4}));
            // Centre (7, 30): (14, 60) lies inside the undecoded result, which goes instead.
            results.push_back(MakeResult(0x800, 20, {5, 28}, {9, 32}));
        }
        return 0;
    };
    BarcodeReader reader(nullptr, RecordingTable(recorder));
    // Covers both types used above, 0x800 and 0x1000.
    reader.SetBarcodeTypes(0x1800);
    reader.SetAdditionalReadingPass(true);
    reader.SetReportUndecodedBarcodes(true);
    auto image = MakeZoomable(120, 80);
    int64_t count = -1;
    ASSERT_EQ(reader.ReadImage(image.get(), false, &count), 0);
    EXPECT_EQ(count, 3); // the second pass's own count, not updated by the merge
    // The confidences in order are 20, 10, 90, 80. Each pass is sorted on its own and the joined
    // list is not sorted again. It holds four results although the count says 3.
    const std::vector<std::vector<int>> expected = {
        {10, 56, 18, 56, 18, 64, 10, 64}, // confidence 20, sorted before the one of 10 in its pass
        {4, 4, 12, 4, 12, 8, 4, 8},
        {20, 20, 60, 20, 60, 40, 20, 40},
        {70, 10, 90, 10, 90, 20, 70, 20},
    };
    EXPECT_EQ(Corners(reader.Results()), expected);
}

// When the zoom gives no image, the call reports an internal error, but what the first pass found
// stays in the list. No reader runs a second time.
TEST(BarcodeReaderAdditionalPass, FailedZoomKeepsTheFirstPass) {
    Recorder recorder;
    recorder.behaviour = [](std::string_view, const ReaderSettings&, const tagBITMAP&, BarcodeResultList& results) {
        results.push_back(MakeResult(0x800, 90, {2, 2}, {20, 10}));
        return 0;
    };
    RecordingLogSink log;
    BarcodeReader reader(&log, RecordingTable(recorder));
    reader.SetAdditionalReadingPass(true);
    auto image = MakeZoomable(40, 20, false);
    EXPECT_EQ(reader.ReadImage(image.get(), false, nullptr), kStatusInternalError);
    EXPECT_TRUE(log.Contains("Failed to zoom the image"));
    EXPECT_EQ(reader.Results().size(), 1u);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST(BarcodeReaderAdditionalPass, ImageTooSmallToHalveKeepsTheFirstPass) {
    // Half of one pixel is no image: the zoom would fail, so the pass is not tried.
    struct Row {
        const char* name;
        int width;
        int height;
    };
    for (const Row& row : {Row{"1 x 1", 1, 1}, Row{"1 wide", 1, 60}, Row{"1 high", 60, 1}}) {
        SCOPED_TRACE(row.name);
        Recorder recorder;
        recorder.behaviour = [](std::string_view, const ReaderSettings&, const tagBITMAP&, BarcodeResultList& results) {
            // All four corners coincide, so the result fits even the 1 x 1 image. Its sides of 0
            // are still accepted at the default minimum size.
            results.push_back(MakeResult(0x800, 90, {0, 0}, {0, 0}));
            return 0;
        };
        BarcodeReader reader(nullptr, RecordingTable(recorder));
        reader.SetAdditionalReadingPass(true);
        // The zoom is set to fail on purpose. If it were tried, the status would be an internal
        // error as in the test above, so a status of 0 shows that it was not called.
        auto image = MakeZoomable(row.width, row.height, false);
        int64_t count = -1;
        EXPECT_EQ(reader.ReadImage(image.get(), false, &count), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(reader.Results().size(), 1u);
    }
}

TEST(BarcodeReaderAdditionalPass, FailingSecondPassRestoresTheAreaAndKeepsTheResults) {
    // Under asan this also shows that the zoomed copy is freed on the failure path.
    Recorder recorder;
    int pass = 0;
    recorder.behaviour = [&pass](std::string_view, const ReaderSettings&, const tagBITMAP&,
                                 BarcodeResultList& results) -> int {
        if (pass++ == 0) {
            results.push_back(MakeResult(0x800, 90, {2, 2}, {20, 10}));
            return 0;
        }
        // Pushed before the throw, so the failing pass leaves a result behind.
        results.push_back(MakeResult(0x800, 50, {1, 1}, {3, 3}));
        throw std::bad_alloc();
    };
    BarcodeReader reader(nullptr, RecordingTable(recorder));
    reader.SetAdditionalReadingPass(true);
    reader.SetArea({2, 2, 40, 20});
    auto image = MakeZoomable(40, 20);
    EXPECT_EQ(reader.ReadImage(image.get(), false, nullptr), kStatusOutOfMemory);
    EXPECT_EQ(reader.Settings().Area, (IntRect{2, 2, 40, 20}));
    // The centre (2, 2) doubles to (4, 4), which lies inside the first result, so a normal merge
    // would drop the new one. Two results show that a failed second pass skips the overlap check
    // and keeps both.
    EXPECT_EQ(reader.Results().size(), 2u);
}

TEST(BarcodeReaderAdditionalPass, CentreSumsDoNotWrap) {
    // Four x values of 2^30 + 10 sum to 2^32 + 40, which 32 bits would wrap to 40: a centre of (20, 6) inside
    // the earlier result, dropping the new one. In 64 bits the centre lies far outside it.
    constexpr int kFar = (1 << 30) + 10;
    Recorder recorder;
    int pass = 0;
    recorder.behaviour = [&pass](std::string_view, const ReaderSettings&, const tagBITMAP&,
                                 BarcodeResultList& results) {
        if (pass++ == 0) {
            results.push_back(MakeResult(0x800, 90, {0, 0}, {30, 10}));
        } else {
            // Both corners share one x, so all four points have it and the sum reaches 2^32 + 40.
            // The y values 2, 2, 4, 4 give a centre of 3, doubled to 6.
            results.push_back(MakeResult(0x800, 50, {kFar, 2}, {kFar, 4}));
        }
        return 0;
    };
    BarcodeReader reader(nullptr, RecordingTable(recorder));
    reader.SetAdditionalReadingPass(true);
    auto image = MakeZoomable(40, 20);
    ASSERT_EQ(reader.ReadImage(image.get(), false, nullptr), 0);
    ASSERT_EQ(reader.Results().size(), 2u);
    // The new result comes first despite its lower confidence, which also shows that it took part
    // in the merge.
    EXPECT_EQ(reader.Results().front()->GetConfidence(), 50);
}

// malloc that counts live blocks and fails from the n-th allocation on (0: never).
struct CountingAllocator {
    int failAt = 0;
    int allocations = 0;
    int live = 0;

    static void* Allocate(std::size_t bytes, void* context) noexcept {
        auto* self = static_cast<CountingAllocator*>(context);
        // Allocations are counted only when failAt is set. Once the limit is reached, all later
        // requests fail as well, so code that carries on after a failure cannot succeed by chance.
        if (self->failAt != 0 && ++self->allocations >= self->failAt) {
            return nullptr;
        }
        // malloc(0) may return null, which the exporter would take for a failure, so at least one
        // byte is requested.
        void* memory = std::malloc(bytes == 0 ? 1 : bytes);
        self->live += memory != nullptr;
        return memory;
    }
    static void Release(void* memory, void* context) noexcept {
        // A null block was not counted as live, so it must not lower the count either.
        if (memory != nullptr) {
            --static_cast<CountingAllocator*>(context)->live;
            std::free(memory);
        }
    }
    // Hands out this object's own address as the context, so the allocator must not move or die
    // while blocks taken from it are in use.
    BlockAllocator Get() { return {Allocate, Release, this}; }
};

// Results are put straight into the reader's list, so only the export is tested. One result has
// all its fields filled and the other is bare, to show what missing values become.
TEST(BarcodeReaderExport, FillsRecordsFromTheResults) {
    BarcodeReader reader(nullptr);
    auto counted = MakeResult(0x4000000, 77, {10, 20}, {50, 30});
    counted->SetName("IntelligentMail");
    counted->SetValue("HELLO123\0", 9); // the reader's length counts the NUL
    counted->SetChecksumValid(true);
    counted->SetCheckCharacterCount(2);
    counted->SetPointList({{1, 2}, {3, 4}});
    counted->SetSymbolSize(5, 6);
    counted->SetSymbolSize2(7, 8);
    counted->SetSymbolCodewords(9);
    reader.Results().push_back(std::move(counted));
    auto empty = MakeResult(0, 30, {0, 0}, {0, 0});
    // Replaces the points from MakeResult, which run to the right. The first side now goes from
    // (0, 0) down to (0, 10); the bounding box is the same in either order.
    empty->SetPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}); // reading downwards: skew 270
    reader.Results().push_back(std::move(empty));

    ReadResultArray out;
    ASSERT_EQ(reader.ExportResults(&out), 0);
    ASSERT_EQ(out.count, 2);
    const ReadResultRecord& first = out.records[0];
    EXPECT_EQ(std::vector<int64_t>({first.left, first.top, first.right, first.bottom}),
              std::vector<int64_t>({10, 20, 50, 30}));
    EXPECT_EQ(std::vector<int64_t>({first.point1x, first.point1y, first.point2x, first.point2y, first.point3x,
                                    first.point3y, first.point4x, first.point4y}),
              std::vector<int64_t>({10, 20, 50, 20, 50, 30, 10, 30}));
    EXPECT_EQ(first.confidence, 77);
    EXPECT_STREQ(first.name, "IntelligentMail");
    // The name's length leaves out the final NUL. The value's length is the reader's own, so its 9
    // includes the NUL that was part of the value.
    EXPECT_EQ(first.nameLength, 15);
    EXPECT_EQ(first.skew, 0);
    EXPECT_EQ(first.type, 0x4000000u);
    EXPECT_TRUE(first.checksumValid);
    EXPECT_EQ(first.checkCharacterCount, 2);
    ASSERT_EQ(first.valueLength, 9);
    // Compares ten bytes: the nine of the value and one NUL added after them. A C string
    // comparison would stop at the first NUL and miss the second.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.value), 10), std::string("HELLO123\0\0", 10));
    ASSERT_EQ(first.pointCount, 2);
    EXPECT_EQ(first.points[1].x, 3);
    EXPECT_EQ(first.points[1].y, 4);
    EXPECT_EQ(std::vector<int64_t>(
                  {first.symbolValue1, first.symbolValue2, first.symbolValue3, first.symbolValue4, first.symbolValue5}),
              std::vector<int64_t>({5, 6, 7, 8, 9}));

    const ReadResultRecord& second = out.records[1];
    EXPECT_EQ(second.valueLength, 0);
    ASSERT_NE(second.value, nullptr); // one byte: the NUL
    EXPECT_EQ(second.value[0], 0);
    EXPECT_EQ(second.nameLength, 0);
    EXPECT_STREQ(second.name, "");
    // Missing points give a null pointer, unlike the missing value and name, which still point to
    // an empty string.
    EXPECT_EQ(second.points, nullptr);
    EXPECT_EQ(second.pointCount, 0);
    EXPECT_EQ(second.skew, 270);
    EXPECT_EQ(std::vector<int64_t>({second.left, second.top, second.right, second.bottom}),
              std::vector<int64_t>({0, 0, 10, 10}));
}

// The limit is the default of 100, as the test sets none. It caps the count and the export, while
// the list keeps all 150 results and GetResult still reaches index 149; one past the end gives
// null.
TEST(BarcodeReaderExport, ExportsAtMostMaximumBarcodesInListOrder) {
    BarcodeReader reader(nullptr);
    for (int i = 0; i < 150; ++i) {
        auto result = MakeResult(0x800, 50, {i, 0}, {i + 5, 5});
        result->SetName("R" + std::to_string(i));
        reader.Results().push_back(std::move(result));
    }
    EXPECT_EQ(reader.GetResultCount(), 100);
    ReadResultArray out;
    ASSERT_EQ(reader.ExportResults(&out), 0);
    ASSERT_EQ(out.count, 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(std::string(out.records[i].name), "R" + std::to_string(i));
    }
    EXPECT_EQ(reader.GetResult(149)->GetName(), "R149");
    EXPECT_EQ(reader.GetResult(150), nullptr);
}

// A failure at any allocation must undo the ones before it: the caller gets an empty array, and
// the live count returns to 0.
TEST(BarcodeReaderExport, FailedAllocationExportsNothingAndLeaksNothing) {
    BarcodeReader reader(nullptr);
    for (int i = 0; i < 3; ++i) {
        auto result = MakeResult(0x2000000, 90, {i, 0}, {i + 5, 5});
        result->SetName("QR Code");
        result->SetValue("abc", 3);
        // The name, value and points are all filled so that each of the three makes an allocation:
        // 1 for the records plus 3 times 3 gives the 10 of the loop.
        result->SetPointList({{1, 1}});
        reader.Results().push_back(std::move(result));
    }
    // Records, then name, value and points of each result: the 1st to the 10th allocation can fail.
    for (int failAt = 1; failAt <= 10; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        // Sets failAt only; the counters start at 0 in each round. Declared before the array, so
        // it still exists when the array is destroyed.
        CountingAllocator allocator{failAt};
        ReadResultArray out;
        EXPECT_EQ(reader.ExportResults(&out, allocator.Get()), kStatusOutOfMemory);
        EXPECT_EQ(out.records, nullptr);
        EXPECT_EQ(out.count, 0);
        EXPECT_EQ(allocator.live, 0);
    }
    // A failAt of 0 means no forced failure. This run shows that the same results export in full,
    // so the failures above come from the allocator alone.
    CountingAllocator never;
    ReadResultArray out;
    EXPECT_EQ(reader.ExportResults(&out, never.Get()), 0);
    EXPECT_EQ(out.count, 3);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
