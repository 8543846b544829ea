/*
 * Turns the two alternating sides of a located symbol into position lists and size hypotheses.
 * Parallel scan lines are traced along each side, lines with agreeing change counts are averaged,
 * and the averages go to the reader's hypotheses memo; the first hypothesis sets the positions and
 * module sizes. Without one, the corner between the two sides is moved and the reading tried
 * again, then everything is repeated with both sides matched jointly against the size table. Two
 * memos save repeated work, one for single traces and one for whole readings; both answer for one
 * image only and must be cleared before another. Results, line buffers and memos live in the
 * reader.
 */
#include "readers/datamatrix/DataMatrixTimingSides.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixSizeHypotheses.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <utility>

namespace {

int CountLines(const DataMatrixScanLines& lines, int count) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [count](const DataMatrixScanLine& line) {
        return static_cast<int>(line.size()) == count;
    }));
}

bool InsideImage(const tagBITMAP& image, const IntPoint& p) {
    return p.x >= 0 && p.x < image.bmWidth && p.y >= 0 && p.y < image.bmHeight;
}

// Enough for some ten thousand traces of the largest symbol.
constexpr std::size_t kTraceMemoBytes = std::size_t{8} << 20;
// Enough for some thousands of readings of the largest symbol.
constexpr std::size_t kTimingMemoBytes = std::size_t{4} << 20;

} // namespace

