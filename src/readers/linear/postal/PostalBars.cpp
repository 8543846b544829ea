#include "readers/linear/postal/PostalBars.h"

#include "core/BlobCalculator.h"
#include "core/BlobCluster.h"
#include "core/SaturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace Solvaren {

namespace {

// Blobs this small (zint trackers at --scale=1 among them) are specks, never bars.
constexpr std::int64_t kMinBarExtent = 10;
// Blobs counted for the large-blob average, and the average from which blobs count as large.
constexpr std::int64_t kCountedExtent = 9;
constexpr std::int64_t kLargeBlobAverage = 60;
// A row must be longer than this (L1 pixels) to be read.
constexpr std::int64_t kMinRowLength = 61;
// PostNet and Planet rows are at least this many cluster widths long.
constexpr std::int64_t kTwoStateRowWidths = 8;

Int128 Abs(Int128 value) noexcept {
    return value < 0 ? -value : value;
}

std::int64_t Extent(const Blob& blob) noexcept {
    return ClampToInt64(Int128{blob.right} - blob.left + blob.bottom - blob.top);
}

bool HasLargeBlobs(const BlobList& blobs) {
    Int128 sum = 0;
    std::int64_t count = 0;
    for (const auto& blob : blobs) {
        const std::int64_t extent = Extent(*blob);
        if (extent > kCountedExtent) {
            sum += extent;
            ++count;
        }
    }
    return count > 0 && sum / count >= kLargeBlobAverage;
}

void SortPairs(BlobPairList& pairs) {
    std::sort(pairs.begin(), pairs.end(), CheaperPair<BlobCluster>);
}

// Cheapest join first: merge, move the pairs of both clusters aside, drop the merged cluster, rescore the
// moved pairs and sort them back in. Each round removes one cluster, so the loop ends.
bool MergeCheapestPairs(BlobGroup& group, const Deadline& deadline) {
    SortPairs(group.pairs);
    while (!group.pairs.empty()) {
        const BlobPair pair = group.pairs[0];
        group.MergePair(pair);
        BlobPairList moved;
        BlobPairList::MovePairsAfterMerge(group.pairs, moved, pair.first, pair.second);
        group.DeleteCluster(pair.second);
        if (group.RescorePairs(moved) != 0) {
            return false;
        }
        SortPairs(moved);
        group.pairs.MergeIn(moved);
        if (deadline.HasPassed()) {
            return false;
        }
    }
    return true;
}

bool IsReadableRow(const BlobGroup& group, PostalRowKind kind) {
    if (group.members.size() != 1) {
        return false;
    }
    const BlobCluster& cluster = *group.members.front();
    const std::int64_t length = L1Length(cluster.lineStart, cluster.lineEnd);
    if (cluster.GetBlobCount() < 2 || length <= kMinRowLength) {
        return false;
    }
    return kind == PostalRowKind::FourState || Int128{length} >= Int128{cluster.width} * kTwoStateRowWidths;
}

IntPoint Moved(IntPoint p, Int128 byX, Int128 byY) noexcept {
    return IntPoint(ClampToInt(Int128{p.x} + byX), ClampToInt(Int128{p.y} + byY));
}

// p moved by `offset` across the row, to its upper (left-hand) side for positive offsets.
IntPoint Across(IntPoint p, const RowProfile& row, std::int64_t offset) noexcept {
    return Moved(p, Int128{offset} * row.dy / row.length, -(Int128{offset} * row.dx / row.length));
}

int RoundHalfAway(double value) noexcept {
    return TruncToInt(std::round(value));
}

} // namespace

std::int64_t L1Length(IntPoint from, IntPoint to) noexcept {
    return ClampToInt64(Abs(Int128{to.x} - from.x) + Abs(Int128{to.y} - from.y));
}

