/*
 * Reads Micro QR symbols from finder candidates that the caller supplies. Read checks its input,
 * has ReadSymbols trace the candidates and try slightly different corner sets until one decodes,
 * drops undecoded results that overlap decoded ones, and appends the rest to the caller's list.
 * Confidence is the shared mark of success: a decoded result lies above 30 and an undecoded one
 * has exactly 30, so decoding and clean-up must compare against the same constant.
 */
#include "readers/qr/ReaderMicroQR.h"

#include "core/BarcodeTypes.h"
#include "core/ReaderLogSink.h"
#include "core/Status.h"
#include "readers/qr/ModuleGrid.h"

#include <algorithm>
#include <memory>

using Solvaren::BarcodeResult;
using Solvaren::MicroQRSymbol;
using Solvaren::OffsetPoint;

namespace {

constexpr int kTraceLevel = 2;
constexpr int kUndecodedConfidence = 30;

// A corner set that decodes fills the symbol's output.
bool DecodeWithCorners(MicroQRSymbol& symbol, const tagBITMAP& image, const std::array<IntPoint, 4>& corners,
                       int* confidence) {
    // Sampling takes its corners from the symbol, so they go in first; a failed set stays there
    // until the next one replaces it.
    symbol.corners = corners;
    if (!Solvaren::SampleMicroQRGrid(symbol, image, false) || !Solvaren::ReadMicroQRFormat(symbol)) {
        return false;
    }
    std::vector<uint8_t> codewords = Solvaren::ReadMicroQRCodewords(symbol);
    *confidence = Solvaren::CorrectMicroQRErrors(symbol, codewords.data());
    // Correction and decoding work on the same buffer, in this order. A confidence of exactly 30
    // fails, as RemoveOverlappedUndecoded would take such a result for an undecoded one.
    return *confidence > kUndecodedConfidence && Solvaren::DecodeMicroQRData(symbol, codewords.data());
}

} // namespace

namespace Solvaren {

bool SampleMicroQRGrid(MicroQRSymbol& symbol, const tagBITMAP& image, bool vote) {
    const int n = MicroQRSizeTable[static_cast<std::size_t>(symbol.version - 1)].modules;
    const auto& c = symbol.corners;
    symbol.grid = vote ? SampleGridPerspectiveVote(image, c[0], c[1], c[2], c[3], n)
                       : SampleGridPerspective(image, c[0], c[1], c[2], c[3], n);
    return true;
}

} // namespace Solvaren

void ReaderMicroQR::Log(const char* text, int level) {
    if (m_log != nullptr) {
        m_log->Write(text, level);
    }
}

