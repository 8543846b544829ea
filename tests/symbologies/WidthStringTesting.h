#pragma once

#include "symbologies/Barcodes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Solvaren::Test {

// The text of the last decode, without its terminator.
std::string TextOf(const Barcodes& symbology);

// Decodes copies, so the caller's strings stay as they were.
int DecodePlain(Barcodes& symbology, std::string widths);
int DecodeHinted(Barcodes& symbology, std::string widths, std::string hints);

// The width string of the one-row symbol zint draws for args. With twoWidths every run wider than one
// module becomes '2': zint draws the wide elements of some two-width codes 3 modules wide.
std::string ZintWidths(const std::vector<std::string>& args, bool twoWidths);

// A hint string that fixes every element.
std::string FixedHints(std::size_t count);

// A width string with one element measured one module off, and the hints that allow it back: a '1' read as
// '2' may be one narrower (hint 1), any wider element read one narrower may be one wider (hint 3).
struct Misread {
    std::string widths;
    std::string hints;
};
Misread OneModuleOff(const std::string& widths, std::size_t index);

} // namespace Solvaren::Test
