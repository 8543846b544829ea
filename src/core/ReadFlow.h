#pragma once

#include "core/ImageBitonal.h"
#include "core/ImageGray8Bpp.h"
#include "core/ReaderTable.h"
#include "core/ReadingApi.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Solvaren {

// What a read flow reads: the bitonal image, the grey image for the second pass, and whether the input has
// grey levels at all. The factories may return null (the context reports 9003).
struct ReadFlowInput {
    std::function<std::unique_ptr<ImageBitonal>()> bitonal;
    std::function<std::unique_ptr<ImageGray8Bpp>()> gray;
    bool grayInput = false;
};

// Whether the grey second pass runs: asked for, EAN-13 among the types (or the default set), an input with
// grey levels, and fewer valid results than the maximum so far.
bool GrayPassWanted(const ReaderParameters& parameters, bool grayInput, int64_t validResults);

// One recognition with a fresh reader context over the given readers: the bitonal pass, the grey pass when
// wanted, then the export. The status is already mapped for the API; nothing is exported on failure.
int RunReadFlow(const ReaderParameters& parameters, const ReadFlowInput& input, const ReaderTable& readers,
                ReadResultArray* out);

} // namespace Solvaren
