#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;
namespace Solvaren {

// Aztec.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderAztec {
public:
    ReaderAztec() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

} // namespace Solvaren
