#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "readers/qr/MicroQRSymbol.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <vector>

class ReaderLogSink;

// Micro QR, run by the QR reader over the finder patterns of its search: each finder that traces as a Micro QR
// symbol gives one result, decoded or not. One object per Read call.
class ReaderMicroQR {
public:
    explicit ReaderMicroQR(ReaderLogSink* log) : m_log(log) {}

    // 0, or 9001 for an empty area after clamping, an image of other than 1 or 8 bits per pixel or no list. The
    // area only validates the call: every candidate is traced. Results are appended to out in order.
    int Read(const IntRect& area, const tagBITMAP& image, Solvaren::BarcodeResultList* out,
             const std::vector<const Solvaren::QRPositionLocator*>* candidates);
    // Traces and decodes every candidate into the reader's own list. Always 0.
    int ReadSymbols(const tagBITMAP& image, const std::vector<const Solvaren::QRPositionLocator*>& candidates);

    // The corner sets tried on a traced symbol, in order; those with the refined P2 only when there is one.
    static std::vector<std::array<IntPoint, 4>> CornerSets(const Solvaren::MicroQRSymbol& symbol);
    // Drops every undecoded result (confidence 30 or less) whose area overlaps a decoded one's, after a stable
    // sort by confidence, highest first.
    static void RemoveOverlappedUndecoded(Solvaren::BarcodeResultList& results);

private:
    void Log(const char* text, int level);

    ReaderLogSink* m_log;
    Solvaren::BarcodeResultList m_results;
};

namespace Solvaren {
// Samples the symbol's grid from its current corners; the voting sampler when vote is set.
bool SampleMicroQRGrid(MicroQRSymbol& symbol, const tagBITMAP& image, bool vote);
} // namespace Solvaren
