/*
 * Reads one linear barcode candidate from grey levels: the four corners become a centre line,
 * three parallel lines of pixels are averaged into a profile, the profile is cut into edges, and
 * both go to the EAN-13 and Code 128 decoders. DecodeGrayscaleCandidate drives the rest and first
 * turns away what cannot or need not be read. SampleGreyProfile aligns its lines through
 * FindProfileShift before averaging them, and ExtractProfileEdges reduces the result to
 * alternating rises and falls. Edge positions are sample indices into one particular profile, so
 * they must be extracted again once that profile is reversed.
 */
#include "readers/linear/grey/Grayscale1DCandidate.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "readers/linear/grey/Grayscale1DDecoders.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using Solvaren::Int128;
using Solvaren::kTypeCode128;
using Solvaren::kTypeEan13;
using Solvaren::kTypeUpcA;

// An EAN-13 symbol has 30 bars, 60 edges; the decoder is tried with a few edges more or less.
constexpr std::size_t kEan13MinEdges = 56;
constexpr std::size_t kEan13MaxEdges = 70;

// Pixels added beyond either end of the candidate, so the first and last bars get their quiet zone.
constexpr double kLineExtension = 20.0;
// Distance of the two side lines from the centre line.
constexpr double kSideLineOffset = 5.0;
// The alignment of the three lines shifts them by up to 4 samples against each other; a line needs one more.
constexpr std::int64_t kMinLineSamples = 5;

// The sum is taken in 64 bits because two coordinates near the int limit would overflow. Division
// truncates towards zero: -3 and 0 give -1.
int MidpointCoordinate(int a, int b) noexcept {
    return static_cast<int>((std::int64_t{a} + b) / 2);
}

IntPoint Midpoint(const IntPoint& a, const IntPoint& b) noexcept {
    return IntPoint(MidpointCoordinate(a.x, b.x), MidpointCoordinate(a.y, b.y));
}

// Cross product of the vectors from1-to1 and from2-to2; its sign tells to which side the second
// turns. A difference of two ints needs 33 bits and a product of two such differences can exceed
// 64, hence Int128.
Int128 Cross(const IntPoint& from1, const IntPoint& to1, const IntPoint& from2, const IntPoint& to2) noexcept {
    const Int128 ux = std::int64_t{to1.x} - from1.x;
    const Int128 uy = std::int64_t{to1.y} - from1.y;
    const Int128 vx = std::int64_t{to2.x} - from2.x;
    const Int128 vy = std::int64_t{to2.y} - from2.y;
    return ux * vy - uy * vx;
}

// Samples of a Bresenham line between the points: max(|dx|, |dy|) + 1.
std::int64_t LineSampleCount(const IntPoint& from, const IntPoint& to) noexcept {
    const std::int64_t dx = std::llabs(std::int64_t{to.x} - from.x);
    const std::int64_t dy = std::llabs(std::int64_t{to.y} - from.y);
    return std::max(dx, dy) + 1;
}

// Moves p by sign times the offset, saturating at the int range instead of wrapping around.
IntPoint Offset(const IntPoint& p, const IntPoint& offset, int sign) noexcept {
    return IntPoint(Solvaren::ClampToInt(Int128{p.x} + Int128{sign} * offset.x),
                    Solvaren::ClampToInt(Int128{p.y} + Int128{sign} * offset.y));
}

// The points buffer is lent by the caller and reused from line to line; the grey levels end up
// parallel to it, one for each point.
void SampleLine(const tagBITMAP& image, const IntPoint& from, const IntPoint& to, std::vector<IntPoint>& points,
                std::vector<float>& line) {
    Solvaren::BresenhamLine::GetLinePoints(from, to, &points);
    line.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        line[i] = BitmapGreyLevel(image, points[i].x, points[i].y);
    }
}

// Sum of |a[j] - b[j + k]| over the pairs that exist within the first n samples, so n must not
// exceed either size. For k = -2 it pairs a[2] with b[0], for k = 1 a[0] with b[1].
float StepSum(std::span<const float> a, std::span<const float> b, std::ptrdiff_t n, int k) noexcept {
    float sum = 0;
    if (k < 0) {
        for (std::ptrdiff_t i = 0; i + -k < n; ++i) {
            sum += std::fabs(a[i - k] - b[i]);
        }
    } else {
        for (std::ptrdiff_t j = 0; j + k < n; ++j) {
            sum += std::fabs(a[j] - b[j + k]);
        }
    }
    return sum;
}

// A monotone run of the profile: samples start .. end - 1.
struct ProfileRun {
    std::size_t start;
    std::size_t end;
    bool rising;
    float amplitude;
    float low;
    float high;
};

} // namespace

