/*
 * Runs the trace reader over the working bitmap and then improves its results by measuring their
 * regions on the input image. SolvePass refines decoded results and tries undecoded ones,
 * MergePass joins undecoded pieces of one barcode, and Redecode makes a last attempt on a cut-out
 * of the region. They share the Results list, and the later steps pick up what the earlier ones
 * left undecoded. The usual path for a region is to solve its corners, measure bar widths into a
 * BarWidthRecord, decode the record and trim the region to its bars.
 */
#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/Status.h"
#include "readers/linear/BarWidthMeasure.h"
#include "readers/linear/PassLoop.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RegionSolver.h"
#include "readers/linear/ResultComparisons.h"
#include "readers/linear/TraceStatus.h"
#include "symbologies/Decoder1D.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <unordered_set>

using Solvaren::BarcodeResult;
using Solvaren::Decoder1D;

namespace {

using Solvaren::kTypeIata2of5;
using Solvaren::kTypeInterleaved2of5;

// A measurement of this many elements or fewer is tried once more across the region.
constexpr int kFewElements = 9;

RegionCorners CornersOf(const BarcodeResult& result) {
    return {result.GetPoint1(), result.GetPoint2(), result.GetPoint3(), result.GetPoint4()};
}

// The same corners with P2 first: the region read across.
RegionCorners Turned(const RegionCorners& corners) {
    // For corners (0,0), (100,0), (100,20), (0,20), P1-P2 turns from the long top side into the
    // short right side, (100,0) to (100,20).
    return {corners[1], corners[2], corners[3], corners[0]};
}

void LogCorners(const Reader1D& reader, const char* what, const RegionCorners& c) {
    reader.Log(2, "%s P1(%ld,%ld) P2(%ld,%ld) P3(%ld,%ld) P4(%ld,%ld)", what, static_cast<long>(c[0].x),
               static_cast<long>(c[0].y), static_cast<long>(c[1].x), static_cast<long>(c[1].y),
               static_cast<long>(c[2].x), static_cast<long>(c[2].y), static_cast<long>(c[3].x),
               static_cast<long>(c[3].y));
}

// Solves the result's corners on the image into solved; changed when any corner moved.
int SolveCorners(const Reader1D& reader, const tagBITMAP& image, const BarcodeResult& result, RegionCorners& solved,
                 bool& changed) {
    solved = CornersOf(result);
    RegionSolver solver;
    solver.Init();
    const int status = solver.Solve(image, solved);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    // The flag is only ever raised here, so the caller must start it at false.
    if (solved != CornersOf(result)) {
        changed = true;
        LogCorners(reader, "Changed ROI", solved);
    }
    return Solvaren::kStatusOk;
}

// Pulls a decoded result's region in to the bars its decode read: the solver grows sides, steps in over a long
// line and fits bar ends when a probe fails, but never pulls in a side that lies in the quiet zone, so a region
// found too large would otherwise be reported around the symbol's margins. The decoder wrote the measured corners
// into the result, turned by two when it read the bars backwards, so each result corner takes the trimmed
// counterpart of the measured corner it equals. True when the result's corners moved.
bool TrimDecodedRegion(const Reader1D& reader, const tagBITMAP& image, const RegionCorners& measured,
                       BarcodeResult& result) {
    RegionCorners trimmed = measured;
    RegionSolver solver;
    solver.Init();
    if (!solver.TrimToBars(image, trimmed)) {
        return false;
    }
    const RegionCorners before = CornersOf(result);
    RegionCorners corners = before;
    // If the decoder read backwards, the result's P1 equals the measured P3 and takes trimmed[2].
    // A corner that equals no measured one stays where it is.
    for (IntPoint& corner : corners) {
        const auto found = std::find(measured.begin(), measured.end(), corner);
        if (found != measured.end()) {
            corner = trimmed[static_cast<std::size_t>(found - measured.begin())];
        }
    }
    if (corners == before) {
        return false;
    }
    result.SetPoints(corners[0], corners[1], corners[2], corners[3]);
    LogCorners(reader, "Changed ROI", corners);
    return true;
}

// Measures the region into the record; false when the profile holds no bars or too many.
bool Measure(Reader1D& reader, const tagBITMAP& image, const RegionCorners& corners, BarWidthRecord& record) {
    record.corners = corners;
    if (!MeasureBarWidths(reader, image, &record)) {
        return false;
    }
    reader.Log(2, "Found %d bars", record.count);
    return true;
}

// Each call builds its own decoder, so a mask narrowed to one type for a single result does not
// carry over to the next.
std::unique_ptr<Decoder1D> DecoderFor(uint64_t typeMask, const DecodeOptions& options) {
    auto decoder = std::make_unique<Decoder1D>();
    decoder->SetSymbologies(typeMask, options);
    return decoder;
}

// Compares length and bytes, so values that differ after an embedded NUL count as different here,
// though SameText would call them equal. The length test keeps memcmp away from empty values.
bool SameValue(const BarcodeResult& a, const BarcodeResult& b) {
    return a.GetValueLength() == b.GetValueLength() &&
           (a.GetValueLength() == 0 || std::memcmp(a.GetValue(), b.GetValue(), std::size_t(a.GetValueLength())) == 0);
}

// The values compared as NUL-terminated texts.
bool SameText(const BarcodeResult& a, const BarcodeResult& b) {
    const auto text = [](const BarcodeResult& r) {
        return r.GetValue() != nullptr ? reinterpret_cast<const char*>(r.GetValue()) : "";
    };
    return std::strcmp(text(a), text(b)) == 0;
}

} // namespace

