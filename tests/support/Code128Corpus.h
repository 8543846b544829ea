#pragma once

#include <string>
#include <vector>

namespace Solvaren::Test {

// One symbol of tests/fixtures/code128_cases.tsv as zint draws it.
struct Code128Case {
    std::string name;
    // zint's symbology number: 20 Code 128, 16 GS1-128 (EAN 128).
    int barcode;
    // The module widths of zint's row, bar first.
    std::string widths;
    // The bytes the symbol decodes to.
    std::string expected;
};

// The cases, drawn by zint once per test program.
const std::vector<Code128Case>& Code128Cases();

// The module widths of zint's Code 128 symbol for a text.
std::string Code128WidthsOf(const std::string& text);

} // namespace Solvaren::Test
