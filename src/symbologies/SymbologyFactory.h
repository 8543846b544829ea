#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Solvaren {

// The writer's symbology factory: makes a fresh object of the class that draws the given type bit.
// Returns 0, or 9005 with no object for a type the writer cannot draw.
int CreateWriterSymbology(uint64_t type, std::unique_ptr<Barcodes>& symbology);

// The width decoder's symbologies for a type mask, appended in the order they are tried: the two-width
// ones (2 of 5, Code 32, Code 39, Codabar) to twoWidth, the multi-width ones to multiWidth. With
// code39StartStopMandatory off, each Code 39 object is followed by its variant without start and stop.
void CreateDecoderSymbologies(uint64_t typeMask, bool code39StartStopMandatory,
                              std::vector<std::unique_ptr<Barcodes>>& twoWidth,
                              std::vector<std::unique_ptr<Barcodes>>& multiWidth);

} // namespace Solvaren
