/*
 * Read clones a 1 bit per pixel image, clears isolated pixels from the clone and collects PDF417
 * results in m_results before moving them to the caller's list. ScanForSymbols drives the work at
 * four angles: each start or stop pattern candidate is turned into a frame, the frame's codewords
 * are read, and a successful record goes to AddResult. A failed start-pattern candidate gets
 * further tries with other frames, while a failed stop-pattern one is dropped. m_results lets
 * later candidates on a decoded symbol be skipped, and m_processed keeps a frame with the same
 * corners from being read twice.
 */
#include "readers/pdf417/ReaderPDF417.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/Status.h"
#include "core/VectorPaths.h"
#include "readers/pdf417/PDF417CodewordMatrix.h"
#include "readers/pdf417/PDF417Locators.h"
#include "readers/pdf417/PDF417PatternScan.h"

#include <algorithm>
#include <new>
#include <vector>

namespace Solvaren {
namespace {

// Candidates of this kind go to the start-pattern locators; every other kind is handed to the
// stop-pattern locator.
constexpr int kStartPattern = 998;
// Results at or below this confidence are located but not decoded.
constexpr int kUndecodedConfidence = 30;

// The mean of the four corners, summed in 64 bits so that large coordinates cannot overflow;
// fractions are dropped.
IntPoint FrameCentre(IntPoint a, IntPoint b, IntPoint c, IntPoint d) noexcept {
    const int64_t x = (static_cast<int64_t>(a.x) + b.x + c.x + d.x) / 4;
    const int64_t y = (static_cast<int64_t>(a.y) + b.y + c.y + d.y) / 4;
    return {static_cast<int>(x), static_cast<int>(y)};
}

} // namespace

int ReaderPDF417::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    // A copy whose Area can be clipped; the scan gets this copy, so it never sees the caller's
    // unclipped area.
    ReaderSettings normalised = settings;
    if (!ClipSearchArea(normalised.Area, image.bmWidth, image.bmHeight)) {
        return kStatusInvalidParameter;
    }
    // Both members outlive a call, so they are emptied before the scan: old results would hide
    // candidates and old corner keys would block frames of the new image.
    m_results.Clear();
    m_processed.clear();
    if (image.bmBitsPixel != 1) {
        return kStatusInvalidParameter;
    }
    std::unique_ptr<OwnedBitmap> copy;
    try {
        copy = BitmapClone(image);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    // A clone that comes back null is reported like a failed allocation.
    if (!copy) {
        return kStatusOutOfMemory;
    }
    // This has to precede the scan, since pattern search, locators and codeword reading all work
    // on this copy.
    BitmapRemoveIsolatedPixels(copy->view);
    ReadSymbols(normalised, copy->view);
    if (out != nullptr) {
        out->splice(out->end(), m_results);
    }
    m_processed.clear();
    return kStatusOk;
}

int ReaderPDF417::ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image) {
    // The same settings serve as options and as search area; the scan starts at offset 0 and does
    // not stop at the first result.
    ScanForSymbols(settings, image, settings, 0, 8, false);
    return 0;
}

// The key is the exact corner coordinates, so a frame with one corner a pixel away counts as new.
// The frame is remembered before it is read, so a failed reading is not repeated either.
bool ReaderPDF417::Remember(const PDF417SymbolFrame& frame) {
    const FrameKey key{frame.topLeft.x,     frame.topLeft.y,     frame.topRight.x,   frame.topRight.y,
                       frame.bottomRight.x, frame.bottomRight.y, frame.bottomLeft.x, frame.bottomLeft.y};
    return m_processed.insert(key).second;
}