bool FindPostalRows(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, BlobGroupList& rows) {
    BlobList blobs;
    BlobCalculator calculator;
    const IntRect& area = settings.Area;
    if (area.top < area.bottom && area.left < area.right) {
        calculator.FindBlobs(image, area, &blobs);
    } else {
        calculator.FindBlobsInImage(image, &blobs);
    }
    if (deadline.HasPassed()) {
        return false;
    }

    IntPoint rowDirection;
    rowDirection.SetDirection(settings.Orientation == 1 ? 1 : 0, settings.Orientation == 2 ? 1 : 0);
    const bool wide = kind == PostalRowKind::FourState && HasLargeBlobs(blobs);
    std::vector<std::unique_ptr<Blob>> owned = blobs.clear();
    for (auto& blob : owned) {
        if (Extent(*blob) > kMinBarExtent) {
            auto cluster = std::make_unique<BlobCluster>(std::move(blob));
            cluster->SetDirection(rowDirection);
            if (kind == PostalRowKind::FourState) {
                rows.AddCluster(std::move(cluster), deadline, wide);
            } else {
                rows.AddClusterNarrow(std::move(cluster), deadline);
            }
        }
        blob.reset();
        if (deadline.HasPassed()) {
            return false;
        }
    }

    for (const auto& group : rows.groups) {
        if (group->FindDominantDirection() != 0) {
            return false;
        }
        if (group->direction.IsNonZero()) {
            group->pairs.clear();
            if (group->CollectPairs() != 0) {
                return false;
            }
        }
        if (deadline.HasPassed()) {
            return false;
        }
    }
    for (const auto& group : rows.groups) {
        if (!MergeCheapestPairs(*group, deadline)) {
            return false;
        }
    }
    rows.SplitGroups();
    std::erase_if(rows.groups,
                  [kind](const std::unique_ptr<BlobGroup>& group) { return !IsReadableRow(*group, kind); });
    return true;
}

bool ProfileAcrossRow(const tagBITMAP& image, IntPoint lineStart, IntPoint lineEnd, std::int64_t width,
                      RowProfile* out) {
    const std::int64_t dx = std::int64_t{lineEnd.x} - lineStart.x;
    const std::int64_t dy = std::int64_t{lineEnd.y} - lineStart.y;
    const std::int64_t length = std::llabs(dx) + std::llabs(dy);
    // Coinciding line ends (member centres on one point) give no row to profile.
    if (length == 0) {
        return false;
    }
    const std::int64_t h = ClampToInt64(Int128{dy} * width * 4 / length);
    const std::int64_t v = ClampToInt64(Int128{dx} * width * 4 / length);
    const std::int64_t bins = std::max(std::llabs(h), std::llabs(v));
    if (bins <= 0) {
        return false;
    }
    IntPoint across;
    across.SetDirectionBetween(lineStart, lineEnd);
    across.Rotate90();
    across.Negate();
    const IntPoint origin = Moved(lineStart, h / 2, -(v / 2));
    if (out->histogram.ProjectAlongDirection(image, origin, across, bins, length) != 0) {
        return false;
    }
    out->lineStart = lineStart;
    out->lineEnd = lineEnd;
    out->dx = dx;
    out->dy = dy;
    out->length = length;
    out->width = width;
    return true;
}

bool FindRowBands(const tagBITMAP& image, BlobCluster& cluster, BandSearch search, RowProfile* row,
                  std::vector<HistogramPeak>* bands) {
    bands->clear();
    cluster.FitCentreLine(0, 0);
    if (!ProfileAcrossRow(image, cluster.lineStart, cluster.lineEnd, cluster.width, row)) {
        return false;
    }
    Histogram& across = row->histogram;
    const std::int64_t quarter = across.GetMaximum() / 4;
    const int status =
        search == BandSearch::AboveQuarter ? across.FindPeaksAbove(0, quarter) : across.FindPeaks(0, quarter);
    if (status != 0) {
        return false;
    }
    const std::int64_t bins = across.GetBinCount();
    for (int i = 0; i < across.GetPeakCount(); ++i) {
        const HistogramPeak& peak = *across.GetPeak(i);
        if (peak.leftIndex < bins * 3 / 4 && peak.rightIndex > bins / 4) {
            bands->push_back(peak);
        }
    }
    return true;
}

void ForEachRowBand(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, BandSearch search,
                    const std::function<bool(const RowProfile&, const HistogramPeak&)>& onBand) {
    BlobGroupList rows;
    if (!FindPostalRows(settings, image, deadline, kind, rows)) {
        return;
    }
    RowProfile row;
    std::vector<HistogramPeak> bands;
    for (const auto& group : rows.groups) {
        for (const auto& cluster : group->members) {
            if (FindRowBands(image, *cluster, search, &row, &bands)) {
                for (const HistogramPeak& band : bands) {
                    if (onBand(row, band)) {
                        break;
                    }
                }
            }
            if (deadline.HasPassed()) {
                return;
            }
        }
    }
}

