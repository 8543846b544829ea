#include "core/ReadingApi.h"

// The reader context and its dispatcher are not built yet; until they are, every read finds no barcode.
int ReaderParameters::ReadFromDib(const PackedDib *, std::optional<std::size_t>, ReadResultArray *out) const {
    if (out) {
        out->Free();
    }
    return 0;
}

int ReaderParameters::ReadFromPixels(long, long, long, long, const void *, int, const void *,
                                     ReadResultArray *out) const {
    if (out) {
        out->Free();
    }
    return 0;
}
