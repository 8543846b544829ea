// The zoom module "zelx8820", run on the calling thread through the engine's zoom and through its own entry.
#include "core/ImageBitonal.h"
#include "core/ImageFactory.h"
#include "engine_modules/zelx8820Ssm.h"
#include "runtime/ModuleTestBlock.h"
#include "runtime/ZelParamBlock.h"
#include "support/DibTools.h"
#include "support/DirectModuleRuntime.h"
#include "support/ZintRunner.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::Test::DirectModuleRuntime;

// Packed 1-bit rows of text rows: '#' dark (0 bits), anything else light; rows padded to 4 bytes.
std::vector<uint8_t> PackRows(const std::vector<std::string>& rows, bool darkIsOne = false) {
    // Needs at least one row, and no row may be longer than the first, because the first alone
    // sets the stride. A row of 4 pixels takes 4 bytes after padding.
    const auto stride = static_cast<std::size_t>(DibStride(1, static_cast<int64_t>(rows.front().size())));
    std::vector<uint8_t> packed(stride * rows.size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            // By default the light pixels set bits; with darkIsOne the dark ones do. Padding stays
            // 0 either way.
            if ((rows[y][x] == '#') == darkIsOne) {
                // The leftmost pixel is the highest bit of its byte: x = 0 sets 0x80 in byte 0,
                // and x = 9 sets 0x40 in byte 1.
                packed[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return packed;
}

std::unique_ptr<ImageBitonal> ImageOfRows(const std::vector<std::string>& rows) {
    const std::vector<uint8_t> packed = PackRows(rows);
    // Entry 0 is black and entry 1 white, which matches the default of PackRows, where dark pixels
    // are 0 bits.
    const RgbQuad palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const auto width = static_cast<long>(rows.front().size());
    // The height goes in before the width.
    return Solvaren::ImageFactory::CreateBitonalFromPixels(
        static_cast<long>(rows.size()), width, static_cast<long>(DibStride(1, width)), 1, packed.data(), 2, palette);
}

// The reverse of ImageOfRows, so that expected images can be written as text. ReadRow fills one
// byte per pixel, and 0 counts as dark.
std::vector<std::string> RowsOfImage(const ImageBitonal& image) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.Height(); ++y) {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(image.Width()));
        image.ReadRow(0, y, pixels.data(), image.Width());
        std::string row;
        for (const uint8_t p : pixels) {
            row += p == 0 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ZoomModule, DarkWhenHalfOrMoreOfTheSourceAreaIs) {
    DirectModuleRuntime runtime;
    struct Row {
        const char* name;
        std::vector<std::string> source;
        double scale;
        bool halfIsDark; // option 0x80
        std::vector<std::string> expected;
    };
    // Each expected pixel follows from the dark share of the source area it covers. From 4 columns
    // to 3, each output column covers 4/3 source columns. The first takes one dark column and a
    // third of a light one, 3/4 dark; the middle one takes two thirds of a light and two thirds of
    // a dark column, exactly half; the last is 1/4 dark. So option 0x80 decides the middle column
    // alone, and without it a pixel needs more than half.
    const Row rows[] = {
        {"half dark, 0x80", {"#.", "#."}, 1.0 / 2, true, {"#"}},
        {"quarter dark, 0x80", {"#.", ".."}, 1.0 / 2, true, {"."}},
        {"half dark, without 0x80", {"#.", "#."}, 1.0 / 2, false, {"."}},
        {"three quarters dark", {"#.", "##"}, 1.0 / 2, false, {"#"}},
        {"one ninth dark", {"#..", "...", "..."}, 1.0 / 3, true, {"."}},
        // 4 x 3 to 3 x 2: the middle column covers a third of each of two pixels and exactly half is dark.
        {"thirds of pixels, 0x80", {"#.#.", "#.#.", "#.#."}, 0.75, true, {"##.", "##."}},
        {"thirds of pixels, without 0x80", {"#.#.", "#.#.", "#.#."}, 0.75, false, {"#..", "#.."}},
        {"doubled", {"#.", ".#"}, 2.0, false, {"##..", "##..", "..##", "..##"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto image = ImageOfRows(row.source);
        ASSERT_NE(image, nullptr);
        const auto zoomed = image->ZoomImage(row.halfIsDark, false, row.scale);
        ASSERT_NE(zoomed, nullptr);
        EXPECT_EQ(RowsOfImage(*zoomed), row.expected);
        // Option 0x200 changes nothing.
        const auto second = image->ZoomImage(row.halfIsDark, true, row.scale);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(RowsOfImage(*second), row.expected);
    }
    // After all the zooms no module may remain loaded, and every attach must have had its detach.
    EXPECT_EQ(runtime.Loaded(), 0u);
    EXPECT_EQ(runtime.Attaches(), runtime.Detaches());
}

TEST(ZoomModule, HalvesToTruncatedSizesWithThePaletteKept) {
    DirectModuleRuntime runtime;
    // The left 50 columns dark: output column 24 covers source 48.48 to 50.5, three quarters dark; 25 none.
    const std::vector<std::string> rows(51, std::string(50, '#') + std::string(51, '.'));
    const auto image = ImageOfRows(rows);
    const auto zoomed = image->ZoomImage(true, false, 0.5);
    ASSERT_NE(zoomed, nullptr);
    // 101 and 51 halve to 50.5 and 25.5, and the fractions are dropped. Each output column then
    // covers 101 / 50 = 2.02 source columns, not 2, which is why column 24 begins at 48.48.
    EXPECT_EQ(zoomed->Width(), 50);
    EXPECT_EQ(zoomed->Height(), 25);
    // Both palette entries must be carried over with their colours, not just the pixels.
    EXPECT_EQ(zoomed->Header()->biClrUsed, 2u);
    EXPECT_EQ(zoomed->Palette()[0].red, 0);
    EXPECT_EQ(zoomed->Palette()[1].red, 255);
    EXPECT_EQ(RowsOfImage(*zoomed), std::vector<std::string>(25, std::string(25, '#') + std::string(25, '.')));
}

// A block for the module's own entry: a two-colour image (0 bits black), its new size and option 0x80.
struct ModuleBlock : Solvaren::Test::ModuleTestBlock {
    // Fills what the module's own entry reads: the palette, the option word at 0x990, and the new
    // width and height at 0x998 and 0x99C. The sizes are signed and are stored as their 32-bit
    // pattern, so a test can pass 0 or -1.
    ModuleBlock(int width, int height, int bits, int32_t newWidth, int32_t newHeight)
        : ModuleTestBlock("zelx8820", Solvaren::Modules::kZelx8820Ssm, Solvaren::Modules::kZelx8820SsmSize, 88010,
                          Solvaren::Test::InfoHeader(width, height, bits, 0, 2)) {
        block.ColorTable[0] = 0;
        block.ColorTable[1] = 0xFFFFFF;
        PutWord(0x990, 0x80);
        PutWord(0x998, static_cast<uint32_t>(newWidth));
        PutWord(0x99C, static_cast<uint32_t>(newHeight));
    }
};

TEST(ZoomModule, TheDarkerPaletteEntryMarksDarkPixels) {
    DirectModuleRuntime runtime;
    // 1 bits dark: the palette says so.
    std::vector<uint8_t> in = PackRows({"##..", "##.."}, true);
    std::vector<uint8_t> out(4, 0xAA);
    ModuleBlock m(4, 2, 1, 2, 1);
    // Replaces the black and white set by the constructor, and must happen before the first
    // request. Now entry 1 is the darker one, though not pure black.
    m.block.ColorTable[0] = 0xFFFFFF;
    m.block.ColorTable[1] = 0x101010;
    m.Windows(in, out, out.size());
    // The requests go in the order 1, 2, 4. The refusal test below shows that 1 rejects a bad
    // depth or size, that 2 needs the output space, and that 4 still succeeds after a failed 2.
    ASSERT_EQ(runtime.Request(&m.block, 1), 1);
    ASSERT_EQ(runtime.Request(&m.block, 2), 1);
    ASSERT_EQ(runtime.Request(&m.block, 4), 1);
    // The left 2 x 2 source pixels are dark and the right ones light, so the two output pixels are
    // the bits 1 and 0, making 0x80. The 0xAA filling must be gone from the padding too.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x80, 0, 0, 0}));
    // The rear of the output ends up just behind the one row of 4 bytes that was written.
    EXPECT_EQ(Solvaren::Test::Field(m.block.OutputRear), out.data() + 4);
}

TEST(ZoomModule, RefusesOtherDepthsSizesAndShortRings) {
    DirectModuleRuntime runtime;
    struct Row {
        const char* name;
        int bits;
        int32_t newWidth;
        int32_t newHeight;
        std::size_t outSize;
        int failingRequest;
    };
    // A new width of 2 gives rows of 4 bytes, so two rows need 8 bytes and 7 is one too few. The
    // other rows already fail at request 1, before any output is asked for.
    const Row rows[] = {
        {"4 bits", 4, 2, 2, 8, 1},
        {"new width 0", 1, 0, 2, 8, 1},
        {"new height -1", 1, 2, -1, 8, 1},
        {"output one byte short", 1, 2, 2, 7, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> in(16, 0);
        std::vector<uint8_t> out(8, 0xAA);
        ModuleBlock m(4, 4, row.bits, row.newWidth, row.newHeight);
        m.Windows(in, out, row.outSize);
        int result = runtime.Request(&m.block, 1);
        if (row.failingRequest == 2) {
            ASSERT_EQ(result, 1);
            result = runtime.Request(&m.block, 2);
            // Sent after the failure as well, because request 1 succeeded and the module would
            // otherwise stay loaded for the check at the end.
            EXPECT_EQ(runtime.Request(&m.block, 4), 1);
        }
        EXPECT_EQ(result, 2);
        EXPECT_EQ(Solvaren::Test::Field(m.block.Status), -1201);
        // A refused zoom leaves the output as it was, including in the short case, where the first
        // row alone would have fitted.
        EXPECT_EQ(out, std::vector<uint8_t>(8, 0xAA));
    }
    EXPECT_EQ(runtime.Loaded(), 0u);
}

TEST(ZoomModule, HalvedZintSymbolsStillRead) {
    DirectModuleRuntime runtime;
    struct Row {
        const char* name;
        std::vector<std::string> zint;
        std::string text;
    };
    // For EAN-13 the input has 12 digits and zint appends the check digit: 30 + 3 * 20 = 90 is a
    // multiple of ten, so the digit is 0 and 13 digits are read back.
    const Row rows[] = {
        {"Code 128", {"-b", "20", "--scale=4", "-d", "HALVED-128"}, "HALVED-128"},
        {"EAN-13", {"-b", "13", "--scale=4", "-d", "501234567890"}, "5012345678900"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(row.zint, std::string("zoom_") + row.name[0]);
        const auto image = Solvaren::ImageFactory::CreateBitonalFromPackedDib(
            reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
        ASSERT_NE(image, nullptr);
        const auto halved = image->ZoomImage(true, false, 0.5);
        ASSERT_NE(halved, nullptr);
        // Integer division matches the dropping of fractions in the zoom.
        EXPECT_EQ(halved->Width(), image->Width() / 2);
        const DibBuffer copy = halved->GetDibCopy();
        ASSERT_NE(copy, nullptr);
        const auto* bytes = reinterpret_cast<const uint8_t*>(copy.get());
        // The copy is a plain pointer without a length, so the size is worked out here: 40 bytes
        // of header, two palette entries of 4 bytes each, then the rows. The 48 is right only for
        // a two-entry palette.
        const std::vector<uint8_t> halvedDib(
            bytes,
            bytes + 48 + static_cast<std::size_t>(halved->Stride()) * static_cast<std::size_t>(halved->Height()));
        // The first letter of the row's name tells the files apart, C and E here, so a further row
        // needs a different first letter to avoid overwriting one.
        const std::string path = Solvaren::Test::FixtureDir() + "/zoom_halved_" + std::string(1, row.name[0]) + ".bmp";
        Solvaren::Test::WriteFileBytes(path, Solvaren::Test::BmpFileOf(halvedDib));
        EXPECT_EQ(Solvaren::Test::ZbarRaw(path), row.text);
    }
}

}} // namespace
