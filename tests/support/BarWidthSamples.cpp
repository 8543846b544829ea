/*
 * Makes bar width samples for tests, either by measuring a 1-bit DIB or by computing widths from a
 * module string. DIBs are first decoded to one byte per pixel, top row first, so later steps
 * needn't care about palette or row order. Resampling weighs the source area under each output
 * pixel and packs the result into a new bottom-up DIB, which can be measured in turn. Random phase
 * and noise come from a generator seeded by the caller, so equal arguments repeat the same sample.
 */
#include "support/BarWidthSamples.h"

#include "core/PackedDib.h"
#include "support/DibTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace Solvaren::Test {

namespace {

// A decoded 1-bit DIB: dark[y * width + x], row 0 at the top.
struct Bitonal {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> dark;
};

// Bytes per row, padded to four: 33 pixels give 64 / 32 * 4 = 8.
std::size_t Stride(int width) {
    return (static_cast<std::size_t>(width) + 31) / 32 * 4;
}

// Checks the header, then the total size, and only then reads palette and rows. Throws
// std::invalid_argument if either check fails.
Bitonal Decode(const std::vector<uint8_t>& dib) {
    const DibInfoHeader header = HeaderOf(dib);
    if (header.biSize < sizeof header || header.biBitCount != 1 || header.biCompression != 0 || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biWidth > 1 << 16 || std::abs(header.biHeight) > 1 << 16) {
        throw std::invalid_argument("not a plain 1-bit DIB");
    }
    // A count of 0 in the header stands for the full palette, which has two entries at 1 bit per
    // pixel.
    const std::size_t paletteEntries = header.biClrUsed == 0 ? 2 : header.biClrUsed;
    const std::size_t paletteOffset = header.biSize;
    const std::size_t bitsOffset = paletteOffset + paletteEntries * 4;
    Bitonal image;
    image.width = header.biWidth;
    image.height = std::abs(header.biHeight);
    const std::size_t stride = Stride(image.width);
    if (paletteEntries < 2 || dib.size() < bitsOffset + stride * static_cast<std::size_t>(image.height)) {
        throw std::invalid_argument("DIB shorter than its palette and rows");
    }
    bool indexDark[2];
    for (int i = 0; i < 2; ++i) {
        const uint8_t* entry = dib.data() + paletteOffset + static_cast<std::size_t>(i) * 4;
        // Weighs blue, green and red 1:2:1 against half of the full scale. White gives 1020 and is
        // light; a grey of 127 gives 508 and is dark, one of 128 gives 512 and is light.
        indexDark[i] = entry[0] + 2 * entry[1] + entry[2] < 4 * 128;
    }
    image.dark.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // A positive height means the bottom row is stored first, so with 10 rows the top one is
        // stored row 9; a negative height keeps the order.
        const int stored = header.biHeight > 0 ? image.height - 1 - y : y;
        const uint8_t* row = dib.data() + bitsOffset + stride * static_cast<std::size_t>(stored);
        for (int x = 0; x < image.width; ++x) {
            // The leftmost pixel is the highest bit: x = 9 is in byte 1, shifted down by 6.
            const int bit = (row[x / 8] >> (7 - x % 8)) & 1;
            image.dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                       static_cast<std::size_t>(x)] = indexDark[bit] ? 1 : 0;
        }
    }
    return image;
}

// Source cells [i, i + 1) overlapping [from, to), with the overlap lengths.
std::vector<std::pair<int, double>> Overlaps(double from, double to, int size) {
    std::vector<std::pair<int, double>> cells;
    const int first = std::max(0, static_cast<int>(std::floor(from)));
    const int last = std::min(size - 1, static_cast<int>(std::ceil(to)) - 1);
    for (int i = first; i <= last; ++i) {
        const double overlap = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
        if (overlap > 0) {
            cells.emplace_back(i, overlap);
        }
    }
    return cells;
}

// Uniform in [-1, 1] from the generator's raw output, which the standard fixes for every library.
double Symmetric(std::mt19937& generator) {
    return static_cast<double>(generator()) / 4294967295.0 * 2.0 - 1.0;
}

} // namespace

int DibWidth(const std::vector<uint8_t>& dib) {
    return HeaderOf(dib).biWidth;
}

int DibHeight(const std::vector<uint8_t>& dib) {
    return std::abs(HeaderOf(dib).biHeight);
}

