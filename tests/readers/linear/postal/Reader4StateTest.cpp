/*
 * Tests the reading of 4-state postal symbols by comparing what comes out of an image with a known
 * text or with the decoder run directly. Symbols start as zint output, as encoded UPU fields or as
 * strings with one state letter per bar, and those strings are rendered or drawn into DIBs. Many
 * tests go through the reading API, while others call the reader, its state-string step or the
 * dispatcher directly to control the clock and the slot that carries rows from the PostNet read to
 * the 4-state read. Tests of that slot compare a read with an earlier PostNet read against one
 * without its rows. The last test feeds noise and degenerate shapes, where no read may yield a
 * decoded type.
 */
#include "readers/linear/postal/Reader4State.h"

#include "PostalTestSupport.h"
#include "core/BarcodeReader.h"
#include "core/ProcessClock.h"
#include "core/ReaderTable.h"
#include "readers/linear/postal/ReaderPostNet.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/UpuEncoder.h"
#include "support/ZintDump.h"
#include "support/ZintRunner.h"
#include "symbologies/AustralianPostBarcode.h"
#include "symbologies/IntelligentMailBarcode.h"
#include "symbologies/PostalTestHelpers.h"
#include "symbologies/UPU4State.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::ApiOutcome;
using Solvaren::Test::ExpectReadOrNothing;
using Solvaren::Test::kAustraliaPostBit;
using Solvaren::Test::kFourStateBits;
using Solvaren::Test::kIntelligentMailBit;
using Solvaren::Test::kPostalBits;
using Solvaren::Test::kRoyalMailBit;
using Solvaren::Test::kUpuBit;
using Solvaren::Test::ReadThroughApi;
using Solvaren::Test::WithNul;

// Turns zint's dumped module rows into one letter per bar, F, A, D or T, so the Australia Post
// symbol for 12345678 becomes 37 letters. The tests damage, reverse, count or render that string
// without going through an image made by zint.
std::string ZintStates(const std::vector<std::string>& args) {
    return Solvaren::Test::DumpRowsToBarStates(Solvaren::Test::ZintDumpRows(args));
}

// zint turns clockwise; the skew of corner 1 to corner 2 counts against the clock (y pointing down).
TEST(Reader4State, ReadsZintSymbolsThroughTheApi) {
    // The expected text is not always the data given to zint: auspost comes back with the format
    // code 11 in front of its eight digits, and imail without its hyphen.
    const Solvaren::Test::ZintPostalCase cases[] = {
        {"auspost", {"-b", "63", "-d", "12345678"}, kAustraliaPostBit, "Australian Post 4 State", "1112345678"},
        {"rm4scc", {"-b", "70", "-d", "SN34RD1A"}, kRoyalMailBit, "Royal Post 4 State", "SN34RD1A"},
        {"imail",
         {"-b", "85", "-d", "01234567094987654321-01234567891"},
         kIntelligentMailBit,
         "IntelligentMail",
         "0123456709498765432101234567891"},
    };
    for (const auto& symbol : cases) {
        // A turn of 90 degrees clockwise expects a skew of 270, and a turn of 0 expects 0. The
        // helper makes 2 scales by 4 turns by 2 ink colours, 16 reads for each symbol; a failed
        // ASSERT in it ends that symbol's reads, but the next symbol still runs.
        Solvaren::Test::ExpectReadsEveryTurn(symbol, [](int rotate) { return (360 - rotate) % 360; });
    }
}

// Length and type mask must both admit a row: 38 bars need only the Royal Mail bit, while 46 bars
// need that bit and the variable-length option together.
TEST(Reader4State, TypeMaskGatesTheSymbologies) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        uint64_t types;
        bool variableLength;
        std::string text; // empty: no result
    };
    // A Royal Mail symbol has four bars for each character and for its check character, plus a
    // start and a stop bar: 8 characters give 4 * 9 + 2 = 38 bars, and 10 characters give 4 * 11 +
    // 2 = 46.
    const std::vector<std::string> rm38 = {"-b", "70", "--scale=2", "-d", "SN34RD1A"};
    const std::vector<std::string> rm46 = {"-b", "70", "--scale=2", "-d", "SN34RD1AB2"};
    const Row rows[] = {
        {"38 Royal Mail bars with the Royal Mail bit", rm38, kRoyalMailBit, false, "SN34RD1A"},
        {"38 Royal Mail bars with only the Australia Post bit", rm38, kAustraliaPostBit, false, ""},
        {"46 bars without variable-length decoding", rm46, kFourStateBits, false, ""},
        {"46 bars with variable-length decoding", rm46, kRoyalMailBit, true, "SN34RD1AB2"},
        {"46 bars with variable-length decoding but no Royal Mail bit", rm46,
         kAustraliaPostBit | kIntelligentMailBit | kUpuBit, true, ""},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The counter gives each row an image name of its own, from postal4_mask0 on, although
        // several rows share the same symbol.
        const ApiOutcome outcome =
            ReadThroughApi(Solvaren::Test::ZintDib(row.args, "postal4_mask" + std::to_string(index++)), row.types,
                           [&row](ReaderParameters& p) { p.RoyalMailVariableLengthDecoding = row.variableLength; });
        // An ASSERT that fails inside the helper leaves only the helper, so the remaining rows are
        // still read.
        ExpectReadOrNothing(outcome, row.text);
    }
}

