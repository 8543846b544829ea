/*
 * Exercises a whole bar code read: option checks, scan passes, masking, link markers and the
 * merging of overlapping records. BarReader is driven either through Read, on plain bitmaps,
 * counted views and symbols drawn by zint, or through ReadPass with a recording decoder, which
 * isolates one pass from real decoding. Record builds the barcodes that the merge, mask and marker
 * tests feed in. Records are owned through unique_ptr and move from decoder to reader to caller.
 */
#include "RecordingDecoder.h"
#include "readers/bandscan/BarImageable.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSLimited.h"
#include "readers/bandscan/ImageMask.h"
#include "readers/bandscan/Rainbow.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::DibImageView;
using Solvaren::Test::ReadFileBytes;
using Solvaren::Test::ZintBmp;
using Test::RecordingDecoder;

// Several rows break more than one rule at once, which fixes the order of the checks: symbologies,
// then directions, then the interval. The first row breaks all three and must report the
// symbology.
TEST(ReadFlow, OptionErrorsInTheirOrder) {
    struct Row {
        const char* name;
        bool symbologies;
        bool directions;
        int scanInterval;
        const char* message;
    };
    const Row rows[] = {
        {"no symbology before anything else", false, false, 0, "No symbology specified."},
        {"no direction", true, false, 5, "No read direction specified."},
        {"no direction before a bad interval", true, false, 0, "No read direction specified."},
        {"interval 0", true, true, 0, "ReadOptions.scanInterval out of allowed range (>=1)."},
        {"negative interval", true, true, -4, "ReadOptions.scanInterval out of allowed range (>=1)."},
    };
    const OwnedBitmap image = BitmapFilled(20, 10, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReadOptions options;
        options.readRss14 = options.readRssExpanded = options.readRssLimited = row.symbologies;
        options.scanAngle90 = options.scanAngle180 = options.scanAngle270 = options.scanAngle360 = row.directions;
        options.scanInterval = row.scanInterval;
        BarReader reader(image.view);
        try {
            reader.Read(options);
            // Reached only if Read returns normally. The errors are thrown as std::string, so an
            // exception of another type passes the catch below and fails the test in gtest.
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::string& message) {
            EXPECT_EQ(message, row.message);
        }
    }
}

// Other tests here lean on these defaults: they pass ReadOptions{} or change a field or two, so a
// new default alters what they exercise.
TEST(ReadFlow, DefaultOptions) {
    const ReadOptions options;
    EXPECT_TRUE(options.readRss14 && options.readRssExpanded && options.readRssLimited);
    EXPECT_TRUE(options.scanAngle90 && options.scanAngle180 && options.scanAngle270 && options.scanAngle360);
    EXPECT_EQ(options.scanInterval, 5);
    EXPECT_EQ(options.expectedBarcodes, 1);
    EXPECT_EQ(options.threshold, 128);
    EXPECT_EQ(options.reservedText, "B");
    EXPECT_EQ(options.reservedNumber, -1);
    EXPECT_EQ(options.bandCount, 1);
    EXPECT_FALSE(options.singlePass || options.useFirstView || options.mergeThinRuns || options.invertImage);
}

// An upright rectangle from its top left corner, with the count that the merge weighs against
// other records.
struct Box {
    int x;
    int y;
    int w;
    int h;
    int count;
};

std::unique_ptr<DecodedBarcode> Record(const std::string& text, const Box& box) {
    // The corners run round the rectangle from (x, y), so {20, 20, 40, 40} gives (20,20), (60,20),
    // (60,60), (20,60). Listing them in another order could make the outline cross itself.
    const int32_t xs[] = {box.x, box.x + box.w, box.x + box.w, box.x};
    const int32_t ys[] = {box.y, box.y, box.y + box.h, box.y + box.h};
    auto record = std::make_unique<DecodedBarcode>(text, 0, PolygonDouble(xs, ys, 4), 0, 18, 128);
    record->SetCount(box.count);
    return record;
}