// The fewer elements, the more confidence is needed: 20 elements need 34 - 10 = 24, so 23 is too
// weak and 24 is enough. At 67 elements only a confidence below 1 fails, and above that the test
// no longer applies.
bool Reader1D::IsTooWeak(int confidence, int elementCount) noexcept {
    return elementCount <= 67 && confidence < 34 - elementCount / 2;
}

// A failing status from the scan or from MergePass ends the analysis at once, so the redecoding
// and the confidence floor below are then skipped.
int Reader1D::TraceAnalysis(const ReaderSettings& settings, const tagBITMAP& input, tagBITMAP& working) {
    int status = ReadBarCode(*this, settings, working);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    const auto decoded = static_cast<long>(Results.CountValid());
    Log(2, "%ld 1D Barcodes recognized in Trace analysis", decoded);
    Log(2, "%ld 1D Barcodes unrecognized in Trace analysis", static_cast<long>(Results.size()) - decoded);
    status = SolvePass(settings, input);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    status = MergePass(settings, input);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    // Redecode moves whatever its own pass loop appends out of the list again before it returns, so this walk
    // meets only the results present now.
    for (auto& result : Results) {
        // The returned status is ignored: a region that cannot be cut out simply stays undecoded,
        // and the walk goes on.
        if (!result->IsValid()) {
            Redecode(settings, input, result.get());
        }
    }
    // Has to follow the redecoding, which takes 10 off the confidence: a candidate at 35 is stored
    // as 25 and raised to 31 here. Valid results thus end above the 30 that SolveUndecoded gives
    // to undecoded ones.
    for (auto& result : Results) {
        if (result->IsValid() && result->GetConfidence() <= 30) {
            result->SetConfidence(31);
        }
    }
    return Solvaren::kStatusOk;
}

