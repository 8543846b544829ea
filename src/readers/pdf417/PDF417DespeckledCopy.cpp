/*
 * Hands a bitmap copy over through a type-erased slot: it is stored with the view it was made from
 * and released only to a caller whose view matches.
 */
#include "readers/pdf417/PDF417DespeckledCopy.h"

#include <utility>

namespace Solvaren {
namespace {

struct DespeckledCopy final : ReaderHandOff {
    tagBITMAP source{};
    std::unique_ptr<OwnedBitmap> copy;
};

// Compares the pixel pointer and layout, not the pixels, so the source must stay alive and
// unchanged between keeping and taking.
bool SameView(const tagBITMAP& a, const tagBITMAP& b) {
    return a.bmBits == b.bmBits && a.bmWidth == b.bmWidth && a.bmHeight == b.bmHeight &&
           a.bmWidthBytes == b.bmWidthBytes && a.bmType == b.bmType && a.bmPlanes == b.bmPlanes &&
           a.bmBitsPixel == b.bmBitsPixel;
}

} // namespace

void KeepDespeckledCopy(const tagBITMAP& image, std::unique_ptr<OwnedBitmap> copy,
                        std::unique_ptr<ReaderHandOff>* slot) {
    if (slot == nullptr || !copy) {
        return;
    }
    auto kept = std::make_unique<DespeckledCopy>();
    kept->source = image;
    kept->copy = std::move(copy);
    *slot = std::move(kept);
}

std::unique_ptr<OwnedBitmap> TakeDespeckledCopy(const tagBITMAP& image, std::unique_ptr<ReaderHandOff>* slot) {
    if (slot == nullptr) {
        return nullptr;
    }
    // Emptied before any check, so a mismatched hand-off is destroyed on return.
    const std::unique_ptr<ReaderHandOff> taken = std::move(*slot);
    // Null for an empty slot as well as for another hand-off type.
    auto* kept = dynamic_cast<DespeckledCopy*>(taken.get());
    return kept != nullptr && SameView(kept->source, image) ? std::move(kept->copy) : nullptr;
}

} // namespace Solvaren
