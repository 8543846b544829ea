#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/BlobGroup.h"
#include "core/Histogram.h"
#include "core/IntPoint.h"
#include "core/LineFit.h"
#include "core/ProcessClock.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// The stages both postal readers share: rows of bars from blobs, the profile across a row, the clean-up of the
// bar peaks along a band, line fits along the row and the final corner widening. Plain functions over values
// the calling reader owns; the rows of a PostNet read are handed to the 4-state read of the same bitmap through
// the read's hand-off slot (see FindPostalRows).
namespace Solvaren {

// One measured bar of a postal row. state holds 'F', 'A', 'D' or 'T' for the 4-state codes, 1 (full) or 0
// (half) for PostNet and Planet.
struct PostalBar {
    std::int64_t profileLeft = 0;  // left half-height index of the bar's peak in the band profile
    std::int64_t profileRight = 0; // right half-height index
    IntPoint start;                // end on the band's lower long edge
    IntPoint end;
    char state = 0;
    std::int64_t length = 0; // |end - start| in L1
    std::int64_t width = 0;  // profileRight - profileLeft
};

// The 4-state reader joins clusters with the wide gap limit when its blobs are large; PostNet and Planet join
// narrowly and keep only rows at least 8 bar widths long.
enum class PostalRowKind { FourState, TwoState };

// A row of bars ready for its bands: its centre line fitted through its blobs, and its width.
struct PostalRowLine {
    IntPoint lineStart;
    IntPoint lineEnd;
    std::int64_t width = 0;
    bool twoState = false; // long enough for PostNet and Planet as well
};

// Blobs of the settings' area become bar clusters that are grouped, merged pair by pair (cheapest first) and
// split into one row per group; rows with fewer than 2 blobs or too short for the 4-state codes are dropped and
// the others get their fitted lines, in order. False when the deadline passed or a blob service ran out of time:
// the reader then stops with what it has.
// The rows are a function of the bar blobs' boxes and the row direction alone, and PostNet builds the very rows
// that the 4-state codes build without large blobs: a PostNet read leaves its rows, with the boxes, in the hand-off
// slot, and the 4-state read of the same bitmap takes them out of it (they end with that read) instead of building
// them again. In the same area it takes the kept boxes as its blobs, also when it builds its rows anew. The slot
// belongs to one bitmap; without one (null) nothing is handed on.
bool FindPostalRows(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, std::unique_ptr<ReaderHandOff>* handOff, std::vector<PostalRowLine>& rows);

// Cheapest join first: merge the pair's clusters, move the pairs of both aside (dropping the merged cluster's
// duplicates), delete the merged cluster, rescore the moved pairs and sort them back in; until no pair is left.
// Each round removes one cluster, so the loop ends. False when the deadline passed or a rescore ran out of time.
bool MergeCheapestPairs(BlobGroup& group, const Deadline& deadline);
// The same loop on the group's sorted pair list itself, a pass over the whole list per merge: what
// MergeCheapestPairs runs for a group of few pairs.
bool MergeSortedPairs(BlobGroup& group, const Deadline& deadline);

// The ink across one row: bins step across the centre line (4 row widths in all, starting half of that above
// it), each counting the ink of a walk along the line.
struct RowProfile {
    IntPoint lineStart;
    IntPoint lineEnd;
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    std::int64_t length = 0; // |dx| + |dy|
    std::int64_t width = 0;
    Histogram histogram;
};

// False, with no profile, for a line whose ends coincide or a width that gives no bin.
bool ProfileAcrossRow(const tagBITMAP& image, IntPoint lineStart, IntPoint lineEnd, std::int64_t width,
                      RowProfile* out);

// How the bands of a row are told apart in the profile across it.
enum class BandSearch {
    AboveQuarter,      // runs of bins at or above a quarter of the maximum (4-state)
    QuarterProminence, // peaks rising by a quarter of the maximum (PostNet and Planet)
};

// Profiles the ink across the row and gives the peaks of the profile that reach into its middle half, in order.
// False when the row has no profile.
bool FindRowBands(const tagBITMAP& image, const PostalRowLine& line, BandSearch search, RowProfile* row,
                  std::vector<HistogramPeak>* bands);

// The reading of every row: FindPostalRows, then FindRowBands on each row of the kind and onBand(row, band) for
// each of its bands in order; onBand returns true to leave the row's other bands. Stops when the deadline has
// passed after a row. The profiles across the rows go through the hand-off slot as the rows do.
void ForEachRowBand(const ReaderSettings& settings, const tagBITMAP& image, const Deadline& deadline,
                    PostalRowKind kind, BandSearch search, std::unique_ptr<ReaderHandOff>* handOff,
                    const std::function<bool(const RowProfile&, const HistogramPeak&)>& onBand);

// A fresh band result: corners 1 and 4 at the line start, 2 and 3 at its end, then corners 1 and 2 moved by
// `upper` and corners 3 and 4 by `lower` across the row (towards its upper side for positive values); skew 0,
// value a single NUL, check flag 1.
BarcodeResult FrameBand(const RowProfile& row, std::int64_t upper, std::int64_t lower);

// How two bar peaks that lie too close and weigh alike are merged.
enum class PeakMergeRule {
    // 4-state: merge the earlier peak into the later one when the span of the later peak and its successor
    // is at least the signed drop from corner 2 to corner 3.
    CornerDrop,
    // PostNet and Planet: ... when that span is at least the span of the two peaks.
    PeakSpan,
};

struct PeakCleaning {
    PeakMergeRule rule = PeakMergeRule::PeakSpan;
    std::int64_t cornerDrop = 0;  // corner2.y - corner3.y, for CornerDrop
    bool wideGapsAllowed = false; // variable-length reading goes on over gaps above 1.5 pitches
};

// Removes and merges peaks of a band profile so that the rest lie about one pitch apart; the pitch is the mode
// of the neighbour spacings. False when the band holds no bars: fewer than 2 peaks, no pitch, or a gap above
// 1.5 pitches that is not allowed.
bool CleanBarPeaks(Histogram& profile, const PeakCleaning& cleaning);

// A bar from a peak of the band profile: its profile extent and width, no ends yet.
PostalBar BarOfPeak(const HistogramPeak& peak);

// Whether the lines along a band are fitted as x on y: the band's upper edge is not wider than tall.
bool IsTallRow(const BarcodeResult& band);

// Turns a row read upside down: the bars in reverse order with start and end exchanged, corners 1 and 3, 2 and 4
// exchanged.
void TurnRow(std::vector<PostalBar>& bars, BarcodeResult& band);

// corner 4 + q (corner 3 - corner 4) / bins per coordinate, in 64 bits; corner 4 for no bins.
IntPoint PointAlongBand(IntPoint corner4, IntPoint corner3, std::int64_t q, std::int64_t bins);

// A least-squares line along the row: v = slope u + intercept, with (u, v) = (x, y), or (y, x) when xOnY.
struct AxisLine {
    double slope = 0;
    double intercept = 0;
    bool xOnY = false;
};

// False when the points take fewer than two distinct values along the independent axis.
bool FitAxisLine(std::span<const DoublePoint> points, bool xOnY, AxisLine* out);
// Sum of |v - (slope u + intercept)|.
double SummedDeviation(const AxisLine& line, std::span<const DoublePoint> points);
// Perpendicular distance; 1e9 when the root is 0.
double DistanceToLine(const AxisLine& line, IntPoint p);

// Corners 1 and 4 move back and corners 2 and 3 forward along the row by (corner2 - corner1) x barWidth /
// edgeLength, rounded half away from zero. False, corners unchanged, when edgeLength is 0.
bool WidenAlongRow(BarcodeResult& result, std::int64_t edgeLength, std::int64_t barWidth);

std::int64_t L1Length(IntPoint from, IntPoint to) noexcept;

} // namespace Solvaren
