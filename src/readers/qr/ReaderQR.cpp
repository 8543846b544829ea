#include "readers/qr/ReaderQR.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/ReaderLogSink.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "readers/qr/QRMatrix.h"
#include "readers/qr/ReaderMicroQR.h"
#include "readers/qr/TripleSelector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

using Solvaren::BarcodeResult;
using Solvaren::ClampToInt;
using Solvaren::Int128;
using Solvaren::QRPositionLocator;

namespace {

constexpr uint64_t kQRCodeType = Solvaren::kTypeQrCode;
constexpr uint64_t kMicroQRType = Solvaren::kTypeMicroQrCode;
constexpr int kQRTraceLevel = 2;
constexpr double kBudgetSeconds = 60;
// The triple check: the largest deviation from a right angle at the corner finder, the largest ratio of the
// corner's distances to the other two, the spread allowed among their module sizes (a share of the smallest,
// at least a floor in pixels), and the edge tolerance: 10 degrees taken with pi = 3.14159.
constexpr double kMaximumCornerDeviation = 25;
constexpr double kMaximumDistanceRatio = 2;
constexpr double kSizeSpreadShare = 0.25;
constexpr double kSizeSpreadFloor = 1.5;
constexpr double kEdgeTolerance = 0.17453277777777776;
// A result for a symbol whose version was read but whose data was not.
constexpr int kQRUndecodedConfidence = 30;

// The candidate list computes the same angles and ratios as the checks it stands for; its bounds exceed theirs
// by a hair, so that the opposite sense of an edge (its angle half a turn off, to the last bits) never drops a
// triple they would accept.
constexpr double kLegEdgeTolerance = kEdgeTolerance + 1e-9;
constexpr double kLegCornerDeviation = kMaximumCornerDeviation + 1e-9;
constexpr double kLegDistanceRatio = kMaximumDistanceRatio + 1e-9;
// The longest side in modules that a triple below the largest version estimate can have: its side sizes differ
// by at most 10 modules, so neither side's version lies above 49, whose largest size is 214; and some slack.
constexpr double kLongestSideModules = 216;
// The corner finder's edges lie on the symbol's edges: its own angle and the angle between the lines to the other
// two finders are one angle, up to the edge tolerance.
constexpr double kLargestCornerMismatch = 10;
// A symbol whose fourth finder would lie a finder's width outside the image has lost too much of itself there.
constexpr double kFourthCornerMarginModules = 7;
// A finder within two modules of the fourth corner sits where a grid of targets puts its fourth one.
constexpr double kFourthFinderModules = 2;

constexpr std::size_t kTriplesPerClockReading = 256;
// Between the top finders, from their centres' row to the timing row and three rows past it, no finder fits in a
// symbol: its rings would cross the quiet zone or the alternating timing row. Likewise between the left finders.
// A finder found there makes a row of targets. The band in module sizes across the edge, inwards, and along it
// away from both finders.
constexpr double kEdgeBandFrom = -0.5;
constexpr double kEdgeBandTo = 5.5;
constexpr double kEdgeBandEnds = 4;
// Only a locator that fits the finder's template this well counts there: the search keeps rough ones when it finds
// few, and one of those may lie on a symbol's data anywhere.
constexpr double kCleanFinderMismatch = 0.05;
// The records of failed triples may hold this many bytes per byte of the image's bits.
constexpr std::size_t kRecordBudgetPerImageByte = 4;

std::size_t RecordBytes(const std::vector<Solvaren::QRCorrectionInput>& inputs) {
    std::size_t bytes = 0;
    for (const Solvaren::QRCorrectionInput& input : inputs) {
        bytes +=
            sizeof input + static_cast<std::size_t>(input.codewords.GetCapacityInBytes()) + input.checkCodewords.size();
    }
    return bytes;
}

bool SizesSpreadTooWide(double a, double b, double c) {
    const double low = std::min({a, b, c});
    const double high = std::max({a, b, c});
    return high - low > std::max(kSizeSpreadShare * low, kSizeSpreadFloor);
}

double EdgeAngle(const IntPoint& from, const IntPoint& to) {
    return VectorAngle(std::int64_t{from.x} - to.x, std::int64_t{from.y} - to.y);
}

// Every corner of one area lies within the tolerance of some corner of the other.
bool SameArea(const std::array<IntPoint, 4>& a, const std::array<IntPoint, 4>& b, double tolerance) {
    return std::all_of(a.begin(), a.end(), [&](const IntPoint& p) {
        return std::any_of(b.begin(), b.end(), [&](const IntPoint& q) { return PointDistance(p, q) <= tolerance; });
    });
}

void SetSymbolFields(BarcodeResult& result, const Solvaren::QRMatrix& matrix) {
    result.SetSkew(matrix.skew);
    result.SetPoints(matrix.corners[0], matrix.corners[1], matrix.corners[2], matrix.corners[3]);
    result.SetCheckCharacterCount(0);
    result.SetChecksumValid(true);
}

std::unique_ptr<BarcodeResult> DecodedResult(const Solvaren::QRMatrix& matrix) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetName("QR Code");
    result->SetType(kQRCodeType);
    result->SetValue(matrix.value.data(),
                     std::clamp<int64_t>(matrix.valueLength, 0, static_cast<int64_t>(matrix.value.size())));
    result->SetConfidence(matrix.confidence);
    SetSymbolFields(*result, matrix);
    std::vector<IntPoint> segments;
    for (const Solvaren::QRSegmentEntry& segment : matrix.segments) {
        segments.emplace_back(segment.start, segment.kind);
    }
    result->SetPointList(std::move(segments));
    return result;
}

} // namespace

