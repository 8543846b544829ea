#pragma once

#include "core/BitmapView.h"
#include "core/ReaderTable.h"

#include <memory>

namespace Solvaren {

// The despeckled working copy that the PDF417 and MicroPDF417 readers both read (the bitmap cloned, then its
// isolated pixels removed): the PDF417 reader leaves its copy in the call's slot and the MicroPDF417 reader of the
// same bitmap takes it from there instead of making it again. The slot belongs to one bitmap of one call.

// Leaves the copy of image in the slot (nothing without a slot or a copy).
void KeepDespeckledCopy(const tagBITMAP& image, std::unique_ptr<OwnedBitmap> copy,
                        std::unique_ptr<ReaderHandOff>* slot);
// Takes the copy out of the slot, which is empty afterwards; null without a slot, or when it holds no copy of this
// very view (its bytes, size, row width and type).
std::unique_ptr<OwnedBitmap> TakeDespeckledCopy(const tagBITMAP& image, std::unique_ptr<ReaderHandOff>* slot);

} // namespace Solvaren
