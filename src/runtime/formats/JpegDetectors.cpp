/*
 * Probes JPEG streams, and finds ones embedded at an unknown position in other data. JpegBody
 * recognises the start, steps back and lets JpegMarkerParser read it again; the parser takes
 * densities from the opening header, then walks the marker segments up to the first scan.
 * ReadFrame and ReadZelSegment lower the shared count of remaining segment bytes as they read, so
 * the parser can skip exactly to the next marker. EmbeddedJpegBody tries JpegDetector at each FF
 * D8 pair until one candidate yields a width.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

#include <algorithm>

namespace {

enum class JpegStart { None, Soi, Key };

// Always consumes four bytes and returns them, because the parser also inspects the last two for a
// JFIF segment and JpegBody has to step back over all four.
JpegStart ReadJpegStart(ProbeContext* context, uint8_t (&bytes)[4]) {
    ProbeReadBlock(context, bytes, 4);
    if (bytes[0] == 0xFF && bytes[1] == 0xD8) {
        return JpegStart::Soi;
    }
    if (bytes[0] == 'K' && bytes[1] == 'E' && bytes[2] == 'Y' && bytes[3] == 0) {
        return JpegStart::Key;
    }
    return JpegStart::None;
}

// The density part of a JFIF or KEY header of length bytes (counting its two length bytes), read from just
// before the units byte; skips the rest.
void ReadDensities(ZelParamBlock* block, ProbeContext* context, uint64_t length) {
    const uint8_t units = ProbeReadByte(context);
    if (units != 1 && units != 2) {
        // With the units byte, 10 bytes of the header are consumed: 2 of length, 5 of identifier
        // and 2 of version before it. The callers pass only lengths above 15, so neither this nor
        // length - 14 can wrap.
        ProbeSkip(context, length - 10);
        return;
    }
    const int32_t x = ProbeReadU16BE(context);
    const int32_t y = ProbeReadU16BE(context);
    DibInfoHeader& header = block->ImageHeader;
    // Units 1 is dots per inch: 300 gives 3000000 / 254 = 11811 per metre. Multiplying first keeps
    // the precision, and 65535 * 10000 still fits 32 bits.
    header.biXPelsPerMeter = units == 1 ? x * 10000 / 254 : x * 100;
    header.biYPelsPerMeter = units == 1 ? y * 10000 / 254 : y * 100;
    block->Identification.FoundInfo |= 0x180;
    ProbeSkip(context, length - 14);
}

// Sampling code from the sampling bytes of the first three components.
int32_t SamplingCode(const uint8_t (&sampling)[3]) {
    if (sampling[1] == 0x11 && sampling[2] == 0x11) {
        switch (sampling[0]) {
        case 0x11:
            return 0;
        case 0x21:
            return 1;
        case 0x22:
            return 2;
        case 0x12:
            return 3;
        default:
            break;
        }
    }
    const auto h = [&](int i) { return static_cast<uint32_t>(sampling[i] >> 4); };
    const auto v = [&](int i) { return static_cast<uint32_t>(sampling[i] & 0xF); };
    // Other layouts pack the six factors into fields five bits apart, so 0x41, 0x11, 0x11 gives
    // 0x20421084. The two lowest bits stay clear, which keeps packed values apart from the codes 1
    // to 3 above.
    return static_cast<int32_t>(h(0) << 27 | v(0) << 22 | h(1) << 17 | v(1) << 12 | h(2) << 7 | v(2) << 2);
}

struct Frame {
    int components = 0;
    bool progressive = false;
    bool lossless = false;
};

// Dimensions are stored before the format is validated, so a rejected frame still leaves them in
// the header. On entry remaining excludes the two length bytes; on return it covers what the
// caller must skip.
void ReadFrame(ZelParamBlock* block, ProbeContext* context, uint8_t marker, uint64_t& remaining, Frame& frame) {
    DibInfoHeader& header = block->ImageHeader;
    bool jpegLs = false;
    switch (marker) {
    case 0xC2:
        header.biCompression = FourCC("PJPG");
        frame.progressive = true;
        break;
    case 0xC3:
        header.biCompression = FourCC("JPGL");
        frame.lossless = true;
        break;
    case 0xB9:
        header.biCompression = FourCC("JPGE");
        break;
    case 0xF7:
        header.biCompression = FourCC("JLS ");
        jpegLs = true;
        break;
    default:
        header.biCompression = FourCC("JPEG");
        break;
    }
    const uint64_t segmentLength = remaining + 2;
    if (segmentLength < 8) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const int precision = ProbeReadByte(context);
    const uint16_t height = ProbeReadU16BE(context);
    const uint16_t width = ProbeReadU16BE(context);
    const int components = ProbeReadByte(context);
    remaining -= 6;
    frame.components = components;
    block->Identification.FoundInfo |= 0x16;
    header.biWidth = width;
    header.biHeight = -static_cast<int32_t>(height);
    header.biBitCount = static_cast<uint16_t>(components * precision);
    bool valid;
    if (frame.lossless) {
        valid = (components == 1 || components == 3) && precision <= 16 && (components != 3 || precision == 8);
    } else if (jpegLs) {
        valid = (components == 1 && precision <= 16) || (components == 3 && precision == 8);
    } else {
        valid = (precision == 8 || precision == 12) && (precision != 12 || components == 1) &&
                (components == 1 || components == 3 || components == 4);
    }
    if (!valid) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    if (components == 1) {
        block->Identification.JpegSampling = 0;
    } else if (components >= 3) {
        if (segmentLength < 16) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        uint8_t sampling[3];
        for (uint8_t& value : sampling) {
            ProbeReadByte(context); // component identifier
            value = ProbeReadByte(context);
            ProbeReadByte(context); // quantisation table
        }
        remaining = remaining > 9 ? remaining - 9 : 0; // a 16-byte segment is one byte short: never step back
        block->Identification.JpegSampling = SamplingCode(sampling);
    }
}

// The runtime's application segment, after its "ZEL\0" identifier.
void ReadZelSegment(ZelParamBlock* block, ProbeContext* context, uint64_t& remaining) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    if (remaining < 4) {
        return;
    }
    block->CodingVersion = ProbeReadByte(context);
    area.CodingParamA = ProbeReadByte(context);
    area.CodingParamB = ProbeReadByte(context);
    block->ImageOrientation = ProbeReadByte(context) ^ 1;
    area.FoundInfo |= 0x20000;
    remaining -= 4;
    if (block->CodingVersion <= 1 || remaining <= 11) {
        return;
    }
    ProbeSkip(context, 8);
    header.biClrUsed = ProbeReadU16LE(context);
    header.biClrImportant = ProbeReadU16LE(context);
    area.FoundInfo |= 0x600;
    remaining -= 12;
    const uint64_t count = header.biClrUsed;
    if ((area.WantedInfo & kFoundColorTable) != 0 && count != 0) {
        if (remaining < 3 * count) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        ReadPalette3(block, context, 0, count);
        remaining -= 3 * count;
        area.FoundInfo |= kFoundColorTable;
    }
}

int JpegBody(ZelParamBlock* block, ProbeContext* context) {
    uint8_t start[4];
    const JpegStart kind = ReadJpegStart(context, start);
    if (kind == JpegStart::None) {
        // A foreign start is a plain "no" without a failure; errors after this point go through
        // ProbeFail.
        return 0;
    }
    ZelIdentificationArea& area = block->Identification;
    area.FoundInfo |= 0x2008;
    block->ImageHeader.biPlanes = 1;
    area.ImageCount = 1;
    if (kind == JpegStart::Key) {
        area.FormatProperties |= 0x100;
    }
    ProbeUnread(context, 4);
    const uint64_t streamOffset = ProbeTell(context);
    JpegMarkerParser(block, context);
    area.FoundInfo |= 0x40;
    DibInfoHeader& header = block->ImageHeader;
    // Rounds the row up to 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 5 = 4
    // units, so 16 bytes.
    const uint64_t row = ((static_cast<uint64_t>(int64_t{header.biBitCount} * header.biWidth) + 31) >> 5) * 4;
    header.biSizeImage = static_cast<uint32_t>(row * static_cast<uint64_t>(Magnitude(header.biHeight)));
    area.JpegStreamOffset = static_cast<int64_t>(streamOffset);
    return 1;
}

int EmbeddedJpegBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    uint8_t previous = ProbeReadByte(context);
    for (;;) {
        const uint8_t next = ProbeReadByte(context);
        if (previous == 0xFF && next == 0xD8) {
            const uint64_t noted = ProbeTell(context);
            ProbeUnread(context, 2);
            // Reaching a scan is not enough, because the parser also returns 1 when no frame
            // header came before it. Bit 0x2 is set along with the width in ReadFrame, so it
            // proves that a frame was read.
            if (JpegDetector(block, *context) == 1 && (area.FoundInfo & 0x2) != 0) {
                area.JpegStreamOffset = static_cast<int64_t>(noted - 2);
                return 1;
            }
            // Clears what the failed candidate left behind, so that the next one starts fresh. The
            // search then resumes right after the FF D8 pair.
            area.FoundInfo = 0;
            area.ImageCount = 0;
            block->ImageHeader.biPlanes = 0;
            block->ImageHeader.biCompression = 0;
            block->Status = 0;
            ProbeSeek(context, noted);
        }
        previous = next;
    }
}

} // namespace

int JpegMarkerParser(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    uint8_t start[4];
    const JpegStart kind = ReadJpegStart(context, start);
    if (kind == JpegStart::None) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= kFoundFormat;
    header.biCompression = FourCC("JPEG");
    if (kind == JpegStart::Key) {
        ProbeSkip(context, 1);
        const uint64_t length = ProbeReadByte(context);
        if (length < 2) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        // Fewer than 14 bytes after the length cannot hold identifier, version, units, densities
        // and thumbnail size, so the header is skipped whole.
        if (length - 2 <= 13) {
            ProbeSkip(context, length - 2);
        } else {
            ProbeSkip(context, 7);
            ReadDensities(block, context, length);
        }
    } else if (start[2] == 0xFF && start[3] == 0xE0) {
        const uint64_t length = ProbeReadU16BE(context);
        if (length < 2) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        if (length - 2 <= 13) {
            ProbeSkip(context, length - 2);
        } else if (!ReadMatches(context, "JFIF", 5)) {
            // Two length bytes and the five compared ones, including the terminating zero, are
            // already behind.
            ProbeSkip(context, length - 7);
        } else {
            ProbeSkip(context, 2); // version
            ReadDensities(block, context, length);
        }
    } else {
        // Puts back the two bytes after the start marker, since they may open the first segment.
        ProbeUnread(context, 2);
    }

    Frame frame;
    for (;;) {
        while (ProbeReadByte(context) != 0xFF) {
        }
        uint8_t marker = ProbeReadByte(context);
        while (marker == 0xFF) {
            marker = ProbeReadByte(context);
        }
        if (marker == 0xDA) {
            const int64_t length = ProbeReadU16BE(context);
            if (length == 2) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            const int components = ProbeReadByte(context);
            // A scan header needs the count byte, two bytes per component and three closing bytes:
            // 3 components need 10. The signed length makes values of 0 and 1 fail here as well.
            if (length - 2 < 2 * components + 4) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            // A differing component count means that the frame's components are spread over
            // several scans, which is noted only for non-progressive frames.
            if (frame.components != 1 && components != frame.components && !frame.progressive) {
                area.FormatProperties |= 0x100000;
            }
            if (frame.lossless) {
                // Skips the component selectors and the two bytes after them; the next byte holds
                // the point transform.
                ProbeSkip(context, 2 * static_cast<uint64_t>(components) + 2);
                area.JpegPointTransform = ProbeReadByte(context);
            }
            return 1;
        }
        // FF 00 is a stuffed data byte, not a marker, so it has no length to read.
        if (marker == 0x00) {
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        const uint16_t length = ProbeReadU16BE(context);
        if (length < 2) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        uint64_t remaining = length - 2u;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC3 || marker == 0xB9 || marker == 0xF7) {
            ReadFrame(block, context, marker, remaining, frame);
        } else if (marker == 0xE1 && remaining >= 4) {
            uint8_t identifier[4];
            ProbeReadBlock(context, identifier, 4);
            remaining -= 4;
            if (zelMemCmp(identifier, "ZEL", 4) == 0) {
                ReadZelSegment(block, context, remaining);
            } else if (zelMemCmp(identifier, "Exif", 4) == 0 && remaining >= 2) {
                --remaining;
                if (ProbeReadByte(context) == 0) {
                    --remaining;
                    if (ProbeReadByte(context) == 0) {
                        area.FormatFeatures |= 0x1;
                    }
                }
            }
        } else if (marker == 0xFE) {
            remaining -= ReadComment(block, context, remaining);
        }
        // Whatever the handlers left unread is skipped, which puts the cursor at the end of the
        // segment.
        ProbeSkip(context, remaining);
    }
}

int JpegDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, JpegBody);
}

// Handles failures itself, because EmbeddedJpegBody has no exit of its own for a search without a
// hit: running out of data is the normal way to end it.
int EmbeddedJpegDetector(ZelParamBlock* block, ProbeContext context) {
    try {
        return EmbeddedJpegBody(block, &context);
    } catch (const ProbeFailure&) {
        block->Status = 0; // the search ran out of data: nothing found
        return 0;
    }
}
