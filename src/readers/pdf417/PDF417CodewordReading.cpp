/*
 * Gathers candidate entries for the matrix cells that have no value yet. For each such cell
 * ReadAtRow takes the codeword's two boundaries from the fitted grid and tries five reading
 * methods until one gives the cluster expected in that row. Entries of other clusters are kept
 * too, since they show in which direction the line is off. In the second pass their counts move
 * the line by a fraction of a row for another try, starting from the shifts recorded around the
 * cell. The grid transform, offsets and row shifts must therefore be ready before the call.
 */
#include "readers/pdf417/PDF417CodewordReading.h"

#include "core/BitmapWalk.h"
#include "core/Histogram.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"
#include "readers/pdf417/PDF417MeasuringTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Solvaren {
namespace {

// The grid point of boundary u on grid row g, moved by its offset along d and then to the start of its ink run.
IntPoint BoundaryStart(const tagBITMAP& image, const PDF417GridTransform& transform,
                       const std::vector<int32_t>& offsets, int u, double g, const IntPoint& d, const IntPoint& rd) {
    // Boundaries up to column + 3 are used, so offsets needs at least columns + 3 elements;
    // ReadPDF417CodewordCandidates checks this once for the whole matrix.
    IntPoint p = PDF417MovedAlong(transform.Map(u, g), d, offsets[static_cast<size_t>(u)]);
    BitmapSeekRunStart(image, p, rd, true);
    return p;
}

// The mean row shift of the up to eight neighbours of (row, column) inside the matrix; 0 without any.
double NeighbourShift(const std::vector<int32_t>& rowShifts, int row, int column, int columns) {
    const int64_t n = static_cast<int64_t>(rowShifts.size());
    double sum = 0;
    int count = 0;
    for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
            const int c = column + dc;
            const int64_t idx = static_cast<int64_t>(row + dr) * columns + c;
            // The column has its own test because the flat index would hide the overrun: with 4
            // columns, row 2 and column -1 give index 7, the last cell of row 1.
            if ((dr == 0 && dc == 0) || c < 0 || c >= columns || idx < 0 || idx >= n) {
                continue;
            }
            sum += rowShifts[static_cast<size_t>(idx)];
            ++count;
        }
    }
    // Neighbours with a shift of zero count as well, so one neighbour at -1 among eight moves the
    // line by just -0.125 of a row.
    return count > 0 ? sum / count : 0.0;
}

int ClusterReads(const std::vector<PDF417CodewordCandidate>& list, int cluster) {
    // Counts reads, so an entry found by two methods weighs twice.
    return static_cast<int>(std::count_if(list.begin(), list.end(), [cluster](const PDF417CodewordCandidate& c) {
        return PDF417EntryCluster(c.entry) == cluster;
    }));
}

// The band of the profile read: the row step's larger coordinate, halves away from zero.
long ProfileBand(const PDF417GridTransform& transform) {
    // Compares magnitudes but returns the signed value: steps of 0.9 and -12.5 give -13. The
    // profile read takes the absolute value itself.
    const double band = std::abs(TruncToInt(transform.axRow)) >= std::abs(TruncToInt(transform.ayRow))
                            ? transform.axRow
                            : transform.ayRow;
    return RoundHalfAwayToInt(band);
}

