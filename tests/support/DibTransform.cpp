/*
 * Makes new 1-bit test images from existing DIBs or from lists of bar widths. The image functions
 * work backwards: InkDib asks for the colour of an output pixel, and a callback works out which
 * source pixel lies there. DibIsDark is the common way to read a source, and it reports light
 * outside the image, so uncovered areas come out white. RenderPatchCode turns its pattern into
 * widths and leaves the drawing to RenderElementWidths.
 */
#include "support/DibTransform.h"

#include "core/ProjectiveTransform.h"
#include "support/DibTools.h"
#include "support/PostalRender.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Solvaren::Test {

namespace {

int Width(const std::vector<uint8_t>& dib) {
    return HeaderOf(dib).biWidth;
}

// A top-down DIB stores its height negated.
int Height(const std::vector<uint8_t>& dib) {
    return std::abs(HeaderOf(dib).biHeight);
}

} // namespace

bool DibIsDark(const std::vector<uint8_t>& dib, int x, int y) {
    const DibInfoHeader header = HeaderOf(dib);
    if (header.biBitCount != 1) {
        throw std::invalid_argument("not a 1-bit DIB");
    }
    const int width = header.biWidth;
    const int height = std::abs(header.biHeight);
    // Crops, warps and rows of images rely on this answer for coordinates beyond the source. It
    // comes before the size check, so a truncated DIB is not noticed here.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return false;
    }
    const std::size_t colours = header.biClrUsed == 0 ? 2 : header.biClrUsed;
    const std::size_t palette = header.biSize;
    const std::size_t offset = palette + 4 * colours;
    const std::size_t stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    if (colours < 2 || dib.size() < offset + stride * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("DIB shorter than its palette and rows");
    }
    // The plain sum of the three colour bytes is enough to order two palette entries, whatever the
    // channel order.
    const auto luminance = [&](std::size_t entry) {
        const uint8_t* p = dib.data() + palette + 4 * entry;
        return int{p[0]} + p[1] + p[2];
    };
    // Here y counts from the top, but a positive height means the bottom row is stored first: with
    // 10 rows, y 0 reads stored row 9.
    const int row = header.biHeight > 0 ? height - 1 - y : y;
    const uint8_t* bits = dib.data() + offset + stride * static_cast<std::size_t>(row);
    // The leftmost pixel is the highest bit of its byte: x 10 is tested in byte 1 with mask 0x20.
    const std::size_t bit = (bits[x / 8] & (0x80 >> (x % 8))) != 0 ? 1 : 0;
    // Comparing the entries makes either palette order work. With two equally bright entries no
    // pixel is dark.
    return luminance(bit) < luminance(1 - bit);
}

std::vector<uint8_t> RotateDibByDegrees(const std::vector<uint8_t>& dib, double degrees) {
    const int w = Width(dib);
    const int h = Height(dib);
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The bounding box of the turned image plus 2 pixels leaves a light rim. At 0 degrees 100 x 50
    // becomes 102 x 52, one extra pixel on each side.
    const int outW = static_cast<int>(std::ceil(std::fabs(w * c) + std::fabs(h * s))) + 2;
    const int outH = static_cast<int>(std::ceil(std::fabs(w * s) + std::fabs(h * c))) + 2;
    const double cx = w / 2.0, cy = h / 2.0, ox = outW / 2.0, oy = outH / 2.0;
    // Unpacked once, because DibIsDark parses the header and palette again at each call.
    std::vector<std::vector<bool>> source(static_cast<std::size_t>(h), std::vector<bool>(static_cast<std::size_t>(w)));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            source[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = DibIsDark(dib, x, y);
        }
    }
    return InkDib(outW, outH, [&](int x, int y) {
        // The source pixel that lands on (x, y): the inverse turn of its centre.
        const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
        // With y running down, a positive angle turns the picture clockwise. Both turns are about
        // the centres, so output centre (ox, oy) falls on source centre (cx, cy).
        const double sx = c * dx + s * dy + cx, sy = -s * dx + c * dy + cy;
        // floor sends -0.3 to -1, which the range test rejects; a plain cast would give 0 and
        // smear the edge pixels outwards.
        const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        return ix >= 0 && iy >= 0 && ix < w && iy < h &&
               source[static_cast<std::size_t>(iy)][static_cast<std::size_t>(ix)];
    });
}

