/*
 * Turns start points on a 1-bit image into decoded MicroPDF417 row samples. Runs read along
 * rowDirection become cells, and a cell starts where the one before it in reading order ended, so
 * rows have to be filled in that order. SampleRowsAtRunStart tries the layouts that fit a decoded
 * RAP and codeword pair, while SampleRowsAlongLine repeats one known layout along a line of
 * starts. Where a cell cannot be read it is extrapolated, so that the next one still has a start.
 */
#include "readers/pdf417/MicroPDF417Sampler.h"

#include "core/BitmapWalk.h"
#include "core/BresenhamLine.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <algorithm>

namespace Solvaren {

bool MicroPDF417Sampler::DecodeCellAt(IntPoint start, unsigned kind, MicroPDF417Cell* out,
                                      const std::vector<int>& minRunLengths, double moduleWidth,
                                      double toleranceFactor) const {
    if (moduleWidth == 0) {
        return false;
    }
    const bool rap = kind >= kMicroPDF417LeftRap && kind <= kMicroPDF417CentreRap;
    const unsigned runCount = rap ? 6 : 8;
    // With a module width of 3, a RAP should span 30 and a codeword 51; a tolerance factor of 1.5
    // then allows 4.5 either way.
    const double expected = (rap ? 10 : 17) * moduleWidth;
    const double tolerance = toleranceFactor * moduleWidth;
    std::vector<MicroPDF417Run> runs;
    for (int minRun : minRunLengths) {
        // The negated form also skips the entry when the module width is not a number.
        if (!(minRun <= moduleWidth)) {
            continue;
        }
        if (BitmapTryReadRunsAlongLine(image, start, rowDirection, &runs, runCount, minRun, expected, tolerance,
                                       tolerance) &&
            DecodeMicroPDF417Cell(static_cast<int>(kind), runs.data(), forward, out)) {
            return true;
        }
    }
    return false;
}

bool MicroPDF417Sampler::DecodeRapAndCodewordAt(IntPoint start, MicroPDF417Cell out[2],
                                                const std::vector<int>& minRunLengths, double moduleWidth) const {
    std::vector<MicroPDF417Run> runs;
    // The pair fails where its first six runs are no RAP: most starts on a page without a symbol stop there.
    const MicroPDF417RunsPrefixTest rapFirst{6, IsMicroPDF417Rap, forward};
    // The 14 runs are 6 of the RAP and 8 of the codeword, 10 + 17 = 27 modules together. The first
    // minimum run length whose runs decode wins.
    for (int minRun : minRunLengths) {
        if (!(minRun <= moduleWidth)) {
            continue;
        }
        if (BitmapTryReadRunsAlongLine(image, start, rowDirection, &runs, 14, minRun, 27 * moduleWidth, 4 * moduleWidth,
                                       2 * moduleWidth, rapFirst) &&
            DecodeMicroPDF417RapAndCodeword(runs.data(), forward, &out[0], &out[1])) {
            return true;
        }
    }
    return false;
}

// The point changes only when the snap is accepted, and a distance equal to maxDistance still is.
// With a limit of 3 and a run start 5 away, the point stays and the result is {false, 5}.
MicroPDF417Sampler::RunStartSnap MicroPDF417Sampler::SnapToRunStart(IntPoint& point, double maxDistance) const {
    IntPoint runStart = point;
    BitmapSeekRunStart(image, runStart, rowDirection, forward);
    const double distance = PointDistance(runStart, point);
    if (distance > maxDistance) {
        return {false, distance};
    }
    point = runStart;
    return {true, distance};
}

} // namespace Solvaren