std::vector<uint8_t> ResampleDib(const std::vector<uint8_t>& dib, double factor, uint32_t seed) {
    // Written as a negation so that NaN is refused too.
    if (!(factor > 0) || factor > 64) {
        throw std::invalid_argument("resampling factor out of range");
    }
    const Bitonal source = Decode(dib);
    std::mt19937 generator(seed);
    // Maps the draw to [0, 1], a shift in output pixels. The horizontal phase is drawn first;
    // swapping the draws would change the sample for a given seed.
    const double phaseX = (Symmetric(generator) + 1) / 2;
    const double phaseY = (Symmetric(generator) + 1) / 2;
    const int width = static_cast<int>(std::ceil(source.width * factor));
    const int height = static_cast<int>(std::ceil(source.height * factor));
    // Area of one output pixel in source pixels, 0.25 at a factor of 2.
    const double cellArea = 1.0 / (factor * factor);

    // The horizontal overlaps are the same for all rows, so they are worked out once.
    std::vector<std::vector<std::pair<int, double>>> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        columns[static_cast<std::size_t>(x)] = Overlaps((x - phaseX) / factor, (x + 1 - phaseX) / factor, source.width);
    }
    const std::size_t stride = Stride(width);
    std::vector<uint8_t> rows(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const auto sourceRows = Overlaps((y - phaseY) / factor, (y + 1 - phaseY) / factor, source.height);
        // Written bottom-up, as a positive height says.
        uint8_t* row = rows.data() + stride * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            double darkArea = 0;
            for (const auto& [sy, wy] : sourceRows) {
                const uint8_t* sourceRow =
                    source.dark.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(source.width);
                for (const auto& [sx, wx] : columns[static_cast<std::size_t>(x)]) {
                    darkArea += sourceRow[sx] != 0 ? wx * wy : 0.0;
                }
            }
            // Compares with half of the full cell, not of the part inside the source, which is how
            // outside area comes to count as light. An exact half stays light.
            if (darkArea > cellArea / 2) {
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
    }
    // Header and a palette of light (index 0) and dark (index 1).
    DibInfoHeader header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biSizeImage = static_cast<uint32_t>(rows.size());
    header.biClrUsed = 2;
    // Entries are blue, green, red and a reserved byte. Decode reads index 1 as dark again,
    // matching the bits set above.
    const uint8_t palette[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
    std::vector<uint8_t> out(sizeof header + sizeof palette + rows.size());
    std::memcpy(out.data(), &header, sizeof header);
    std::memcpy(out.data() + sizeof header, palette, sizeof palette);
    std::copy(rows.begin(), rows.end(), out.begin() + static_cast<std::ptrdiff_t>(sizeof header + sizeof palette));
    return out;
}

MeasuredElements MeasureDibRow(const std::vector<uint8_t>& dib, int row, int fullLevel) {
    const Bitonal image = Decode(dib);
    MeasuredElements elements;
    if (row < 0 || row >= image.height) {
        return elements;
    }
    const uint8_t* pixels = image.dark.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width);
    int first = 0;
    // In a row without dark pixels first ends at width, beyond last, so the loops below don't run
    // and the result stays empty.
    while (first < image.width && pixels[first] == 0) {
        ++first;
    }
    int last = image.width - 1;
    while (last >= first && pixels[last] == 0) {
        --last;
    }
    for (int x = first; x <= last;) {
        const uint8_t colour = pixels[x];
        int run = 0;
        while (x <= last && pixels[x] == colour) {
            ++run;
            ++x;
        }
        elements.widths.push_back(static_cast<float>(run));
        elements.levels.push_back(colour != 0 ? fullLevel : 0);
    }
    return elements;
}

MeasuredElements SynthesiseWidths(std::string_view modules, double pixelsPerModule, double inkSpread, double noise,
                                  uint32_t seed, int fullLevel) {
    std::mt19937 generator(seed);
    MeasuredElements elements;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const bool bar = i % 2 == 0;
        // A digit 2 at 3 pixels per module and a spread of 0.5 gives 6.5 as a bar and 5.5 as a
        // space, before noise. One number is drawn per element, even when noise is 0.
        const double width =
            (modules[i] - '0') * pixelsPerModule + (bar ? inkSpread : -inkSpread) + noise * Symmetric(generator);
        elements.widths.push_back(static_cast<float>(width));
        elements.levels.push_back(bar ? fullLevel : 0);
    }
    return elements;
}

} // namespace Solvaren::Test
