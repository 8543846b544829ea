/*
 * Probes JPEG 2000 images, either in a JP2 box file or as a bare codestream, for size, bit count
 * and component count. Jpeg2000Body first walks the boxes, if there are any, where ReadJp2Header
 * collects colour facts in Jp2Colour, until the codestream box is reached. Both forms then meet at
 * the codestream's size segment, which gives the dimensions and component precisions. Where these
 * leave open whether components are merged into one pixel, the following marker segments are
 * scanned for the component transform. Store writes the final figures and needs width and height
 * to be set before it.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

// Packs four characters as a big-endian read would return them: "ihdr" becomes 0x69686472. The
// array size of 5 rejects literals of another length at compile time.
constexpr uint32_t BoxType(const char (&name)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

// The first byte that is not 0xFF.
uint8_t SkipFillBytes(ProbeContext* context) {
    uint8_t byte = ProbeReadByte(context);
    while (byte == 0xFF) {
        byte = ProbeReadByte(context);
    }
    return byte;
}

void RequireCodestreamStart(ProbeContext* context) {
    if (SkipFillBytes(context) != 0x4F || ProbeReadByte(context) != 0xFF) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
}

// Holds the colour specification of highest precedence so far. Precedence is a signed byte and
// must be strictly greater to replace it, so the first of equals stays.
struct Jp2Colour {
    bool seen = false;
    int highest = -128;
    uint32_t space = 0;
    bool palette = false;
};

// Skips what is left of a box whose content is length bytes, read of them read.
void SkipBoxRest(ProbeContext* context, uint64_t length, uint64_t read) {
    if (read < length) {
        ProbeSkip(context, length - read);
    }
}

// Walks the boxes inside a header box of content bytes, the first of which has to be "ihdr". The
// loop runs once even for empty content, so that case fails on total > remaining. The same test
// keeps the subtraction from wrapping and rejects a nested box of open length, whose total is
// UINT64_MAX.
void ReadJp2Header(ProbeContext* context, uint64_t content, Jp2Colour& colour) {
    uint64_t remaining = content;
    bool first = true;
    while (first || remaining > 0) {
        uint32_t type;
        uint64_t total;
        uint64_t length;
        ReadJp2BoxHeader(context, &type, &total, &length);
        if (total > remaining || (first && type != BoxType("ihdr"))) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        remaining -= total;
        first = false;
        if (type == BoxType("colr")) {
            if (length < 2) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            const uint8_t method = ProbeReadByte(context);
            const int precedence = static_cast<int8_t>(ProbeReadByte(context));
            uint64_t read = 2;
            colour.seen = true;
            if (precedence > colour.highest) {
                colour.highest = precedence;
                if (length < 3 || (method == 1 && length < 7)) {
                    ProbeFail(context, kZelStatusNotThisFormat);
                }
                ProbeReadByte(context); // approximation
                read = 3;
                colour.space = 0;
                // Method 1 carries a four-byte enumerated colour space after the approximation
                // byte, which makes 7 bytes read. For other methods the space stays 0.
                if (method == 1) {
                    colour.space = ProbeReadU32BE(context);
                    read = 7;
                }
            }
            SkipBoxRest(context, length, read);
        } else {
            if (type == BoxType("pclr")) {
                colour.palette = true;
            }
            ProbeSkip(context, length);
        }
    }
}

// The image size of a bit count: |height| rows of a row padded to four bytes, kept to 32 bits.
uint32_t Jp2ImageSize(const DibInfoHeader& header, uint32_t bits) {
    const int64_t row = ((int64_t{bits} * header.biWidth + 7) / 8 + 3) & ~int64_t{3};
    return static_cast<uint32_t>(static_cast<uint64_t>(Magnitude(header.biHeight)) * static_cast<uint64_t>(row));
}

int Store(ZelParamBlock* block, uint32_t bits, uint32_t components) {
    block->ImageHeader.biSizeImage = Jp2ImageSize(block->ImageHeader, bits);
    block->Identification.ComponentCount = static_cast<uint16_t>(components);
    block->ImageHeader.biBitCount = static_cast<uint16_t>(bits);
    block->Identification.FoundInfo |= 0x50;
    return 1;
}

int Jpeg2000Body(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    int matched = 0;
    while (matched < 12 && ProbeReadByte(context) == kJp2Signature[matched]) {
        ++matched;
    }
    const bool jp2 = matched == 12;
    Jp2Colour colour;
    if (jp2) {
        area.FoundInfo |= 0x29;
        header.biCompression = FourCC("J2K ");
        header.biSize = 40;
        header.biPlanes = 1;
        bool ftyp = false;
        for (;;) {
            uint32_t type;
            uint64_t total;
            uint64_t length;
            ReadJp2BoxHeader(context, &type, &total, &length);
            if (type == BoxType("ftyp")) {
                if (ftyp) {
                    ProbeFail(context, kZelStatusNotThisFormat);
                }
                ftyp = true;
                ProbeSkip(context, length);
            } else if (type == BoxType("jp2h")) {
                ReadJp2Header(context, length, colour);
            } else if (type == BoxType("jp2c")) {
                // The file type box and a header box with a colour specification must both come
                // before the codestream, since nothing after it is looked at.
                if (!ftyp || !colour.seen) {
                    ProbeFail(context, kZelStatusNotThisFormat);
                }
                RequireCodestreamStart(context);
                break;
            } else {
                ProbeSkip(context, length);
            }
        }
    } else {
        // A bare codestream starts FF 4F FF 51. Its FF already differs from the signature's first
        // 00, so matched is 0, nothing is put back, and the check below continues at 4F.
        ProbeUnread(context, static_cast<uint64_t>(matched)); // the mismatching byte stays consumed
        RequireCodestreamStart(context);
        area.FormatFeatures |= 0x1;
    }

    // Wipes the whole header, including the fields set in the box branch, so they are assigned
    // again below.
    zelMemSet(&header, 0, sizeof header);
    area.FoundInfo |= 0x29;
    header.biSize = 40;
    header.biPlanes = 1;
    header.biCompression = FourCC("J2K ");
    if (SkipFillBytes(context) != 0x51) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    // The segment length counts from its own first byte, so this offset plus lsiz is where the
    // next marker starts.
    const uint64_t lsizOffset = ProbeTell(context);
    const uint16_t lsiz = ProbeReadU16BE(context);
    const uint16_t rsiz = ProbeReadU16BE(context);
    const int64_t xsiz = ProbeReadU32BE(context);
    const int64_t ysiz = ProbeReadU32BE(context);
    const int64_t xosiz = ProbeReadU32BE(context);
    const int64_t yosiz = ProbeReadU32BE(context);
    header.biWidth = LowInt32(xsiz - xosiz);
    // The operands are swapped to give a negative, top-down height: rows 0 to 600 become -600. The
    // 64-bit values keep the difference from wrapping first.
    header.biHeight = LowInt32(yosiz - ysiz);
    area.FoundInfo |= 0x6;
    ProbeSkip(context, 16);
    const uint16_t csiz = ProbeReadU16BE(context);
    if (csiz == 0) {
        ProbeFail(context, kZelStatusNotThisFormat); // no first component to take the bit count from
    }
    bool plain = csiz > 2;
    uint32_t firstPrecision = 0;
    for (int i = 0; i < 3 && i < csiz; ++i) {
        const uint8_t ssiz = ProbeReadByte(context);
        const uint8_t xr = ProbeReadByte(context);
        const uint8_t yr = ProbeReadByte(context);
        const uint32_t precision = (ssiz & 0x7Fu) + 1;
        if (i == 0) {
            firstPrecision = precision;
        }
        plain = plain && (ssiz & 0x80) == 0 && precision == 8 && xr == 1 && yr == 1;
    }
    uint32_t bits = firstPrecision;
    uint32_t components = csiz;
    // Three unsigned 8-bit components without subsampling, in colour space 16 (sRGB) and without a
    // palette, count as one 24-bit component. Any extra ones are added to it, so csiz 3 gives 1
    // and csiz 4 gives 2.
    if (jp2 && colour.space == 16 && !colour.palette && plain) {
        bits = 24;
        components = csiz - 2u;
    }
    const bool part2 = (rsiz & 0xF100) == 0x8100;
    // Further markers matter only for a bare codestream with plain components, where the transform
    // flag decides on merging, or for one with the Part 2 bits set.
    if ((jp2 || !plain) && !part2) {
        return Store(block, bits, components);
    }

    ProbeSeek(context, lsizOffset + lsiz);
    int mct = -1;
    int cbdCount = -1;
    uint8_t depth = 0;
    for (;;) {
        const uint8_t marker = SkipFillBytes(context);
        if (marker == 0xD9 || marker == 0x90) {
            break;
        }
        const uint64_t lengthOffset = ProbeTell(context);
        const uint16_t length = ProbeReadU16BE(context);
        if (marker == 0x52) {
            // The transform byte follows the length (2 bytes), the coding style (1), the
            // progression order (1) and the layer count (2).
            ProbeSeek(context, lengthOffset + 6);
            mct = ProbeReadByte(context);
            if (part2) {
                if (mct != 4 && mct != 6) {
                    return Store(block, bits, components);
                }
                if (cbdCount >= 0) {
                    break;
                }
            } else if (mct == 1 && !jp2 && plain) {
                return Store(block, 24, csiz - 2u);
            }
        } else if (marker == 0x78 && part2) {
            const uint16_t ncbd = ProbeReadU16BE(context);
            depth = ProbeReadByte(context);
            // Bit 15 says that one depth byte holds for all components. Without it, or with a
            // count other than csiz, the figures from the size segment stand.
            if ((ncbd & 0x8000) == 0 || (ncbd & 0x7FFF) != csiz) {
                return Store(block, bits, components);
            }
            cbdCount = ncbd & 0x7FFF;
            if (mct >= 0) {
                break;
            }
        }
        ProbeSeek(context, lengthOffset + length);
    }
    // Both segments are needed, in either order. Transform 6 with 6 components of depth byte 7
    // (unsigned 8-bit) gives 24 bits and 2 components; transform 4 keeps the components separate.
    if (cbdCount >= 0 && mct >= 0) {
        if (mct == 6 && cbdCount % 3 == 0 && depth == 7) {
            area.FormatFeatures |= 0x2000000;
            bits = 24;
            components = static_cast<uint32_t>(cbdCount / 3);
        } else if ((mct & 0x6) == 0x4) {
            area.FormatFeatures |= 0x2000000;
            bits = (depth & 0x7Fu) + 1;
            components = static_cast<uint32_t>(cbdCount);
        }
    }
    return Store(block, bits, components);
}

} // namespace

// Reads a box header and gives the box size with the header (total) and without it (content).
// Length 0 means up to the end of the file and is accepted only for "jp2c", with UINT64_MAX for
// both. Length 1 announces a 64-bit length, which must fit 32 bits and cover its own 16-byte
// header.
void ReadJp2BoxHeader(ProbeContext* context, uint32_t* type, uint64_t* total, uint64_t* content) {
    const uint32_t lbox = ProbeReadU32BE(context);
    *type = ProbeReadU32BE(context);
    if (lbox == 0) {
        if (*type != BoxType("jp2c")) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        *total = *content = UINT64_MAX;
    } else if (lbox == 1) {
        const uint32_t high = ProbeReadU32BE(context);
        const uint32_t low = ProbeReadU32BE(context);
        if (high != 0 || low <= 15) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        *total = low;
        *content = low - 16u;
    } else if (lbox < 8) {
        ProbeFail(context, kZelStatusNotThisFormat);
    } else {
        *total = lbox;
        *content = lbox - 8u;
    }
}

int Jpeg2000Detector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, Jpeg2000Body);
}
