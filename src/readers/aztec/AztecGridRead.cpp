/*
 * Reads a symbol by following its grid lines through the image instead of trusting evenly spaced
 * modules, which helps where the symbol is bent or stretched. ReadAlongGridLines walks every 16th
 * row and column run by run, taking each run's middle as a module centre. The centres between
 * those lines are interpolated, each data module is sampled once at its centre, and the codewords
 * go to the same FinishRead as in the weighted read. The layout must be set up beforehand, which
 * ReadAlongGrid does.
 */
#include "readers/aztec/AztecGridRead.h"

#include "core/BitmapView.h"
#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecGeometry.h"
#include "readers/aztec/AztecMatrix.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace Solvaren {

namespace {

// The reference grid of a full-range Aztec symbol has a line every 16 modules from the centre,
// with dark and light modules alternating along it. That is why one colour run can stand for one
// module.
constexpr int kGridSpacing = 16;

// The tolerance of one edge allows for a border that is missed or counted twice: 31 expected
// modules accept 30 to 32 edges.
bool TraceAccepted(const tagBITMAP& image, IntPoint start, IntPoint along, int expected, double length, double width) {
    std::vector<double> edges;
    const int count = BitmapTraceEdge(image, start, along, true, &edges, length, width);
    return count >= expected - 1 && count <= expected + 1;
}

IntPoint ClampedStart(const DoublePoint& p) {
    return IntPoint(TruncToInt(std::max(p.x, 0.0)), TruncToInt(std::max(p.y, 0.0)));
}

// Walks count - 1 colour runs from start along the direction; entry j is the middle of the j-th run met.
void WalkRuns(const tagBITMAP& image, IntPoint start, IntPoint along, int runLength, int count,
              const std::function<void(int, DoublePoint)>& store) {
    IntPoint p = start;
    for (int j = 1; j < count; ++j) {
        // After both seeks p is where the next run begins and q where it ends. p carries over to
        // the next round, which therefore starts in the run just stored. Each seek gets a fresh
        // copy of along, so nothing a seek leaves in direction reaches the next one.
        IntPoint q = p;
        IntPoint direction = along;
        if (!BitmapIsInkAt(image, p)) {
            BitmapSeekInkRun(image, p, direction, true, runLength);
            q = p;
            direction = along;
            BitmapSeekBackgroundRun(image, q, direction, true, runLength);
        } else {
            BitmapSeekBackgroundRun(image, p, direction, true, runLength);
            q = p;
            direction = along;
            BitmapSeekInkRun(image, q, direction, true, runLength);
        }
        // Summed in 64 bits so that large coordinates cannot overflow; the middle is a whole
        // pixel, so 10 and 15 give 12.
        const auto mid = [](int a, int b) { return static_cast<double>((std::int64_t{a} + b) / 2); };
        store(j, DoublePoint{mid(p.x, q.x), mid(p.y, q.y)});
    }
}

} // namespace

// For 61 modules the centre is 30 and the lines are 14, 30 and 46; for 31 modules only 15 is left.
// Index 0 is not reached by stepping back from the centre.
std::vector<int> AztecTracedLines(int count) {
    std::vector<int> lines;
    const int m = count / 2;
    for (int i = m - kGridSpacing; i >= 1; i -= kGridSpacing) {
        lines.insert(lines.begin(), i);
    }
    for (int i = m; i < count; i += kGridSpacing) {
        lines.push_back(i);
    }
    return lines;
}

double InterpolateAztecGridValue(const std::vector<int>& lines, const std::vector<double>& values, int index) {
    if (lines.empty()) {
        return 0;
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] == index) {
            return values[k];
        }
    }
    if (index < lines.front()) {
        return values.front();
    }
    for (std::size_t k = 0; k + 2 < lines.size(); ++k) {
        const int t0 = lines[k];
        const int t1 = lines[k + 1];
        if (index >= t0 && index < t1) {
            return (values[k] * (t1 - index) + values[k + 1] * (index - t0)) / (t1 - t0);
        }
    }
    return values.back();
}

// A module of 5.5 pixels asks for a run of 3; sizes below 3 give 0 or less.
int AztecGridRunLength(double moduleSize) {
    return TruncToInt(moduleSize - 2);
}

// A width of 5 allows two moves to each side, and the second side starts again from the original
// point. The caller cannot tell a failed search from an accepted start, since both return start.
IntPoint FindGridLineStart(IntPoint along, IntPoint sideA, IntPoint sideB, const tagBITMAP& image, int expected,
                           IntPoint start, double length, double width) {
    if (TraceAccepted(image, start, along, expected, length, width)) {
        return start;
    }
    const int moves = TruncToInt(width / 2);
    for (const IntPoint& side : {sideA, sideB}) {
        IntPoint moved = start;
        for (int i = 0; i < moves; ++i) {
            PointAlongVector(&moved, moved, side, 1.0);
            if (TraceAccepted(image, moved, along, expected, length, width)) {
                return moved;
            }
        }
    }
    return start;
}

bool AztecMatrix::ReadAlongGrid(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) {
    if (candidate.kind == 0 || !SetupLayers(candidate.layers) || cells.empty()) {
        return false;
    }
    return ReadAlongGridLines(settings, image, candidate);
}