ReaderQR::ReaderQR(ReaderLogSink* sink, Solvaren::ProcessClock* clock) : m_log(sink), m_clock(clock) {}

int ReaderQR::Log(const char* text, int level) {
    if (m_log != nullptr) {
        m_log->Write(text, level);
    }
    return 1;
}

int ReaderQR::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    ReaderSettings working = settings;
    Log("Entering QR Code recognition.", kQRTraceLevel);
    m_deadline = Solvaren::Deadline::InSeconds(kBudgetSeconds, m_clock);
    if (!ClipSearchArea(working.Area, image.bmWidth - 1, image.bmHeight - 1) || out == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    m_results.Clear();
    if (image.bmBitsPixel != 1 && image.bmBitsPixel != 8) {
        return Solvaren::kStatusInvalidParameter;
    }
    ReadSymbols(working, image);
    out->splice(out->end(), m_results);
    Log(m_deadline.HasPassed() ? "Timeout on looking for QR Code." : "Exit QR Code recognition.", kQRTraceLevel);
    return 0;
}

int ReaderQR::ReadSymbols(const ReaderSettings& working, const tagBITMAP& image) {
    // Every scan reads the bits as one per pixel.
    if (image.bmBitsPixel != 1 || image.bmBits == nullptr || image.bmWidthBytes <= 0 || image.bmHeight <= 0 ||
        image.bmWidth < 24 || image.bmHeight < 3 || static_cast<int64_t>(image.bmWidthBytes) * 8 < image.bmWidth) {
        return Solvaren::kStatusInvalidImage;
    }
    const auto rowBytes = static_cast<std::size_t>(image.bmWidthBytes);
    const auto rows = static_cast<std::size_t>(image.bmHeight);
    if (rowBytes > std::numeric_limits<std::size_t>::max() / rows) {
        return Solvaren::kStatusInvalidImage;
    }
    {
        // The search runs on a cleaned copy; the caller's bits stay as they are for everything after it.
        std::vector<uint8_t> copy(image.bmBits, image.bmBits + rowBytes * rows);
        tagBITMAP cleaned = image;
        cleaned.bmBits = copy.data();
        ClearIsolatedSetBits(cleaned);
        FindLocators(working, cleaned);
    }
    std::size_t n = m_locators.locators.size();
    if (n > 3) {
        m_locators.Refine(image, Solvaren::QRPositionLocators::RefineThreshold(n));
        n = m_locators.locators.size();
    }
    if (n <= 2 && (working.TypeMask & kMicroQRType) == 0) {
        return 0;
    }

    try {
        // Made when the first triple is sampled: most images have no triple to sample.
        std::unique_ptr<Solvaren::QRMatrix> matrix;
        std::vector<const QRPositionLocator*> pointers;
        std::vector<IntPoint> centres;
        for (const QRPositionLocator& locator : m_locators.locators) {
            pointers.push_back(&locator);
            centres.push_back(locator.center);
        }
        char line[64];
        std::snprintf(line, sizeof line, "Found %d locator patterns.", static_cast<int>(pointers.size()));
        Log(line, kQRTraceLevel);

        if ((working.TypeMask & kQRCodeType) != 0) {
            TripleSelector selector;
            selector.Init(centres, PlausibleTriples(m_locators.locators));
            // The symbol areas that every strategy failed on: another triple over the same area is not sampled.
            std::vector<std::array<IntPoint, 4>> failedAreas;
            int i = -1, j = -1, k = -1;
            // The clock is a system call: a triple refused by its geometry changes nothing, so only a triple about
            // to be sampled, and every few hundred others, look at it.
            std::size_t handedOut = 0;
            // Which locators fit the finder's template closely: measured when the first triple asks, as most
            // images have none that gets so far.
            std::vector<bool> clean;
            std::vector<std::size_t> byX(m_locators.locators.size());
            std::iota(byX.begin(), byX.end(), std::size_t{0});
            std::stable_sort(byX.begin(), byX.end(), [&](std::size_t a, std::size_t b) {
                return m_locators.locators[a].center.x < m_locators.locators[b].center.x;
            });
            // The triples whose correction failed, for the second run; and the locators of the symbols read. A
            // triple's record lets the second run skip the sampling, which repeats the first run's exactly; past
            // the record budget, half a byte per pixel, a triple samples again rather than hold every attempt's
            // codewords. A page asks for about one to three times its bits' size.
            struct Retry {
                QRPositionLocator l1, l2, l3;
                std::array<int, 3> indexes;
                Solvaren::BarcodeResultList::iterator undecoded;
                bool recorded;
                std::vector<Solvaren::QRCorrectionInput> inputs;
            };
            std::vector<Retry> retries;
            const std::size_t imageBytes = rowBytes * rows;
            const std::size_t recordBudget =
                imageBytes > std::numeric_limits<std::size_t>::max() / kRecordBudgetPerImageByte
                    ? std::numeric_limits<std::size_t>::max()
                    : kRecordBudgetPerImageByte * imageBytes;
            std::size_t recordedBytes = 0;
            std::vector<bool> taken(m_locators.locators.size(), false);
            while (selector.NextTriple(&i, &j, &k)) {
                if (++handedOut % kTriplesPerClockReading == 0 && m_deadline.HasPassed()) {
                    break;
                }
                QRPositionLocator l1 = *pointers[static_cast<std::size_t>(i)];
                QRPositionLocator l2 = *pointers[static_cast<std::size_t>(j)];
                QRPositionLocator l3 = *pointers[static_cast<std::size_t>(k)];
                if (!CheckLocatorTriple(l1, l2, l3) || !CornerMatchesFinder(l1, l2, l3) ||
                    !FourthCornerNearImage(image, l1, l2, l3) ||
                    FinderAtFourthCorner(m_locators.locators, byX, {i, j, k}, l1, l2, l3)) {
                    continue;
                }
                if (clean.empty()) {
                    for (const QRPositionLocator& locator : m_locators.locators) {
                        clean.push_back(locator.TemplateMismatch(image) <= kCleanFinderMismatch);
                    }
                }
                if (FinderBetweenFinders(m_locators.locators, clean, {i, j, k}, l1, l2, l3)) {
                    continue;
                }
                const std::array<IntPoint, 4> area = Solvaren::QRMatrix::SymbolCorners(l1, l2, l3);
                const double module = (l1.moduleWidth + l1.moduleHeight) / 2;
                if (std::any_of(failedAreas.begin(), failedAreas.end(),
                                [&](const auto& failed) { return SameArea(area, failed, module); })) {
                    continue;
                }
                if (m_deadline.HasPassed()) {
                    break;
                }
                Log("Found candidate QRcode and attempting to decode", kQRTraceLevel);
                int version = -1;
                if (!matrix) {
                    matrix = std::make_unique<Solvaren::QRMatrix>();
                }
                matrix->allCheckCodewords = false;
                matrix->recordCorrectionInputs = true;
                if (matrix->ReadMatrixFromBitmap(image, l1, l2, l3)) {
                    Log("Successfully decoded.", kQRTraceLevel);
                    m_results.push_back(DecodedResult(*matrix));
                    selector.RemoveLastTriple();
                    for (const int used : {i, j, k}) {
                        taken[static_cast<std::size_t>(used)] = true;
                    }
                    continue;
                }
                if (matrix->sampled) {
                    failedAreas.push_back(area);
                }
                auto undecoded = m_results.end();
                if (matrix->GetVersion(&version)) {
                    auto result = std::make_unique<BarcodeResult>();
                    Log("Could not decode - could not read value.", kQRTraceLevel);
                    result->SetConfidence(kQRUndecodedConfidence);
                    SetSymbolFields(*result, *matrix);
                    m_results.push_back(std::move(result));
                    undecoded = std::prev(m_results.end());
                } else {
                    Log("Could not decode - unable to determine version.", kQRTraceLevel);
                }
                if (matrix->correctionFailed) {
                    const std::size_t bytes = RecordBytes(matrix->correctionInputs);
                    const bool recorded = bytes <= recordBudget - recordedBytes;
                    retries.push_back({l1, l2, l3, {i, j, k}, undecoded, recorded, {}});
                    if (recorded) {
                        recordedBytes += bytes;
                        retries.back().inputs = std::move(matrix->correctionInputs);
                    }
                }
            }
            // Once every triple has had its run, those that failed at the correction run once more, correcting
            // with every check codeword: a symbol that reads with one fewer keeps that read.
            for (const Retry& retry : retries) {
                if (m_deadline.HasPassed()) {
                    break;
                }
                if (std::any_of(retry.indexes.begin(), retry.indexes.end(),
                                [&](int used) { return taken[static_cast<std::size_t>(used)]; })) {
                    continue;
                }
                Log("Attempting to decode again with every check codeword", kQRTraceLevel);
                matrix->allCheckCodewords = true;
                matrix->recordCorrectionInputs = false;
                const bool read = retry.recorded ? matrix->DecodeRecorded(retry.l1, retry.l2, retry.l3, retry.inputs)
                                                 : matrix->ReadMatrixFromBitmap(image, retry.l1, retry.l2, retry.l3);
                matrix->allCheckCodewords = false;
                if (!read) {
                    continue;
                }
                Log("Successfully decoded.", kQRTraceLevel);
                // The read takes the place of the undecoded result the first run left.
                if (retry.undecoded != m_results.end()) {
                    *retry.undecoded = DecodedResult(*matrix);
                } else {
                    m_results.push_back(DecodedResult(*matrix));
                }
                for (const int used : retry.indexes) {
                    taken[static_cast<std::size_t>(used)] = true;
                }
            }
        }

        if ((working.TypeMask & kMicroQRType) != 0) {
            ReaderMicroQR micro(m_log);
            const std::vector<const QRPositionLocator*> candidates = pointers;
            micro.Read(working.Area, image, &m_results, &candidates);
        }
    } catch (const std::bad_alloc&) {
        // The passes lost work: the results so far are not the read's, so the call fails as a whole.
        throw;
    } catch (...) {
        return Solvaren::kStatusInternalError;
    }
    return 0;
}

