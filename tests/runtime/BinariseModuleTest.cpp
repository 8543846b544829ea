// The binarise module "zelx5420", run on the calling thread through the engine's request and straight
// through its request entry.
#include "core/ImageBitonal.h"
#include "core/ZoomBinarizeRequest.h"
#include "engine_modules/zelx5420Ssm.h"
#include "runtime/ModuleTestBlock.h"
#include "runtime/ZelParamBlock.h"
#include "support/DibTools.h"
#include "support/DirectModuleRuntime.h"
#include "support/GreyRender.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::DirectModuleRuntime;

// Pixels of a test image, true where dark; rows top to bottom.
using Grid = std::vector<std::vector<bool>>;

// Relies on DibModuleRows giving one string per image row. A character '1' becomes a dark pixel
// and any other character a light one, so "0110" turns into light, dark, dark, light.
Grid GridOfDib(const std::vector<uint8_t>& dib) {
    const std::vector<std::string> rows = Solvaren::Test::DibModuleRows(dib);
    Grid grid;
    for (const std::string& row : rows) {
        std::vector<bool> line;
        for (const char c : row) {
            line.push_back(c == '1');
        }
        grid.push_back(line);
    }
    return grid;
}

// Takes columns left to left + width - 1 out of each row and keeps the height. The iterators are
// not range checked, so left + width must not pass the end of any row: a crop of 33 pixels from
// column 9 needs a grid at least 42 wide.
Grid Crop(const Grid& grid, std::size_t left, std::size_t width) {
    Grid out;
    for (const auto& row : grid) {
        out.emplace_back(row.begin() + static_cast<std::ptrdiff_t>(left),
                         row.begin() + static_cast<std::ptrdiff_t>(left + width));
    }
    return out;
}

// One form of an image: header, palette and rows as Binarize takes them (masks after the header).
struct Form {
    // RunForm hands over a pointer to the inner header alone, so the three masks must stay
    // directly behind it in the same object for a reader that steps past the header to find them.
    DibHeaderWithMasks header{};
    std::vector<RgbQuad> palette;
    std::vector<uint8_t> rows;
};

// One way to store a two-colour image. The masks matter where compression is 3; the other entries
// leave them at 0 and are read with the default channel layout of their depth. MakeForm writes the
// dark and light values as they are, so they must fit the bit count.
struct FormKind {
    const char* name;
    int bits;
    uint32_t compression;
    uint32_t masks[3];
    // The pixel value of a dark and a light pixel (palette index or packed colour).
    uint32_t dark;
    uint32_t light;
    std::vector<RgbQuad> palette;
};

// All three channels of entry i hold i. As the luminance weights 77, 150 and 29 add up to 256, the
// luminance of index i is exactly i, and tests can treat an index as a grey level.
std::vector<RgbQuad> GreyPalette() {
    std::vector<RgbQuad> palette;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        palette.push_back({v, v, v, 0});
    }
    return palette;
}

// The quads are in the order blue, green, red. Entry 3 has luminance (150 * 16 + 29 * 96 + 128) /
// 256 = 20 and entry 9 has 237. The other 14 entries are mid grey, so a misread nibble would show
// up as 128 in grey output.
std::vector<RgbQuad> ColourPalette16() {
    std::vector<RgbQuad> palette(16, RgbQuad{128, 128, 128, 0});
    palette[3] = {0x60, 0x10, 0x00, 0}; // dark blue
    palette[9] = {0xC0, 0xF0, 0xF8, 0}; // pale yellow
    return palette;
}

// The order is part of the contract: the grey output test picks its forms by position in this
// list, so a new entry belongs at the end. In each form the dark colour has a luminance below 30
// and the light one of at least 230, which puts them on opposite sides of 128, the level used
// where an image has no contrast at all.
const std::vector<FormKind>& FormKinds() {
    static const std::vector<FormKind> kinds = {
        {"1 bit", 1, 0, {}, 0, 1, {{0, 0, 0, 0}, {255, 255, 255, 0}}},
        {"1 bit, dark second", 1, 0, {}, 1, 0, {{250, 250, 250, 0}, {20, 20, 20, 0}}},
        {"4 bits", 4, 0, {}, 3, 9, ColourPalette16()},
        {"8 bits", 8, 0, {}, 12, 230, GreyPalette()},
        {"16 bits 555", 16, 0, {}, 0x0421, 0x7BDE, {}},
        {"16 bits 565", 16, 3, {0xF800, 0x07E0, 0x001F}, 0x0841, 0xF7DE, {}},
        {"24 bits", 24, 0, {}, 0x102030, 0xE0F0D0, {}},
        {"32 bits", 32, 0, {}, 0x00081018, 0x00F0E0FF, {}},
        {"32 bits, masks", 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, 0x00100810, 0x00FFF0E0, {}},
    };
    // The list is a function static, so the reference stays valid for the rest of the run and the
    // palettes are built once.
    return kinds;
}

// Needs a grid with at least one row, because the width comes from the first one. Rows are stored
// in grid order although a positive height means bottom-up. The picture is therefore upside down,
// which does no harm, as GridOfResult also reads rows in stored order.
Form MakeForm(const Grid& grid, const FormKind& kind) {
    Form form;
    const int width = static_cast<int>(grid.front().size());
    const int height = static_cast<int>(grid.size());
    const auto stride = static_cast<std::size_t>(DibStride(kind.bits, width));
    DibInfoHeader& h = form.header.header;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(kind.bits);
    h.biCompression = kind.compression;
    // The colour count follows the palette, so it is 0 for the forms above 8 bits and RunForm then
    // passes no palette.
    h.biClrUsed = static_cast<uint32_t>(kind.palette.size());
    std::copy(std::begin(kind.masks), std::end(kind.masks), form.header.masks);
    form.palette = kind.palette;
    // The rows must start as zeros: the 1-bit and 4-bit cases below combine several pixels into
    // one byte with OR, and the padding up to the 4-byte stride is not written at all.
    form.rows.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = form.rows.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] ? kind.dark : kind.light;
            switch (kind.bits) {
            case 1:
                // The leftmost pixel takes the highest bit. Pixel 10, for example, goes to byte 1
                // with a shift of 7 - 2 = 5, which is bit 0x20.
                row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8));
                break;
            case 4:
                // An even pixel takes the high half of its byte and an odd one the low half, so
                // dark index 3 followed by light index 9 is stored as 0x39.
                row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? v << 4 : v);
                break;
            default:
                // Whole-byte pixels are stored lowest byte first. The 24-bit value 0x102030
                // becomes 30 20 10, that is blue 0x30, green 0x20 and red 0x10.
                for (int b = 0; b < kind.bits / 8; ++b) {
                    row[static_cast<std::size_t>(x) * static_cast<std::size_t>(kind.bits / 8) +
                        static_cast<std::size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
                }
                break;
            }
        }
    }
    return form;
}

