/*
 * Turns a one-bit image into a list of Data Matrix results. Read checks and clips the area,
 * despeckles a clone, empties what the previous call left and lets ReadSymbols walk the finder's
 * hits over that clone. Each hit goes through LocateSymbol, which fills a candidate with corners
 * and size, and then to DecodeCandidate, which adds to the shared results list. The calls also
 * pass data through members: the position vectors carry the size within LocateSymbol, and the
 * error counts feed AddResult. One reader therefore handles one image at a time.
 */
#include "readers/datamatrix/ReaderDataMatrix.h"

#include "core/AngleConstants.h"
#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/EccConfidence.h"
#include "core/ReadMemory.h"
#include "core/ReaderLogSink.h"
#include "core/Status.h"
#include "core/VectorPaths.h"
#include "readers/datamatrix/DataMatrixCornerRefinement.h"
#include "readers/datamatrix/DataMatrixFinder.h"
#include "readers/datamatrix/DataMatrixFinderSides.h"
#include "readers/datamatrix/DataMatrixLocation.h"
#include "readers/datamatrix/DataMatrixTimingSides.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using Solvaren::BarcodeResult;

ReaderDataMatrix::ReaderDataMatrix(ReaderLogSink* sink) : logSink(sink) {}

int ReaderDataMatrix::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    // The settings are const, so clipping works on this copy, and area refers into it; the finder
    // later sees the clipped rectangle.
    ReaderSettings clamped = settings;
    if (logSink != nullptr) {
        logSink->Write("RecognizingDataMatrix", 2);
    }
    IntRect& area = clamped.Area;
    // Unlike the other readers, an empty image is refused too.
    if (!ClipSearchArea(area, image.bmWidth, image.bmHeight) || area.top >= area.bottom || area.left >= area.right) {
        return Solvaren::kStatusInvalidParameter;
    }
    if (image.bmPlanes != 1 || image.bmBitsPixel != 1) {
        return Solvaren::kStatusInvalidParameter;
    }
    const std::unique_ptr<OwnedBitmap> clone = BitmapClone(image);
    if (!clone) {
        return Solvaren::kStatusOutOfMemory;
    }
    BitmapRemoveIsolatedPixels(clone->view);
    minimumEdgeLength = 16;
    // Results, failures and memos describe the previous image. They must go before ReadSymbols, or
    // a remembered trace or failed candidate could answer for pixels that have changed.
    results.clear();
    failedDecodes.Clear();
    failedCandidates.clear();
    failedCandidateBytes = 0;
    edgeTraces.Clear(Solvaren::IsPageSized(image.bmWidth, image.bmHeight));
    timingReadings.Clear();
    gridOffsets.Clear();
    timingSides.Clear();
    const int status = ReadSymbols(clamped, clone->view);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    RemoveDuplicates();
    // Splicing moves the list nodes behind whatever the caller's list already holds and leaves
    // results empty. With a null out the results stay in the reader until the next Read.
    if (out != nullptr) {
        out->splice(out->end(), results);
    }
    return Solvaren::kStatusOk;
}

int ReaderDataMatrix::ReadSymbols(const ReaderSettings& settings, tagBITMAP& image) {
    // Vector code needs both the processor's support and the settings' consent.
    DataMatrixFinder finder(image, HasSSE2() && Solvaren::UseVectorPaths(settings), settings);
    ReadHits(finder, image, [](const DataMatrixFinderHit&) {});
    return Solvaren::kStatusOk;
}

void ReaderDataMatrix::ReadHit(const tagBITMAP& image, const DataMatrixFinderHit& hit) {
    DataMatrixCandidate candidate;
    const IntPoint centre((hit.points[0].x + hit.points[1].x) / 2, (hit.points[0].y + hit.points[1].y) / 2);
    // The midpoint of the hit's first two points stands for the symbol. Only confident results
    // block it, so an undecoded one does not stop another try here.
    if (IsInsideResult(centre, true)) {
        return;
    }
    // Mode 1 is tried only when mode 0 fails. If both fail at pass 0, the later passes are not
    // tried at all.
    if (!LocateSymbol(image, hit, &candidate, 0, 0) && !LocateSymbol(image, hit, &candidate, 1, 0)) {
        return;
    }
    DecodeCandidate(image, candidate);
    // These passes run whatever the first decode returned. After a success they cost little, as
    // DecodeCandidate turns away a symbol that is already read.
    for (int pass = 1; pass <= 3; ++pass) {
        if (LocateSymbol(image, hit, &candidate, 1, pass)) {
            DecodeCandidate(image, candidate);
        }
    }
}

void ReaderDataMatrix::RemoveDuplicates() {
    // std::list::sort is a stable merge sort of the nodes.
    results.sort([](const auto& a, const auto& b) { return a->GetConfidence() > b->GetConfidence(); });
    // The list is now in descending order, so one walk finds the boundary. Undecoded results carry
    // exactly 30: with 80, 55, 30, 30 it stops at the third. A decoded result scoring 30 or less
    // falls on the unsure side too.
    auto firstUnsure = results.begin();
    while (firstUnsure != results.end() && (*firstUnsure)->GetConfidence() > 30) {
        ++firstUnsure;
    }
    for (auto it = firstUnsure; it != results.end();) {
        bool overlaps = false;
        for (auto sure = results.begin(); sure != firstUnsure && !overlaps; ++sure) {
            overlaps = Solvaren::ResultAreasOverlap(**it, **sure);
        }
        it = overlaps ? results.erase(it) : std::next(it);
    }
}