int Reader1D::SolvePass(const ReaderSettings& settings, const tagBITMAP& input) {
    // Results to drop are only marked during the walk and removed after it, so the outer and inner
    // loops can both run over an unchanged list.
    std::unordered_set<const BarcodeResult*> deletion;
    for (auto& owned : Results) {
        BarcodeResult* result = owned.get();
        // A result with a confidence of 100 is not measured again. If a helper fails, only the
        // remaining steps for this result are skipped; the pass itself goes on.
        if (result->IsValid() && result->GetConfidence() <= 99 &&
            ResolveDecoded(settings, input, result) != Solvaren::kStatusOk) {
            continue;
        }
        if (result->IsValid() && result->GetType() == kTypeIata2of5 &&
            (settings.TypeMask & kTypeInterleaved2of5) != 0 &&
            RetryAsInterleaved(settings, input, result) != Solvaren::kStatusOk) {
            continue;
        }
        if (result->IsValid()) {
            continue;
        }
        bool changed = false;
        bool drop = false;
        if (SolveUndecoded(settings, input, result, &changed, &drop) != Solvaren::kStatusOk) {
            continue;
        }
        // A result already marked must not mark others: when two reports of one barcode are both
        // solved, the first marks the second, and without this test the second would mark the
        // first and both would be lost.
        if (result->IsValid() && changed && !deletion.contains(result)) {
            // Earlier reports of the barcode that the solved region now reads.
            for (const auto& other : Results) {
                if (other.get() != result && ResultsOverlap(*result, *other) &&
                    (!other->IsValid() || SameText(*result, *other))) {
                    deletion.insert(other.get());
                }
            }
        }
        // Once the valid results exceed the limit, each result that gets this far is marked,
        // whether it was decoded or not.
        if (drop || Results.CountValid() > settings.MaximumBarcodes) {
            deletion.insert(result);
        }
    }
    Results.remove_if([&deletion](const auto& result) { return deletion.contains(result.get()); });
    return Solvaren::kStatusOk;
}

// Decodes a second time into a separate result, so a failure at any step leaves the first reading
// as it was. The corners are solved on the input image before the widths are measured.
int Reader1D::ResolveDecoded(const ReaderSettings& settings, const tagBITMAP& input, BarcodeResult* result) {
    LogCorners(*this, "Solved barcode", CornersOf(*result));
    RegionCorners solved;
    bool changed = false;
    int status = SolveCorners(*this, input, *result, solved, changed);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    auto record = std::make_unique<BarWidthRecord>();
    if (!Measure(*this, input, solved, *record)) {
        return kAnalysisFailed;
    }
    BarcodeResult fresh;
    // Only the type already found is allowed, so this decode confirms or corrects the value and
    // does not search other symbologies.
    status = DecoderFor(result->GetType(), settings.Options)->DecodeBarWidths(record.get(), &fresh);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    // A second decode without a valid result does not count against the first one, which is kept
    // unchanged.
    if (!fresh.IsValid()) {
        return Solvaren::kStatusOk;
    }
    if (TrimDecodedRegion(*this, input, record->corners, fresh)) {
        changed = true;
    }
    // For an equal value, moved corners with their skew are taken over, and the confidence can
    // only rise: 80 and 90 give 90, 90 and 80 stay at 90. A different value replaces the result
    // only if it brings a valid checksum that the old one lacks, or a higher confidence.
    if (SameValue(fresh, *result)) {
        if (changed) {
            result->SetPoints(fresh.GetPoint1(), fresh.GetPoint2(), fresh.GetPoint3(), fresh.GetPoint4());
            result->SetSkew(fresh.GetSkewConst());
        }
        if (fresh.GetConfidence() > result->GetConfidence()) {
            result->SetConfidence(fresh.GetConfidence());
        }
    } else if ((fresh.GetChecksumValid() && !result->GetChecksumValid()) ||
               fresh.GetConfidence() > result->GetConfidence()) {
        *result = fresh;
    }
    return Solvaren::kStatusOk;
}

