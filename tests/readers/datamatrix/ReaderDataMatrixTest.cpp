/*
 * Runs the DataMatrix reader on zint symbols, hand-drawn bitmaps and hand-filled members, and
 * checks statuses, result fields and cleanup. Most reads go through ReadDirectly, which builds a
 * new reader per call and returns the status with the result list. Other tests skip Read: they
 * fill the reader's results or counters and call RemoveDuplicates, AddResult or ReadHits, or pass
 * corners to the static geometry function. One test goes through BarcodeReader with a one-entry
 * table to see an exception become a status. Status 9001 stands for refused input, 9000 for failed
 * allocation or cloning, and an undecoded find is still a result, with type 0 and confidence 30.
 */
#include "readers/datamatrix/ReaderDataMatrix.h"

#include "core/BarcodeReader.h"
#include "core/BitmapView.h"
#include "core/EccConfidence.h"
#include "core/ReaderTable.h"
#include "core/Status.h"
#include "readers/datamatrix/DataMatrixPlacement.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"
#include "support/RecordingLogSink.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::ReaderCall;
using Solvaren::Test::BitmapFilled;
using Solvaren::Test::RecordingLogSink;
using Solvaren::Test::SetInk;
using Solvaren::Test::ZintImageView;

// The text A10 names the version, so a test that reads this symbol knows the value to expect.
std::vector<std::string> Symbol32() {
    return {"-b", "71", "--vers=10", "--quietzones", "--scale=2", "-d", "A10"};
}

// Holds the results past the life of the reader that made them, since ReadDirectly destroys its
// reader on return.
struct ReadOutcome {
    int status = 0;
    BarcodeResultList out;
};

// Calls Read without the dispatcher, so the status is the reader's own and an exception would
// reach the test. The reader is local, so nothing it remembers can pass from one call to the next.
// An area of {} is four zeros, which Read takes as the whole image.
ReadOutcome ReadDirectly(const tagBITMAP& view, const IntRect& area, ReaderLogSink* log = nullptr) {
    ReaderSettings settings;
    settings.Area = area;
    ReadOutcome outcome;
    ReaderDataMatrix reader(log);
    outcome.status = reader.Read(settings, view, &outcome.out);
    return outcome;
}