// The dark pixels of a 1-bit result: 0 bits are dark.
Grid GridOfResult(const PackedDib& dib) {
    const DibInfoHeader& h = dib.header;
    // The rows follow the header and a palette of 4 bytes per colour. The offset comes from
    // biClrUsed, so a result that left this at 0 while carrying a palette would be read from the
    // wrong place.
    const auto* rows = reinterpret_cast<const uint8_t*>(&dib) + h.biSize + 4 * std::size_t{h.biClrUsed};
    const auto stride = static_cast<std::size_t>(DibStride(1, h.biWidth));
    // A negative height marks top-down storage and still counts the rows, hence the absolute
    // value. The order of the rows is kept as stored.
    Grid grid(static_cast<std::size_t>(std::abs(h.biHeight)), std::vector<bool>(static_cast<std::size_t>(h.biWidth)));
    for (std::size_t y = 0; y < grid.size(); ++y) {
        for (std::size_t x = 0; x < grid[y].size(); ++x) {
            grid[y][x] = (rows[y * stride + x / 8] & (0x80 >> (x % 8))) == 0;
        }
    }
    return grid;
}

// An empty palette is passed as a null pointer, since data() of an empty vector need not be null.
// The returned code is left to the caller to check, and the buffer should be read after
// kBinarizeDone.
int RunForm(const Form& form, int depth, DibBuffer* out) {
    return BinarizeDib(&form.header.header, form.palette.empty() ? nullptr : form.palette.data(), form.rows.data(),
                       depth, out, nullptr);
}

// Rendering the symbol runs zint, so the grid is made on the first call and kept for later ones.
const Grid& SymbolGrid() {
    static const Grid grid =
        GridOfDib(Solvaren::Test::ZintDib({"-b", "20", "-d", "Forms-17", "--height=12"}, "binarise_forms"));
    return grid;
}

// Compares the thresholded image of each form with the grid it was drawn from. Narrow crops may
// hold a single colour, and then no cell has an edge to take a threshold from; the forms' colours
// still fall on the right side of the fallback level 128.
TEST(BinariseModule, EveryDepthOfOneSymbolGivesTheSameBitonalImage) {
    DirectModuleRuntime runtime;
    const Grid& symbol = SymbolGrid();
    for (const FormKind& kind : FormKinds()) {
        // The whole symbol, and crops of every width from 1 to 33 pixels so that every row padding occurs.
        for (std::size_t width = 1; width <= 34; ++width) {
            // Width 34 is a marker for the uncropped symbol, not a crop of 34 pixels. Column 9 is
            // the start of the crops, so the symbol has to be at least 42 pixels wide.
            const Grid grid = width == 34 ? symbol : Crop(symbol, 9, width);
            SCOPED_TRACE(std::string(kind.name) + ", width " + std::to_string(grid.front().size()));
            DibBuffer out;
            ASSERT_EQ(RunForm(MakeForm(grid, kind), 1, &out), kBinarizeDone);
            const DibInfoHeader& h = out->header;
            EXPECT_EQ(h.biBitCount, 1);
            EXPECT_EQ(h.biClrUsed, 2u);
            EXPECT_EQ(h.biWidth, static_cast<int32_t>(grid.front().size()));
            EXPECT_EQ(h.biHeight, static_cast<int32_t>(grid.size()));
            const auto* palette = reinterpret_cast<const RgbQuad*>(reinterpret_cast<const uint8_t*>(out.get()) + 40);
            // The channels are promoted to int before they are added, so a sum of 0 proves that
            // all three are 0, and the sum 765 below proves that all three are 255. Entry 0 is
            // black and entry 1 white, which is why a 0 bit reads as dark.
            EXPECT_EQ(palette[0].red + palette[0].green + palette[0].blue, 0);
            EXPECT_EQ(palette[1].red + palette[1].green + palette[1].blue, 3 * 255);
            EXPECT_EQ(GridOfResult(*out), grid);
        }
    }
    // The module must not remain loaded after the run of conversions.
    EXPECT_EQ(runtime.Loaded(), 0u);
}

TEST(BinariseModule, GreyOutputIsLuminanceThroughThePalette) {
    DirectModuleRuntime runtime;
    // Two rows are enough to check the output stride as well as the values: the last dark pixel
    // sits in the second row.
    const Grid grid = {{true, false, true}, {false, false, true}};
    struct Row {
        const char* name;
        // A position in FormKinds(), so this table has to follow any change in the order there.
        std::size_t kind;
        uint8_t dark;
        uint8_t light;
    };
    // Luminance (77 R + 150 G + 29 B) / 256 of each form's two colours.
    const Row rows[] = {
        {"1 bit", 0, 0, 255},           {"1 bit, dark second", 1, 20, 250}, {"4 bits", 2, 20, 237},
        {"8 bits", 3, 12, 230},         {"16 bits 555", 4, 8, 247},         {"24 bits", 6, 29, 232},
        {"32 bits, masks", 8, 11, 237},
    };
    // The expected values are rounded, not cut off. The pale yellow of the 4-bit form sums to 77 *
    // 248 + 150 * 240 + 29 * 192 = 60664, or 236.97 in units of 256, and must come out as 237. In
    // the 555 form a channel of 30 out of 31 scales to 247.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DibBuffer out;
        ASSERT_EQ(RunForm(MakeForm(grid, FormKinds()[row.kind]), 8, &out), kBinarizeDone);
        const DibInfoHeader& h = out->header;
        ASSERT_EQ(h.biBitCount, 8);
        ASSERT_EQ(h.biClrUsed, 256u);
        const auto* bytes = reinterpret_cast<const uint8_t*>(out.get());
        // Samples entries 0, 85, 170 and 255 of the palette and checks blue and red, at byte
        // offsets 0 and 2, against the index: the output palette has to be a plain grey ramp for
        // the pixel bytes to be luminance.
        for (int i = 0; i < 256; i += 85) {
            EXPECT_EQ(bytes[40 + 4 * i], i);
            EXPECT_EQ(bytes[40 + 4 * i + 2], i);
        }
        // Pixels start after the 40-byte header and 256 palette entries of 4 bytes.
        const uint8_t* pixels = bytes + 40 + 1024;
        EXPECT_EQ(pixels[0], row.dark);
        EXPECT_EQ(pixels[1], row.light);
        // Three 8-bit pixels are padded to a stride of 4 bytes, so 4 + 2 is the third pixel of the
        // second row, which is dark in the grid.
        EXPECT_EQ(pixels[4 + 2], row.dark);
    }
}