std::size_t DataMatrixTraceMemo::KeyHash::operator()(const Key& key) const noexcept {
    // Going through uint32_t keeps a negative y from spreading its sign bits over the half that
    // holds x.
    std::uint64_t h =
        std::uint64_t{static_cast<std::uint32_t>(key.start.x)} << 32 | static_cast<std::uint32_t>(key.start.y);
    for (const std::uint64_t part : {std::uint64_t{static_cast<std::uint32_t>(key.direction.x)} << 32 |
                                         static_cast<std::uint32_t>(key.direction.y),
                                     key.length, key.width}) {
        h = (h ^ part) * 0x9E3779B97F4A7C15ull;
        // Multiplying carries differences only towards the higher bits; the shift brings them back
        // down, where bucket selection may need them.
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
}

int DataMatrixTraceMemo::Trace(const tagBITMAP& image, IntPoint start, IntPoint& direction, std::vector<double>* out,
                               double length, double width) {
    // Without an output list there are no changes to remember, so the trace goes straight to the
    // image.
    if (out == nullptr) {
        return BitmapTraceEdge(image, start, direction, true, out, length, width);
    }
    // Built before tracing, because direction is overwritten by the trace and the key has to hold
    // the value asked for.
    const Key key{start, direction, std::bit_cast<std::uint64_t>(length), std::bit_cast<std::uint64_t>(width)};
    if (const auto known = m_answers->find(key); known != m_answers->end()) {
        // A hit has to leave both outputs as the trace would: the change list and the resulting
        // direction.
        out->assign(known->second.changes.begin(), known->second.changes.end());
        direction = known->second.direction;
        return known->second.count;
    }
    const int count = BitmapTraceEdge(image, start, direction, true, out, length, width);
    // Counts keys, answers and changes, not the map's own nodes and buckets, so the limit is
    // approximate.
    const std::size_t bytes = sizeof(Key) + sizeof(Answer) + out->size() * sizeof(double);
    if (m_bytes + bytes <= kTraceMemoBytes) {
        m_bytes += bytes;
        // The list is given the map's allocator explicitly; otherwise its storage would come from
        // the default resource instead of the memo's memory.
        m_answers->emplace(key, Answer{count, direction,
                                       std::pmr::vector<double>(out->begin(), out->end(), m_answers->get_allocator())});
    }
    return count;
}

void DataMatrixTraceMemo::Clear(bool pageSized) {
    m_answers->clear();
    m_bytes = 0;
    // Should the memory not be had, the memo stays empty in the old one.
    std::unique_ptr<Solvaren::ReadMemory> memory = pageSized ? std::make_unique<Solvaren::ReadMemory>(true) : nullptr;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> chunks =
        pageSized ? nullptr : std::make_unique<std::pmr::monotonic_buffer_resource>();
    // Replacing the map destroys the old one while its memory is still owned by m_memory or
    // m_chunks. Moving the new owners in before this would free that memory under a live map.
    m_answers.emplace(memory ? memory->Resource() : chunks.get());
    m_memory = std::move(memory);
    m_chunks = std::move(chunks);
}

std::size_t DataMatrixTimingMemo::KeyHash::operator()(const Key& key) const noexcept {
    std::uint64_t h = static_cast<std::uint32_t>(key.I);
    const auto mix = [&h](std::uint64_t part) {
        h = (h ^ part) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    const auto point = [](IntPoint p) {
        return std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32 | static_cast<std::uint32_t>(p.y);
    };
    for (const IntPoint& p : key.corners) {
        mix(point(p));
    }
    for (const std::uint64_t length : key.lengths) {
        mix(length);
    }
    mix(point(key.right));
    mix(point(key.down));
    return static_cast<std::size_t>(h);
}

bool DataMatrixTimingMemo::Read(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate* candidate,
                                IntPoint& c0, IntPoint& c1, IntPoint& c2, double Lb, double La, IntPoint& c3, double& m,
                                double& h, int I, const IntPoint& right, const IntPoint& down) {
    // Taken before the reading, since c1, m and h are references that the reading may change; the
    // answer stores their final values.
    const Key key{{c0, c1, c2, c3},
                  {std::bit_cast<std::uint64_t>(Lb), std::bit_cast<std::uint64_t>(La), std::bit_cast<std::uint64_t>(m),
                   std::bit_cast<std::uint64_t>(h)},
                  I,
                  right,
                  down};
    if (const auto known = m_answers.find(key); known != m_answers.end()) {
        const Answer& answer = known->second;
        // A hit restores what the reading would have left in the arguments and the reader's result
        // lists. The reader's scan line buffers are not refilled.
        c0 = answer.corners[0];
        c1 = answer.corners[1];
        c2 = answer.corners[2];
        c3 = answer.corners[3];
        m = answer.m;
        h = answer.h;
        reader.columnPositions = answer.columnPositions;
        reader.rowPositions = answer.rowPositions;
        reader.timingHypotheses = answer.hypotheses;
        TakeTestedSize(candidate, answer.size);
        return answer.found;
    }
    // The sizes are tested on a candidate of its own, so that the answer tells whether one was found. A reading
    // that makes no hypotheses leaves the reader's last ones: it is not remembered.
    DataMatrixCandidate tested;
    const std::size_t readings = reader.timingReadings.Calls();
    const bool found = ReadTimingSides(reader, image, &tested, c0, c1, c2, Lb, La, c3, m, h, I, right, down, false);
    TakeTestedSize(candidate, tested.symbolTableRow);
    // Each attempt that passes the corner check calls Make, so an unchanged count means the very
    // first check failed, for instance with c0 outside the image.
    if (reader.timingReadings.Calls() == readings) {
        return found;
    }
    Answer answer{found,
                  {c0, c1, c2, c3},
                  m,
                  h,
                  reader.columnPositions,
                  reader.rowPositions,
                  reader.timingHypotheses,
                  tested.symbolTableRow};
    std::size_t bytes =
        sizeof(Key) + sizeof(Answer) + (answer.columnPositions.size() + answer.rowPositions.size()) * sizeof(double);
    for (const DataMatrixTimingHypothesis& hypothesis : answer.hypotheses) {
        bytes +=
            sizeof(hypothesis) + (hypothesis.columnPositions.size() + hypothesis.rowPositions.size()) * sizeof(double);
    }
    // A reading that no longer fits is still returned to the caller; it is just not stored, and a
    // later smaller one may still be.
    if (m_bytes + bytes <= kTimingMemoBytes) {
        m_bytes += bytes;
        m_answers.emplace(key, std::move(answer));
    }
    return found;
}

void DataMatrixTimingMemo::Clear() {
    m_answers.clear();
    m_bytes = 0;
}

void ScanTimingSide(const tagBITMAP& image, DataMatrixScanLines& lines, IntPoint start, IntPoint along, IntPoint across,
                    int, double length, double moduleSize, int count, DataMatrixTraceMemo& traces) {
    // Every line is written over whole, so the lines of an earlier scan lend their storage.
    lines.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        DataMatrixScanLine& line = lines[static_cast<std::size_t>(k)];
        IntPoint p;
        PointAlongVector(&p, start, across, k);
        // Each line gets a fresh copy, because a trace may alter the direction it is given and the
        // next line has to start with the side's own.
        IntPoint direction = along;
        // A failed trace leaves an empty line rather than removing it, so line k keeps its place
        // and the counts by length pass over it.
        if (traces.Trace(image, p, direction, &line, length, moduleSize) < 1) {
            line.clear();
        }
    }
}

double MeanInnerRunLength(const DataMatrixScanLines& lines) {
    // The first and last lines are left out, so four lines are the fewest that leave the two inner
    // ones needed below.
    if (lines.size() < 4) {
        return -1;
    }
    std::vector<double> runs;
    // Sized once: every counted line's runs.
    std::size_t size = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        size += lines[i].size() < 8 ? 0 : lines[i].size() - 1;
    }
    runs.reserve(size);
    int counted = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const DataMatrixScanLine& line = lines[i];
        if (line.size() < 8) {
            continue;
        }
        for (std::size_t k = 1; k < line.size(); ++k) {
            runs.push_back(line[k] - line[k - 1]);
        }
        ++counted;
    }
    // Two lines of 8 changes give only 14 runs and no estimate; two of 9 give 16, of which the
    // sorted entries 4 to 11 are averaged.
    if (counted < 2 || runs.size() < 16) {
        return -1;
    }
    return MeanOfMiddleHalf(std::move(runs));
}

