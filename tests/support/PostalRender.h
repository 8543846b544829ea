#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Draws rows of postal bars as one packed 1-bit DIB (40-byte header, palette black then white, bottom-up rows),
// black bars on white. A row holds 4-state letters ('F' full, 'A' ascender, 'D' descender, 'T' tracker; any
// other letter leaves a gap) or two-state digits ('1' full bar, '0' half bar). Bars and the gaps between them are
// `module` pixels wide. 4-state bars span 8 modules, the tracker rows 3 and 4, ascenders rows 0 to 4 and
// descenders rows 3 to 7; two-state full bars span 5 modules and half bars the lower 2, in about the proportions
// of the USPS standard. The rows are stacked with `quiet` pixels of background around and between them.
std::vector<uint8_t> RenderPostalRows(const std::vector<std::string>& rows, int module, int quiet);

// A width x height packed 1-bit DIB in the same layout, ink where the predicate (x, y from the top left) holds.
std::vector<uint8_t> InkDib(int width, int height, const std::function<bool(int, int)>& ink);

// The same DIB turned by a multiple of 90 degrees clockwise.
std::vector<uint8_t> RotateDib(const std::vector<uint8_t>& dib, int degrees);

} // namespace Solvaren::Test
