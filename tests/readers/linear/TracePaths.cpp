/*
 * Builds the inputs that the linear reader tests share: rendered symbols, paths laid across one
 * pixel row, ink extents and tiny images. PathAcrossRow and InkBlock both begin with InkRange,
 * which finds the outermost ink pixels of a row. PathAcrossRow then measures the runs between them
 * and passes them to the reader's own services, so a test starts from a path the reader has set
 * up.
 */
#include "TracePaths.h"

#include "core/ReaderSettings.h"
#include "readers/linear/BarList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren::Test {

namespace {

// Both ends of the range are included and gaps between ink pixels are ignored. Without ink both
// results stay -1 and the return is false.
bool InkRange(const tagBITMAP& view, int y, int fromX, int toX, int& first, int& last) {
    first = -1;
    last = -1;
    for (int x = fromX; x <= toX; ++x) {
        if (BitmapIsInk(view, x, y)) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return first >= 0;
}

} // namespace

ImageView ZintCode39(bool reverse, const std::string& name) {
    std::vector<std::string> args{"-b", "8", "--quietzones", "-d", "CODE39TEST"};
    if (reverse) {
        args.push_back("--reverse");
    }
    return ZintImageView(args, reverse ? name + "-reverse" : name, !reverse);
}

std::unique_ptr<ScanPath> PathAcrossRow(const Reader1D& reader, const tagBITMAP& view, const ScanParameters& params,
                                        int y, int fromX, int toX, uint16_t widest) {
    int first = 0;
    int last = 0;
    if (!InkRange(view, y, fromX, toX, first, last)) {
        return nullptr;
    }
    auto path = std::make_unique<ScanPath>();
    path->PrepareScan(view, params);
    path->Direction = 0;
    if (reader.SetSkewAngle(*path, params, 10, 0) != 0) {
        return nullptr;
    }
    BarList bars;
    bars.Start = IntPoint(first, y);
    uint16_t run = 0;
    bool ink = true;
    // Goes one pixel past the last ink so that the final bar is pushed as well. The row ##..#
    // gives 2, 2, 1: a list that starts and ends with a bar.
    for (int x = first; x <= last + 1; ++x) {
        if (x <= last && BitmapIsInk(view, x, y) == ink) {
            ++run;
            continue;
        }
        bars.Widths.push_back(run);
        // The pixel that ended the run is already the first of the next one.
        run = 1;
        ink = !ink;
    }
    bars.ElementCount = static_cast<uint16_t>(bars.Widths.size());
    if (reader.SetPathStart(view, *path, bars, 0, params) != 0) {
        return nullptr;
    }
    path->BarsEnd = IntPoint(first, y);
    path->MaxBarWidth = widest;
    path->MaxSpaceWidth = widest;
    return path;
}

IntRect InkBlock(const tagBITMAP& view, int y, int fromX, int toX) {
    IntRect block{-1, -1, -1, -1};
    int first = 0;
    int last = 0;
    if (!InkRange(view, y, fromX, toX, first, last)) {
        return block;
    }
    block.left = first;
    block.right = last;
    block.top = y;
    // Follows only the column of the first ink pixel, so the leftmost bar alone decides the
    // height.
    while (BitmapIsInk(view, first, block.top - 1)) {
        --block.top;
    }
    block.bottom = y;
    while (BitmapIsInk(view, first, block.bottom + 1)) {
        ++block.bottom;
    }
    return block;
}

// Makes 18 images, nine sizes each blank and inked. Each bitmap lives for one call, so the check
// must not keep the view.
void ForEachTinyImage(const std::function<void(const tagBITMAP& view, const ScanParameters& params)>& check) {
    for (int w = 1; w <= 3; ++w) {
        for (int h = 1; h <= 3; ++h) {
            for (const bool ink : {false, true}) {
                SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (ink ? " ink" : " blank"));
                const OwnedBitmap image = BitmapFilled(w, h, ink);
                ScanParameters params;
                params.ClipToImage(image.view, ReaderSettings());
                check(image.view, params);
            }
        }
    }
}

} // namespace Solvaren::Test
