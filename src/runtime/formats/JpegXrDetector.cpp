/*
 * Probes a JPEG XR file by walking its image directory, a little-endian table of 12-byte entries
 * like that of TIFF. JpegXrBody checks the signature and version, then lets each known tag fill
 * its part of the header, with the pixel format looked up in kPixelFormats. Tags may come in any
 * order or be absent, so the palette and the image size are worked out only after the loop, from
 * what was found.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

#include <cmath>
#include <cstring>

namespace {

struct PixelFormat {
    uint8_t last;
    uint8_t byte3;
    uint8_t kind;
    uint8_t bits;
};

// Keyed by the last byte of the pixel format GUID, which differs in each row. The other columns go
// to ExtendedDescriptor[3] to [5], and bits also becomes the header's bit count.
constexpr PixelFormat kPixelFormats[] = {
    {0x05, 129, 2, 1},   {0x08, 1, 2, 8},     {0x09, 1, 6, 16},   {0x0A, 1, 7, 16},   {0x0B, 1, 2, 16},
    {0x0C, 1, 4, 24},    {0x0D, 9, 4, 24},    {0x0E, 1, 4, 24},   {0x0F, 1, 20, 32},  {0x11, 1, 194, 32},
    {0x12, 9, 132, 48},  {0x13, 1, 130, 16},  {0x14, 1, 23, 32},  {0x15, 9, 4, 48},   {0x16, 9, 20, 64},
    {0x18, 9, 132, 96},  {0x19, 9, 212, 128}, {0x1B, 9, 196, 96}, {0x1C, 1, 8, 32},   {0x1D, 9, 148, 64},
    {0x1E, 9, 148, 128}, {0x1F, 1, 8, 64},    {0x2C, 1, 25, 40},  {0x2D, 1, 25, 80},  {0x3A, 9, 212, 64},
    {0x3B, 9, 196, 48},  {0x3D, 1, 24, 32},   {0x3E, 1, 194, 16}, {0x3F, 1, 130, 32}, {0x47, 9, 196, 96},
    {0x48, 9, 20, 32},
};

// {6FDDC324-4E03-4BFE-B185-3D77768DC9xx} in GUID byte order, without its last byte.
constexpr uint8_t kPixelFormatPrefix[15] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                                            0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9};

// Indexed by the file's transformation value, so value 2 gives orientation 5.
constexpr int32_t kOrientations[8] = {0, 1, 5, 4, 2, 3, 7, 6};

// Dots per inch as a 32-bit float to pixels per metre: the integer part, saturated (NaN gives 0).
int32_t PelsPerMeter(uint32_t bits) {
    float dpi;
    std::memcpy(&dpi, &bits, sizeof dpi);
    // Adding 0.5 before the cut rounds positive values: 96 dpi gives 3779.53 + 0.5, so 3780.
    const double value = static_cast<double>(dpi) * 39.37007874015748 + 0.5;
    if (std::isnan(value)) {
        return 0;
    }
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined.
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

int JpegXrBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const uint64_t base = ProbeTell(context); // offsets count from the detector's start
    if (!ReadMatches(context, "II\xBC", 3)) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= 0x29;
    header.biCompression = FourCC("HDP ");
    header.biSize = 40;
    header.biPlanes = 1;
    if (ProbeReadByte(context) > 1) {
        ProbeFail(context, kZelStatusJpegXrVersion);
    }
    const uint64_t directory = base + ProbeReadU32LE(context);
    ProbeSeek(context, directory);
    const uint16_t entries = ProbeReadU16LE(context);
    for (uint32_t i = 0; i < entries; ++i) {
        // Each entry is sought afresh, because reading the pixel format moves the cursor away from
        // the directory. The 2 is the entry count, and entry 3 lies at directory + 38.
        ProbeSeek(context, directory + 2 + 12 * uint64_t{i});
        const uint16_t tag = ProbeReadU16LE(context);
        ProbeReadU16LE(context); // type
        const uint32_t count = ProbeReadU32LE(context);
        const uint32_t value = ProbeReadU32LE(context);
        if (count == 0) {
            continue;
        }
        switch (tag) {
        case 0xBC01: {
            ProbeSeek(context, base + value);
            uint8_t format[16];
            ProbeReadBlock(context, format, sizeof format);
            const PixelFormat* row = nullptr;
            if (zelMemCmp(format, kPixelFormatPrefix, sizeof kPixelFormatPrefix) == 0) {
                for (const PixelFormat& candidate : kPixelFormats) {
                    if (candidate.last == format[15]) {
                        row = &candidate;
                    }
                }
            }
            // Covers both a foreign GUID prefix and an unknown last byte. The lines below
            // dereference row, so ProbeFail must not return here.
            if (row == nullptr) {
                ProbeFail(context, kZelStatusJpegXrPixelFormat);
            }
            area.ExtendedDescriptor[3] = row->byte3;
            area.ExtendedDescriptor[4] = row->kind;
            area.ExtendedDescriptor[5] = row->bits;
            header.biBitCount = row->bits;
            area.FoundInfo |= 0x10;
            break;
        }
        case 0xBC02:
            // A transformation beyond the table has no orientation of its own: upright.
            block->ImageOrientation = value < 8 ? kOrientations[value] : 0;
            break;
        case 0xBC80:
            header.biWidth = static_cast<int32_t>(value);
            // The descriptor receives only sizes up to 65535; a larger width still reaches the
            // header.
            if (value <= 0xFFFF) {
                SetDescriptorU32(area, kDescriptorWidth, value);
            }
            area.FoundInfo |= 0x2;
            break;
        case 0xBC81:
            header.biHeight = LowInt32(-int64_t{value});
            if (value <= 0xFFFF) {
                SetDescriptorU32(area, kDescriptorHeight, value);
            }
            area.FoundInfo |= 0x4;
            break;
        case 0xBC82:
            header.biXPelsPerMeter = PelsPerMeter(value);
            area.FoundInfo |= 0x80;
            break;
        case 0xBC83:
            header.biYPelsPerMeter = PelsPerMeter(value);
            area.FoundInfo |= 0x100;
            break;
        default:
            break;
        }
    }
    // The low six bits are 2 for the kinds 2, 130 and 194 in the table. This runs after the loop
    // because the pixel format entry may come late or not at all.
    if ((area.ExtendedDescriptor[4] & 0x3F) == 2) {
        area.FormatProperties |= 0x1;
    }
    if (header.biBitCount <= 8) {
        header.biClrUsed = header.biClrImportant = 1u << header.biBitCount;
    }
    area.FoundInfo |= 0x600;
    if (header.biClrUsed != 0 && (area.WantedInfo & kFoundColorTable) != 0) {
        const uint32_t used = header.biClrUsed;
        // Spreads the greys evenly from black to white: 2 colours give 0 and 255, 256 colours give
        // i itself. The second bound limits the writes to 272 entries.
        for (uint32_t i = 0; i < used && i < 272; ++i) {
            // One colour (no pixel format): a single black entry, not a ramp over zero steps.
            const auto grey = static_cast<uint8_t>(used > 1 ? i * 255 / (used - 1) : 0);
            block->ColorTable[i] = PaletteEntry(grey, grey, grey);
        }
        area.FoundInfo |= kFoundColorTable;
    }
    // The size needs width, height and bit count together, one bit for each in 0x16. A row of 5
    // pixels at 24 bits is 151 / 8 = 18, cut to 16 bytes.
    if ((area.FoundInfo & 0x16) == 0x16) {
        const int64_t row = ((int64_t{header.biBitCount} * header.biWidth + 31) / 8) & ~int64_t{3};
        header.biSizeImage =
            static_cast<uint32_t>(static_cast<uint64_t>(Magnitude(header.biHeight)) * static_cast<uint64_t>(row));
        area.FoundInfo |= 0x40;
    }
    return 1;
}

} // namespace

int JpegXrDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, JpegXrBody);
}
