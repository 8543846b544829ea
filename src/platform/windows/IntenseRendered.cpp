/*
 * Presents a rendered bitmap as two brightness levels, looking up each pixel when it is asked for.
 */
#include "platform/windows/IntenseRendered.h"

#include "core/BitmapView.h"

namespace dravel {

// The pointer is dereferenced at once, so a null bitmap is not allowed.
IntenseRenderedAbstract::IntenseRenderedAbstract(const tagBITMAP* bitmap) : IntenseAbstract(*bitmap) {}

IntenseRenderedGeneric::IntenseRenderedGeneric(const tagBITMAP* bitmap) : IntenseRenderedAbstract(bitmap) {}

int IntenseRenderedGeneric::Intensity(int x, int y) const {
    // BitmapIsInk reads no ink outside the image.
    return BitmapIsInk(*image, x, y) ? 0 : 255;
}

std::unique_ptr<IntenseRenderedGeneric> NewIntenseRenderedGeneric(const tagBITMAP* bitmap) {
    return std::make_unique<IntenseRenderedGeneric>(bitmap);
}

} // namespace dravel
