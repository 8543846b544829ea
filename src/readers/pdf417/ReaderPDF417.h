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
    // From a stop-pattern candidate (a start-pattern one goes to the compact fallback); 1 when the frame was filled.
    int LocateFromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                              double moduleWidth, PDF417SymbolFrame* frame);
    // The frame of a compact symbol from a start-pattern candidate.
    bool LocateFromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                        PDF417SymbolFrame* frame, double moduleWidth);
};

} // namespace Solvaren
