#include "core/ReadingApi.h"

#include "core/Status.h"

int ReadBarcodes(const ReaderParameters*, const PackedDib*, ReadResultBlock*) noexcept {
    return Solvaren::kStatusInternalError;
}

int ReadBarcodesFromFile(const ReaderParameters*, const char*, ReadResultBlock*) noexcept {
    return Solvaren::kStatusInternalError;
}

int FreeReadResults(ReadResultBlock*) noexcept { return 0; }
