#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Geometry of test images over packed 1-bit DIBs (bottom-up, 40-byte header): the results are laid out as
// InkDib writes them, dark ink on white.

// Whether the pixel (x, y from the top left) of a 1-bit DIB shows the darker palette colour; false outside.
bool DibIsDark(const std::vector<uint8_t>& dib, int x, int y);

// The image turned by the angle in degrees (clockwise on screen) about its centre, nearest pixel, on a white
// canvas just large enough to hold all of it.
std::vector<uint8_t> RotateDibByDegrees(const std::vector<uint8_t>& dib, double degrees);

// A projective warp, nearest pixel: the whole image (its outer corners top-left, top-right, bottom-right,
// bottom-left) lands on the quadrilateral of the four corners, in that order, on a white canvas of the given size.
std::vector<uint8_t> WarpDibOntoQuad(const std::vector<uint8_t>& dib, const std::array<std::array<double, 2>, 4>& quad,
                                     int width, int height);

// The mirror image: column x becomes column width - 1 - x.
std::vector<uint8_t> FlipDibHorizontally(const std::vector<uint8_t>& dib);

// The image warped along x, rows unchanged: output column x shows the input column sourceX(x) (rounded down);
// columns outside the input come out white.
std::vector<uint8_t> WarpDibAlongX(const std::vector<uint8_t>& dib, const std::function<double(int)>& sourceX);

// The part of the image width x height pixels from (left, top); pixels beyond the image come out white.
std::vector<uint8_t> CropDib(const std::vector<uint8_t>& dib, int left, int top, int width, int height);

// The images one after another from left to right, gap white pixels apart, top-aligned on a white canvas.
std::vector<uint8_t> DibsSideBySide(const std::vector<std::vector<uint8_t>>& dibs, int gap);
// The images one below another, gap white pixels apart, left-aligned on a white canvas.
std::vector<uint8_t> DibsStacked(const std::vector<std::vector<uint8_t>>& dibs, int gap);

// Bars and spaces of the given pixel widths, bar first, each bar the given height, quiet pixels of white around.
std::vector<uint8_t> RenderElementWidths(const std::vector<int>& widths, int height, int quiet);

// A Patch code: one bar per pattern character ('1' wide, '0' narrow), equal spaces between them, bars of the
// given height, quiet pixels of white around.
std::vector<uint8_t> RenderPatchCode(const std::string& pattern, int narrow, int wide, int space, int height,
                                     int quiet);

} // namespace Solvaren::Test
