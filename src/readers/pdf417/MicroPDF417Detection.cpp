/*
 * Turns a candidate line along a RAP column into a located symbol with a variant, row samples and
 * corner points. Detection reads rows across the line, lets them vote in a tally and returns a
 * plain MicroPDF417Detection. InitFromDetection copies that into a symbol with first estimates and
 * must run before Scan, which samples again, settles on one variant and refines direction, line
 * ends and row height from the rows gathered so far. Apart from the layout lookup, which throws,
 * the geometry functions report failure as false and leave their outputs alone, so Scan carries on
 * with the earlier value.
 */
#include "readers/pdf417/MicroPDF417Detection.h"

#include "readers/pdf417/MicroPDF417CodewordGrid.h"
#include "readers/pdf417/MicroPDF417Sampler.h"
#include "readers/pdf417/MicroPDF417Symbol.h"
#include "readers/pdf417/MicroPDF417VariantTally.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace Solvaren {
namespace {

// Bounds the loop in FindColumnDirection. Round 1 compares the outermost pair of rows with the
// next pair inwards, so round 5 is reached only with six pairs, that is twelve valid rows.
constexpr int kFindColumnDirectionRounds = 5;

bool IsRapHitKind(int kind) {
    return kind == kMicroPDF417LeftRap || kind == kMicroPDF417RightRap || kind == kMicroPDF417CentreRap;
}

// The one of left, right and centre that a RAP kind names; -1 for another kind.
int ByRapKind(int kind, int left, int right, int centre) {
    switch (kind) {
    case kMicroPDF417LeftRap:
        return left;
    case kMicroPDF417RightRap:
        return right;
    case kMicroPDF417CentreRap:
        return centre;
    default:
        return -1;
    }
}

// cell points into the rows that were searched, so an entry is good only while that vector lives
// unchanged.
struct RapOfKnownRow {
    const MicroPDF417Cell* cell;
    int rowNumber;
};

// The RAP cells at element index of the usable rows that carry it there, each row number once, in row order.
std::vector<RapOfKnownRow> RapsOfKnownRows(const MicroPDF417Variant& variant, int kind, int index,
                                           const std::vector<MicroPDF417RowSample>& rows) {
    std::vector<RapOfKnownRow> found;
    std::set<int> taken;
    for (const MicroPDF417RowSample& row : rows) {
        // ByRapKind gives -1 for a kind that is no RAP, which equals no index from 0 up, so such a
        // call finds nothing.
        if (ByRapKind(kind, row.leftRap, row.rightRap, row.centreRap) != index || !row.IsUsable()) {
            continue;
        }
        const MicroPDF417Cell& cell = row.CellAt(index);
        const int rowNumber = RapRowNumber(variant, cell);
        // The first cell to name a row wins and later ones are dropped. EstimateRowHeight relies
        // on this, as it divides by the difference of two row numbers.
        if (rowNumber == -1 || !taken.insert(rowNumber).second) {
            continue;
        }
        found.push_back({&cell, rowNumber});
    }
    return found;
}

// The result points into MicroPDF417VariantMap and is not the caller's to free. A key of two zeros
// counts as unset and gives null without a lookup, as does a key that the map lacks.
const MicroPDF417Variant* VariantOfKey(const MicroPDF417VariantKey& key) {
    if (key == MicroPDF417VariantKey{0, 0}) {
        return nullptr;
    }
    const auto found = MicroPDF417VariantMap.find(key);
    return found == MicroPDF417VariantMap.end() ? nullptr : &found->second;
}

} // namespace