namespace Solvaren {
namespace {

const std::vector<int> kMinRunLengths(MinRunLengths.begin(), MinRunLengths.end());

// Decoded cells by reading position.
std::vector<bool> DecodedPositions(const MicroPDF417RowSample& row) {
    std::vector<bool> decoded;
    for (int position = 0; position < row.CellCount(); ++position) {
        decoded.push_back(IsMicroPDF417CellDecoded(row.CellAt(row.CellOfPosition(position))));
    }
    return decoded;
}

// The longest run of consecutive decoded cells, in modules.
int LongestDecodedStretch(const MicroPDF417RowSample& row) {
    int longest = 0;
    int stretch = 0;
    for (const MicroPDF417Cell& cell : row.cells) {
        // An undecoded cell resets the stretch. A RAP and a codeword, a gap, then one more
        // codeword give 27 and 17, so the result is 27.
        stretch = IsMicroPDF417CellDecoded(cell) ? stretch + MicroPDF417CellModules(cell) : 0;
        longest = std::max(longest, stretch);
    }
    return longest;
}

} // namespace

std::vector<IntPoint> MicroPDF417FourConnectedLine(const IntPoint& from, const IntPoint& to) {
    std::vector<IntPoint> points;
    BresenhamLine::GetLinePoints(from, to, &points);
    std::vector<IntPoint> line;
    // The corner keeps the old x and takes the new y: (0, 0) to (2, 2) gives (0, 0), (0, 1), (1,
    // 1), (1, 2). Testing i + 1 keeps the unsigned bound from wrapping on an empty list.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        line.push_back(points[i]);
        if (points[i].x != points[i + 1].x && points[i].y != points[i + 1].y) {
            line.emplace_back(points[i].x, points[i + 1].y);
        }
    }
    return line;
}

bool MicroPDF417Sampler::ReadCell(MicroPDF417RowSample& row, int index, double moduleWidth, double tolerance) const {
    if (moduleWidth == 0 || index >= row.CellCount()) {
        return false;
    }
    MicroPDF417Cell& cell = row.CellAt(index);
    if (IsMicroPDF417CellDecoded(cell)) {
        return true;
    }
    IntPoint start = row.StartOfCell(index);
    // A decoded predecessor ends on a measured edge, but an extrapolated one ends at an estimate,
    // which is moved onto a run start up to one module width away. If none is that near, the
    // estimate is used as it is.
    if (!row.IsPredecessorDecoded(index)) {
        SnapToRunStart(start, moduleWidth);
    }
    if (start == IntPoint(0, 0)) {
        return false;
    }
    return DecodeCellAt(start, static_cast<unsigned>(cell.kind), &cell, kMinRunLengths, moduleWidth, tolerance);
}

// Narrows the candidate layouts in stages: matching first two kinds, usable, fitting a variant,
// longest decoded stretch. The early returns of false leave rows as it was, whereas the last one
// leaves it empty.
bool MicroPDF417Sampler::SampleRowsAtRunStart(IntPoint point, std::vector<MicroPDF417RowSample>* rows,
                                              double moduleWidth) const {
    MicroPDF417Cell pair[2];
    if (!DecodeRapAndCodewordAt(point, pair, kMinRunLengths, moduleWidth)) {
        return false;
    }
    std::vector<MicroPDF417RowSample> candidates;
    for (const MicroPDF417Layout& layout : MicroPDF417LayoutTable) {
        const std::vector<int>& kinds = layout.elementKinds;
        const std::size_t count = kinds.size();
        if (count < 2) {
            continue;
        }
        const int firstKind = forward ? kinds[0] : kinds[count - 1];
        const int secondKind = forward ? kinds[1] : kinds[count - 2];
        if (firstKind == pair[0].kind && secondKind == pair[1].kind) {
            MicroPDF417RowSample row;
            row.InitWithFirstCells(layout, forward, pair);
            candidates.push_back(std::move(row));
        }
    }
    if (candidates.empty()) {
        return false;
    }
    for (MicroPDF417RowSample& row : candidates) {
        const double first = MicroPDF417CellModuleWidth(row.CellAt(row.CellOfPosition(0)));
        // Positions 0 and 1 come from the pair, so the divisor below is at least 1. With a first
        // width of 3.0 and a width of 2.4 at position 3, position 4 expects 2.4 - 0.6 / 3 = 2.2.
        for (int position = 2; position < row.CellCount(); ++position) {
            const double previous = MicroPDF417CellModuleWidth(row.CellAt(row.CellOfPosition(position - 1)));
            // The change of module width along the row, carried on linearly.
            const double expected = previous - (first - previous) / (position - 1);
            const int index = row.CellOfPosition(position);
            if (!ReadCell(row, index, expected, 1.5)) {
                row.ExtrapolateCell(index, rowDirection, expected);
            }
        }
    }
    std::erase_if(candidates, [](const MicroPDF417RowSample& row) { return !row.IsUsable(); });
    std::erase_if(candidates, [](MicroPDF417RowSample& row) {
        if (row.MatchVariants()) {
            return false;
        }
        if (row.dataColumns != 4 || row.forward) {
            return true;
        }
        // The last two elements read may belong to a neighbouring symbol of three columns.
        row.CellAt(0).value = -1;
        row.CellAt(1).value = -1;
        // Undecoded, the two cells no longer weigh in the addresses or clusters. With the centre
        // and right RAPs decoded, this is the state IsColumnCountAmbiguous looks for in a
        // four-column row.
        return !row.MatchVariants();
    });
    if (candidates.size() > 1) {
        int longest = 0;
        for (const MicroPDF417RowSample& row : candidates) {
            longest = std::max(longest, LongestDecodedStretch(row));
        }
        std::erase_if(candidates,
                      [longest](const MicroPDF417RowSample& row) { return LongestDecodedStretch(row) < longest; });
    }
    if (candidates.size() > 1) {
        // Layouts that still tie must have decoded the same reading positions, or the start is
        // given up as ambiguous. Vectors of unequal size also compare as different, so layouts
        // with different cell counts do not pass together.
        const std::vector<bool> decoded = DecodedPositions(candidates.front());
        for (const MicroPDF417RowSample& row : candidates) {
            if (DecodedPositions(row) != decoded) {
                return false;
            }
        }
    }
    *rows = std::move(candidates);
    return !rows->empty();
}

