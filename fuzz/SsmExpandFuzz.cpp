// The SSM expander on a container's bytes, expanding into a buffer of exactly the header's expanded size. Sizes
// the loader would refuse before expanding (more than 23 bytes out per byte in) are refused here too.
#include "runtime/SsmExpand.h"
#include "runtime/SsmFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t expanded = 0;
    if (size >= kSsmHeaderSize) {
        std::memcpy(&expanded, data + offsetof(SsmHeader, ExpandedSize), sizeof expanded);
        if (expanded / 23 > size - kSsmHeaderSize) {
            return -1;
        }
    }
    const auto out = std::make_unique<char[]>(expanded);
    ssmExpand(reinterpret_cast<const SsmHeader*>(data), static_cast<unsigned>(size), out.get());
    return 0;
}
