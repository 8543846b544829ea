#pragma once

#include <string>
#include <vector>

// The independent readers and writers that cross-check test images: the libzxing peer program and libdmtx's
// dmtxread and dmtxwrite.
namespace Solvaren::Test {

// One symbol as the libzxing peer reads it.
struct ZxingSymbol {
    std::string format; // zxing's name of the format, e.g. "DataMatrix"
    std::string bytes;  // the value bytes
    std::string text;   // zxing's text of them, control characters as \xHH
};

// The symbols the libzxing peer reads from a BMP file, restricted to formats (zxing's names, comma-separated)
// unless empty, and to the first maxSymbols unless 0. Throws when the peer cannot run or rejects the file.
std::vector<ZxingSymbol> ZxingRead(const std::string& path, const std::string& formats = {}, int maxSymbols = 0);

// The bytes dmtxread prints for the first DataMatrix symbol of the file; empty when it reads none.
std::string DmtxRead(const std::string& path);

// The data codewords dmtxread finds in the first DataMatrix symbol of the file (its -c listing, the "d:" lines);
// empty when it reads none.
std::vector<int> DmtxReadCodewords(const std::string& path);

// dmtxwrite's symbol of the text with the given options (e.g. "-e", "c", "-d", "4"), thresholded by ImageMagick into
// a 1-bit BMP in the fixture folder; returns its path. Throws when a program fails.
std::string DmtxWriteBmp(const std::string& text, const std::vector<std::string>& options, const std::string& name);

} // namespace Solvaren::Test
