#pragma once

#include "core/BitmapView.h"
#include "readers/aztec/AztecRegions.h"
#include "support/BitmapGrid.h"

#include <functional>

namespace AztecTest {

// A width x height view (polarity set) with ink where the predicate holds.
inline OwnedBitmap Paint(int width, int height, const std::function<bool(int, int)>& ink) {
    OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(width, height, false);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (ink(x, y)) {
                Solvaren::Test::SetInk(bitmap, x, y, true);
            }
        }
    }
    return bitmap;
}

// Every region of the view's ink in closing order, without a filter.
inline void InkRegions(const tagBITMAP& view, AztecRegionList* out) {
    FindRowRunRegions(out, view, 0, 0, view.bmWidth, view.bmHeight, 1, nullptr);
}

// A square ring: outer side `side` from (left, top), `thickness` pixels wide.
inline std::function<bool(int, int)> SquareRing(int left, int top, int side, int thickness) {
    return [=](int x, int y) {
        const int dx = x - left;
        const int dy = y - top;
        if (dx < 0 || dy < 0 || dx >= side || dy >= side) {
            return false;
        }
        return dx < thickness || dy < thickness || dx >= side - thickness || dy >= side - thickness;
    };
}

} // namespace AztecTest