// The last two sides are walked against the direction of the first two, so their sign test is
// reversed. The corners must run p1 (0,0), p2 (10,0), p3 (10,10), p4 (0,10) or turn the same way:
// (5,5) then gives 50, 50, -50, -50 and is inside. With the opposite turn an interior point fails.
bool ResultContainsPoint(const Solvaren::BarcodeResult& result, const IntPoint& point) noexcept {
    const IntPoint& p1 = result.GetPoint1();
    const IntPoint& p2 = result.GetPoint2();
    const IntPoint& p3 = result.GetPoint3();
    const IntPoint& p4 = result.GetPoint4();
    return Cross(p1, p2, p2, point) >= 0 && Cross(p2, p3, p2, point) >= 0 && Cross(p4, p3, p4, point) <= 0 &&
           Cross(p1, p4, p4, point) <= 0;
}

int FindProfileShift(std::span<const float> a, std::span<const float> b) noexcept {
    const auto n = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size()));
    const float sumMinus2 = std::min(StepSum(a, b, n, -2), FLT_MAX);
    const float sumMinus1 = StepSum(a, b, n, -1);
    int best = -2;
    float bestSum = sumMinus2;
    // Ties stay with the shift tried first, here and in the loop below: two flat lines of equal
    // level sum to 0 at each shift and yield -2.
    if (!(sumMinus2 <= sumMinus1)) {
        best = -1;
        bestSum = sumMinus1;
    }
    for (int k = 0; k <= 2; ++k) {
        const float sum = StepSum(a, b, n, k);
        if (sum < bestSum) {
            best = k;
            bestSum = sum;
        }
    }
    return best;
}

void SampleGreyProfile(const tagBITMAP& image, const IntPoint& from, const IntPoint& to, std::vector<float>& profile) {
    // Cleared up front so that the early return below leaves an empty profile, not the caller's
    // old samples.
    profile.clear();
    IntPoint direction;
    direction.SetDirectionBetween(from, to);
    direction.Rotate90();
    IntPoint offset;
    // The offset is rounded to whole pixels once and applied to both ends, so the side lines are
    // exact translations of the centre line and can be compared sample by sample.
    PointAlongVector(&offset, IntPoint(0, 0), direction, kSideLineOffset);

    std::vector<IntPoint> points;
    std::vector<float> line0;
    std::vector<float> line1;
    std::vector<float> line2;
    SampleLine(image, from, to, points, line0);
    SampleLine(image, Offset(from, offset, -1), Offset(to, offset, -1), points, line1);
    SampleLine(image, Offset(from, offset, 1), Offset(to, offset, 1), points, line2);

    const int s1 = FindProfileShift(line0, line1);
    const int s2 = FindProfileShift(line0, line2);
    // Zero takes part because the centre line itself has shift 0. With s1 = -2 and s2 = 1, first
    // is -2 and span 3: sample 0 averages line0[2], line1[0] and line2[3], and 100 samples leave
    // 97, the last of which reads line2[99].
    const int first = std::min({0, s1, s2});
    const int span = std::max({0, s1, s2}) - first;
    // Translated Bresenham lines have equal counts, but the clamp at the int range could shorten one.
    const std::size_t n = std::min({line0.size(), line1.size(), line2.size()});
    if (n <= static_cast<std::size_t>(span)) {
        return;
    }
    profile.resize(n - static_cast<std::size_t>(span));
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const auto j = static_cast<std::ptrdiff_t>(i) - first;
        profile[i] =
            static_cast<float>((double{line0[static_cast<std::size_t>(j)]} + line1[static_cast<std::size_t>(j + s1)] +
                                line2[static_cast<std::size_t>(j + s2)]) /
                               3.0);
    }
}

std::vector<ProfileEdge> ExtractProfileEdges(std::span<const float> profile) {
    std::vector<ProfileEdge> edges;
    const std::size_t n = profile.size();
    // Skips the plateau at the start, which has no direction. An empty, single-sample or flat
    // profile ends here without edges.
    std::size_t b = 1;
    while (b < n && profile[b] == profile[0]) {
        ++b;
    }
    if (b >= n) {
        return edges;
    }
    const auto [minIt, maxIt] = std::minmax_element(profile.begin(), profile.end());
    // Five percent of the full grey range: levels from 20 to 220 give a threshold of 10.
    const float threshold = 0.05f * (*maxIt - *minIt);

    // Alternating monotone runs; equal neighbours extend the current run.
    std::vector<ProfileRun> runs;
    std::size_t start = b - 1;
    bool rising = profile[b] > profile[0];
    while (true) {
        std::size_t last = start;
        while (last + 1 < n && (rising ? profile[last + 1] >= profile[last] : profile[last + 1] <= profile[last])) {
            ++last;
        }
        const float low = std::min(profile[start], profile[last]);
        const float high = std::max(profile[start], profile[last]);
        runs.push_back({start, last + 1, rising, high - low, low, high});
        if (last + 1 >= n) {
            break;
        }
        // The turning sample belongs to both runs. The sample after it moves strictly the other
        // way, so the next run has at least two samples and the loop advances.
        start = last;
        rising = !rising;
    }

    // A run below the threshold is noise: it and its successor join its predecessor.
    std::vector<ProfileRun> kept;
    kept.push_back(runs[0]);
    for (std::size_t i = 1; i < runs.size();) {
        if (runs[i].amplitude >= threshold) {
            kept.push_back(runs[i]);
            ++i;
            continue;
        }
        // The successor runs in the predecessor's direction, so the kept runs still alternate.
        // With a threshold of 10, a rise from 0 to 100, a dip to 97 and a rise to 200 become one
        // rise from 0 to 200.
        ProfileRun& predecessor = kept.back();
        const std::size_t newEnd = i + 1 < runs.size() ? runs[i + 1].end : runs[i].end;
        for (std::size_t k = predecessor.end; k < newEnd; ++k) {
            predecessor.low = std::min(predecessor.low, profile[k]);
            predecessor.high = std::max(predecessor.high, profile[k]);
        }
        predecessor.end = newEnd;
        predecessor.amplitude = newEnd - predecessor.start < 2 ? 0.0f : predecessor.high - predecessor.low;
        i += 2;
    }

    for (const ProfileRun& run : kept) {
        // Only the first run can still be this weak, since it was kept without a test; dropping it
        // does not break the alternation.
        if (run.amplitude < threshold) {
            continue;
        }
        // The first of equally steep steps wins. A fall 200, 190, 60, 50 starting at sample 0 has
        // steps 10, 130, 10, so its edge is at position 2.
        std::size_t steepest = 0;
        float largest = -1.0f;
        for (std::size_t i = run.start + 1; i < run.end; ++i) {
            const float step = std::fabs(profile[i] - profile[i - 1]);
            if (step > largest) {
                largest = step;
                steepest = i - (run.start + 1);
            }
        }
        edges.push_back({run.rising ? 1 : 0, static_cast<float>(run.start + 1 + steepest)});
    }
    return edges;
}

