/*
 * Recognises MO:DCA documents and bare IOCA image objects and describes the wanted page or image
 * in the header and colour table. ModcaBody tries the bare object first, then rewinds and walks
 * the document as a chain of structured fields: ReadStructuredField reads an introducer, SkipField
 * steps over what is left. The wanted page goes to ReadPage, which hands image data to
 * ParseImageContent and then settles the palette. One StructuredField is passed between them, and
 * its counts must agree with the cursor, or the next introducer is read from the wrong place.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

// Identifiers are packed from three bytes in file order, as ReadStructuredField does it: D3 A8 AF
// becomes 0xD3A8AF.
constexpr uint32_t kBeginDocument = 0xD3A8A8;
constexpr uint32_t kBeginResourceGroup = 0xD3A8C6;
constexpr uint32_t kEndDocument = 0xD3A9A8;
constexpr uint32_t kBeginPage = 0xD3A8AF;
constexpr uint32_t kEndPage = 0xD3A9AF;
constexpr uint32_t kPageDescriptor = 0xD3A6AF;
constexpr uint32_t kIncludePageOverlay = 0xD3AFD8;
constexpr uint32_t kPresentationTextData = 0xD3EE9B;
constexpr uint32_t kImageData = 0xD3EEFB;

// 200 / 0.0254 = 7874, to match the page size functions, which give pixels at 200 per inch.
constexpr int32_t kPerMetreAt200Dpi = 7874;

// The next introducer lies remaining + padding bytes ahead of the cursor, except while
// ParseImageContent reads a parameter it has already deducted.
struct StructuredField {
    uint32_t identifier;
    uint32_t remaining; // data bytes not yet read, padding excluded
    uint32_t padding;
    uint32_t continued;
};

// Reads an introducer with its extension and padding length; the cursor is left at the field's data.
uint32_t ReadStructuredField(StructuredField* field, ProbeContext* context) {
    uint8_t head[5];
    ProbeReadBlock(context, head, sizeof head);
    // 0x5A alone could be the high byte of a length, so 0xD3 must also sit one byte later than
    // usual. The prefix is not counted in the length; dropping it leaves room for the identifier's
    // last byte.
    if (head[0] == 0x5A && head[3] == 0xD3) { // carriage control
        head[0] = head[1];
        head[1] = head[2];
        head[2] = head[3];
        head[3] = head[4];
        head[4] = ProbeReadByte(context);
    }
    const uint32_t length = uint32_t{head[0]} << 8 | head[1];
    // The length includes the 8 introducer bytes, so 8 means no data and anything smaller would
    // make length - 8 wrap around.
    if (length <= 7) {
        ProbeFail(context, kZelStatusModcaStructure);
    }
    if (head[2] != 0xD3) {
        ProbeFail(context, kZelStatusModcaIdentifier);
    }
    field->identifier = uint32_t{head[2]} << 16 | uint32_t{head[3]} << 8 | head[4];
    const uint8_t flags = ProbeReadByte(context);
    ProbeSkip(context, 2);
    field->remaining = length - 8;
    if ((flags & 0x01) != 0) {
        const uint8_t extension = ProbeReadByte(context);
        // The extension's length byte counts itself: a 5 takes 5 off the data and leaves 4 bytes
        // to skip. Zero would wrap that skip count.
        if (extension == 0 || extension > field->remaining) {
            ProbeFail(context, kZelStatusModcaStructure);
        }
        field->remaining -= extension;
        ProbeSkip(context, extension - 1u);
    }
    field->padding = 0;
    field->continued = flags & 0x04;
    if ((flags & 0x10) != 0) {
        if (field->remaining == 0) {
            ProbeFail(context, kZelStatusModcaStructure);
        }
        // The field's last byte holds the padding length, itself included: with 20 bytes left and
        // a final 4, 16 are data. Finding it means reading ahead, so the data position is kept for
        // the seek back.
        const uint64_t data = ProbeTell(context);
        ProbeSkip(context, field->remaining - 1u);
        field->padding = ProbeReadByte(context);
        // A zero last byte marks the long form, with the length in the two bytes before it.
        // Stepping back three lands on that pair; the length covers all three bytes, so less than
        // 3 is invalid.
        if (field->padding == 0) {
            if (field->remaining <= 2) {
                ProbeFail(context, kZelStatusModcaStructure);
            }
            ProbeUnread(context, 3);
            field->padding = ProbeReadU16BE(context);
            if (field->padding <= 2) {
                ProbeFail(context, kZelStatusModcaStructure);
            }
        }
        // Padding longer than the data would leave a negative data length.
        if (field->padding > field->remaining) {
            ProbeFail(context, kZelStatusModcaStructure);
        }
        ProbeSeek(context, data);
        field->remaining -= field->padding;
    }
    return field->identifier;
}

// Clearing both counts lets a second call move nothing. The continued flag is kept, because the
// skipping loop in NextImageDataByte tests it afterwards.
void SkipField(StructuredField* field, ProbeContext* context) {
    ProbeSkip(context, uint64_t{field->remaining} + field->padding);
    field->remaining = 0;
    field->padding = 0;
}

// Makes sure a byte of image content is available, moving on to the next IPD field when this one is used up.
void NextImageDataByte(StructuredField* field, ProbeContext* context) {
    // This has to loop, since the next IPD field may itself carry no data.
    while (field->remaining == 0) {
        ProbeSkip(context, field->padding);
        field->padding = 0;
        // A continued field must be followed directly by another IPD field; without the flag,
        // other fields may lie in between and are skipped.
        if (field->continued != 0) {
            if (ReadStructuredField(field, context) != kImageData) {
                ProbeFail(context, kZelStatusModcaStructure);
            }
            continue;
        }
        for (;;) {
            const uint32_t identifier = ReadStructuredField(field, context);
            if (identifier == kImageData) {
                break;
            }
            if (identifier == kEndPage) {
                ProbeFail(context, kZelStatusModcaPageInImage);
            }
            if (identifier == kBeginPage || identifier == kEndDocument) {
                ProbeFail(context, kZelStatusModcaStructure);
            }
            SkipField(field, context);
            // The pieces of a continued field are skipped as one unit, so each must repeat the
            // first one's identifier.
            while (field->continued != 0) {
                if (ReadStructuredField(field, context) != identifier) {
                    ProbeFail(context, kZelStatusModcaStructure);
                }
                SkipField(field, context);
            }
        }
    }
}

// A byte of the image content: through the IPD fields in a document, straight from the data for a bare object.
uint8_t ImageContentByte(StructuredField* field, ProbeContext* context) {
    if (field != nullptr) {
        NextImageDataByte(field, context);
        --field->remaining;
    }
    return ProbeReadByte(context);
}

// The height is stored negative for top-down rows, as in a DIB, and positive if Image Encoding has
// already announced bottom-up. When that parameter comes later, its own case in ParseImageContent
// changes the sign.
void ReadImageSize(ZelParamBlock* block, ProbeContext* context, bool bottomUp) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const uint8_t unitBase = ProbeReadByte(context);
    if (unitBase == 0 || unitBase == 1) {
        const uint32_t x = ProbeReadU16BE(context);
        const uint32_t y = ProbeReadU16BE(context);
        // Base 0 counts units per 10 inches, base 1 per 10 centimetres. At 200 dots per inch x is
        // 2000, and (2000 * 3937 + 500) / 1000 = 7874 per metre, rounded to nearest.
        header.biXPelsPerMeter = static_cast<int32_t>(unitBase == 0 ? (x * 3937 + 500) / 1000 : x * 10);
        header.biYPelsPerMeter = static_cast<int32_t>(unitBase == 0 ? (y * 3937 + 500) / 1000 : y * 10);
        area.FoundInfo |= 0x180;
    } else {
        ProbeSkip(context, 4);
    }
    header.biWidth = ProbeReadU16BE(context);
    header.biHeight = -int32_t{ProbeReadU16BE(context)};
    area.FoundInfo |= 0x6;
    if (bottomUp) {
        header.biHeight = -header.biHeight;
    }
}

// Splits the codes into accepted, unsupported and undefined. The failing cases return no value, so
// they rely on ProbeFail not coming back.
int AcceptedCompression(ProbeContext* context, uint8_t compression) {
    switch (compression) {
    case 0x01:
    case 0x08:
    case 0x82:
    case 0x0A:
        return compression;
    case 0x03:
    case 0x06:
    case 0x0B:
    case 0x80:
    case 0x81:
    case 0x83:
        ProbeFail(context, kZelStatusIocaUnsupported);
    default:
        ProbeFail(context, kZelStatusIocaUndefined);
    }
}

// Reads the IOCA self-defining fields up to Image Data and fills the header; field is null for a bare object.
void ParseImageContent(ZelParamBlock* block, StructuredField* field, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    SetBilevelHeader(header);
    block->ColorTable[0] = PaletteEntry(0, 0, 0);
    block->ColorTable[1] = PaletteEntry(255, 255, 255);
    area.FoundInfo |= 0x8619;
    bool bottomUp = false;
    bool subtractive = false;
    for (;;) {
        uint32_t identifier = ImageContentByte(field, context);
        uint32_t length = ImageContentByte(field, context);
        // After 0xFE the second byte belongs to the identifier and a two-byte length follows: FE
        // 92 01 00 gives 0xFE92 with length 256.
        if (identifier == 0xFE) {
            identifier = 0xFE00 | length;
            length = uint32_t{ImageContentByte(field, context)} << 8;
            length |= ImageContentByte(field, context);
        }
        if (identifier == 0xFE92) {
            break;
        }
        // A parameter's data stays inside its IPD field: reading on would take the next introducer as data.
        if (field != nullptr) {
            if (length > field->remaining) {
                ProbeFail(context, kZelStatusModcaStructure);
            }
            // The whole parameter is deducted up front, so the cases below read from the context
            // directly instead of through ImageContentByte.
            field->remaining -= length;
        }
        const uint64_t start = ProbeTell(context);
        switch (identifier) {
        case 0x94: // Image Size
            if (length < 9) {
                ProbeFail(context, kZelStatusIocaImageSize);
            }
            ReadImageSize(block, context, bottomUp);
            break;
        case 0x95: { // Image Encoding
            if (AcceptedCompression(context, ProbeReadByte(context)) == 0x0A) {
                header.biBitCount = 4;
            }
            const uint8_t recording = ProbeReadByte(context);
            if (recording == 0x03) {
                // Image Size may come on either side of this parameter: the flag serves a later
                // one, the magnitude corrects a height already stored.
                bottomUp = true;
                header.biHeight = LowInt32(Magnitude(header.biHeight));
            } else if (recording == 0xFE) {
                ProbeFail(context, kZelStatusIocaUnsupported);
            } else if (recording != 0x01) {
                ProbeFail(context, kZelStatusIocaUndefined);
            }
            break;
        }
        case 0x96: { // IDE Size
            const uint8_t size = ProbeReadByte(context);
            if (size != 1 && size != 4) {
                ProbeFail(context, kZelStatusIocaIdeSize);
            }
            if (size == 4) {
                header.biBitCount = 4;
            }
            break;
        }
        case 0x9B: { // IDE Structure
            subtractive = (ProbeReadByte(context) & 0x1) != 0;
            const uint8_t format = ProbeReadByte(context);
            if (format != 0x02 && format != 0x12) {
                ProbeFail(context, kZelStatusIocaUnsupported);
            }
            ProbeSkip(context, 3);
            const uint8_t size = ProbeReadByte(context);
            if (size != 1 && size != 4) {
                ProbeFail(context, kZelStatusIocaUnsupported);
            }
            if (size == 4) {
                header.biBitCount = 4;
            }
            break;
        }
        default:
            break;
        }
        // Seeking to the declared end passes unknown parameters and unread bytes, and pulls the
        // cursor back if a case read more than length.
        ProbeSeek(context, start + length);
    }
    if (subtractive && header.biBitCount == 1) {
        block->ColorTable[0] = PaletteEntry(255, 255, 255);
        block->ColorTable[1] = PaletteEntry(0, 0, 0);
    }
    if (header.biBitCount == 4) {
        // Four-bit data is described as eight-bit values starting at entry 17.
        for (uint32_t i = 0; i < 16; ++i) {
            const auto grey = static_cast<uint8_t>(subtractive ? 17 * i : 255 - 17 * i);
            block->ColorTable[17 + i] = PaletteEntry(grey, grey, grey);
        }
        // The 4 only marked the source depth. The header reports 8, which is also what
        // SetDocumentPalette tests for.
        header.biBitCount = 8;
        header.biClrUsed = header.biClrImportant = 256;
    }
}

// Installs 256 entries for a page with text or an overlay, or one whose image was four-bit and now
// stands at 8. A plain one-bit image keeps the two entries from ParseImageContent.
void SetDocumentPalette(ZelParamBlock* block, bool textOrOverlay) {
    // Rows are in blue, green, red order, as PaletteEntry takes them: entry 1 is blue, entry 2
    // red.
    static constexpr uint8_t kOcaColours[17][3] = {
        {0, 0, 0},     {255, 0, 0},     {0, 0, 255},    {255, 0, 255},   {0, 255, 0},   {255, 255, 0},
        {0, 255, 255}, {255, 255, 255}, {0, 0, 0},      {170, 0, 0},     {0, 128, 255}, {170, 0, 170},
        {0, 146, 0},   {170, 146, 0},   {32, 160, 196}, {131, 131, 131}, {0, 48, 144},
    };
    DibInfoHeader& header = block->ImageHeader;
    if (!textOrOverlay && header.biBitCount != 8) {
        return;
    }
    header.biBitCount = 8;
    header.biClrUsed = header.biClrImportant = 256;
    for (uint32_t i = 0; i < 17; ++i) {
        block->ColorTable[i] = PaletteEntry(kOcaColours[i][0], kOcaColours[i][1], kOcaColours[i][2]);
    }
    for (uint32_t i = 0; i < 16; ++i) {
        const auto grey = static_cast<uint8_t>(17 * i);
        block->ColorTable[17 + i] = PaletteEntry(grey, grey, grey);
    }
    for (uint32_t i = 33; i < 256; ++i) {
        block->ColorTable[i] = PaletteEntry(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    }
}

// Pixels at 200 per inch for a size in units per 10 centimetres, to the nearest integer.
int64_t PageSizeFromCentimetres(uint32_t unitsPer10Cm, uint32_t size) {
    // size * 2000 / (2.54 * units) = size * 200000 / (254 * units)
    const uint64_t denominator = uint64_t{254} * unitsPer10Cm;
    // Adding the denominator and dividing by twice its value rounds to nearest. With 1000 units
    // per 10 centimetres, a size of 2100 gives (840000000 + 254000) / 508000 = 1654.
    return static_cast<int64_t>((uint64_t{size} * 400000 + denominator) / (2 * denominator));
}

// With 14400 units per 10 inches, a size of 12240 is 8.5 inches and gives (48960000 + 14400) /
// 28800 = 1700. The units must not be zero; ReadPageDescriptor checks that first.
int64_t PageSizeFromInches(uint32_t unitsPer10Inches, uint32_t size) {
    return static_cast<int64_t>((uint64_t{size} * 4000 + unitsPer10Inches) / (2 * uint64_t{unitsPer10Inches}));
}

// The high byte gets its own statement because the operands of | have no fixed evaluation order
// and both reads move the cursor.
uint32_t ReadU24BE(ProbeContext* context) {
    const uint32_t high = ProbeReadByte(context);
    return high << 16 | ProbeReadU16BE(context);
}

// Consumes 12 bytes, hence the caller's test for more than 11. The size stands for a text page; an
// image's own Image Size overwrites it.
void ReadPageDescriptor(ZelParamBlock* block, ProbeContext* context) {
    const uint8_t xBase = ProbeReadByte(context);
    ProbeReadByte(context); // the Y unit base: the X one decides
    const uint16_t xUnits = ProbeReadU16BE(context);
    const uint16_t yUnits = ProbeReadU16BE(context);
    const uint32_t xSize = ReadU24BE(context);
    const uint32_t ySize = ReadU24BE(context);
    // Without a unit count the sizes mean nothing: width and height stay unset.
    if (xUnits == 0 || yUnits == 0) {
        return;
    }
    const auto toPixels = xBase == 0 ? PageSizeFromInches : PageSizeFromCentimetres;
    DibInfoHeader& header = block->ImageHeader;
    header.biWidth = LowInt32(toPixels(xUnits, xSize));
    header.biHeight = LowInt32(-toPixels(yUnits, ySize));
    header.biXPelsPerMeter = header.biYPelsPerMeter = kPerMetreAt200Dpi;
    block->Identification.FoundInfo |= 0x186;
}

// Reads the wanted page's fields up to its image or text.
void ReadPage(ZelParamBlock* block, StructuredField* field, ProbeContext* context) {
    bool textOrOverlay = false;
    for (;;) {
        const uint32_t identifier = ReadStructuredField(field, context);
        if (identifier == kBeginPage || identifier == kEndDocument) {
            ProbeFail(context, kZelStatusModcaStructure);
        }
        // An overlay alone does not fill a page: without image or text data it fails as empty.
        if (identifier == kEndPage) {
            ProbeFail(context, kZelStatusModcaEmptyPage);
        }
        if (identifier == kImageData) {
            ParseImageContent(block, field, context);
            break;
        }
        if (identifier == kPresentationTextData) {
            textOrOverlay = true;
            break;
        }
        if (identifier == kIncludePageOverlay) {
            textOrOverlay = true;
        } else if (identifier == kPageDescriptor && field->remaining > 11) {
            const uint64_t data = ProbeTell(context);
            ReadPageDescriptor(block, context);
            ProbeSeek(context, data);
        }
        SkipField(field, context);
    }
    // This must follow the image parsing, as it looks at the depth left there. The skip after it
    // puts the cursor on the next introducer, where ModcaBody resumes.
    SetDocumentPalette(block, textOrOverlay);
    SkipField(field, context);
}

// A bare IOCA object: Begin Segment (with or without a name), then Begin Image Content.
bool ReadBareIoca(ProbeContext* context) {
    const uint16_t segment = ProbeReadU16BE(context);
    if (segment != 0x7000 && segment != 0x7004) {
        return false;
    }
    if (segment == 0x7004) {
        ProbeSkip(context, 4);
    }
    return ProbeReadByte(context) == 0x91 && ProbeReadByte(context) == 0x01 && ProbeReadByte(context) == 0xFF;
}

int ModcaBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    // ReadBareIoca stops at the first mismatch, so the number of bytes it used varies and the
    // rewind has to measure it.
    const uint64_t start = ProbeTell(context);
    if (ReadBareIoca(context)) {
        area.FoundInfo |= kFoundFormat;
        header.biCompression = FourCC("IOCA");
        ParseImageContent(block, nullptr, context);
        return 1;
    }
    ProbeUnread(context, ProbeTell(context) - start);

    StructuredField field;
    uint32_t identifier = ReadStructuredField(&field, context);
    if (identifier != kBeginDocument && identifier != kBeginResourceGroup) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biCompression = FourCC("MDCA");
    SetBilevelHeader(header);
    block->ColorTable[0] = PaletteEntry(255, 255, 255);
    block->ColorTable[1] = 0;
    area.FoundInfo |= 0x8639;
    SkipField(&field, context);
    while (identifier != kBeginDocument) {
        identifier = ReadStructuredField(&field, context);
        SkipField(&field, context);
    }

    // Index 0 asks for the default page, or page 1 if there is none. The choice is written back to
    // the block.
    if (block->ImageIndex == 0) {
        block->ImageIndex = area.DefaultImageIndex != 0 ? area.DefaultImageIndex : 1;
    }
    const int32_t wanted = block->ImageIndex;
    area.ImageCount = 0;
    bool found = false;
    for (;;) {
        identifier = ReadStructuredField(&field, context);
        // Success is reported only here, so the walk continues past the wanted page to count the
        // rest. A negative index, or one beyond the last page, never matches and fails.
        if (identifier == kEndDocument) {
            if (!found) {
                ProbeFail(context, kZelStatusNoSuchImage);
            }
            return 1;
        }
        SkipField(&field, context);
        if (identifier != kBeginPage) {
            continue;
        }
        ++area.ImageCount;
        if (area.ImageCount == wanted) {
            ReadPage(block, &field, context);
            found = true;
        }
        do {
            identifier = ReadStructuredField(&field, context);
            SkipField(&field, context);
        } while (identifier != kEndPage);
    }
}

} // namespace

int ModcaDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, ModcaBody);
}