bool DetectMicroPDF417Symbol(const tagBITMAP& image, const MicroPDF417RapLine& line, MicroPDF417Detection* out) {
    MicroPDF417Sampler sampler;
    sampler.image = image;
    sampler.forward = line.leadingEdge;
    IntPoint columnDirection;
    columnDirection.SetDirectionBetween(line.start, line.end);
    // A line whose ends coincide has no direction. The call then fails and the sampler keeps its
    // default row direction.
    SetRowDirection(columnDirection, line.leadingEdge, &sampler.rowDirection);

    MicroPDF417VariantTally tally;
    std::vector<std::vector<MicroPDF417RowSample>> groups;
    MicroPDF417VariantTally::Group group{0, 0};
    std::vector<MicroPDF417VariantKey> keys;
    bool weak = false;
    // Neighbouring points of the line often snap to one run start, where the rows read are those read before.
    IntPoint lastStart;
    bool lastRead = false;
    bool anyRead = false;
    for (const IntPoint& point : MicroPDF417FourConnectedLine(line.start, line.end)) {
        if (!BitmapContainsPoint(image, point)) {
            continue;
        }
        IntPoint start = point;
        sampler.SnapToRunStart(start, line.moduleWidth);
        std::vector<MicroPDF417RowSample> rows;
        // lastRead tells whether the previous start gave rows. If it did, groups.back() holds
        // exactly those rows, because each successful read is pushed before the next point is
        // tried.
        if (anyRead && start == lastStart) {
            if (!lastRead) {
                continue;
            }
            rows = groups.back();
        } else {
            anyRead = true;
            lastStart = start;
            lastRead = sampler.SampleRowsAtRunStart(start, &rows, line.moduleWidth);
            if (!lastRead) {
                continue;
            }
        }
        // Reused rows are tallied and stored again, so a run start that several neighbouring
        // points snap to votes once for each of them.
        tally.AddRows(rows);
        groups.push_back(std::move(rows));
        // The choice is tried at every third group only, and the walk ends early once it no longer
        // rests on a weak vote.
        if (groups.size() % 3 == 0 && tally.ChooseVariant(&group, &keys, &weak) && !weak) {
            break;
        }
    }
    // Decides again over all groups when the walk ended without a firm choice. With 7 groups the
    // loop tried after 3 and 6, and the seventh gets its say here.
    if ((keys.empty() || weak) && !tally.ChooseVariant(&group, &keys, &weak)) {
        return false;
    }

    MicroPDF417Detection detection;
    for (const std::vector<MicroPDF417RowSample>& rows : groups) {
        // Each group gives at most its first row that fits the chosen column count and shares a
        // variant with the keys. A group without such a row gives none, so rows can be shorter
        // than groups.
        const auto kept = std::find_if(rows.begin(), rows.end(), [&](const MicroPDF417RowSample& row) {
            return row.dataColumns == group.first && row.SharesVariant(keys);
        });
        if (kept != rows.end()) {
            detection.rows.push_back(*kept);
        }
    }
    detection.image = sampler.image;
    detection.rowDirection = sampler.rowDirection;
    detection.leadingEdge = sampler.forward;
    detection.weak = weak;
    detection.dataColumns = group.first;
    detection.rapOffset = group.second;
    // Moved only now because the row filter above still reads keys.
    detection.keys = std::move(keys);
    detection.lineStart = line.start;
    detection.lineEnd = line.end;
    *out = std::move(detection);
    return true;
}

// A count outside 1 to 4 throws whatever the table holds. A negative count cast to unsigned
// becomes huge and ends the same way.
MicroPDF417Layout GetByNumCwColumns(unsigned dataColumns) {
    for (const MicroPDF417Layout& layout : MicroPDF417LayoutTable) {
        if (dataColumns >= 1 && dataColumns <= 4 && static_cast<unsigned>(layout.dataColumnCount) == dataColumns) {
            return layout;
        }
    }
    throw std::runtime_error("GetByNumCwColumns failed");
}

bool AverageRowModuleWidth(const std::vector<MicroPDF417RowSample>& rows, double* out) {
    double sum = 0;
    int count = 0;
    for (const MicroPDF417RowSample& row : rows) {
        if (row.IsUsable()) {
            // Rows weigh equally here, however many cells each of them has.
            sum += row.AverageModuleWidth();
            ++count;
        }
    }
    if (count == 0) {
        return false;
    }
    *out = sum / count;
    return true;
}

