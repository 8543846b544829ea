/*
 * Turns rows of '0' and '1' modules into 8-bit grey images that look scanned, and remembers where
 * the ink lies. RenderGreyZint gets the rows from a zint bitmap through DibModuleRows and hands
 * them to RenderGreyModules, which scales, blurs, adds noise and rounds to bytes. The resulting
 * GreyImage can be viewed, inverted, placed on a larger page or written as a BMP. Randomness comes
 * from generators seeded by the caller, so a build renders the same image on every run.
 */
#include "support/GreyRender.h"

#include "core/ImageBitonal.h"
#include "core/PackedDib.h"
#include "support/DibTools.h"
#include "support/FixtureTable.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace Solvaren::Test {

namespace {

// Levels run from 0 (black) to 1 (white). The margin of 0.1 at either end keeps the default noise
// of plus or minus 0.025 from being clipped.
constexpr double kInk = 0.1;
constexpr double kPaper = 0.9;

// One pass of a normalised Gaussian along rows (horizontal) or columns; the image's border value continues.
void BlurPass(std::vector<double>& image, int width, int height, double sigma, bool horizontal) {
    if (sigma <= 0) {
        return;
    }
    // Weights beyond three sigma are negligible and left out; sigma 1.0 gives radius 3 and seven
    // weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double total = 0;
    for (int i = -radius; i <= radius; ++i) {
        total += kernel[static_cast<std::size_t>(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    }
    // Dividing by the total makes the weights add up to 1, so even areas keep their level despite
    // the cut tails.
    for (double& k : kernel) {
        k /= total;
    }
    // Sums read from a copy, because writing in place would feed already blurred pixels into their
    // neighbours.
    const std::vector<double> source = image;
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k) {
                // Positions outside the line read its end pixel, so the image edge is not
                // darkened: at i = 0 and radius 3, four of the seven weights fall on pixel 0.
                const int j = std::clamp(i + k, 0, length - 1);
                const int x = horizontal ? j : line;
                const int y = horizontal ? line : j;
                sum +=
                    kernel[static_cast<std::size_t>(k + radius)] *
                    source[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
            }
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = sum;
        }
    }
}

} // namespace

tagBITMAP GreyImage::View() {
    // The view points into this image's pixels without owning them, so it must not outlive the
    // image or a resize of the vector.
    return tagBITMAP{whiteOnBlack ? 0 : kBitmapPolarity, width, height, stride, 1, 8, pixels.data()};
}

GreyImage GreyImage::Twin() const {
    GreyImage twin = *this;
    // The complement covers the row padding too, and applying it twice restores the image. The
    // corners stay valid, as no pixel moves.
    for (uint8_t& pixel : twin.pixels) {
        pixel = static_cast<uint8_t>(255 - pixel);
    }
    twin.whiteOnBlack = !whiteOnBlack;
    return twin;
}

BarcodeResult GreyImage::Candidate() const {
    BarcodeResult candidate;
    candidate.SetPoints(p1, p2, p3, p4);
    return candidate;
}

std::string ResultValue(const BarcodeResult& result) {
    if (result.GetValue() == nullptr) {
        return {};
    }
    // The length is passed explicitly, so a value holding zero bytes is not cut at the first one.
    return std::string(reinterpret_cast<const char*>(result.GetValue()),
                       static_cast<std::size_t>(result.GetValueLength()));
}

std::vector<std::string> DibModuleRows(const std::vector<uint8_t>& dib) {
    ImageBitonal image;
    if (image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()) != 0) {
        throw std::runtime_error("not a readable 1-bit DIB");
    }
    std::vector<std::string> rows;
    std::vector<uint8_t> row(static_cast<std::size_t>(image.Width()));
    for (int y = 0; y < image.Height(); ++y) {
        image.ReadRow(0, y, row.data(), image.Width());
        std::string modules;
        for (const uint8_t pixel : row) {
            // Bit 1 is the lighter colour.
            modules.push_back(pixel == 0 ? '1' : '0');
        }
        rows.push_back(modules);
    }
    return rows;
}