// A block for the module's own entry with the mode and the output depth.
struct ModuleBlock : Solvaren::Test::ModuleTestBlock {
    // The mode and the depth are written at fixed offsets in the block, and this must happen
    // before request 1, which already judges both of them.
    ModuleBlock(const DibInfoHeader& header, uint32_t mode, uint32_t depth)
        : ModuleTestBlock("zelx5420", Solvaren::Modules::kZelx5420Ssm, Solvaren::Modules::kZelx5420SsmSize, 54010,
                          header) {
        block.Flags = 0x1000;
        PutWord(0x9B0, mode);
        PutWord(0x9B4, depth);
    }
};

// The defaults describe an uncompressed image with no stated colour count, so the tables below
// spell out just the fields that a case is about.
DibInfoHeader Header(int width, int height, int bits, uint32_t compression = 0, uint32_t colors = 0) {
    return Solvaren::Test::InfoHeader(width, height, bits, compression, colors);
}

// Each row spoils one property of an input that is otherwise acceptable, so a refusal can be put
// down to that property. A refused request 1 has three visible signs: the return value 2, the
// status -1201 and a module instance that is still null.
TEST(BinariseModule, InitialisationRefusesWhatItCannotRead) {
    DirectModuleRuntime runtime;
    struct Row {
        const char* name;
        DibInfoHeader header;
        uint32_t mode;
        uint32_t depth;
        bool masks;
    };
    const Row rows[] = {
        {"2 bits", Header(8, 8, 2), 3, 1, false},
        {"compression 1 (RLE8)", Header(8, 8, 8, 1), 3, 1, false},
        {"bit fields without masks", Header(8, 8, 16, 3), 3, 1, false},
        {"bit fields on 24 bits", Header(8, 8, 24, 3), 3, 1, true},
        {"more colours than 8 bits index", Header(8, 8, 8, 0, 257), 3, 1, false},
        {"width 0", Header(0, 8, 8), 3, 1, false},
        {"height 0", Header(8, 0, 8), 3, 1, false},
        {"two planes",
         [] {
             DibInfoHeader h = Header(8, 8, 8);
             h.biPlanes = 2;
             return h;
         }(),
         3, 1, false},
        {"output depth 4", Header(8, 8, 8), 3, 4, false},
        {"mode 0", Header(8, 8, 8), 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModuleBlock m(row.header, row.mode, row.depth);
        // The 24-bit case gets valid masks on purpose. Without them the refusal could come from
        // the missing masks instead of from bit fields at a depth that does not allow them.
        if (row.masks) {
            m.block.ColorTable[0] = 0xFF0000;
            m.block.ColorTable[1] = 0xFF00;
            m.block.ColorTable[2] = 0xFF;
        }
        EXPECT_EQ(runtime.Request(&m.block, 1), 2);
        EXPECT_EQ(Solvaren::Test::Field(m.block.Status), -1201);
        EXPECT_EQ(Solvaren::Test::Field(m.block.ModuleInstance), nullptr);
    }
    // Refused initialisations must not leave the module loaded either.
    EXPECT_EQ(runtime.Loaded(), 0u);
}

// Follows one instance through its requests: 1 sets it up and describes the output, 2 converts, 4
// ends it. The conversion takes the whole image in one call, so both rings must have room for all
// of it.
TEST(BinariseModule, DescribesItsOutputAtInitialisationAndNeedsWholeRings) {
    DirectModuleRuntime runtime;
    // A width of 13 gives padding on both sides: 39 bytes are padded to 40 in the input, and 2
    // bytes to 4 in the output. The negative height marks rows stored from the top.
    DibInfoHeader input = Header(13, -5, 24);
    input.biXPelsPerMeter = 2835;
    // Depth 0 is accepted here and yields a 1-bit output, as the checks on the header show.
    ModuleBlock m(input, 3, 0);
    ASSERT_EQ(runtime.Request(&m.block, 1), 1);
    EXPECT_NE(Solvaren::Test::Field(m.block.ModuleInstance), nullptr);
    const DibInfoHeader out = m.block.ImageHeader;
    EXPECT_EQ(out.biSize, 40u);
    EXPECT_EQ(out.biWidth, 13);
    EXPECT_EQ(out.biHeight, -5); // rows stay in input order
    EXPECT_EQ(out.biBitCount, 1);
    // Five rows of 4 bytes each.
    EXPECT_EQ(out.biSizeImage, 20u);
    EXPECT_EQ(out.biClrUsed, 2u);
    // The resolution must be carried over from the input header.
    EXPECT_EQ(out.biXPelsPerMeter, 2835);
    EXPECT_EQ(Solvaren::Test::Field(m.block.ColorTable[0]), 0u);
    EXPECT_EQ(Solvaren::Test::Field(m.block.ColorTable[1]), 0xFFFFFFu);

    // One byte short of the input, then of the output: refused, nothing written.
    std::vector<uint8_t> in(40 * 5, 0x80);
    // The filler 0xAA makes any write visible in the comparison after a refused request.
    std::vector<uint8_t> outRows(20, 0xAA);
    for (const bool shortInput : {true, false}) {
        SCOPED_TRACE(shortInput ? "input short" : "output short");
        m.block.InputStart = m.block.InputFront = in.data();
        // Rear marks the end of the data to be read. In the short input case it stops at 199 of
        // the 200 bytes that 5 rows of 40 need.
        m.block.InputRear = m.block.InputEnd = in.data() + in.size() - (shortInput ? 1 : 0);
        m.block.OutputStart = m.block.OutputFront = m.block.OutputRear = outRows.data();
        // The output ring is empty, with front and rear at its start, so End alone sets the room:
        // 20 bytes when it is enough and 19 when it is not.
        m.block.OutputEnd = outRows.data() + outRows.size() - (shortInput ? 0 : 1);
        EXPECT_EQ(runtime.Request(&m.block, 2), 2);
        EXPECT_EQ(Solvaren::Test::Field(m.block.Status), -1201);
        EXPECT_EQ(outRows, std::vector<uint8_t>(20, 0xAA));
    }
    // The last pass of the loop left a complete input and an output one byte too small, so
    // restoring the end pointer is all it takes. The same instance then succeeds, which shows that
    // a refusal for lack of room does not end it.
    m.block.OutputEnd = outRows.data() + outRows.size();
    ASSERT_EQ(runtime.Request(&m.block, 2), 1);
    // Success is reported through the pointers: the input front has moved past all that was
    // consumed and the output rear past all that was produced. The output front stays put, because
    // taking the data out is up to the caller.
    EXPECT_EQ(Solvaren::Test::Field(m.block.InputFront), in.data() + in.size());
    EXPECT_EQ(Solvaren::Test::Field(m.block.OutputRear), outRows.data() + outRows.size());
    EXPECT_EQ(Solvaren::Test::Field(m.block.OutputFront), outRows.data());
    // Ending the instance must also clear the pointer in the block, so that nothing is left
    // referring to it.
    ASSERT_EQ(runtime.Request(&m.block, 4), 1);
    EXPECT_EQ(Solvaren::Test::Field(m.block.ModuleInstance), nullptr);
}

// An 8-bit image as Binarize takes it: grey palette, rows bottom-up.
Form GreyForm(const Solvaren::Test::GreyImage& image) {
    // The image's stride is used for the DIB rows without conversion, so it must equal the DIB
    // stride for 8 bits at this width; FixedThreshold reads the rows with that stride.
    Form form;
    DibInfoHeader& h = form.header.header;
    h = Header(image.width, image.height, 8, 0, 256);
    form.palette = GreyPalette();
    form.rows.resize(static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Reverses the row order, because a positive height means that the bottom row comes first.
        // In an image of 3 rows, row 0 is copied to stored row 2.
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.stride, image.stride,
                    form.rows.begin() + static_cast<std::ptrdiff_t>(image.height - 1 - y) * image.stride);
    }
    return form;
}