// The caller must size widths to the number of layout elements beforehand, since that size decides
// how many positions are averaged.
bool ComputeColumnModuleWidths(const std::vector<MicroPDF417RowSample>& rows, bool leadingEdge,
                               std::vector<double>* widths) {
    if (rows.empty()) {
        return false;
    }
    std::vector<double>& w = *widths;
    const int n = static_cast<int>(w.size());
    // Entry of logical (reading) position j.
    const auto at = [&](int j) -> double& { return w[static_cast<std::size_t>(leadingEdge ? j : n - 1 - j)]; };
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        int count = 0;
        for (const MicroPDF417RowSample& row : rows) {
            // A row sampled backwards is indexed from its far end, and at() mirrors the target in
            // the same way. When row and symbol agree in direction, the average for CellAt(e)
            // therefore lands in entry e.
            const MicroPDF417Cell& cell = row.CellAt(row.forward ? i : row.CellCount() - 1 - i);
            if (IsMicroPDF417CellDecoded(cell)) {
                sum += cell.length / MicroPDF417CellModules(cell);
                ++count;
            }
        }
        // Zero marks a position that no row decoded, and the next loop looks for it.
        at(i) = count != 0 ? sum / count : 0;
    }
    // Starts at 2 because the extrapolation needs two earlier entries. Gaps at reading positions 0
    // and 1 stay 0.
    for (int j = 2; j < n; ++j) {
        if (at(j) != 0) {
            continue;
        }
        if (j + 1 < n && at(j - 1) != 0 && at(j + 1) != 0) {
            at(j) = (at(j - 1) + at(j + 1)) / 2;
        } else {
            // Extends the trend of the two entries before: 2.8 and 3.0 give 3.2. Those may have
            // been filled in themselves, as the loop runs in ascending order.
            at(j) = 2 * at(j - 1) - at(j - 2);
        }
    }
    return true;
}

// Works inwards from the outermost valid rows and compares the direction of each pair with that of
// the next pair inside it. Two successive directions that agree are averaged, so one misread end
// row does not decide the result. At least four valid rows are needed.
bool FindColumnDirection(const MicroPDF417Layout& layout, int elementIndex,
                         const std::vector<MicroPDF417RowSample>& rows, IntPoint* out) {
    const int count = static_cast<int>(rows.size());
    if (count < 2 || elementIndex < 0 || elementIndex >= static_cast<int>(layout.elementKinds.size())) {
        return false;
    }
    // Only rows whose element kinds match the whole layout count, so that elementIndex means the
    // same column in each of them.
    const auto valid = [&](int r) {
        const MicroPDF417RowSample& row = rows[static_cast<std::size_t>(r)];
        return std::equal(row.kinds.begin(), row.kinds.end(), layout.elementKinds.begin(), layout.elementKinds.end()) &&
               IsMicroPDF417CellDecoded(row.CellAt(elementIndex));
    };
    const auto point = [&](int r) { return rows[static_cast<std::size_t>(r)].CellAt(elementIndex).Start(); };
    // The first valid row in from..to (inclusive), searching up or down; -1 for none.
    const auto search = [&](int from, int to, int step) {
        for (int r = from; step > 0 ? r <= to : r >= to; r += step) {
            if (valid(r)) {
                return r;
            }
        }
        return -1;
    };
    const int lo = search(0, count - 1, 1);
    if (lo < 0) {
        return false;
    }
    const int hi = search(count - 1, lo + 1, -1);
    if (hi < 0) {
        return false;
    }
    IntPoint d1;
    d1.SetDirectionBetween(point(lo), point(hi));
    int lower = lo + 1;
    int upper = hi - 1;
    if (lower >= upper) {
        return false;
    }
    for (int round = 1;; ++round) {
        // The upper bound is left out of this search and the lower one out of the next, so the two
        // rows always differ and keep their order.
        lower = search(lower, upper - 1, 1);
        if (lower < 0) {
            return false;
        }
        upper = search(upper, lower + 1, -1);
        if (upper < 0) {
            return false;
        }
        IntPoint d2;
        d2.SetDirectionBetween(point(lower), point(upper));
        if (d1.IsNearlyParallel(d2, 5)) {
            BisectorDirection(out, d1, d2);
            return true;
        }
        // The outer pair is dropped after a disagreement. With valid rows 0 to 7, the pair 0 and 7
        // is checked against 1 and 6, then 1 and 6 against 2 and 5.
        d1 = d2;
        if (round == kFindColumnDirectionRounds) {
            out->SetDirectionBetween(rows.front().CellAt(elementIndex).Start(),
                                     rows.back().CellAt(elementIndex).Start());
            return true;
        }
        ++lower;
        --upper;
        if (lower >= upper) {
            return false;
        }
    }
}