TEST(ReaderDataMatrix, ReadChecksAndClampsTheArea) {
    auto symbol = ZintImageView(Symbol32(), "dmreader-32x32");
    const int width = symbol.view.bmWidth;
    const int height = symbol.view.bmHeight;
    struct Row {
        std::string name;
        IntRect area;
        int status;
        bool read;
    };
    // Four zeros together mean the whole image; a zero right edge beside a real bottom is an
    // ordinary, empty area. Edges outside the image are pulled in, but an area with no pixel in
    // common with the image gives 9001 like an inverted one.
    const std::vector<Row> rows{
        {"(0,0,0,0) is the whole image", {0, 0, 0, 0}, 0, true},
        {"right beyond the width is clamped", {0, 0, width + 500, height}, 0, true},
        {"negative top and left, bottom beyond the height", {-9, -9, width, height + 9}, 0, true},
        {"top 0 with a right edge of 0 is empty", {0, 0, 0, height}, 9001, false},
        {"top equal to bottom", {0, 40, width, 40}, 9001, false},
        {"top below bottom", {0, 60, width, 40}, 9001, false},
        {"area right of the image", {width + 1, 0, width + 50, height}, 9001, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReadOutcome outcome = ReadDirectly(symbol.view, row.area);
        EXPECT_EQ(outcome.status, row.status);
        // A refused area must also leave the list empty. The assertion ends the test on a wrong
        // count, before the loop could pass over an empty list unnoticed.
        ASSERT_EQ(outcome.out.size(), row.read ? 1u : 0u);
        for (const auto& result : outcome.out) {
            EXPECT_EQ(result->GetName(), "DataMatrix");
            // The string is built from pointer and length because a DataMatrix value may contain
            // zero bytes, at which a plain C string would end.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->GetValue()), result->GetValueLength()), "A10");
        }
    }
}

TEST(ReaderDataMatrix, ReadWritesItsTraceLine) {
    auto symbol = ZintImageView(Symbol32(), "dmreader-32x32");
    RecordingLogSink log;
    EXPECT_EQ(ReadDirectly(symbol.view, {}, &log).status, 0);
    // Must stop the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().front().text, "RecognizingDataMatrix");
    EXPECT_EQ(log.Lines().front().level, 2);
    EXPECT_FALSE(log.Lines().front().wide);
}

// The other readers take the whole of an empty image and find nothing; this one refuses it.
TEST(ReaderDataMatrix, EmptyImageIsRefused) {
    // The planes and bit depth are the accepted ones, so the zero size is what sets this view
    // apart from a readable one.
    tagBITMAP view{kBitmapPolarity, 0, 0, 0, 1, 1, nullptr};
    EXPECT_EQ(ReadDirectly(view, {}).status, 9001);
}

// Tries the two format conditions one at a time: first 8 bits in one plane, then 1 bit in two
// planes. The 9001 tells the refusal from a failed clone, which would give 9000.
TEST(ReaderDataMatrix, EightBitViewIsRefusedBeforeCloning) {
    // 64 bytes for each of 32 rows matches the stride given below, so the view describes its
    // buffer correctly and the format alone is at issue.
    std::vector<uint8_t> grey(64 * 32, 200);
    tagBITMAP view{kBitmapPolarity, 64, 32, 64, 1, 8, grey.data()};
    EXPECT_EQ(ReadDirectly(view, {}).status, 9001);
    view.bmBitsPixel = 1;
    view.bmPlanes = 2;
    EXPECT_EQ(ReadDirectly(view, {}).status, 9001);
}

// Size, planes and depth pass the argument checks, so the read gets as far as copying the image.
// With a stride of 0 and no pixels the copy fails, and the status is 9000 instead of 9001.
TEST(ReaderDataMatrix, ImageWithoutBytesCannotBeCloned) {
    tagBITMAP view{kBitmapPolarity, 16, 16, 0, 1, 1, nullptr};
    EXPECT_EQ(ReadDirectly(view, {}).status, 9000);
}

// Scattered dots give the reader isolated ink all over the image, so a change to the caller's
// pixels would show in the byte comparison. Finding no symbol is no error: the status stays 0.
TEST(ReaderDataMatrix, ReadLeavesTheCallersImageAlone) {
    OwnedBitmap speckled = BitmapFilled(120, 90, false);
    std::mt19937 noise(43);
    // At most 400 of the 10800 pixels turn to ink, since two draws may hit the same one.
    for (int i = 0; i < 400; ++i) {
        SetInk(speckled, static_cast<int>(noise() % 120), static_cast<int>(noise() % 90), true);
    }
    // A copy, taken before the read; a reference would compare the buffer with itself.
    const std::vector<uint8_t> before = speckled.bits;
    EXPECT_EQ(ReadDirectly(speckled.view, {}).status, 0);
    EXPECT_EQ(speckled.bits, before);
}

// Builds a result whose four points run clockwise from the top-left, so an upright box gives the
// corners in the order point 1 to point 4. The name is a label by which the test recognises
// survivors.
std::unique_ptr<BarcodeResult> Result(int confidence, IntRect box, std::string name) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetPoints({box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom});
    result->SetConfidence(confidence);
    result->SetName(name);
    return result;
}

