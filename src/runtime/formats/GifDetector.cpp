/*
 * Recognises a GIF and describes one of its images, chosen by ImageIndex. GifBody reads the header
 * and any global colour table, then steps from block to block through WalkExtension and WalkImage,
 * which share a GifWalk and the context's cursor. The walk goes on past the wanted image so that
 * ImageCount covers the later ones too, and DescribeImage then seeks back to the remembered
 * descriptor. A false from a walk helper means that the data ended, not that it is invalid, and an
 * image already found is still described.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint8_t kExtension = '!';
constexpr uint8_t kImage = ',';
constexpr uint8_t kTrailer = ';';

// Reads count red, green, blue triples into the colour table's first entries; their reserved bytes stay.
void ReadGifPalette(ZelParamBlock* block, ProbeContext* context, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t red = ProbeReadByte(context);
        const uint8_t green = ProbeReadByte(context);
        const uint8_t blue = ProbeReadByte(context);
        SetPaletteColour(block, i, blue, green, red);
    }
}

// The low three bits n stand for 2^(n + 1) colours: 0 gives 2, 7 gives 256.
uint32_t TableSize(uint8_t packed) {
    return 2u << (packed & 0x7);
}

// Rows are padded to a multiple of 4 bytes: 10 pixels of 8 bits give (80 + 31) >> 3 = 13, cut down
// to 12.
uint32_t GifRowBytes(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>(((uint64_t{width} * bits + 31) >> 3) & ~uint64_t{3});
}

// The walk through the blocks after the header: counts the images and remembers the wanted one's descriptor.
struct GifWalk {
    uint64_t end; // data bytes in the window
    int32_t wanted;
    bool transparent = false;
    bool found = false;
    uint64_t descriptor = 0;
    uint8_t introducer = 0; // the last one read
};

// Data sub-blocks from the size byte first on; false when the window ends exactly at a sub-block's end.
bool SkipSubBlocks(ProbeContext* context, const GifWalk& walk, uint32_t first) {
    uint32_t size = first;
    while (size != 0) {
        // Tested before the skip, because the next size byte would lie outside the window. From
        // position 100, size 20 stops at an end of 120, while an end of 121 still leaves one size
        // byte to read.
        if (ProbeTell(context) + size == walk.end) {
            return false;
        }
        ProbeSkip(context, size);
        size = ProbeReadByte(context);
    }
    return true;
}

// One extension after its introducer; false when the walk stops.
bool WalkExtension(ProbeContext* context, GifWalk* walk) {
    if (ProbeTell(context) + 2 == walk->end) {
        return false;
    }
    const uint8_t label = ProbeReadByte(context);
    if (label != 0x01 && label != 0xFF && label != 0xFE && label != 0xF9) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    uint32_t size = ProbeReadByte(context);
    // A graphic control block's first data byte holds the transparency flag; an empty one has none.
    if (label == 0xF9 && size != 0) {
        if ((ProbeReadByte(context) & 0x1) != 0) {
            walk->transparent = true;
        }
        // The flag byte is already consumed: a size of 4 leaves 3 bytes to skip.
        --size;
    }
    return SkipSubBlocks(context, *walk, size);
}

// One image after its introducer; false when the walk stops.
bool WalkImage(ZelParamBlock* block, ProbeContext* context, GifWalk* walk) {
    // The cursor is just past the comma, and nine bytes make up the whole descriptor. An image
    // whose descriptor ends the window is not counted.
    if (ProbeTell(context) + 9 == walk->end) {
        return false;
    }
    ZelIdentificationArea& area = block->Identification;
    ++area.ImageCount;
    // Recorded before the colour table and the data are walked, so an image cut short there still
    // counts as found.
    if (area.ImageCount == walk->wanted) {
        if (walk->transparent) {
            area.FormatProperties |= 0x40000004;
        }
        walk->found = true;
        walk->descriptor = ProbeTell(context);
    }
    ProbeSkip(context, 8);
    const uint8_t packed = ProbeReadByte(context);
    if ((packed & 0x80) != 0) {
        const uint64_t table = 3 * uint64_t{TableSize(packed)};
        if (ProbeTell(context) + table == walk->end) {
            return false;
        }
        ProbeSkip(context, table);
    }
    ProbeReadByte(context); // LZW minimum code size
    return SkipSubBlocks(context, *walk, ProbeReadByte(context));
}

void DescribeImage(ZelParamBlock* block, ProbeContext* context, const GifWalk& walk, uint32_t globalColours) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    ProbeSeek(context, walk.descriptor);
    ProbeSkip(context, 4); // left, top
    const uint16_t width = ProbeReadU16LE(context);
    const uint16_t height = ProbeReadU16LE(context);
    const uint8_t packed = ProbeReadByte(context);
    const bool localTable = (packed & 0x80) != 0;
    area.FoundInfo |= 0x646;
    header.biWidth = width;
    header.biHeight = -int32_t{height};
    header.biSizeImage = GifRowBytes(width, 8) * height;
    header.biCompression = (packed & 0x40) != 0 ? FourCC("GIFI") : FourCC("GIFN");
    // A local table wins over the global one; with neither, 256 colours are assumed.
    const uint32_t colours = localTable ? TableSize(packed) : globalColours != 0 ? globalColours : 256;
    header.biClrUsed = header.biClrImportant = colours;
    // With bit 0x8 set, small tables get a packed bitmap: 2 colours take 1 bit, 4 to 16 take 4. An
    // image 10 wide and 5 high with 8 colours then needs 8 * 5 = 40 bytes rather than 12 * 5 = 60.
    if ((area.FormatFeatures & 0x8) != 0 && colours <= 16) {
        header.biBitCount = colours < 3 ? 1 : 4;
        header.biSizeImage = GifRowBytes(width, header.biBitCount) * height;
    }
    if (localTable) {
        // The global colours read earlier do not belong to this image, so the bit is dropped until
        // the local ones are in.
        area.FoundInfo &= ~kFoundColorTable;
        if ((area.WantedInfo & kFoundColorTable) != 0) {
            ReadGifPalette(block, context, colours);
            area.FoundInfo |= kFoundColorTable;
        }
    }
}

int GifBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    uint8_t signature[6];
    ProbeReadBlock(context, signature, sizeof signature);
    ProbeSkip(context, 4); // screen width and height
    const uint8_t packed = ProbeReadByte(context);
    ProbeSkip(context, 2); // background index, aspect
    if (signature[0] != 'G' || signature[1] != 'I' || signature[2] != 'F' || signature[3] != '8' ||
        (signature[4] != '7' && signature[4] != '9') || signature[5] != 'a') {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= 0x39;
    header.biCompression = FourCC("GIFu");
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biSize = 40;

    const uint32_t globalColours = (packed & 0x80) != 0 ? TableSize(packed) : 0;
    if ((area.WantedInfo & kFoundColorTable) != 0) {
        ReadGifPalette(block, context, globalColours);
        area.FoundInfo |= kFoundColorTable;
    } else {
        ProbeSkip(context, 3 * uint64_t{globalColours});
    }

    // Images are counted from 1, and an ImageIndex of 0 also asks for the first.
    GifWalk walk{ProbeLength(context), block->ImageIndex != 0 ? block->ImageIndex : 1};
    area.ImageCount = 0;
    walk.introducer = ProbeReadByte(context);
    for (;;) {
        bool goOn;
        if (walk.introducer == kTrailer) {
            break;
        }
        if (walk.introducer == kExtension) {
            goOn = WalkExtension(context, &walk);
        } else if (walk.introducer == kImage) {
            goOn = WalkImage(block, context, &walk);
        } else {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        if (!goOn) {
            break;
        }
        uint8_t next = 0;
        // Passes over zero bytes between blocks, among them the terminator left behind by a
        // one-byte graphic control block. If only zeros remain, introducer keeps its old value.
        while (next == 0 && ProbeTell(context) != walk.end) {
            next = ProbeReadByte(context);
        }
        if (next == 0) {
            break;
        }
        walk.introducer = next;
    }

    if (walk.found) {
        DescribeImage(block, context, walk, globalColours);
        return 1;
    }
    // A trailer means that the walk was complete and the wanted image does not exist. Otherwise
    // the data ran out first, and InputFlags bit 0x1 picks the status.
    if (walk.introducer == kTrailer) {
        ProbeFail(context, kZelStatusNoSuchImage);
    }
    ProbeFail(context, (block->InputFlags & 0x1) != 0 ? kZelStatusNotThisFormat : kZelStatusDataTooShort);
}

} // namespace

int GifDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, GifBody);
}
