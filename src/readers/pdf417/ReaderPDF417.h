#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;
namespace Solvaren {

// PDF417.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderPDF417 {
public:
    ReaderPDF417() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

} // namespace Solvaren