// Measures the result's own corners, without solving them first, and allows Interleaved 2 of 5
// alone. The caller's result is replaced only at the end, after a successful decode.
int Reader1D::RetryAsInterleaved(const ReaderSettings& settings, const tagBITMAP& input, BarcodeResult* result) {
    auto record = std::make_unique<BarWidthRecord>();
    const RegionCorners corners = CornersOf(*result);
    if (!Measure(*this, input, corners, *record)) {
        return kAnalysisFailed;
    }
    if (record->count <= kFewElements) {
        Log(2, "Test rotated coordinates");
        if (!Measure(*this, input, Turned(corners), *record)) {
            return kAnalysisFailed;
        }
    }
    // The retry decodes into a copy: an IATA result whose check failed keeps its own confidence unless the
    // widths read as Interleaved 2 of 5.
    BarcodeResult retry = *result;
    retry.SetConfidence(100);
    const int status = DecoderFor(kTypeInterleaved2of5, settings.Options)->DecodeBarWidths(record.get(), &retry);
    // The copy starts with the IATA type, so finding that type still in place means the retry
    // brought no new reading.
    if (status == Solvaren::kStatusOk && retry.GetType() != kTypeIata2of5) {
        *result = retry;
    }
    return status;
}

int Reader1D::SolveUndecoded(const ReaderSettings& settings, const tagBITMAP& input, BarcodeResult* result,
                             bool* changed, bool* drop) {
    // Set before anything can fail, so a result whose region cannot be solved or measured also
    // carries 30.
    result->SetConfidence(30);
    LogCorners(*this, "Unsolved barcode", CornersOf(*result));
    RegionCorners solved;
    bool moved = false;
    const int status = SolveCorners(*this, input, *result, solved, moved);
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    if (moved && changed != nullptr) {
        *changed = true;
    }
    auto record = std::make_unique<BarWidthRecord>();
    if (!Measure(*this, input, solved, *record)) {
        return kAnalysisFailed;
    }
    if (record->count <= kFewElements) {
        Log(2, "Test rotated coordinates");
        // The result still holds its unsolved corners here, so the turned measurement starts from
        // the region as it was found. It overwrites the record, and the decode, the trimming and
        // the weakness test below all use the new one.
        if (!Measure(*this, input, Turned(CornersOf(*result)), *record)) {
            return kAnalysisFailed;
        }
    }
    // Decodes straight into the caller's result, and the status is not looked at; IsValid decides
    // what follows.
    DecoderFor(settings.TypeMask, settings.Options)->DecodeBarWidths(record.get(), result);
    // The trimming stands before the null test, so a decoded region is trimmed even if the caller
    // passes no changed flag.
    if (result->IsValid() && TrimDecodedRegion(*this, input, record->corners, *result) && changed != nullptr) {
        *changed = true;
    }
    if (!result->IsValid()) {
        // The solved corners are stored although nothing was decoded, so MergePass and Redecode
        // start from the improved region.
        result->SetPoints(solved[0], solved[1], solved[2], solved[3]);
        // If the confidence is still the 30 set above, the region is dropped with up to 7
        // elements: 34 - 7 / 2 = 31 is above 30, while 8 elements give exactly 30.
        if (drop != nullptr && IsTooWeak(result->GetConfidence(), record->count)) {
            *drop = true;
        }
    }
    return Solvaren::kStatusOk;
}