// The quarter turn is reversed for a line on the trailing side, so that the rows still run from
// the line into the symbol. A zero direction fails and leaves out unchanged.
bool SetRowDirection(const IntPoint& columnDirection, bool leadingEdge, IntPoint* out) {
    if (!columnDirection.IsNonZero()) {
        return false;
    }
    out->SetRotated90(columnDirection);
    if (!leadingEdge) {
        out->Negate();
    }
    return true;
}

bool EstimateRapColumnEnds(const MicroPDF417VariantKey& key, int rapKind, const MicroPDF417Layout& layout,
                           const IntPoint& columnDirection, const std::vector<MicroPDF417RowSample>& rows,
                           IntPoint* firstEnd, double moduleWidth, double rowHeight, IntPoint* lastEnd,
                           double maxLineLength) {
    // An infinite or NaN measure is turned away before it can reach the integer coordinates below.
    if (!IsRapHitKind(rapKind) || rows.size() <= 2 || !std::isfinite(rowHeight) || !std::isfinite(moduleWidth)) {
        return false;
    }
    const MicroPDF417Variant* variant = VariantOfKey(key);
    const int index = ByRapKind(rapKind, layout.leftRapIndex, layout.rightRapIndex, layout.centreRapIndex);
    // A layout without a centre column has no such element.
    if (variant == nullptr || index < 0) {
        return false;
    }
    IntPoint back;
    back.SetNegated(columnDirection);
    // Summed in 64 bits, since int coordinates added over many rows could overflow an int.
    std::int64_t firstX = 0;
    std::int64_t firstY = 0;
    std::int64_t lastX = 0;
    std::int64_t lastY = 0;
    const std::vector<RapOfKnownRow> raps = RapsOfKnownRows(*variant, rapKind, index, rows);
    for (const RapOfKnownRow& rap : raps) {
        const IntPoint start = rap.cell->Start();
        // Each cell predicts both ends by itself. With row height 6, module width 3 and 11 rows, a
        // cell of row 3 reaches back 2 * 6 + 3 = 15 pixels and forward 9 * 6 + 3 = 57.
        const IntPoint first = PointAlong(start, back, (rap.rowNumber - 1) * rowHeight + moduleWidth);
        const IntPoint last =
            PointAlong(start, columnDirection, (variant->rows - rap.rowNumber + 1) * rowHeight + moduleWidth);
        firstX += first.x;
        firstY += first.y;
        lastX += last.x;
        lastY += last.y;
    }
    if (raps.empty()) {
        return false;
    }
    const auto count = static_cast<std::int64_t>(raps.size());
    const IntPoint first(static_cast<int>(firstX / count), static_cast<int>(firstY / count));
    const IntPoint last(static_cast<int>(lastX / count), static_cast<int>(lastY / count));
    // Written as a negated comparison so that a NaN also fails.
    if (!(PointDistance(first, last) <= maxLineLength)) {
        return false;
    }
    *firstEnd = first;
    *lastEnd = last;
    return true;
}

bool EstimateRowHeight(const MicroPDF417VariantKey& key, const MicroPDF417Layout& layout,
                       const std::vector<MicroPDF417RowSample>& rows, double* rowHeight) {
    const MicroPDF417Variant* variant = VariantOfKey(key);
    if (variant == nullptr || rows.size() <= 2 || layout.elementKinds.empty()) {
        return false;
    }
    double sum = 0;
    int pairs = 0;
    for (std::size_t e = 0; e < layout.elementKinds.size(); ++e) {
        const int kind = layout.elementKinds[e];
        if (!IsRapHitKind(kind)) {
            continue;
        }
        const std::vector<RapOfKnownRow> raps = RapsOfKnownRows(*variant, kind, static_cast<int>(e), rows);
        // Pairs are formed within one RAP column only, because the distance between two columns
        // says nothing about the row height.
        for (std::size_t i = 1; i < raps.size(); ++i) {
            // Dividing by the row gap lets rows be missing in between: rows 4 and 7 lying 18
            // pixels apart give 6 per row.
            sum += PointDistance(raps[i - 1].cell->Start(), raps[i].cell->Start()) /
                   std::abs(raps[i].rowNumber - raps[i - 1].rowNumber);
            ++pairs;
        }
    }
    if (pairs <= 2) {
        return false;
    }
    *rowHeight = sum / pairs;
    return true;
}

