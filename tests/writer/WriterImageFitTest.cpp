/*
 * Checks how the image size and module width of a matrix symbol follow from the requested size,
 * quiet zones and segment count, running a fresh settings object through the fit for each table
 * row and comparing the returned sides and the fields written back.
 */
#include "writer/WriterImageFit.h"

#include "core/Status.h"
#include "writer/BarcodeWriter.h"

#include <gtest/gtest.h>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeWriter;

TEST(WriterImageFit, ImageAndModuleWidth) {
    constexpr int64_t kHuge = int64_t{1} << 62;
    struct Row {
        const char* name;
        int64_t width, height, quietX, quietY, module;
        bool autoSize, fit;
        // Segments are stacked with a quiet zone above, between and below them. Two give (600 - 3
        // x 50) / 20 = 22 rounded down, and a height of 22 x 20 + 150 = 590.
        int64_t segments;
        int status;
        int imageWidth, imageHeight;
        // The tighter side decides the module: a height of 300 gives (300 - 100) / 10 = 20. In the
        // last row, subtracting 2^62 twice from 655350 stays just inside int64_t.
        int64_t moduleWidth, symbolWidth, symbolHeight;
    };
    // A symbol of 10 x 10 modules.
    const Row rows[] = {
        {"grows to fill the image", 600, 600, 50, 50, 3, true, true, 1, 0, 600, 600, 50, 600, 600},
        {"without fitting", 600, 600, 50, 50, 3, true, false, 1, 0, 600, 600, 3, 130, 130},
        {"the lower side limits", 600, 300, 50, 50, 3, true, true, 1, 0, 600, 300, 20, 300, 300},
        {"two segments", 600, 600, 50, 50, 3, true, true, 2, 0, 600, 600, 22, 320, 590},
        {"too narrow", 100, 600, 50, 50, 3, false, true, 1, 9008, 0, 0, 3, 130, 130},
        {"too low", 600, 100, 50, 50, 3, false, true, 1, 9009, 0, 0, 3, 130, 130},
        {"narrow image grows, height kept", 100, 600, 50, 50, 3, true, true, 1, 0, 130, 600, 3, 130, 130},
        {"small image grows both ways", 100, 100, 50, 50, 3, true, true, 1, 0, 130, 130, 3, 130, 130},
        {"image side above 65,535", 600, 600, 50, 50, int64_t{1} << 40, true, true, 1, 9003, 0, 0, int64_t{1} << 40,
         (int64_t{1} << 40) * 10 + 100, (int64_t{1} << 40) * 10 + 100},
        {"negative quiet zones: the module stops at the largest side", 600, 600, -kHuge, -kHuge, 3, true, true, 1, 0,
         600, 600, 65535, 655350 - kHuge - kHuge, 655350 - kHuge - kHuge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeWriter settings;
        settings.Width = row.width;
        settings.Height = row.height;
        settings.HorizontalWhiteSpace = row.quietX;
        settings.VerticalWhiteSpace = row.quietY;
        settings.ModuleWidth = row.module;
        settings.AutoSize = row.autoSize;
        settings.FitToWidth = row.fit;
        int width = 0;
        int height = 0;
        // A refused fit returns 0 x 0 but still fills in the symbol size, such as 3 x 10 + 100 =
        // 130.
        EXPECT_EQ(Solvaren::FitMatrixSymbolImage(settings, 10, 10, row.segments, &width, &height), row.status);
        EXPECT_EQ(width, row.imageWidth);
        EXPECT_EQ(height, row.imageHeight);
        EXPECT_EQ(settings.ModuleWidth, row.moduleWidth);
        EXPECT_EQ(settings.SymbolWidth, row.symbolWidth);
        EXPECT_EQ(settings.SymbolHeight, row.symbolHeight);
    }
}

}} // namespace