// The state string of a symbol zint makes, with three of its Reed-Solomon triples changed: more than its four
// check symbols can correct.
std::string UncorrectableAustraliaPost() {
    std::string states = ZintStates({"-b", "63", "-d", "12345678"});
    // After the two start bars the triples begin at bars 2, 5, 8 and so on, so bars 11, 17 and 23
    // open three different triples: (11 - 2) / 3 = 3, then 5, then 7, the first check triple. Four
    // check symbols correct at most two wrong ones. Bars within one triple would count as a single
    // error and could be corrected.
    for (const size_t bar : {11u, 17u, 23u}) {
        // Any state other than T becomes T, and T becomes F, so the bar changes whatever it was.
        states[bar] = states[bar] == 'T' ? 'F' : 'T';
    }
    return states;
}

// Rows turned a few degrees on either side: the bars of a band are measured along its short edges, which must
// stand square to the row for bars about four pixels wide.
TEST(Reader4State, ReadsSlightlyTurnedRows) {
    struct Symbol {
        const char* name;
        std::vector<std::string> args;
        uint64_t type;
        std::string text;
    };
    const Symbol symbols[] = {
        {"imail 20", {"-b", "85", "-d", "01234567094987654321"}, kIntelligentMailBit, "01234567094987654321"},
        {"imail 25",
         {"-b", "85", "-d", "01234567094987654321-01234"},
         kIntelligentMailBit,
         "0123456709498765432101234"},
        {"imail 29",
         {"-b", "85", "-d", "01234567094987654321-012345678"},
         kIntelligentMailBit,
         "01234567094987654321012345678"},
        {"imail 31",
         {"-b", "85", "-d", "01234567094987654321-01234567891"},
         kIntelligentMailBit,
         "0123456709498765432101234567891"},
        {"auspost", {"-b", "63", "-d", "12345678"}, kAustraliaPostBit, "1112345678"},
        {"rm4scc", {"-b", "70", "-d", "SN34RD1A"}, kRoyalMailBit, "SN34RD1A"},
    };
    // Each angle is applied to the same upright image, so the resampling of one turn does not add
    // to that of the next. The quiet zones keep white around the row when it is turned.
    for (const Symbol& symbol : symbols) {
        std::vector<std::string> args = symbol.args;
        args.insert(args.end(), {"--scale=2", "--quietzones"});
        const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(args, std::string("postal_turned_") + symbol.name);
        for (const double degrees : {-5.0, -4.0, 4.0, 4.5, 5.0, 7.5, 8.0}) {
            SCOPED_TRACE(std::string(symbol.name) + " turned " + std::to_string(degrees));
            // All four symbologies are switched on, so the type checked below also shows that the
            // turned row kept its exact bar count: one bar lost or gained would no longer match
            // the length of its symbology.
            const ApiOutcome outcome = ReadThroughApi(Solvaren::Test::RotateDibByDegrees(dib, degrees), kFourStateBits);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_EQ(outcome.results.size(), 1u);
            // EXPECT with this guard, instead of ASSERT, lets the remaining angles and symbols run
            // after one failure and still keeps results[0] from being read in an empty list.
            if (outcome.results.size() == 1) {
                EXPECT_EQ(outcome.results[0].type, symbol.type);
                EXPECT_EQ(outcome.results[0].value, WithNul(symbol.text));
                EXPECT_EQ(outcome.results[0].confidence, 100);
            }
        }
    }
}

