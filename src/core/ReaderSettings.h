#pragma once

#include "core/DecodeOptions.h"
#include "core/IntRect.h"

#include <cstddef>
#include <cstdint>

// The recognition settings of one call, handed by const reference to every reader. The reader context owns
// the only copy that readers see; a reader that needs changes works on its own copy.
struct ReaderSettings {
    IntRect Area;          // search area; all four 0 means the whole bitmap
    uint64_t TypeMask = 0; // type-mask bits; 0 is read as the default set by the dispatcher
    int32_t InkColor = 1;  // 2: the lighter colour is ink; any other value: the darker one
    int64_t MaximumBarcodes = 100;
    int64_t MinimumBarcodeSize = 0;
    int32_t Orientation = 0;
    bool ReportUndecodedBarcodes = false;
    DecodeOptions Options;
    bool UseSimd = true; // false turns every vector path off (core/VectorPaths.h)
    int32_t ScanDistance = 5;
    bool AdditionalReadingPass = false;
};
static_assert(sizeof(ReaderSettings) == 80);
static_assert(offsetof(ReaderSettings, TypeMask) == 16);
static_assert(offsetof(ReaderSettings, InkColor) == 24);
static_assert(offsetof(ReaderSettings, MaximumBarcodes) == 32);
static_assert(offsetof(ReaderSettings, Orientation) == 48);
static_assert(offsetof(ReaderSettings, Options) == 56);
static_assert(offsetof(ReaderSettings, UseSimd) == 68);
static_assert(offsetof(ReaderSettings, ScanDistance) == 72);
static_assert(offsetof(ReaderSettings, AdditionalReadingPass) == 76);
