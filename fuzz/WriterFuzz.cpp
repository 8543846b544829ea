// The writer on request parameters and text. The input: the symbology (byte: below 36 a type of the name table,
// else no writable type), width and height (16-bit little-endian, signed, at most kMaximumSide: the writer honours
// any size a caller asks for, up to 65,535 px a side, and the fuzzer need not allocate that), minimum bar width,
// horizontal and vertical white space (signed bytes), minimum bar height (signed 16-bit), a flags byte (bit 0 fit
// to width, bit 1 auto size, bit 2 add a check character, bits 3-4 show text), the horizontal text gap, the text
// offset, the text notch percent, the vertical text gap, the rows, the columns and the error correction level
// (signed bytes), then the text.
#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"
#include "fuzz/FuzzInput.h"
#include "writer/WriterApi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int64_t kMaximumSide = 2000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Solvaren::Fuzz::FuzzInput input(data, size);
    WriterParameters parameters = WriterParameterDefaults;
    const int type = input.Byte();
    parameters.SymbologyType = type < static_cast<int>(Solvaren::kBarcodeTypeNames.size())
                                   ? Solvaren::kBarcodeTypeNames[static_cast<size_t>(type)].mask
                                   : uint64_t{1} << (type % 64);
    parameters.Width = std::min<int64_t>(input.SignedWord(), kMaximumSide);
    parameters.Height = std::min<int64_t>(input.SignedWord(), kMaximumSide);
    parameters.MinimumBarWidth = input.SignedByte();
    parameters.HorizontalWhiteSpace = input.SignedByte();
    parameters.VerticalWhiteSpace = input.SignedByte();
    parameters.MinimumBarHeight = std::min<int64_t>(input.SignedWord(), kMaximumSide);
    const int flags = input.Byte();
    parameters.FitToWidth = (flags & 1) != 0;
    parameters.AutoSize = (flags & 2) != 0;
    parameters.AddCheckCharacter = (flags & 4) != 0;
    parameters.ShowText = (flags >> 3) & 3;
    parameters.HorizontalTextGap = input.SignedByte();
    parameters.TextOffset = input.SignedByte();
    parameters.TextNotchPercent = input.SignedByte();
    parameters.VerticalTextGap = input.SignedByte();
    parameters.Rows = input.SignedByte();
    parameters.Columns = input.SignedByte();
    parameters.ErrorCorrectionLevel = input.SignedByte();
    const std::span<const uint8_t> text = input.Rest();
    parameters.Text = reinterpret_cast<const char*>(text.data());
    parameters.TextLength = static_cast<int64_t>(text.size());

    PackedDib* image = nullptr;
    WriteResultBlock block{};
    if (WriteBarcode(&parameters, &image, &block) == 0) {
        FreeDib(&image);
    }
    return 0;
}