GreyImage RenderGreyModules(const std::vector<std::string>& rows, const GreyRenderOptions& options) {
    if (rows.empty() || rows.front().empty() || options.moduleSize < 1 || options.quietModules < 0) {
        throw std::invalid_argument("nothing to render");
    }
    std::vector<std::string> grid = rows;
    // Reversing the order of rows and then each row is a turn by 180 degrees. It happens before
    // the ink is measured, so the corners still come out in image order.
    if (options.turned) {
        std::reverse(grid.begin(), grid.end());
        for (std::string& row : grid) {
            std::reverse(row.begin(), row.end());
        }
    }
    // The first row of the grid, after any turn, sets the width; a shorter row is filled up with
    // paper and a longer one is cut.
    const int columns = static_cast<int>(grid.front().size());
    const int lines = static_cast<int>(grid.size());
    const int ms = options.moduleSize;
    const int q = options.quietModules;

    GreyImage out;
    out.width = (columns + 2 * q) * ms;
    out.height = (lines + 2 * q) * ms;
    // Rows are padded to a multiple of four bytes, as BMP files need: a width of 10 gives a stride
    // of 12.
    out.stride = (out.width + 3) / 4 * 4;
    std::vector<double> level(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height), kPaper);
    // The bounds start inside out, so the first ink module sets all four; right stays -1 when
    // there is no ink.
    int left = columns;
    int right = -1;
    int top = lines;
    int bottom = -1;
    for (int my = 0; my < lines; ++my) {
        for (int mx = 0; mx < columns && mx < static_cast<int>(grid[static_cast<std::size_t>(my)].size()); ++mx) {
            if (grid[static_cast<std::size_t>(my)][static_cast<std::size_t>(mx)] != '1') {
                continue;
            }
            left = std::min(left, mx);
            right = std::max(right, mx);
            top = std::min(top, my);
            bottom = std::max(bottom, my);
            for (int y = (my + q) * ms; y < (my + q + 1) * ms; ++y) {
                for (int x = (mx + q) * ms; x < (mx + q + 1) * ms; ++x) {
                    level[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                          static_cast<std::size_t>(x)] = kInk;
                }
            }
        }
    }
    if (right < 0) {
        throw std::invalid_argument("no ink to render");
    }
    // The corners come from the sharp module grid, not the blurred pixels. With 3 pixels per
    // module, 12 quiet modules and ink in columns 0 to 94, x0 is 36 and x1 is 321, one past the
    // last ink pixel. The bottom has a further - 1, so a single row of modules spans 36 to 38.
    const int x0 = (left + q) * ms;
    const int x1 = (right + 1 + q) * ms;
    const int y0 = (top + q) * ms;
    const int y1 = (bottom + 1 + q) * ms - 1;
    out.p1 = IntPoint(x0, y0);
    out.p2 = IntPoint(x1, y0);
    out.p3 = IntPoint(x1, y1);
    out.p4 = IntPoint(x0, y1);

    // A two-dimensional Gaussian splits into a pass along rows and one along columns, which is far
    // cheaper than a square kernel.
    BlurPass(level, out.width, out.height, options.sigma, true);
    BlurPass(level, out.width, out.height, options.sigma, false);
    // One noise value is drawn per pixel in row order, so changing the image size or the loop
    // order changes the noise everywhere. Noise comes after the blur, which would otherwise smooth
    // it away.
    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> noise(-options.noise / 2, options.noise / 2);
    out.pixels.assign(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height), 0);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const double value =
                level[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] +
                noise(random);
            // The clamp keeps the rounded value within 0 to 255, as a larger noise setting could
            // push it outside and make the byte wrap around.
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.stride) +
                       static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
        }
    }
    // Inverting the finished bytes makes the white-on-black image the exact complement of the dark
    // one, noise included. Twin also sets the flag, which is still false here.
    if (options.whiteOnBlack) {
        out = out.Twin();
    }
    return out;
}

GreyImage RenderGreyZint(const std::vector<std::string>& zintArgs, const std::string& name,
                         const GreyRenderOptions& options) {
    std::vector<std::string> args = zintArgs;
    // At one pixel per module each pixel of the bitmap can be read as a module; options.moduleSize
    // alone then decides the final size.
    args.insert(args.end(), {"--scale=0.5", "--notext"});
    return RenderGreyModules(DibModuleRows(ZintDib(args, name)), options);
}

