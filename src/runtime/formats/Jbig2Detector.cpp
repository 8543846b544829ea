/*
 * Probes a JBIG2 file and records the size, resolution and page count of one chosen page without
 * decoding any image data. Jbig2Body checks the signature, settles the wanted page and picks a
 * walker: Sequential for files where each segment header is followed by its data, RandomAccess for
 * files where the headers come first and the data follows in the same order. Both walkers take
 * headers from ReadSegmentHeader and end in Success or ProbeFail. They share Jbig2PageAssociation,
 * which ties later stripe and page-end segments to the chosen page.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint32_t kUnspecified = 0xFFFFFFFF;

enum SegmentType : uint8_t {
    kPageInformation = 48,
    kEndOfPage = 49,
    kEndOfStripe = 50,
    kEndOfFile = 51,
};

struct Segment {
    uint8_t type;
    uint32_t page;
    uint32_t length;
};

// The fields have to be read in this order, because the sizes of later ones depend on the number,
// the flags and the count.
Segment ReadSegmentHeader(ProbeContext* context) {
    const uint32_t number = ProbeReadU32BE(context);
    const uint8_t flags = ProbeReadByte(context);
    const uint8_t countByte = ProbeReadByte(context);
    uint64_t referred = countByte >> 5;
    if (referred > 4) {
        // Long form: 29 bits of count, then the retention bits, one per referred segment and one for itself.
        referred =
            (uint64_t{countByte} << 24 | uint64_t{ProbeReadByte(context)} << 16 | uint64_t{ProbeReadU16BE(context)}) &
            0x1FFFFFFF;
        // Rounds referred + 1 bits up to whole bytes: 7 gives 15 / 8 = 1 byte for 8 bits, 8 gives
        // 2 bytes for 9 bits.
        ProbeSkip(context, (referred + 8) / 8);
    }
    // Referred segments have lower numbers than this one, so its own number fixes their width:
    // segment 256 refers to 255 at most and needs one byte each, segment 257 needs two.
    const uint64_t numberSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    ProbeSkip(context, referred * numberSize);
    Segment segment;
    segment.type = flags & 0x3F;
    segment.page = (flags & 0x40) != 0 ? ProbeReadU32BE(context) : ProbeReadByte(context);
    segment.length = ProbeReadU32BE(context);
    return segment;
}

// Page height: biHeight, the image size of 1-bit rows padded to four bytes.
void SetHeight(ZelParamBlock* block, uint32_t width, uint64_t height) {
    block->ImageHeader.biHeight = LowInt32(-static_cast<int64_t>(height));
    // Bits to bytes, then up to a multiple of four: width 33 gives 5 bytes, then 8.
    const uint64_t row = ((uint64_t{width} + 7) / 8 + 3) & ~uint64_t{3};
    block->ImageHeader.biSizeImage = static_cast<uint32_t>(row * height);
    block->Identification.FoundInfo |= 0x44;
}

struct PageInfo {
    uint32_t width;
    uint32_t height;
};

// Consumes the first 16 bytes of the page information. The flags byte and the striping word stay
// unread for the callers, and the height is only returned because it may still be kUnspecified.
PageInfo ReadPageInformation(ZelParamBlock* block, ProbeContext* context) {
    PageInfo page;
    page.width = ProbeReadU32BE(context);
    page.height = ProbeReadU32BE(context);
    block->ImageHeader.biWidth = static_cast<int32_t>(page.width);
    block->ImageHeader.biXPelsPerMeter = static_cast<int32_t>(ProbeReadU32BE(context));
    block->ImageHeader.biYPelsPerMeter = static_cast<int32_t>(ProbeReadU32BE(context));
    block->Identification.FoundInfo |= 0x182;
    return page;
}

// Reads over an immediate generic region of unknown length to just past its end.
void SkipUnsizedRegion(ProbeContext* context) {
    ProbeSkip(context, 17);
    const uint8_t flags = ProbeReadByte(context);
    uint8_t endFirst = 0x00;
    uint8_t endSecond = 0x00;
    if ((flags & 0x1) == 0) {
        ProbeSkip(context, (flags & 0x4) != 0 ? 2 : 8);
        endFirst = 0xFF;
        endSecond = 0xAC;
    }
    uint8_t previous = ProbeReadByte(context);
    for (;;) {
        const uint8_t byte = ProbeReadByte(context);
        if (previous == endFirst && byte == endSecond) {
            break;
        }
        previous = byte;
    }
    ProbeSkip(context, 4);
}

bool NoDataLeft(const ProbeContext* context) {
    const ZelParamBlock* block = context->block;
    return context->cursor == context->segmentEnd &&
           (context->segmentEnd == block->InputRear || block->InputRear == block->InputStart);
}

int Success(ZelParamBlock* block, int32_t pages) {
    block->Identification.Jbig2PageCount = pages;
    block->Identification.ImageCount = pages;
    block->Identification.FoundInfo |= kFoundImageCount;
    return 1;
}

int Sequential(ZelParamBlock* block, ProbeContext* context, int32_t wanted) {
    ZelIdentificationArea& area = block->Identification;
    int32_t counter = 0;
    bool found = false;
    uint32_t width = 0;
    uint64_t height = 0;
    for (;;) {
        const Segment segment = ReadSegmentHeader(context);
        // Tested after the header is read, so a file without an end-of-file segment also finishes
        // here when a header ends exactly at the last input byte.
        if (NoDataLeft(context) || segment.type == kEndOfFile) {
            if (!found) {
                ProbeFail(context, kZelStatusNoSuchImage);
            }
            return Success(block, counter);
        }
        // The match alone is not enough: Jbig2PageAssociation starts at 0, and segments that
        // belong to no page carry 0 as well.
        const bool described = found && segment.page == static_cast<uint32_t>(area.Jbig2PageAssociation);
        // The && keeps the counter still for other segment types. Unwanted pages are counted too,
        // then fall through to the skip by length, so the final counter is the page total.
        if (segment.type == kPageInformation && ++counter == wanted) {
            block->ImageIndex = counter;
            area.Jbig2PageAssociation = static_cast<int32_t>(segment.page);
            found = true;
            const PageInfo page = ReadPageInformation(block, context);
            width = page.width;
            ProbeSkip(context, 1); // page flags
            const uint16_t striping = ProbeReadU16BE(context);
            if (page.height == kUnspecified) {
                if ((striping & 0x8000) == 0) {
                    ProbeFail(context, kZelStatusNotThisFormat);
                }
            } else {
                height = page.height;
                SetHeight(block, width, height);
            }
            // 19 bytes are consumed by now: 16 in ReadPageInformation, one of flags and two of
            // striping.
            if (segment.length != kUnspecified && segment.length > 19) {
                ProbeSkip(context, segment.length - 19u);
            }
        } else if (segment.type == kEndOfStripe && described) {
            // The segment holds the row number of the stripe's last line, so 99 means 100 rows so
            // far. Later stripes overwrite it, and the page end stores the result.
            height = uint64_t{ProbeReadU32BE(context)} + 1;
            if (segment.length != kUnspecified && segment.length > 4) {
                ProbeSkip(context, segment.length - 4u);
            }
        } else if (segment.type == kEndOfPage && described) {
            SetHeight(block, width, height);
            if (segment.length != kUnspecified) {
                ProbeSkip(context, segment.length);
            }
        } else if (segment.length != kUnspecified) {
            ProbeSkip(context, segment.length);
        } else {
            SkipUnsizedRegion(context);
        }
    }
}

// No data can be read until the last header is passed, so offsets are summed from the segment
// lengths. The variable before counts data bytes ahead of the wanted page information, after
// counts those since it or since the latest stripe, and stripeOffset is the distance from the end
// of the page information to the latest stripe's data.
int RandomAccess(ZelParamBlock* block, ProbeContext* context, int32_t wanted) {
    ZelIdentificationArea& area = block->Identification;
    int32_t counter = 0;
    bool found = false;
    bool pageEnded = false;
    uint64_t before = 0;
    uint64_t after = 0;
    uint64_t stripeOffset = 0;
    for (;;) {
        const Segment segment = ReadSegmentHeader(context);
        const bool ofPage = found && segment.page == static_cast<uint32_t>(area.Jbig2PageAssociation);
        if (segment.type == kPageInformation) {
            ++counter;
            if (counter == wanted || segment.page == static_cast<uint32_t>(area.Jbig2PageAssociation)) {
                area.Jbig2PageAssociation = static_cast<int32_t>(segment.page);
                found = true;
                block->ImageIndex = counter;
                continue;
            }
        } else if (segment.type == kEndOfStripe && ofPage) {
            // For a 100-byte region, a stripe, a 50-byte region and a stripe, the first stripe
            // sets stripeOffset to 100 and after to 4, its own data size; the region raises after
            // to 54, and the second stripe gives 154.
            stripeOffset += after;
            after = 4;
            continue;
        } else if (segment.type == kEndOfPage && ofPage) {
            pageEnded = true;
            continue;
        } else if (segment.type == kEndOfFile) {
            if (!found) {
                ProbeFail(context, kZelStatusNoSuchImage);
            }
            ProbeSkip(context, before);
            const PageInfo page = ReadPageInformation(block, context);
            if (page.height != kUnspecified) {
                SetHeight(block, page.width, page.height);
                return Success(block, counter);
            }
            ProbeSkip(context, 1);
            if ((ProbeReadU16BE(context) & 0x8000) == 0) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            ProbeSkip(context, stripeOffset);
            SetHeight(block, page.width, uint64_t{ProbeReadU32BE(context)} + 1);
            return Success(block, counter);
        }
        // An unknown length would spoil the offsets summed after it, so the file is rejected.
        if (segment.length == kUnspecified) {
            ProbeFail(context, kZelStatusJbig2);
        }
        if (!found) {
            before += segment.length;
        } else if (!pageEnded) {
            after += segment.length;
        }
    }
}

int Jbig2Body(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    if (!ReadMatches(context, "\x97JB2\r\n\x1a\n", 8)) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biSize = 40;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biCompression = FourCC("JB2 ");
    header.biClrUsed = header.biClrImportant = 2;
    area.FoundInfo |= 0x639;
    if ((area.WantedInfo & kFoundColorTable) != 0) {
        block->ColorTable[0] = PaletteEntry(0, 0, 0);
        block->ColorTable[1] = PaletteEntry(255, 255, 255);
        area.FoundInfo |= kFoundColorTable;
    }
    const uint8_t flags = ProbeReadByte(context);
    // Bit 1 set means the page count is unknown, and then its four bytes are absent from the file.
    if ((flags & 0x2) == 0) {
        area.Jbig2PageCount = area.ImageCount = static_cast<int32_t>(ProbeReadU32BE(context));
        area.FoundInfo |= kFoundImageCount;
    }
    int32_t wanted = block->ImageIndex != 0 ? block->ImageIndex : area.DefaultImageIndex;
    if (wanted == 0) {
        wanted = 1;
    }
    block->ImageIndex = wanted;
    area.Jbig2PageAssociation = 0;
    return (flags & 0x1) != 0 ? Sequential(block, context, wanted) : RandomAccess(block, context, wanted);
}

} // namespace

int Jbig2Detector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, Jbig2Body);
}
