#include "readers/bandscan/ImageMask.h"

#include <gtest/gtest.h>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

// A record whose outline has the given corners; its rectangle is the outline's bounding box.
DecodedBarcode Record(std::vector<int32_t> xs, std::vector<int32_t> ys) {
    return DecodedBarcode("1", 0, PolygonDouble(xs.data(), ys.data(), static_cast<int>(xs.size())), 0, 18, 128);
}

TEST(ImageMask, MaskRowAndColumn) {
    // A tilted symbol: corners (10, 5), (40, 8), (38, 30), (8, 27). An outline with two corners on row 20 and
    // two on column 50 inside its rectangle (50, 20, 20, 15); the corners on the rectangle's far sides lie outside
    // the positions walked.
    DecodedBarcode tilted = Record({10, 40, 38, 8}, {5, 8, 30, 27});
    DecodedBarcode level = Record({50, 60, 70, 50, 50}, {20, 20, 30, 35, 28});
    const ImageMask mask({&tilted, nullptr, &level});
    struct Row {
        const char* name;
        bool row;
        int line;
        int length;
        int from;
        int to;
    };
    const Row rows[] = {
        {"row holding no corner", true, 12, 100, 0, 0},
        {"row with one corner masks nothing", true, 8, 100, 0, 0},
        {"row with two corners", true, 20, 100, 50, 60},
        {"row cut by the length", true, 20, 55, 50, 55},
        {"row outside every rectangle", true, 90, 100, 0, 0},
        {"column with two corners", false, 50, 100, 20, 28},
        {"column whose second corner lies on the far side", false, 70, 100, 0, 0},
        {"column with one corner", false, 10, 100, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> values(static_cast<std::size_t>(row.length), 7);
        if (row.row) {
            mask.MaskRow(row.line, values);
        } else {
            mask.MaskColumn(row.line, values);
        }
        for (int k = 0; k < row.length; ++k) {
            EXPECT_EQ(values[static_cast<std::size_t>(k)], k >= row.from && k < row.to ? 255 : 7) << k;
        }
    }
}

TEST(ImageMask, CoversEdgeLine) {
    // A notched square: the corner (30, 30) lies inside the bounding box (10, 10, 40, 40).
    DecodedBarcode notched = Record({10, 50, 30, 50, 10}, {10, 10, 30, 50, 50});
    DecodedBarcode empty;
    const ImageMask mask({&empty, &notched});
    struct Row {
        const char* name;
        std::vector<Rect> runs;
        bool covered;
    };
    const Row rows[] = {
        {"runs far away", {{100, 100, 10, 1}, {100, 101, 10, 1}}, false},
        {"a run covering the whole outline", {{100, 100, 10, 1}, {0, 0, 60, 60}}, true},
        {"a run only touching the box", {{0, 0, 10, 1}, {-10, 30, 20, 20}}, false},
        {"a run starting at the inner corner", {{30, 30, 40, 1}}, true},
        {"a run starting beside the inner corner", {{31, 30, 40, 1}}, false},
        {"a run starting at a corner on the box", {{10, 10, 20, 1}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EdgeLine line(90, 0, row.runs.front(), true, 5, 0, 128);
        for (std::size_t k = 1; k < row.runs.size(); ++k) {
            line.AddPoint(row.runs[k]);
        }
        EXPECT_EQ(mask.CoversEdgeLine(line), row.covered);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel
