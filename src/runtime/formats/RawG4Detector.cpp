/*
 * Recognises a raw G4 image by its four signature bytes and describes it as a two-colour, top-down
 * bitmap. The format bit is set straight after the signature, so later failures are final and keep
 * their status. The remaining bits are added as their fields are stored, which shows how far a
 * short file got.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

int RawG4Body(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    uint8_t signature[4];
    ProbeReadBlock(context, signature, sizeof signature);
    if (signature[0] != 0x80 || signature[1] != 0 || signature[2] != 0 || signature[3] != 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= 0x8639;
    header.biCompression = FourCC("C4  ");
    SetBilevelHeader(header);
    SetPaletteColour(block, 0, 0, 0, 0);
    SetPaletteColour(block, 1, 255, 255, 255);

    const uint16_t height = ProbeReadU16LE(context);
    if (height == 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biHeight = -int32_t{height};
    area.FoundInfo |= 0x4;
    const uint16_t widthBytes = ProbeReadU16LE(context);
    if (widthBytes == 0) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    header.biWidth = 8 * int32_t{widthBytes};
    area.FoundInfo |= 0x2;
    // Rows are rounded up to 4 bytes: 5 width bytes are 40 pixels and take 8.
    header.biSizeImage = static_cast<uint32_t>(uint64_t{height} * ((uint64_t{8} * widthBytes + 31) / 32 * 4));
    area.FoundInfo |= 0x40;

    ProbeSkip(context, 30);
    uint32_t dpi = ProbeReadU16BE(context);
    if (dpi < 1 || dpi > 400) {
        dpi = 200;
    }
    // Dots per inch to dots per metre: 200 gives 7874.
    header.biXPelsPerMeter = header.biYPelsPerMeter = static_cast<int32_t>(dpi * 10000 / 254);
    area.FoundInfo |= 0x180;
    return 1;
}

} // namespace

int RawG4Detector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, RawG4Body);
}