bool ReaderQR::CheckLocatorTriple(QRPositionLocator& l1, QRPositionLocator& l2, QRPositionLocator& l3) {
    if (l1.color != l2.color || l1.color != l3.color) {
        return false;
    }
    const double off1 = std::fabs(90 - l1.center.AngleAtVertex(l2.center, l3.center));
    const double off2 = std::fabs(90 - l2.center.AngleAtVertex(l1.center, l3.center));
    const double off3 = std::fabs(90 - l3.center.AngleAtVertex(l2.center, l1.center));
    int cornerAt = off1 <= off2 ? 1 : 2;
    double off = std::min(off1, off2);
    if (off3 < off) {
        cornerAt = 3;
        off = off3;
    }
    if (off > kMaximumCornerDeviation) {
        return false;
    }
    QRPositionLocator corner = cornerAt == 1 ? l1 : cornerAt == 2 ? l2 : l3;
    QRPositionLocator second = cornerAt == 2 ? l1 : l2;
    QRPositionLocator third = cornerAt == 3 ? l1 : l3;

    const double d1 = PointDistance(corner.center, second.center) + 1;
    const double d2 = PointDistance(corner.center, third.center) + 1;
    if (std::max(d1, d2) / std::min(d1, d2) > kMaximumDistanceRatio) {
        return false;
    }
    // Image y grows downwards: a negative cross product means second and third are the other way round.
    if (CrossProduct(corner.center - second.center, corner.center - third.center) < 0) {
        std::swap(second, third);
    }
    if (SizesSpreadTooWide(corner.TopModuleSize(), second.TopModuleSize(), third.TopModuleSize()) ||
        SizesSpreadTooWide(corner.BottomModuleSize(), second.BottomModuleSize(), third.BottomModuleSize())) {
        return false;
    }

    IntPoint alongTop;
    alongTop.SetDirectionBetween(third.center, second.center);
    IntPoint outwards = alongTop;
    outwards.Rotate90();
    IntPoint alongLeft;
    alongLeft.SetDirectionBetween(second.center, third.center);
    corner.RotateCornerToward(outwards, 0);
    second.RotateCornerToward(alongTop, 1);
    third.RotateCornerToward(alongLeft, 3);

    const auto edgeAngle = EdgeAngle;
    const double h = corner.center.AngleFrom(second.center);
    const double v = corner.center.AngleFrom(third.center);
    if (!DirectionsParallel(edgeAngle(corner.corners[0], corner.corners[1]), h, kEdgeTolerance) ||
        !DirectionsParallel(edgeAngle(second.corners[0], second.corners[1]), h, kEdgeTolerance) ||
        !DirectionsParallel(edgeAngle(corner.corners[0], corner.corners[3]), v, kEdgeTolerance) ||
        !DirectionsParallel(edgeAngle(third.corners[0], third.corners[3]), v, kEdgeTolerance)) {
        return false;
    }
    l1 = corner;
    l2 = second;
    l3 = third;
    return true;
}