TEST(ReadFlow, MergeFinalResultsKeepsTheStrongerOfOverlappingRecords) {
    struct Row {
        const char* name;
        std::vector<Box> boxes;
        std::vector<std::string> kept;
    };
    // Of two overlapping records the higher count wins, unless either count is 0. Then the areas
    // decide: 40 x 40 = 1600 loses to 60 x 60 = 3600, whichever of them has the zero. A tie in the
    // deciding value drops neither. In the chain, record 0 loses to record 1 and record 1 to
    // record 2, so a record that is itself dropped still removes a weaker one; records 0 and 2 do
    // not touch.
    const Row rows[] = {
        {"higher count wins", {{0, 0, 40, 40, 3}, {20, 20, 40, 40, 5}}, {"1"}},
        {"higher count wins though smaller", {{0, 0, 80, 80, 9}, {70, 70, 20, 20, 2}}, {"0"}},
        {"a zero count compares areas", {{0, 0, 40, 40, 0}, {20, 20, 60, 60, 7}}, {"1"}},
        {"a zero count on the larger one", {{0, 0, 60, 60, 7}, {20, 20, 60, 10, 0}}, {"0"}},
        {"equal counts keep both", {{0, 0, 40, 40, 4}, {20, 20, 60, 60, 4}}, {"0", "1"}},
        {"equal areas keep both", {{0, 0, 40, 40, 0}, {20, 20, 40, 40, 0}}, {"0", "1"}},
        {"apart keep both in order", {{100, 0, 40, 40, 1}, {0, 0, 40, 40, 9}}, {"0", "1"}},
        {"a chain", {{0, 0, 40, 40, 1}, {30, 0, 40, 40, 2}, {60, 0, 40, 40, 3}}, {"2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarReader::Records found;
        for (const Box& box : row.boxes) {
            // The text is the record's index in the input, taken before the push, so the expected
            // lists name the survivors by position.
            found.push_back(Record(std::to_string(found.size()), box));
        }
        const BarReader::Records out = BarReader::MergeFinalResults(found);
        // The merge takes the records out of the list it is given, so a caller must use the
        // returned list from here on.
        EXPECT_TRUE(found.empty());
        std::vector<std::string> texts;
        for (const auto& record : out) {
            texts.push_back(record->GetText());
        }
        EXPECT_EQ(texts, row.kept);
    }
}

// A null entry and a default-constructed record may both reach the merge. They must be skipped
// without disturbing the complete record after them.
TEST(ReadFlow, MergeFinalResultsDropsIncompleteRecords) {
    BarReader::Records found;
    found.push_back(nullptr);
    found.push_back(std::make_unique<DecodedBarcode>());
    found.push_back(Record("kept", {0, 0, 10, 10, 1}));
    const BarReader::Records out = BarReader::MergeFinalResults(found);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(out[0]->GetText(), "kept");
}

// Columns of the given intensities side by side; counts the lines read.
class LevelView final : public BarImageable {
public:
    // The shades must not be empty, since Intensity indexes into them for every column inside the
    // view.
    explicit LevelView(std::vector<int> shades) : levels(std::move(shades)) {}
    int Width() const override { return 60; }
    int Height() const override { return 30; }
    int Intensity(int x, int y) const override {
        if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
            return 255;
        }
        // Splits the width evenly among the shades. With three of them x * 3 / 60 gives index 0
        // for columns 0..19, 1 for 20..39 and 2 for 40..59, so the index stays in range for x
        // below 60.
        return levels[static_cast<std::size_t>(x) * levels.size() / static_cast<std::size_t>(Width())];
    }
    // The threshold is ignored, so the pixels look the same in each pass and only the number of
    // reads can differ.
    int IntensityForThreshold(int x, int y, int) const override { return Intensity(x, y); }
    // The caller's buffer must hold Height() entries, and Width() entries for ReadRow.
    void ReadColumn(int x, int* out) const override {
        ++columnReads;
        for (int y = 0; y < Height(); ++y) {
            out[y] = Intensity(x, y);
        }
    }
    void ReadRow(int y, int* out) const override {
        ++rowReads;
        for (int x = 0; x < Width(); ++x) {
            out[x] = Intensity(x, y);
        }
    }

    // Mutable because the read methods are const in the interface, yet have to count their calls.
    mutable int rowReads = 0;
    mutable int columnReads = 0;

private:
    std::vector<int> levels;
};

// A bilevel view runs pass 0 only; more levels run pass 1 once per threshold level other than 128, and pass 2
// scans nothing.
TEST(ReadFlow, FurtherPassesScanOncePerThresholdLevel) {
    struct Row {
        const char* name;
        std::vector<int> levels;
        int expectedBarcodes;
        bool singlePass;
        bool furtherPasses;
    };
    // Further passes need more than two levels, singlePass off and fewer records found than
    // expected. Nothing can be found in these views, so an expected count of 0 is already met
    // after pass 0.
    const Row rows[] = {
        {"bilevel", {0, 255}, 5, false, false},
        {"three levels", {0, 90, 255}, 1, false, true},
        {"three levels, single pass", {0, 90, 255}, 1, true, false},
        {"three levels, nothing expected", {0, 90, 255}, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReadOptions options;
        // A single-pass read of the same shades gives the number of lines in one scan, so the test
        // need not know how the reader picks its rows and columns.
        options.singlePass = true;
        auto once = std::make_shared<LevelView>(row.levels);
        BarReader(once).Read(options);
        ASSERT_GT(once->rowReads, 0);
        ASSERT_GT(once->columnReads, 0);

        options.singlePass = row.singlePass;
        options.expectedBarcodes = row.expectedBarcodes;
        // A fresh view starts both counters at zero. The test shares ownership of it, so the
        // counters can still be read after the reader has used it.
        auto view = std::make_shared<LevelView>(row.levels);
        BarReader reader(view);
        EXPECT_TRUE(reader.Read(options).empty());
        std::vector<int> levels = reader.GetRainbow().GetThresholds();
        // Pass 0 already scanned at the default threshold of 128, so that level adds no scan. Two
        // other levels, for example, would make 1 + 2 = 3 scans.
        std::erase(levels, 128);
        const int scans = 1 + (row.furtherPasses ? static_cast<int>(levels.size()) : 0);
        if (row.furtherPasses) {
            // Without a level left over, the expected count would equal a single scan and the row
            // would prove nothing about further passes.
            EXPECT_FALSE(levels.empty());
        }
        EXPECT_EQ(view->rowReads, once->rowReads * scans);
        EXPECT_EQ(view->columnReads, once->columnReads * scans);
    }
}

TEST(ReadFlow, PassTwoDropsOnlyTheEdgeLinesTheMaskCovers) {
    const OwnedBitmap image = BitmapFilled(200, 100, false);
    BarReader reader(image.view);
    RecordingDecoder decoder(1, 20);
    // Runs 20 wide from columns 10, 50, 120 and 160; a masked symbol lies within each of the middle two.
    const auto line = [](int x, bool lead) {
        return std::make_unique<EdgeLine>(180, 0, Rect{x, 0, 20, 60}, lead, 5, 0, 128);
    };
    std::vector<EdgeLine*> leading;
    std::vector<EdgeLine*> trailing;
    for (const int x : {10, 50, 120, 160}) {
        // The raw pointer is kept for comparison by identity, while the next line hands ownership
        // to the decoder.
        leading.push_back(line(x, true).release());
        decoder.AddLeadingEdgeLine(std::unique_ptr<EdgeLine>(leading.back()));
        trailing.push_back(line(x, false).release());
        decoder.AddTrailingEdgeLine(std::unique_ptr<EdgeLine>(trailing.back()));
    }
    BarReader::Records masked;
    // Columns 55..60 lie within the line spanning 50..70, and columns 125..130 of the next record
    // within the one spanning 120..140.
    masked.push_back(Record("masked", {55, 10, 5, 5, 1}));
    masked.push_back(Record("masked", {125, 30, 5, 5, 1}));
    // The mask is built from raw pointers; the records stay owned by the list above.
    reader.SetMask(std::make_unique<ImageMask>(std::vector<DecodedBarcode*>{masked[0].get(), masked[1].get()}));
    EXPECT_TRUE(reader.ReadPass(DecoderList{&decoder}, ReadOptions{}, 2, 1).empty());
    // Pass 2 works on the edge lines already gathered, so no run list may reach the decoder.
    EXPECT_TRUE(decoder.lines.empty());
    // Only addresses are compared. The entries at 1 and 2 were dropped by their owner and must not
    // be dereferenced here.
    EXPECT_EQ(decoder.LeadingEdges(), (std::vector<EdgeLine*>{leading[0], leading[3]}));
    EXPECT_EQ(decoder.TrailingEdges(), (std::vector<EdgeLine*>{trailing[0], trailing[3]}));
}

// A decoder whose merge yields records with the given texts.
class TextDecoder final : public RecordingDecoder {
public:
    // The base class finds nothing by itself, so the records of a pass are just those appended in
    // MergeResults.
    explicit TextDecoder(std::vector<std::string> made) : RecordingDecoder(1, 20), texts(std::move(made)) {}
    void MergeResults() override {
        for (const std::string& text : texts) {
            AppendResult(Record(text, {0, 0, 10, 10, 1}));
        }
    }

private:
    std::vector<std::string> texts;
};

TEST(ReadFlow, ALeadingLinkMarkerMovesOutOfTheText) {
    const OwnedBitmap image = BitmapFilled(30, 20, false);
    BarReader reader(image.view);
    // Only a first character of 126 or 127 is a marker: "~abc" gives "abc" with 126, whereas "x~"
    // stays whole. "~" alone leaves an empty text, and the empty text must be handled without a
    // first character to look at. The second literal is split because a hex escape takes in all
    // hex digits that follow, so "\x7f12" would be read as one escape.
    TextDecoder decoder({"~abc",
                         "\x7f"
                         "12",
                         "x~", "", "~"});
    const BarReader::Records records = reader.ReadPass(DecoderList{&decoder}, ReadOptions{}, 0, 1);
    // Records without a marker keep the marker they were made with.
    const int unmarked = Record("x", {0, 0, 10, 10, 1})->GetLinkMarker();
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& record : records) {
        seen.emplace_back(record->GetText(), record->GetLinkMarker());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"abc", 126}, {"12", 127}, {"x~", unmarked}, {"", unmarked}, {"", 126}}));
}