GreyImage ComposeGreyPage(int width, int height, const std::vector<PlacedGrey>& images, unsigned seed, double noise) {
    if (width < 1 || height < 1) {
        throw std::invalid_argument("empty page");
    }
    GreyImage page;
    page.width = width;
    page.height = height;
    page.stride = (width + 3) / 4 * 4;
    page.pixels.assign(static_cast<std::size_t>(page.stride) * static_cast<std::size_t>(height), 0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> band(-noise / 2, noise / 2);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            page.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(page.stride) +
                        static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(std::lround(std::clamp(kPaper + band(random), 0.0, 1.0) * 255));
        }
    }
    // Tiles replace the page pixels, quiet zone and noise included, so where two overlap the later
    // one wins. They are copied as they are, and the page stays marked as dark on white.
    for (const PlacedGrey& placed : images) {
        const GreyImage& tile = placed.image;
        for (int y = 0; y < tile.height; ++y) {
            const int py = placed.at.y + y;
            if (py < 0 || py >= height) {
                continue;
            }
            for (int x = 0; x < tile.width; ++x) {
                const int px = placed.at.x + x;
                if (px < 0 || px >= width) {
                    continue;
                }
                page.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(page.stride) +
                            static_cast<std::size_t>(px)] =
                    tile.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(tile.stride) +
                                static_cast<std::size_t>(x)];
            }
        }
    }
    // The corners are shifted but not cut to the page, so they can lie outside it when the first
    // image does. Without images they keep their default values.
    if (!images.empty()) {
        const IntPoint at = images.front().at;
        const GreyImage& first = images.front().image;
        page.p1 = IntPoint(first.p1.x + at.x, first.p1.y + at.y);
        page.p2 = IntPoint(first.p2.x + at.x, first.p2.y + at.y);
        page.p3 = IntPoint(first.p3.x + at.x, first.p3.y + at.y);
        page.p4 = IntPoint(first.p4.x + at.x, first.p4.y + at.y);
    }
    return page;
}

std::string WriteGreyBmp(const GreyImage& image, const std::string& name) {
    DibInfoHeader header{};
    header.biSize = sizeof(DibInfoHeader);
    header.biWidth = image.width;
    // A positive height marks the rows as bottom-up, which is why they are reversed below.
    header.biHeight = image.height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    // Rows are copied with their padding, so the stride must be the width rounded up to a multiple
    // of four, as both render functions here make it.
    header.biSizeImage = static_cast<uint32_t>(image.stride * image.height);
    header.biClrUsed = 256;
    std::vector<uint8_t> dib(sizeof header + 256 * 4 + header.biSizeImage);
    SetHeader(dib, header);
    // The palette maps each index to the grey of the same value; the fourth byte of an entry stays
    // 0.
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            dib[sizeof header + static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] =
                static_cast<uint8_t>(i);
        }
    }
    // Bottom-up rows.
    const std::size_t rowsAt = sizeof header + 256 * 4;
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.stride, image.stride,
                    dib.begin() + static_cast<std::ptrdiff_t>(rowsAt) +
                        static_cast<std::ptrdiff_t>(image.height - 1 - y) * image.stride);
    }
    // Written aside and renamed into place, as test processes running side by side may write the same name.
    const std::string path = FixtureDir() + "/" + name + ".bmp";
    // The process id keeps the partial files apart, and being in the same folder lets rename
    // replace the target in one step.
    const std::string partial = path + "." + std::to_string(getpid()) + ".part.bmp";
    WriteFileBytes(partial, BmpFileOf(dib));
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("cannot move " + partial + " into place");
    }
    return path;
}

std::vector<GreyCase> ReadGreyCases() {
    std::vector<GreyCase> cases;
    for (const auto& fields : ReadFixtureTable("grey_cases.tsv")) {
        if (fields.size() != 12) {
            throw std::runtime_error("grey_cases.tsv: a row without 12 fields");
        }
        GreyCase row;
        row.name = fields[0];
        row.zint = {"-b", fields[1]};
        // Extra zint options are split at whitespace, so a single option cannot contain a space;
        // "-" stands for none. The data field is passed whole as one argument.
        std::istringstream options(fields[2]);
        for (std::string option; options >> option;) {
            if (option != "-") {
                row.zint.push_back(option);
            }
        }
        row.zint.insert(row.zint.end(), {"-d", fields[3]});
        // The mask and the type are hexadecimal, with or without 0x; a field that doesn't start
        // with a number makes the conversion throw.
        row.mask = std::stoull(fields[4], nullptr, 16);
        row.resultName = fields[5];
        row.type = std::stoull(fields[6], nullptr, 16);
        row.value = UnescapeBytes(fields[7]);
        row.peerValue = UnescapeBytes(fields[8]);
        // Only module size, blur and seed come from the table; noise, quiet zone and orientation
        // keep their defaults.
        row.options.moduleSize = std::stoi(fields[9]);
        row.options.sigma = std::stod(fields[10]);
        row.options.seed = static_cast<unsigned>(std::stoul(fields[11]));
        cases.push_back(std::move(row));
    }
    return cases;
}

} // namespace Solvaren::Test
