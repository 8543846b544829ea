#pragma once

#include "core/BarcodeResult.h"
#include "core/IntPoint.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "readers/pdf417/MicroPDF417RapFinder.h"
#include "readers/pdf417/MicroPDF417Symbol.h"

#include <deque>

class ReaderLogSink;
struct tagBITMAP;
namespace Solvaren {

// MicroPDF417: finds row address pattern columns along scan lines at the angles of the orientation, turns each
// candidate line into a symbol (detect, scan, decode), pools the grids of undecoded sightings of one symbol, and
// keeps one result per symbol. One object per Read call; nothing is kept between calls.
class ReaderMicroPDF417 {
public:
    ReaderMicroPDF417() = default;
    // log (may be null) receives the text of a search that fails.
    explicit ReaderMicroPDF417(ReaderLogSink* log);
    virtual ~ReaderMicroPDF417() = default;

    // 0; 9001 for an empty area or an image that is not 1 bit per pixel; 9014 when the search throws (its text goes
    // to the log at level 0 after "MicroPDF417: ", and no result of the call is kept). std::bad_alloc leaves the
    // call, for the caller to end it with 9000. A view without bytes reads nothing. The caller's pixels stay
    // untouched.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, BarcodeResultList* out);
    // The search over the despeckled working copy; true when out holds a result.
    virtual bool ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image, const IntRect& area,
                             BarcodeResultList* out);
    // Appends a result for the symbol unless an overlapping result of the list is at least as sure; a surer symbol
    // replaces it. True when a result was appended.
    bool AddResult(const MicroPDF417Symbol& symbol, BarcodeResultList* list);
    // The first result holding the symbol's centre, or whose centre the symbol's corners hold.
    BarcodeResult* FindOverlappingResult(BarcodeResultList& list, const MicroPDF417Symbol& symbol);
    // The first result whose corners hold p.
    BarcodeResult* FindResultAt(BarcodeResultList& list, IntPoint p);
    static bool IsPointInQuad(IntPoint p, IntPoint c1, IntPoint c2, IntPoint c3, IntPoint c4);
    // Two sightings of one symbol: the same variant, each with corners, one's centre inside the other.
    static bool SymbolsOverlap(const MicroPDF417Symbol& a, const MicroPDF417Symbol& b);

private:
    struct SearchState {
        BarcodeResultList leading;
        BarcodeResultList trailing;
        std::deque<MicroPDF417Symbol> pending;
    };
    void ReadLine(const ReaderSettings& settings, const tagBITMAP& image, const MicroPDF417RapLine& line,
                  SearchState& state, BarcodeResultList* out);

    ReaderLogSink* m_log = nullptr;
};

} // namespace Solvaren