int DecodeGrayscaleCandidate(const ReaderSettings& settings, const tagBITMAP& image,
                             const Solvaren::BarcodeResultList& found, Solvaren::BarcodeResult& candidate) {
    const std::uint64_t mask = settings.TypeMask;
    // Tested before the image, so a request without a grey type succeeds whatever the pixel
    // format.
    if ((mask & (kTypeCode128 | kTypeEan13 | kTypeUpcA)) == 0) {
        return Solvaren::kStatusOk;
    }
    // Every pixel read must lie in the rows: no bits, or rows narrower than the width, cannot be read.
    if (image.bmBitsPixel != 8 || (image.bmBits == nullptr && image.bmWidth > 0 && image.bmHeight > 0) ||
        image.bmWidthBytes < image.bmWidth) {
        return Solvaren::kStatusInvalidImage;
    }

    // The centre line joins the middles of the sides p1-p4 and p2-p3.
    IntPoint a = Midpoint(candidate.GetPoint1(), candidate.GetPoint4());
    IntPoint b = Midpoint(candidate.GetPoint2(), candidate.GetPoint3());
    const IntPoint centre = Midpoint(a, b);
    for (const auto& result : found) {
        if (result && result->GetValueLength() > 0 && ResultContainsPoint(*result, centre)) {
            return Solvaren::kStatusOk;
        }
    }
    if (a == b) {
        return Solvaren::kStatusOk;
    }
    // Measured before the ends are extended: the decoders derive their first module width from
    // this length, which must not include the quiet zones.
    const double dx = static_cast<double>(std::int64_t{b.x} - a.x);
    const double dy = static_cast<double>(std::int64_t{b.y} - a.y);
    const auto length = static_cast<float>(std::sqrt(dx * dx + dy * dy));

    IntPoint direction;
    direction.SetDirectionBetween(a, b);
    PointAlongVector(&a, a, direction, -kLineExtension);
    PointAlongVector(&b, b, direction, kLineExtension);
    if (a.x < 0) {
        a.x = 0;
    }
    // Too short to align the three lines, or longer than a line walk can hold: nothing to decode.
    const std::int64_t samples = LineSampleCount(a, b);
    if (samples < kMinLineSamples || samples > INT_MAX) {
        return Solvaren::kStatusOk;
    }

    std::vector<float> profile;
    SampleGreyProfile(image, a, b, profile);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reversal turns rises into falls and mirrors the positions, which lets a symbol lying the
        // other way round be read from its start.
        if (attempt == 1) {
            std::reverse(profile.begin(), profile.end());
        }
        const std::vector<ProfileEdge> edges = ExtractProfileEdges(profile);
        // Either type bit runs the same EAN-13 decoder. The decoders keep pointers to profile and
        // edges, so both must stay alive and unchanged while a decoder is in use.
        if ((mask & (kTypeEan13 | kTypeUpcA)) != 0 && edges.size() >= kEan13MinEdges &&
            edges.size() <= kEan13MaxEdges) {
            const auto decoder = Solvaren::Grayscale1D::CreateDecoder(kTypeEan13, &profile, &edges, length);
            if (decoder && decoder->Decode(candidate)) {
                return Solvaren::kStatusOk;
            }
        }
        if ((mask & kTypeCode128) != 0) {
            const auto decoder = Solvaren::Grayscale1D::CreateDecoder(kTypeCode128, &profile, &edges, length);
            if (decoder && decoder->Decode(candidate)) {
                return Solvaren::kStatusOk;
            }
        }
    }
    return Solvaren::kStatusOk;
}
