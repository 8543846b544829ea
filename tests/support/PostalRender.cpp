/*
 * Draws test images on a boolean canvas and converts them to packed 1-bit DIBs. RenderPostalRows
 * and InkDib fill a Canvas and hand it to ToDib; RotateDib first reads a DIB back with FromDib,
 * turns the canvas and converts it again. The canvas counts rows from the top and the DIB stores
 * them from the bottom, so both conversions flip the row index. They also share the convention
 * that a 0 bit is ink, because palette entry 0 is black.
 */
#include "support/PostalRender.h"

#include "core/PackedDib.h"
#include "support/DibTools.h"

#include <algorithm>
#include <stdexcept>

namespace Solvaren::Test {

namespace {

constexpr int kFourStateModules = 8;
constexpr int kTwoStateModules = 5;

// A bitmap of booleans, true for ink, row 0 at the top.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;

    // Right and bottom are exclusive, so an empty range draws nothing. Nothing is clipped: the
    // rectangle must lie inside the canvas.
    void Fill(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = true;
            }
        }
    }
    bool At(int x, int y) const {
        return ink[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// A single character other than 0 or 1 makes the whole row 4-state, and so does an empty row,
// which therefore still takes 8 modules of height.
bool IsTwoState(const std::string& row) {
    return !row.empty() && row.find_first_not_of("01") == std::string::npos;
}

int RowHeight(const std::string& row) {
    return IsTwoState(row) ? kTwoStateModules : kFourStateModules;
}

// Modules [first, last) of a bar's height.
std::pair<int, int> BarSpan(char state) {
    switch (state) {
    case 'F':
        return {0, 8};
    case 'A':
        return {0, 5};
    case 'D':
        return {3, 8};
    case 'T':
        return {3, 5};
    case '1':
        return {0, 5};
    case '0':
        return {3, 5};
    // An empty span: the character keeps its place in the row but gets no ink.
    default:
        return {0, 0};
    }
}

std::vector<uint8_t> ToDib(const Canvas& canvas) {
    // Rows are padded to 4 bytes: a width of 32 needs 4 bytes, 33 needs 8.
    const size_t stride = (static_cast<size_t>(canvas.width) + 31) / 32 * 4;
    const size_t offset = sizeof(DibInfoHeader) + 8;
    // All bits start as 0, which is ink, so the loop below sets the bits of the background.
    std::vector<uint8_t> dib(offset + stride * static_cast<size_t>(canvas.height), 0);
    DibInfoHeader header{};
    header.biSize = sizeof(DibInfoHeader);
    header.biWidth = canvas.width;
    header.biHeight = canvas.height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biClrUsed = 2;
    SetHeader(dib, header);
    Put32(dib, sizeof(DibInfoHeader), 0x000000);
    Put32(dib, sizeof(DibInfoHeader) + 4, 0xFFFFFF);
    for (int y = 0; y < canvas.height; ++y) {
        uint8_t* row = dib.data() + offset + stride * static_cast<size_t>(canvas.height - 1 - y);
        for (int x = 0; x < canvas.width; ++x) {
            if (!canvas.At(x, y)) {
                // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return dib;
}

Canvas FromDib(const std::vector<uint8_t>& dib) {
    const DibInfoHeader header = HeaderOf(dib);
    if (header.biBitCount != 1 || header.biHeight <= 0) {
        throw std::invalid_argument("not a bottom-up 1-bit DIB");
    }
    // In a 1-bit DIB a colour count of 0 stands for the full palette of 2.
    const size_t colours = header.biClrUsed == 0 ? 2 : header.biClrUsed;
    const size_t offset = header.biSize + 4 * colours;
    const size_t stride = (static_cast<size_t>(header.biWidth) + 31) / 32 * 4;
    // Checked before any row is read, so the loop below stays inside the vector.
    if (dib.size() < offset + stride * static_cast<size_t>(header.biHeight)) {
        throw std::invalid_argument("DIB shorter than its rows");
    }
    // Palette entry 0 is black in the DIBs this file and zint write.
    Canvas canvas{header.biWidth, header.biHeight,
                  std::vector<bool>(static_cast<size_t>(header.biWidth) * static_cast<size_t>(header.biHeight))};
    for (int y = 0; y < canvas.height; ++y) {
        const uint8_t* row = dib.data() + offset + stride * static_cast<size_t>(canvas.height - 1 - y);
        for (int x = 0; x < canvas.width; ++x) {
            if ((row[x / 8] & (0x80 >> (x % 8))) == 0) {
                canvas.Fill(x, y, x + 1, y + 1);
            }
        }
    }
    return canvas;
}

} // namespace

std::vector<uint8_t> RenderPostalRows(const std::vector<std::string>& rows, int module, int quiet) {
    if (module < 1 || quiet < 0) {
        throw std::invalid_argument("module below 1 or negative quiet zone");
    }
    Canvas canvas;
    canvas.height = quiet;
    for (const std::string& row : rows) {
        // Each bar takes two modules, its own and the gap after it, the last one included. Four
        // bars with module 2 and quiet 10 give 20 + 16 = 36 pixels, leaving 12 on the right.
        canvas.width = std::max(canvas.width, 2 * quiet + static_cast<int>(2 * row.size()) * module);
        canvas.height += RowHeight(row) * module + quiet;
    }
    // No rows and no quiet zone would give an empty image, so at least one pixel is kept.
    canvas.width = std::max(canvas.width, 1);
    canvas.height = std::max(canvas.height, 1);
    canvas.ink.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height), false);
    int top = quiet;
    for (const std::string& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            const auto [first, last] = BarSpan(row[i]);
            const int left = quiet + static_cast<int>(2 * i) * module;
            canvas.Fill(left, top + first * module, left + module, top + last * module);
        }
        top += RowHeight(row) * module + quiet;
    }
    return ToDib(canvas);
}

std::vector<uint8_t> InkDib(int width, int height, const std::function<bool(int, int)>& ink) {
    if (width < 1 || height < 1) {
        throw std::invalid_argument("an image needs at least one pixel");
    }
    Canvas canvas{width, height, std::vector<bool>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (ink(x, y)) {
                canvas.Fill(x, y, x + 1, y + 1);
            }
        }
    }
    return ToDib(canvas);
}

std::vector<uint8_t> RotateDib(const std::vector<uint8_t>& dib, int degrees) {
    Canvas canvas = FromDib(dib);
    // Brings the angle to 0 to 3 clockwise quarter turns, negative ones included: -90 gives (-1 +
    // 4) % 4 = 3.
    for (int turns = ((degrees / 90) % 4 + 4) % 4; turns > 0; --turns) {
        Canvas turned{canvas.height, canvas.width, std::vector<bool>(canvas.ink.size())};
        for (int y = 0; y < canvas.height; ++y) {
            for (int x = 0; x < canvas.width; ++x) {
                if (canvas.At(x, y)) {
                    // The old top row becomes the right column: in a canvas 3 wide and 2 high,
                    // pixel (0, 0) moves to (1, 0).
                    turned.Fill(canvas.height - 1 - y, x, canvas.height - y, x + 1);
                }
            }
        }
        canvas = std::move(turned);
    }
    return ToDib(canvas);
}

} // namespace Solvaren::Test