// A 1-bit DIB of the image with every pixel below the level dark.
std::vector<uint8_t> FixedThreshold(const Form& grey, int level) {
    // Expects a positive height, as GreyForm sets it, and keeps the rows in the stored order.
    const DibInfoHeader& g = grey.header.header;
    const auto stride = static_cast<std::size_t>(DibStride(1, g.biWidth));
    std::vector<uint8_t> dib(40 + 8 + stride * static_cast<std::size_t>(g.biHeight), 0);
    DibInfoHeader h = Header(g.biWidth, g.biHeight, 1, 0, 2);
    std::memcpy(dib.data(), &h, sizeof h);
    const uint8_t white[4] = {255, 255, 255, 0};
    // Offset 44 is the second palette entry. The first one remains black from the zero fill, which
    // matches the bits: 0 stands for dark and gets set to 1 where the pixel is at or above the
    // level.
    std::memcpy(dib.data() + 44, white, 4);
    for (int y = 0; y < g.biHeight; ++y) {
        for (int x = 0; x < g.biWidth; ++x) {
            if (grey.rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(DibStride(8, g.biWidth)) +
                          static_cast<std::size_t>(x)] >= level) {
                dib[48 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return dib;
}

// Returns the path so that the call can be passed straight to the barcode reader. Each image needs
// its own name, as the files share one directory.
std::string WriteDib(const std::vector<uint8_t>& dib, const std::string& name) {
    const std::string path = Solvaren::Test::FixtureDir() + "/" + name + ".bmp";
    Solvaren::Test::WriteFileBytes(path, Solvaren::Test::BmpFileOf(dib));
    return path;
}

// The structure describes the header, while palette and rows lie behind it in the same memory. The
// full size therefore has to be worked out from the header fields; sizeof would cover too little.
std::vector<uint8_t> DibBytes(const PackedDib& dib) {
    const DibInfoHeader& h = dib.header;
    const std::size_t size =
        40 + 4 * std::size_t{h.biClrUsed} +
        static_cast<std::size_t>(DibStride(h.biBitCount, h.biWidth)) * static_cast<std::size_t>(std::abs(h.biHeight));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&dib);
    return {bytes, bytes + size};
}

// Runs the same unevenly lit symbol through the module and through a single fixed level, then
// gives both to the same barcode reader.
TEST(BinariseModule, AdaptiveThresholdKeepsASymbolUnderUnevenLight) {
    DirectModuleRuntime runtime;
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 3;
    options.sigma = 0.8;
    options.noise = 0.05;
    options.seed = 7;
    Solvaren::Test::GreyImage image =
        Solvaren::Test::RenderGreyZint({"-b", "20", "-d", "GRADIENT-42"}, "binarise_gradient", options);
    // Light from 30 % at the left edge to 100 % at the right.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint8_t& p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride) +
                                      static_cast<std::size_t>(x)];
            // A white pixel of 255 becomes 76 at the left edge and stays 255 at the right. It
            // reaches 128 where the factor is about 0.5, some 29 % of the way across, so a fixed
            // level of 128 turns everything left of that dark, bars and gaps alike. The division
            // needs an image wider than one pixel.
            p = static_cast<uint8_t>(p * (0.3 + 0.7 * x / (image.width - 1)));
        }
    }
    const Form grey = GreyForm(image);
    DibBuffer out;
    ASSERT_EQ(RunForm(grey, 1, &out), kBinarizeDone);
    EXPECT_EQ(Solvaren::Test::ZbarRaw(WriteDib(DibBytes(*out), "binarise_gradient_adaptive")), "GRADIENT-42");
    // The control: it shows that the shading really is too much for one level, without which the
    // success above would say little about the adaptive threshold.
    EXPECT_EQ(Solvaren::Test::ZbarRaw(WriteDib(FixedThreshold(grey, 128), "binarise_gradient_fixed")), "");
}

