/*
 * Checks how RunDataBarStep prepares a band scan and turns what it finds into results, with the
 * scan itself replaced by a lambda. Each lambda either returns fixed symbols or throws, and most
 * also record the view or options the step handed over. The tests then compare those records, the
 * returned status and the result list with values worked out by hand. Because the bitmaps are
 * blank, a result can come only from the lambda.
 */
#include "readers/bandscan/DataBarStep.h"

#include "core/BitmapView.h"
#include "core/Status.h"
#include "core/VectorPaths.h"

#include <exception>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

OwnedBitmap BlankView(int width, int height) {
    OwnedBitmap bitmap;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns a bitmap.
    EXPECT_EQ(BitmapCreateBlank(width, height, &bitmap), 0);
    return bitmap;
}

TEST(DataBarStep, ConvertsSymbolsShiftedByTheAreaOrigin) {
    OwnedBitmap bitmap = BlankView(100, 80);
    ReaderSettings settings;
    // Left, top, right, bottom: the crop is 60 - 10 = 50 wide and 50 - 20 = 30 high. The symbol
    // box below is x, y, width, height within that crop, so its left is 10 + 5 = 15, its top 20 +
    // 6 = 26, its right 15 + 10 = 25 and its bottom 26 + 4 = 30.
    settings.Area = {10, 20, 60, 50};
    tagBITMAP seen{};
    const BandScan canned = [&seen](const tagBITMAP& view, const ReadOptions&) {
        // Copies the header, so the size can still be read after the step has returned. The pixels
        // it points to must not be read then, as the cropped copy may be gone.
        seen = view;
        return std::vector<DataBarSymbol>{{"GS1 DataBar", "0100012345678905", 100, {5, 6, 10, 4}}};
    };
    BarcodeResultList results;
    ASSERT_EQ(RunDataBarStep(settings, bitmap.view, results, canned), 0);
    EXPECT_EQ(seen.bmWidth, 50); // the scan saw the cropped area
    EXPECT_EQ(seen.bmHeight, 30);
    ASSERT_EQ(results.size(), 1u);
    const BarcodeResult& result = *results.front();
    EXPECT_EQ(result.GetPoint1(), IntPoint(15, 26));
    EXPECT_EQ(result.GetPoint2(), IntPoint(25, 26));
    EXPECT_EQ(result.GetPoint3(), IntPoint(25, 30));
    EXPECT_EQ(result.GetPoint4(), IntPoint(15, 30));
    EXPECT_EQ(result.GetType(), 0x40000000u);
    EXPECT_EQ(result.GetName(), "GS1 DataBar");
    EXPECT_EQ(result.GetConfidence(), 100);
    EXPECT_TRUE(result.GetChecksumValid());
    EXPECT_EQ(result.GetCheckCharacterCount(), 1);
    ASSERT_EQ(result.GetValueLength(), 16);
    // Building the string from a bare pointer needs a zero byte after the 16 counted ones.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.GetValue())), "0100012345678905");
}

TEST(DataBarStep, WithoutAnAreaScansTheWholeViewUnshifted) {
    OwnedBitmap bitmap = BlankView(40, 30);
    ReaderSettings settings;
    const tagBITMAP* seen = nullptr;
    const BandScan canned = [&seen](const tagBITMAP& view, const ReadOptions&) {
        seen = &view;
        return std::vector<DataBarSymbol>{{"GS1 DataBar Limited", "0100012345678905", 90, {5, 6, 10, 4}}};
    };
    BarcodeResultList results;
    ASSERT_EQ(RunDataBarStep(settings, bitmap.view, results, canned), 0);
    // Comparing addresses, not sizes, shows that the scan got the caller's own view and no copy.
    EXPECT_EQ(seen, &bitmap.view);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front()->GetPoint1(), IntPoint(5, 6));
    EXPECT_EQ(results.front()->GetPoint3(), IntPoint(15, 10));
}

