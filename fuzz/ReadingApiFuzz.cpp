// The reading API on a BMP file's bytes, every symbology asked for: what a caller hands over from a file it
// was sent. The file header's first reserved byte (offset 6), which the loader skips, picks options a caller may
// set: bit 0 the grey reading pass (8-bit images), bit 1 the additional reading pass, bit 2 report undecoded
// symbols, bit 3 ink colour 2. A plain BMP file, whose reserved bytes are 0, reads with the defaults.
#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = Solvaren::kAllTypes;
    const unsigned options = size >= 8 ? data[6] : 0;
    parameters.GrayscaleReadingPass = (options & 1) != 0;
    parameters.AdditionalReadingPass = (options & 2) != 0;
    parameters.ReportUndecodedBarcodes = (options & 4) != 0;
    parameters.InkColor = (options & 8) != 0 ? 2 : 1;
    ReadResultBlock block{};
    ReadBarcodesFromBuffer(&parameters, data, static_cast<long>(size), &block);
    FreeReadResults(&block);
    return 0;
}
