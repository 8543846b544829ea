#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The outer boundaries of dark regions: flags saying which of a pixel's four neighbours are light, read from
// the view's bits when asked, a boundary follower over those flags, and the four corners of a closed boundary.
namespace Solvaren {

class ContourMap {
public:
    static constexpr std::uint8_t kNotInk = 0x01;
    static constexpr std::uint8_t kVisited = 0x02;
    static constexpr std::uint8_t kLightAbove = 0x04;
    static constexpr std::uint8_t kLightRight = 0x08;
    static constexpr std::uint8_t kLightBelow = 0x10;
    static constexpr std::uint8_t kLightLeft = 0x20;
    static constexpr std::uint8_t kUsed = 0x40; // on a boundary that failed a check
    static constexpr std::uint8_t kLightSides = kLightAbove | kLightRight | kLightBelow | kLightLeft;

    int width = 0; // bytes per row x 8: the row padding is mapped too
    int height = 0;

    // Takes the view, which must outlive the map's use, when the map is empty; does nothing otherwise, so the
    // marks of one search accumulate. Edge pixels of the image and of the map count their outer side as light.
    void Build(const tagBITMAP& bitmap);
    // Empties the map, dropping its marks.
    void Clear();

    bool Contains(const IntPoint& p) const { return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height; }
    // The flags of a pixel of the map; 0 outside.
    std::uint8_t At(const IntPoint& p) const;
    bool IsVisited(const IntPoint& p) const { return (At(p) & kVisited) != 0; }
    void MarkUsed(const std::vector<IntPoint>& points);

    // Follows the boundary through start with light on the left (clockwise round a dark region), beginning in
    // the direction (0 up, 1 right, 2 down, 3 left); appends and marks visited every pixel it stands on. True
    // when the walk closes or the step budget runs out; false for a start that is not ink or has no ink
    // neighbour, for a walk that reaches a used pixel, and for a move that would leave the map.
    bool Trace(std::vector<IntPoint>& out, IntPoint start, int direction, int maxSteps);

private:
    // Marks are kept in square tiles made on the first mark: a search marks few pixels of a page, and a byte
    // per pixel of a whole page costs more to clear than the search itself.
    static constexpr int kTileShift = 5;
    static constexpr int kTileSide = 1 << kTileShift;
    using Tile = std::array<std::uint8_t, kTileSide * kTileSide>;

    // kNotInk, or the light sides of an ink pixel inside the map.
    std::uint8_t SideFlags(int x, int y) const;
    std::size_t TileIndex(const IntPoint& p) const {
        return static_cast<std::size_t>(p.y >> kTileShift) * m_tilesAcross +
               static_cast<std::size_t>(p.x >> kTileShift);
    }
    static std::size_t InTile(const IntPoint& p) {
        return static_cast<std::size_t>(p.y & (kTileSide - 1)) * kTileSide +
               static_cast<std::size_t>(p.x & (kTileSide - 1));
    }
    // The marks of a pixel inside the map, its tile made when missing.
    std::uint8_t& Marks(const IntPoint& p);

    bool m_built = false;
    // The view's pixels, the row padding included; every read lies inside the map.
    UncheckedInk m_ink{tagBITMAP{}};
    int m_lastImageColumn = 0;
    std::size_t m_tilesAcross = 0;
    std::vector<std::unique_ptr<Tile>> m_tiles;
};

// The corner-finding steps, visible for tests.
namespace ContourCorners {

// The neighbour distance k of the corner strength: 0 (no corners) up to 24 points, 5 up to 49, n / 10 above.
int Reach(std::size_t n);
// -(P[i-k] - P[i]) . (P[i+k] - P[i]), indexes cyclic: about +k^2 on a straight stretch, 0 at a right angle.
std::vector<std::int64_t> Strengths(const std::vector<IntPoint>& contour, int k);
// The threshold walk over the smoothed strengths.
std::vector<int> ThresholdWalk(const std::vector<std::int64_t>& s, int k);
// One local minimum per window of n / 4, the windows moving on by n / 12 after a find.
std::vector<int> LocalMinima(const std::vector<std::int64_t>& s);
// Four evenly spaced corners, each moved twice to the lowest strength among the points nearest to it.
std::vector<int> RefineFourCorners(const std::vector<std::int64_t>& s);
// Merges corners closer than 2 px in both coordinates (moving the later one's contour point to the midpoint)
// or closer than k along the contour.
void MergeClose(std::vector<IntPoint>& contour, std::vector<int>& corners, int k);

} // namespace ContourCorners

// Four corners of a closed contour, in contour order; false for a contour of 24 points or fewer. May move one
// contour point while merging corners.
bool FindContourCorners(std::vector<IntPoint>& contour, std::array<IntPoint, 4>& out);

} // namespace Solvaren
