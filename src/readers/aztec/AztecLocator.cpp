/*
 * Finds bull's-eye candidates in the search area. Locate builds the ink-coloured regions that pass
 * AztecRegionFilter and hands each to EvaluateRegion, which rejects step by step: ink at the
 * centroid, a traceable outline, four corners, then the candidate's own evaluation. regionColour
 * must be set from the image before the regions are built, and survivors are added to the list the
 * locator owns.
 */
#include "readers/aztec/AztecLocator.h"

#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecOutlineCorners.h"
#include "readers/aztec/AztecRegions.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kMinimumPixels = 50;
constexpr int kMinimumSide = 8;

// Both ends count, so 10 to 19 spans 10; reversed ends give 0. The 64-bit difference cannot
// overflow before it is clamped.
int ClampedSpan(int low, int high) {
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{high} - low + 1, 0, INT32_MAX));
}

} // namespace

bool AztecRegionFilter(const AztecRegion* region) {
    if (region == nullptr || region->pixelCount < kMinimumPixels) {
        return false;
    }
    const std::int64_t w = std::int64_t{region->maxX} - region->minX + 1;
    const std::int64_t h = std::int64_t{region->lastRow} - region->firstRow + 1;
    if (w < kMinimumSide || h < kMinimumSide) {
        return false;
    }
    // The bounding box lies between 3:4 and 4:3, both ends included.
    return 4 * h >= 3 * w && 4 * w >= 3 * h;
}

unsigned AztecLocator::Locate(const ReaderSettings& settings, const tagBITMAP& image) {
    // Regions are built from raw row bits: the ink's code is 1 (clear bit) when the view's polarity is set.
    regionColour = (image.bmType & kBitmapPolarity) != 0 ? 1 : 2;
    const IntRect& area = settings.Area;
    AztecRegionList regions;
    FindRowRunRegions(&regions, image, area.left, area.top, ClampedSpan(area.left, area.right),
                      ClampedSpan(area.top, area.bottom), regionColour, AztecRegionFilter);
    for (const auto& region : regions) {
        if (auto candidate = EvaluateRegion(region.get(), image, settings)) {
            m_candidates.push_back(std::move(candidate));
        }
    }
    return static_cast<unsigned>(m_candidates.size());
}

std::unique_ptr<AztecCandidate> AztecLocator::EvaluateRegion(const AztecRegion* region, const tagBITMAP& image,
                                                             const ReaderSettings& settings) const {
    if (region == nullptr) {
        return nullptr;
    }
    const DoublePoint centre = region->Centroid();
    // The centroid of a ring of the bull's-eye lies on its dark centre module.
    if (!HasRegionColourAt(image, IntPoint(Solvaren::RoundToInt(centre.x), Solvaren::RoundToInt(centre.y)))) {
        return nullptr;
    }
    std::vector<IntPoint> outline;
    if (!region->TraceOutline(&outline)) {
        return nullptr;
    }
    std::array<IntPoint, 4> corners;
    if (!FindOutlineCorners(outline, &corners)) {
        return nullptr;
    }
    auto candidate = std::make_unique<AztecCandidate>(corners[0], corners[1], corners[2], corners[3]);
    // FitFinderSquare places its side lines around center, so the centroid goes in before the
    // evaluation.
    candidate->center = centre;
    if (!candidate->Evaluate(settings, image) || candidate->kind == 0) {
        return nullptr;
    }
    return candidate;
}

// The four neighbours tolerate a centroid that rounds to a pixel just beside the dark centre
// module.
bool AztecLocator::HasRegionColourAt(const tagBITMAP& image, IntPoint p) const {
    const IntPoint probes[5] = {p, IntPoint(p.x, p.y + 1), IntPoint(p.x, p.y - 1), IntPoint(p.x - 1, p.y),
                                IntPoint(p.x + 1, p.y)};
    return std::any_of(std::begin(probes), std::end(probes),
                       [&image](const IntPoint& q) { return BitmapIsInkAt(image, q); });
}
