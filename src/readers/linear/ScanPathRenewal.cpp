/*
 * Ends one barcode search so that the next can go on: the found region is cleared in the working
 * image, and the path is swapped for a fresh one that keeps only the scan position and direction.
 * FinishScan drives this and takes the corners from the old path before releasing it. For a tilted
 * region, EraseReadBarcode works in horizontal bands whose ends come from IntersectEdgeWithRow.
 */
#include "readers/linear/ScanPathRenewal.h"

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "core/SaturatingCast.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

using Solvaren::ClampToInt;

bool Between(int64_t v, int64_t a, int64_t b) {
    return v >= std::min(a, b) && v <= std::max(a, b);
}

// A tilted quadrilateral has an edge that moves more than 4 pixels along both axes.
bool IsTilted(const std::array<IntPoint, 4>& p) {
    // The limit must be passed on both axes of one edge: (0,0) to (100,4) is not tilted, (0,0) to
    // (100,5) is.
    for (std::size_t i = 0; i < 4; ++i) {
        const IntPoint& a = p[i];
        const IntPoint& b = p[(i + 1) % 4];
        if (std::llabs(int64_t{a.x} - b.x) > 4 && std::llabs(int64_t{a.y} - b.y) > 4) {
            return true;
        }
    }
    return false;
}

void EraseBox(tagBITMAP& image, int64_t left, int64_t top, int64_t right, int64_t bottom) {
    IntRect r;
    SetRect(&r, ClampToInt(left), ClampToInt(top), ClampToInt(right), ClampToInt(bottom));
    BitmapEraseRect(image, r);
}

} // namespace

bool IntersectEdgeWithRow(const IntPoint& a, const IntPoint& b, int64_t bound1, int64_t bound2, int64_t y,
                          IntPoint* out) noexcept {
    if (a.y == b.y || out == nullptr) {
        return false;
    }
    // The division drops the fraction of the offset from a.x: for a = (0,0), b = (10,20) and y =
    // 5, the offset is 5 * 10 / 20 = 2. Horizontal edges were turned away above, so the divisor is
    // never zero.
    const Solvaren::Int128 x = a.x + Solvaren::Int128{y - a.y} * (int64_t{b.x} - a.x) / (int64_t{b.y} - a.y);
    if (x < std::min(bound1, bound2) || x > std::max(bound1, bound2) || !Between(static_cast<int64_t>(x), a.x, b.x) ||
        !Between(y, a.y, b.y)) {
        return false;
    }
    *out = IntPoint(static_cast<int>(x), static_cast<int>(y));
    return true;
}

void EraseReadBarcode(tagBITMAP& image, const ScanPath& path, bool precise) {
    const std::array<IntPoint, 4>& p = path.ActiveCorners();
    int64_t left = p[0].x, right = p[0].x, top = p[0].y, bottom = p[0].y;
    for (const IntPoint& c : p) {
        left = std::min<int64_t>(left, c.x);
        right = std::max<int64_t>(right, c.x);
        top = std::min<int64_t>(top, c.y);
        bottom = std::max<int64_t>(bottom, c.y);
    }
    if (!precise || !IsTilted(p)) {
        EraseBox(image, left, top, right, bottom);
        return;
    }
    if (top >= bottom) {
        return;
    }

    const auto leftmost = std::min_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.x < b.x; });
    const auto rightmost = std::max_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.x < b.x; });
    // A region 200 rows high gives bands of 200 / 16 = 12 rows; low regions use 4 rows. The last
    // band is cut at bottom.
    const int64_t height = std::max<int64_t>(4, (bottom - top) / 16);
    // The edges P4-P1, P1-P2, P2-P3, P3-P4.
    const std::array<std::array<IntPoint, 2>, 4> edges{{{p[3], p[0]}, {p[0], p[1]}, {p[1], p[2]}, {p[2], p[3]}}};
    for (int64_t t = top;;) {
        const int64_t b = std::min(bottom, t + height);
        std::vector<IntPoint> points;
        for (const int64_t row : {t, b}) {
            for (const auto& edge : edges) {
                IntPoint hit;
                if (IntersectEdgeWithRow(edge[0], edge[1], left, right, row, &hit)) {
                    points.push_back(hit);
                }
            }
        }
        // The band's ends: the edge points of its two rows, or the box where a corner lies inside the band.
        const std::size_t used = std::min<std::size_t>(points.size(), 4);
        int64_t bandLeft = left;
        int64_t bandRight = right;
        if (used > 0) {
            const auto [low, high] = std::minmax_element(points.begin(), points.begin() + static_cast<long>(used),
                                                         [](auto& a, auto& c) { return a.x < c.x; });
            // With the leftmost corner at row 105 and a band from 100 to 112, both rows cross the
            // edges to the right of that corner. The box's left side is kept then, so that the
            // corner is not missed; the right side works the same way.
            if (!(leftmost->y > t && leftmost->y < b)) {
                bandLeft = low->x;
            }
            if (!(rightmost->y > t && rightmost->y < b)) {
                bandRight = high->x;
            }
        }
        EraseBox(image, bandLeft, t, bandRight, b);
        if (b >= bottom) {
            break;
        }
        t = b;
    }
}

void FinishScan(Reader1D& reader, tagBITMAP& image, std::unique_ptr<ScanPath>& path, const ScanParameters& params,
                bool precise) {
    if (!path) {
        return;
    }
    // This must come before Release, because the corners are read from the old path.
    EraseReadBarcode(image, *path, precise);
    // The verifications measured the image as it was.
    reader.Memo.Clear();
    const IntPoint position = path->ScanPosition;
    const uint32_t direction = path->Direction;
    path->Release();
    auto fresh = std::make_unique<ScanPath>();
    fresh->Init();
    fresh->PrepareScan(image, params);
    // Set after PrepareScan, which puts the scan start back to the area's top-left corner; set
    // earlier, the position could be lost.
    fresh->ScanPosition = position;
    fresh->Direction = direction;
    path = std::move(fresh);
}
