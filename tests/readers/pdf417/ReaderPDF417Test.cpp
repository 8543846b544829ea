/*
 * Runs ReaderPDF417 in two ways. Read works on whole rendered symbols and is checked for its
 * status, its result list and the untouched input. AddResult is called directly with hand-made
 * frames and records, so that overlap, replacement and containment can be tested without an image.
 * The reader keeps what AddResult stores and the Find methods look it up there, so the order of
 * calls within a test matters and no test shares a reader with another.
 */
#include "readers/pdf417/ReaderPDF417.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "support/BitmapGrid.h"
#include "support/PDF417Frames.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

Solvaren::Test::ImageView TenRows() {
    return Solvaren::Test::ZintImageView(Solvaren::Test::PDF417FrameArgs({"--scale=1.5"}),
                                         Solvaren::Test::PDF417FrameFixture({"--scale=1.5"}));
}

ReaderSettings WithArea(IntRect area) {
    ReaderSettings settings;
    settings.TypeMask = kTypePdf417;
    settings.Area = area;
    return settings;
}

TEST(ReaderPDF417, AreaAndImageChecks) {
    const Solvaren::Test::ImageView image = TenRows();
    struct Row {
        const char* name;
        IntRect area;
        int status;
        size_t results;
    };
    // Areas are left, top, right, bottom: {10, 10, 10, 50} has width 0 and is refused, while four
    // zeros mean no restriction. An area without a symbol gives status 0 and no results, not an
    // error.
    const Row rows[] = {
        {"all zero: the whole image", {0, 0, 0, 0}, 0, 1},
        {"empty area", {10, 10, 10, 50}, kStatusInvalidParameter, 0},
        {"beyond the image: clipped", {-100, -100, 5000, 5000}, 0, 1},
        {"left of the symbol", {0, 0, 5, 100}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderPDF417 reader;
        BarcodeResultList out;
        EXPECT_EQ(reader.Read(WithArea(row.area), image.view, &out), row.status);
        // Fatal on a mismatch, because front() on an empty list would be undefined.
        ASSERT_EQ(out.size(), row.results);
        if (row.results == 1) {
            EXPECT_EQ(out.front()->GetName(), "PDF417");
            EXPECT_EQ(out.front()->GetType(), kTypePdf417);
        }
    }
}

// An 8-bit view is refused and out keeps what it held.
TEST(ReaderPDF417, EightBitViewIsRefused) {
    std::vector<uint8_t> grey(64 * 64, 255);
    // Size and stride fit the 64 x 64 buffer, so the depth of 8 bits is what the refusal rests on.
    const tagBITMAP view{0, 64, 64, 64, 1, 8, grey.data()};
    BarcodeResultList out;
    // One entry beforehand tells an untouched list from one that was cleared.
    out.push_back(std::make_unique<BarcodeResult>());
    ReaderPDF417 reader;
    EXPECT_EQ(reader.Read(WithArea({}), view, &out), kStatusInvalidParameter);
    EXPECT_EQ(out.size(), 1u);
}

// The reader works on its own despeckled copy: the caller's pixels, specks included, stay as they were.
TEST(ReaderPDF417, CallersPixelsStayUnchanged) {
    Solvaren::Test::ImageView image = TenRows();
    for (int x = 2; x < image.view.bmWidth; x += 7) {
        Solvaren::Test::SetInk(image.view, x, 2, true);
    }
    // Taken after the specks are drawn and over whole rows with their padding: stride times
    // height, widened before multiplying.
    const std::vector<uint8_t> before(image.view.bmBits,
                                      image.view.bmBits + static_cast<size_t>(image.view.bmWidthBytes) *
                                                              static_cast<size_t>(image.view.bmHeight));
    ReaderPDF417 reader;
    BarcodeResultList out;
    EXPECT_EQ(reader.Read(WithArea({}), image.view, &out), 0);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image.view.bmBits));
}