// The expected lists fix both order and content: results come out by falling confidence, equal
// ones in their old order, and one with confidence 30 or less goes when it overlaps a decoded one.
TEST(ReaderDataMatrix, RemoveDuplicates) {
    struct Entry {
        int confidence;
        IntRect box;
        std::string name;
    };
    struct Row {
        std::string name;
        std::vector<Entry> results;
        std::vector<std::string> kept;
    };
    // The second row sorts 40a, 90b, 40c, 90d into b, d, a, c. The boxes ending and starting at 10
    // share a corner and overlap, while 10 against 11 does not. That touching row also sets the
    // limit: 30 is undecoded, 31 decoded. Undecoded results do not remove each other.
    const std::vector<Row> rows{
        {"empty", {}, {}},
        {"stable by confidence",
         {{40, {0, 0, 5, 5}, "a"}, {90, {20, 0, 25, 5}, "b"}, {40, {40, 0, 45, 5}, "c"}, {90, {60, 0, 65, 5}, "d"}},
         {"b", "d", "a", "c"}},
        {"undecoded overlapping a decoded one goes",
         {{30, {0, 0, 10, 10}, "undecoded"}, {80, {5, 5, 20, 20}, "decoded"}},
         {"decoded"}},
        {"edges touching count as overlap",
         {{30, {0, 0, 10, 10}, "undecoded"}, {31, {10, 10, 20, 20}, "decoded"}},
         {"decoded"}},
        {"apart, both stay",
         {{30, {0, 0, 10, 10}, "undecoded"}, {80, {11, 11, 20, 20}, "decoded"}},
         {"decoded", "undecoded"}},
        {"confidence below 30 is undecoded too",
         {{20, {0, 0, 10, 10}, "weak"}, {50, {5, 5, 9, 9}, "decoded"}},
         {"decoded"}},
        {"two overlapping undecoded both stay",
         {{30, {0, 0, 10, 10}, "first"}, {30, {5, 5, 20, 20}, "second"}},
         {"first", "second"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        for (const Entry& entry : row.results) {
            // Filled directly, so the order and confidences are exactly those of the row and no
            // image is needed.
            reader.results.push_back(Result(entry.confidence, entry.box, entry.name));
        }
        reader.RemoveDuplicates();
        std::vector<std::string> kept;
        for (const auto& result : reader.results) {
            kept.push_back(result->GetName());
        }
        EXPECT_EQ(kept, row.kept);
    }
}

// With y growing downwards the angle turns clockwise on screen, so a point 3 straight below point
// 4 gives 90. The range is 0 to 359.
TEST(ReaderDataMatrix, SkewIsTheAngleFromPointFourToPointThree) {
    struct Row {
        IntPoint towardsThree;
        int skew;
    };
    // The last two rows pin the rounding. For (10,-1) the angle is -5.71 degrees; dropping the
    // fraction gives -5, and adding 360 gives 355, where rounding 354.29 would give 354. For
    // (-10,-1), -174.29 becomes -174 and then 186.
    const std::vector<Row> rows{{{10, 0}, 0},    {{0, 10}, 90},   {{-10, 0}, 180},
                                {{0, -10}, 270}, {{10, -1}, 355}, {{-10, -1}, 186}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.towardsThree.x) + "," + std::to_string(row.towardsThree.y));
        const IntPoint four(100, 100);
        // Points 1 and 2 stay the same in all rows, so the changing skew comes from point 3 alone.
        const IntPoint corners[4] = {{0, 0}, {1, 1}, {100 + row.towardsThree.x, 100 + row.towardsThree.y}, four};
        BarcodeResult result;
        ReaderDataMatrix::SetDataMatrixResultGeometry(result, corners);
        EXPECT_EQ(result.GetSkewConst(), row.skew);
        EXPECT_TRUE(result.GetChecksumValid());
        EXPECT_EQ(result.GetPoint3(), corners[2]);
        EXPECT_EQ(result.GetPoint4(), four);
    }
}

TEST(ReaderDataMatrix, AddResultBuildsADataMatrixResult) {
    ReaderDataMatrix reader(nullptr);
    // AddResult takes the error counts from the reader and not from the sample, so they are set
    // here as a decode would leave them.
    reader.checkCodewords = 10;
    reader.correctedErrors = 2;
    DataMatrixSampleResult sample;
    sample.corners = {IntPoint(2, 2), IntPoint(40, 2), IntPoint(40, 40), IntPoint(2, 40)};
    // The zero byte and the byte above 127 show that the value is carried as raw bytes with a
    // length.
    sample.value = {'A', 0, 0xC3};
    EXPECT_EQ(reader.AddResult(sample), 0);
    ASSERT_EQ(reader.results.size(), 1u);
    const BarcodeResult& result = *reader.results.front();
    EXPECT_EQ(result.GetName(), "DataMatrix");
    EXPECT_EQ(result.GetType(), 0x400000u);
    ASSERT_EQ(result.GetValueLength(), 3);
    EXPECT_EQ(std::vector<uint8_t>(result.GetValue(), result.GetValue() + 3), sample.value);
    EXPECT_EQ(result.GetConfidence(), EccConfidence(2, 0, 10).GetScore());
    EXPECT_GT(result.GetConfidence(), 50);
    EXPECT_EQ(result.GetPoint1(), IntPoint(2, 2));
    EXPECT_EQ(result.GetPoint3(), IntPoint(40, 40));
    // Point 4 at (2,40) and point 3 at (40,40) lie on one row, so the angle is 0.
    EXPECT_EQ(result.GetSkewConst(), 0);
}