// The adaptive threshold worked out pixel by pixel and cell by cell, in the plainest form: each pixel's
// interpolated threshold in 1/65536 of a grey level, rows top to bottom.
std::vector<int> PlainLevels(const std::vector<uint8_t>& luma, int width, int height) {
    // A cell is a fortieth of the shorter side but at least 8 pixels: 333 x 257 gives 8, 560 x 530
    // gives 13. The counts below are rounded up, so 333 pixels make 42 columns, the last of them 5
    // pixels wide.
    const int size = std::max(8, std::min(width, height) / 40);
    const int columns = (width + size - 1) / size;
    const int rows = (height + size - 1) / size;
    const auto at = [&](int x, int y) { return int{luma[static_cast<std::size_t>(y) * width + x]}; };
    const auto cellIndex = [&](int cx, int cy) { return static_cast<std::size_t>(cy) * columns + cx; };
    // The value -1 marks a cell without a threshold yet. Real thresholds are 0 or more, so the
    // later tests for >= 0 tell the two apart.
    std::vector<int> threshold(static_cast<std::size_t>(columns) * rows, -1);
    std::vector<std::size_t> queue;
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < columns; ++cx) {
            // Splits the cell at its mean in two passes. The cell limits are cut at the image
            // edge, and since the number of cells is rounded up just enough, each cell holds at
            // least one pixel and the count is not 0.
            uint64_t sum = 0;
            uint64_t count = 0;
            for (int y = cy * size; y < std::min(height, (cy + 1) * size); ++y) {
                for (int x = cx * size; x < std::min(width, (cx + 1) * size); ++x) {
                    sum += static_cast<uint64_t>(at(x, y));
                    ++count;
                }
            }
            const uint64_t mean = sum / count;
            uint64_t lowSum = 0;
            uint64_t lowCount = 0;
            uint64_t highSum = 0;
            for (int y = cy * size; y < std::min(height, (cy + 1) * size); ++y) {
                for (int x = cx * size; x < std::min(width, (cx + 1) * size); ++x) {
                    const auto v = static_cast<uint64_t>(at(x, y));
                    (v < mean ? lowSum : highSum) += v;
                    lowCount += v < mean ? 1 : 0;
                }
            }
            // In a flat cell no pixel is below the mean, so lowCount is 0. This test keeps both
            // divisions below from dividing by zero.
            if (lowCount != 0 && lowCount != count) {
                const uint64_t low = lowSum / lowCount;
                const uint64_t high = highSum / (count - lowCount);
                // The two averages must be at least 32 apart for the cell to count as holding an
                // edge. Half 40 and half 200 gives a mean of 120 and the threshold (40 + 200 + 1)
                // / 2 = 120; noise between 120 and 143 cannot reach a distance of 32 and leaves
                // the cell open.
                if (high - low >= 32) {
                    threshold[cellIndex(cx, cy)] = static_cast<int>((low + high + 1) / 2);
                    queue.push_back(cellIndex(cx, cy));
                }
            }
        }
    }
    // With no edge in the whole image there is nothing to spread, so all cells get 128. The queue
    // stays empty and the next loop does nothing.
    if (queue.empty()) {
        std::fill(threshold.begin(), threshold.end(), 128);
    }
    // Spreads thresholds outwards from the cells with an edge, breadth first. The queue grows
    // while it is walked, so it is read by index; an iterator could be invalidated by push_back.
    // The order counts: a filled cell at once serves as a known neighbour for the next, so another
    // visiting order can give other values.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const int cy = static_cast<int>(queue[head]) / columns;
        const int cx = static_cast<int>(queue[head]) % columns;
        for (int ny = cy - 1; ny <= cy + 1; ++ny) {
            for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                if (ny < 0 || nx < 0 || ny >= rows || nx >= columns || threshold[cellIndex(nx, ny)] >= 0) {
                    continue;
                }
                int sum = 0;
                int known = 0;
                for (int ey = ny - 1; ey <= ny + 1; ++ey) {
                    for (int ex = nx - 1; ex <= nx + 1; ++ex) {
                        if (ey >= 0 && ex >= 0 && ey < rows && ex < columns && threshold[cellIndex(ex, ey)] >= 0) {
                            sum += threshold[cellIndex(ex, ey)];
                            ++known;
                        }
                    }
                }
                // The cell taken from the queue is itself a neighbour, so known is at least 1. The
                // average is rounded to nearest: neighbours of 100 and 121 give (221 + 1) / 2 =
                // 111.
                threshold[cellIndex(nx, ny)] = (sum + known / 2) / known;
                queue.push_back(cellIndex(nx, ny));
            }
        }
    }
    // The averages go to a second array, because writing them back would feed smoothed values into
    // the neighbours that come later.
    std::vector<int> smoothed(threshold.size());
    for (int cy = 0; cy < rows; ++cy) {
        for (int cx = 0; cx < columns; ++cx) {
            int sum = 0;
            int cells = 0;
            // The 3 x 3 window is cut at the border instead of being padded, and the divisor
            // follows: in a grid of at least 2 x 2 cells a corner averages 4 cells. By now no cell
            // holds -1, as the spreading reaches the whole grid.
            for (int ey = std::max(0, cy - 1); ey <= std::min(rows - 1, cy + 1); ++ey) {
                for (int ex = std::max(0, cx - 1); ex <= std::min(columns - 1, cx + 1); ++ex) {
                    sum += threshold[cellIndex(ex, ey)];
                    ++cells;
                }
            }
            smoothed[cellIndex(cx, cy)] = (sum + cells / 2) / cells;
        }
    }
    // The cell centre at or before a pixel and the next centre's weight in 1/256.
    const auto between = [size](int pixel, int cells) -> std::pair<int, int> {
        // Pixels up to the first centre use the first cell alone, with nothing to interpolate
        // towards. A single cell covers its whole direction in the same way.
        if (pixel <= size / 2 || cells == 1) {
            return {0, 0};
        }
        const int offset = pixel - size / 2;
        // From the last centre on, the last cell is used alone. The weight 0 also tells the caller
        // not to read the cell after it, which does not exist.
        if (offset / size >= cells - 1) {
            return {cells - 1, 0};
        }
        // With cells of 8, pixel 10 has an offset of 6 from the first centre and gets cell 0 with
        // weight 6 * 256 / 8 = 192 for cell 1. With cells of 13 the weight is cut off: offset 5
        // gives 98, not 98.46.
        return {offset / size, (offset % size) * 256 / size};
    };
    std::vector<int> levels(luma.size());
    for (int y = 0; y < height; ++y) {
        const auto [cy, wy] = between(y, rows);
        for (int x = 0; x < width; ++x) {
            const auto [cx, wx] = between(x, columns);
            // Interpolates vertically within one column of cells, giving a result in 1/256. The
            // lower cell is read only when its weight is not 0, which keeps the last row of cells
            // within the array.
            const auto rowLevel = [&](int column) {
                const int top = smoothed[cellIndex(column, cy)];
                const int bottom = wy != 0 ? smoothed[cellIndex(column, cy + 1)] : top;
                return top * (256 - wy) + bottom * wy;
            };
            const int left = rowLevel(cx);
            const int right = wx != 0 ? rowLevel(cx + 1) : left;
            // The two weights of each direction add up to 256, so the result is scaled by 65536
            // and nothing has been rounded since the weights. The largest possible value, 255 *
            // 65536, fits an int comfortably.
            levels[static_cast<std::size_t>(y) * width + x] = left * (256 - wx) + right * wx;
        }
    }
    return levels;
}

