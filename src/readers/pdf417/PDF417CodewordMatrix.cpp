/*
 * Settles one value for each data cell of a located symbol, then corrects and decodes the matrix.
 * ReadPDF417CodewordMatrix runs two passes: candidate reads go through AssignPDF417ClusterWinners,
 * which places them in rows, and ChoosePDF417Codewords, which turns the placed entries into values
 * and confidences. Cells still unread become erasures for CorrectAndDecodePDF417.
 * ReadPDF417ByColumns then reads the same frame independently, and its result wins only with a
 * higher confidence. Values, row shifts, candidate lists and confidences share the index row *
 * columns + column, and frame.rows changes between the attempts, so their order matters.
 */
#include "readers/pdf417/PDF417CodewordMatrix.h"

#include "core/BitmapWalk.h"
#include "core/EccConfidence.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "readers/pdf417/PDF417GridFit.h"
#include "readers/pdf417/PDF417MeasuringTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <span>
#include <utility>

namespace Solvaren {
namespace {

// Marks a cell without a value. The candidate reading skips cells that hold something else, so a
// cell settled in the first pass is not read again in the second.
constexpr int32_t kUnread = 1023;
// The value an unread codeword takes into the correction.
constexpr int32_t kErasureValue = 128;

// The index is signed and 64 bits wide because a row estimate can go below zero; it is tested for
// that before the cast to size_t.
bool InMatrix(int64_t idx, size_t size) noexcept {
    return idx >= 0 && idx < static_cast<int64_t>(size);
}

int FloorMod3(int value) noexcept {
    // The remainder takes the sign of the dividend in C++, so -1 % 3 is -1 and needs the 3 added
    // to become 2.
    const int m = value % 3;
    return m < 0 ? m + 3 : m;
}

// Reads of one entry: how often, and the best (or, for the choice, the least) quality.
struct EntryTally {
    int reads = 0;
    int32_t quality = 0;
};

// The more-read entry, then the better quality; ties keep the earlier entry in the map's order.
template <class Map> typename Map::const_iterator MostRead(const Map& tallies) {
    auto best = tallies.end();
    for (auto it = tallies.begin(); it != tallies.end(); ++it) {
        // The first test takes the first entry without dereferencing end(). An empty map returns
        // end(), so both callers make sure that there is at least one tally.
        if (best == tallies.end() || it->second.reads > best->second.reads ||
            (it->second.reads == best->second.reads && it->second.quality > best->second.quality)) {
            best = it;
        }
    }
    return best;
}

IntPoint Truncated(double x, double y) noexcept {
    return {TruncToInt(x), TruncToInt(y)};
}

// For non-negative coordinates this is the nearest pixel: 7.6 becomes 8.1 and then 8.
IntPoint RoundedPlusHalf(double x, double y) noexcept {
    return {TruncToInt(x + 0.5), TruncToInt(y + 0.5)};
}

double FrameWidth(const PDF417SymbolFrame& frame) noexcept {
    // The mean of the top and bottom edges, so that a symbol wider at one end still gives a
    // middling module width.
    return (PointDistance(frame.topLeft, frame.topRight) + PointDistance(frame.bottomRight, frame.bottomLeft)) * 0.5;
}

// What the second read may replace: the decoded part of the record.
void ClearDecoded(PDF417DecodeResult* result) {
    // These three are saved first because assigning a fresh record wipes them, and the column read
    // does not set them itself.
    const std::array<IntPoint, 4> corners = result->corners;
    const float skew = result->skew;
    const int32_t status = result->readerStatus;
    *result = PDF417DecodeResult{};
    result->corners = corners;
    result->skew = skew;
    result->readerStatus = status;
}

} // namespace

ReadPDF417CodewordConfidence::ReadPDF417CodewordConfidence(int count)
    : m_items(static_cast<size_t>(std::max(count, 0))) {}

void ReadPDF417CodewordConfidence::SetItem(int index, int confidence, const int32_t& entry) {
    if (CodewordConfidenceItem* item = GetItem(index)) {
        *item = {index, confidence, entry};
    }
}

CodewordConfidenceItem* ReadPDF417CodewordConfidence::GetItem(int index) {
    return index >= 0 && index < Count() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

// After sorting, a slot number no longer equals the matrix cell; the cell is then found in the
// item's index field. Calls that address cells by position must therefore come before this.
void ReadPDF417CodewordConfidence::SortByConfidence() {
    // Stable, so that every build orders equal confidences alike.
    std::stable_sort(
        m_items.begin(), m_items.end(),
        [](const CodewordConfidenceItem& a, const CodewordConfidenceItem& b) { return a.confidence < b.confidence; });
}

// The estimate restarts at each row and is carried from left to right, so a drift found in one
// column also applies to the columns after it. Entries are appended to assigned, which keeps what
// an earlier pass put there.
void AssignPDF417ClusterWinners(const PDF417SymbolFrame& frame, const PDF417CandidateLists& candidates,
                                std::vector<int32_t>& rowShifts, PDF417CandidateLists* assigned) {
    const int columns = frame.columns;
    // rowOrder maps the grid order to symbol rows; the smaller count keeps r inside it.
    const int rows = std::min<int>(frame.rows, static_cast<int>(frame.rowOrder.size()));
    for (int r = 0; r < rows; ++r) {
        const int row = frame.rowOrder[static_cast<size_t>(r)];
        int estimate = row;
        for (int j = 0; j < columns; ++j) {
            const int64_t idx = static_cast<int64_t>(row) * columns + j;
            if (!InMatrix(idx, candidates.size()) || candidates[static_cast<size_t>(idx)].empty()) {
                continue;
            }
            const auto& list = candidates[static_cast<size_t>(idx)];
            // est mod 3 on the floor: a row estimate of -1 names cluster 2.
            const int e = FloorMod3(estimate);
            // Stays -1 when no entry belongs to cluster 0, 1 or 2; the estimate and the shifts are
            // then left alone.
            int mover = -1;
            size_t moverEntries = 0;
            int moverDelta = 0;
            for (int k = 0; k < 3; ++k) {
                std::map<int32_t, EntryTally> tallies;
                for (const PDF417CodewordCandidate& c : list) {
                    if (PDF417EntryCluster(c.entry) != k) {
                        continue;
                    }
                    EntryTally& t = tallies[c.entry];
                    // The first read sets the quality and later ones can raise it.
                    // ChoosePDF417Codewords does the opposite and keeps the least.
                    t.quality = t.reads == 0 ? c.quality : std::max(t.quality, c.quality);
                    ++t.reads;
                }
                // Neighbouring rows differ by one cluster, so the cluster tells the row. With an
                // estimate of 4, e is 1: cluster 1 stays in row 4, cluster 2 goes to row 5 and
                // cluster 0 to row 3.
                const int delta = k == e ? 0 : k == (e + 1) % 3 ? 1 : -1;
                if (tallies.empty()) {
                    continue;
                }
                const auto winner = MostRead(tallies);
                const int64_t target = static_cast<int64_t>(estimate + delta) * columns + j;
                // Above the first row the target is negative, and below the last it is past the
                // end; such winners are dropped.
                if (InMatrix(target, assigned->size())) {
                    (*assigned)[static_cast<size_t>(target)].push_back({winner->first, winner->second.quality});
                }
                // Distinct entries count here, not reads: two entries read once each outweigh one
                // entry read five times. On a tie the lower cluster number stays the mover.
                if (tallies.size() > moverEntries) {
                    moverEntries = tallies.size();
                    mover = k;
                    moverDelta = delta;
                }
            }
            if (mover < 0) {
                continue;
            }
            // Moved only after the three clusters are placed, since their targets are all relative
            // to the same estimate.
            estimate += moverDelta;
            const int64_t shifted = static_cast<int64_t>(estimate) * columns + j;
            if (InMatrix(shifted, rowShifts.size())) {
                // Stored at the cell the read belongs to, as the way back to where it was made: a
                // read at row 5 that belongs to row 6 leaves -1 in row 6. The second pass averages
                // these shifts over a cell's neighbours.
                rowShifts[static_cast<size_t>(shifted)] = row - estimate;
            }
        }
    }
}

// A cell without assignments keeps its earlier value and confidence. A cell can also get its value
// from a read made in a neighbouring row.
void ChoosePDF417Codewords(const PDF417SymbolFrame& frame, const PDF417CandidateLists& assigned,
                           std::vector<int32_t>* values, ReadPDF417CodewordConfidence* confidence) {
    const int columns = frame.columns;
    const int rows = std::min<int>(frame.rows, static_cast<int>(frame.rowOrder.size()));
    for (int r = 0; r < rows; ++r) {
        const int row = frame.rowOrder[static_cast<size_t>(r)];
        for (int j = 0; j < columns; ++j) {
            const int64_t idx = static_cast<int64_t>(row) * columns + j;
            if (!InMatrix(idx, assigned.size()) || !InMatrix(idx, values->size()) ||
                assigned[static_cast<size_t>(idx)].empty()) {
                continue;
            }
            // This order decides full ties, because MostRead keeps the earlier entry when reads
            // and quality are equal.
            const auto less = [](int32_t a, int32_t b) { return PDF417CodewordEntryLess(a, b); };
            std::map<int32_t, EntryTally, decltype(less)> tallies(less);
            for (const PDF417CodewordCandidate& c : assigned[static_cast<size_t>(idx)]) {
                EntryTally& t = tallies[c.entry];
                // The weakest assignment sets the quality, with 100 as the ceiling: 100 and 80
                // give 80. The correction relies on that ceiling, as it takes 100 to mean no
                // doubt.
                t.quality = t.reads == 0 ? std::min(100, c.quality) : std::min(t.quality, c.quality);
                ++t.reads;
            }
            const auto winner = MostRead(tallies);
            confidence->SetItem(static_cast<int>(idx), winner->second.quality, winner->first);
            (*values)[static_cast<size_t>(idx)] = PDF417EntryValue(winner->first);
        }
    }
}

// Works in place: values receives the corrected codewords, erasures may grow and confidence may be
// re-sorted, so a caller must not count on their former contents or order afterwards.
int CorrectAndDecodePDF417(std::vector<int32_t>& values, ReadPDF417CodewordConfidence* confidence,
                           std::vector<int32_t>& erasures, const PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                           bool vectorPaths) {
    const int64_t n = static_cast<int64_t>(frame.rows) * frame.columns;
    if (frame.eccLevel < 0 || frame.eccLevel > 8 || frame.rows <= 0 || frame.columns <= 0) {
        return -1;
    }
    // The check codeword count doubles with each level, from 2 at level 0 to 512 at level 8.
    const int k = 1 << (frame.eccLevel + 1);
    // At least one data codeword beside the check codewords, for the length descriptor.
    if (n <= k || n > 928 || values.size() < static_cast<size_t>(n)) {
        return -1;
    }
    // Two check codewords stay in reserve, and a third once more than half are spent on erasures.
    // With k = 8, five erasures pass (5 <= 5) and six do not (6 > 5).
    const auto room = [k](int e) { return e <= k - 2 - (e > k / 2 ? 1 : 0); };
    const int e = static_cast<int>(erasures.size());
    if (!room(e)) {
        result->confidence = 30;
        return -1;
    }
    const std::span<int> codewords(values.data(), static_cast<size_t>(n));
    const std::vector<int32_t> kept(codewords.begin(), codewords.end());
    // Each retry must start from the values as read, whatever the failed attempt before it wrote
    // into them.
    const auto restore = [&] { std::copy(kept.begin(), kept.end(), codewords.begin()); };
    int corrected = 0;
    int used = -1;
    // The plain attempt ignores the erasure list, so the filler values of unread cells count as
    // ordinary errors.
    if (CorrectPDF417Errors(codewords, k, corrected, vectorPaths) == 0) {
        used = 0;
    } else {
        restore();
        if (CorrectPDF417ErrorsWithErasures(codewords, k, erasures, corrected, vectorPaths) == 0) {
            used = e;
        } else if (e < k / 2 && confidence != nullptr) {
            // The least confident reads become erasures too.
            confidence->SortByConfidence();
            const size_t before = erasures.size();
            // The list is sorted, so the first item at 100 ends the search. Unread cells were
            // given 100 by the caller, which keeps them from being added twice. With k = 16 and
            // three erasures, up to five cells are added.
            for (int i = 0; static_cast<int>(erasures.size()) < k / 2; ++i) {
                const CodewordConfidenceItem* item = confidence->GetItem(i);
                if (item == nullptr || item->confidence == 100 || PDF417EntryValue(item->entry) == 1023) {
                    break;
                }
                erasures.push_back(item->index);
            }
            const int e2 = static_cast<int>(erasures.size());
            // Without a new erasure the retry would repeat the attempt that just failed. With k =
            // 2, one added erasure already exceeds the room.
            if (erasures.size() > before && room(e2)) {
                restore();
                if (CorrectPDF417ErrorsWithErasures(codewords, k, erasures, corrected, vectorPaths) == 0) {
                    used = e2;
                }
            }
        }
    }
    if (used < 0) {
        result->confidence = 30;
        return -1;
    }
    if (!DecodePDF417Data(codewords, *result, static_cast<int>(n) - k)) {
        result->confidence = 30;
        return -1;
    }
    // The score uses the erasures of the attempt that succeeded: none for the plain one, the
    // enlarged count for the last one.
    EccConfidence score(corrected, used, k);
    result->confidence = score.GetScore();
    return 0;
}

void ReadPDF417Column(const tagBITMAP& image, const PDF417SymbolFrame& frame, int column, IntPoint start,
                      std::vector<int32_t>& values, double vx, double vy, std::vector<int32_t>& erasures) {
    // A row has 17 modules for each data column, the start and stop patterns and the two row
    // indicators, plus one more in the stop pattern. Three columns make 120 modules, so a 240
    // pixel wide frame gives w = 2, maxLength 36 and minLength 32.
    const double w = FrameWidth(frame) / ((frame.columns + 4) * 17 + 1);
    const int maxLength = TruncToInt(18 * w + 0.5);
    const int minLength = TruncToInt(16 * w);
    // The pitch depends on frame.rows, which is why the caller can get a different read from the
    // same corners by changing that count. The count must be above zero.
    const double pitch =
        (PointDistance(frame.topLeft, frame.bottomLeft) + PointDistance(frame.topRight, frame.bottomRight)) * 0.5 /
        frame.rows;
    const IntPoint& rd = frame.rowDirection;
    IntPoint p0 = RoundedPlusHalf(start.x + vx * 0.5 * frame.rowHeight, start.y + vy * 0.5 * frame.rowHeight);
    const int firstRowSearch = TruncToInt(pitch + 0.5);
    // Steps down at most about one row pitch to the first point where a codeword can be measured;
    // otherwise p0 stays half a row height below start. Measuring gets its own copy, so p0 takes
    // the tested point itself.
    for (int i = 0; i < firstRowSearch; ++i) {
        const IntPoint q = RoundedPlusHalf(start.x + i * vx, start.y + i * vy);
        IntPoint probe = q;
        PDF417MeasuredWidths widths{};
        int32_t split = 0;
        if (MeasurePDF417ElementsForward(image, probe, rd, maxLength, widths, minLength, &split)) {
            p0 = q;
            break;
        }
    }
    // Sample lines per row: a pitch of 3 gives 5, while a pitch of 5 gives 8, which is cut to 4.
    // Small rows thus get lines that reach past their edges.
    int m = TruncToInt((pitch + 0.5) * 1.5);
    if (m < 1) {
        m = 1;
    } else if (m > 6) {
        m = 4;
    }
    // Centres the sample lines in the row. Pitch 10 with 4 lines starts at 3 and covers 3 to 6;
    // pitch 3 with 5 lines starts at -1, where floor matters because the value is negative.
    const int t0 = static_cast<int>(std::floor(((pitch - m) + 0.5) * 0.5));
    for (int i = 0; i < frame.rows; ++i) {
        int32_t best = kUnread;
        double bestError = 99999999.0;
        for (int t = t0; t < t0 + m; ++t) {
            const double along = t + i * pitch;
            IntPoint p = RoundedPlusHalf(p0.x + vx * along, p0.y + vy * along);
            if (!BitmapContainsPoint(image, p) || !BitmapSeekRunStart(image, p, rd, true)) {
                continue;
            }
            int32_t quality = 0;
            double error = 99999999.0;
            const int32_t entry = ReadPDF417CodewordForward(image, p, rd, maxLength, &quality, minLength, &error);
            // A line that strays into an adjacent row reads another cluster and is rejected. Among
            // the rest the smallest error wins, and the earlier line on a tie.
            if (PDF417EntryValue(entry) != kPDF417ValueMask && PDF417EntryCluster(entry) == i % 3 &&
                error < bestError) {
                best = PDF417EntryValue(entry);
                bestError = error;
            }
        }
        const int64_t idx = static_cast<int64_t>(i) * frame.columns + column;
        if (!InMatrix(idx, values.size())) {
            continue;
        }
        if (best == kUnread) {
            values[static_cast<size_t>(idx)] = 0;
            erasures.push_back(static_cast<int32_t>(idx));
        } else {
            values[static_cast<size_t>(idx)] = best;
        }
    }
}

int ReadPDF417ByColumns(const tagBITMAP& image, const PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                        bool vectorPaths) {
    // Both unit vectors need a length: coinciding top or left corners give no column.
    const double across = PointDistance(frame.topLeft, frame.topRight);
    const double down = PointDistance(frame.topLeft, frame.bottomLeft);
    if (across == 0 || down == 0 || frame.rows <= 0 || frame.columns <= 0 ||
        static_cast<int64_t>(frame.rows) * frame.columns > 928) {
        return -1;
    }
    const double ux = (frame.topRight.x - frame.topLeft.x) / across;
    const double uy = (frame.topRight.y - frame.topLeft.y) / across;
    const double vx = (frame.bottomLeft.x - frame.topLeft.x) / down;
    const double vy = (frame.bottomLeft.y - frame.topLeft.y) / down;
    const size_t n = static_cast<size_t>(frame.rows) * static_cast<size_t>(frame.columns);
    std::vector<int32_t> values(n, 0);
    std::vector<int32_t> erasures;
    erasures.reserve(n);
    const double cw = FrameWidth(frame) / ((frame.columns + 4) * 17 + 1) * 17;
    for (int j = 0; j < frame.columns; ++j) {
        // The data begins two codeword widths in, after the start pattern and the left row
        // indicator: with cw = 34, column 0 starts 68 pixels along the top edge.
        const IntPoint start = Truncated(frame.topLeft.x + ux * (j + 2) * cw, frame.topLeft.y + uy * (j + 2) * cw);
        ReadPDF417Column(image, frame, j, start, values, vx, vy, erasures);
    }
    // There are no confidences here, so the correction cannot add weak reads as erasures.
    return CorrectAndDecodePDF417(values, nullptr, erasures, frame, result, vectorPaths);
}

int ReadPDF417CodewordMatrix(const tagBITMAP& image, PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                             bool vectorPaths) {
    frame.rowsRead = frame.rows;
    frame.columnsRead = frame.columns;
    if (frame.rows <= 0 || frame.columns <= 0 || frame.rows > 90 || frame.columns > 30) {
        return -1;
    }
    const int n = frame.rows * frame.columns;
    ReadPDF417CodewordConfidence confidence(n);
    std::vector<int32_t> values(static_cast<size_t>(n), kUnread);
    std::vector<int32_t> rowShifts(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        // Starts at 100 with no entry, so that an unread cell does not look like a weak read.
        confidence.SetItem(i, 100, kPDF417NoCodeword);
    }
    int rowsFound = frame.rows;
    std::vector<int32_t> offsets;
    PDF417GridTransform transform;
    if (!FitPDF417Grid(image, frame, &rowsFound, &offsets, &transform)) {
        return -1;
    }
    // Lives across both passes, so the second pass adds to the votes of the first, while
    // candidates starts empty each time.
    PDF417CandidateLists assigned(static_cast<size_t>(n));
    for (int pass = 0; pass < 2; ++pass) {
        PDF417CandidateLists candidates(static_cast<size_t>(n));
        ReadPDF417CodewordCandidates(image, frame, transform, offsets, values, rowShifts, pass, &candidates);
        AssignPDF417ClusterWinners(frame, candidates, rowShifts, &assigned);
        ChoosePDF417Codewords(frame, assigned, &values, &confidence);
    }
    std::vector<int32_t> erasures;
    for (int i = 0; i < n; ++i) {
        if (values[static_cast<size_t>(i)] == kUnread) {
            // Must happen before the correction sorts the items, while slot i is still cell i.
            confidence.SetItem(i, 100, confidence.GetItem(i)->entry);
            values[static_cast<size_t>(i)] = kErasureValue;
            erasures.push_back(i);
        }
    }
    frame.rows = frame.rowsRead;
    int status = CorrectAndDecodePDF417(values, &confidence, erasures, frame, result, vectorPaths);

    // A second opinion from the straight column read, with the rows found and then with the rows located.
    PDF417DecodeResult kept = *result;
    ClearDecoded(result);
    frame.rows = rowsFound;
    // An equal confidence keeps the matrix read. This also holds after a failed correction, where
    // the column read must beat 30.
    if (ReadPDF417ByColumns(image, frame, result, vectorPaths) == 0 && result->confidence > kept.confidence) {
        return 0;
    }
    // With equal counts the second column read would only repeat the first.
    if (rowsFound != frame.rowsRead) {
        ClearDecoded(result);
        frame.rows = frame.rowsRead;
        if (ReadPDF417ByColumns(image, frame, result, vectorPaths) == 0 && result->confidence > kept.confidence) {
            return 0;
        }
    }
    kept.corners = result->corners;
    kept.skew = result->skew;
    kept.readerStatus = result->readerStatus;
    *result = std::move(kept);
    frame.rows = rowsFound;
    return status;
}

} // namespace Solvaren
