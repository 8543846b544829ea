/*
 * Recognises a TGA image from the plausibility of its 18-byte header, as no signature is tested,
 * and derives the bitmap header and the end of the image data from it. The image ID goes to the
 * comment buffer and, when wanted, the colour map goes to the colour table. Once the header is
 * accepted the format counts as found, so an ID or map that is cut short keeps its failure status.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

#include <algorithm>

namespace {

int TgaBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const uint64_t base = ProbeTell(context);
    const uint8_t idLength = ProbeReadByte(context);
    const uint8_t mapType = ProbeReadByte(context);
    const uint8_t imageType = ProbeReadByte(context);
    const uint16_t mapFirst = ProbeReadU16LE(context);
    const uint16_t mapLength = ProbeReadU16LE(context);
    const uint8_t entryBits = ProbeReadByte(context);
    ProbeSkip(context, 4); // origin
    const uint16_t width = ProbeReadU16LE(context);
    const uint16_t height = ProbeReadU16LE(context);
    const uint8_t depth = ProbeReadByte(context);
    const uint8_t descriptor = ProbeReadByte(context);
    const bool typeKnown =
        imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
    // Without a colour map, its first index and length must be 0 too.
    if (!typeKnown || !(mapType == 1 || (mapType == 0 && mapFirst == 0 && mapLength == 0))) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biWidth = width;
    header.biHeight = (descriptor & 0x20) != 0 ? -height : height;
    header.biPlanes = 1;
    // The type test above keeps the digit lookup within its string: type 10 gives 'A' and type 11
    // gives 'B'.
    header.biBitCount = depth;
    // "TGA" and the image type as one hexadecimal digit.
    header.biCompression = (FourCC("TGA ") & 0x00FFFFFFu) | uint32_t{static_cast<uint8_t>("0123456789AB"[imageType])}
                                                                << 24;
    // Rows are rounded up to whole bytes, not to 4: 3 pixels of 24 bits take 9.
    const uint64_t size = ((uint64_t{depth} * width + 7) >> 3) * height;
    header.biSizeImage = static_cast<uint32_t>(size);
    const uint64_t entryBytes = (uint64_t{entryBits} + 7) >> 3;
    area.ImageDataEnd = LowInt32(static_cast<int64_t>(18 + idLength + mapLength * entryBytes + size));
    area.ImageCount = 1;
    area.FoundInfo |= 0x2e7e;
    header.biClrUsed = header.biClrImportant = mapType == 1 ? mapLength : 0;
    if (idLength != 0) {
        ReadComment(block, context, idLength);
    }
    if ((area.WantedInfo & kFoundColorTable) == 0) {
        return 1;
    }
    if (mapType == 1 && mapLength > 0) {
        // Seeks from the start, because ReadComment may have taken fewer bytes than idLength, or
        // none when there is no buffer.
        ProbeSeek(context, base + 18 + idLength);
        area.FoundInfo |= kFoundColorTable;
        // The table takes at most 272 entries, while biClrUsed keeps the full map length.
        for (uint32_t i = 0; i < mapLength && i < 272; ++i) {
            if (entryBits == 15 || entryBits == 16) {
                const uint16_t v = ProbeReadU16LE(context);
                // Five bits per colour, blue lowest, moved to the top of their byte: 0x7C00 gives
                // red 0xF8 and no green or blue.
                block->ColorTable[i] =
                    PaletteEntry(static_cast<uint8_t>((v << 3) & 0xF8), static_cast<uint8_t>((v >> 2) & 0xF8),
                                 static_cast<uint8_t>((v >> 7) & 0xF8));
            } else if (entryBits == 24 || entryBits == 32) {
                const uint8_t blue = ProbeReadByte(context);
                const uint8_t green = ProbeReadByte(context);
                const uint8_t red = ProbeReadByte(context);
                if (entryBits == 32) {
                    ProbeReadByte(context);
                }
                block->ColorTable[i] = PaletteEntry(blue, green, red);
            } else {
                ProbeSkip(context, entryBytes); // a size outside the format: read over, the entry stays 0
            }
        }
    } else if (mapType == 0 && depth == 1) {
        // A one-bit image without a map gets black and white.
        block->ColorTable[0] = PaletteEntry(0, 0, 0);
        block->ColorTable[1] = PaletteEntry(255, 255, 255);
        header.biClrUsed = header.biClrImportant = 2;
        area.FoundInfo |= kFoundColorTable;
    }
    return 1;
}

} // namespace

int TgaDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, TgaBody);
}
