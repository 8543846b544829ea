#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"
#include "readers/bandscan/BarReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren {

// One GS1 DataBar symbol as the band-scan reader reports it, in pixels of the bitmap it was given.
struct DataBarSymbol {
    std::string name;
    std::string text;
    int confidence = 0;
    dravel::Rect rect;
};

// Reads GS1 DataBar from a 1-bit view with the given options. May throw.
using BandScan = std::function<std::vector<DataBarSymbol>(const tagBITMAP& bitmap, const ReadOptions& options)>;

// The band-scan reader: builds dravel::BarReader over the view, reads, and takes over every record it returns
// (a record without a rectangle gets an empty one at the view's origin).
std::vector<DataBarSymbol> ScanWithBarReader(const tagBITMAP& bitmap, const ReadOptions& options);

// The reader's options for an orientation: all three symbologies; 1 scans at 90 and 270 degrees only, 2 at
// 180 and 360 only, any other value at all four.
ReadOptions DataBarOptions(int32_t orientation);

// The dispatcher's GS1 DataBar step: crops the view to the search area when one is set, scans it (the vector
// paths as UseVectorPaths says), and
// appends one result per symbol (type GS1DATABAR, check flag and one check character, corners shifted back by
// the area's origin). Any exception ends the step with 9014 (std::bad_alloc with 9000) and leaves the list as it
// was before the step's own results; nothing is logged.
int RunDataBarStep(const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results,
                   const BandScan& scan);

} // namespace Solvaren
