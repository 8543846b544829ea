/*
 * Checks how a BarReader gets from edge lines to symbol records: which leading and trailing lines
 * ParseEdges pairs, how a line grows along its bars, and how RunProfile cuts a line of pixels into
 * run lengths. The pairing tests fit lines by hand, link partners to a leading line, fill the
 * decoder's two lists and look at the pairs or records that come out. The other tests work on
 * small drawn bitmaps or on symbols made by zint. Hand-made lines belong to the test, and the
 * decoder and the links get plain pointers, so the lines are declared before the decoder.
 */
#include "BandScanDriver.h"
#include "RecordingDecoder.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSLimited.h"
#include "readers/bandscan/IntenseDefault.h"
#include "support/BitmapGrid.h"
#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::BitmapFromRows;
using Solvaren::Test::FillInk;
using Solvaren::Test::HostileBitmaps;
using Solvaren::Test::ZintImageView;
using Test::ReadFirstPass;
using Test::RecordingDecoder;

// A fitted line at angle 90 on rows 0..9 at x, 8 px wide.
std::unique_ptr<EdgeLine> FittedLine(bool leading, int x, int patternCode = 0) {
    // The constructor supplies row 0, so the loop below starts at 1 and the line ends up with ten
    // rows.
    auto line = std::make_unique<EdgeLine>(90, patternCode, Rect{x, 0, 8, 1}, leading, 5, 0.0, 128);
    for (int y = 1; y < 10; ++y) {
        line->AddPoint(Rect{x, y, 8, 1});
    }
    // Fitting comes after the last point. A failed fit is reported, but the line is returned all
    // the same.
    EXPECT_TRUE(line->Fit());
    return line;
}

TEST(EdgePairing, TasksFollowTheLinksOfLinesInTheLists) {
    struct Row {
        const char* name;
        bool extendedLeading;
        int extendedLink;       // index of a link marked extended, or -1
        int unlistedLink;       // index of a link missing from the trailing list, or -1
        std::vector<int> pairs; // the links handed to the decoder, in order
    };
    // Each case after the first spoils one condition for pairing. In the third, link 0 still hangs
    // on the leading line but is not in the trailing list, so only links 1 and 2 are handed over.
    const Row rows[] = {
        {"three links, three tasks in link order", false, -1, -1, {0, 1, 2}},
        {"an extended partner is passed over", false, 1, -1, {0, 2}},
        {"a partner that left the trailing list is passed over", false, -1, 0, {1, 2}},
        {"an extended leading line is passed over", true, -1, -1, {}},
    };
    const OwnedBitmap image = BitmapFilled(60, 10, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto leading = FittedLine(true, 2);
        std::vector<std::unique_ptr<EdgeLine>> links;
        RecordingDecoder decoder;
        BarReader reader(image.view);
        for (int k = 0; k < 3; ++k) {
            links.push_back(FittedLine(false, 20 + 10 * k));
        }
        decoder.AddLeadingEdgeLine(leading.get());
        leading->SetExtended(row.extendedLeading);
        for (int k = 0; k < 3; ++k) {
            leading->AddLink(links[static_cast<size_t>(k)].get());
            links[static_cast<size_t>(k)]->SetExtended(k == row.extendedLink);
            if (k != row.unlistedLink) {
                decoder.AddTrailingEdgeLine(links[static_cast<size_t>(k)].get());
            }
        }
        std::vector<int> buffer(100);
        reader.ParseEdges(decoder, 0, buffer.data(), 100);
        std::vector<int> seen;
        // Partners are mapped back to their link index, so the comparison with row.pairs checks
        // the order as well as the choice.
        for (const auto& [first, second] : decoder.pairs) {
            EXPECT_EQ(first, leading.get());
            for (int k = 0; k < 3; ++k) {
                if (second == links[static_cast<size_t>(k)].get()) {
                    seen.push_back(k);
                }
            }
        }
        EXPECT_EQ(seen, row.pairs);
        // Validation runs once even when no pair was made, as in the case of the extended leading
        // line.
        EXPECT_EQ(decoder.validations, 1);
        // Uses the leading line after the parse, which must not have freed it.
        EXPECT_GT(leading->Width(), 0);
    }
}

// A pair whose reading fails leaves the next pairs to be read; running out of memory ends the pairing.
TEST(EdgePairing, AFailingPairIsDropped) {
    const OwnedBitmap image = BitmapFilled(60, 10, false);
    for (const bool outOfMemory : {false, true}) {
        SCOPED_TRACE(outOfMemory ? "out of memory" : "unreadable");
        auto leading = FittedLine(true, 2);
        auto first = FittedLine(false, 30);
        auto second = FittedLine(false, 40);
        RecordingDecoder decoder;
        BarReader reader(image.view);
        // Pair 0 is the one that throws. The decoder notes a pair before throwing, so the failed
        // pair is included in the sizes below: 2 when pairing goes on, 1 when it stops.
        decoder.throwingPair = 0;
        decoder.outOfMemory = outOfMemory;
        decoder.AddLeadingEdgeLine(leading.get());
        for (EdgeLine* partner : {first.get(), second.get()}) {
            leading->AddLink(partner);
            decoder.AddTrailingEdgeLine(partner);
        }
        std::vector<int> buffer(100);
        if (outOfMemory) {
            EXPECT_THROW(reader.ParseEdges(decoder, 0, buffer.data(), 100), std::bad_alloc);
            EXPECT_EQ(decoder.pairs.size(), 1U);
        } else {
            reader.ParseEdges(decoder, 0, buffer.data(), 100);
            EXPECT_EQ(decoder.pairs.size(), 2U);
            EXPECT_EQ(decoder.validations, 1);
        }
    }
}

