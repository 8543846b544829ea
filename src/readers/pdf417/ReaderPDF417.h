#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"
#include "readers/pdf417/PDF417DataDecoder.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

#include <array>
#include <set>

struct tagBITMAP;
namespace Solvaren {

// PDF417: scans for start and stop patterns at four angles over a despeckled copy of the image, locates a symbol
// from each pattern not yet covered by a result, reads, corrects and decodes its codewords, and keeps one result per
// symbol (a better reading replaces a weaker one). One object per Read call.
class ReaderPDF417 {
public:
    ReaderPDF417() = default;
    virtual ~ReaderPDF417() = default;

    // 0; 9001 for an empty area or an image that is not 1 bit per pixel; 9000 when the copy cannot be made. The
    // results go to the end of out in the order they were added; the caller's pixels stay untouched.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
    // The scan over the whole area, lines 8 px apart.
    int ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image);
    // The scan loop at 0, 45, 90 and 315 degrees; 1 when a result was added (at once with stopAfterFirst).
    int ScanForSymbols(const ReaderSettings& settings, const tagBITMAP& image, const ReaderSettings& area,
                       int startOffset, int lineStep, bool stopAfterFirst);
    // Turns a decoded record into a result unless an overlapping result is at least as sure; 1 when added. A surer
    // record replaces the overlapping result.
    int AddResult(const ReaderSettings& settings, const PDF417SymbolFrame& frame, PDF417DecodeResult& record);
    // The first result other than skip whose corners enclose p.
    BarcodeResult* FindResultContaining(IntPoint p, const BarcodeResult* skip);
    // The first result that holds the frame's centre, or whose centre the frame holds.
    BarcodeResult* FindOverlappingResult(const PDF417SymbolFrame& frame);

    // The symbol frame from a start-pattern candidate (start, end, direction, kind 998, module width); 1 when it was
    // filled. The second pass measures the start pattern's height more carefully. Each locator takes a memo (may be
    // null) that the locators of one candidate share, so that its rows are traced once.
    int LocateFromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                               double moduleWidth, PDF417SymbolFrame* frame, bool secondPass,
                               PDF417CrossingMemo* memo = nullptr);
    // From a stop-pattern candidate (a start-pattern one goes to the compact fallback); 1 when the frame was filled.
    int LocateFromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                              double moduleWidth, PDF417SymbolFrame* frame, PDF417CrossingMemo* memo = nullptr);
    // The frame of a compact symbol from a start-pattern candidate.
    bool LocateFromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                        PDF417SymbolFrame* frame, double moduleWidth,
                                        PDF417CrossingMemo* memo = nullptr);
    // Reads, corrects and decodes the located symbol; 0 when it decoded.
    int ReadCodewordMatrix(const tagBITMAP& image, PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                           bool vectorPaths);

private:
    // A frame's four corners; a frame met before in this call is not read again.
    using FrameKey = std::array<int, 8>;
    // True when the frame was not processed before (it is remembered now).
    bool Remember(const PDF417SymbolFrame& frame);

    BarcodeResultList m_results;
    std::set<FrameKey> m_processed;
};

} // namespace Solvaren
