/*
 * Checks the MicroPDF417 reader in layers: the geometry that decides whether two symbols are the
 * same one, the merging of found symbols into a result list, and the outer read with its area,
 * image and failure handling. Symbols are built by hand instead of being decoded, so each rule can
 * be tried with exact coordinates. Merging relies on the overlap test, and the overlap test on
 * corners and variant, so a change to the geometry shows up in the later tests too.
 */
#include "readers/pdf417/ReaderMicroPDF417.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "support/BitmapGrid.h"
#include "support/RecordingLogSink.h"

#include <climits>
#include <exception>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A symbol with a variant and the corners of the box (left, top)-(right, bottom) in the scan's order.
MicroPDF417Symbol SymbolAt(int left, int top, int right, int bottom, MicroPDF417VariantKey key = {1, 11}) {
    // The corners start at the lower left and go by the upper left and upper right to the lower
    // right. The result points checked further down depend on this order. Text and confidence stay
    // at their defaults, which makes the symbol an undecoded one until a test sets them.
    MicroPDF417Symbol symbol;
    symbol.dataColumns = key.first;
    symbol.rapOffset = 8;
    symbol.variant = MicroPDF417VariantMap.at(key);
    symbol.corners[0] = {left, bottom};
    symbol.corners[1] = {left, top};
    symbol.corners[2] = {right, top};
    symbol.corners[3] = {right, bottom};
    return symbol;
}

TEST(ReaderMicroPDF417, IsPointInQuad) {
    struct Case {
        const char* name;
        IntPoint p;
        bool inside;
    };
    // Points on an edge or corner count as inside; one pixel further out does not.
    const std::vector<Case> cases = {
        {"centre", {50, 50}, true},      {"on the top edge", {50, 0}, true}, {"corner", {0, 100}, true},
        {"left of it", {-1, 50}, false}, {"below it", {50, 101}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReaderMicroPDF417::IsPointInQuad(c.p, {0, 100}, {0, 0}, {100, 0}, {100, 100}), c.inside);
    }
    // Far corners: the products leave 32 bits.
    const IntPoint a(INT_MIN + 1, INT_MAX - 1);
    const IntPoint b(INT_MIN + 1, INT_MIN + 1);
    const IntPoint c(INT_MAX - 1, INT_MIN + 1);
    const IntPoint d(INT_MAX - 1, INT_MAX - 1);
    EXPECT_TRUE(ReaderMicroPDF417::IsPointInQuad({0, 0}, a, b, c, d));
    EXPECT_TRUE(ReaderMicroPDF417::IsPointInQuad({INT_MAX - 2, INT_MIN + 2}, a, b, c, d));
    EXPECT_FALSE(ReaderMicroPDF417::IsPointInQuad({INT_MAX, 0}, a, b, c, d));
}

