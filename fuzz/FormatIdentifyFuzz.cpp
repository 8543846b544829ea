// The format identifier on raw file bytes, in a window of exactly their size. The input: a flags byte (bit 0: the
// window holds the whole file, bit 1: the window wraps, bits 2-3: continue a TIFF query in order 'I' (1) or 'M'
// (2)), the length of the wrapped window's first run, the image index and the default image index (signed bytes),
// the wanted information and the format features (32-bit little-endian), then the file.
#include "fuzz/FuzzInput.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/formats/FormatIdentify.h"
#include "runtime/formats/FormatWindow.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const int flags = input.Byte();
    const int wrap = input.Byte();
    const int index = input.SignedByte();
    const int defaultIndex = input.SignedByte();
    const uint32_t wanted = input.Long();
    const uint32_t features = input.Long();
    const std::span<const uint8_t> rest = input.Rest();
    const std::vector<uint8_t> file(rest.begin(), rest.end());

    auto block = std::make_unique<ZelParamBlock>();
    std::memset(block.get(), 0, sizeof(ZelParamBlock));
    const FormatWindow window(*block, file, (flags & 2) != 0 ? wrap : -1);
    block->InputFlags = (flags & 1) != 0 ? 0x1 : 0;
    block->Identification.WantedInfo = wanted;
    block->ImageIndex = index;
    block->Identification.DefaultImageIndex = defaultIndex;
    block->Identification.FormatFeatures = features;
    const int order = (flags >> 2) & 3;
    block->Identification.TiffByteOrder = order == 1 ? 'I' : order == 2 ? 'M' : 0;
    uint8_t photoCd[150] = {};
    block->Identification.PhotoCdInfo = photoCd;
    char comment[256] = {};
    block->Comment = comment;
    block->CommentCapacity = sizeof comment;
    KestovaQueryFormat(block.get());
    return 0;
}