// The module's bits in the plain form: a pixel is dark below its level.
Grid PlainAdaptiveDark(const std::vector<uint8_t>& luma, int width, int height) {
    const std::vector<int> levels = PlainLevels(luma, width, height);
    Grid dark(static_cast<std::size_t>(height), std::vector<bool>(static_cast<std::size_t>(width)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // The luminance is raised to the scale of the levels, so the comparison is exact. At a
            // level of exactly 120 a pixel of 120 is light and 119 dark; at 120.5 the pixel of 120
            // is dark as well.
            dark[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = (int{luma[i]} << 16) < levels[i];
        }
    }
    return dark;
}

// Checks the module bit for bit against PlainAdaptiveDark, and through three encodings of the same
// luminance, so one expected grid serves all three.
TEST(BinariseModule, AdaptiveThresholdMatchesThePlainForm) {
    DirectModuleRuntime runtime;
    // Sizes across cell and byte boundaries, one cell to many; images of noise, of blocks with edges in some
    // cells only, low-contrast noise (no cell with an edge) and a ramp.
    const std::pair<int, int> sizes[] = {{1, 1},    {7, 3},   {9, 17},  {8, 8},     {33, 40},
                                         {100, 61}, {640, 9}, {9, 640}, {333, 257}, {517, 419}};
    // The seed is fixed and the sequence of this generator is laid down by the C++ standard, so a
    // failure comes back with the same pixels.
    std::mt19937 random(5420);
    for (const auto& [width, height] : sizes) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<uint8_t> luma(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Drawn for each pixel even when the pattern ignores it, so the amount of
                    // randomness used does not depend on the pattern.
                    const uint32_t r = random();
                    int v = 0;
                    switch (pattern) {
                    case 0:
                        v = static_cast<int>(r & 0xFF);
                        break;
                    case 1:
                        // Gives 30 to 50 in the dark blocks and 190 to 210 elsewhere. Cells within
                        // one block have too little contrast and must take their threshold from
                        // neighbours.
                        v = ((x / 13 + y / 11) % 5 == 0 ? 40 : 200) + static_cast<int>(r % 21) - 10;
                        break;
                    case 2:
                        // The values run from 120 to 143, a spread of 23 at most and so below the
                        // contrast of 32. This pattern exercises the fallback to 128.
                        v = 120 + static_cast<int>(r % 24);
                        break;
                    default:
                        // The lower limit of 1 avoids a division by zero for images one pixel
                        // wide.
                        v = (x * 255) / std::max(1, width - 1);
                        break;
                    }
                    luma[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(v);
                }
            }
            const Grid expected = PlainAdaptiveDark(luma, width, height);
            // The same luminance as an 8-bit grey ramp, an 8-bit reversed ramp and 24-bit grey.
            for (int form = 0; form < 3; ++form) {
                SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", pattern " +
                             std::to_string(pattern) + ", form " + std::to_string(form));
                Form input;
                const int bits = form == 2 ? 24 : 8;
                const auto stride = static_cast<std::size_t>(DibStride(bits, width));
                input.header.header = Header(width, height, bits, 0, bits == 8 ? 256 : 0);
                if (bits == 8) {
                    input.palette = GreyPalette();
                    if (form == 1) {
                        // Reversed, entry 255 - v holds grey v, and the pixels are stored as 255 -
                        // v to match. A module that took the index for the luminance would fail on
                        // this form.
                        std::reverse(input.palette.begin(), input.palette.end());
                    }
                }
                input.rows.assign(stride * static_cast<std::size_t>(height), 0);
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const uint8_t v = luma[static_cast<std::size_t>(y) * width + x];
                        uint8_t* pixel = input.rows.data() + static_cast<std::size_t>(y) * stride +
                                         static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
                        if (bits == 24) {
                            // Equal channels give back v exactly, since the weights add up to 256
                            // and the rounding term of 128 is lost in the shift.
                            pixel[0] = pixel[1] = pixel[2] = v;
                        } else {
                            pixel[0] = form == 1 ? static_cast<uint8_t>(255 - v) : v;
                        }
                    }
                }
                DibBuffer out;
                ASSERT_EQ(RunForm(input, 1, &out), kBinarizeDone);
                // Rows in stored order on both sides; the padding bits of each row stay 0.
                EXPECT_EQ(GridOfResult(*out), expected);
                const auto* rows = reinterpret_cast<const uint8_t*>(out.get()) + 40 + 8;
                const auto outStride = static_cast<std::size_t>(DibStride(1, width));
                for (int y = 0; y < height; ++y) {
                    // Covers the unused bits of the last pixel byte and the padding bytes behind
                    // it. A width of 9 has a stride of 4 bytes, so bits 9 to 31 are checked.
                    for (std::size_t x = static_cast<std::size_t>(width); x < outStride * 8; ++x) {
                        ASSERT_EQ(rows[static_cast<std::size_t>(y) * outStride + x / 8] & (0x80 >> (x % 8)), 0);
                    }
                }
            }
        }
    }
}

// Luminance of a pixel value of a form: through the palette (indices past it are black), or from the colour
// channels scaled to 0..255 by the masks.
struct DepthForm {
    const char* name;
    int bits;
    uint32_t compression;
    // Read only when the compression is 3; for the other forms the test fills in the default masks
    // of the depth.
    uint32_t masks[3];
    // The value 256 also selects a grey ramp in place of random colours.
    uint32_t colors; // palette entries for up to 8 bits (0: the full palette), random colours
};

// Where two grids first differ, or "" where they are equal.
std::string FirstDifference(const Grid& a, const Grid& b) {
    // A height mismatch is reported first, so the loop below can index both grids with the same
    // row. The position keeps a failure readable for images of several million pixels.
    if (a.size() != b.size()) {
        return "heights " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    }
    for (std::size_t y = 0; y < a.size(); ++y) {
        if (a[y] != b[y]) {
            const auto at = std::mismatch(a[y].begin(), a[y].end(), b[y].begin(), b[y].end());
            return "row " + std::to_string(y) + ", column " + std::to_string(at.first - a[y].begin());
        }
    }
    return "";
}

// Adding 128 before the shift rounds to nearest. The weights total 256, so white gives (255 * 256
// + 128) >> 8 = 255 and the result fits a byte.
uint8_t Luma(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
}

// Brings a channel of any width to 0..255, rounded to nearest: 30 in a 5-bit channel gives (30 *
// 255 + 15) / 31 = 247. The mask must not be 0, which would mean a shift by 32 and a division by
// zero, and its bits must be adjacent. The product is taken in 64 bits because a wide mask would
// overflow 32.
uint32_t Scaled(uint32_t pixel, uint32_t mask) {
    const int shift = std::countr_zero(mask);
    const uint32_t largest = mask >> shift;
    return static_cast<uint32_t>((uint64_t{(pixel & mask) >> shift} * 255 + largest / 2) / largest);
}

