/*
 * Maps bitmap ink to two intensities, with coordinates outside answered as light before the bitmap
 * is read.
 */
#include "readers/bandscan/IntenseDefault.h"

#include "core/BitmapView.h"

namespace dravel {

IntenseDefault::IntenseDefault(const tagBITMAP& source) : IntenseAbstract(source), bitmap(source) {}

int IntenseDefault::Intensity(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 255;
    }
    return BitmapIsInk(bitmap, x, y) ? 0 : 255;
}

} // namespace dravel
