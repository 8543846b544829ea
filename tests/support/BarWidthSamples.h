#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// Scales a 1-bit packed DIB by a real factor: each output pixel is dark when more than half of the source
// area it covers is dark (area outside the source counts as light). The seed places the output grid at a
// sub-pixel phase, so the same factor can be sampled in several ways. Throws std::invalid_argument for a DIB
// that is not a plain 1-bit one or a factor that is not positive.
std::vector<uint8_t> ResampleDib(const std::vector<uint8_t>& dib, double factor, uint32_t seed);

// Width and height of a packed DIB (the height as a positive row count).
int DibWidth(const std::vector<uint8_t>& dib);
int DibHeight(const std::vector<uint8_t>& dib);

// Element widths in pixels, bar first, with a profile level per element.
struct MeasuredElements {
    std::vector<float> widths;
    std::vector<int> levels;
};

// The run lengths along one row of a 1-bit DIB (row 0 at the top), from its first dark pixel to its last;
// bars get fullLevel, spaces 0. Empty when the row has no dark pixel.
MeasuredElements MeasureDibRow(const std::vector<uint8_t>& dib, int row, int fullLevel);

// Pixel widths for a module width string (one digit per element, bar first) printed at pixelsPerModule:
// bars grow by inkSpread and spaces shrink by it, and each element gets seeded uniform noise of at most
// +-noise pixels. Bars get fullLevel, spaces 0.
MeasuredElements SynthesiseWidths(std::string_view modules, double pixelsPerModule, double inkSpread, double noise,
                                  uint32_t seed, int fullLevel);

} // namespace Solvaren::Test