TEST(DataBarStep, OrientationChoosesTheScanAngles) {
    struct Row {
        int32_t orientation;
        bool angle90, angle180, angle270, angle360;
    };
    // 1 keeps only 90 and 270, 2 only 180 and 360; 0 and 3 both keep all four.
    const std::vector<Row> rows = {{0, true, true, true, true},
                                   {1, true, false, true, false},
                                   {2, false, true, false, true},
                                   {3, true, true, true, true}};
    OwnedBitmap bitmap = BlankView(20, 20);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.orientation);
        ReaderSettings settings;
        settings.Orientation = row.orientation;
        ReadOptions seen;
        const BandScan canned = [&seen](const tagBITMAP&, const ReadOptions& options) {
            seen = options;
            return std::vector<DataBarSymbol>{};
        };
        BarcodeResultList results;
        ASSERT_EQ(RunDataBarStep(settings, bitmap.view, results, canned), 0);
        EXPECT_TRUE(seen.readRss14 && seen.readRssExpanded && seen.readRssLimited);
        EXPECT_EQ(seen.scanAngle90, row.angle90);
        EXPECT_EQ(seen.scanAngle180, row.angle180);
        EXPECT_EQ(seen.scanAngle270, row.angle270);
        EXPECT_EQ(seen.scanAngle360, row.angle360);
    }
}

// The settings' switch reaches the scan's vector paths.
TEST(DataBarStep, TheScanTakesTheVectorPathsAsTheSettingsSay) {
    OwnedBitmap bitmap = BlankView(20, 20);
    for (const bool useSimd : {true, false}) {
        SCOPED_TRACE(useSimd);
        ReaderSettings settings;
        settings.UseSimd = useSimd;
        // Starts opposite to the switch, so a scan that never ran shows up wherever UseVectorPaths
        // agrees with the switch.
        bool seen = !useSimd;
        const BandScan canned = [&seen](const tagBITMAP&, const ReadOptions& options) {
            seen = options.vectorPaths;
            return std::vector<DataBarSymbol>{};
        };
        BarcodeResultList results;
        ASSERT_EQ(RunDataBarStep(settings, bitmap.view, results, canned), 0);
        EXPECT_EQ(seen, UseVectorPaths(settings));
    }
}

// Any failure of the scan ends the step with 9014, except a failed allocation: 9000.
TEST(DataBarStep, AThrowingReaderGives9014) {
    struct Case {
        const char* name;
        // Lets one table hold exceptions of different types; rethrowing keeps the type, which
        // decides the status.
        std::exception_ptr error;
        int status;
    };
    const Case cases[] = {
        {"scan failure", std::make_exception_ptr(std::runtime_error("band scan failure")), kStatusInternalError},
        {"allocation failure", std::make_exception_ptr(std::bad_alloc()), kStatusOutOfMemory},
    };
    OwnedBitmap bitmap = BlankView(40, 30);
    ReaderSettings settings;
    settings.Area = {1, 1, 30, 20}; // the cropped copy is freed on the failure path (asan)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return type is spelled out because the body returns nothing, and void would be
        // deduced.
        const BandScan throwing = [&c](const tagBITMAP&, const ReadOptions&) -> std::vector<DataBarSymbol> {
            std::rethrow_exception(c.error);
        };
        BarcodeResultList results;
        EXPECT_EQ(RunDataBarStep(settings, bitmap.view, results, throwing), c.status);
        EXPECT_TRUE(results.empty());
    }
}

TEST(DataBarStep, CornersPastTheIntRangeSaturate) {
    OwnedBitmap bitmap = BlankView(40, 30);
    ReaderSettings settings;
    settings.Area = {10, 10, 40, 30};
    const BandScan canned = [](const tagBITMAP&, const ReadOptions&) {
        // The right edge is 10 + (INT32_MAX - 5) + INT32_MAX = 4294967299, too large for 32 bits,
        // so the corner must stop at INT32_MAX instead of wrapping.
        return std::vector<DataBarSymbol>{{"GS1 DataBar", "1", 100, {INT32_MAX - 5, 0, INT32_MAX, 4}}};
    };
    BarcodeResultList results;
    ASSERT_EQ(RunDataBarStep(settings, bitmap.view, results, canned), 0);
    EXPECT_EQ(results.front()->GetPoint2().x, INT32_MAX);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