// Covers UPU rows in both bar counts, 57 and 75, upright and upside down. Turned by 180 degrees,
// the bars come in reverse order with ascenders and descenders exchanged, and the reader must
// still give the same text.
TEST(Reader4State, ReadsRenderedRows) {
    const Solvaren::Test::UpuFields format18C{
        2, 25 * 1600 + 24 * 40 + 23, {1, 0xA, 0xF}, 2, 5120 * 2 + 160 * 13 + 6 * 20 + 5, 12345, 1};
    const Solvaren::Test::UpuFields format18D{3, 0, {0, 0, 0}, 0, 0, 123456789, 3};
    struct Row {
        const char* name;
        std::string states;
        uint64_t type;
        std::string displayName;
    };
    const Row rows[] = {
        {"UPU 18C, 57 bars", Solvaren::Test::EncodeUpu(format18C, 57), kUpuBit, "UPU 4-State"},
        {"UPU 18D, 75 bars", Solvaren::Test::EncodeUpu(format18D, 75), kUpuBit, "UPU 4-State"},
    };
    for (const Row& row : rows) {
        for (const int rotate : {0, 180}) {
            SCOPED_TRACE(std::string(row.name) + " turned " + std::to_string(rotate));
            UPU4State upu;
            // The decoder takes a writable buffer, so it works on a copy and the states rendered
            // below stay as encoded. Its text then serves as the expected value, which makes this
            // a test of the path from the image to the decoder and not of the UPU text format.
            std::string copy = row.states;
            ASSERT_NE(upu.DecodeWidthString(copy.data()), 0);
            const std::string expected = upu.GetText();
            // The PostNet and Planet bits are set too, so the single result expected below also
            // shows that neither of them claims the row.
            const ApiOutcome outcome = ReadThroughApi(
                Solvaren::Test::RotateDib(Solvaren::Test::RenderPostalRows({row.states}, 4, 16), rotate), kPostalBits);
            ASSERT_EQ(outcome.status, 0);
            ASSERT_EQ(outcome.results.size(), 1u);
            EXPECT_EQ(outcome.results[0].type, row.type);
            EXPECT_EQ(outcome.results[0].name, row.displayName);
            EXPECT_EQ(outcome.results[0].value, WithNul(expected));
            EXPECT_EQ(outcome.results[0].confidence, 100);
        }
    }
}

TEST(Reader4State, UndecodedRowIsReportedOnlyWhenAsked) {
    const std::string damaged = UncorrectableAustraliaPost();
    {
        // If the decoder could still repair the string, the image would give an ordinary result
        // and the rest of the test would say nothing about undecoded rows. A return of 0 means not
        // decoded.
        AustralianPostBarcode check;
        std::string copy = damaged;
        ASSERT_EQ(check.DecodeWidthString(copy.data()), 0) << "the damage must defeat the correction";
    }
    const std::vector<uint8_t> dib = Solvaren::Test::RenderPostalRows({damaged}, 4, 16);
    const ApiOutcome reported =
        ReadThroughApi(dib, kFourStateBits, [](ReaderParameters& p) { p.ReportUndecodedBarcodes = true; });
    ASSERT_EQ(reported.status, 0);
    ASSERT_EQ(reported.results.size(), 1u);
    // An undecoded row is recognised by type 0 and confidence 0. Its value is not empty but holds
    // the one counted NUL, and its checksum flag is true, so that flag cannot tell a decoded row
    // from an undecoded one.
    EXPECT_EQ(reported.results[0].type, 0u);
    EXPECT_EQ(reported.results[0].confidence, 0);
    EXPECT_EQ(reported.results[0].value, std::string(1, '\0'));
    EXPECT_TRUE(reported.results[0].checksumValid);
    // The same image with the option left at its default: the located row is dropped, and the
    // status stays 0 because an undecoded row is no error.
    const ApiOutcome quiet = ReadThroughApi(dib, kFourStateBits);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.results.empty());
}

TEST(Reader4State, FailedCheckLowersTheConfidenceToFifty) {
    // One character complemented, as a frame check bit would: the symbol decodes, its frame check fails.
    const std::string states =
        Solvaren::Test::ComplementCharacter(ZintStates({"-b", "85", "-d", "01234567094987654321"}), 3);
    {
        // The decoder itself still reports confidence 100 and only marks the check as failed. The
        // 50 expected from the API below is therefore set on the way from the decoder to the
        // result.
        IntelligentMailBarcode check;
        std::string copy = states;
        ASSERT_NE(check.DecodeWidthString(copy.data()), 0);
        ASSERT_EQ(check.GetConfidence(), 100);
        ASSERT_FALSE(check.IsChecksumValid());
    }
    const ApiOutcome outcome = ReadThroughApi(Solvaren::Test::RenderPostalRows({states}, 4, 16), kFourStateBits);
    ASSERT_EQ(outcome.status, 0);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].type, kIntelligentMailBit);
    EXPECT_EQ(outcome.results[0].value, WithNul("01234567094987654321"));
    EXPECT_EQ(outcome.results[0].confidence, 50);
    EXPECT_FALSE(outcome.results[0].checksumValid);
}