// An upright frame from two opposite corners: (10, 10) and (200, 60) give (200, 10) as top right
// and (10, 60) as bottom left. Rows and columns are fixed, as these tests turn on position and
// confidence.
PDF417SymbolFrame FrameAt(IntPoint topLeft, IntPoint bottomRight) {
    PDF417SymbolFrame frame;
    frame.topLeft = topLeft;
    frame.topRight = {bottomRight.x, topLeft.y};
    frame.bottomRight = bottomRight;
    frame.bottomLeft = {topLeft.x, bottomRight.y};
    frame.rowDirection = {1, 0};
    frame.rows = 3;
    frame.columns = 2;
    return frame;
}

PDF417DecodeResult Record(const std::string& text, int confidence) {
    PDF417DecodeResult record;
    record.text = text;
    record.length = static_cast<int32_t>(text.size());
    record.confidence = confidence;
    return record;
}

// One result per symbol: an overlapping reading of equal confidence is dropped, a surer one replaces it.
TEST(ReaderPDF417, ABetterReadingReplacesAWeakerOne) {
    ReaderPDF417 reader;
    const ReaderSettings settings = WithArea({});
    PDF417DecodeResult first = Record("first", 80);
    EXPECT_EQ(reader.AddResult(settings, FrameAt({10, 10}, {200, 60}), first), 1);
    PDF417DecodeResult equal = Record("equal", 80);
    EXPECT_EQ(reader.AddResult(settings, FrameAt({12, 11}, {201, 61}), equal), 0);
    // AddResult empties the record's text even when it drops the reading, so a record cannot be
    // passed twice.
    EXPECT_TRUE(equal.text.empty());
    PDF417DecodeResult better = Record("better", 90);
    EXPECT_EQ(reader.AddResult(settings, FrameAt({11, 12}, {199, 59}), better), 1);
    BarcodeResult* found = reader.FindResultContaining({100, 30}, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetConfidence(), 90);
    EXPECT_EQ(found->GetValueLength(), 6);
    // With the first hit as second argument nothing more is found: the reading of confidence 80 is
    // gone, not stored beside the better one.
    EXPECT_EQ(reader.FindResultContaining({100, 30}, found), nullptr);
    // A located symbol whose correction failed has no name and type 0.
    PDF417DecodeResult undecoded = Record("", 30);
    // This frame starts at x = 300, well right of the first symbol's edge near 200, so nothing
    // overlaps and even a confidence of 30 is added.
    EXPECT_EQ(reader.AddResult(settings, FrameAt({300, 10}, {400, 60}), undecoded), 1);
    found = reader.FindResultContaining({350, 30}, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetType(), 0u);
    EXPECT_EQ(found->GetName(), "");
}

// Corners extrapolated far outside the image do not overflow the containment test.
TEST(ReaderPDF417, ContainmentWithFarCorners) {
    ReaderPDF417 reader;
    PDF417DecodeResult record = Record("far", 100);
    // The top edge is 1500000010 long; multiplied by the height of 100 that is about 1.5e11, far
    // beyond 32 bits.
    ASSERT_EQ(reader.AddResult(WithArea({}), FrameAt({-1500000000, 0}, {10, 100}), record), 1);
    EXPECT_NE(reader.FindResultContaining({5, 50}, nullptr), nullptr);
    EXPECT_EQ(reader.FindResultContaining({15, 50}, nullptr), nullptr);
    // Lies wholly inside the far frame, so the overlap search must cope with the same distances.
    EXPECT_NE(reader.FindOverlappingResult(FrameAt({0, 40}, {8, 60})), nullptr);
}

// Rows that run straight down give a skew of 90.
TEST(ReaderPDF417, SkewOfRowsRunningDown) {
    const Solvaren::Test::ImageView image =
        Solvaren::Test::ZintImageView(Solvaren::Test::PDF417FrameArgs({"--scale=1.5", "--rotate=90"}),
                                      Solvaren::Test::PDF417FrameFixture({"--scale=1.5", "--rotate=90"}));
    ReaderPDF417 reader;
    BarcodeResultList out;
    ASSERT_EQ(reader.Read(WithArea({}), image.view, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front()->GetSkewConst(), 90);
    EXPECT_EQ(out.front()->GetSymbolValue1(), 10);
    EXPECT_EQ(out.front()->GetSymbolValue2(), 5);
    EXPECT_EQ(out.front()->GetSymbolValue5(), 2);
}

}} // namespace
} // namespace Solvaren