int ReaderMicroQR::Read(const IntRect& area, const tagBITMAP& image, Solvaren::BarcodeResultList* out,
                        const std::vector<const Solvaren::QRPositionLocator*>* candidates) {
    Log("Entering Micro QR Code recognition.", kTraceLevel);
    // The area only validates the call: every candidate is traced.
    IntRect clipped = area;
    if (!ClipSearchArea(clipped, image.bmWidth - 1, image.bmHeight - 1) || out == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    m_results.Clear();
    if (image.bmBitsPixel != 1 && image.bmBitsPixel != 8) {
        return Solvaren::kStatusInvalidParameter;
    }
    // Tracing reads one bit per pixel: an 8-bit image passes the check but is not read.
    if (image.bmBitsPixel == 1 && candidates != nullptr) {
        ReadSymbols(image, *candidates);
        // The clean-up runs before the results join out, so those already in the caller's list are
        // neither compared nor removed.
        RemoveOverlappedUndecoded(m_results);
    }
    out->splice(out->end(), m_results);
    Log("Exit Micro QR Code recognition.", kTraceLevel);
    return 0;
}

// ReadSymbols stops at the first set that decodes, so the order decides which corners win. There
// are 21 sets with a refined P2 and 9 without; the offsets are in pixels and start from the traced
// or refined corners, not from the preceding set.
std::vector<std::array<IntPoint, 4>> ReaderMicroQR::CornerSets(const MicroQRSymbol& symbol) {
    const auto [p0, p1, p2, p3] = symbol.corners;
    std::vector<std::array<IntPoint, 4>> sets;
    if (symbol.hasRefinedP2) {
        const IntPoint r = symbol.refinedP2;
        sets.push_back({p0, p1, r, p3});
    }
    sets.push_back({p0, p1, p2, p3});
    if (symbol.hasRefinedP2) {
        const IntPoint r = symbol.refinedP2;
        for (const IntPoint d : {IntPoint(1, 0), IntPoint(0, 1), IntPoint(-1, 0), IntPoint(0, -1), IntPoint(-2, 0)}) {
            sets.push_back({p0, p1, r + d, p3});
        }
        sets.push_back({p0, p1, r, OffsetPoint(p3, 1, 0)});
        sets.push_back({p0, p1, r, OffsetPoint(p3, 2, 1)});
        sets.push_back({p0, OffsetPoint(p1, 0, 1), r, p3});
        sets.push_back({p0, OffsetPoint(p1, -1, 0), r, p3});
        sets.push_back({p0, OffsetPoint(p1, 1, 0), r, p3});
        sets.push_back({p0, OffsetPoint(p1, 1, 0), r, OffsetPoint(p3, 0, -1)});
    }
    for (const IntPoint d : {IntPoint(1, 0), IntPoint(-1, 0), IntPoint(0, 1), IntPoint(0, -1)}) {
        sets.push_back({p0 + d, p1 + d, p2 + d, p3 + d});
    }
    // p0 and p1 stay in place while p2 and p3 move together, which changes the shape, unlike the
    // shifts above.
    for (const IntPoint d : {IntPoint(0, 1), IntPoint(1, 1), IntPoint(2, 2)}) {
        sets.push_back({p0, p1, p2 + d, p3 + d});
    }
    // A symbol seen from the back.
    sets.push_back({p0, p3, p2, p1});
    return sets;
}

int ReaderMicroQR::ReadSymbols(const tagBITMAP& image,
                               const std::vector<const Solvaren::QRPositionLocator*>& candidates) {
    for (const Solvaren::QRPositionLocator* candidate : candidates) {
        MicroQRSymbol symbol;
        if (candidate == nullptr || !Solvaren::TraceMicroQRSymbol(image, *candidate, &symbol)) {
            continue;
        }
        auto result = std::make_unique<BarcodeResult>();
        const auto& traced = symbol.corners;
        // traced refers to the symbol's own corners, which the trials below overwrite, so the
        // points and the skew are taken before them.
        result->SetPoints(traced[0], traced[1], traced[2], traced[3]);
        result->SetConfidence(kUndecodedConfidence);
        result->SetSkew(Solvaren::MicroQRSkew(symbol));
        result->SetCheckCharacterCount(0);
        result->SetChecksumValid(true);
        // The sets are built once, before the first trial changes symbol.corners. If none decodes,
        // the result keeps the traced points and confidence 30 and is given no value, type or
        // name.
        for (const std::array<IntPoint, 4>& corners : CornerSets(symbol)) {
            int confidence = 0;
            if (DecodeWithCorners(symbol, image, corners, &confidence)) {
                result->SetPoints(corners[0], corners[1], corners[2], corners[3]);
                result->SetValue(symbol.output.data(), symbol.outputLength);
                result->SetType(Solvaren::kTypeMicroQrCode);
                result->SetName("Micro QR");
                result->SetConfidence(confidence);
                break;
            }
        }
        m_results.push_back(std::move(result));
    }
    return 0;
}

void ReaderMicroQR::RemoveOverlappedUndecoded(Solvaren::BarcodeResultList& results) {
    // Sorting puts the decoded results in front: with confidences 80, 55, 30 and 30, the first
    // loop collects two and the second starts at the third.
    results.sort([](const std::unique_ptr<BarcodeResult>& a, const std::unique_ptr<BarcodeResult>& b) {
        return a->GetConfidence() > b->GetConfidence();
    });
    std::vector<const BarcodeResult*> decoded;
    auto it = results.begin();
    for (; it != results.end() && (*it)->GetConfidence() > kUndecodedConfidence; ++it) {
        decoded.push_back(it->get());
    }
    // Only undecoded results are erased here, so the pointers in decoded stay valid. Two undecoded
    // results that overlap just each other both stay.
    while (it != results.end()) {
        const bool overlaps = std::any_of(decoded.begin(), decoded.end(), [&](const BarcodeResult* d) {
            return Solvaren::ResultAreasOverlap(*d, **it);
        });
        it = overlaps ? results.erase(it) : std::next(it);
    }
}
