/*
 * Identifies the image in the input window by trying detectors until one accepts.
 * KestovaQueryFormat checks the window, clears the outputs and normally tries the container
 * detector before FormatDetectorChain walks kChain; a non-zero TiffByteOrder sends it to the TIFF
 * detector alone. The detectors answer through the shared block, where kFoundFormat separates a
 * foreign format from a known one with bad data and so decides whether the chain goes on.
 */
#include "runtime/formats/FormatIdentify.h"

#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"

#include <new>

namespace {

// The order matters: the first detector to accept, or to set kFoundFormat, ends the search, so
// moving an entry can change the answer for data that fits two formats.
constexpr ProbeDetector kChain[] = {
    PngDetector,          // 1
    BmpDetector,          // 2
    Jbig2Detector,        // 3
    JpegDetector,         // 4
    Jpeg2000Detector,     // 5
    GifDetector,          // 6
    JpegXrDetector,       // 7
    TiffDetector,         // 8
    CalsDetector,         // 9
    ModcaDetector,        // 10
    RawG4Detector,        // 11
    PcxDcxDetector,       // 12
    PnmDetector,          // 13
    PdfDetector,          // 14
    PhotoCdDetector,      // 15
    WsqDetector,          // 16
    IconDetector,         // 17
    TgaDetector,          // 18
    CadDetector,          // 19
    EmbeddedJpegDetector, // 20
    WbmpDetector,         // 21
};
static_assert(sizeof kChain / sizeof kChain[0] == 21);

} // namespace

int FormatDetectorChain(ZelParamBlock* block, ProbeContext context) {
    int result = 0;
    for (const ProbeDetector detector : kChain) {
        // Cleared for every detector, so that one that gave up leaves no bits behind for the next.
        // Each also gets its own copy of the context and starts at the same cursor.
        block->Status = 0;
        block->Identification.FoundInfo = 0;
        result = detector(block, context);
        if (result != 0) {
            return 1;
        }
        if ((block->Identification.FoundInfo & kFoundFormat) != 0) {
            return 0; // recognised but invalid: the search stops here
        }
    }
    return result;
}

int KestovaQueryFormat(ZelParamBlock* block) noexcept {
    // Taken before the default below is filled in, so that it still shows whether the caller asked
    // for anything.
    const ZelIdentificationArea saved = block->Identification;
    ZelIdentificationArea& area = block->Identification;
    if (area.WantedInfo == 0) {
        area.WantedInfo = kFoundFormat;
    }
    area.FoundInfo = 0;
    if (block->InputStart == nullptr || block->InputEnd == nullptr || block->InputFront == nullptr ||
        block->InputRear == nullptr) {
        block->Status = kZelStatusNoInputWindow;
        return 0;
    }
    if ((block->InputFlags & 0x2) != 0) {
        block->Status = kZelStatusRefusedByInputFlag;
        return 0;
    }
    zelMemSet(&block->ImageHeader, 0, sizeof block->ImageHeader);
    block->ImageHeader.biSize = 40;
    if (block->CommentCapacity > 0 && block->Comment != nullptr) {
        block->Comment[0] = '\0';
        block->CommentLength = 0;
    }
    block->Status = 0;
    const ProbeContext context = ProbeStart(block);

    bool recognised = false;
    try {
        if (area.TiffByteOrder != 0) {
            recognised = TiffDetector(block, context) != 0;
        } else if (ContainerDetector(block, context) != 0) {
            recognised = true;
        } else {
            // The chain is tried only if the container detector left Status at 0.
            recognised = block->Status == 0 && FormatDetectorChain(block, context) != 0;
        }
    } catch (const std::bad_alloc&) {
        // Nothing is said about the format when a detector could not finish.
        area.FoundInfo = 0;
        block->Status = kZelStatusOutOfMemory;
        return 0;
    }
    if (!recognised) {
        if ((area.FoundInfo & kFoundFormat) == 0) {
            block->Status = kZelStatusNothingRecognised;
        }
        return 0;
    }
    // Every wanted bit must be found: wanting 0x6 and finding 0x2 gives 0. With nothing wanted,
    // the identification area goes back to the caller's values while the image header stays
    // filled.
    if (saved.WantedInfo != 0) {
        return (area.FoundInfo & saved.WantedInfo) == saved.WantedInfo ? 1 : 0;
    }
    block->Identification = saved;
    return 1;
}