// Builds the pixel data and its luminance side by side, so the expected grid comes from Luma and
// Scaled and not from the module's own conversion.
TEST(BinariseModule, EveryDepthThresholdsItsLuminanceAsThePlainFormDoes) {
    DirectModuleRuntime runtime;
    const DepthForm forms[] = {
        {"1 bit", 1, 0, {}, 0},
        {"4 bits, 11 colours", 4, 0, {}, 11},
        {"8 bits, grey ramp", 8, 0, {}, 256},
        {"8 bits, 200 colours", 8, 0, {}, 200},
        {"16 bits 555", 16, 0, {}, 0},
        {"16 bits 565", 16, 3, {0xF800, 0x07E0, 0x001F}, 0},
        {"16 bits, uneven masks", 16, 3, {0x0007, 0x01F8, 0xFE00}, 0},
        {"24 bits", 24, 0, {}, 0},
        {"32 bits", 32, 0, {}, 0},
        {"32 bits, 10-bit masks", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 0},
    };
    struct Size {
        int width;
        int height;
        // Where this is false, just the 8-bit grey ramp is run, which keeps the very large images
        // affordable.
        bool allForms;
        int patterns;
    };
    // One pixel, one row or column, widths and heights off the byte and vector multiples, cells cut by the
    // image edge, the largest side, and cells taller than one chunk of rows summed at a time.
    const Size sizes[] = {{1, 1, true, 3},      {1, 37, true, 3},     {37, 1, true, 3},      {13, 7, true, 3},
                          {31, 17, true, 3},    {71, 66, true, 3},    {129, 95, true, 3},    {401, 333, true, 3},
                          {65535, 2, false, 3}, {3, 65535, false, 3}, {2600, 2650, false, 1}};
    std::mt19937 random(54201);
    for (const Size& size : sizes) {
        for (int pattern = 0; pattern < size.patterns; ++pattern) {
            for (const DepthForm& form : forms) {
                if (!size.allForms && form.colors != 256) {
                    continue;
                }
                SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + ", pattern " + std::to_string(pattern));
                // Also goes into the header as the colour count. A form with 0 gets the full
                // palette of its depth, so 1 bit has 2 entries and 8 bits would have 256.
                const uint32_t colors = form.bits <= 8 ? (form.colors != 0 ? form.colors : 1u << form.bits) : 0;
                Form input;
                input.header.header = Header(size.width, size.height, form.bits, form.compression, colors);
                std::copy(std::begin(form.masks), std::end(form.masks), input.header.masks);
                for (uint32_t i = 0; i < colors; ++i) {
                    const auto v = static_cast<uint8_t>(i);
                    // The three random() calls stand in a braced list, which C++ evaluates from
                    // left to right, so the colours are the same with any compiler.
                    input.palette.push_back(form.colors == 256 ? RgbQuad{v, v, v, 0}
                                                               : RgbQuad{static_cast<uint8_t>(random()),
                                                                         static_cast<uint8_t>(random()),
                                                                         static_cast<uint8_t>(random()), 0});
                }
                // Uncompressed pixels have a fixed layout: 5 bits per channel at 16 bits and a
                // byte per channel at 24 and 32 bits, with red highest. For palette forms these
                // masks go unused.
                const uint32_t masks[3] = {form.compression == 3 ? form.masks[0]
                                           : form.bits == 16     ? 0x7C00u
                                                                 : 0xFF0000u,
                                           form.compression == 3 ? form.masks[1]
                                           : form.bits == 16     ? 0x03E0u
                                                                 : 0xFF00u,
                                           form.compression == 3 ? form.masks[2]
                                           : form.bits == 16     ? 0x001Fu
                                                                 : 0xFFu};
                const auto stride = static_cast<std::size_t>(DibStride(form.bits, size.width));
                input.rows.assign(stride * static_cast<std::size_t>(size.height), 0);
                std::vector<uint8_t> luma(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
                // Pattern 0: noise over every value; 1: dark blocks on light with a little noise, so that only
                // some cells hold an edge; 2: one flat value.
                const uint32_t flat = random();
                for (int y = 0; y < size.height; ++y) {
                    uint8_t* row = input.rows.data() + static_cast<std::size_t>(y) * stride;
                    for (int x = 0; x < size.width; ++x) {
                        const uint32_t r = random();
                        const bool dark = (x / 13 + y / 11) % 5 == 0;
                        // The XOR with three low bits per byte changes a channel by at most 7, so
                        // dark channels stay within 0x10 to 0x17 and light ones within 0xE0 to
                        // 0xE7.
                        uint32_t value = pattern == 0   ? r
                                         : pattern == 2 ? flat
                                                        : (dark ? 0x101010u : 0xE0E0E0u) ^ (r & 0x070707u);
                        uint8_t l = 0;
                        if (form.bits <= 8) {
                            value = pattern == 1 ? (dark ? 1u : 7u) + (r & 1u) : value;
                            // Cuts the random value to the bits of one pixel, so the shift below
                            // cannot spill into a neighbour.
                            value &= (1u << form.bits) - 1;
                            // Counts from the high end of the byte. At 4 bits pixel 0 is shifted
                            // by 4 and pixel 1 by 0; at 1 bit pixel 9 is shifted by 6.
                            const auto shift = static_cast<unsigned>(8 - form.bits - (x * form.bits) % 8);
                            row[static_cast<std::size_t>(x) * form.bits / 8] |= static_cast<uint8_t>(value << shift);
                            // Noise can produce indices beyond a short palette: with 11 colours,
                            // 11 to 15 have no entry and count as black.
                            l = value < colors ? Luma(input.palette[value].red, input.palette[value].green,
                                                      input.palette[value].blue)
                                               : 0;
                        } else {
                            // The byte-wise colours above do not suit channels of 5, 6 or 10 bits,
                            // so dark and light are made from the masks. Dark keeps random red
                            // bits except the highest one: 0x7C00 & 0x3E00 leaves 0x3C00, at most
                            // 15 of 31 and a luminance of at most 37. Light starts with all
                            // channels full and has at most two bits flipped.
                            if (pattern == 1 && form.bits != 24) {
                                value = dark ? (r & masks[0] & (masks[0] >> 1))
                                             : (masks[0] | masks[1] | masks[2]) ^ (r & 0x1010);
                            }
                            for (int b = 0; b < form.bits / 8; ++b) {
                                row[static_cast<std::size_t>(x) * static_cast<std::size_t>(form.bits / 8) +
                                    static_cast<std::size_t>(b)] = static_cast<uint8_t>(value >> (8 * b));
                            }
                            // Only the bits that were stored may count towards the expected
                            // luminance; the random value has 32. At 32 bits without masks the
                            // highest byte holds noise, which has to be ignored.
                            const uint32_t pixel = form.bits == 16   ? value & 0xFFFFu
                                                   : form.bits == 24 ? value & 0xFFFFFFu
                                                                     : value;
                            l = Luma(Scaled(pixel, masks[0]), Scaled(pixel, masks[1]), Scaled(pixel, masks[2]));
                        }
                        luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) +
                             static_cast<std::size_t>(x)] = l;
                    }
                }
                DibBuffer out;
                ASSERT_EQ(RunForm(input, 1, &out), kBinarizeDone);
                // Stops at the first mismatch, because later forms would mostly repeat the same
                // fault at great cost.
                ASSERT_EQ(FirstDifference(GridOfResult(*out), PlainAdaptiveDark(luma, size.width, size.height)), "");
            }
        }
    }
}

