/*
 * Recognises PCX images and DCX containers, which hold several PCX pages behind a table of
 * offsets. PcxBody reads four bytes; if they are the DCX magic, ReadDcxTable finds the wanted page
 * and the same four bytes are read again from there, so both kinds then share one path. The header
 * fields are read in file order, checked against kKinds and turned into a DIB-style header, with
 * colours and resolution added only when WantedInfo asks for them.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint32_t kDcxMagic = 0x3ADE68B1;

struct PcxKind {
    uint8_t bits; // per pixel per plane
    uint8_t planes;
    uint32_t code;
    uint16_t bitCount;
    uint32_t colours;
};

// A row is chosen by bits and planes together; bitCount is the depth reported. Two-bit and
// three-plane images are reported as 4 bits, so three 1-bit planes give PCX3 with 16 colours.
constexpr PcxKind kKinds[] = {
    {1, 1, FourCC("PCX1"), 1, 2},  {2, 1, FourCC("PCX2"), 4, 16}, {1, 3, FourCC("PCX3"), 4, 16},
    {4, 1, FourCC("PCX4"), 4, 16}, {1, 4, FourCC("PCX4"), 4, 16}, {8, 1, FourCC("PCX8"), 8, 256},
    {8, 3, FourCC("PCXT"), 24, 0},
};

int32_t DotsPerInchToMetre(uint16_t dpi) {
    // One inch is 254 tenths of a millimetre, and adding 127, half of that, rounds to nearest: 300
    // gives 3000127 / 254 = 11811.
    return static_cast<int32_t>((int64_t{dpi} * 10000 + 127) / 254);
}

// The DCX table: the wanted page's offset and the page count; the cursor lies after the magic.
uint64_t ReadDcxTable(ZelParamBlock* block, ProbeContext* context, int32_t wanted, int32_t* pages) {
    // Offset of the entry about to be read, counted from the start of the container; it begins at
    // 4 because the magic comes first.
    uint64_t position = 4;
    uint64_t smallest = UINT64_MAX;
    uint64_t pageOffset = 0;
    int32_t count = 0;
    for (;;) {
        const uint32_t entry = ProbeReadU32LE(context);
        // A zero entry ends the table, so zero is never taken as a page offset.
        if (entry == 0) {
            break;
        }
        ++count;
        if (count == wanted) {
            pageOffset = entry;
        }
        if (entry < smallest) {
            smallest = entry;
            // A page cannot start before the entry now being read: at position 12, an offset of 10
            // fails.
            if (smallest < position) {
                ProbeFail(context, kZelStatusNotThisFormat); // a page inside the table
            }
        }
        position += 4;
        if (position > smallest) {
            break;
        }
    }
    // Checked only after the loop, when count is final. It also turns away negative indexes.
    if (wanted < 1 || wanted > count) {
        ProbeFail(context, kZelStatusNoSuchImage);
    }
    block->Identification.ImageCount = count;
    *pages = count;
    return pageOffset;
}

int PcxBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const uint64_t base = ProbeTell(context);
    uint8_t start[4];
    ProbeReadBlock(context, start, 4);
    int32_t pages = 1;
    const uint32_t magic =
        uint32_t{start[0]} | uint32_t{start[1]} << 8 | uint32_t{start[2]} << 16 | uint32_t{start[3]} << 24;
    if (magic == kDcxMagic) {
        area.FormatFeatures |= 0x2;
        area.FoundInfo |= kFoundFormat;
        header.biCompression = FourCC("DCXZ");
        const int32_t wanted = block->ImageIndex != 0 ? block->ImageIndex : 1;
        const uint64_t page = ReadDcxTable(block, context, wanted, &pages);
        // Page offsets count from the container's start, so base is added. Reading start again
        // makes the checks below apply to the page's own header.
        ProbeSeek(context, base + page);
        ProbeReadBlock(context, start, 4);
    }
    const uint8_t bits = start[3];
    const uint16_t xmin = ProbeReadU16LE(context);
    const uint16_t ymin = ProbeReadU16LE(context);
    const uint16_t xmax = ProbeReadU16LE(context);
    const uint16_t ymax = ProbeReadU16LE(context);
    const uint16_t xdpi = ProbeReadU16LE(context);
    const uint16_t ydpi = ProbeReadU16LE(context);
    uint8_t palette[48];
    ProbeReadBlock(context, palette, sizeof palette);
    ProbeReadByte(context); // reserved
    const uint8_t planes = ProbeReadByte(context);
    ProbeSkip(context, 4); // bytes per line, palette info
    const PcxKind* kind = nullptr;
    for (const PcxKind& row : kKinds) {
        if (row.bits == bits && row.planes == planes) {
            kind = &row;
        }
    }
    // Byte 1 is not checked. The null test must come before kind is used below.
    if (start[0] != 10 || start[2] != 1 || kind == nullptr) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= kFoundFormat;
    header.biCompression = kind->code;
    if (xmax < xmin || ymax < ymin) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    // The corners are inclusive: 0 to 639 is 640 pixels. The test above keeps both sizes at 1 or
    // more.
    header.biWidth = xmax - xmin + 1;
    header.biHeight = -(ymax - ymin + 1);
    header.biPlanes = 1;
    header.biBitCount = kind->bitCount;
    header.biClrUsed = header.biClrImportant = kind->colours;
    // Rows are padded to four bytes: 10 pixels of 1 bit give (10 + 31) >> 3 = 5, masked to 4.
    const uint64_t row =
        ((uint64_t{header.biBitCount} * static_cast<uint64_t>(header.biWidth) + 31) >> 3) & ~uint64_t{3};
    header.biSizeImage = static_cast<uint32_t>(row * static_cast<uint64_t>(-int64_t{header.biHeight}));
    area.ImageCount = pages;
    area.FoundInfo |= 0x267e;

    const int depth = bits * planes;
    if ((area.WantedInfo & kFoundColorTable) != 0 && depth <= 4) {
        for (int i = 0; i < (1 << depth); ++i) {
            // The file stores red, green, blue while PaletteEntry takes blue first. A depth of 4
            // uses 16 entries, exactly the 48 bytes read.
            block->ColorTable[i] = PaletteEntry(palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]);
        }
        area.FoundInfo |= 0xa67e;
    } else if ((area.WantedInfo & kFoundColorTable) != 0 && depth == 8 && (block->InputFlags & 0x1) != 0) {
        // The 256-colour palette ends the file: the byte 12, then 768 bytes of red, green, blue.
        const uint64_t length = ProbeLength(context);
        // A file too short for the palette, or without the marker byte, still succeeds; the colour
        // table is just not reported as found.
        if (length >= 769) {
            ProbeSeek(context, length - 769);
            if (ProbeReadByte(context) == 12) {
                for (int i = 0; i < 256; ++i) {
                    const uint8_t red = ProbeReadByte(context);
                    const uint8_t green = ProbeReadByte(context);
                    const uint8_t blue = ProbeReadByte(context);
                    block->ColorTable[i] = PaletteEntry(blue, green, red);
                }
                area.FoundInfo |= kFoundColorTable;
            }
        }
    }
    if ((area.WantedInfo & 0x80) != 0) {
        area.FoundInfo |= 0x80;
        header.biXPelsPerMeter = DotsPerInchToMetre(xdpi);
    }
    if ((area.WantedInfo & 0x100) != 0) {
        area.FoundInfo |= 0x100;
        header.biYPelsPerMeter = DotsPerInchToMetre(ydpi);
    }
    return 1;
}

} // namespace

int PcxDcxDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, PcxBody);
}
