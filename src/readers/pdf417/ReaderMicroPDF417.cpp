/*
 * Read clones the image, clears isolated pixels from the clone and searches it for MicroPDF417
 * symbols; the caller gets results only once the whole search has ended. ReadSymbols scans along
 * each angle and then against it: hits feed a tracker, tracked columns become candidate lines, and
 * ReadLine takes each line through detection, scanning and decoding. A symbol that scans but does
 * not decode waits in SearchState, which lives across the angles, until an overlapping sighting
 * lets both grids be decoded together. Results are filed by the edge of their line and in the
 * output list, and these lists decide which later hits and lines are skipped.
 */
#include "readers/pdf417/ReaderMicroPDF417.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/ReaderLogSink.h"
#include "core/Status.h"
#include "core/VectorPaths.h"
#include "readers/pdf417/MicroPDF417Detection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

namespace Solvaren {
namespace {

// The least confidence for a result to be filed at all, decoded or not, and so also enough to stop
// further lines of the same edge at that spot.
constexpr int kReportedConfidence = 30;
// A result from the opposite edge must be this sure to stop a line: at 60 the line is still tried,
// at 90 it is not.
constexpr int kOtherSideConfidence = 90;
// The cut lines of a scan kept for the scan against it: four bytes a run, a few runs in every 64 pixels.
constexpr int64_t kKeptRunsPerImageByte = 4;

// Each angle is also read backwards by ReadSymbols, so {0, 270} covers 0, 180, 270 and 90, and the
// default covers eight directions 45 degrees apart.
std::vector<int> ScanAngles(int orientation) {
    switch (orientation) {
    case 0:
        return {0, 270};
    case 1:
        return {0};
    default:
        return {0, 270, 45, 315};
    }
}

// The sum is taken in 64 bits so that large coordinates cannot overflow an int; the division drops
// the fraction, so 3 and 4 give 3.
IntPoint SideMidpoint(const IntPoint& a, const IntPoint& b) {
    return {static_cast<int>((std::int64_t{a.x} + b.x) / 2), static_cast<int>((std::int64_t{a.y} + b.y) / 2)};
}

// The mean of the corners, widened like SideMidpoint: (0,0), (10,0), (10,4), (0,4) give (5,2).
IntPoint Centre(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3, const IntPoint& p4) {
    return {static_cast<int>((std::int64_t{p1.x} + p2.x + p3.x + p4.x) / 4),
            static_cast<int>((std::int64_t{p1.y} + p2.y + p3.y + p4.y) / 4)};
}

IntPoint Centre(const MicroPDF417Symbol& symbol) {
    return Centre(symbol.corners[0], symbol.corners[1], symbol.corners[2], symbol.corners[3]);
}

IntPoint Centre(const BarcodeResult& result) {
    return Centre(result.GetPoint1(), result.GetPoint2(), result.GetPoint3(), result.GetPoint4());
}

bool ContainsPoint(const MicroPDF417Symbol& symbol, const IntPoint& p) {
    return ReaderMicroPDF417::IsPointInQuad(p, symbol.corners[0], symbol.corners[1], symbol.corners[2],
                                            symbol.corners[3]);
}

bool ContainsPoint(const BarcodeResult& result, const IntPoint& p) {
    return ReaderMicroPDF417::IsPointInQuad(p, result.GetPoint1(), result.GetPoint2(), result.GetPoint3(),
                                            result.GetPoint4());
}

// One corner for which IsNonZero holds is enough, so a symbol with a single corner at the origin
// still counts as placed.
bool HasCorners(const MicroPDF417Symbol& symbol) {
    return std::any_of(std::begin(symbol.corners), std::end(symbol.corners),
                       [](const IntPoint& p) { return p.IsNonZero(); });
}

} // namespace

ReaderMicroPDF417::ReaderMicroPDF417(ReaderLogSink* log) : m_log(log) {}

int ReaderMicroPDF417::Read(const ReaderSettings& settings, const tagBITMAP& image, BarcodeResultList* out) {
    // A copy, because clipping changes it and the settings are const. ReadSymbols gets the clipped
    // area as its own argument, since settings.Area stays unclipped.
    IntRect area = settings.Area;
    if (!ClipSearchArea(area, image.bmWidth, image.bmHeight)) {
        return kStatusInvalidParameter;
    }
    if (image.bmBitsPixel != 1) {
        return kStatusInvalidParameter;
    }
    // The search works on this empty list, not on out, so results the caller already holds neither
    // suppress hits nor get replaced.
    BarcodeResultList found;
    try {
        std::unique_ptr<OwnedBitmap> copy = BitmapClone(image);
        // No bytes, nothing to read.
        if (!copy) {
            return kStatusOk;
        }
        BitmapRemoveIsolatedPixels(copy->view);
        // std::bad_alloc derives from std::exception, so its handler has to stand first; otherwise
        // running out of memory would end as kStatusInternalError.
        ReadSymbols(settings, copy->view, area, &found);
    } catch (const std::bad_alloc&) {
        // Not a fault of the symbol: the call ends with 9000.
        throw;
    } catch (const std::exception& error) {
        if (m_log != nullptr) {
            // A fixed buffer: the report of a failed read must not itself need memory.
            char text[256];
            // snprintf cuts a longer text to 255 characters and still terminates it.
            std::snprintf(text, sizeof text, "MicroPDF417: %s", error.what());
            m_log->Write(text, 0);
        }
        return kStatusInternalError;
    }
    if (out != nullptr) {
        out->splice(out->end(), found);
    }
    return kStatusOk;
}

bool ReaderMicroPDF417::ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image, const IntRect& area,
                                    BarcodeResultList* out) {
    // Shared by all angles and both directions, so a sighting left undecoded at 0 degrees can be
    // merged with one found at 270.
    SearchState state;
    // The hits of a scan go straight to the tracker; on a busy page they number hundreds of thousands, and holding
    // them would cost more in fresh memory than the search itself.
    struct TrackUnread final : MicroPDF417RapSink {
        MicroPDF417RapTracker tracker;
        ReaderMicroPDF417& reader;
        BarcodeResultList& results;
        TrackUnread(int angle, const IntRect& area, ReaderMicroPDF417& owner, BarcodeResultList& list)
            : tracker(angle, area), reader(owner), results(list) {}
        void Take(const MicroPDF417RapHit& hit) override {
            if (!results.empty()) {
                // Hits on a symbol already decoded start no second search.
                const BarcodeResult* on = reader.FindResultAt(results, SideMidpoint(hit.start, hit.end));
                // A result that is not valid lets its hits through, so the symbol under it can
                // still be tried again.
                if (on != nullptr && on->IsValid()) {
                    return;
                }
            }
            tracker.Take(hit);
        }
    };
    std::vector<MicroPDF417RapColumn> columns;
    std::vector<MicroPDF417RapLine> lines;
    // The runs of a page of text take a few times its bits; a noise page's take more and are cut twice.
    MicroPDF417ScanRuns keptRuns(kKeptRunsPerImageByte * BitmapGetBitsSize(image));
    for (int angle : ScanAngles(settings.Orientation)) {
        // The hits read along the scan, tracked at the scan angle, then those read against it.
        for (const bool against : {false, true}) {
            // The scan takes the plain angle and the flag, while the tracker and the line builder
            // need the real reading direction: 270 read against becomes 450 % 360 = 90.
            const int trackAngle = against ? (angle + 180) % 360 : angle;
            // A new sink per pass starts with an empty tracker. Nothing is added to out while a
            // scan runs, so the filter knows just the symbols of earlier passes.
            TrackUnread sink(trackAngle, area, *this, *out);
            ScanMicroPDF417RapsInto(angle, area, image, 1, against, sink, UseVectorPaths(settings), &keptRuns);
            if (!sink.tracker.Finish(&columns)) {
                continue;
            }
            // The vector is reused between passes, so the lines of the pass before must go first.
            lines.clear();
            BuildMicroPDF417RapLines(image, trackAngle, against, columns, &lines);
            // Stable, so that lines alike keep the finder's order on every build.
            std::stable_sort(lines.begin(), lines.end(), [](const MicroPDF417RapLine& a, const MicroPDF417RapLine& b) {
                // Leading-edge lines come first, then those with more hits: leading 5, trailing
                // 20, leading 9 are read as leading 9, leading 5, trailing 20. A sure leading
                // result can then spare the trailing lines.
                return a.leadingEdge != b.leadingEdge ? a.leadingEdge : a.hits > b.hits;
            });
            for (const MicroPDF417RapLine& line : lines) {
                ReadLine(settings, image, line, state, out);
            }
        }
    }
    return !out->empty();
}

