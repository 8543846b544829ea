#pragma once

#include "readers/bandscan/CodeAbstract.h"

#include <cstdint>

namespace dravel::Test {

// Registers the finder of elementCount runs from index first, counting the pixels before it here; the finder
// searches count them once for a whole line and call RegisterFinderAt.
inline EdgeLine* RegisterFinder(CodeAbstract& decoder, int x, int y, const int* runs, int first, int elementCount,
                                int angle, int patternCode, bool leading, int threshold, int band) {
    int64_t offset = 0;
    for (int k = 0; k < first; ++k) {
        offset += runs[k];
    }
    return decoder.RegisterFinderAt(offset, x, y, runs, first, elementCount, angle, patternCode, leading, threshold,
                                    band);
}

} // namespace dravel::Test