TEST(ReaderMicroPDF417, SymbolsOverlap) {
    const MicroPDF417Symbol base = SymbolAt(0, 0, 100, 50);
    struct Case {
        const char* name;
        MicroPDF417Symbol other;
        bool overlap;
    };
    MicroPDF417Symbol noVariant = SymbolAt(10, 0, 110, 50);
    noVariant.variant = MicroPDF417Variant{};
    MicroPDF417Symbol noCorners = SymbolAt(0, 0, 0, 0);
    // The base box has its centre at (50, 25). The box (40, 20)-(300, 300) contains that point,
    // while its own centre (170, 160) is outside the base, so one centre inside is enough. The
    // last three cases do not differ by distance alone: two have boxes right over the base, and
    // the all-zero corners coincide with a corner of it.
    const std::vector<Case> cases = {
        {"shifted a little", SymbolAt(10, 5, 110, 55), true},
        {"the other centre inside only", SymbolAt(40, 20, 300, 300), true},
        {"apart", SymbolAt(200, 0, 300, 50), false},
        {"another variant", SymbolAt(10, 5, 110, 55, {1, 14}), false},
        {"no variant", noVariant, false},
        {"no corners", noCorners, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked both ways round, because the answer must not depend on which symbol was found
        // first.
        EXPECT_EQ(ReaderMicroPDF417::SymbolsOverlap(base, c.other), c.overlap);
        EXPECT_EQ(ReaderMicroPDF417::SymbolsOverlap(c.other, base), c.overlap);
    }
}

TEST(ReaderMicroPDF417, AddResultKeepsTheSurerOfOverlappingSymbols) {
    ReaderMicroPDF417 reader;
    BarcodeResultList list;
    MicroPDF417Symbol first = SymbolAt(0, 0, 100, 50);
    // The explicit length keeps the zero byte in the text; built from a plain literal, the string
    // would end after the A. The result must carry all three bytes.
    first.decodedText = std::string("A\0B", 3);
    first.confidence = 80;
    ASSERT_TRUE(reader.AddResult(first, &list));
    ASSERT_EQ(list.size(), 1u);
    const BarcodeResult& made = *list.front();
    EXPECT_EQ(made.GetName(), "MicroPDF417");
    EXPECT_EQ(made.GetType(), kTypeMicroPdf417);
    EXPECT_EQ(made.GetValueLength(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.GetValue()), 3), std::string("A\0B", 3));
    EXPECT_EQ(made.GetConfidence(), 80);
    EXPECT_EQ(made.GetSkewConst(), 0);
    // Points 1 and 3 are the symbol's corners 0 and 2, lower left and upper right.
    EXPECT_EQ(made.GetPoint1(), IntPoint(0, 50));
    EXPECT_EQ(made.GetPoint3(), IntPoint(100, 0));

    // Equal confidence: the older result stays and nothing is added.
    MicroPDF417Symbol second = SymbolAt(5, 2, 105, 52);
    second.decodedText = "other";
    second.confidence = 80;
    EXPECT_FALSE(reader.AddResult(second, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->GetConfidence(), 80);
    // Both symbols have confidence 80, so the length tells them apart: 3 belongs to the older
    // text, while "other" would give 5.
    EXPECT_EQ(list.front()->GetValueLength(), 3);
    // Surer: it replaces the older one.
    second.confidence = 95;
    EXPECT_TRUE(reader.AddResult(second, &list));
    // The size stays at 1, so the weaker result has to go when the surer one comes. From here on
    // the list is read afresh instead of through the earlier reference.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->GetConfidence(), 95);
    // Apart: both stay.
    EXPECT_TRUE(reader.AddResult(SymbolAt(300, 0, 400, 50), &list));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(reader.FindResultAt(list, {350, 25}), list.back().get());
    // x = 200 lies in the gap between the two results, which end at 105 and begin at 300.
    EXPECT_EQ(reader.FindResultAt(list, {200, 25}), nullptr);

    // Undecoded: no name, type 0, one zero byte, confidence 30.
    const BarcodeResult& undecoded = *list.back();
    EXPECT_EQ(undecoded.GetName(), "");
    EXPECT_EQ(undecoded.GetType(), 0u);
    EXPECT_EQ(undecoded.GetValueLength(), 1);
    EXPECT_EQ(reinterpret_cast<const char*>(undecoded.GetValue())[0], '\0');
    EXPECT_EQ(undecoded.GetConfidence(), 30);
}

TEST(ReaderMicroPDF417, AreasAndImages) {
    // The image is blank, so no case can yield a result and the status alone tells how the area
    // was taken.
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 40, false);
    struct Case {
        const char* name;
        IntRect area;
        int status;
    };
    // An area is first cut to the 60 x 40 image and then judged. The second case becomes top 40
    // and bottom 40, the last one left 0 and right 0; both are empty and refused. The third merely
    // shrinks to the full width.
    const std::vector<Case> cases = {
        {"all zero: the whole image", {0, 0, 0, 0}, kStatusOk},
        {"top = bottom after clamping", {0, 40, 60, 90}, kStatusInvalidParameter},
        {"right beyond the width is cut", {0, 0, 500, 40}, kStatusOk},
        {"left of the image", {-50, -50, 0, 40}, kStatusInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderSettings settings;
        settings.Area = c.area;
        BarcodeResultList out;
        EXPECT_EQ(ReaderMicroPDF417().Read(settings, image.view, &out), c.status);
        EXPECT_TRUE(out.empty());
    }
    // Copies only the header; the pixels are still those of the image. A depth of 8 bits is
    // refused as a parameter error, whereas missing pixels further down count as a read that found
    // nothing.
    tagBITMAP grey = image.view;
    grey.bmBitsPixel = 8;
    BarcodeResultList out;
    EXPECT_EQ(ReaderMicroPDF417().Read(ReaderSettings{}, grey, &out), kStatusInvalidParameter);
    tagBITMAP noBytes = image.view;
    noBytes.bmBits = nullptr;
    EXPECT_EQ(ReaderMicroPDF417().Read(ReaderSettings{}, noBytes, &out), kStatusOk);
}

// A search that throws after adding a result.
class ThrowingReader : public ReaderMicroPDF417 {
public:
    ThrowingReader(ReaderLogSink* log, std::exception_ptr error) : ReaderMicroPDF417(log), m_error(error) {}
    bool ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image, const IntRect& area,
                     BarcodeResultList* out) override {
        // The real search runs first and a result is added before the throw, so the test can tell
        // whether a half-filled list gets out of Read. The rethrow does not return, so no return
        // value is needed.
        ReaderMicroPDF417::ReadSymbols(settings, image, area, out);
        AddResult(SymbolAt(0, 0, 10, 10), out);
        std::rethrow_exception(m_error);
    }

private:
    std::exception_ptr m_error;
};

