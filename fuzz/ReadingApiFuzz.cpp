// The reading API on a BMP file's bytes, every symbology asked for: what a caller hands over from a file it
// was sent.
#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = Solvaren::kAllTypes;
    ReadResultBlock block{};
    ReadBarcodesFromBuffer(&parameters, data, static_cast<long>(size), &block);
    FreeReadResults(&block);
    return 0;
}
