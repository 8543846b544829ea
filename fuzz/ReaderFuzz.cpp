// One reader of the dispatcher's table, alone, on a small 1-bit image made from the fuzzer's bytes; built once
// per reader with SOLVAREN_FUZZ_READER naming its table row. The input: width and height (16-bit little-endian,
// 1 to kMaximumSide), a flags byte (bit 0 report undecoded symbols, bit 1 the additional reading pass, bit 2 ink
// colour 2), then the rows top to bottom, (width + 7) / 8 bytes each, a set bit being ink; missing rows are
// blank. The view is set up as the dispatcher sets up a 1-bit DIB.
#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaximumSide = 1024;

const Solvaren::ReaderEntry* Entry() {
    static const Solvaren::ReaderEntry* const entry = [] {
        for (const Solvaren::ReaderEntry& row : Solvaren::DefaultReaderTable()) {
            if (row.name == std::string_view(SOLVAREN_FUZZ_READER)) {
                return &row;
            }
        }
        __builtin_trap();
    }();
    return entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    const int width = input.Word();
    const int height = input.Word();
    const int flags = input.Byte();
    if (width < 1 || width > kMaximumSide || height < 1 || height > kMaximumSide) {
        return -1;
    }
    const Solvaren::ReaderEntry& entry = *Entry();
    ReaderSettings settings;
    settings.TypeMask = entry.typeBits;
    settings.ReportUndecodedBarcodes = (flags & 1) != 0;
    settings.AdditionalReadingPass = (flags & 2) != 0;
    settings.InkColor = (flags & 4) != 0 ? 2 : 1;

    // DIB rows padded to 4 bytes; a clear bit is ink under the polarity the dispatcher gives ink colour 1, and the
    // bits past the width are background.
    const int rowBytes = (width + 7) / 8;
    const int stride = (rowBytes + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(height), 0xFF);
    const std::span<const uint8_t> rows = input.Rest();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits.data() + static_cast<ptrdiff_t>(y) * stride;
        const size_t from = static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        for (int k = 0; k < rowBytes && from + static_cast<size_t>(k) < rows.size(); ++k) {
            row[k] = static_cast<uint8_t>(~rows[from + static_cast<size_t>(k)]);
        }
        row[rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (width - 8 * (rowBytes - 1)));
    }
    tagBITMAP view{};
    view.bmType = settings.InkColor != 2 ? kBitmapPolarity : 0;
    view.bmWidth = width;
    view.bmHeight = height;
    view.bmWidthBytes = stride;
    view.bmPlanes = 1;
    view.bmBitsPixel = 1;
    view.bmBits = bits.data();

    Solvaren::BarcodeResultList results;
    Solvaren::ReaderCall call;
    entry.run(call, settings, view, results);
    return 0;
}
