#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <cstdint>
#include <string>
#include <vector>

// Grey test images of linear symbols: a module grid scaled up, blurred and made noisy with a fixed seed.
namespace Solvaren::Test {

struct GreyRenderOptions {
    int moduleSize = 3;    // pixels per module
    double sigma = 1.0;    // Gaussian blur, in pixels
    double noise = 0.05;   // width of the band of uniform noise added, as a share of the full grey range
    unsigned seed = 1;     // of the noise
    int quietModules = 12; // light modules added on every side
    bool turned = false;   // rotated by 180 degrees
    bool whiteOnBlack = false;
};

// An 8-bit image with top-down rows and the corners of its symbol's ink, in image order (1 top left, 2 top right,
// 3 bottom right, 4 bottom left; the right corners one pixel beyond the last ink column).
struct GreyImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> pixels;
    IntPoint p1, p2, p3, p4;
    bool whiteOnBlack = false;

    // A view as the reader context makes it: the polarity set when dark is ink (InkColor 0 or 1), clear for a
    // white-on-black image (InkColor 2).
    tagBITMAP View();
    // The same symbol in the other colours.
    GreyImage Twin() const;
    // A located, undecoded result framing the symbol: its four corners and nothing else.
    BarcodeResult Candidate() const;
};

// The value bytes of a result; empty without a value.
std::string ResultValue(const BarcodeResult& result);

// The module rows of a 1-bit DIB: '1' for the darker colour, '0' for the lighter one.
std::vector<std::string> DibModuleRows(const std::vector<uint8_t>& dib);

// Renders module rows ('1' ink): ink 10 %, paper 90 % of the grey range before blur and noise.
GreyImage RenderGreyModules(const std::vector<std::string>& rows, const GreyRenderOptions& options);

// zint (one pixel per module, no text) rendered grey; throws when zint fails.
GreyImage RenderGreyZint(const std::vector<std::string>& zintArgs, const std::string& name,
                         const GreyRenderOptions& options);

// An image placed on a page, by its top-left pixel.
struct PlacedGrey {
    GreyImage image;
    IntPoint at;
};

// A page of paper grey with the same band of noise (seeded) holding the images; parts beyond the page are cut.
// The corners of the result are those of the first image, moved with it.
GreyImage ComposeGreyPage(int width, int height, const std::vector<PlacedGrey>& images, unsigned seed,
                          double noise = 0.05);

// An 8-bit BMP file of the image in the fixture folder; returns its path.
std::string WriteGreyBmp(const GreyImage& image, const std::string& name);

// One row of tests/fixtures/grey_cases.tsv: a zint symbol, how to render it, and what it decodes to.
struct GreyCase {
    std::string name;
    std::vector<std::string> zint;
    uint64_t mask = 0;
    std::string resultName;
    uint64_t type = 0;
    std::string value;
    std::string peerValue;
    GreyRenderOptions options;
};

// The rows of tests/fixtures/grey_cases.tsv; throws when the table cannot be read or a row is malformed.
std::vector<GreyCase> ReadGreyCases();

} // namespace Solvaren::Test