// A failed search ends the read with 9014 and its text in the log, never on standard output; a failed allocation
// leaves the call for the dispatcher to end it with 9000. Nothing of the call reaches the list.
TEST(ReaderMicroPDF417, FailedSearchesGoToTheLog) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool withLog;
        const char* logged; // null: the exception leaves Read
    };
    // The logged text is the exception's own message after the reader's name. The case without a
    // log still needs a non-null text, because null stands for an exception that leaves Read; its
    // empty string is not compared with anything.
    const Case cases[] = {
        {"grid range error", std::make_exception_ptr(std::out_of_range("row/column number out of range")), true,
         "MicroPDF417: row/column number out of range"},
        {"layout error", std::make_exception_ptr(std::runtime_error("GetByNumCwColumns failed")), true,
         "MicroPDF417: GetByNumCwColumns failed"},
        {"range error without a log", std::make_exception_ptr(std::out_of_range("row/column number out of range")),
         false, ""},
        {"allocation failure", std::make_exception_ptr(std::bad_alloc()), true, nullptr},
    };
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(60, 40, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Solvaren::Test::RecordingLogSink log;
        ThrowingReader reader(c.withLog ? &log : nullptr, c.error);
        BarcodeResultList out;
        testing::internal::CaptureStdout();
        if (c.logged == nullptr) {
            // std::bad_alloc is a std::exception as well, so a general handler in Read must not
            // swallow it.
            EXPECT_THROW(reader.Read(ReaderSettings{}, image.view, &out), std::bad_alloc);
        } else {
            EXPECT_EQ(reader.Read(ReaderSettings{}, image.view, &out), kStatusInternalError);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Holds for the exception that leaves Read too: the symbol added before the throw must not
        // show up in the caller's list.
        EXPECT_TRUE(out.empty());
        const std::vector<Solvaren::Test::RecordingLogSink::Line> lines = log.Lines();
        // An allocation failure is not logged even though a log is there.
        if (c.logged == nullptr || !c.withLog) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.logged);
            EXPECT_EQ(lines[0].level, 0);
            EXPECT_FALSE(lines[0].wide);
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