// Reads one codeword at grid row coordinate g with the five methods in order; true when one gave the expected
// cluster. Every reading is appended to list.
bool ReadAtRow(const tagBITMAP& image, const PDF417SymbolFrame& frame, const PDF417GridTransform& transform,
               const std::vector<int32_t>& offsets, int column, double g, int expected, int minLength, int maxLength,
               std::vector<PDF417CodewordCandidate>& list) {
    IntPoint d;
    d.SetDirectionBetween(frame.topLeft, frame.topRight);
    const IntPoint& rd = frame.rowDirection;
    // Adds a reading even when its cluster is wrong, and returns true only for the expected one.
    // The value mask stands for no reading and is not added.
    const auto take = [&](int32_t entry, int32_t quality) {
        if (PDF417EntryValue(entry) == kPDF417ValueMask) {
            return false;
        }
        list.push_back({entry & 0xFFF, quality});
        return PDF417EntryCluster(entry) == expected;
    };
    // The data columns start at boundary 2, behind the start pattern and the left row indicator.
    const IntPoint a = BoundaryStart(image, transform, offsets, column + 2, g, d, rd);
    IntPoint b = BoundaryStart(image, transform, offsets, column + 3, g, d, rd);
    // A codeword is 17 modules wide, so this is the local module width, which the sampling and the
    // nudges below use as their yardstick.
    const double w = PointDistance(a, b) / 17;

    // 1: the module centres.
    const uint32_t pattern = SamplePDF417Modules(image, a, &b, frame, w);
    if (take(static_cast<int32_t>(FindPDF417Pattern(pattern) & 0xFFF), 100)) {
        return true;
    }
    // 2: the measured elements.
    int32_t quality = 0;
    // A copy, so that a remains the reference for the nudged starts and the later methods.
    IntPoint p = a;
    if (take(ReadPDF417CodewordForward(image, p, rd, maxLength, &quality, minLength, nullptr), quality)) {
        return true;
    }
    // 3: the same from points around a.
    static constexpr IntPoint kNudges[] = {{-2, 2}, {-2, -2}, {-2, 0}, {2, 2}, {2, -2}, {2, 0}, {0, 0}};
    for (const IntPoint& nudge : kNudges) {
        p = a + nudge;
        // A start that ends up more than two modules from a is likely to be on another bar and
        // would read a shifted codeword.
        if (!BitmapSeekRunStart(image, p, rd, true) || static_cast<double>(p.ManhattanDistance(a)) > 2 * w) {
            continue;
        }
        if (take(ReadPDF417CodewordForward(image, p, rd, maxLength, &quality, minLength, nullptr), quality)) {
            return true;
        }
    }
    // 4: the ink profile across the boundary to the next row.
    const IntPoint a2 = BoundaryStart(image, transform, offsets, column + 2, g + 0.5, d, rd);
    const IntPoint b2 = BoundaryStart(image, transform, offsets, column + 3, g + 0.5, d, rd);
    if (take(ReadPDF417CodewordByProfile(image, a2, b2, ProfileBand(transform), &quality), quality)) {
        return true;
    }
    // 5: a bar that runs through the whole symbol: runs on lines beside it.
    const double height = PointDistance(frame.topLeft, frame.bottomLeft);
    // The height is the divisor below, so coinciding left corners skip this method.
    if (height > 0) {
        IntPoint across = rd;
        across.Rotate90();
        IntPoint back = across;
        back.Negate();
        const IntPoint e1 = FollowInkDense(a, across, image, 1, 1);
        const IntPoint e2 = FollowInkDense(a, back, image, 1, 1);
        // The ink followed both ways from a must come within 10 percent of the symbol height: for
        // a height of 200, more than 180 and less than 220.
        if (std::abs(PointDistance(e1, e2) - height) / height * 100 < 10) {
            double error = 0;
            if (take(ReadPDF417CodewordByMergedRuns(image, a, rd, maxLength, &quality, frame.moduleWidth,
                                                    frame.rowHeight, &error),
                     quality)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void ReadPDF417CodewordCandidates(const tagBITMAP& image, const PDF417SymbolFrame& frame,
                                  const PDF417GridTransform& transform, const std::vector<int32_t>& offsets,
                                  const std::vector<int32_t>& values, const std::vector<int32_t>& rowShifts, int pass,
                                  PDF417CandidateLists* out) {
    int minLength = 0;
    int maxLength = 0;
    PDF417CodewordLengthLimits(frame.moduleWidth, &minLength, &maxLength);
    const int columns = frame.columns;
    // Leaves the lists as they are when the grid does not cover the symbol's boundaries.
    if (columns <= 0 || offsets.size() < static_cast<size_t>(columns) + 3) {
        return;
    }
    const int rows = std::min<int>(frame.rows, static_cast<int>(frame.rowOrder.size()));
    for (int r = 0; r < rows; ++r) {
        const int row = frame.rowOrder[static_cast<size_t>(r)];
        for (int j = 0; j < columns; ++j) {
            const int64_t idx = static_cast<int64_t>(row) * columns + j;
            // Reads just the cells still marked 1023, which in the second pass are those the first
            // could not settle.
            if (idx < 0 || idx >= static_cast<int64_t>(values.size()) || idx >= static_cast<int64_t>(out->size()) ||
                values[static_cast<size_t>(idx)] != 1023) {
                continue;
            }
            std::vector<PDF417CodewordCandidate>& list = (*out)[static_cast<size_t>(idx)];
            const int expected = row % 3;
            // r is the place in the grid order and row the symbol row. The line read is r + shift,
            // while the cluster and the list index follow row.
            double shift = pass == 0 ? 0.0 : NeighbourShift(rowShifts, row, j, columns);
            for (int k = 0;; ++k) {
                // The first pass reads once. The second makes up to five attempts and stops early
                // when there is no reading at all to steer by.
                if (ReadAtRow(image, frame, transform, offsets, j, r + shift, expected, minLength, maxLength, list) ||
                    pass == 0 || k == 4 || list.empty()) {
                    break;
                }
                const int next = ClusterReads(list, (row + 1) % 3);
                const int previous = ClusterReads(list, (row + 2) % 3);
                // The counts cover the attempts so far; when they balance, no direction is left to
                // follow.
                if (next == previous) {
                    break;
                }
                // Toward the row that the wrong clusters point to, a little less each time.
                double step = (1 - 0.1 * k) * 0.5;
                // More reads from the next row mean that the line lies too far on, so it goes
                // back. The steps shrink from 0.5 to 0.45, 0.4 and 0.35 of a row.
                if (next >= previous) {
                    step = -step;
                }
                // In a grid whose rows run the other way, the same correction needs the opposite
                // sign.
                shift += frame.rowsAscending ? step : -step;
            }
        }
    }
}

// Returns 17 bits with the first module highest, a set bit meaning background, or 0 for a rejected
// read. The two cannot be confused, since an accepted pattern has its lowest bit set. b is also an
// output: it is moved to the end point used for sampling.
uint32_t SamplePDF417Modules(const tagBITMAP& image, IntPoint a, IntPoint* b, const PDF417SymbolFrame& frame,
                             double width) {
    const IntPoint& rd = frame.rowDirection;
    // Taken before b is moved, because the rounding below depends on the original reading
    // direction.
    const bool bLeftOfA = b->x < a.x;
    // The end expected from the module width alone; it supplies the x of the end point, while b
    // keeps its own y.
    IntPoint e = PDF417MovedAlong(a, rd, 17 * width);
    const IntPoint b0 = *b;
    const IntPoint e0 = e;
    if (!BitmapSeekRunStart(image, *b, rd, true) || !BitmapSeekRunStart(image, e, rd, true)) {
        return 0;
    }
    // A run start more than two modules away belongs to something else, so the grid point is put
    // back. The same rule holds for e.
    if (static_cast<double>(b->ManhattanDistance(b0)) > 2 * width) {
        *b = b0;
    }
    if (static_cast<double>(e.ManhattanDistance(e0)) > 2 * width) {
        e = e0;
    }
    b->x = e.x;
    const IntPoint z = *b;
    const auto centre = [&](int m) {
        // Centres lie at odd 34ths of the segment, half a module in from its ends: from 0 to 34,
        // module 0 is at 1, module 8 at 17 and module 16 at 33.
        const double x = ((33.0 - 2 * m) * a.x + (2.0 * m + 1) * z.x) / 34;
        const double y = ((33.0 - 2 * m) * a.y + (2.0 * m + 1) * z.y) / 34;
        int cx = RoundHalfAwayToInt(x);
        // When reading toward smaller x, halves go down instead of up, so 10.5 gives 10 and not
        // 11.
        if (bLeftOfA && width > 2 && x - std::floor(x) == 0.5) {
            cx = static_cast<int>(std::floor(x));
        }
        return IntPoint(cx, RoundHalfAwayToInt(y));
    };
    const IntPoint first = centre(0);
    // A codeword begins with a bar and ends with a space. A first centre off the ink, or a last
    // one on it, shows that the segment is misplaced.
    if (!BitmapContainsPoint(image, first) || !BitmapIsInkAt(image, first)) {
        return 0;
    }
    uint32_t pattern = 0;
    for (int m = 1; m <= 15; ++m) {
        if (BitmapIsInkAt(image, centre(m)) != true) {
            // Module 1 goes to bit 15 and module 15 to bit 1. Bit 16 stays clear for the opening
            // bar.
            pattern |= 1u << (16 - m);
        }
    }
    if (BitmapIsInkAt(image, centre(16))) {
        return 0;
    }
    return pattern | 1u;
}

int32_t ReadPDF417CodewordByProfile(const tagBITMAP& image, IntPoint a, IntPoint b, long band, int32_t* quality) {
    *quality = 100;
    const long width = std::labs(band);
    // A codeword and its row lie inside the image: a segment or band larger than the image's larger side comes
    // from a grid extrapolated far off it, reads nothing, and would cost its length times the band to project.
    const int64_t extent = std::max<int64_t>(image.bmWidth, std::llabs(int64_t{image.bmHeight}));
    if (std::max(std::llabs(int64_t{b.x} - a.x), std::llabs(int64_t{b.y} - a.y)) > extent || width > extent) {
        return kPDF417NoCodeword;
    }
    Histogram profile;
    // A codeword has four bars, so four peaks are required. The threshold is just over half the
    // band: 6 for a band of 10.
    if (profile.ProjectSegment(image, a, b, width) != 0 || profile.FindPeaks(4, width / 2 + 1) != 0 ||
        profile.GetPeakCount() != 4) {
        return kPDF417NoCodeword;
    }
    const int bins = profile.GetBinCount();
    const int64_t fourthStart = profile.GetPeak(3)->leftIndex;
    // The last element is a space, so a fourth bar that starts within about the last module cannot
    // be this codeword's. With 170 bins the limit is bin 160.
    if (fourthStart >= bins - (bins + 4) / 17) {
        // The next codeword's first bar is in view: clear it and look again with a lower threshold.
        for (int64_t i = std::max<int64_t>(0, fourthStart - 1); i < bins; ++i) {
            // Adding the negated count empties the bin; clearing starts one bin early to take in
            // the bar's edge.
            profile.AddToBin(static_cast<int>(i), -profile.GetBin(i));
        }
        // The real fourth bar was too faint for the first threshold. For a band of 16 the
        // threshold falls from 9 to 3.
        if (profile.FindPeaks(4, width / 8 + 1) != 0 || profile.GetPeakCount() < 4) {
            return kPDF417NoCodeword;
        }
    }
    PDF417ElementWidths widths;
    for (int i = 0; i < 4; ++i) {
        const HistogramPeak& peak = *profile.GetPeak(i);
        // Peak edges are inclusive: a bar from 3 to 7 is 5 wide, and with the next one starting at
        // 12 the space between them is 4. The last space runs to the end of the bins.
        widths.widths[static_cast<size_t>(2 * i)] = static_cast<int32_t>(peak.rightIndex + 1 - peak.leftIndex);
        const int64_t nextLeft = i < 3 ? profile.GetPeak(i + 1)->leftIndex : bins;
        widths.widths[static_cast<size_t>(2 * i + 1)] = static_cast<int32_t>(nextLeft - peak.rightIndex - 1);
    }
    int32_t entry = widths.DecodeCodeword(quality, nullptr);
    const int64_t firstLeft = profile.GetPeak(0)->leftIndex;
    if (PDF417EntryValue(entry) == kPDF417ValueMask && firstLeft > 0) {
        // The space before the first bar belongs to the end of this codeword's row of pixels.
        widths.widths[7] += static_cast<int32_t>(firstLeft);
        entry = widths.DecodeCodeword(quality, nullptr);
    }
    return PDF417EntryValue(entry) == kPDF417ValueMask ? kPDF417NoCodeword : entry;
}

// Follows one line from a bar and closes the thinnest gaps until eight runs remain. The list can
// also come back empty or with another length, so the caller must check for eight. maxRuns counts
// pairs of bar and space.
std::vector<PDF417Run> CollectMergedRuns(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                         double moduleWidth) {
    std::vector<PDF417Run> runs;
    if (maxRuns < 1 || !direction.IsNonZero()) {
        return runs;
    }
    // The module width is rounded first, so 2.4 gives a span of 32 pixels and not 38.
    const int64_t span = 16 * static_cast<int64_t>(RoundHalfAwayToInt(moduleWidth));
    IntPoint p = start;
    bool stopped = false;
    for (int pair = 0; pair < maxRuns && !stopped; ++pair) {
        for (const bool ink : {true, false}) {
            if (p.ManhattanDistance(start) > span) {
                stopped = true;
                break;
            }
            IntPoint q = p;
            IntPoint d = direction;
            if (ink) {
                BitmapSeekBackgroundRun(image, q, d, true, 1);
            } else {
                BitmapSeekInkRun(image, q, d, true, 1);
            }
            const int64_t length = q.ManhattanDistance(p);
            if (length == 0) {
                // The walk left the image, or the line does not begin on ink.
                stopped = true;
                break;
            }
            runs.push_back({p, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)), q, ink ? 1 : 0});
            p = q;
            if (p.ManhattanDistance(start) >= span) {
                stopped = true;
                break;
            }
        }
    }
    // Dropping a trailing bar makes the list end on a space, so its length is even from here on.
    if (!runs.empty() && runs.back().ink != 0) {
        runs.pop_back();
    }
    // Being even, the list must have at least ten runs, that is five bars, for there to be a gap
    // to close.
    if (runs.size() <= 9) {
        return {};
    }
    const size_t repeats = runs.size();
    // Each merge removes two runs, so 12 runs need two merges. The bound also ends the loop when a
    // round changes nothing.
    for (size_t repeat = 0; repeat < repeats; ++repeat) {
        if (runs.size() == 8) {
            return runs;
        }
        size_t thinnest = runs.size();
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].ink == 0 && (thinnest == runs.size() || runs[i].width < runs[thinnest].width)) {
                thinnest = i;
            }
        }
        // A gap of a full module or more counts as a real space, and joining its bars would make
        // up a codeword.
        if (thinnest == runs.size() || runs[thinnest].width >= moduleWidth) {
            return {};
        }
        // The last space has no bar after it to join.
        if (thinnest == 0 || thinnest + 1 >= runs.size()) {
            continue;
        }
        PDF417Run& merged = runs[thinnest - 1];
        // The bar takes in the gap and the next bar: 4, 1 and 3 become one bar of 8. Erasing the
        // other two keeps bars and spaces alternating.
        merged.width += runs[thinnest].width + runs[thinnest + 1].width;
        merged.end = runs[thinnest + 1].end;
        merged.ink = 1;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(thinnest),
                   runs.begin() + static_cast<std::ptrdiff_t>(thinnest) + 2);
    }
    return runs;
}