// Handles candidates one by one, so a result added for one candidate already screens the next, at
// this angle and at later ones.
int ReaderPDF417::ScanForSymbols(const ReaderSettings& settings, const tagBITMAP& image, const ReaderSettings& area,
                                 int startOffset, int lineStep, bool stopAfterFirst) {
    int added = 0;
    for (const int angle : {0, 45, 90, 315}) {
        std::vector<PDF417PatternCandidate> candidates;
        ScanPDF417StartStopPatterns(area, image, candidates, startOffset, lineStep, angle);
        for (const PDF417PatternCandidate& c : candidates) {
            // The end point is looked up only when no result covers the start point. A covering
            // result of confidence 30 or less does not stop the candidate, so a better reading can
            // still replace it.
            BarcodeResult* covering = FindResultContaining(c.start, nullptr);
            if (covering == nullptr) {
                covering = FindResultContaining(c.end, nullptr);
            }
            if (covering != nullptr && covering->GetConfidence() > kUndecodedConfidence) {
                continue;
            }
            const bool start = c.kind == kStartPattern;
            // Every locator below begins with the same crossing's rows.
            PDF417CrossingMemo memo;
            PDF417SymbolFrame frame;
            // The fallback runs only when the first locator returns 0, and it fills the same
            // frame.
            const bool located =
                start
                    ? (LocateFromStartPattern(image, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame, false,
                                              &memo) != 0 ||
                       LocateFromStartPatternFallback(image, c.start, c.end, c.direction, &frame, c.moduleWidth, &memo))
                    : LocateFromStopPattern(image, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame, &memo) !=
                          0;
            // The order matters: a frame that was not located has no meaningful corners and must
            // not be remembered.
            if (!located || !Remember(frame)) {
                continue;
            }
            PDF417DecodeResult record;
            record.readerStatus = ReadCodewordMatrix(image, frame, &record, UseVectorPaths(settings));
            if (record.readerStatus != 0) {
                // The retries below all begin at a start pattern, so a stop-pattern candidate ends
                // here.
                if (!start) {
                    continue;
                }
                // This overwrites the frame of the first attempt; the checks below look at the
                // second pass's frame.
                if (LocateFromStartPattern(image, c.start, c.end, c.direction, c.kind, c.moduleWidth, &frame, true,
                                           &memo) == 0) {
                    continue;
                }
                // When the second pass lands on corners already met, the reading is skipped and
                // the record keeps its failed status, which leads on to the compact fallback.
                if (Remember(frame)) {
                    // The failed attempt's text goes with the record's reset.
                    record = PDF417DecodeResult{};
                    record.readerStatus = ReadCodewordMatrix(image, frame, &record, UseVectorPaths(settings));
                }
                if (record.readerStatus != 0) {
                    // The last try is for compact frames only. The flag has to be tested before
                    // the fallback runs, because the fallback writes to the same frame, and
                    // Remember then judges the new corners.
                    if (frame.compact == 0 ||
                        !LocateFromStartPatternFallback(image, c.start, c.end, c.direction, &frame, c.moduleWidth,
                                                        &memo) ||
                        !Remember(frame)) {
                        continue;
                    }
                    record = PDF417DecodeResult{};
                    record.readerStatus = ReadCodewordMatrix(image, frame, &record, UseVectorPaths(settings));
                    if (record.readerStatus != 0) {
                        continue;
                    }
                }
            }
            const int result = AddResult(settings, frame, record);
            if (result == 1 && stopAfterFirst) {
                return 1;
            }
            // Each result is 0 or 1, so the total stays 1 once any candidate has added something.
            added |= result;
        }
    }
    return added;
}

