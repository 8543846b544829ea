/*
 * Recognises a WSQ stream by its opening bytes FF A0 and describes it as an 8-bit grey image with
 * an identity palette. WsqBody, run through RunProbeDetector, then walks the marker segments until
 * A2 supplies height and width. Other segments are skipped by their length.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

int WsqBody(ZelParamBlock* block, ProbeContext* context) {
    DibInfoHeader& header = block->ImageHeader;
    if (ProbeReadByte(context) != 0xFF || ProbeReadByte(context) != 0xA0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biSize = 40;
    header.biPlanes = 1;
    header.biCompression = FourCC("WSQ ");
    header.biBitCount = 8;
    for (uint32_t i = 0; i < 256; ++i) {
        const auto grey = static_cast<uint8_t>(i);
        SetPaletteColour(block, i, grey, grey, grey); // the reserved byte keeps what it held
    }
    block->Identification.FoundInfo |= 0x8639;
    header.biClrUsed = header.biClrImportant = 256;
    for (;;) {
        while (ProbeReadByte(context) != 0xFF) {
        }
        uint8_t marker = ProbeReadByte(context);
        // Repeated FF bytes are fill; the first different byte is the marker code.
        while (marker == 0xFF) {
            marker = ProbeReadByte(context);
        }
        const uint16_t length = ProbeReadU16BE(context);
        if (marker == 0xA2) {
            // The length counts its own two bytes, so levels, height and width need at least 8.
            if (length <= 7) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            ProbeSkip(context, 2); // black and white levels
            header.biHeight = -static_cast<int32_t>(ProbeReadU16BE(context));
            header.biWidth = ProbeReadU16BE(context);
            block->Identification.FoundInfo |= 0x6;
            return 1;
        }
        if (length < 2) {
            ProbeFail(context, kZelStatusNotThisFormat); // a length that would step back
        }
        // The length bytes are already read: a length of 5 leaves 3 to skip.
        ProbeSkip(context, length - 2u);
    }
}

} // namespace

int WsqDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, WsqBody);
}