std::vector<int32_t> CollectRunsNearLine(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                         double moduleWidth, double rowHeight) {
    const double reach = rowHeight * 0.5;
    if (reach <= 0 || !direction.IsNonZero()) {
        return {};
    }
    // The line must begin on ink, since CollectMergedRuns gives nothing for one that starts on
    // background.
    if (!BitmapIsInkAt(image, start)) {
        IntPoint d = direction;
        BitmapSeekInk4(image, start, d, false);
    }
    IntPoint across = direction;
    across.Rotate90();
    IntPoint back = across;
    back.Negate();
    // Tries the start line, then one line on either side at growing distance, and takes the first
    // with eight runs. A row height of 9 gives a reach of 4.5 and thus distances 0 to 4.
    for (int distance = 0; distance < reach; ++distance) {
        for (const IntPoint* side : {&across, &back}) {
            const IntPoint from = distance == 0 ? start : start.OffsetAlong(*side, distance);
            const std::vector<PDF417Run> runs = CollectMergedRuns(image, from, direction, maxRuns, moduleWidth);
            if (runs.size() == 8) {
                std::vector<int32_t> lengths;
                lengths.reserve(8);
                for (const PDF417Run& run : runs) {
                    lengths.push_back(run.width);
                }
                return lengths;
            }
            // At distance 0 both sides are the same line, so one try is enough.
            if (distance == 0) {
                break;
            }
        }
    }
    return {};
}

int32_t ReadPDF417CodewordByMergedRuns(const tagBITMAP& image, IntPoint start, IntPoint direction, int maxRuns,
                                       int32_t* quality, double moduleWidth, double rowHeight, double* error) {
    const std::vector<int32_t> lengths = CollectRunsNearLine(image, start, direction, maxRuns, moduleWidth, rowHeight);
    if (lengths.size() != 8) {
        *quality = 0;
        // Here quality becomes 0 and error is left as it was, so the caller has to set error
        // beforehand if it reads it.
        return kPDF417NoCodeword;
    }
    PDF417ElementWidths widths;
    // The runs alternate from a bar to a space, the order in which the widths are decoded.
    std::copy(lengths.begin(), lengths.end(), widths.widths.begin());
    return widths.DecodeCodeword(quality, error);
}

} // namespace Solvaren
