/*
 * Turns an angle into a ring of one-pixel steps by spreading diagonal steps among straight ones
 * with integer error accumulation, as in Bresenham's line drawing.
 */
#include "readers/linear/DirectionChain.h"

#include "core/AngleConstants.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <utility>

int BuildDirectionChain(std::span<uint8_t> chain, int& octant, int& count, double angle) noexcept {
    // Major code filling the ring and minor code spread over it, per octant of 45 degrees.
    constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kCodes{{{kEast, kNorthEast},
                                                                 {kNorth, kNorthEast},
                                                                 {kNorth, kNorthWest},
                                                                 {kWest, kNorthWest},
                                                                 {kWest, kSouthWest},
                                                                 {kSouth, kSouthWest},
                                                                 {kSouth, kSouthEast},
                                                                 {kEast, kSouthEast}}};
    // NaN and infinities saturate, so a failed angle still gives an octant.
    const int k = static_cast<int>(
        static_cast<unsigned>(Solvaren::TruncToInt(std::floor(angle * 4 / Solvaren::kPiTo11Places))) & 7u);
    // The mask also wraps negative angles: -pi/8 gives floor(-0.5) = -1, which becomes octant 7.
    octant = k;

    const auto length = static_cast<int64_t>(chain.size());
    const double s = std::fabs(std::sin(angle));
    const double c = std::fabs(std::cos(angle));
    // Smaller over larger is the sideways drift per step, 0 to 1, and the divisor is never zero.
    // At 30 degrees it is 0.577, so a ring of 200 gets n = 115 minor codes.
    const double ratio = c > s ? s / c : c / s;
    const int64_t n =
        std::clamp<int64_t>(Solvaren::TruncToInt64(std::floor(static_cast<double>(length) * ratio + 0.5)), 0, length);

    const auto [major, minor] = kCodes[static_cast<std::size_t>(k)];
    std::fill(chain.begin(), chain.end(), major);
    int minorCount = 0;
    // With this start value exactly n entries turn minor, evenly spaced: none for n = 0, the whole
    // ring for n = length.
    int64_t d = 2 * n - length;
    for (uint8_t& entry : chain) {
        if (d < 0) {
            d += 2 * n;
        } else {
            entry = minor;
            ++minorCount;
            d += 2 * n - 2 * length;
        }
    }
    count = minorCount;
    return minorCount;
}