bool ShouldAdoptModuleSize(double current, double estimate) {
    // Module sizes of 7 pixels or less are never re-estimated.
    if (current == 0 || estimate <= 7) {
        return false;
    }
    const double r = (estimate - current) / current;
    // Accepts a clear increase or a modest decrease. With current 10, an estimate of 13 (r = 0.3)
    // or 8 (r = -0.2) is adopted, while 11 (0.1) and 7.2 (-0.28) are not.
    return r > 0.25 || (r > -0.25 && r < 0);
}

double ModalRunLength(const DataMatrixScanLines& lines) {
    std::vector<int> runs;
    // Sized once: the runs of the lines up to the first with fewer than two entries.
    std::size_t size = 0;
    for (const DataMatrixScanLine& line : lines) {
        if (line.size() < 2) {
            break;
        }
        size += line.size() - 1;
    }
    runs.reserve(size);
    for (const DataMatrixScanLine& line : lines) {
        // The first short line ends the collection, so an empty first line gives no runs and the
        // result -1. The sizing loop above has to stop at the same line.
        if (line.size() < 2) {
            break;
        }
        for (std::size_t k = 1; k < line.size(); ++k) {
            runs.push_back(Solvaren::TruncToInt(line[k] - line[k - 1]));
        }
    }
    return FrequentRunLength(std::move(runs));
}

int FrequentRunLengthSorted(std::vector<int> runs) {
    if (runs.empty()) {
        return -1;
    }
    std::sort(runs.begin(), runs.end());
    int best = runs[0];
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i;
        while (j < runs.size() && runs[j] == runs[i]) {
            ++j;
        }
        // Groups come in ascending order and only a larger one replaces the best, so 4 4 4 5 5 5
        // gives 4.
        if (j - i > bestCount) {
            best = runs[i];
            bestCount = j - i;
        }
        i = j;
    }
    // Only the winner is tested: with 0 0 0 0 5 5 5 the best is 0, and the answer is -1 although 5
    // occurs three times.
    return best > 0 && bestCount >= 3 ? best : -1;
}