// Leaf 0 returns the highest basic leaf in its first register, and the SSE2 flag sits in leaf 1,
// hence the minimum of 1. Intel processors answer a basic leaf that is too high with data of the
// highest one, so the four zeros expected at the end call for a range check in CpuidQuery.
TEST(ReaderDataMatrix, HasSse2OnTheBuildMachine) {
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_TRUE(HasSSE2());
    EXPECT_GE(static_cast<int32_t>(CpuidQuery(0)[0]), 1);
#else
    // Without the identification instruction nothing is claimed.
    EXPECT_FALSE(HasSSE2());
#endif
    // A leaf far above the highest one the processor reports.
    EXPECT_EQ(CpuidQuery(0x7fffffff), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

// Every owner inside the read is RAII: an allocation failure between two hits ends the read through the
// dispatcher with 9000, and the leak checker of the asan run sees nothing left.
TEST(ReaderDataMatrix, AllocationFailureInsideTheReadReachesTheDispatcher) {
    auto symbol = ZintImageView(Symbol32(), "dmreader-32x32");
    // Declared before the table and the context because both lambdas hold it by reference.
    int hits = 0;
    Solvaren::ReaderTable table{{"DataMatrix", 0x400000, true,
                                 [&hits](ReaderCall& call, const ReaderSettings& settings, const tagBITMAP& bitmap,
                                         BarcodeResultList& /*results*/) {
                                     ReaderDataMatrix reader(call.log);
                                     // Gives the reader something to own when the exception
                                     // unwinds it. Were the result to leak or to reach the caller,
                                     // the leak checker or the empty Results() below would show
                                     // it.
                                     reader.results.push_back(std::make_unique<BarcodeResult>());
                                     ReaderSettings clamped = settings;
                                     // Read is bypassed here, and with it the step that turns an
                                     // all-zero area into the image bounds, so the finder gets the
                                     // bounds explicitly.
                                     clamped.Area = {0, 0, bitmap.bmWidth, bitmap.bmHeight};
                                     DataMatrixFinder finder(bitmap, true, clamped);
                                     // The failure comes as the finder hands over its hit, its plane allocated.
                                     reader.ReadHits(finder, bitmap, [&hits](const DataMatrixFinderHit&) {
                                         // Counted before the throw: a final count of 1 proves
                                         // that the finder did reach a hit and that the exception
                                         // ended the search there.
                                         ++hits;
                                         throw std::bad_alloc();
                                     });
                                     return Solvaren::kStatusOk;
                                 }}};
    Solvaren::BarcodeReader context(nullptr, table);
    // Selects the table's single entry by its type bit.
    context.SetBarcodeTypes(0x400000);
    EXPECT_EQ(context.PerformRecognition(symbol.view), Solvaren::kStatusOutOfMemory);
    EXPECT_EQ(hits, 1);
    EXPECT_TRUE(context.Results().empty());
}

// Puts type, confidence, value and point 1 of each result on a line of its own, so two lists
// compare as one string and a mismatch prints readably. Order counts; skew and the other points
// are left out.
std::string Described(const BarcodeResultList& results) {
    std::string text;
    for (const auto& result : results) {
        text += std::to_string(result->GetType()) + " " + std::to_string(result->GetConfidence()) + " " +
                std::string(reinterpret_cast<const char*>(result->GetValue()), result->GetValueLength()) + " " +
                std::to_string(result->GetPoint1().x) + "," + std::to_string(result->GetPoint1().y) + "\n";
    }
    return text;
}

// The memos of a reader serve its Read: a second Read by the same object, over another image of the same geometry
// (perhaps in the very same buffer), gives what a fresh reader gives, whatever the first Read remembered.
TEST(ReaderDataMatrix, ReadAfterAnotherImageIsAFreshRead) {
    const auto clean = ZintImageView(Symbol32(), "dmreader-32x32");
    // The same symbol with its data middle inked over: the L and the timing sides stay, the codewords fail.
    auto unreadable = ZintImageView(Symbol32(), "dmreader-32x32");
    Solvaren::Test::FillInk(unreadable.view, 8, 8, 58, 58, true);
    // Holds references, so both images must outlive the table; they are locals of the same test.
    struct Row {
        const char* name;
        const tagBITMAP& first;
        const tagBITMAP& second;
    };
    // Both orders are needed: a remembered success could hide a failure, and a remembered failure
    // could hide a readable symbol.
    const std::vector<Row> table{{"unreadable, then clean", unreadable.view, clean.view},
                                 {"clean, then unreadable", clean.view, unreadable.view}};
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ReaderDataMatrix reader(nullptr);
        BarcodeResultList first;
        ASSERT_EQ(reader.Read(ReaderSettings{}, row.first, &first), 0);
        BarcodeResultList second;
        ASSERT_EQ(reader.Read(ReaderSettings{}, row.second, &second), 0);
        const ReadOutcome fresh = ReadDirectly(row.second, {});
        // Even the inked-over symbol yields an undecoded result. Without this check two empty
        // lists would count as equal below.
        ASSERT_FALSE(fresh.out.empty());
        EXPECT_EQ(Described(second), Described(fresh.out));
        // Shows that the two images really give different results; otherwise a reader that
        // repeated its first answer would pass.
        EXPECT_NE(Described(first), Described(second));
    }
}

// Every symbol size read whole, upright at scale 2 and turned at scale 3: the text, confidence 100 for a clean
// symbol, the skew of the turn and the corners two or three pixels outside the ink, point 1 at the symbol's
// turned top-left.
TEST(ReaderDataMatrix, ReadsZintSymbolsOfEverySize) {
    struct Row {
        int version;
        int scale;
        int rotation;
    };
    std::vector<Row> rows;
    for (int version = 1; version <= 30; ++version) {
        rows.push_back({version, 2, 0});
    }
    // Versions 1, 10 and 24 are square, 25 and 30 rectangular. With three turns each they add 15
    // rows to the 30 upright ones.
    for (const int version : {1, 10, 24, 25, 30}) {
        for (const int rotation : {90, 180, 270}) {
            rows.push_back({version, 3, rotation});
        }
    }
    for (const Row& row : rows) {
        const std::string name = "dmread-v" + std::to_string(row.version) + "-s" + std::to_string(row.scale) + "-r" +
                                 std::to_string(row.rotation);
        SCOPED_TRACE(name);
        auto symbol = ZintImageView(Solvaren::Test::DataMatrixZintArgs(row.version, row.scale, row.rotation), name);
        const ReadOutcome outcome = ReadDirectly(symbol.view, {});
        EXPECT_EQ(outcome.status, 0);
        ASSERT_EQ(outcome.out.size(), 1u);
        const BarcodeResult& result = *outcome.out.front();
        // The zero keeps the text at three characters: A01 for version 1, A30 for version 30.
        const std::string text = std::string("A") + (row.version < 10 ? "0" : "") + std::to_string(row.version);
        EXPECT_EQ(result.GetName(), "DataMatrix");
        EXPECT_EQ(result.GetType(), 0x400000u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.GetValue()), result.GetValueLength()), text);
        EXPECT_EQ(result.GetConfidence(), 100);
        // The remainder handles the wrap at 0: for an upright symbol a skew of 359 gives 359 % 359
        // = 0 and passes, 1 passes as well, and 358 stays 358 and fails.
        EXPECT_LE(std::abs(result.GetSkewConst() - row.rotation) % 359, 1);
        const IntRect box = Solvaren::Test::InkBoundingBox(symbol.view);
        // Two pixels outside the ink is the middle of the accepted range. With the tolerance of 3
        // below, a left edge may lie from 5 pixels outside the ink to 1 inside.
        const IntRect widened{box.left - 2, box.top - 2, box.right + 2, box.bottom + 2};
        const auto expected = Solvaren::Test::DataMatrixInkCorners(widened, row.rotation);
        // Point 1 is corners[0]: the upright symbol's top-left, turned with it.
        const IntPoint points[4] = {result.GetPoint1(), result.GetPoint2(), result.GetPoint3(), result.GetPoint4()};
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(std::abs(points[k].x - expected[static_cast<std::size_t>(k)].x), 3) << k;
            EXPECT_LE(std::abs(points[k].y - expected[static_cast<std::size_t>(k)].y), 3) << k;
        }
    }
}