bool AztecMatrix::ReadAlongGridLines(const ReaderSettings&, const tagBITMAP& image, AztecCandidate& candidate) {
    ComputeCorners(candidate);
    dataCodewords = candidate.dataCodewords;
    if (dataCodewords > codewords || RepeatsFailedRead(true, candidate)) {
        return false;
    }
    std::vector<uint32_t> values(static_cast<std::size_t>(codewords), 0);
    const DoublePoint left = (cornerPoints[3] - cornerPoints[0]) / rows;
    const DoublePoint right = (cornerPoints[2] - cornerPoints[1]) / rows;
    const auto RowStep = [&](int i) {
        return ((cornerPoints[1] + right * i) - (cornerPoints[0] + left * i)) / columns;
    };
    // One step serves the starts of all traced columns, while each traced row takes its own from
    // RowStep(i).
    const DoublePoint rowStep = RowStep(1);
    const double h = candidate.moduleHeight;
    const double w = candidate.moduleWidth;
    const double r0 = ((h - 2) / 2 + 0.5) / h;
    const double c0 = ((w - 2) / 2 + 0.5) / w;
    const double length = PointDistance(corners[3], corners[0]);

    const std::size_t rowCount = static_cast<std::size_t>(rows);
    const std::size_t columnCount = static_cast<std::size_t>(columns);
    std::vector<DoublePoint> centres(rowCount * columnCount);
    const auto at = [&](int i, int j) -> DoublePoint& {
        return centres[static_cast<std::size_t>(i) * columnCount + static_cast<std::size_t>(j)];
    };
    const std::vector<int> tracedRows = AztecTracedLines(rows);
    const std::vector<int> tracedColumns = AztecTracedLines(columns);

    const auto direction = [this](int from, int to) {
        IntPoint d;
        d.SetDirectionBetween(corners[static_cast<std::size_t>(from)], corners[static_cast<std::size_t>(to)]);
        return d;
    };
    // One traced line: the start is its entry 0, each run met along it the next entry. Each walk starts inside the
    // line's first module, also along the line: on the symbol's edge a start truncated half a pixel outwards lies
    // in the quiet zone, and every run middle would then fall one module short wherever the first module is dark.
    const auto trace = [&](IntPoint along, IntPoint sideA, IntPoint sideB, int count, const DoublePoint& from,
                           int runLength, const std::function<DoublePoint&(int)>& entry) {
        const IntPoint start = FindGridLineStart(along, sideA, sideB, image, count, ClampedStart(from), length, w);
        entry(0) = DoublePoint{static_cast<double>(start.x), static_cast<double>(start.y)};
        WalkRuns(image, start, along, runLength, count, [&](int k, DoublePoint p) { entry(k) = p; });
    };
    for (const int i : tracedRows) {
        trace(direction(3, 2), direction(0, 3), direction(3, 0), columns,
              cornerPoints[0] + left * (i + r0) + RowStep(i) * c0, AztecGridRunLength(w),
              [&](int j) -> DoublePoint& { return at(i, j); });
    }
    // Columns come after rows, so where two traced lines cross, the column's centre replaces the
    // row's. A column in the left half follows the direction of the left side, the others that of
    // the right side.
    for (const int j : tracedColumns) {
        trace(j < columns / 2 ? direction(0, 3) : direction(1, 2), direction(0, 1), direction(1, 0), rows,
              cornerPoints[0] + rowStep * (j + c0) + left * r0, AztecGridRunLength(h),
              [&](int i) -> DoublePoint& { return at(i, j); });
    }

    const auto traced = [](const std::vector<int>& lines, int index) {
        return std::find(lines.begin(), lines.end(), index) != lines.end();
    };
    std::vector<double> lineValues;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            if (traced(tracedRows, i) || traced(tracedColumns, j)) {
                continue;
            }
            // A traced row knows where column j lies across the image, so x is interpolated
            // between traced rows; a traced column knows the height of row i, so y is interpolated
            // between traced columns. Only centres on traced lines are read here, so the order of
            // filling does not matter.
            lineValues.clear();
            for (const int t : tracedRows) {
                lineValues.push_back(at(t, j).x);
            }
            const double x = InterpolateAztecGridValue(tracedRows, lineValues, i);
            lineValues.clear();
            for (const int t : tracedColumns) {
                lineValues.push_back(at(i, t).y);
            }
            at(i, j) = DoublePoint{x, InterpolateAztecGridValue(tracedColumns, lineValues, j)};
        }
    }

    const AztecBackgroundSampler background(image);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const AztecCell& cell = *CellAt(i, j);
            if (cell.type != kAztecData || cell.codeword >= codewords || cell.bit >= bitsPerCodeword) {
                continue;
            }
            // One sample decides the module, and a share of exactly 0.5 reads as light. Traced
            // centres are whole pixels, where the sampler weighs four pixels equally, so at least
            // three of them must be ink.
            if (background(at(i, j)) < 0.5) {
                values[cell.codeword] |= 1u << cell.bit;
            }
        }
    }
    if (FinishRead(values)) {
        return true;
    }
    NoteFailedRead(true, candidate);
    return false;
}

} // namespace Solvaren