// Takes one candidate line as far as it goes. It ends in a filed result, in a pending sighting, or
// in nothing when the place is already read or detection, setup or scanning fails.
void ReaderMicroPDF417::ReadLine(const ReaderSettings& settings, const tagBITMAP& image, const MicroPDF417RapLine& line,
                                 SearchState& state, BarcodeResultList* out) {
    const IntPoint middle = SideMidpoint(line.start, line.end);
    BarcodeResultList& own = line.leadingEdge ? state.leading : state.trailing;
    BarcodeResultList& other = line.leadingEdge ? state.trailing : state.leading;
    const BarcodeResult* ownResult = FindResultAt(own, middle);
    const BarcodeResult* otherResult = FindResultAt(other, middle);
    if ((ownResult != nullptr && ownResult->GetConfidence() >= kReportedConfidence) ||
        (otherResult != nullptr && otherResult->GetConfidence() >= kOtherSideConfidence)) {
        return;
    }
    MicroPDF417Detection detection;
    if (!DetectMicroPDF417Symbol(image, line, &detection)) {
        return;
    }
    MicroPDF417Symbol symbol;
    symbol.vectorPaths = UseVectorPaths(settings);
    if (!MicroPDF417Symbol::InitFromDetection(detection, symbol)) {
        return;
    }
    // Each list settles overlaps for itself, so a symbol can enter its edge's list while a surer
    // one keeps its place in out. The confidence is read when this is called, thus after any
    // decoding.
    const auto report = [&] {
        if (symbol.GetConfidence() >= kReportedConfidence) {
            AddResult(symbol, &own);
            AddResult(symbol, out);
        }
    };
    // A symbol that fails here is never put in pending, so DecodeMerged only meets grids of
    // symbols whose Scan succeeded.
    if (!symbol.Scan()) {
        if (settings.ReportUndecodedBarcodes) {
            report();
        }
        return;
    }
    bool decoded = symbol.Decode();
    if (!decoded) {
        const auto sighting = std::find_if(state.pending.begin(), state.pending.end(),
                                           [&](const MicroPDF417Symbol& p) { return SymbolsOverlap(p, symbol); });
        if (sighting != state.pending.end()) {
            // The merge reads the pending grid, so the erase has to follow it. The old sighting
            // goes whether or not the merge decodes; if it does not, the new symbol takes its
            // place below.
            decoded = symbol.DecodeMerged(sighting->grid);
            state.pending.erase(sighting);
        }
    }
    if (decoded) {
        report();
        return;
    }
    if (settings.ReportUndecodedBarcodes) {
        report();
    }
    // The symbol is moved from here, so reporting has to happen before this line.
    state.pending.push_back(std::move(symbol));
}