// An 8 x 18 symbol (one block of 5 data and 7 check codewords) drawn from zint's modules with one module flipped in
// each of the first n codewords, found through the placement map: every corrected codeword lowers the confidence
// (92, 73, 55); a fourth is beyond the 3 the block repairs and leaves only the undecoded result.
TEST(ReaderDataMatrix, ConfidenceFallsWithEachDamagedCodeword) {
    const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows({"-b", "71", "--vers=25", "-d", "A25"});
    // Eight rows mean the dump has no quiet zone, so module (0,0) is the symbol's own corner.
    ASSERT_EQ(dump.size(), 8u);
    DataMatrixCandidate placed;
    ASSERT_TRUE(PlaceDataMatrixModules(&placed, 8, 18));
    // Indexed by the number of damaged codewords. The 0 is a marker for the unreadable case, whose
    // result really carries 30.
    const std::vector<int> confidences{100, 92, 73, 55, 0};
    for (int damaged = 0; damaged <= 4; ++damaged) {
        SCOPED_TRACE(damaged);
        // Rebuilt from the dump in each round, so damage does not add up between rounds.
        std::vector<std::vector<bool>> dark(8, std::vector<bool>(18));
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 18; ++c) {
                dark[r][c] = Solvaren::Test::DumpModuleIsDark(dump, r, c);
            }
        }
        for (int codeword = 0; codeword < damaged; ++codeword) {
            // The module of the codeword's first bit.
            const auto at = std::find(placed.placementMap.begin(), placed.placementMap.end(), codeword * 256 + 128);
            ASSERT_NE(at, placed.placementMap.end());
            // The map covers the data modules alone, row by row: 16 columns, as the 18 include one
            // border column on either side. Adding 1 skips the top and left borders. Cell 35, for
            // example, gives 35 / 16 + 1 = 3 and 35 % 16 + 1 = 4, so row 3, column 4. A map entry
            // is the codeword index times 256 plus a bit mask, so codeword 2 is looked up as 640.
            const auto cell = static_cast<int>(at - placed.placementMap.begin());
            const int r = cell / 16 + 1;
            const int c = cell % 16 + 1;
            dark[r][c] = !dark[r][c];
        }
        // 4 px modules after a quiet zone of two modules.
        std::vector<std::string> rows(48, std::string(88, '.'));
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 88; ++x) {
                // The bitmap measures (8 + 4) * 4 = 48 by (18 + 4) * 4 = 88 pixels. Rows 0 to 7
                // give -2 and -1, the quiet zone; row 8 gives module 0, row 39 module 7, and row
                // 40 gives 8, outside again.
                const int r = y / 4 - 2;
                const int c = x / 4 - 2;
                if (r >= 0 && r < 8 && c >= 0 && c < 18 && dark[r][c]) {
                    rows[y][x] = '#';
                }
            }
        }
        const auto symbol = Solvaren::Test::BitmapFromRows(rows);
        const ReadOutcome outcome = ReadDirectly(symbol.view, {});
        EXPECT_EQ(outcome.status, 0);
        ASSERT_FALSE(outcome.out.empty());
        for (const auto& result : outcome.out) {
            // Past the repair limit the read still succeeds with status 0, and what remains must
            // be undecoded results without a type.
            if (confidences[damaged] == 0) {
                EXPECT_EQ(result->GetType(), 0u);
                EXPECT_EQ(result->GetConfidence(), 30);
                continue;
            }
            EXPECT_EQ(result->GetType(), 0x400000u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->GetValue()), result->GetValueLength()), "A25");
            EXPECT_EQ(result->GetConfidence(), confidences[damaged]);
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
