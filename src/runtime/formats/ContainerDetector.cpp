/*
 * Recognises the runtime's own container and fills the block from its records. After a checked
 * header, ContainerBody loops over records made of a type byte, a 32-bit length and a body, and
 * keeps the facts that must outlast later records in a ContainerState. Success comes only through
 * Finish, reached at the image data or at record type 12; refusals leave through ProbeFail. Image
 * data may be passed on to FormatDetectorChain, whose results are then merged with what the
 * records said.
 */
#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

#include <algorithm>

namespace {

// The code rewriting of the container; "JPGL" only when finishing.
uint32_t ContainerCode(uint32_t code, bool finishing) {
    if (code == FourCC("JPEG")) {
        return FourCC("ZL2J");
    }
    if (code == FourCC("PJPG")) {
        return FourCC("ZL2P");
    }
    if (code == FourCC("JPGE")) {
        return FourCC("ZL2E");
    }
    // During the walk JPGL stays as it is, so image data under that code is not sent through the
    // chain; Finish then turns it into LJPG.
    if (finishing && code == FourCC("JPGL")) {
        return FourCC("LJPG");
    }
    return code;
}

// Holds values that a chained detector or a later record may overwrite in the block. The
// orientation and palette values count only once their Seen flag is set.
struct ContainerState {
    bool codingSeen = false;
    bool privateCoding = false;
    bool orientationSeen = false;
    int32_t orientation = 0;
    bool paletteSeen = false;
    uint32_t paletteUsed = 0;
    uint32_t paletteImportant = 0;
};

// Runs last because it overrides the chain: a recorded orientation replaces one a detector may
// have stored, and the code is rewritten once more, whoever set it.
int Finish(ZelParamBlock* block, const ContainerState& state) {
    block->ImageHeader.biCompression = ContainerCode(block->ImageHeader.biCompression, true);
    if (state.orientationSeen) {
        block->ImageOrientation = state.orientation;
    }
    if (state.privateCoding) {
        block->Identification.FormatProperties |= 0x100;
    }
    return 1;
}

// Skips what is left of a body of length bytes of which read were read; never steps back.
void SkipRest(ProbeContext* context, uint64_t length, uint64_t read) {
    if (read < length) {
        ProbeSkip(context, length - read);
    }
}

// Flag 0 starts a new table of at most 256 colours; any other value appends behind the
// biClrImportant entries, up to 272 in all. With 16 important colours and a count of 8, biClrUsed
// becomes 24 and, if the table is wanted, entries 16 to 23 are filled from 3 * 8 = 24 bytes. With
// 270 and 5, only two entries fit and SkipRest passes over the other three.
void ReadPalette(ZelParamBlock* block, ProbeContext* context, ContainerState& state, uint64_t length) {
    DibInfoHeader& header = block->ImageHeader;
    const uint16_t startFlag = ProbeReadU16LE(context);
    const uint16_t count = ProbeReadU16LE(context);
    uint64_t read = 4;
    if (count != 0) {
        uint64_t first = 0;
        if (startFlag == 0) {
            header.biClrUsed = header.biClrImportant = std::min<uint32_t>(count, 256);
        } else {
            // Appended entries: a 64-bit sum, so a large important count cannot wrap below the table.
            first = std::min<uint64_t>(header.biClrImportant, 272);
            header.biClrUsed = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{header.biClrImportant} + count, 272));
        }
        if ((block->Identification.WantedInfo & kFoundColorTable) != 0) {
            if (first < header.biClrUsed) {
                ReadPalette3(block, context, first, header.biClrUsed);
                read += 3 * (header.biClrUsed - first);
            }
            block->Identification.FoundInfo |= kFoundColorTable;
        }
        block->Identification.FoundInfo |= 0x600;
        state.paletteSeen = true;
        state.paletteUsed = header.biClrUsed;
        state.paletteImportant = header.biClrImportant;
    }
    SkipRest(context, length, read);
}

int ContainerBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    if (!ReadMatches(context, "ZEL2", 4) || ProbeReadByte(context) != 1) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const uint32_t headerLength = ProbeReadU32LE(context);
    if (headerLength < 8) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    ProbeSkip(context, 2);
    const uint16_t headerFlags = ProbeReadU16LE(context);
    if ((headerFlags & 0x4) != 0) {
        ProbeFail(context, kZelStatusUnsupportedFeature);
    }
    ContainerState state;
    state.privateCoding = (headerFlags & 0x2) != 0;
    // headerLength also counts the four bytes just read, so the least allowed value, 8, leaves 4
    // to skip.
    ProbeSkip(context, headerLength - 4);

    for (;;) {
        const uint8_t type = ProbeReadByte(context);
        const uint64_t length = ProbeReadU32LE(context);
        // Called before a body's fixed fields are read, so that the unsigned length - n in the
        // later skips cannot wrap to a huge distance.
        auto require = [&](uint64_t minimum) {
            if (length < minimum) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
        };
        switch (type) {
        case 0:
        case 1:
            ProbeFail(context, kZelStatusNotThisFormat);
        case 4:
            require(6);
            ProbeSkip(context, length);
            break;
        case 5: {
            require(8);
            // Only one coding record is allowed. Its eight fixed bytes are the code, a version and
            // flags; length - 8 covers whatever follows them.
            if (state.codingSeen) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            header.biCompression = ProbeReadU32LE(context);
            area.ContainerCodingValue = ProbeReadU16LE(context);
            block->CodingVersion = area.ContainerCodingValue;
            const uint16_t codingFlags = ProbeReadU16LE(context);
            if ((codingFlags & 0x1) != 0) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            if ((codingFlags & 0x60) != 0) {
                ProbeFail(context, kZelStatusUnsupportedFeature);
            }
            state.privateCoding = (codingFlags & 0x10) != 0;
            state.codingSeen = true;
            header.biCompression = ContainerCode(header.biCompression, false);
            area.FoundInfo |= kFoundFormat;
            ProbeSkip(context, length - 8);
            break;
        }
        case 6: {
            if (header.biCompression == FourCC("LJPG")) {
                // The height ends up negative whatever its sign was: 480 and -480 both become
                // -480.
                header.biHeight = LowInt32(-Magnitude(header.biHeight));
            }
            // The first data byte is looked at and put back, since the chain must start on it.
            const uint8_t first = ProbeReadByte(context);
            ProbeUnread(context, 1);
            if (first == 'Y' || first == 'K') {
                state.privateCoding = true;
                return Finish(block, state);
            }
            const uint32_t code = header.biCompression;
            // The chain runs when no coding record came or the code is one of these four; other
            // codes are taken on the records' word. It gets a copy of the context, so this cursor
            // stays put. FoundInfo is reset for each detector tried, so afterwards kFoundFormat
            // tells whether one of them knew the data.
            if (!state.codingSeen || code == FourCC("ZL2J") || code == FourCC("ZL2E") || code == FourCC("ZL2P") ||
                code == FourCC("LJPG")) {
                area.FoundInfo &= ~kFoundFormat;
                FormatDetectorChain(block, *context);
                if ((area.FoundInfo & kFoundFormat) == 0) {
                    ProbeFail(context, kZelStatusNotThisFormat);
                }
                // A detector may have written colour counts of its own; those of the container's
                // palette win.
                if (state.paletteSeen) {
                    header.biClrUsed = state.paletteUsed;
                    header.biClrImportant = state.paletteImportant;
                }
            }
            state.privateCoding = false;
            return Finish(block, state);
        }
        case 7:
        case 8:
            ProbeFail(context, kZelStatusUnsupportedFeature);
        case 12:
            // This record ends the walk without a look at image data, so a coding record must have
            // named the format before it.
            if (!state.codingSeen) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            return Finish(block, state);
        case 19: {
            require(16);
            uint8_t kinds[6];
            ProbeReadBlock(context, kinds, sizeof kinds);
            const uint16_t width = ProbeReadU16LE(context);
            const uint16_t height = ProbeReadU16LE(context);
            const uint16_t rowSize = ProbeReadU16LE(context);
            const uint32_t extra = ProbeReadU32LE(context);
            zelMemCpy(area.ExtendedDescriptor, kinds, sizeof kinds);
            SetDescriptorU32(area, kDescriptorWidth, width);
            SetDescriptorU32(area, kDescriptorHeight, height);
            SetDescriptorU32(area, kDescriptorRowSize, rowSize);
            SetDescriptorU64(area, kDescriptorExtra, extra);
            header.biSize = 40;
            header.biWidth = width;
            header.biHeight = (kinds[3] & 0x1) != 0 ? -height : height;
            header.biPlanes = 1;
            header.biBitCount = kinds[5];
            // Widened before multiplying: 65535 * 65535 = 4294836225 fits uint32_t but would
            // overflow int.
            header.biSizeImage = uint32_t{height} * rowSize;
            area.FoundInfo |= 0x5F;
            ProbeSkip(context, length - 16);
            break;
        }
        case 20: {
            require(40);
            const uint32_t code = header.biCompression;
            header.biSize = ProbeReadU32LE(context);
            header.biWidth = static_cast<int32_t>(ProbeReadU32LE(context));
            header.biHeight = static_cast<int32_t>(ProbeReadU32LE(context));
            header.biPlanes = ProbeReadU16LE(context);
            header.biBitCount = ProbeReadU16LE(context);
            ProbeReadU32LE(context); // the record's own compression field is discarded
            header.biSizeImage = ProbeReadU32LE(context);
            header.biXPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
            header.biYPelsPerMeter = static_cast<int32_t>(ProbeReadU32LE(context));
            header.biClrUsed = ProbeReadU32LE(context);
            header.biClrImportant = ProbeReadU32LE(context);
            // Without this, the fields just read would replace the counts of a palette record that
            // came first.
            if (state.paletteSeen) {
                header.biClrUsed = state.paletteUsed;
                header.biClrImportant = state.paletteImportant;
            }
            header.biCompression = code;
            // The sign follows the code known so far, not the record: ZL2L turns -480 into 480,
            // ZL2J turns 480 into -480. Before any coding record the code is the zero of the
            // cleared header, which counts as bottom-up.
            const bool bottomUp =
                code == 0 || code == 1 || code == 2 || code == FourCC("OS2U") || code == FourCC("ZL2L");
            const int64_t height = Magnitude(header.biHeight);
            header.biHeight = LowInt32(bottomUp ? height : -height);
            area.FoundInfo |= 0x7FF;
            ProbeSkip(context, length - 40);
            break;
        }
        case 21:
            require(2);
            // Kept in the state as well, since the chain may change the block's value before
            // Finish runs.
            state.orientation = ProbeReadU16LE(context);
            state.orientationSeen = true;
            block->ImageOrientation = state.orientation;
            ProbeSkip(context, length - 2);
            break;
        case 22:
            if ((area.WantedInfo & kFoundComment) != 0) {
                const uint64_t count = ReadComment(block, context, length);
                if (block->Comment != nullptr && block->CommentCapacity > 0) {
                    block->CommentLength = static_cast<int32_t>(zelStrLen(block->Comment)); // a NUL may end it early
                }
                ProbeSkip(context, length - count);
            } else {
                ProbeSkip(context, length);
            }
            break;
        case 25:
            require(4);
            ReadPalette(block, context, state, length);
            break;
        default:
            ProbeSkip(context, length);
            break;
        }
    }
}

} // namespace

int ContainerDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, ContainerBody);
}
