/*
 * Recognises a WBMP image by two leading zero bytes and describes it in the block as a 1-bit
 * picture. WbmpDetector hands WbmpBody to RunProbeDetector, and the body reads in stream order:
 * the zeros, the width, then the height. It reads no pixels.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

// A multi-byte integer: seven bits per byte, most significant group first. A value beyond 32 bits is no WBMP.
uint32_t ReadMultiByte(ProbeContext* context) {
    uint64_t value = 0;
    for (;;) {
        const uint8_t byte = ProbeReadByte(context);
        // Tested before the shift, so a value of at most 25 bits grows to at most 32. The bytes
        // 0x81 0x00 give 1 << 7 | 0 = 128.
        if (value > (UINT32_MAX >> 7)) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        value = value << 7 | (byte & 0x7Fu);
        if ((byte & 0x80) == 0) {
            return static_cast<uint32_t>(value);
        }
    }
}

int WbmpBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    if (ProbeReadByte(context) != 0 || ProbeReadByte(context) != 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const auto width = static_cast<int32_t>(ReadMultiByte(context));
    const auto height = static_cast<int32_t>(ReadMultiByte(context));
    // Sizes above INT32_MAX turn negative in the casts, so this refuses them along with zero.
    if (width <= 0 || height <= 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biWidth = width;
    header.biSize = 40;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biCompression = FourCC("WBMP");
    header.biXPelsPerMeter = header.biYPelsPerMeter = 0;
    header.biHeight = -height;
    header.biClrUsed = header.biClrImportant = 2;
    // Rows are padded to whole bytes only: width 9 gives (9 + 7) >> 3 = 2 bytes.
    header.biSizeImage =
        static_cast<uint32_t>(((uint64_t{static_cast<uint32_t>(width)} + 7) >> 3) * static_cast<uint64_t>(height));
    area.ImageCount = 1;
    area.FoundInfo |= 0x267e;
    if ((area.WantedInfo & kFoundColorTable) != 0) {
        SetPaletteColour(block, 0, 0, 0, 0);
        SetPaletteColour(block, 1, 255, 255, 255);
        area.FoundInfo |= 0xa67e;
    }
    return 1;
}

} // namespace

int WbmpDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, WbmpBody);
}
