/*
 * Recognises BMP and icon files and fills the parameter block's image header, found flags and, on
 * request, colour table. Each detector passes its body to RunProbeDetector; the body reads fields
 * in file order through the probe context, whose cursor moves with each read, and leaves through
 * ProbeFail when the data does not fit. BmpBody hands the old 12-byte header to BmpCore and
 * otherwise settles the compression code step by step, since the later steps depend on the code
 * the earlier ones leave. Offsets inside a file are added to the position where the body began.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

#include <algorithm>

namespace {

// |height| rows of bits x width bits padded to four bytes, kept to 32 bits.
uint32_t PaddedImageSize(int64_t bits, int64_t width, int64_t height) {
    // Bits are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 5
    // = 4 words, so 16 bytes a row.
    const int64_t row = ((bits * width + 31) >> 5) * 4;
    // A negative height marks a top-down image and counts by its magnitude; in 64 bits even the
    // smallest 32-bit height can be negated.
    return static_cast<uint32_t>(static_cast<uint64_t>(row) * static_cast<uint64_t>(height < 0 ? -height : height));
}

void ReadColorTable4(ZelParamBlock* block, ProbeContext* context, uint64_t count) {
    // The count can come straight from the file, so it is capped at 272 entries; further entries
    // are not read.
    for (uint64_t i = 0; i < count && i < 272; ++i) {
        block->ColorTable[i] = ProbeReadU32LE(context); // blue, green, red, reserved as stored
    }
}

// Expects the cursor just behind the header's size field, 18 bytes into the file. This header
// holds only four 16-bit fields, so the data size and colour count have to be derived.
int BmpCore(ZelParamBlock* block, ProbeContext* context, uint32_t dataOffset) {
    DibInfoHeader& header = block->ImageHeader;
    ZelIdentificationArea& area = block->Identification;
    const uint16_t width = ProbeReadU16LE(context);
    const uint16_t height = ProbeReadU16LE(context);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = ProbeReadU16LE(context);
    header.biBitCount = ProbeReadU16LE(context);
    header.biCompression = FourCC("BMPO");
    header.biSizeImage = PaddedImageSize(header.biBitCount, width, height);
    area.ImageDataEnd = LowInt32(int64_t{dataOffset} + header.biSizeImage);
    // Up to 8 bits a pixel imply a full palette, such as 16 colours for 4 bits; deeper images have
    // none.
    header.biClrUsed = header.biClrImportant = header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
    area.ImageCount = 1;
    area.FoundInfo |= 0x2e7e;
    if ((area.WantedInfo & kFoundColorTable) != 0 && header.biClrUsed != 0) {
        // The three-byte palette follows the 12-byte header directly, where the reads above left
        // the cursor.
        ReadPalette3(block, context, 0, header.biClrUsed);
        area.FoundInfo |= kFoundColorTable;
    }
    return 1;
}

int BmpBody(ZelParamBlock* block, ProbeContext* context) {
    DibInfoHeader& header = block->ImageHeader;
    ZelIdentificationArea& area = block->Identification;
    const uint64_t base = ProbeTell(context); // file offsets count from the file's first byte
    if (ProbeReadByte(context) != 'B' || ProbeReadByte(context) != 'M') {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= kFoundFormat;
    header.biCompression = 0;
    // Skips the file size and the two reserved words.
    ProbeSkip(context, 8);
    const uint32_t offBits = ProbeReadU32LE(context);
    const uint32_t size = ProbeReadU32LE(context);
    if (size == 12) {
        return BmpCore(block, context, offBits);
    }
    // The fields up to biClrUsed take 36 bytes, counting the size field itself, so a shorter
    // header cannot hold them. biClrImportant ends at byte 40 and is read only when the size
    // covers it.
    if (size <= 35) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biWidth = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biHeight = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biPlanes = ProbeReadU16LE(context);
    header.biBitCount = ProbeReadU16LE(context);
    header.biCompression = ProbeReadU32LE(context);
    header.biSizeImage = ProbeReadU32LE(context);
    header.biXPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biYPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biClrUsed = ProbeReadU32LE(context);
    header.biClrImportant = size > 39 ? ProbeReadU32LE(context) : 0;
    header.biSize = size;

    // 54 is the 14-byte file header plus a 40-byte info header. With 256 stored colours the data
    // starts no earlier than 54 + 1024 = 1078, even if offBits says less. The colour count is used
    // as stored, before the default below replaces a zero.
    const uint64_t dataOffset = std::max<uint64_t>(offBits, 54 + 4 * uint64_t{header.biClrUsed});
    uint32_t code = header.biCompression;
    // Uncompressed data has a size that follows from the dimensions, so the stored one, which may
    // be zero, is replaced.
    if (code == 0 || code == 3) {
        header.biSizeImage = PaddedImageSize(header.biBitCount, header.biWidth, header.biHeight);
    }
    if (header.biClrUsed == 0 && header.biBitCount <= 8) {
        // The bit count is at most 8 here, which keeps the shift within 256 colours.
        header.biClrUsed = 1u << header.biBitCount;
    }
    if (header.biClrImportant == 0) {
        header.biClrImportant = header.biClrUsed;
    }
    if (code == FourCC("PJPG")) {
        code = FourCC("ZELP");
    } else if (code == FourCC("JPEG")) {
        code = FourCC("ZELJ");
    }
    header.biCompression = code;

    if (code == FourCC("ZELJ") || code == FourCC("ZELP") || code == FourCC("JPGE")) {
        // The marker parser works on the same block, so the direction is noted first; afterwards
        // the height gets its sign back and the compression code is set again.
        const bool topDown = header.biHeight < 0;
        ProbeSeek(context, base + dataOffset);
        JpegMarkerParser(block, context);
        const int64_t height = Magnitude(header.biHeight);
        header.biHeight = LowInt32(topDown ? -height : height);
        header.biCompression = code;
    } else if (code == 3) {
        ProbeContext masks = *context; // read aside: the cursor stays for the later steps
        // The masks follow a 40-byte info header at 14 + 40 = 54; for a shorter header they are
        // read at 14 + 36 = 50.
        ProbeSeek(&masks, base + (size < 40 ? 50 : 54));
        const uint32_t red = ProbeReadU32LE(&masks);
        const uint32_t green = ProbeReadU32LE(&masks);
        const uint32_t blue = ProbeReadU32LE(&masks);
        // Masks that match the usual layout of uncompressed pixels, 8-8-8 in 32 bits or 5-5-5 in
        // 16, turn the code into 0, so the image counts as plain from here on. 5-6-5 gets a code
        // of its own, and other masks are refused.
        if (header.biBitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) {
            code = 0;
        } else if (header.biBitCount == 16 && red == 0xF800 && green == 0x7E0 && blue == 0x1F) {
            code = FourCC("R565");
        } else if (header.biBitCount == 16 && red == 0x7C00 && green == 0x3E0 && blue == 0x1F) {
            code = 0;
        } else {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        header.biCompression = code;
    } else if (block->CommentCapacity > 0 && block->Comment != nullptr && size > 40 && code != 0 && code != 1 &&
               code != 2) {
        ProbeSeek(context, base + 54);
        const uint64_t u = ProbeReadU32LE(context);
        // From 160 on, u - 102 is at least 58, which is just behind the four bytes read at 54.
        if (u >= 160) {
            ProbeSeek(context, base + u - 102);
            const uint32_t v = ProbeReadU32LE(context);
            // Keeps the unsigned v - 21 from wrapping; a v of 30 leaves 9 bytes of comment.
            if (v > 21) {
                ProbeSeek(context, base + u - 98);
                ReadComment(block, context, v - 21u);
            }
        }
    }
    // Both run-length codes are merged into one. This has to wait until here, as the comment
    // branch above tests for the raw values 1 and 2.
    if (code == 1 || code == 2) {
        code = FourCC("BMPR");
        header.biCompression = code;
    }
    area.ImageCount = 1;
    area.FoundInfo |= 0x27ff;
    // The end of run-length data cannot be worked out from the dimensions, so it is given only if
    // the file stores a size. Plain data had its size computed above.
    if (code == 0 || (code == FourCC("BMPR") && header.biSizeImage != 0)) {
        area.ImageDataEnd = LowInt32(static_cast<int64_t>(dataOffset) + header.biSizeImage);
        area.FoundInfo |= kFoundImageDataEnd;
    }
    if ((area.WantedInfo & kFoundColorTable) != 0 && header.biClrUsed != 0) {
        // The palette follows the info header, whatever its size; the cursor may have been moved
        // by the branches above, so the position is set anew.
        ProbeSeek(context, base + 14 + size);
        ReadColorTable4(block, context, header.biClrUsed);
        area.FoundInfo |= kFoundColorTable;
    }
    return 1;
}

int IconBody(ZelParamBlock* block, ProbeContext* context) {
    DibInfoHeader& header = block->ImageHeader;
    ZelIdentificationArea& area = block->Identification;
    const uint64_t base = ProbeTell(context);
    const uint16_t reserved = ProbeReadU16LE(context);
    const uint16_t type = ProbeReadU16LE(context);
    const uint16_t count = ProbeReadU16LE(context);
    if (reserved != 0 || type != 1 || count == 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= kFoundFormat;
    header.biCompression = FourCC("ICON");
    // The block's own index takes precedence over the default one, and if both are 0 the first
    // icon is taken. Indexes count from 1.
    int32_t wanted = block->ImageIndex != 0 ? block->ImageIndex : area.DefaultImageIndex;
    if (wanted == 0) {
        wanted = 1;
    }
    if (wanted < 1 || wanted > count) {
        ProbeFail(context, kZelStatusNoSuchImage); // a negative index names no icon either
    }
    // The directory has 6 bytes of header and 16 per entry, with the image offset at byte 12 of an
    // entry. For icon 2 that is 6 + 16 + 12 = 34.
    ProbeSeek(context, base + 6 + 16 * static_cast<uint64_t>(wanted - 1) + 12);
    ProbeSeek(context, base + ProbeReadU32LE(context));
    header.biSize = ProbeReadU32LE(context);
    header.biWidth = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biHeight = static_cast<int32_t>(ProbeReadU32LE(context) >> 1); // colour bitmap only, without the mask
    header.biPlanes = ProbeReadU16LE(context);
    header.biBitCount = ProbeReadU16LE(context);
    ProbeReadU32LE(context); // compression: the code stays
    header.biSizeImage = ProbeReadU32LE(context);
    header.biXPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
    header.biYPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
    const uint32_t colours = ProbeReadU32LE(context);
    ProbeReadU32LE(context); // important colours
    header.biClrUsed = header.biClrImportant =
        header.biBitCount <= 8 && colours == 0 ? 1u << header.biBitCount : colours;
    area.ImageCount = count;
    area.FoundInfo |= 0x267e;
    if (header.biClrUsed > 0 && (area.WantedInfo & kFoundColorTable) != 0) {
        // No seek is needed: the ten header fields have been read in full, and the palette comes
        // right after them.
        ReadColorTable4(block, context, header.biClrUsed);
        area.FoundInfo |= 0xa67e;
    }
    return 1;
}

} // namespace

int BmpDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, BmpBody);
}

int IconDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, IconBody);
}