std::vector<uint8_t> WarpDibOntoQuad(const std::vector<uint8_t>& dib, const std::array<std::array<double, 2>, 4>& quad,
                                     int width, int height) {
    const int w = Width(dib);
    const int h = Height(dib);
    PerspectiveTransform toUnitSquare;
    // The transform runs from the quad to the unit square, the direction needed to find a source
    // for each output pixel. Scaling by w and h then gives source coordinates.
    toUnitSquare.SetQuadToSquare({quad[0][0], quad[0][1]}, {quad[1][0], quad[1][1]}, {quad[2][0], quad[2][1]},
                                 {quad[3][0], quad[3][1]});
    std::vector<bool> source(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            source[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                DibIsDark(dib, x, y);
        }
    }
    return InkDib(width, height, [&](int x, int y) {
        // The source pixel under the centre of (x, y).
        const DoublePoint unit = toUnitSquare.Apply(x + 0.5, y + 0.5);
        // The values stay double until the range test has passed. Far from the quad they can be
        // too large for an integer, and a NaN fails the comparisons and gives light.
        const double sx = std::floor(unit.x * w);
        const double sy = std::floor(unit.y * h);
        return sx >= 0 && sy >= 0 && sx < w && sy < h &&
               source[static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)];
    });
}

std::vector<uint8_t> FlipDibHorizontally(const std::vector<uint8_t>& dib) {
    const int w = Width(dib);
    // In an image 10 wide, output column 0 reads source column 9.
    return InkDib(w, Height(dib), [&](int x, int y) { return DibIsDark(dib, w - 1 - x, y); });
}

std::vector<uint8_t> WarpDibAlongX(const std::vector<uint8_t>& dib, const std::function<double(int)>& sourceX) {
    // sourceX maps an output column to a source column and is called for each pixel, so it should
    // return the same value for the same column. Values outside the source give white.
    return InkDib(Width(dib), Height(dib),
                  [&](int x, int y) { return DibIsDark(dib, static_cast<int>(std::floor(sourceX(x))), y); });
}

std::vector<uint8_t> CropDib(const std::vector<uint8_t>& dib, int left, int top, int width, int height) {
    // The window may reach past the image: a negative left or top adds a white margin there.
    return InkDib(width, height, [&](int x, int y) { return DibIsDark(dib, x + left, y + top); });
}

namespace {

// The images one after another, gap white pixels apart: from left to right, top-aligned, or from top to bottom,
// left-aligned.
std::vector<uint8_t> DibsInARow(const std::vector<std::vector<uint8_t>>& dibs, int gap, bool leftToRight) {
    if (dibs.empty() || gap < 0) {
        throw std::invalid_argument("nothing to place");
    }
    std::vector<int> starts;
    int length = 0;
    int breadth = 0;
    for (const auto& dib : dibs) {
        // Images 10 and 20 wide with a gap of 5 start at 0 and 15. The sum is then 40, and taking
        // off the gap after the last image leaves 35.
        starts.push_back(length);
        length += (leftToRight ? Width(dib) : Height(dib)) + gap;
        breadth = std::max(breadth, leftToRight ? Height(dib) : Width(dib));
    }
    length -= gap;
    return InkDib(leftToRight ? length : breadth, leftToRight ? breadth : length, [&](int x, int y) {
        const int along = leftToRight ? x : y;
        // Searching from the back finds the last image that starts at or before the pixel. In that
        // example pixel 12 belongs to the first image, lies past its 10 columns and so reads as
        // light, which is how the gaps stay white.
        for (std::size_t i = dibs.size(); i-- > 0;) {
            if (along >= starts[i]) {
                return leftToRight ? DibIsDark(dibs[i], x - starts[i], y) : DibIsDark(dibs[i], x, y - starts[i]);
            }
        }
        return false;
    });
}

} // namespace

std::vector<uint8_t> DibsSideBySide(const std::vector<std::vector<uint8_t>>& dibs, int gap) {
    return DibsInARow(dibs, gap, true);
}

std::vector<uint8_t> DibsStacked(const std::vector<std::vector<uint8_t>>& dibs, int gap) {
    return DibsInARow(dibs, gap, false);
}

std::vector<uint8_t> RenderElementWidths(const std::vector<int>& widths, int height, int quiet) {
    std::vector<std::pair<int, int>> bars; // left, right (exclusive)
    int x = quiet;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Even positions are bars and odd ones spaces. Widths 2, 1, 3 with a quiet zone of 5 give
        // bars over columns 5 to 6 and 8 to 10, and an image 16 wide.
        if (i % 2 == 0) {
            bars.emplace_back(x, x + widths[i]);
        }
        x += widths[i];
    }
    return InkDib(x + quiet, height + 2 * quiet, [&](int px, int py) {
        if (py < quiet || py >= quiet + height) {
            return false;
        }
        return std::any_of(bars.begin(), bars.end(), [px](const auto& b) { return px >= b.first && px < b.second; });
    });
}

std::vector<uint8_t> RenderPatchCode(const std::string& pattern, int narrow, int wide, int space, int height,
                                     int quiet) {
    std::vector<int> widths;
    for (const char c : pattern) {
        // A space goes before each bar except the first, which keeps bars at the even positions.
        // The pattern "10" with narrow 2, wide 5 and space 3 becomes 5, 3, 2.
        if (!widths.empty()) {
            widths.push_back(space);
        }
        // Any character other than '1' draws a narrow bar.
        widths.push_back(c == '1' ? wide : narrow);
    }
    return RenderElementWidths(widths, height, quiet);
}

} // namespace Solvaren::Test