int FrequentRunLength(std::vector<int> runs) {
    if (runs.empty()) {
        return -1;
    }
    // Run lengths near one module size span a few values: counted by value, smallest first, they give the same
    // answer as the sorted groups without the sort.
    constexpr int kCountedSpan = 256;
    const auto [leastAt, greatestAt] = std::minmax_element(runs.begin(), runs.end());
    const int least = *leastAt;
    // Subtracting in 64 bits keeps widely separated values from overflowing int. A span of 256 or
    // more would not fit the array and goes to the sorting version.
    if (int64_t{*greatestAt} - least >= kCountedSpan) {
        return FrequentRunLengthSorted(std::move(runs));
    }
    const int span = *greatestAt - least + 1;
    std::array<int, kCountedSpan> counts;
    // Only the first span entries are cleared, and only those are read. Runs 4 5 5 5 6 give least
    // 4, span 3 and counts 1 3 1, hence 5.
    std::fill_n(counts.begin(), span, 0);
    for (const int run : runs) {
        ++counts[static_cast<std::size_t>(run - least)];
    }
    int best = least;
    int bestCount = 0;
    for (int v = 0; v < span; ++v) {
        if (counts[static_cast<std::size_t>(v)] > bestCount) {
            best = least + v;
            bestCount = counts[static_cast<std::size_t>(v)];
        }
    }
    return best > 0 && bestCount >= 3 ? best : -1;
}

int PositionsFromCommonCount(const DataMatrixScanLines& lines, std::vector<double>& out) {
    std::map<int, int> counts;
    for (const DataMatrixScanLine& line : lines) {
        const int n = static_cast<int>(line.size());
        // 144 is the longest side in the size table, and 7 is one less than its shortest, 8.
        if (n >= 7 && n <= 144) {
            ++counts[n];
        }
    }
    if (counts.empty()) {
        return 0;
    }
    int chosen = 0;
    int occurrences = 0;
    for (const auto& [count, linesWith] : counts) {
        // The map is in ascending order, so >= lets the larger count win a tie: two lines of 20
        // and two of 22 choose 22.
        if (linesWith >= occurrences) {
            chosen = count;
            occurrences = linesWith;
        }
    }
    if (occurrences == 1) {
        chosen = counts.rbegin()->first;
    }
    AverageTimingLines(chosen, lines, out);
    return chosen;
}

void AverageTimingLines(int count, const DataMatrixScanLines& lines, std::vector<double>& out) {
    out.assign(static_cast<std::size_t>(std::max(count, 0)), 0.0);
    // Counted beforehand so that the last matching line is known when the loop reaches it.
    const int k = CountLines(lines, count);
    int index = 0;
    int used = 0;
    for (const DataMatrixScanLine& line : lines) {
        if (static_cast<int>(line.size()) != count) {
            continue;
        }
        // First and last are meant among the matching lines, not among all lines. Of three only
        // the middle one is used, of four the middle two, and of one or two all.
        const bool outer = k >= 3 && (index == 0 || index == k - 1);
        ++index;
        if (outer) {
            continue;
        }
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] += line[i];
        }
        ++used;
    }
    // With no matching line the list stays at count zeros, and nothing is divided by zero.
    if (used > 0) {
        for (double& value : out) {
            value /= used;
        }
    }
}

