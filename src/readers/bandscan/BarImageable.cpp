/*
 * Reads whole lines through the subclass's Intensity; out needs height or width ints, and the
 * bitmap is kept by pointer, so it must outlive the view.
 */
#include "readers/bandscan/BarImageable.h"

#include "core/BitmapView.h"

namespace dravel {

IntenseAbstract::IntenseAbstract(const tagBITMAP& bitmap)
    : width(bitmap.bmWidth), height(bitmap.bmHeight), image(&bitmap) {}

void IntenseAbstract::ReadColumn(int x, int* out) const {
    for (int y = 0; y < height; ++y) {
        out[y] = Intensity(x, y);
    }
}

void IntenseAbstract::ReadRow(int y, int* out) const {
    for (int x = 0; x < width; ++x) {
        out[x] = Intensity(x, y);
    }
}

} // namespace dravel
