#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

struct tagBITMAP;
class ReaderLogSink;
namespace Solvaren {

// PDF417.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderPDF417 {
public:
    ReaderPDF417() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

    // The symbol frame from a start-pattern candidate (start, end, direction, kind 998, module width); 1 when it was
    // filled. The second pass measures the start pattern's height more carefully.
    int LocateFromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                               double moduleWidth, PDF417SymbolFrame* frame, bool secondPass);
};

} // namespace Solvaren