TEST(EdgePairing, NothingToPairWithoutBothLists) {
    const OwnedBitmap image = BitmapFilled(60, 10, false);
    BarReader reader(image.view);
    auto leading = FittedLine(true, 2);
    auto trailing = FittedLine(false, 30);
    // The link is set, but the trailing line is not given to the decoder, so the trailing list
    // stays empty.
    leading->AddLink(trailing.get());
    RecordingDecoder decoder;
    decoder.AddLeadingEdgeLine(leading.get());
    std::vector<int> buffer(100);
    reader.ParseEdges(decoder, 0, buffer.data(), 100);
    EXPECT_TRUE(decoder.pairs.empty());
    // With one list empty the parse ends before validation, unlike a parse with two filled lists
    // that yields no pair.
    EXPECT_EQ(decoder.validations, 0);
}

// A Limited partner that failed its edge reading keeps the character value 0, which alone can satisfy the check
// value; it is not paired.
TEST(EdgePairing, LimitedPartnerThatFailedItsReadingMakesNoRecord) {
    const OwnedBitmap image = BitmapFilled(60, 10, false);
    for (const bool partnerListed : {false, true}) {
        SCOPED_TRACE(partnerListed ? "partner read" : "partner failed");
        auto leading = FittedLine(true, 2, 42);
        auto partner = FittedLine(false, 30, 42);
        auto other = FittedLine(false, 50, 7);
        CodeRSSLimited decoder(1);
        BarReader reader(image.view);
        // The value is 1234542; its last two digits repeat the pattern code 42 of both lines.
        // Together with the partner's untouched value 0 this is enough for a record once the
        // partner is listed.
        leading->SetCharacterValue(12345 * 100 + 42);
        leading->AddLink(partner.get());
        decoder.AddLeadingEdgeLine(leading.get());
        // In the failed case an unlinked line with code 7 fills the trailing list. An empty list
        // would end the parse early and give 0 records without reaching the check of the link.
        decoder.AddTrailingEdgeLine(partnerListed ? partner.get() : other.get());
        std::vector<int> buffer(100);
        reader.ParseEdges(decoder, 0, buffer.data(), 100);
        size_t records = 0;
        for (const auto& record : decoder.Results()) {
            records += record != nullptr;
        }
        EXPECT_EQ(records, partnerListed ? 1U : 0U);
        decoder.ClearResults();
    }
}

TEST(EdgePairing, LimitedWithItsRightCharacterPaintedOverIsNotRead) {
    auto image = ZintImageView({"-b", "30", "-d", "1501234567890"}, "pairing-30");
    // The intact symbol has to read first, or an empty result after the painting would prove
    // nothing.
    ASSERT_EQ(ReadFirstPass(image.view).size(), 1U);
    // Modules 46 to 71 (2 px a module) hold the right data character.
    FillInk(image.view, 92, 0, 143, image.view.bmHeight - 1, false);
    // The painted columns are inclusive: 46 * 2 = 92 to 71 * 2 + 1 = 143. The rest of the symbol
    // is untouched.
    EXPECT_TRUE(ReadFirstPass(image.view).empty());
}

TEST(EdgePairing, RunProfiles) {
    struct Row {
        const char* name;
        std::vector<std::string> image;
        int x0, y0, x1, y1;
        bool dropIsolated;
        std::vector<int> runs; // terminator included
    };
    // In the case with outside pixels, the 2 counts x = -2 and -1, after an empty dark run 0. In
    // the folding case the lone dark pixel turns light, so 1 + 1 + 1 joins into one run of 3.
    const Row rows[] = {
        {"ink first: run 0 is dark", {"##.."}, 0, 0, 3, 0, false, {2, 2, 0}},
        {"light first: an empty dark run 0", {"..##"}, 0, 0, 3, 0, false, {0, 2, 2, 0}},
        {"outside pixels are a value of their own", {"#."}, -2, 0, 1, 0, false, {0, 2, 1, 1, 0}},
        {"backwards", {"##.."}, 3, 0, 0, 0, false, {0, 2, 2, 0}},
        {"major step first, then the diagonal one", {"...", "..#"}, 0, 0, 2, 1, false, {0, 3, 1, 0}},
        {"isolated pixel kept", {"...", ".#.", "..."}, 0, 1, 2, 1, false, {0, 1, 1, 1, 0}},
        {"isolated pixel folded back", {"...", ".#.", "..."}, 0, 1, 2, 1, true, {0, 3, 0}},
        {"a pixel at the border is never isolated", {".#.", "...", "..."}, 0, 0, 2, 0, true, {0, 1, 1, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = BitmapFromRows(row.image);
        BarReader reader(image.view);
        // The fill of -1 differs from the closing 0, so a terminator that was not written shows up
        // in the comparison.
        std::vector<int> runs(20, -1);
        const int count =
            reader.RunProfile(row.x0, row.y0, row.x1, row.y1, runs.data(), 20, 128, 128, row.dropIsolated);
        // The count leaves out the terminator but includes an empty run 0: {2, 2, 0} has count 2
        // and {0, 2, 2, 0} has count 3.
        EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + count + 1), row.runs);
    }
}