// Pixels whose luminance sits exactly at their level rounded up or one below, where the rounding of the
// interpolation decides: a cell's thresholds depend only on its values, not their places, so the values drawn
// for each cell are placed where the plain form's levels ask for them.
TEST(BinariseModule, PixelsAtTheirRoundedLevelsMatchThePlainForm) {
    DirectModuleRuntime runtime;
    // Cells of 8 pixels and of sizes that do not divide 256, whose weights are not all multiples of a power
    // of two and whose levels come closest above whole grey levels.
    const std::pair<int, int> sizes[] = {{203, 157}, {97, 517}, {560, 530}, {1000, 411}, {440, 923}};
    std::mt19937 random(54202);
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // Must be the same formula as in PlainLevels. Values are moved about within a cell below,
        // and with other cell borders they would cross from one cell to another and change the
        // thresholds.
        const int size = std::max(8, std::min(width, height) / 40);
        const auto index = [width](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
        // Each cell: a quarter dark, a quarter light and the rest around the middle, with its own contrast.
        std::vector<uint8_t> luma(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int top = 0; top < height; top += size) {
            for (int left = 0; left < width; left += size) {
                // Dark values end up between 20 and 87, the middle ones between 100 and 155 and
                // the light ones between 170 and 247. The spread gives each cell many different
                // values to choose from when its pixels are placed.
                const int low = 20 + static_cast<int>(random() % 60);
                const int high = 170 + static_cast<int>(random() % 70);
                for (int y = top; y < std::min(height, top + size); ++y) {
                    for (int x = left; x < std::min(width, left + size); ++x) {
                        const uint32_t r = random();
                        const int v = r % 4 == 0   ? low + static_cast<int>(r >> 8) % 9
                                      : r % 4 == 1 ? high + static_cast<int>(r >> 8) % 9
                                                   : 100 + static_cast<int>(r >> 8) % 56;
                        luma[index(x, y)] = static_cast<uint8_t>(v);
                    }
                }
            }
        }
        // Worked out before the pixels are moved and used as the target of the move. This holds
        // because a threshold depends on the sums and counts of its cell, which a new order leaves
        // unchanged.
        const std::vector<int> levels = PlainLevels(luma, width, height);
        // Within each cell, give every pixel in turn its level rounded up or the value one below, while the cell
        // still holds one, and the leftover values to the rest.
        int ties = 0;
        for (int top = 0; top < height; top += size) {
            for (int left = 0; left < width; left += size) {
                // Counts how often the cell holds each value. Taking values from this stock, not
                // inventing them, is what keeps the cell's thresholds fixed.
                std::array<int, 256> held{};
                std::vector<std::size_t> open;
                for (int y = top; y < std::min(height, top + size); ++y) {
                    for (int x = left; x < std::min(width, left + size); ++x) {
                        ++held[luma[index(x, y)]];
                    }
                }
                for (int y = top; y < std::min(height, top + size); ++y) {
                    for (int x = left; x < std::min(width, left + size); ++x) {
                        // Adding 65535 rounds the level up to a whole grey level, and a
                        // checkerboard takes 1 off every other pixel. At a level of 120.25 the
                        // wanted values are 121, which is light, and 120, which is dark: the two
                        // nearest values on either side.
                        const int want = (levels[index(x, y)] + 65535) / 65536 - (x + y) % 2;
                        if (want >= 0 && held[static_cast<std::size_t>(want)] > 0) {
                            --held[static_cast<std::size_t>(want)];
                            luma[index(x, y)] = static_cast<uint8_t>(want);
                            // Counts only levels with a fraction, since at a whole level no
                            // rounding is involved.
                            ties += levels[index(x, y)] % 65536 != 0 ? 1 : 0;
                        } else {
                            open.push_back(index(x, y));
                        }
                    }
                }
                // Each placed pixel took one value from the stock, so the values left over are
                // exactly as many as the open places and next ends at the size of the list.
                std::size_t next = 0;
                for (int v = 0; v < 256; ++v) {
                    for (; held[static_cast<std::size_t>(v)] > 0; --held[static_cast<std::size_t>(v)]) {
                        luma[open[next++]] = static_cast<uint8_t>(v);
                    }
                }
            }
        }
        // Confirms that the move changed no threshold. If it had, the pixels would no longer sit
        // at their levels and the comparison below would lose its point.
        ASSERT_EQ(PlainLevels(luma, width, height), levels);
        // Asks for fractional ties on more than 2 % of the pixels, for example more than 637 at
        // 203 x 157, so the test cannot pass without having met the case it is for.
        EXPECT_GT(ties, width * height / 50);
        Form input;
        input.header.header = Header(width, height, 8, 0, 256);
        input.palette = GreyPalette();
        const auto stride = static_cast<std::size_t>(DibStride(8, width));
        input.rows.assign(stride * static_cast<std::size_t>(height), 0);
        for (int y = 0; y < height; ++y) {
            // Copies the pixels of a row without padding, as luma has none while the DIB rows do.
            // The rows keep their order, matching the stored order that GridOfResult reads.
            std::copy_n(luma.begin() + static_cast<std::ptrdiff_t>(index(0, y)), width,
                        input.rows.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * stride));
        }
        DibBuffer out;
        ASSERT_EQ(RunForm(input, 1, &out), kBinarizeDone);
        EXPECT_EQ(FirstDifference(GridOfResult(*out), PlainAdaptiveDark(luma, width, height)), "");
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
