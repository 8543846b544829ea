#pragma once

#include "core/BitmapView.h"
#include "core/ImageBitonal.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Points in test messages.
inline void PrintTo(const IntPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

namespace Solvaren::Test {

// A 1-bit view with rows of its own drawn from text rows: '#' is ink, any other character background. With
// inkIsZero the view's polarity is set (0 bits are ink), else clear (1 bits are ink). Rows are padded to 4 bytes
// with background.
OwnedBitmap BitmapFromRows(const std::vector<std::string>& rows, bool inkIsZero = true);
// A width x height view of one colour.
OwnedBitmap BitmapFilled(int width, int height, bool ink, bool inkIsZero = true);
void SetInk(OwnedBitmap& bitmap, int x, int y, bool ink);
// The hostile images of the scan sweeps: 1 x 1 ink and background, 1 x 700 background, 700 x 1 and 600 x 400 ink,
// 65535 x 3 vertical stripes of period 2 and 3, and seeded noise of noiseSize x noiseSize.
std::vector<OwnedBitmap> HostileBitmaps(int noiseSize);
// The view mirrored top to bottom, ink on background with the polarity set.
OwnedBitmap FlippedTopToBottom(const tagBITMAP& source);
// The same on any view whose bits the test owns.
void SetInk(tagBITMAP& view, int x, int y, bool ink);
// Every pixel of left..right x top..bottom (inclusive).
void FillInk(tagBITMAP& view, int left, int top, int right, int bottom, bool ink);
// The smallest rectangle holding every ink pixel, right and bottom inclusive; (width, height, -1, -1) without ink.
IntRect InkBoundingBox(const tagBITMAP& view);

// A zint symbol read through the image model (bit 1 the lighter colour) with a view over its rows: with
// inkIsZero the polarity is set, so the dark colour is ink; else the light colour is.
struct ImageView {
    std::unique_ptr<ImageBitonal> image;
    tagBITMAP view{};
};
ImageView ZintImageView(const std::vector<std::string>& zintArgs, const std::string& name, bool inkIsZero = true);
// The same for a packed DIB made in the test.
ImageView DibImageView(const std::vector<uint8_t>& dib, bool inkIsZero = true);

} // namespace Solvaren::Test