void MicroPDF417Sampler::SampleRowsAlongLine(IntPoint lineStart, IntPoint lineEnd, const MicroPDF417Layout& layout,
                                             const std::vector<MicroPDF417VariantKey>& acceptedVariants,
                                             const std::vector<double>& moduleWidths,
                                             const MicroPDF417PointSet& usedStarts,
                                             std::vector<MicroPDF417RowSample>* rows,
                                             const MicroPDF417PointSet* usedCodewordStarts,
                                             std::vector<MicroPDF417LooseSample>* loose) const {
    if (loose != nullptr) {
        loose->clear();
    }
    rows->clear();
    // A width missing from the list becomes 0, which ReadCell and ExtrapolateCell refuse. The
    // index is that of the cell in layout order, not its reading position.
    const auto widthAt = [&moduleWidths](int index) {
        return index >= 0 && static_cast<std::size_t>(index) < moduleWidths.size()
                   ? moduleWidths[static_cast<std::size_t>(index)]
                   : 0.0;
    };
    for (IntPoint point : MicroPDF417FourConnectedLine(lineStart, lineEnd)) {
        // The loop variable is a copy, so snapping does not disturb the line. Backward rows start
        // from the line's own points.
        if (forward) {
            SnapToRunStart(point, widthAt(0));
        }
        // Tested after the snap, so for a forward sampler the set has to hold snapped points to
        // have an effect.
        if (usedStarts.contains(point)) {
            continue;
        }
        MicroPDF417RowSample row;
        const int count = row.Init(layout, forward);
        if (count == 0) {
            continue;
        }
        MicroPDF417Cell& first = row.CellAt(row.CellOfPosition(0));
        // This zero-length placement gives StartOfCell its answer at reading position 0, from
        // which the later starts follow.
        first.SetPoints(point, point);
        first.length = 0;
        for (int position = 0; position < count; ++position) {
            const int index = row.CellOfPosition(position);
            if (!ReadCell(row, index, widthAt(index), 1.5)) {
                row.ExtrapolateCell(index, rowDirection, widthAt(index));
            }
        }
        // A row that fits a variant ends here either way: without a codeword or a shared key it is
        // dropped, and its codewords do not become loose samples.
        if (row.MatchVariants()) {
            if (row.HasDataCodeword() && row.SharesVariant(acceptedVariants)) {
                rows->push_back(std::move(row));
            }
            continue;
        }
        if (loose == nullptr || !row.HasDataCodeword()) {
            continue;
        }
        for (int column = 0; column < row.dataColumns && column < 4; ++column) {
            const MicroPDF417Cell& cell = row.CellAt(row.dataColumn[column]);
            if (!IsMicroPDF417CellDecoded(cell) ||
                (usedCodewordStarts != nullptr && usedCodewordStarts->contains(cell.Start()))) {
                continue;
            }
            // Columns are reported from 1, so the cell of dataColumn[0] goes out as column 1.
            loose->push_back({cell, column + 1});
        }
    }
}

} // namespace Solvaren
