#include "symbologies/WidthStringTesting.h"

#include "support/ZintDump.h"

#include <stdexcept>

namespace Solvaren::Test {

std::string TextOf(const Barcodes& symbology) {
    return std::string(symbology.GetText(), static_cast<std::size_t>(symbology.GetTextLength() - 1));
}

int DecodePlain(Barcodes& symbology, std::string widths) {
    return symbology.DecodeWidthString(widths.data());
}

int DecodeHinted(Barcodes& symbology, std::string widths, std::string hints) {
    return symbology.DecodeWidthStringWithHints(widths.data(), hints.data());
}

std::string ZintWidths(const std::vector<std::string>& args, bool twoWidths) {
    const std::vector<std::string> rows = ZintDumpRows(args);
    if (rows.size() != 1) {
        throw std::runtime_error("zint drew more than one row");
    }
    std::string widths = DumpRowToWidths(rows[0]);
    if (twoWidths) {
        for (char& w : widths) {
            w = w == '1' ? '1' : '2';
        }
    }
    return widths;
}

std::string FixedHints(std::size_t count) {
    return std::string(count, '\x06');
}

Misread OneModuleOff(const std::string& widths, std::size_t index) {
    Misread misread{widths, FixedHints(widths.size())};
    char& w = misread.widths.at(index);
    if (w == '1') {
        w = '2';
        misread.hints[index] = 1;
    } else {
        --w;
        misread.hints[index] = 3;
    }
    return misread;
}

} // namespace Solvaren::Test
