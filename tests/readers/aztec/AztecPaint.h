#pragma once

#include "core/BitmapView.h"
#include "readers/aztec/AztecRegions.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/FixtureTable.h"

#include <cstddef>
#include <functional>
#include <vector>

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

// A width x height view tiled from the top-left with the fixture tile (110 x 110 px, a 10 px white border): a bull's
// eye whose mode message, corrected with three of its six check codewords, claims a full-range symbol of 32 layers
// (151 modules, 520 px at its 3.4 px modules).
inline OwnedBitmap ClaimingBullsEyeTiles(int width, int height) {
    const std::vector<uint8_t> file = Solvaren::Test::ReadFixtureBytes("aztec-bullseye-claiming-32-layers.bmp");
    // The file header comes before the DIB.
    const std::vector<uint8_t> dib(file.begin() + 14, file.end());
    constexpr int kTile = 110;
    std::vector<bool> dark(static_cast<std::size_t>(kTile * kTile));
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            dark[static_cast<std::size_t>(y * kTile + x)] = Solvaren::Test::DibIsDark(dib, x, y);
        }
    }
    return Paint(width, height,
                 [&dark](int x, int y) { return dark[static_cast<std::size_t>((y % kTile) * kTile + x % kTile)]; });
}

} // namespace AztecTest
