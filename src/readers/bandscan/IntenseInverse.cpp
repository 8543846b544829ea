/*
 * Inverts another view's values on the fly, holding only a reference, so that view must outlive
 * this one.
 */
#include "readers/bandscan/IntenseInverse.h"

namespace dravel {

IntenseInverse::IntenseInverse(const BarImageable& wrapped)
    : view(wrapped), width(wrapped.Width()), height(wrapped.Height()) {}

int IntenseInverse::Intensity(int x, int y) const {
    // Must be tested before forwarding, or the light outside would turn dark.
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 255;
    }
    return 255 - view.Intensity(x, y);
}

void IntenseInverse::ReadColumn(int x, int* out) const {
    view.ReadColumn(x, out);
    for (int y = 0; y < height; ++y) {
        out[y] = 255 - out[y];
    }
}

void IntenseInverse::ReadRow(int y, int* out) const {
    view.ReadRow(y, out);
    for (int x = 0; x < width; ++x) {
        out[x] = 255 - out[x];
    }
}

BitonalSource IntenseInverse::Bitonal() const {
    BitonalSource source = view.Bitonal();
    // Flipping the flag lets two nested inversions cancel; without an image it stays false.
    source.inverted = source.image != nullptr && !source.inverted;
    return source;
}

} // namespace dravel