// A profile that would not fit its buffer gives no runs and writes nothing past it.
TEST(EdgePairing, RunProfileStopsAtItsCapacity) {
    OwnedBitmap image = BitmapFilled(40, 1, false);
    for (int x = 0; x < 40; x += 2) {
        FillInk(image.view, x, 0, x, 0, true);
    }
    BarReader reader(image.view);
    // The pixels alternate from a dark one at x = 0, which makes 40 runs of 1 plus the terminator,
    // 41 entries. At capacity 40 only the terminator lacks room, and the result is still 0, not a
    // shortened list.
    for (const auto& [capacity, count] : std::vector<std::pair<int, int>>{{41, 40}, {40, 0}, {5, 0}, {1, 0}}) {
        SCOPED_TRACE(capacity);
        // Holds exactly the capacity, so a write past it leaves the allocation, where a sanitizer
        // build can catch it.
        std::vector<int> runs(static_cast<size_t>(capacity));
        EXPECT_EQ(reader.RunProfile(0, 0, 39, 0, runs.data(), capacity, 128, 128, false), count);
    }
}

TEST(EdgePairing, ExtensionLeavesExtendedAndUnmatchedLinesAlone) {
    const OwnedBitmap image = BitmapFilled(60, 20, false);
    BarReader reader(image.view);
    std::vector<int> buffer(100);
    // A line already marked is skipped. One that finds nothing in the blank image keeps its ends
    // too, but is marked all the same, so a later call would skip it.
    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "already extended" : "no pattern beside it");
        auto line = FittedLine(true, 20);
        line->SetExtended(extended);
        const LineSegment before = *line->GetSegment();
        reader.ExtendEdgeLine(line.get(), buffer.data(), 100);
        EXPECT_EQ(line->GetSegment()->GetStartY(), before.GetStartY());
        EXPECT_EQ(line->GetSegment()->GetEndY(), before.GetEndY());
        EXPECT_TRUE(line->IsExtended());
    }
}

// The edge lines of a symbol whose top was hidden while it was scanned grow, once it shows, along the bars to
// the image's top row.
TEST(EdgePairing, ResultEdgesExtendAlongTheBars) {
    const std::vector<std::string> args = {"-b", "29", "-d", "0950110153000"};
    const auto full = ZintImageView(args, "extend-29");
    auto hidden = ZintImageView(args, "extend-29");
    // Rows 0 to 39 are blanked, so the scan sees bars only from row 40 down.
    FillInk(hidden.view, 0, 0, hidden.view.bmWidth - 1, 39, false);
    const IntenseDefault fullView(full.view);
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "top shown" : "top hidden");
        BarReader reader(hidden.view);
        CodeRSS14 decoder(1);
        std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
        reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 128, 0, 5, 1);
        reader.CheckDataBarEdges(decoder);
        // The view changes after the scan and before ParseEdges. The lines therefore start out
        // knowing only the lower rows, and a result that reaches the top can only come from the
        // extension.
        if (shown) {
            reader.SetView(fullView);
        }
        reader.ParseEdges(decoder, 0, buffer.data(), reader.RunBufferSize());
        ASSERT_EQ(decoder.Results().size(), 1U);
        const Rect* rect = decoder.Results()[0]->GetBoundingRect();
        ASSERT_NE(rect, nullptr);
        // Both limits leave 2 px of play around the first row with bars, 0 or 40.
        if (shown) {
            EXPECT_LE(rect->y, 2);
        } else {
            EXPECT_GE(rect->y, 38);
        }
        EXPECT_TRUE(decoder.LeadingEdges()[0]->IsExtended());
        decoder.ClearResults();
    }
}

// No record, and nothing thrown, from images without symbols (the sanitizer build also checks for leaks).
TEST(EdgePairing, HostileImagesGiveNoRecord) {
    for (const OwnedBitmap& image : HostileBitmaps(2000)) {
        SCOPED_TRACE(std::to_string(image.view.bmWidth) + "x" + std::to_string(image.view.bmHeight));
        EXPECT_TRUE(ReadFirstPass(image.view).empty());
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
