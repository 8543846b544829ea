// GS1 DataBar Expanded: the element string from the data bits of a symbol's characters. The input's bits, most
// significant first, cut to whole 12-bit characters, are the bits the reader hands over.
#include "readers/bandscan/CodeRSSExpanded.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int> bits;
    for (size_t k = 0; k < size; ++k) {
        for (int b = 7; b >= 0; --b) {
            bits.push_back((data[k] >> b) & 1);
        }
    }
    bits.resize(bits.size() / 12 * 12);
    dravel::CodeRSSExpanded::DecodeBits(bits);
    return 0;
}