std::vector<std::array<int, 3>> ReaderQR::PlausibleTriples(const std::vector<QRPositionLocator>& locators) {
    const std::size_t n = locators.size();
    // A module size that is not a number measures no side; one that is infinite lets every leg through.
    double largestModule = 0;
    for (const QRPositionLocator& l : locators) {
        for (const double size : {l.moduleWidth, l.moduleHeight}) {
            if (size > largestModule) {
                largestModule = size;
            }
        }
    }
    // A side is measured between outer corners in Bresenham points, one more than its Chebyshev length; the
    // centres lie within each finder's corner reach of those corners.
    const double longestSide = kLongestSideModules * largestModule;
    std::vector<double> reach(n);
    std::vector<std::array<double, 4>> edges(n);
    for (std::size_t a = 0; a < n; ++a) {
        const QRPositionLocator& l = locators[a];
        std::int64_t farthest = 0;
        for (std::size_t e = 0; e < 4; ++e) {
            farthest = std::max(farthest, l.center.ChebyshevDistance(l.corners[e]));
            edges[a][e] = EdgeAngle(l.corners[e], l.corners[(e + 1) % 4]);
        }
        reach[a] = static_cast<double>(farthest);
    }
    const auto alongAnEdge = [&](std::size_t a, double angle) {
        return std::any_of(edges[a].begin(), edges[a].end(),
                           [&](double edge) { return DirectionsParallel(edge, angle, kLegEdgeTolerance); });
    };

    std::vector<std::array<int, 3>> triples;
    std::vector<std::size_t> legs;
    for (std::size_t c = 0; c < n; ++c) {
        const QRPositionLocator& corner = locators[c];
        legs.clear();
        for (std::size_t s = 0; s < n; ++s) {
            const QRPositionLocator& other = locators[s];
            if (s == c || other.color != corner.color ||
                static_cast<double>(corner.center.ChebyshevDistance(other.center)) >
                    longestSide + reach[c] + reach[s] + 1) {
                continue;
            }
            const double angle = corner.center.AngleFrom(other.center);
            if (alongAnEdge(c, angle) && alongAnEdge(s, angle)) {
                legs.push_back(s);
            }
        }
        for (std::size_t p = 0; p < legs.size(); ++p) {
            for (std::size_t q = p + 1; q < legs.size(); ++q) {
                const IntPoint& first = locators[legs[p]].center;
                const IntPoint& second = locators[legs[q]].center;
                const double d1 = PointDistance(corner.center, first) + 1;
                const double d2 = PointDistance(corner.center, second) + 1;
                if (std::max(d1, d2) / std::min(d1, d2) > kLegDistanceRatio ||
                    std::fabs(90 - corner.center.AngleAtVertex(first, second)) > kLegCornerDeviation) {
                    continue;
                }
                triples.push_back({static_cast<int>(c), static_cast<int>(legs[p]), static_cast<int>(legs[q])});
            }
        }
    }
    return triples;
}

