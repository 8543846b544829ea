#pragma once

#include "core/DecodeOptions.h"
#include "symbologies/Barcodes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// Makes a fresh symbology object, so that table rows can name their class.
using SymbologyFactory = std::function<std::unique_ptr<Barcodes>()>;
template <class Symbology> SymbologyFactory Make() {
    return [] { return std::make_unique<Symbology>(); };
}

// The text of the last decode, without its terminator.
std::string TextOf(const Barcodes& symbology);

// Decodes copies, so the caller's strings stay as they were.
int DecodePlain(Barcodes& symbology, std::string widths);
int DecodeHinted(Barcodes& symbology, std::string widths, std::string hints);

// The width string of the one-row symbol zint draws for args. With twoWidths every run wider than one
// module becomes '2': zint draws the wide elements of some two-width codes 3 modules wide.
std::string ZintWidths(const std::vector<std::string>& args, bool twoWidths);

// A width string as the pixel widths of one scan line, every module pixelsPerModule pixels wide.
std::vector<uint16_t> WidthsToPixels(std::string_view widths, int pixelsPerModule);

// One decode through a fresh object and what it leaves: the result (equal to the confidence), the text, the
// check flag and the check characters kept.
struct DecodeCase {
    std::string name;
    SymbologyFactory make;
    std::string widths;
    int result;
    std::string text;
    bool checksumValid;
    long kept;
    DecodeOptions options{};
};

enum class Reading { kPlain, kAllHintsFixed, kBoth };
void ExpectDecode(const DecodeCase& decode, Reading reading = Reading::kBoth);

// A hint string that fixes every element.
std::string FixedHints(std::size_t count);

// A width string with one element measured one module off, and the hints that allow it back: a '1' read as
// '2' may be one narrower (hint 1), any wider element read one narrower may be one wider (hint 3).
struct Misread {
    std::string widths;
    std::string hints;
};
Misread OneModuleOff(const std::string& widths, std::size_t index);

// Reads a readable symbol with one element measured one module off (OneModuleOff): the hinted reading gives
// what the plain reading of the readable symbol gives and leaves both strings as they were; a hint string of
// another length reads nothing. Returns the plain reading of the misread string.
int ExpectHintedRepair(const DecodeCase& readable, std::size_t element);

} // namespace Solvaren::Test