void PositionsFromSymbolSizes(const DataMatrixScanLines& columnLines, std::vector<double>& columnsOut,
                              const DataMatrixScanLines& rowLines, std::vector<double>& rowsOut) {
    const DataMatrixSymbolTableRow* best = nullptr;
    int bestLines = 0;
    for (std::size_t i = 1; i < DataMatrixSymbolTable.size(); ++i) {
        const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[i];
        const int nr = CountLines(rowLines, row[kSymbolRows]);
        const int nc = CountLines(columnLines, row[kSymbolColumns]);
        // Both sides must support the size; the strict comparison keeps the earlier table row on a
        // tie. Two row lines of 12 with one column line of 12 and three of 26 score 3 for 12 x 12
        // and 5 for 12 x 26, which wins.
        if (nr > 0 && nc > 0 && nr + nc > bestLines) {
            best = &row;
            bestLines = nr + nc;
        }
    }
    if (best != nullptr) {
        AverageTimingLines((*best)[kSymbolColumns], columnLines, columnsOut);
        AverageTimingLines((*best)[kSymbolRows], rowLines, rowsOut);
    }
}

bool ReadTimingSides(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate* candidate, IntPoint& c0,
                     IntPoint& c1, IntPoint& c2, double Lb, double La, IntPoint& c3, double& m, double& h, int I,
                     const IntPoint& right, const IntPoint& down, bool jointSizes) {
    // Kept for the joint pass at the end, which has to start from the same corners and module
    // sizes as this one.
    const IntPoint entry[4] = {c0, c1, c2, c3};
    const double entryM = m;
    const double entryH = h;
    const int W = image.bmWidth;
    const int H = image.bmHeight;
    reader.columnPositions.clear();
    reader.rowPositions.clear();
    // These corners may lie on x = W or y = H, one past the last pixel, whereas c0 has to be a
    // pixel of the image.
    auto withinCorners = [&](const IntPoint& p) { return p.x >= 0 && p.x <= W && p.y >= 0 && p.y <= H; };
    for (int attempt = 0; attempt < 6; ++attempt) {
        // Each attempt starts again from the entry module sizes; only the moved c1 carries over
        // from the one before.
        m = entryM;
        h = entryH;
        if (!InsideImage(image, c0) || !withinCorners(c1) || !withinCorners(c2) || !withinCorners(c3)) {
            return false;
        }
        IntPoint a;
        a.SetDirectionBetween(c0, c1);
        IntPoint b;
        b.SetDirectionBetween(c1, c2);
        IntPoint minusA = a;
        minusA.Negate();
        IntPoint minusB = b;
        minusB.Negate();
        // About one scan line per pixel of the larger module size, at most 7: sizes of 3.6 and 3.2
        // give 4 lines.
        const int n = std::min(7, Solvaren::TruncToInt(std::max(m, h) + 0.5));
        const double top = PointDistance(c0, c1);
        const double side = PointDistance(c2, c1);
        DataMatrixScanLines& columnLines = reader.timingColumnLines;
        DataMatrixScanLines& rowLines = reader.timingRowLines;
        // Column lines run from c0 towards c1 and step towards the symbol's inside along b. The
        // row lines below start at c2, run towards c1 and step inside along minusA.
        ScanTimingSide(image, columnLines, c0, a, b, I, Lb, m, n, reader.edgeTraces);
        double s = MeanInnerRunLength(columnLines);
        if (s > 0 && ShouldAdoptModuleSize(m, s)) {
            m = s;
            // Traces depend on the module size, so the lines are taken again with the new one;
            // their number n stays the same.
            ScanTimingSide(image, columnLines, c0, a, b, I, Lb, m, n, reader.edgeTraces);
        }
        ScanTimingSide(image, rowLines, c2, minusB, minusA, I, La, h, n, reader.edgeTraces);
        s = MeanInnerRunLength(rowLines);
        if (s > 0 && ShouldAdoptModuleSize(h, s)) {
            h = s;
            ScanTimingSide(image, rowLines, c2, minusB, minusA, I, La, h, n, reader.edgeTraces);
        }
        std::vector<double> columns;
        std::vector<double> rows;
        // The joint pass takes both counts from one table row, while the other lets each side
        // choose its own most common count.
        if (jointSizes) {
            PositionsFromSymbolSizes(columnLines, columns, rowLines, rows);
        } else {
            PositionsFromCommonCount(columnLines, columns);
            PositionsFromCommonCount(rowLines, rows);
        }
        reader.timingReadings.Make(reader.timingHypotheses, columns, rows, m, h, top, side, candidate);
        if (reader.timingHypotheses.empty()) {
            const double J = ModalRunLength(columnLines);
            const double K = ModalRunLength(rowLines);
            // A second guess at the number of lines, from the most frequent run lengths. Runs of 5
            // and 4 give 5 lines; when both sides return -1 it becomes 0 and the scans yield no
            // lines.
            const int n2 = std::min(7, Solvaren::TruncToInt(std::max(J, K) + 0.5));
            // The same number of lines would only repeat the same scans.
            if (n2 != n) {
                ScanTimingSide(image, columnLines, c0, a, b, I, Lb, m, n2, reader.edgeTraces);
                ScanTimingSide(image, rowLines, c2, minusB, minusA, I, La, h, n2, reader.edgeTraces);
                columns.clear();
                rows.clear();
                PositionsFromCommonCount(columnLines, columns);
                PositionsFromCommonCount(rowLines, rows);
                std::vector<DataMatrixTimingHypothesis> separate;
                reader.timingReadings.Make(separate, columns, rows, m, h, top, side, candidate);
                if (!separate.empty()) {
                    reader.timingHypotheses = std::move(separate);
                }
            }
        }
        // The first hypothesis supplies the positions and replaces m and h; the others remain in
        // the reader's list.
        if (!reader.timingHypotheses.empty()) {
            const DataMatrixTimingHypothesis& first = reader.timingHypotheses.front();
            reader.columnPositions = first.columnPositions;
            reader.rowPositions = first.rowPositions;
            m = first.moduleWidth;
            h = first.moduleHeight;
            return true;
        }
        // Another corner c1 for the next attempt: alternately lower along the first side's far edge and
        // further in along the second.
        PointAlongVector(&c1, c0, right, Lb);
        if (attempt % 2 == 0) {
            // Attempts 0, 2 and 4 move down by h / 2, h and 3h / 2; with h = 8 that is 4, 8 and 12
            // pixels.
            PointAlongVector(&c1, c1, down, (attempt + 2) * h / 4);
            // Leaving here, or at the other checks inside the loop, ends the whole reading without
            // the joint pass.
            if (!InsideImage(image, c1) || !BitmapSeekRunStart(image, c1, right, false)) {
                return false;
            }
            c1 = c1.OffsetAlong(right, Solvaren::TruncToInt64(m - 1));
        }
        IntPoint e;
        PointAlongVector(&e, c2, down, -La);
        if (attempt % 2 == 1) {
            // Attempts 1, 3 and 5 move back against right by m / 2, m and 3m / 2, the counterpart
            // of the downward steps.
            PointAlongVector(&e, e, right, -(attempt + 1) * m / 4);
            if (!InsideImage(image, e) || !BitmapSeekRunStart(image, e, down, true)) {
                return false;
            }
            e = e.OffsetAlong(down, Solvaren::TruncToInt64(1 - h));
        }
        // The new corner is where the line through e along right meets the line through c1 along
        // down, so each attempt searches for one of the two lines and derives the other from a
        // side length.
        LineIntersection(&c1, e, right, c1, down);
    }
    // The joint pass ends here, so the call below nests only once and a reading makes twelve
    // attempts at most.
    if (jointSizes) {
        return false;
    }
    // The attempts have moved c1 and may have changed m and h; the joint pass must not start from
    // those leftovers.
    c0 = entry[0];
    c1 = entry[1];
    c2 = entry[2];
    c3 = entry[3];
    m = entryM;
    h = entryH;
    return ReadTimingSides(reader, image, candidate, c0, c1, c2, Lb, La, c3, m, h, I, right, down, true);
}
