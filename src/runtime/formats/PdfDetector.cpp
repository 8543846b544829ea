/*
 * Finds a PDF header near the start of the data and takes the version from it. PdfBody reads up to
 * a percent sign, then tests eight bytes from there.
 */
#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint64_t kLastLooked = 1017; // the header must start within the first 1018 bytes

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

int PdfBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    for (;;) {
        if (ProbeTell(context) > kLastLooked) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        if (ProbeReadByte(context) != '%') {
            continue;
        }
        // The percent sign is part of the eight bytes compared, so it is put back first.
        ProbeUnread(context, 1);
        uint8_t bytes[8];
        ProbeReadBlock(context, bytes, sizeof bytes);
        if (zelMemCmp(bytes, "%PDF-", 5) == 0) {
            // A signature with a non-digit version ends the search at once. The byte between the
            // digits is not checked.
            if (!IsDigit(bytes[5]) || !IsDigit(bytes[7])) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            // Both parts are stored as characters: %PDF-1.7 gives '1' and '7', not 1 and 7.
            area.PdfVersionMajor = bytes[5];
            area.PdfVersionMinor = bytes[7];
            area.FoundInfo |= kFoundFormat;
            block->ImageHeader.biCompression = FourCC("PDF ");
            return 1;
        }
        // A later percent sign among the bytes read may start the header: the scan goes on from it.
        for (int i = 7; i >= 1; --i) {
            if (bytes[i] == '%') {
                ProbeUnread(context, static_cast<uint64_t>(8 - i));
                break;
            }
        }
    }
}

} // namespace

int PdfDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, PdfBody);
}