bool ReaderQR::CornerMatchesFinder(const QRPositionLocator& corner, const QRPositionLocator& second,
                                   const QRPositionLocator& third) {
    const double between = corner.center.AngleAtVertex(second.center, third.center);
    const double own = corner.corners[0].AngleAtVertex(corner.corners[1], corner.corners[3]);
    return std::fabs(between - own) <= kLargestCornerMismatch;
}

bool ReaderQR::FourthCornerNearImage(const tagBITMAP& image, const QRPositionLocator& corner,
                                     const QRPositionLocator& second, const QRPositionLocator& third) {
    const double x = static_cast<double>(std::int64_t{second.center.x} + third.center.x - corner.center.x);
    const double y = static_cast<double>(std::int64_t{second.center.y} + third.center.y - corner.center.y);
    const double margin = kFourthCornerMarginModules * (corner.moduleWidth + corner.moduleHeight) / 2;
    return x >= -margin && y >= -margin && x < image.bmWidth + margin && y < image.bmHeight + margin;
}

bool ReaderQR::FinderAtFourthCorner(const std::vector<QRPositionLocator>& locators, const std::vector<std::size_t>& byX,
                                    const std::array<int, 3>& used, const QRPositionLocator& corner,
                                    const QRPositionLocator& second, const QRPositionLocator& third) {
    const std::int64_t x = std::int64_t{second.center.x} + third.center.x - corner.center.x;
    const std::int64_t y = std::int64_t{second.center.y} + third.center.y - corner.center.y;
    const double module = (corner.moduleWidth + corner.moduleHeight) / 2;
    const double reach = kFourthFinderModules * module;
    // Only the locators within the reach in x can lie within it.
    auto at = std::lower_bound(byX.begin(), byX.end(), static_cast<double>(x) - reach,
                               [&](std::size_t n, double low) { return locators[n].center.x < low; });
    for (; at != byX.end() && locators[*at].center.x <= static_cast<double>(x) + reach; ++at) {
        const std::size_t n = *at;
        const QRPositionLocator& l = locators[n];
        if (std::find(used.begin(), used.end(), static_cast<int>(n)) != used.end() || l.color != corner.color) {
            continue;
        }
        const double dx = static_cast<double>(l.center.x - x);
        const double dy = static_cast<double>(l.center.y - y);
        if (std::fabs(dy) > reach) {
            continue;
        }
        const double size = (l.moduleWidth + l.moduleHeight) / 2;
        if (std::hypot(dx, dy) <= reach && !SizesSpreadTooWide(module, size, size)) {
            return true;
        }
    }
    return false;
}

