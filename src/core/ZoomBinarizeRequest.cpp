#include "core/ZoomBinarizeRequest.h"

#include "core/ImageBitonal.h"

int BinarizeDib(const DibInfoHeader* header, const RgbQuad*, const uint8_t*, int, DibBuffer* out,
                ReaderLogSink*) noexcept {
    if (!out) {
        return kBinarizeNoHeader;
    }
    out->reset();
    if (!header) {
        return kBinarizeNoHeader;
    }
    return kBinarizeRefused;
}

std::unique_ptr<Solvaren::ImageBitonal> ZoomBitonal(const Solvaren::ImageBitonal&, bool, bool, double) noexcept {
    return nullptr;
}
