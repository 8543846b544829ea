#pragma once

#include "core/BitmapView.h"
#include "readers/qr/QRPositionLocator.h"

#include <vector>

namespace Solvaren::Test {

// The finder search's locators of the three finders of an upright zint QR symbol (--quietzones, modules of
// 2 x scale pixels), top-left, top-right, bottom-left; the locators that data modules make are left out. Version 0
// takes the size from the image's width. The search reads with the given ink colour.
std::vector<QRPositionLocator> ZintSymbolFinders(const tagBITMAP& image, int version, int scale, int inkColor = 1);

} // namespace Solvaren::Test
