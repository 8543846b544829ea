#pragma once

#include "readers/qr/QRFinderSearch.h"
#include "support/BitmapGrid.h"

#include <cmath>

namespace Solvaren::Test {

// Paints the finder template, each module width x height pixels, with its top-left at (left, top).
inline void PaintFinder(OwnedBitmap& image, int left, int top, int width, int height) {
    for (int y = 0; y < 7 * height; ++y) {
        for (int x = 0; x < 7 * width; ++x) {
            const bool dark =
                QRFinderTemplate[static_cast<std::size_t>(y / height)][static_cast<std::size_t>(x / width)];
            Solvaren::Test::SetInk(image, left + x, top + y, dark);
        }
    }
}

// The finder turned by the angle about (cx, cy), modules of the given size: a pixel takes the module its
// centre falls in.
inline void PaintTurnedFinder(OwnedBitmap& image, double cx, double cy, double module, double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180;
    const double c = std::cos(radians), s = std::sin(radians);
    for (int y = 0; y < image.view.bmHeight; ++y) {
        for (int x = 0; x < image.view.bmWidth; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = (c * dx + s * dy) / module + 3.5, v = (-s * dx + c * dy) / module + 3.5;
            if (u >= 0 && v >= 0 && u < 7 && v < 7) {
                Solvaren::Test::SetInk(image, x, y,
                                       QRFinderTemplate[static_cast<std::size_t>(v)][static_cast<std::size_t>(u)]);
            }
        }
    }
}

// The finder sheared sideways: row y of it moves right by shear x (y - top) pixels; modules of the given size.
inline void PaintShearedFinder(OwnedBitmap& image, int left, int top, int module, double shear) {
    for (int y = 0; y < 7 * module; ++y) {
        const int offset = static_cast<int>(std::lround(shear * y));
        for (int x = 0; x < 7 * module; ++x) {
            Solvaren::Test::SetInk(
                image, left + offset + x, top + y,
                QRFinderTemplate[static_cast<std::size_t>(y / module)][static_cast<std::size_t>(x / module)]);
        }
    }
}

} // namespace Solvaren::Test
