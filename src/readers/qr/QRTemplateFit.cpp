/*
 * Scores how well a located finder matches the 7 by 7 finder template and uses the score to adjust
 * or discard locators. TemplateMismatch gives the share of wrong pixels, FitToTemplate lowers it
 * by small scalings and shifts, and Refine keeps the locators that come within a threshold and
 * erases the others. Erasing moves the later locators, so pointers into the list have to be taken
 * after Refine.
 */
#include "core/ProjectiveTransform.h"
#include "readers/qr/QRFinderSearch.h"
#include "readers/qr/QRPositionLocator.h"

#include <algorithm>
#include <cstdint>

namespace Solvaren {

namespace {

// Both ends count, so 3 to 9 is 7 pixels; the 64-bit difference cannot overflow for ints far
// apart.
std::int64_t Extent(int low, int high) {
    return std::int64_t{high} - low + 1;
}

} // namespace

double QRPositionLocator::TemplateMismatch(const tagBITMAP& bitmap) const {
    PerspectiveTransform toQuad;
    toQuad.SetGridToQuad(corners[0], corners[1], corners[3], corners[2], 7);
    PerspectiveTransform toGrid;
    toGrid.SetInverse(toQuad);
    std::int64_t total = 0;
    std::int64_t mismatches = 0;
    for (std::int64_t y = bounds.top; y <= bounds.bottom; ++y) {
        // The row's products of y formed once: Apply's sums, in its order.
        const TransformAlongLine along(toGrid, true, static_cast<double>(y));
        for (std::int64_t x = bounds.left; x <= bounds.right; ++x) {
            const DoublePoint uv = along.At(static_cast<double>(x));
            // Written as a negation so that a NaN coordinate is skipped too and does not reach the
            // casts, which cut the rest down to cells 0 to 6.
            if (!(uv.x >= 0 && uv.x < 7 && uv.y >= 0 && uv.y < 7)) {
                continue;
            }
            const bool expected = QRFinderTemplate[static_cast<std::size_t>(uv.x)][static_cast<std::size_t>(uv.y)];
            // Pixels outside the image read as background.
            const bool actual = BitmapIsInk(bitmap, static_cast<long>(x), static_cast<long>(y));
            ++total;
            if (actual != expected) {
                ++mismatches;
            }
        }
    }
    return total == 0 ? 0.0 : static_cast<double>(mismatches) / static_cast<double>(total);
}

QRPositionLocator QRPositionLocator::FitToTemplate(const QRPositionLocator& source, const tagBITMAP& bitmap,
                                                   int* steps) {
    // Growing by 10 % a step could otherwise go on over a large dark or textured area; a refinement has no
    // business doubling a finder.
    const std::int64_t widest = 2 * Extent(source.bounds.left, source.bounds.right);
    const std::int64_t highest = 2 * Extent(source.bounds.top, source.bounds.bottom);
    QRPositionLocator best = source;
    double bestScore = best.TemplateMismatch(bitmap);
    int taken = 0;
    while (taken < kMaximumFitSteps) {
        ++taken;
        // All six candidates are built from this copy before the first is scored, so a step takes
        // the best single change and changes do not add up within it. A tie keeps the earlier one.
        const QRPositionLocator base = best;
        for (const QRPositionLocator& candidate :
             {Scaled(base, 1.1), Scaled(base, 0.9), Shifted(base, IntPoint(0, 1)), Shifted(base, IntPoint(1, 0)),
              Shifted(base, IntPoint(-1, 0)), Shifted(base, IntPoint(0, -1))}) {
            if (Extent(candidate.bounds.left, candidate.bounds.right) > widest ||
                Extent(candidate.bounds.top, candidate.bounds.bottom) > highest) {
                continue;
            }
            const double score = candidate.TemplateMismatch(bitmap);
            if (score < bestScore) {
                best = candidate;
                bestScore = score;
            }
        }
        // No candidate scored strictly lower, so another step would repeat the same six. The count
        // in steps includes this last round.
        if (best == base) {
            break;
        }
    }
    if (steps != nullptr) {
        *steps = taken;
    }
    return best;
}

// More locators mean a stricter limit: 4 give 0.96, 50 give 0.5, and from 80 on it stays at 0.2.
double QRPositionLocators::RefineThreshold(std::size_t n) {
    return std::max(0.2, 1 - 0.01 * static_cast<double>(n));
}

void QRPositionLocators::Refine(const tagBITMAP& bitmap, double threshold) {
    std::size_t i = 0;
    while (i < locators.size()) {
        if (locators[i].TemplateMismatch(bitmap) <= threshold) {
            ++i;
            continue;
        }
        locators[i] = QRPositionLocator::FitToTemplate(locators[i], bitmap);
        if (locators[i].TemplateMismatch(bitmap) <= threshold) {
            ++i;
            continue;
        }
        // The next locator moves down into this place and is examined next.
        locators.erase(locators.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

} // namespace Solvaren