// Calls the step between bar states and decoder without an image. The bar count and the type mask
// choose the decoder first, and only then does decoding succeed or fail, so the returned flag and
// the decoder pointer are checked separately.
TEST(Reader4State, DecodeStateStringPicksTheSymbologyByLength) {
    const std::string rm = ZintStates({"-b", "70", "-d", "SN34RD1A"});
    const std::string rm46 = ZintStates({"-b", "70", "-d", "SN34RD1AB2"});
    const std::string aus = ZintStates({"-b", "63", "-d", "12345678"});
    struct Row {
        const char* name;
        std::string states;
        uint64_t types;
        bool variableLength;
        bool decoded;
        uint64_t decoder; // 0: no decoder made
    };
    // Strings of nothing but T have a valid length and no valid content: they must yield a decoder
    // and a false return. The second row has variable-length decoding on and still gets no
    // decoder, since that option does not replace the Royal Mail bit.
    const Row rows[] = {
        {"38 bars, Royal Mail", rm, kRoyalMailBit, false, true, kRoyalMailBit},
        {"38 bars without the Royal Mail bit", rm, kFourStateBits & ~kRoyalMailBit, true, false, 0},
        {"37 bars, Australia Post", aus, kAustraliaPostBit, false, true, kAustraliaPostBit},
        {"37 bars without its bit", aus, kRoyalMailBit, false, false, 0},
        {"37 bars reversed still gets a decoder", std::string(aus.rbegin(), aus.rend()), kAustraliaPostBit, false,
         false, kAustraliaPostBit},
        {"65 bars go to Intelligent Mail", std::string(65, 'T'), kIntelligentMailBit, false, false,
         kIntelligentMailBit},
        {"57 bars go to UPU", std::string(57, 'T'), kUpuBit, false, false, kUpuBit},
        {"75 bars go to UPU", std::string(75, 'T'), kUpuBit, false, false, kUpuBit},
        {"46 bars without variable length", rm46, kRoyalMailBit, false, false, 0},
        {"46 bars with variable length", rm46, kRoyalMailBit, true, true, kRoyalMailBit},
        {"no bars", "", kFourStateBits, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderSettings settings;
        settings.TypeMask = row.types;
        settings.Options.RoyalMailVariableLengthDecoding = row.variableLength;
        Reader4State reader;
        BarcodeResult result;
        std::unique_ptr<Barcodes> decoder;
        EXPECT_EQ(reader.DecodeStateString(row.states, &result, settings, &decoder), row.decoded);
        // A caller may find a decoder after a failed decode, as with the reversed Australia Post
        // row, so a decoder that exists does not mean that a text was read.
        ASSERT_EQ(decoder != nullptr, row.decoder != 0);
        if (decoder) {
            EXPECT_EQ(decoder->GetTypeBit(), row.decoder);
        }
        // The result stays invalid even in the rows that decode, so the return value, not IsValid,
        // tells whether this step succeeded.
        EXPECT_FALSE(result.IsValid());
    }
}

// Readings of the processor clock as the test dictates; reading 0 is the one the deadline is set from.
class ScriptedClock : public ProcessClock {
public:
    explicit ScriptedClock(std::function<std::int64_t(int)> script) : m_script(std::move(script)) {}
    // Hands the script the number of the reading, counted from 0, and then advances it. The
    // function is noexcept, so a script that throws would end the process.
    std::int64_t Now() noexcept override { return m_script(m_readings++); }

private:
    std::function<std::int64_t(int)> m_script;
    // Counts over the life of the clock, so each timed read needs a new clock for its first
    // reading to be number 0 again.
    int m_readings = 0;
};

// Far beyond a deadline set from reading 0, yet only half the range, which leaves room to add a
// budget of 15 seconds in ticks without overflow.
constexpr std::int64_t kLongAfter = INT64_MAX / 2;

ReaderSettings FourStateSettings() {
    ReaderSettings settings;
    settings.TypeMask = kFourStateBits;
    return settings;
}

TEST(Reader4State, DeadlineKeepsWhatWasRead) {
    const std::string rm = ZintStates({"-b", "70", "-d", "SN34RD1A"});
    const std::string aus = ZintStates({"-b", "63", "-d", "12345678"});
    const Solvaren::Test::ImageView two =
        Solvaren::Test::DibImageView(Solvaren::Test::RenderPostalRows({rm, aus}, 4, 40));
    const ReaderSettings settings = FourStateSettings();
    {
        BarcodeResultList results;
        // Without a clock there is no deadline. This read shows that both rows can be read, so
        // that a smaller count further down can only come from the scripted time.
        Reader4State(nullptr).Read(settings, two.view, &results);
        ASSERT_EQ(results.CountValid(), 2) << "both rows read without a deadline";
    }
    struct Row {
        const char* name;
        // The script also sees the list that the running read is filling, so time can run out on
        // progress made and need not depend on how many readings the reader takes.
        std::function<std::int64_t(int, const BarcodeResultList&)> clock;
        std::size_t results;
    };
    const Row rows[] = {
        {"expired at the start", [](int reading, const BarcodeResultList&) { return reading == 0 ? 0 : kLongAfter; },
         0},
        {"expired once the first row is read",
         [](int, const BarcodeResultList& out) { return out.empty() ? 0 : kLongAfter; }, 1},
        // The budget is 15 seconds of processor time in the clock's own ticks.
        {"14.9 seconds in",
         [](int reading, const BarcodeResultList&) {
             return reading == 0 ? 0 : static_cast<std::int64_t>(14.9 * CLOCKS_PER_SEC);
         },
         2},
        {"15.1 seconds in",
         [](int reading, const BarcodeResultList&) {
             return reading == 0 ? 0 : static_cast<std::int64_t>(15.1 * CLOCKS_PER_SEC);
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResultList results;
        // The lambda refers to the list declared just above, which must be the same one passed to
        // Read for the script to see results arrive.
        ScriptedClock clock([&](int reading) { return row.clock(reading, results); });
        // Running out of time is not an error: Read still returns 0, and the rows finished before
        // the deadline stay in the list as valid results.
        EXPECT_EQ(Reader4State(&clock).Read(settings, two.view, &results), 0);
        EXPECT_EQ(results.size(), row.results);
        for (const auto& result : results) {
            EXPECT_TRUE(result->IsValid());
        }
    }
}

// One 4-state row drawn here, bars `module` pixels wide and `tall` pixels tall, solid or hollow.
std::vector<uint8_t> DrawnRow(const std::string& states, int tall, bool hollow, int module = 4) {
    constexpr int kQuiet = 40;
    const int width = static_cast<int>(states.size()) * 2 * module + 2 * kQuiet;
    return Solvaren::Test::InkDib(width, tall + 2 * kQuiet, [states, tall, hollow, module](int x, int y) {
        // Bars and gaps are both one module wide, so a bar starts every two modules: with module
        // 4, x = 49 gives bar 1 and column 1 across it.
        const int bar = (x - kQuiet) / (2 * module);
        const int across = (x - kQuiet) % (2 * module);
        // The test for x < kQuiet is needed because integer division rounds toward zero: x = 35
        // would give -5 / 8 = 0 and pass for the first bar. The bound on bar must also come before
        // the string is indexed.
        if (x < kQuiet || bar >= static_cast<int>(states.size()) || across >= module) {
            return false;
        }
        const char state = states[static_cast<std::size_t>(bar)];
        // The tracker takes the middle quarter of the height. With tall 32 it covers rows 12 to
        // 19, an ascender 0 to 19, a descender 12 to 31 and a full bar 0 to 31, each counted from
        // the quiet zone.
        const int top = kQuiet + (state == 'F' || state == 'A' ? 0 : 3 * tall / 8);
        const int bottom = kQuiet + (state == 'F' || state == 'D' ? tall : 5 * tall / 8);
        // A hollow bar keeps its one-pixel outline and thus the same bounding box as a solid one;
        // only the ink inside differs. The tests use this to tell rows matched by box from rows
        // matched by ink.
        const bool edge = across == 0 || across == module - 1 || y == top || y == bottom - 1;
        return y >= top && y < bottom && (edge || !hollow);
    });
}

// Nothing of a PostNet read carries into a later call, not even on the very same bar blobs or pixels: read after
// any PostNet read, each image gives what it gives read alone, every located row reported.
TEST(PostalReaders, FourStateReadAfterAPostNetRead) {
    const std::string aus = ZintStates({"-b", "63", "-d", "12345678"});
    const std::string rm = ZintStates({"-b", "70", "-d", "SN34RD1A"});
    const std::vector<uint8_t> blank = Solvaren::Test::InkDib(64, 64, [](int, int) { return false; });
    const std::vector<uint8_t> two = Solvaren::Test::RenderPostalRows({aus, rm}, 4, 40);
    const std::vector<uint8_t> oneOfThem = Solvaren::Test::RenderPostalRows({rm}, 4, 40);
    // The same bar boxes with other ink across the row.
    const std::vector<uint8_t> solid = DrawnRow(aus, 32, false);
    const std::vector<uint8_t> hollow = DrawnRow(aus, 32, true);
    // Bars so tall that the row is too short for PostNet.
    const std::vector<uint8_t> shortRow = DrawnRow(aus, 80, false);
    // Bars as far apart as only the wide joins of large blobs bridge.
    const std::vector<uint8_t> large = Solvaren::Test::RenderPostalRows({rm}, 18, 60);
    // Large bars that the narrow joins bridge as well; and so drawn solid and hollow.
    const std::vector<uint8_t> largeNear = Solvaren::Test::RenderPostalRows({rm}, 12, 60);
    const std::vector<uint8_t> largeSolid = DrawnRow(aus, 96, false, 8);
    const std::vector<uint8_t> largeHollow = DrawnRow(aus, 96, true, 8);
    // The images are held by reference, so the vectors above must outlive the table.
    struct Row {
        const char* name;
        const std::vector<uint8_t>& before; // read for PostNet and Planet
        const std::vector<uint8_t>& read;   // then for the 4-state codes
        std::size_t results;                // of the 4-state read alone
        int64_t bottom = 0;                 // of the 4-state read's area (the upper row), 0 for the whole image
        int32_t orientation = 0;            // of the 4-state read
    };
    const Row rows[] = {
        {"the same rows", two, two, 2},
        {"other rows before", oneOfThem, two, 2},
        {"the same bars", solid, solid, 1},
        {"the same bars with other ink", solid, hollow, 0},
        {"a row too short for PostNet", shortRow, shortRow, 1},
        {"large bars", large, large, 1},
        {"large bars the narrow joins bridge", largeNear, largeNear, 1},
        {"other large bars before", large, largeNear, 1},
        {"the same large bars", largeSolid, largeSolid, 1},
        {"the same large bars with other ink", largeSolid, largeHollow, 0},
        {"the same image in another area", two, two, 1, 92},
        {"the same image in another orientation", two, two, 0, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With undecoded rows reported, a row wrongly carried over would show up as an extra
        // result even if it could not be decoded. A hollow row read after its solid twin must
        // still give 0 results, not 1.
        const auto reportAll = [&row](ReaderParameters& p) {
            p.ReportUndecodedBarcodes = true;
            p.Orientation = row.orientation;
            // Only the right and bottom edges are set, and a bottom of 92 leaves just the upper of
            // the two rows in the area, hence one result instead of two.
            if (row.bottom != 0) {
                p.Right = 370;
                p.Bottom = row.bottom;
            }
        };
        // A PostNet read of a blank image comes before the reference read, so that read does not
        // directly follow the PostNet read of the previous pass.
        ReadThroughApi(blank, Solvaren::Test::kPostNetBit | Solvaren::Test::kPlanetBit);
        const ApiOutcome alone = ReadThroughApi(row.read, kFourStateBits, reportAll);
        ReadThroughApi(row.before, Solvaren::Test::kPostNetBit | Solvaren::Test::kPlanetBit);
        const ApiOutcome after = ReadThroughApi(row.read, kFourStateBits, reportAll);
        // The fixed count is needed beside the comparison, since two reads that were wrong in the
        // same way would still be equal. The comparison itself covers all fields of a result,
        // corners and skew included.
        EXPECT_EQ(alone.results.size(), row.results);
        EXPECT_EQ(after.status, alone.status);
        EXPECT_EQ(after.results, alone.results);
    }
}

// What a direct read found, every result in full, to compare reads.
std::vector<std::string> Found(const BarcodeResultList& results) {
    std::vector<std::string> found;
    for (const auto& result : results) {
        // The value is built from its counted length and not up to the first NUL, so the final NUL
        // takes part in the comparison. A null value becomes an empty text.
        const auto* value = reinterpret_cast<const char*>(result->GetValue());
        std::string text = std::to_string(result->GetType()) + " " + result->GetName() + " [" +
                           (value != nullptr ? std::string(value, static_cast<size_t>(result->GetValueLength())) : "") +
                           "] " + std::to_string(result->GetConfidence()) + " " + std::to_string(result->GetSkew());
        for (const IntPoint& p : {result->GetPoint1(), result->GetPoint2(), result->GetPoint3(), result->GetPoint4()}) {
            text += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        found.push_back(text);
    }
    return found;
}

// Within one bitmap the PostNet read leaves its rows and profiles in the call's slot and the 4-state read takes them
// out of it: the 4-state read gives what a read with a fresh slot gives, which builds its own rows, also where the
// PostNet read looked at another area or in another direction, or the blobs are large.
TEST(PostalReaders, FourStateReadTakesThePostNetRowsOfTheBitmap) {
    const std::string aus = ZintStates({"-b", "63", "-d", "12345678"});
    const std::string rm = ZintStates({"-b", "70", "-d", "SN34RD1A"});
    const std::vector<uint8_t> two = Solvaren::Test::RenderPostalRows({aus, rm}, 4, 40);
    struct Row {
        const char* name;
        std::vector<uint8_t> dib;
        std::size_t results;      // of the 4-state read
        int bottom = 0;           // of the 4-state read's area (the upper row), 0 for the whole image
        int32_t orientation = 0;  // of the 4-state read
        bool postNetAlike = true; // the PostNet read has the 4-state read's area and orientation, else the defaults
    };
    const Row rows[] = {
        {"two rows", two, 2},
        {"solid bars", DrawnRow(aus, 32, false), 1},
        {"hollow bars", DrawnRow(aus, 32, true), 0},
        {"a row too short for PostNet", DrawnRow(aus, 80, false), 1},
        {"large bars", Solvaren::Test::RenderPostalRows({rm}, 18, 60), 1},
        {"large bars the narrow joins bridge", Solvaren::Test::RenderPostalRows({rm}, 12, 60), 1},
        {"large solid bars", DrawnRow(aus, 96, false, 8), 1},
        {"large hollow bars", DrawnRow(aus, 96, true, 8), 0},
        {"an area", two, 1, 92},
        {"an orientation", two, 0, 0, 2},
        {"an area the PostNet read did not have", two, 1, 92, 0, false},
        {"an orientation the PostNet read did not have", two, 0, 0, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(row.dib);
        ReaderSettings settings;
        settings.TypeMask = kPostalBits;
        settings.ReportUndecodedBarcodes = true;
        settings.Orientation = row.orientation;
        if (row.bottom != 0) {
            settings.Area = IntRect{0, 0, 370, row.bottom};
        }
        // When the areas or orientations are to differ, the PostNet read gets the defaults while
        // the 4-state read keeps the row's settings. Rows left in the slot were then found under
        // other conditions, and the 4-state read must not report them as they are.
        ReaderSettings postNetSettings = settings;
        if (!row.postNetAlike) {
            postNetSettings.Area = IntRect{};
            postNetSettings.Orientation = 0;
        }
        // An empty slot offers nothing to take, so this read builds its own rows and serves as the
        // reference.
        std::unique_ptr<ReaderHandOff> fresh;
        BarcodeResultList alone;
        EXPECT_EQ(Reader4State(nullptr, &fresh).Read(settings, image.view, &alone), 0);
        EXPECT_EQ(alone.size(), row.results);

        std::unique_ptr<ReaderHandOff> slot;
        BarcodeResultList postNetResults;
        // The slot must be filled after this read even where the 4-state read expects no result,
        // as for hollow bars; otherwise the second 4-state read would merely repeat the reference.
        // What PostNet itself reports is not checked.
        EXPECT_EQ(ReaderPostNet(nullptr, &slot).Read(postNetSettings, image.view, &postNetResults), 0);
        EXPECT_NE(slot, nullptr);
        BarcodeResultList after;
        EXPECT_EQ(Reader4State(nullptr, &slot).Read(settings, image.view, &after), 0);
        EXPECT_EQ(slot, nullptr) << "the 4-state read releases what it took";
        EXPECT_EQ(Found(after), Found(alone));
    }
}

// The dispatcher gives the readers of one bitmap one slot and the next bitmap a fresh one: PostNet's rows reach the
// 4-state read of the same bitmap, which releases them, and nothing reaches the readers of the next bitmap.
TEST(PostalReaders, TheDispatcherHandsTheRowsOnWithinOneBitmap) {
    // Returns a copy of the default table's entry, so the test runs the real readers between its
    // probes. The name must be one that the table contains, because the entry found is
    // dereferenced at once.
    const auto engineEntry = [](std::string_view name) {
        const ReaderTable& engine = DefaultReaderTable();
        return *std::find_if(engine.begin(), engine.end(), [name](const ReaderEntry& e) { return e.name == name; });
    };
    std::vector<std::string> seen;
    // A probe is a reader that finds nothing and returns 0; it only notes whether the slot is
    // filled when its turn comes. It carries the postal bits so that the type mask set below
    // includes it.
    const auto probe = [&seen](const char* where) {
        return ReaderEntry{
            "probe", kPostalBits, false,
            [&seen, where](ReaderCall& call, const ReaderSettings&, const tagBITMAP&, BarcodeResultList&) {
                seen.push_back(std::string(where) + (call.postalRows ? ": rows" : ": none"));
                return 0;
            }};
    };
    // The position in the table is what is tested: the slot must be empty before PostNet, filled
    // between the two readers and empty again after the 4-state reader.
    const ReaderTable table{probe("before PostNet"), engineEntry("PostNet and Planet"), probe("after PostNet"),
                            engineEntry("4-state postal"), probe("after 4-state")};
    const Solvaren::Test::ImageView image = Solvaren::Test::DibImageView(Solvaren::Test::RenderPostalRows(
        {ZintStates({"-b", "63", "-d", "12345678"}), ZintStates({"-b", "70", "-d", "SN34RD1A"})}, 4, 40));
    BarcodeReader context(nullptr, table);
    context.SetBarcodeTypes(kPostalBits);
    // The same bitmap is recognised twice with one context. The second pass must again start with
    // an empty slot, so nothing may survive from the first pass even though the pixels are
    // identical.
    for (int bitmap = 0; bitmap < 2; ++bitmap) {
        SCOPED_TRACE(bitmap);
        // Without this the second pass would compare six notes with the three expected.
        seen.clear();
        context.ClearResults();
        ASSERT_EQ(context.PerformRecognition(image.view), 0);
        EXPECT_EQ(context.CountValidResults(), 2);
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"before PostNet: none", "after PostNet: rows", "after 4-state: none"}));
    }
}

// Images with nothing to read, or with blobs that give degenerate rows: status 0, and nothing for the
// sanitizers to report.
TEST(PostalReaders, HostileImagesReadNothing) {
    // The fixed seed repeats the same noise on each run with the same standard library, so a
    // failure can be reproduced. Both noise images draw from this one generator, so changing their
    // order changes their pixels.
    std::mt19937 rng(16);
    auto noise = [&rng](int percent) {
        std::vector<bool> ink(300 * 200);
        std::bernoulli_distribution draw(percent / 100.0);
        // All 60,000 pixels are drawn beforehand, so the image depends neither on the order in
        // which the pixel function is called nor on how often it is called for a pixel.
        for (std::size_t i = 0; i < ink.size(); ++i) {
            ink[i] = draw(rng);
        }
        return Solvaren::Test::InkDib(300, 200, [ink](int x, int y) { return ink[static_cast<size_t>(y) * 300 + x]; });
    };
    // Rows of square rings with a dot in the middle: each ring and its dot share one centre.
    auto rings = [](int x, int y) {
        // The pattern repeats every 24 pixels: the ring spans 4 to 19 and the dot 10 to 13, both
        // centred on 11.5. The image of 480 by 72 pixels holds 20 by 3 of them, which gives pairs
        // of blobs with no distance between their centres.
        const int cx = x % 24;
        const int cy = y % 24;
        const bool ring = cx >= 4 && cx < 20 && cy >= 4 && cy < 20 && (cx < 6 || cx >= 18 || cy < 6 || cy >= 18);
        const bool dot = cx >= 10 && cx < 14 && cy >= 10 && cy < 14;
        return ring || dot;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> dib;
    };
    const Row rows[] = {
        {"blank", Solvaren::Test::InkDib(200, 100, [](int, int) { return false; })},
        {"all black", Solvaren::Test::InkDib(200, 100, [](int, int) { return true; })},
        {"1x1", Solvaren::Test::InkDib(1, 1, [](int, int) { return true; })},
        {"3x500", Solvaren::Test::InkDib(3, 500, [](int x, int y) { return (x + y) % 3 == 0; })},
        {"500x3", Solvaren::Test::InkDib(500, 3, [](int x, int) { return x % 4 < 2; })},
        {"noise 1%", noise(1)},
        {"noise 50%", noise(50)},
        {"rings around dots", Solvaren::Test::InkDib(480, 72, rings)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reading with both ink colours also swaps the extremes: the all-black image becomes an
        // empty one for light ink, and the blank image becomes one solid area.
        for (const int inkColor : {1, 2}) {
            const ApiOutcome outcome = ReadThroughApi(row.dib, kPostalBits, [inkColor](ReaderParameters& p) {
                p.InkColor = inkColor;
                p.ReportUndecodedBarcodes = true;
            });
            EXPECT_EQ(outcome.status, 0);
            // Undecoded rows are reported here, so noise may give results and their number is left
            // open. What must not happen is a decoded symbol, which would carry a type other than
            // 0.
            for (const Solvaren::Test::ApiResult& result : outcome.results) {
                EXPECT_EQ(result.type, 0u);
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