int ReaderDataMatrix::AddResult(const DataMatrixSampleResult& sample) {
    auto result = std::make_unique<BarcodeResult>();
    SetDataMatrixResultGeometry(*result, sample.corners.data());
    result->SetName("DataMatrix");
    result->SetType(Solvaren::kTypeDataMatrix);
    result->SetValue(sample.value.data(), sample.ValueLength());
    // The score comes from members and not from the sample, so correctedErrors and checkCodewords
    // must still belong to this symbol when AddResult runs.
    EccConfidence confidence(correctedErrors, 0, checkCodewords);
    result->SetConfidence(confidence.GetScore());
    results.push_back(std::move(result));
    return 0;
}

void ReaderDataMatrix::SetDataMatrixResultGeometry(BarcodeResult& result, const IntPoint corners[4]) {
    result.SetPoints(corners[0], corners[1], corners[2], corners[3]);
    // The skew is the angle of the edge from corners[3] to corners[2], cut toward zero to whole
    // degrees: a step of 100 across and 10 in y is 5.71 and gives 5, and -5.71 gives -5.
    const double radians = std::atan2(double(corners[2].y) - corners[3].y, double(corners[2].x) - corners[3].x);
    result.SetSkew(static_cast<int>(std::trunc(radians * 180.0 / Solvaren::kPi)));
    result.SetChecksumValid(true);
}

bool ReaderDataMatrix::LocateSymbol(const tagBITMAP& image, const DataMatrixFinderHit& hit,
                                    DataMatrixCandidate* candidate, int mode, int pass) {
    DataMatrixLocationState state;
    // These names are references into state.corners, so what the refinement writes to them is what
    // the ink test and the candidate receive.
    auto& [c0, c1, c2, c3] = state.corners;
    if (!LocateFinderSides(*this, image, hit, c0, c1, c2, c3, state.Lb, state.La, state.m, state.I, state.R, mode,
                           pass)) {
        return false;
    }
    RefineFinderCorners(image, c0, c1, c2, c3, state.right, state.down, state.m, state.h, state.Lb, state.La, state.I,
                        state.R);
    if (!timingSides.Read(*this, image, candidate, c0, c1, c2, state.Lb, state.La, c3, state.m, state.h, state.I,
                          state.right, state.down)) {
        return false;
    }
    if (SolidSidesInkRatio(image, state.corners, state.m) < 0.5) {
        return false;
    }
    // The numbers of positions are the symbol's size, so they are taken before both vectors are
    // emptied.
    const int columns = static_cast<int>(columnPositions.size());
    const int rows = static_cast<int>(rowPositions.size());
    columnPositions.clear();
    rowPositions.clear();
    // The size must place; its map is the reader's, which the attempts read (PlacedModules).
    DataMatrixCandidate sized;
    sized.rows = rows;
    sized.columns = columns;
    if (PlacedModules(sized) == nullptr) {
        return false;
    }
    candidate->symbolTableRow = sized.symbolTableRow;
    // ReadHit reuses one candidate for several passes, so a map left from an earlier pass must not
    // stay beside the new size.
    candidate->placementMap.clear();
    candidate->corners = state.corners;
    candidate->columns = columns;
    candidate->rows = rows;
    // The mean of two lengths is shared among the rows: a corner distance of 98 and an La of 102
    // over 20 rows give 200 / 40 = 5 pixels.
    candidate->moduleHeight = (PointDistance(c1, c2) + state.La) / (2.0 * rows);
    candidate->moduleWidth = (PointDistance(c0, c1) + state.Lb) / (2.0 * columns);
    return true;
}

std::array<uint32_t, 4> CpuidQuery([[maybe_unused]] int leaf) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0;
    unsigned int b = 0;
    unsigned int c = 0;
    unsigned int d = 0;
    // The call returns 0 when the leaf is above the highest one the processor supports.
    if (__get_cpuid_count(static_cast<unsigned int>(leaf), 0, &a, &b, &c, &d) == 0) {
        return {0, 0, 0, 0};
    }
    return {a, b, c, d};
#else
    // No such instruction: every leaf is unknown, so no SSE2 is reported.
    return {0, 0, 0, 0};
#endif
}

bool HasSSE2() {
    // Leaf 0 returns the highest basic leaf in EAX; it must be at least 1 before leaf 1 can be
    // asked.
    if (static_cast<int32_t>(CpuidQuery(0)[0]) <= 0) {
        return false;
    }
    // Element 3 is EDX, whose bit 26 in leaf 1 is the SSE2 flag.
    return (CpuidQuery(1)[3] & (1u << 26)) != 0;
}