bool ReaderQR::FinderBetweenFinders(const std::vector<QRPositionLocator>& locators, const std::vector<bool>& clean,
                                    const std::array<int, 3>& used, const QRPositionLocator& corner,
                                    const QRPositionLocator& second, const QRPositionLocator& third) {
    const double module = (corner.moduleWidth + corner.moduleHeight) / 2;
    const auto inBand = [&](const IntPoint& p, const IntPoint& end, const IntPoint& inside) {
        const double ex = static_cast<double>(std::int64_t{end.x} - corner.center.x);
        const double ey = static_cast<double>(std::int64_t{end.y} - corner.center.y);
        const double length = std::hypot(ex, ey);
        if (!(length > 0)) {
            return false;
        }
        const double px = static_cast<double>(std::int64_t{p.x} - corner.center.x);
        const double py = static_cast<double>(std::int64_t{p.y} - corner.center.y);
        const double ix = static_cast<double>(std::int64_t{inside.x} - corner.center.x);
        const double iy = static_cast<double>(std::int64_t{inside.y} - corner.center.y);
        const double along = (px * ex + py * ey) / length;
        // Across the edge, positive towards the symbol's inside.
        const double side = ex * iy - ey * ix >= 0 ? 1 : -1;
        const double across = side * (ex * py - ey * px) / length;
        return along >= kEdgeBandEnds * module && along <= length - kEdgeBandEnds * module &&
               across >= kEdgeBandFrom * module && across <= kEdgeBandTo * module;
    };
    for (std::size_t n = 0; n < locators.size(); ++n) {
        const QRPositionLocator& l = locators[n];
        const double size = (l.moduleWidth + l.moduleHeight) / 2;
        if (!clean[n] || std::find(used.begin(), used.end(), static_cast<int>(n)) != used.end() ||
            l.color != corner.color || SizesSpreadTooWide(module, size, size)) {
            continue;
        }
        if (inBand(l.center, second.center, third.center) || inBand(l.center, third.center, second.center)) {
            return true;
        }
    }
    return false;
}

