// One reader of the dispatcher's table, alone, on a small 1-bit image made from the fuzzer's bytes; built once
// per reader with SOLVAREN_FUZZ_READER naming its table row, or several rows split by '|', which then run in the
// table's order sharing one call, as the dispatcher runs them (PostNet hands its rows to the 4-state reader). The
// input: width and height (16-bit little-endian, 1 to kMaximumSide), a flags byte (bit 0 report undecoded
// symbols, bit 1 the additional reading pass, bit 2 ink colour 2), then the rows top to bottom, (width + 7) / 8
// bytes each, a set bit being ink; missing rows are blank. The view is set up as the dispatcher sets up a 1-bit
// DIB.
#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"
#include "core/Status.h"
#include "fuzz/FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaximumSide = 1024;

// The rows SOLVAREN_FUZZ_READER names, in the table's order.
const std::vector<const Solvaren::ReaderEntry*>& Entries() {
    static const std::vector<const Solvaren::ReaderEntry*> entries = [] {
        std::vector<const Solvaren::ReaderEntry*> chosen;
        const std::string_view names(SOLVAREN_FUZZ_READER);
        for (const Solvaren::ReaderEntry& row : Solvaren::DefaultReaderTable()) {
            for (size_t from = 0; from <= names.size();) {
                const size_t end = std::min(names.find('|', from), names.size());
                if (names.substr(from, end - from) == row.name) {
                    chosen.push_back(&row);
                }
                from = end + 1;
            }
        }
        if (chosen.empty()) {
            __builtin_trap();
        }
        return chosen;
    }();
    return entries;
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
    ReaderSettings settings;
    settings.TypeMask = 0;
    for (const Solvaren::ReaderEntry* entry : Entries()) {
        settings.TypeMask |= entry->typeBits;
    }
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
    for (const Solvaren::ReaderEntry* entry : Entries()) {
        if (entry->run(call, settings, view, results) != Solvaren::kStatusOk) {
            break;
        }
    }
    return 0;
}
