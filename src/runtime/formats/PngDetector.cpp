/*
 * Recognises PNG data and describes it in both the DIB-style header and the extended descriptor.
 * PngBody checks the signature, reads IHDR, which must come first, looks up the colour type and
 * depth in kLayouts, then walks the chunks for a resolution. Reads follow file order, since each
 * chunk's position depends on the length of the one before.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

struct PngLayout {
    uint8_t colourType;
    uint8_t depth;
    uint8_t kind;     // descriptor byte 4
    uint16_t bits;    // 0: the depth
    uint8_t perPixel; // bytes per pixel of an unpadded row; 0: padded row of bits x width
    bool grey;
};

// These are the 15 pairs of colour type and depth that PNG allows; any other pair is rejected. For
// example, colour type 6 with depth 8 gives 32 bits and 4 bytes per pixel.
constexpr PngLayout kLayouts[] = {
    {0, 1, 2, 0, 0, true},    {0, 2, 2, 0, 0, true},    {0, 4, 2, 0, 0, true},     {0, 8, 2, 0, 0, true},
    {0, 16, 3, 16, 2, true},  {2, 8, 4, 24, 0, false},  {2, 16, 4, 48, 6, false},  {3, 1, 1, 0, 0, false},
    {3, 2, 1, 0, 0, false},   {3, 4, 1, 0, 0, false},   {3, 8, 1, 0, 0, false},    {4, 8, 18, 16, 2, true},
    {4, 16, 18, 32, 4, true}, {6, 8, 20, 32, 4, false}, {6, 16, 20, 64, 8, false},
};

int PngBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    if (!ReadMatches(context, "\x89PNG\r\n\x1a\n", 8)) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= kFoundFormat;
    header.biCompression = FourCC("PNG ");
    // IHDR always has 13 data bytes: two sizes of 4 and five single bytes, all consumed below
    // before the CRC is skipped.
    if (ProbeReadU32BE(context) != 13 || !ReadMatches(context, "IHDR", 4)) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.ExtendedDescriptor[0] = 0;
    area.ExtendedDescriptor[2] = 0;
    area.ExtendedDescriptor[3] = 1; // rows top-down
    SetDescriptorU64(area, kDescriptorExtra, 0);
    const uint32_t width = ProbeReadU32BE(context);
    header.biWidth = static_cast<int32_t>(width);
    SetDescriptorU32(area, kDescriptorWidth, width & 0xFFFF);
    const uint32_t height = ProbeReadU32BE(context);
    // Negative for top-down rows; the 64-bit negation keeps a large unsigned height from
    // overflowing before it is narrowed.
    header.biHeight = LowInt32(-int64_t{height});
    SetDescriptorU32(area, kDescriptorHeight, height & 0xFFFF);
    const uint8_t depth = ProbeReadByte(context);
    const uint8_t colourType = ProbeReadByte(context);
    ProbeSkip(context, 2); // compression and filter methods
    const uint8_t interlace = ProbeReadByte(context);

    const PngLayout* layout = nullptr;
    for (const PngLayout& row : kLayouts) {
        if (row.colourType == colourType && row.depth == depth) {
            layout = &row;
        }
    }
    if (layout == nullptr) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const uint32_t w = width & 0xFFFF;
    header.biBitCount = layout->bits != 0 ? layout->bits : depth;
    // Padded rows round up to four bytes: 10 pixels of 24 bits give (240 + 31) / 8 = 33, masked to
    // 32. With perPixel set there is no padding, so 10 pixels of 2 bytes give 20.
    const uint32_t rowSize = layout->perPixel != 0 ? layout->perPixel * w : ((w * header.biBitCount + 31) / 8) & ~3u;
    // The row size is a 16-bit signed quantity in the descriptor.
    SetDescriptorU32(area, kDescriptorRowSize,
                     static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rowSize & 0xFFFF))));
    area.ExtendedDescriptor[4] = layout->kind;
    if (layout->grey) {
        area.FormatProperties |= 0x1;
    }
    area.ExtendedDescriptor[5] = static_cast<uint8_t>(header.biBitCount);
    if (interlace != 0) {
        area.ExtendedDescriptor[1] = 2;
    }
    area.FoundInfo |= 0x40016;

    ProbeSkip(context, 4); // the CRC of IHDR
    for (;;) {
        const uint64_t length = ProbeReadU32BE(context);
        uint8_t type[4];
        ProbeReadBlock(context, type, sizeof type);
        if (zelMemCmp(type, "pHYs", 4) == 0) {
            const uint32_t x = ProbeReadU32BE(context);
            const uint32_t y = ProbeReadU32BE(context);
            // A unit byte of 0 means the two numbers give only the pixel shape, so they are not
            // stored as a resolution.
            if (ProbeReadByte(context) != 0) {
                header.biXPelsPerMeter = static_cast<int32_t>(x);
                header.biYPelsPerMeter = static_cast<int32_t>(y);
                area.FoundInfo |= 0x180;
            }
            return 1;
        }
        // PNG requires pHYs to come before the first IDAT, so nothing is lost by stopping here. An
        // image without it still succeeds.
        if (zelMemCmp(type, "IDAT", 4) == 0 || zelMemCmp(type, "IEND", 4) == 0) {
            return 1;
        }
        // The length covers only the chunk's data; the extra 4 bytes are its CRC.
        ProbeSkip(context, length + 4); // 64 bits: a huge length runs past the window, never backwards
    }
}

} // namespace

int PngDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, PngBody);
}
