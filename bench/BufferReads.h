#pragma once

#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Solvaren::Bench {

// One reading of a BMP file's bytes through the reading API; the status and result count keep the call from
// being optimised away.
inline int64_t ReadBufferOnce(const ReaderParameters& parameters, const std::vector<char>& bytes) {
    ReadResultBlock block{};
    const int status = ReadBarcodesFromBuffer(&parameters, bytes.data(), static_cast<long>(bytes.size()), &block);
    const int64_t count = block.resultCount;
    FreeReadResults(&block);
    return status == 0 ? count : -status;
}

// Every type the tool's --all-types asks for: all but Patch codes.
inline uint64_t EveryTypeButPatch() {
    uint64_t mask = 0;
    for (const auto& entry : kBarcodeTypeNames) {
        mask |= entry.name == "PATCHCODE" ? 0 : entry.mask;
    }
    return mask;
}

// The ROUNDS argument at argv[index] when there is one, else 5; 0 (with a message) when it is below 1.
inline int RoundsArgument(int argc, char** argv, int index) {
    const int rounds = argc > index ? std::atoi(argv[index]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be at least 1\n");
        return 0;
    }
    return rounds;
}

} // namespace Solvaren::Bench