BarcodeResult FrameBand(const RowProfile& row, std::int64_t upper, std::int64_t lower) {
    BarcodeResult result;
    result.SetPoints(Across(row.lineStart, row, upper), Across(row.lineEnd, row, upper),
                     Across(row.lineEnd, row, lower), Across(row.lineStart, row, lower));
    result.SetSkew(0);
    const char nul = 0;
    result.SetValue(&nul, 1);
    result.SetChecksumValid(true);
    return result;
}

bool CleanBarPeaks(Histogram& profile, const PeakCleaning& cleaning) {
    const int initialCount = profile.GetPeakCount();
    if (initialCount < 2) {
        return false;
    }
    const int bins = profile.GetBinCount();

    // The pitch: every neighbour pair votes for the spacings from its inner to its outer edges.
    Histogram pitch;
    if (pitch.Allocate(bins / 16 + 1) != 0) {
        return false;
    }
    for (int i = 1; i < initialCount; ++i) {
        const HistogramPeak& a = *profile.GetPeak(i - 1);
        const HistogramPeak& b = *profile.GetPeak(i);
        pitch.AddToRange(static_cast<int>(b.leftIndex - a.rightIndex), static_cast<int>(b.rightIndex - a.leftIndex + 1),
                         1);
    }
    if (pitch.FindPeaks(1, initialCount / 8) != 0 || pitch.GetPeakCount() < 1) {
        return false;
    }
    const std::int64_t t = pitch.GetPeak(0)->leftIndex + pitch.GetPeak(0)->rightIndex; // twice the pitch

    // Positions are sums of two edges, so spacings compare with t directly. Every pass that does not move on
    // removes one peak, so the walk ends.
    int u = 1;
    while (u < profile.GetPeakCount()) {
        const int count = profile.GetPeakCount();
        const HistogramPeak previous = *profile.GetPeak(u - 1);
        const HistogramPeak current = *profile.GetPeak(u);
        const std::int64_t f = current.leftIndex + current.rightIndex - previous.leftIndex - previous.rightIndex;
        if (f <= 2 * t / 3) {
            const bool previousFallsRight =
                (previous.maximum - previous.rightValley) * 2 >= previous.maximum - previous.leftValley;
            const bool currentFallsLeft =
                (current.maximum - current.leftValley) * 2 >= current.maximum - current.rightValley;
            if (!(f > t / 2 && (previousFallsRight || currentFallsLeft))) {
                const std::int64_t previousArea = previous.maximum * (previous.rightIndex - previous.leftIndex + 1);
                const std::int64_t currentArea = current.maximum * (current.rightIndex - current.leftIndex + 1);
                if (previousArea * 4 < currentArea) {
                    profile.RemovePeak(u - 1);
                } else if (currentArea * 4 < previousArea) {
                    profile.RemovePeak(u);
                } else {
                    const bool last = u + 1 >= count;
                    const std::int64_t span = last ? bins : profile.GetPeak(u + 1)->rightIndex - current.leftIndex;
                    const std::int64_t limit = cleaning.rule == PeakMergeRule::CornerDrop
                                                   ? cleaning.cornerDrop
                                                   : current.rightIndex - previous.leftIndex;
                    // The last peak has no next one to take in: it takes in its predecessor instead.
                    if (last || span >= limit) {
                        profile.MergeWithNextPeak(u - 1);
                    } else {
                        profile.MergeWithNextPeak(u);
                    }
                }
                continue;
            }
        }
        if (f > 3 * t / 2 && !cleaning.wideGapsAllowed) {
            return false;
        }
        if (u >= 2) {
            const HistogramPeak& beforePrevious = *profile.GetPeak(u - 2);
            const std::int64_t f2 =
                current.leftIndex + current.rightIndex - beforePrevious.leftIndex - beforePrevious.rightIndex;
            if (f2 <= 3 * t / 2 && f2 - t < t - f && previous.maximum * 2 < beforePrevious.maximum &&
                previous.maximum * 2 < current.maximum) {
                profile.RemovePeak(u - 1);
                continue;
            }
        }
        ++u;
    }
    return true;
}