// Completes the record with the frame's corners and skew, then files it or drops it. Either way
// the record's text is emptied, so the caller must not use it afterwards.
int ReaderPDF417::AddResult(const ReaderSettings&, const PDF417SymbolFrame& frame, PDF417DecodeResult& record) {
    record.corners = {frame.topLeft, frame.topRight, frame.bottomRight, frame.bottomLeft};
    record.skew = static_cast<float>(frame.rowDirection.AngleDegrees());
    BarcodeResult* overlapping = FindOverlappingResult(frame);
    if (overlapping != nullptr) {
        // The older result wins a tie: against a stored 80, a new 80 is dropped and an 81 replaces
        // it.
        if (overlapping->GetConfidence() >= record.confidence) {
            record.text.clear();
            record.length = 0;
            return 0;
        }
        // The removed result is destroyed with its list entry, so overlapping must not be used
        // after this line.
        m_results.remove_if([overlapping](const auto& r) { return r.get() == overlapping; });
    }
    auto result = std::make_unique<BarcodeResult>();
    // A record at 30 or below is stored without name and type.
    if (record.confidence > kUndecodedConfidence) {
        result->SetName("PDF417");
        result->SetType(kTypePdf417);
    }
    result->SetValue(record.text.data(), record.length);
    result->SetConfidence(record.confidence);
    result->SetPoints(record.corners[0], record.corners[1], record.corners[2], record.corners[3]);
    // The cast drops the fraction, so a skew of 2.9 degrees is stored as 2.
    result->SetSkew(static_cast<int>(record.skew));
    result->SetChecksumValid(true);
    result->SetSymbolSize(frame.rows, frame.columns);
    result->SetSymbolSize2(frame.rowsRead, frame.columnsRead);
    result->SetSymbolCodewords(frame.eccLevel);
    m_results.push_back(std::move(result));
    record.text.clear();
    record.length = 0;
    return 1;
}

// With a null skip no result is left out, as the stored results are never null.
BarcodeResult* ReaderPDF417::FindResultContaining(IntPoint p, const BarcodeResult* skip) {
    for (const auto& r : m_results) {
        if (r.get() != skip && PointInQuad(p, r->GetPoint1(), r->GetPoint2(), r->GetPoint3(), r->GetPoint4())) {
            return r.get();
        }
    }
    return nullptr;
}

// Centres are tested both ways, since a small frame off the middle of a large result does not hold
// the large centre, yet has its own centre inside it.
BarcodeResult* ReaderPDF417::FindOverlappingResult(const PDF417SymbolFrame& frame) {
    const IntPoint centre = FrameCentre(frame.topLeft, frame.topRight, frame.bottomRight, frame.bottomLeft);
    for (const auto& r : m_results) {
        if (PointInQuad(centre, r->GetPoint1(), r->GetPoint2(), r->GetPoint3(), r->GetPoint4()) ||
            PointInQuad(FrameCentre(r->GetPoint1(), r->GetPoint2(), r->GetPoint3(), r->GetPoint4()), frame.topLeft,
                        frame.topRight, frame.bottomRight, frame.bottomLeft)) {
            return r.get();
        }
    }
    return nullptr;
}

// Forwards with a null report, as the scan loop has no use for how the frame was found.
int ReaderPDF417::LocateFromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                         double moduleWidth, PDF417SymbolFrame* frame, bool secondPass,
                                         PDF417CrossingMemo* memo) {
    return LocatePDF417FromStartPattern(image, start, end, direction, kind, moduleWidth, frame, secondPass, nullptr,
                                        memo);
}

int ReaderPDF417::LocateFromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                        double moduleWidth, PDF417SymbolFrame* frame, PDF417CrossingMemo* memo) {
    return LocatePDF417FromStopPattern(image, start, end, direction, kind, moduleWidth, frame, memo);
}

// Here frame comes before moduleWidth, unlike in the two locators above, so calls cannot be
// swapped by name alone.
bool ReaderPDF417::LocateFromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                                  PDF417SymbolFrame* frame, double moduleWidth,
                                                  PDF417CrossingMemo* memo) {
    return LocatePDF417FromStartPatternFallback(image, start, end, direction, frame, moduleWidth, memo);
}

// The frame is passed on by non-const reference, so AddResult must take its sizes from the same
// frame after this call.
int ReaderPDF417::ReadCodewordMatrix(const tagBITMAP& image, PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                                     bool vectorPaths) {
    return ReadPDF417CodewordMatrix(image, frame, result, vectorPaths);
}

} // namespace Solvaren