bool ComputeSymbolCorners(const tagBITMAP& image, const MicroPDF417Layout& layout, const IntPoint& rowDirection,
                          bool leadingEdge, IntPoint lineStart, IntPoint lineEnd, double moduleWidth, IntPoint edges[4],
                          IntPoint corners[4]) {
    if (moduleWidth == 0 || !rowDirection.IsNonZero() || lineStart == lineEnd) {
        return false;
    }
    // Counts modules, 10 for a RAP and 17 for a data column. Two RAPs around one data column make
    // 37, and the closing bar added below makes 38.
    int width = 0;
    for (int kind : layout.elementKinds) {
        width += IsRapHitKind(kind) ? 10 : 17;
    }
    IntPoint u = rowDirection;
    IntPoint a = lineStart;
    IntPoint b = lineEnd;
    // Here the line lies on the right side and rowDirection leads leftwards. The ends are carried
    // across to the left side and u is turned round, so the code below is the same for both cases.
    if (!leadingEdge) {
        u.Negate();
        a = PointAlong(lineStart, rowDirection, width * moduleWidth);
        b = PointAlong(lineEnd, rowDirection, width * moduleWidth);
    }
    const IntPoint a2 = PointAlong(a, u, (width + 1) * moduleWidth);
    const IntPoint b2 = PointAlong(b, u, (width + 1) * moduleWidth);
    edges[0] = b;
    edges[1] = a;
    edges[2] = a2;
    edges[3] = b2;
    corners[0] = PointAlong(b, u, -moduleWidth);
    corners[1] = PointAlong(a, u, -moduleWidth);
    corners[2] = PointAlong(a2, u, moduleWidth);
    corners[3] = PointAlong(b2, u, moduleWidth);
    for (int i = 0; i < 4; ++i) {
        // The inner max keeps the upper bound at 0 or more for an empty image, as std::clamp needs
        // bounds in order.
        corners[i].x = std::clamp(corners[i].x, 0, std::max(image.bmWidth - 1, 0));
        corners[i].y = std::clamp(corners[i].y, 0, std::max(image.bmHeight - 1, 0));
    }
    return true;
}

// Needs one to three candidate variants and at least three rows. A false return from the variant
// lookup leaves the symbol partly filled, so the caller must not go on with it.
bool MicroPDF417Symbol::InitFromDetection(const MicroPDF417Detection& detection, MicroPDF417Symbol& symbol) {
    if (detection.keys.empty() || detection.keys.size() > 3 || detection.rows.size() <= 2) {
        return false;
    }
    symbol.detection = detection;
    symbol.dataColumns = detection.dataColumns;
    symbol.rapOffset = detection.rapOffset;
    symbol.layout = GetByNumCwColumns(static_cast<unsigned>(symbol.dataColumns));
    symbol.sampler.image = detection.image;
    symbol.sampler.rowDirection = detection.rowDirection;
    symbol.sampler.forward = detection.leadingEdge;
    symbol.lineStart = detection.lineStart;
    symbol.lineEnd = detection.lineEnd;
    // Sized here because ComputeColumnModuleWidths takes the element count from the vector.
    symbol.columnModuleWidths.resize(symbol.layout.elementKinds.size(), 0.0);
    symbol.AddRows(detection.rows);
    // Cleared after AddRows, so that whatever the call records there is gone before Scan hands
    // rowKeys to the sampler.
    symbol.rowKeys.clear();
    if (detection.keys.size() == 1 && !FindMicroPDF417Variant(detection.keys.front(), &symbol.variant)) {
        return false;
    }
    AverageRowModuleWidth(symbol.rows, &symbol.moduleWidth);
    // A first guess of two modules per row, which holds until EstimateRowHeight succeeds in Scan.
    symbol.rowHeight = 2 * symbol.moduleWidth;
    // With several candidates left, the corners wait until Scan has settled the variant.
    if (symbol.IsVariantKnown()) {
        ComputeSymbolCorners(symbol.sampler.image, symbol.layout, symbol.sampler.rowDirection, symbol.sampler.forward,
                             symbol.lineStart, symbol.lineEnd, symbol.moduleWidth, symbol.edgePoints, symbol.corners);
    }
    ComputeColumnModuleWidths(symbol.rows, symbol.sampler.forward, &symbol.columnModuleWidths);
    return true;
}