PostalBar BarOfPeak(const HistogramPeak& peak) {
    PostalBar bar;
    bar.profileLeft = peak.leftIndex;
    bar.profileRight = peak.rightIndex;
    bar.width = peak.rightIndex - peak.leftIndex;
    return bar;
}

bool IsTallRow(const BarcodeResult& band) {
    const IntPoint c1 = band.GetPoint1();
    const IntPoint c2 = band.GetPoint2();
    return !(Abs(Int128{c1.x} - c2.x) > Abs(Int128{c1.y} - c2.y));
}

void TurnRow(std::vector<PostalBar>& bars, BarcodeResult& band) {
    std::reverse(bars.begin(), bars.end());
    for (PostalBar& bar : bars) {
        std::swap(bar.start, bar.end);
    }
    band.SetPoints(band.GetPoint3(), band.GetPoint4(), band.GetPoint1(), band.GetPoint2());
}

IntPoint PointAlongBand(IntPoint corner4, IntPoint corner3, std::int64_t q, std::int64_t bins) {
    if (bins == 0) {
        return corner4;
    }
    return Moved(corner4, Int128{q} * (Int128{corner3.x} - corner4.x) / bins,
                 Int128{q} * (Int128{corner3.y} - corner4.y) / bins);
}

bool FitAxisLine(std::span<const DoublePoint> points, bool xOnY, AxisLine* out) {
    auto independent = [xOnY](const DoublePoint& p) { return xOnY ? p.y : p.x; };
    auto dependent = [xOnY](const DoublePoint& p) { return xOnY ? p.x : p.y; };
    if (points.empty() || std::all_of(points.begin(), points.end(), [&](const DoublePoint& p) {
            return independent(p) == independent(points.front());
        })) {
        return false;
    }
    double sumU = 0;
    double sumV = 0;
    for (const DoublePoint& p : points) {
        sumU += independent(p);
        sumV += dependent(p);
    }
    const double n = static_cast<double>(points.size());
    const double meanU = sumU / n;
    const double meanV = sumV / n;
    double suu = 0;
    double suv = 0;
    for (const DoublePoint& p : points) {
        suu += (independent(p) - meanU) * (independent(p) - meanU);
        suv += (independent(p) - meanU) * (dependent(p) - meanV);
    }
    if (!(suu > 0)) {
        return false;
    }
    out->slope = suv / suu;
    out->intercept = meanV - out->slope * meanU;
    out->xOnY = xOnY;
    return true;
}

double SummedDeviation(const AxisLine& line, std::span<const DoublePoint> points) {
    double sum = 0;
    for (const DoublePoint& p : points) {
        const double u = line.xOnY ? p.y : p.x;
        const double v = line.xOnY ? p.x : p.y;
        sum += std::fabs(v - (line.slope * u + line.intercept));
    }
    return sum;
}

double DistanceToLine(const AxisLine& line, IntPoint p) {
    const double u = line.xOnY ? p.y : p.x;
    const double v = line.xOnY ? p.x : p.y;
    const double root = std::sqrt(line.slope * line.slope + 1);
    if (root == 0) {
        return 1e9;
    }
    return std::fabs(line.intercept + line.slope * u - v) / root;
}

bool WidenAlongRow(BarcodeResult& result, std::int64_t edgeLength, std::int64_t barWidth) {
    if (edgeLength == 0) {
        return false;
    }
    const IntPoint c1 = result.GetPoint1();
    const IntPoint c2 = result.GetPoint2();
    const double edge = static_cast<double>(edgeLength);
    const int kx = RoundHalfAway(static_cast<double>((Int128{c2.x} - c1.x) * barWidth) / edge);
    const int ky = RoundHalfAway(static_cast<double>((Int128{c2.y} - c1.y) * barWidth) / edge);
    result.SetPoints(Moved(c1, -Int128{kx}, -Int128{ky}), Moved(c2, kx, ky), Moved(result.GetPoint3(), kx, ky),
                     Moved(result.GetPoint4(), -Int128{kx}, -Int128{ky}));
    return true;
}

} // namespace Solvaren