TEST(ReadFlow, ALimitedSymbolReadsOnceWithABandCountBelowOne) {
    const std::string path = ZintBmp({"-b", "30", "-d", "1501234567890"}, "readflow-limited");
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // Skips the 14-byte BMP file header, leaving the bitmap info header and the pixels that make
    // up a DIB.
    const auto image = DibImageView(std::vector<uint8_t>(file.begin() + 14, file.end()), true);
    BarReader reader(image.view);
    ReadOptions options;
    // A band count below one must neither suppress the read nor repeat the record.
    options.bandCount = -3;
    const BarReader::Records records = reader.Read(options);
    ASSERT_EQ(records.size(), 1U);
    // The prefix 01, the 13 digits given to zint and their check digit. The digits weighted 3, 1,
    // 3, ... add up to 93, so the check digit is 7.
    EXPECT_EQ(records[0]->GetText(), "0115012345678907");
    EXPECT_EQ(records[0]->GetLinkMarker(), -1);
    EXPECT_EQ(reader.GetMask(), nullptr);
}

// A column of six Expanded rows of 11 finders each, 16 px apart: the search chains the finder lines of every
// row, so its generations would grow past the cap (to 78 nodes), yet each row reads with its own text. Where
// the cap cuts a generation shows in what the search finds (ExpandedSearch.GenerationsKeepTheFirst64Nodes).
TEST(ReadFlow, SixLongExpandedRowsReadWithinTheGenerationCap) {
    // The reader's text carries neither the brackets of the zint input nor a separator before the
    // 21.
    const std::string text = "019889876543210610ABCDEFGHIJKLMNOPQRST21ABCDEFGH";
    const std::vector<uint8_t> row = Solvaren::Test::ZintDib(
        {"-b", "31", "--notext", "-d", "[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFGH"},
        "readflow-expanded-11-finders");
    const auto image = DibImageView(Solvaren::Test::DibsStacked(std::vector(6, row), 16), true);
    BarReader reader(image.view);
    const BarReader::Records records = reader.Read(ReadOptions{});
    // Six equal texts must stay six records, since the rows lie apart. The default of one expected
    // barcode does not cap the result either.
    ASSERT_EQ(records.size(), 6U);
    for (const auto& record : records) {
        EXPECT_EQ(record->GetText(), text);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
