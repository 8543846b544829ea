/*
 * Recognises a PNM image by its 'P' and a digit from '1' to '6', reads the text numbers that
 * follow and fills the bitmap header, with a grey palette when one is wanted. PnmBody runs inside
 * RunProbeDetector and, like its helpers, gives up through ProbeFail. It sets its found bits after
 * the last read, so a file that fails on the way leaves none of them behind.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Consumes the line end as well; of a "\r\n" pair the '\n' stays unread.
void SkipComment(ProbeContext* context) {
    uint8_t c = ProbeReadByte(context);
    while (c != '\r' && c != '\n') {
        c = ProbeReadByte(context);
    }
}

int PnmBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const uint8_t letter = ProbeReadByte(context);
    const uint8_t kind = ProbeReadByte(context);
    if (letter != 'P' || kind < '1' || kind > '6') {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const int64_t width = PnmReadNumber(context);
    const int64_t height = PnmReadNumber(context);
    int bits = kind == '3' || kind == '6' ? 24 : 1;
    if (kind == '2' || kind == '3' || kind == '5' || kind == '6') {
        int maximum = PnmReadNumber(context);
        // Counts the bits the largest sample needs: 15 gives 4 and 255 gives 8. A maximum of 0
        // gives 0 and 256 gives 9, and both are refused.
        int length = 0;
        while (maximum > 0) {
            ++length;
            maximum >>= 1;
        }
        if (length < 1 || length > 8) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        if (kind == '2' || kind == '5') {
            bits = length;
        }
    }
    static constexpr const char* kCodes[] = {"PBMA", "PGMA", "PPMA", "PBM ", "PGM ", "PPM "};
    const char* code = kCodes[kind - '1'];
    header.biCompression = uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
                           uint32_t{static_cast<uint8_t>(code[2])} << 16 |
                           uint32_t{static_cast<uint8_t>(code[3])} << 24;
    header.biBitCount = static_cast<uint16_t>(bits);
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint64_t size = pixels;
    if (kind == '1' || kind == '4') {
        size = (pixels + 7) >> 3;
    } else if (kind == '3' || kind == '6') {
        size = 3 * pixels;
    }
    header.biSizeImage = static_cast<uint32_t>(size);
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    header.biWidth = static_cast<int32_t>(width);
    header.biHeight = static_cast<int32_t>(-height);
    header.biSize = 40;
    header.biPlanes = 1;
    header.biXPelsPerMeter = header.biYPelsPerMeter = 0;
    header.biClrUsed = header.biClrImportant = colours;
    area.ImageCount = 1;
    area.FoundInfo |= 0x267e;
    if (kind != '3' && kind != '6' && (area.WantedInfo & kFoundColorTable) != 0) {
        area.FoundInfo |= 0xa67e;
        for (uint32_t i = 0; i < 256; ++i) {
            // The depth is 1 to 8 here, so the divisor is at least 1. With 16 colours entry 5
            // becomes 255 * 5 / 15 = 85 and entry 15 becomes 255.
            auto grey = static_cast<uint8_t>(255 * i / (colours - 1));
            if (kind == '4') {
                grey ^= 0xFF;
            }
            SetPaletteColour(block, i, grey, grey, grey);
        }
    }
    return 1;
}

} // namespace

// Skips blanks and comments before the first digit. The byte that ends the number is consumed too,
// so data that stops right after the last digit fails as too short.
int PnmReadNumber(ProbeContext* context) {
    uint8_t c = ProbeReadByte(context);
    while (IsBlank(c) || c == '#') {
        if (c == '#') {
            SkipComment(context);
        }
        c = ProbeReadByte(context);
    }
    if (c < '0' || c > '9') {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    int value = 0;
    while (c >= '0' && c <= '9') {
        const int digit = c - '0';
        // Tested before the multiplication so that it stays within int: the largest result is
        // 2147483640.
        if (value > 214748364 - digit) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        value = value * 10 + digit;
        c = ProbeReadByte(context);
    }
    if (c == '#') {
        SkipComment(context);
    }
    return value;
}

int PnmDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, PnmBody);
}
