/*
 * Supplies the arguments for drawing DataMatrix symbols with zint, and two expectations about
 * them: where their corners lie after a turn, and which codewords their modules hold. The
 * codewords are gathered through the reader's own placement map and symbol table, so they follow
 * the same layout as the decoder.
 */
#include "support/DataMatrixZint.h"

#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"

namespace Solvaren::Test {

std::vector<std::string> DataMatrixZintArgs(int version, int scale, int rotation, bool reverse) {
    // Size 7 encodes "A07" and size 12 encodes "A12", so each symbol's text tells its size.
    const std::string data = std::string("A") + (version < 10 ? "0" : "") + std::to_string(version);
    std::vector<std::string> args{"-b",
                                  "71",
                                  "--vers=" + std::to_string(version),
                                  "--quietzones",
                                  "--scale=" + std::to_string(scale),
                                  "--rotate=" + std::to_string(rotation),
                                  "-d",
                                  data};
    if (reverse) {
        args.push_back("--reverse");
    }
    return args;
}

std::array<IntPoint, 4> DataMatrixInkCorners(const IntRect& b, int rotation) {
    const IntPoint tl(b.left, b.top);
    const IntPoint tr(b.right, b.top);
    const IntPoint br(b.right, b.bottom);
    const IntPoint bl(b.left, b.bottom);
    // A clockwise quarter turn carries the symbol's top left to the box's top right, so the list
    // starts one corner later for each turn. Other angles count as upright.
    switch (rotation) {
    case 90:
        return {tr, br, bl, tl};
    case 180:
        return {br, bl, tl, tr};
    case 270:
        return {bl, tl, tr, br};
    default:
        return {tl, tr, br, bl};
    }
}

std::vector<uint8_t> DataMatrixCodewordsOfModules(int rows, int columns, const std::function<bool(int, int)>& dark) {
    DataMatrixCandidate record;
    if (!PlaceDataMatrixModules(&record, rows, columns)) {
        return {};
    }
    const DataMatrixSymbolTableRow& row = *record.symbolTableRow;
    std::vector<uint8_t> codewords(static_cast<std::size_t>(DataMatrixDataCodewords(row) + row[kCheckCodewords]), 0);
    // The map leaves out the outermost ring of modules, hence the sizes less 2 and the offset of 1
    // when asking dark.
    for (int r = 0; r < rows - 2; ++r) {
        for (int c = 0; c < columns - 2; ++c) {
            // The bits above the low byte are the codeword index and the low byte is the bit mask:
            // 0x0380 sets the top bit of codeword 3. A cell of 0 carries no codeword bit.
            const int cell = record.placementMap[static_cast<std::size_t>(r) * (columns - 2) + c];
            if (cell != 0 && dark(r + 1, c + 1)) {
                codewords.at(static_cast<std::size_t>(cell >> 8)) |= static_cast<uint8_t>(cell & 0xFF);
            }
        }
    }
    return codewords;
}

} // namespace Solvaren::Test