void ReaderQR::ClearIsolatedSetBits(tagBITMAP& image) {
    if (image.bmBits == nullptr || image.bmWidth <= 0 || image.bmHeight < 3) {
        return;
    }
    const auto rowBytes = (static_cast<std::size_t>(image.bmWidth) + 7) / 8;
    const auto stride = static_cast<std::size_t>(image.bmWidthBytes);
    if (rowBytes < 3 || stride < rowBytes) {
        return;
    }
    // In place is the same as on a copy: a bit that is cleared had no set neighbour to change.
    for (std::size_t y = 1; y + 1 < static_cast<std::size_t>(image.bmHeight); ++y) {
        uint8_t* row = image.bmBits + y * stride;
        const uint8_t* above = row - stride;
        const uint8_t* below = row + stride;
        std::size_t i = 1;
        // Eight bytes at a time while the byte after them is not the last; the rest byte by byte.
        for (; i + 9 <= rowBytes; i += 8) {
            const std::uint64_t bits = LoadRowWord(row, i, rowBytes);
            const std::uint64_t leftNeighbours = bits >> 1 | std::uint64_t{row[i - 1] & 1u} << 63;
            const std::uint64_t rightNeighbours = bits << 1 | row[i + 8] >> 7;
            const std::uint64_t isolated = bits & ~LoadRowWord(above, i, rowBytes) & ~LoadRowWord(below, i, rowBytes) &
                                           ~leftNeighbours & ~rightNeighbours;
            StoreRowWord(row, i, rowBytes, bits & ~isolated);
        }
        for (; i + 1 < rowBytes; ++i) {
            const unsigned bits = row[i];
            const unsigned leftNeighbours = (bits >> 1) | ((row[i - 1] & 1u) << 7);
            const unsigned rightNeighbours = ((bits << 1) & 0xFFu) | (row[i + 1] >> 7);
            const unsigned isolated = bits & ~above[i] & ~below[i] & ~leftNeighbours & ~rightNeighbours & 0xFFu;
            row[i] = static_cast<uint8_t>(bits & ~isolated);
        }
    }
}
