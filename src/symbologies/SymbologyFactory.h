#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <memory>

namespace Solvaren {

// The writer's symbology factory: makes a fresh object of the class that draws the given type bit.
// Returns 0, or 9005 with no object for a type the writer cannot draw.
int CreateWriterSymbology(uint64_t type, std::unique_ptr<Barcodes>& symbology);

} // namespace Solvaren
