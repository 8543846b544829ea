#include "readers/qr/ReaderQR.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/ReaderLogSink.h"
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

using Solvaren::BarcodeResult;
using Solvaren::QRPositionLocator;

namespace {

constexpr uint64_t kQRCodeType = Solvaren::kTypeQrCode;
constexpr uint64_t kMicroQRType = Solvaren::kTypeMicroQrCode;
constexpr int kTraceLevel = 2;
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
constexpr int kUndecodedConfidence = 30;

void SetSymbolFields(BarcodeResult& result, const Solvaren::QRMatrix& matrix) {
    result.SetSkew(matrix.skew);
    result.SetPoints(matrix.corners[0], matrix.corners[1], matrix.corners[2], matrix.corners[3]);
    result.SetCheckCharacterCount(0);
    result.SetChecksumValid(true);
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
    Log("Entering QR Code recognition.", kTraceLevel);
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
    Log(m_deadline.HasPassed() ? "Timeout on looking for QR Code." : "Exit QR Code recognition.", kTraceLevel);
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
        auto matrix = std::make_unique<Solvaren::QRMatrix>();
        std::vector<const QRPositionLocator*> pointers;
        std::vector<IntPoint> centres;
        for (const QRPositionLocator& locator : m_locators.locators) {
            pointers.push_back(&locator);
            centres.push_back(locator.center);
        }
        char line[64];
        std::snprintf(line, sizeof line, "Found %d locator patterns.", static_cast<int>(pointers.size()));
        Log(line, kTraceLevel);

        if ((working.TypeMask & kQRCodeType) != 0) {
            TripleSelector selector;
            selector.Init(centres);
            int i = -1, j = -1, k = -1;
            while (selector.NextTriple(&i, &j, &k) && !m_deadline.HasPassed()) {
                QRPositionLocator l1 = *pointers[static_cast<std::size_t>(i)];
                QRPositionLocator l2 = *pointers[static_cast<std::size_t>(j)];
                QRPositionLocator l3 = *pointers[static_cast<std::size_t>(k)];
                if (!CheckLocatorTriple(l1, l2, l3)) {
                    continue;
                }
                Log("Found candidate QRcode and attempting to decode", kTraceLevel);
                int version = -1;
                if (matrix->ReadMatrixFromBitmap(image, l1, l2, l3)) {
                    Log("Successfully decoded.", kTraceLevel);
                    auto result = std::make_unique<BarcodeResult>();
                    result->SetName("QR Code");
                    result->SetType(kQRCodeType);
                    result->SetValue(
                        matrix->value.data(),
                        std::clamp<int64_t>(matrix->valueLength, 0, static_cast<int64_t>(matrix->value.size())));
                    result->SetConfidence(matrix->confidence);
                    SetSymbolFields(*result, *matrix);
                    std::vector<IntPoint> segments;
                    for (const Solvaren::QRSegmentEntry& segment : matrix->segments) {
                        segments.emplace_back(segment.start, segment.kind);
                    }
                    result->SetPointList(std::move(segments));
                    m_results.push_back(std::move(result));
                    selector.RemoveLastTriple();
                } else if (matrix->GetVersion(&version)) {
                    auto result = std::make_unique<BarcodeResult>();
                    Log("Could not decode - could not read value.", kTraceLevel);
                    result->SetConfidence(kUndecodedConfidence);
                    SetSymbolFields(*result, *matrix);
                    m_results.push_back(std::move(result));
                } else {
                    Log("Could not decode - unable to determine version.", kTraceLevel);
                }
            }
        }

        if ((working.TypeMask & kMicroQRType) != 0) {
            ReaderMicroQR micro(m_log);
            const std::vector<const QRPositionLocator*> candidates = pointers;
            micro.Read(working.Area, image, &m_results, &candidates);
        }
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
    const auto spreadTooWide = [](double a, double b, double c) {
        const double low = std::min({a, b, c});
        const double high = std::max({a, b, c});
        return high - low > std::max(kSizeSpreadShare * low, kSizeSpreadFloor);
    };
    if (spreadTooWide(corner.TopModuleSize(), second.TopModuleSize(), third.TopModuleSize()) ||
        spreadTooWide(corner.BottomModuleSize(), second.BottomModuleSize(), third.BottomModuleSize())) {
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

    const auto edgeAngle = [](const IntPoint& from, const IntPoint& to) {
        return VectorAngle(std::int64_t{from.x} - to.x, std::int64_t{from.y} - to.y);
    };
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
        for (std::size_t i = 1; i + 1 < rowBytes; ++i) {
            const unsigned bits = row[i];
            const unsigned leftNeighbours = (bits >> 1) | ((row[i - 1] & 1u) << 7);
            const unsigned rightNeighbours = ((bits << 1) & 0xFFu) | (row[i + 1] >> 7);
            const unsigned isolated = bits & ~above[i] & ~below[i] & ~leftNeighbours & ~rightNeighbours & 0xFFu;
            row[i] = static_cast<uint8_t>(bits & ~isolated);
        }
    }
}
