#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "support/BitmapGrid.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Solvaren::Test {

// zint -b 8 --quietzones -d CODE39TEST through the image model: 2 px modules, wide elements of 2 modules, bars in
// rows 0..99 and the text below them. The --reverse twin is read with the polarity clear. Each test names its own
// files, since test processes run side by side.
ImageView ZintCode39(bool reverse, const std::string& name);
inline constexpr int kCode39MiddleRow = 50;
inline constexpr uint16_t kCode39Widest = 4;

// A path on row y across the ink runs from the first ink pixel at or after fromX to the last at or before toX, as
// the row detector leaves it: direction 0, SetSkewAngle with no shift, SetPathStart from a BarList of those runs
// (so the path reads right to left from the far end), BarsEnd on the first ink pixel, and widest as the largest
// bar and space width. Null when the row holds no ink there or a service refuses.
std::unique_ptr<ScanPath> PathAcrossRow(const Reader1D& reader, const tagBITMAP& view, const ScanParameters& params,
                                        int y, int fromX, int toX, uint16_t widest);

// The block of ink around row y: from the first to the last ink pixel of the row between fromX and toX, and up and
// down the rows while the first of them is ink. All -1 when the row holds no ink there.
IntRect InkBlock(const tagBITMAP& view, int y, int fromX, int toX);

// Runs the check on every image from 1 x 1 to 3 x 3, blank and all ink, with the parameters clipped to it.
void ForEachTinyImage(const std::function<void(const tagBITMAP& view, const ScanParameters& params)>& check);

} // namespace Solvaren::Test