// Each undecoded result absorbs the later undecoded ones that it can be merged with, and the
// joined region is then solved and decoded once. Looking only forward is enough to meet each pair,
// since earlier results have had their turn.
int Reader1D::MergePass(const ReaderSettings& settings, const tagBITMAP& input) {
    for (auto it = Results.begin(); it != Results.end(); ++it) {
        BarcodeResult* joined = it->get();
        if (joined->IsValid()) {
            continue;
        }
        bool merged = false;
        for (auto partner = std::next(it); partner != Results.end();) {
            if ((*partner)->IsValid() || !AreMergeable(*joined, **partner)) {
                ++partner;
                continue;
            }
            // The partner's geometry has to be taken over before the erase, which ends the
            // partner. The iterator is then set anew from the joined result; as each merge
            // shortens the list, the restarts come to an end.
            joined->MergeGeometry(partner->get());
            Results.erase(partner);
            merged = true;
            // The joined region may now reach results it did not reach before.
            partner = std::next(it);
        }
        if (!merged) {
            continue;
        }
        RegionCorners solved = CornersOf(*joined);
        RegionSolver solver;
        solver.Init();
        int status = solver.Solve(input, solved);
        // Unlike in SolvePass, a solver failure here ends the whole pass and hands its status to
        // TraceAnalysis. A region that cannot be measured is just left undecoded.
        if (status != Solvaren::kStatusOk) {
            return status;
        }
        joined->SetPoints(solved[0], solved[1], solved[2], solved[3]);
        auto record = std::make_unique<BarWidthRecord>();
        record->corners = solved;
        if (MeasureBarWidths(*this, input, record.get())) {
            status = DecoderFor(settings.TypeMask, settings.Options)->DecodeBarWidths(record.get(), joined);
            if (status != Solvaren::kStatusOk) {
                return status;
            }
            if (joined->IsValid()) {
                TrimDecodedRegion(*this, input, record->corners, *joined);
                // At the limit the pass stops successfully, and the remaining pieces stay
                // unmerged.
                if (Results.CountValid() >= settings.MaximumBarcodes) {
                    return Solvaren::kStatusOk;
                }
            }
        }
    }
    return Solvaren::kStatusOk;
}

// Measures a cut-out of the region first and, if that gives no valid result, runs the full scan on
// the cut-out. The given result changes only when a valid candidate is found.
int Reader1D::Redecode(const ReaderSettings& settings, const tagBITMAP& input, BarcodeResult* result) {
    if (result == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    RegionCorners corners = CornersOf(*result);
    for (const IntPoint& corner : corners) {
        // One corner outside the image is enough to refuse the region, and this is settled before
        // anything is cut.
        if (!BitmapContainsPoint(input, corner)) {
            return Solvaren::kStatusAreaOutsideImage;
        }
    }
    // A region under 3 x 3 pixels cannot be cut, so there is no view to measure.
    OwnedBitmap work;
    if (BitmapExtractFilledRegion(input, &work, corners[0], corners[1], corners[2], corners[3]) != 0) {
        return Solvaren::kStatusInvalidParameter;
    }
    BarcodeResult fresh;
    int status = Solvaren::kStatusInternalError;
    auto record = std::make_unique<BarWidthRecord>();
    record->corners = corners;
    if (MeasureBarWidths(*this, work.view, record.get())) {
        status = DecoderFor(TypeMask, Options)->DecodeBarWidths(record.get(), &fresh);
    }
    const BarcodeResult* candidate = &fresh;
    Solvaren::BarcodeResultList appended;
    if (!fresh.IsValid()) {
        // The scan adds its finds to the end of Results, so the old size marks where they begin:
        // with 5 before and 7 after, the last two are moved out. This must happen on failure too,
        // or TraceAnalysis would walk into them.
        const std::size_t before = Results.size();
        status = ReadBarCode(*this, settings, work.view);
        if (Results.size() > before) {
            appended.splice(appended.end(), Results, std::next(Results.begin(), static_cast<std::ptrdiff_t>(before)),
                            Results.end());
        }
        // Only a single find can be matched to this region; with two or more it is unclear which
        // one belongs to it, so none is used.
        if (appended.size() == 1) {
            candidate = appended.front().get();
        }
    }
    // Only the value, type, name and confidence are copied, and the result keeps its own corners.
    // The candidate may live in the appended list, which lasts until the function returns.
    if (candidate->IsValid()) {
        result->SetValue(candidate->GetValue(), candidate->GetValueLength());
        result->SetType(candidate->GetType());
        result->SetName(candidate->GetName());
        result->SetConfidence(candidate->GetConfidence() - 10);
    }
    return status;
}