bool ReaderMicroPDF417::AddResult(const MicroPDF417Symbol& symbol, BarcodeResultList* list) {
    const int confidence = symbol.GetConfidence();
    BarcodeResult* overlapping = FindOverlappingResult(*list, symbol);
    if (overlapping != nullptr) {
        // The older result wins ties.
        if (overlapping->GetConfidence() >= confidence) {
            return false;
        }
        // The list owns the result, so overlapping dangles after this call and must not be used
        // again. Only the first overlapping result is removed.
        list->remove_if([overlapping](const auto& r) { return r.get() == overlapping; });
    }
    auto result = std::make_unique<BarcodeResult>();
    if (!symbol.decodedText.empty()) {
        result->SetName("MicroPDF417");
        result->SetType(kTypeMicroPdf417);
        result->SetValue(symbol.decodedText.data(), static_cast<std::int64_t>(symbol.decodedText.size()));
    } else {
        // Without decoded text the result gets a single zero byte as its value, and neither name
        // nor type is set.
        const char zero = 0;
        result->SetValue(&zero, 1);
    }
    result->SetConfidence(confidence);
    result->SetPoints(symbol.corners[0], symbol.corners[1], symbol.corners[2], symbol.corners[3]);
    IntPoint top;
    // The skew is the angle of the side from corners[1] to corners[2], cut to whole degrees, so
    // 2.9 becomes 2.
    top.SetDirectionBetween(symbol.corners[1], symbol.corners[2]);
    result->SetSkew(static_cast<int>(top.AngleDegrees()));
    result->SetChecksumValid(true);
    const MicroPDF417Variant& variant = symbol.variant;
    result->SetSymbolSize(variant.rows, variant.dataColumns);
    result->SetSymbolSize2(variant.rows, variant.dataColumns);
    // All codewords of the grid less the data ones: 2 columns, 8 rows and 8 data codewords give 16
    // - 8 = 8.
    result->SetSymbolCodewords(std::int64_t{variant.dataColumns} * variant.rows - variant.dataCodewords);
    list->push_back(std::move(result));
    return true;
}

// Both directions are tested because a small symbol near the corner of a large one holds not the
// large centre, though its own centre lies inside the large one.
BarcodeResult* ReaderMicroPDF417::FindOverlappingResult(BarcodeResultList& list, const MicroPDF417Symbol& symbol) {
    const IntPoint centre = Centre(symbol);
    for (const auto& r : list) {
        if (ContainsPoint(*r, centre) || ContainsPoint(symbol, Centre(*r))) {
            return r.get();
        }
    }
    return nullptr;
}

BarcodeResult* ReaderMicroPDF417::FindResultAt(BarcodeResultList& list, IntPoint p) {
    for (const auto& r : list) {
        if (ContainsPoint(*r, p)) {
            return r.get();
        }
    }
    return nullptr;
}

bool ReaderMicroPDF417::IsPointInQuad(IntPoint p, IntPoint c1, IntPoint c2, IntPoint c3, IntPoint c4) {
    return PointInQuad(p, c1, c2, c3, c4);
}

bool ReaderMicroPDF417::SymbolsOverlap(const MicroPDF417Symbol& a, const MicroPDF417Symbol& b) {
    if (!a.IsVariantKnown() || !b.IsVariantKnown() || !HasCorners(a) || !HasCorners(b)) {
        return false;
    }
    // Equal rows and data columns are required because ReadLine hands the grid of one symbol to
    // DecodeMerged of the other.
    if (a.variant.dataColumns != b.variant.dataColumns || a.variant.rows != b.variant.rows) {
        return false;
    }
    return ContainsPoint(b, Centre(a)) || ContainsPoint(a, Centre(b));
}

} // namespace Solvaren