// Runs its work once: after a success further calls return true at once. A failure leaves scanned
// false, and the samples gathered until then stay in the symbol.
bool MicroPDF417Symbol::Scan() {
    if (scanned) {
        return true;
    }
    if ((dataColumns == 0 && rapOffset == 0) || (!lineStart.IsNonZero() && !lineEnd.IsNonZero())) {
        return false;
    }
    const bool leading = sampler.forward;
    // Reads lineStart, lineEnd and the widths at the time of each call, so later calls follow the
    // refined line. The samples add to those already held.
    const auto sampleAlongLine = [this](const std::vector<MicroPDF417VariantKey>& keys) {
        std::vector<MicroPDF417RowSample> found;
        std::vector<MicroPDF417LooseSample> loose;
        sampler.SampleRowsAlongLine(lineStart, lineEnd, layout, keys, columnModuleWidths, rowKeys, &found,
                                    &looseSampleKeys, &loose);
        AddRows(found);
        AddLooseSamples(loose);
    };
    sampleAlongLine(IsVariantKnown() ? std::vector<MicroPDF417VariantKey>{{variant.dataColumns, variant.rows}}
                                     : detection.keys);
    // The tally is rebuilt from all rows held, and exactly one variant must remain, since the row
    // count is needed for the line ends.
    if (!IsVariantKnown()) {
        MicroPDF417VariantTally tally;
        tally.AddRows(rows);
        MicroPDF417VariantTally::Group group;
        std::vector<MicroPDF417VariantKey> keys;
        bool weak = false;
        if (!tally.ChooseVariant(&group, &keys, &weak) || keys.size() != 1) {
            return false;
        }
        FindMicroPDF417Variant(keys.front(), &variant);
    }
    AverageRowModuleWidth(rows, &moduleWidth);
    ComputeColumnModuleWidths(rows, leading, &columnModuleWidths);

    const MicroPDF417VariantKey key{variant.dataColumns, variant.rows};
    // The line runs along the RAP column that the scan meets first, left when leading and right
    // otherwise, so the column direction is measured there.
    const int reference = leading ? layout.leftRapIndex : layout.rightRapIndex;
    const int rapKind = leading ? kMicroPDF417LeftRap : kMicroPDF417RightRap;
    // No walk along the column may be longer than the image is wide and high.
    const double longestLine = static_cast<double>(sampler.image.bmWidth) + sampler.image.bmHeight;
    // If no direction is found, columnDirection keeps its former value, and while that is zero the
    // sampler keeps the row direction from detection.
    const auto measureColumn = [&] {
        FindColumnDirection(layout, reference, rows, &columnDirection);
        SetRowDirection(columnDirection, leading, &sampler.rowDirection);
    };
    measureColumn();
    // These first ends rest on the row height set up by InitFromDetection, as the measured one
    // follows only afterwards.
    EstimateRapColumnEnds(key, rapKind, layout, columnDirection, rows, &lineStart, moduleWidth, rowHeight, &lineEnd,
                          longestLine);
    EstimateRowHeight(key, layout, rows, &rowHeight);
    // Both passes walk the line between the new ends and share rowKeys and looseSampleKeys.
    for (int pass = 0; pass < 2; ++pass) {
        sampleAlongLine({key});
    }
    measureColumn();
    // The height now comes before the ends, so the final ends and the corners use the value
    // measured from all rows.
    EstimateRowHeight(key, layout, rows, &rowHeight);
    EstimateRapColumnEnds(key, rapKind, layout, columnDirection, rows, &lineStart, moduleWidth, rowHeight, &lineEnd,
                          longestLine);
    ComputeSymbolCorners(sampler.image, layout, sampler.rowDirection, leading, lineStart, lineEnd, moduleWidth,
                         edgePoints, corners);
    scanned = true;
    return true;
}

} // namespace Solvaren
