/*
 * Turns the positions measured along a symbol's top and right sides into grid readings whose
 * column and row counts match a table size. The lists are tried as measured first, then evened out
 * by splitting wide gaps, merging crowded ones and filling both ends, once with the spacing found
 * in the list and once with the spacing passed in. Each match also leaves its size on the
 * candidate. A memo in front of this replays the readings, the trimmed lists and the size for
 * inputs with identical bits.
 */
#include "readers/datamatrix/DataMatrixSizeHypotheses.h"

#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

using Positions = std::vector<double>;
using Index = std::ptrdiff_t;

// Clears the low bit: 7 gives 6, and -1 gives -2.
int EvenFloor(int value) {
    return value & ~1;
}

// Whether the counts form a table size, leaving the candidate as a placement of that size would with its map
// released: the size row set. The map itself is not made, as nothing reads it.
bool IsSymbolSize(DataMatrixCandidate* candidate, std::size_t columns, std::size_t rows) {
    // Tested before the casts below, so that the counts fit an int.
    if (columns > 1000 || rows > 1000) {
        return false;
    }
    const DataMatrixSymbolTableRow* size = FindDataMatrixSymbolSize(static_cast<int>(rows), static_cast<int>(columns));
    // A null candidate fails even when the counts are a table size, so MakeTimingHypotheses makes
    // no reading without one.
    if (candidate == nullptr || size == nullptr) {
        return false;
    }
    candidate->symbolTableRow = size;
    candidate->placementMap.clear();
    candidate->placementMap.shrink_to_fit();
    return true;
}

struct Merge {
    Index removed = 0;
    bool truncated = false; // p[i] and everything after it, the sentinel included, went
};

// Entries of gaps that lie too close together, starting at gap i of the list p (count positions and the
// sentinel).
Merge MergeAt(Positions& p, Index i, Index count, double a, double small) {
    // u becomes the start of the first wide enough gap from i on. The search ends at the last real
    // position; the gap to the sentinel is not considered.
    Index u = -1;
    for (Index j = i; j <= count - 2; ++j) {
        if (p[j + 1] - p[j] >= small) {
            u = j;
            break;
        }
    }
    // Nothing after p[i] is far enough from its neighbour, so the tail goes: with a = 10 and small
    // = 5, 0 10 20 22 becomes 0 10. The caller may then fill the end again.
    if (u < 0) {
        p.erase(p.begin() + i, p.end());
        return {0, true};
    }
    // s is what the stretch from p[i] to the far end of that gap has beyond one module. With a =
    // 10, 20 23 33 gives s = 3, below 6.67, so 20 goes and 23 keeps a gap of 10 to 33.
    const double s = p[u + 1] - p[i] - a;
    Index from = 0;
    Index to = 0; // one past the last entry removed
    if (s <= 2 * a / 3) {
        from = i;
        to = u;
    } else if (s >= 4 * a / 3 || u - i + 1 <= 2) {
        // p[i] stays and the entries up to p[u] go. With a = 10, 20 24 40 gives s = 10 over two
        // gaps, so 24 goes and the caller's next round splits the gap of 20.
        from = i + 1;
        to = u + 1;
    } else {
        // Both p[i] and p[u] stay: with a = 10, 20 24 28 40 loses only 24.
        from = i + 1;
        to = u;
    }
    // The same number of entries one place earlier, when that keeps the spacing closer to a module.
    if (i > 0 && i % 2 == 0 && (to - from) % 2 == 0 && to <= count && to - from > 0 &&
        std::fabs(p[to - 1] - p[i - 1] - a) < std::fabs(p[to] - p[i] - a)) {
        --from;
        --to;
    }
    p.erase(p.begin() + from, p.begin() + to);
    return {to - from, false};
}

} // namespace

// Drops the lowest and highest quarters so that outliers do not pull the mean: of 8 values the
// sorted 2 to 5 count. Two values give the smaller one, and none or one gives -1.
double MeanOfMiddleHalf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const std::size_t first = n / 4;
    const std::size_t last = 3 * n / 4; // one past
    if (last <= first) {
        return -1;
    }
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(last - first);
}

// Needs three positions for a result: two leave a single difference, for which MeanOfMiddleHalf
// returns -1.
double MeanPositionSpacing(const Positions& positions) {
    if (positions.size() < 2) {
        return -1;
    }
    Positions differences;
    differences.reserve(positions.size() - 1);
    for (std::size_t i = 1; i < positions.size(); ++i) {
        differences.push_back(positions[i] - positions[i - 1]);
    }
    return MeanOfMiddleHalf(std::move(differences));
}

// Works on p in place: fills in before the first position, evens out the gaps, then fills the end.
// Only the last step looks at expected, so the final count may still differ from it.
void RegularisePositions(Positions& p, int expected, double a, double length) {
    // Written as a negation so that a NaN spacing returns too.
    if (!(a > 0)) {
        return;
    }
    Index count = static_cast<Index>(p.size());
    // The sentinel is not part of count, so count has to follow each insert and erase below for
    // the final trim to be right.
    p.push_back(length);
    const double wide = 1.5 * a;
    // Gaps below this are merged: 5 for a = 10, 1 for a = 4. From a = 3 down it is not positive,
    // so ascending positions never merge.
    const double small = a - std::max(0.5 * a, 3.0);
    if (p.size() >= 2 && p[0] > 0) {
        // An even number of modules, so the entries already there keep their odd or even index.
        // With a = 10, p[0] = 21 gives k = 2 and the new entries 0 and 10.5.
        const int k = 2 * Solvaren::TruncToInt(p[0] / a * 0.5 + 0.5);
        if (k > 0) {
            // Copied because the insert moves it to index k.
            const double p0 = p[0];
            p.insert(p.begin(), static_cast<std::size_t>(k), 0.0);
            for (int j = k; j >= 1; --j) {
                p[static_cast<std::size_t>(k - j)] = p0 - j * p0 / k;
            }
            count += k;
        }
    }
    // Every round either moves i on or removes an entry, and a split inserts modules the gap holds.
    for (Index i = 0; i < count - 1;) {
        double d = p[i + 1] - p[i];
        if (d > wide) {
            // The candidates are odd, so a split adds an even number of entries. With a = 10, d =
            // 32 gives e = 2; of 1, 3 and 5 parts, 3 comes closest at 10.67 each.
            const int e = EvenFloor(Solvaren::TruncToInt(d / a - 0.5));
            int g = 0;
            double best = 0;
            for (int candidate : {e - 1, e + 1, e + 3}) {
                if (candidate < 1) {
                    continue;
                }
                const double miss = std::fabs(a - d / candidate);
                if (g == 0 || miss < best) {
                    g = candidate;
                    best = miss;
                }
            }
            if (g < 3) {
                ++i;
                continue;
            }
            const double start = p[i];
            p.insert(p.begin() + i + 1, static_cast<std::size_t>(g - 1), 0.0);
            for (int j = 1; j < g; ++j) {
                p[static_cast<std::size_t>(i + j)] = start + j * d / g;
            }
            count += g - 1;
            d /= g;
            if (d >= small) {
                ++i;
                continue;
            }
        } else if (d >= small) {
            ++i;
            continue;
        }
        const Merge merge = MergeAt(p, i, count, a, small);
        if (merge.truncated) {
            count = i;
            break;
        }
        count -= merge.removed;
        // After a removal i stays, so that the entry now there is measured against its new
        // neighbour.
        if (merge.removed == 0) {
            ++i;
        }
    }
    // A truncating merge has already taken the sentinel; otherwise it is cut off here.
    if (static_cast<Index>(p.size()) > count) {
        p.resize(static_cast<std::size_t>(count));
    }
    if (count < expected) {
        double last = count > 0 ? p[static_cast<std::size_t>(count - 1)] : 0;
        // The room left once the last position has its own module.
        double r = length - last - a;
        if (r >= a) {
            // With a = 10, length 100, last 60, count 7 and expected 10, three are missing: 70 is
            // added singly, then q = 2 spreads the remaining r = 20 as 80 and 90, one module short
            // of the length.
            int missing = expected - static_cast<int>(count);
            if (missing % 2 == 1) {
                last += a;
                p.push_back(last);
                --missing;
                r -= a;
            }
            const int q = std::min(missing, EvenFloor(Solvaren::TruncToInt(r / a + 0.5) + 1));
            for (int j = 1; j <= q; ++j) {
                p.push_back(last + j * r / q);
            }
        }
    }
}

int RegularisePositionsForLength(Positions& positions, double& spacing, double length) {
    if (!(spacing > 0)) {
        return static_cast<int>(positions.size());
    }
    // The nearest even number of modules: length 100 gives 10 for a spacing of 9.8 or 10.4. The
    // spacing is then refitted to that number.
    const int expected = EvenFloor(Solvaren::TruncToInt(length / spacing) + 1);
    spacing = length / expected;
    RegularisePositions(positions, expected, spacing, length);
    const int n = static_cast<int>(positions.size());
    // Refitted to the count reached, which may not be the expected one.
    spacing = n > 0 ? length / n : spacing;
    return n;
}

// The order sets the priority: the lists as given, then the regularised pairs. The caller's lists
// lose entries far past the sides, but only after the untouched reading was taken.
void MakeTimingHypotheses(std::vector<DataMatrixTimingHypothesis>& hypotheses, Positions& columns, Positions& rows,
                          const double& m, const double& h, double topLength, double rightLength,
                          DataMatrixCandidate* candidate) {
    hypotheses.clear();
    if (columns.empty() && rows.empty()) {
        return;
    }
    if (IsSymbolSize(candidate, columns.size(), rows.size())) {
        hypotheses.push_back({columns, rows, topLength / static_cast<double>(columns.size()),
                              rightLength / static_cast<double>(rows.size())});
    }
    const double limit = 10 + std::max(topLength, rightLength);
    for (Positions* list : {&columns, &rows}) {
        // At least one entry stays, however far out it lies.
        while (list->size() >= 2 && list->back() > limit) {
            list->pop_back();
        }
    }
    double sW = MeanPositionSpacing(columns);
    double sH = MeanPositionSpacing(rows);
    // A list too short to measure falls back on the given spacing.
    if (sW < 0) {
        sW = m;
    }
    if (sH < 0) {
        sH = h;
    }
    // Copies, as regularising overwrites the spacing it is given.
    double w0 = m;
    double h0 = h;
    // Copies with room for what regularising adds (the side's length, split gaps, missing modules), so that it
    // seldom has to move them.
    const auto copy = [](const Positions& from) {
        Positions to;
        to.reserve(2 * from.size() + 16);
        to.assign(from.begin(), from.end());
        return to;
    };
    Positions columnsS = copy(columns);
    Positions rowsS = copy(rows);
    Positions columnsM = copy(columns);
    Positions rowsM = copy(rows);
    RegularisePositionsForLength(columnsS, sW, topLength);
    RegularisePositionsForLength(rowsS, sH, rightLength);
    RegularisePositionsForLength(columnsM, w0, topLength);
    RegularisePositionsForLength(rowsM, h0, rightLength);
    const struct {
        const Positions& columns;
        const Positions& rows;
        double width;
        double height;
    } tries[] = {
        {columnsS, rowsS, sW, sH}, {columnsS, rowsM, sW, h0}, {columnsM, rowsS, w0, sH}, {columnsM, rowsM, w0, h0}};
    for (const auto& reading : tries) {
        // A passing pair sets the candidate's size even if it is then dropped as known, so the
        // last pair to pass decides it.
        if (!IsSymbolSize(candidate, reading.columns.size(), reading.rows.size())) {
            continue;
        }
        // Readings are compared by their counts alone, so the earlier one's positions win.
        const bool known = std::any_of(hypotheses.begin(), hypotheses.end(), [&](const auto& kept) {
            return kept.columnPositions.size() == reading.columns.size() &&
                   kept.rowPositions.size() == reading.rows.size();
        });
        if (!known) {
            hypotheses.push_back({reading.columns, reading.rows, reading.width, reading.height});
        }
    }
}

namespace {

// Enough for some thousands of readings of the largest symbol.
constexpr std::size_t kHypothesesMemoBytes = std::size_t{4} << 20;

// Counts the entries in use, not the vectors' capacity, so the memo's limit is approximate.
std::size_t HypothesesBytes(const std::vector<DataMatrixTimingHypothesis>& hypotheses) {
    std::size_t bytes = 0;
    for (const DataMatrixTimingHypothesis& hypothesis : hypotheses) {
        bytes +=
            sizeof(hypothesis) + (hypothesis.columnPositions.size() + hypothesis.rowPositions.size()) * sizeof(double);
    }
    return bytes;
}

} // namespace

void DataMatrixHypothesesMemo::Make(std::vector<DataMatrixTimingHypothesis>& hypotheses, Positions& columns,
                                    Positions& rows, double m, double h, double topLength, double rightLength,
                                    DataMatrixCandidate* candidate) {
    ++m_calls;
    // The numbers by their bits, the counts keeping the two lists apart.
    const std::uint64_t head[6] = {std::bit_cast<std::uint64_t>(m),
                                   std::bit_cast<std::uint64_t>(h),
                                   std::bit_cast<std::uint64_t>(topLength),
                                   std::bit_cast<std::uint64_t>(rightLength),
                                   columns.size(),
                                   rows.size()};
    std::string key;
    key.reserve(sizeof(head) + (columns.size() + rows.size()) * sizeof(double));
    key.append(reinterpret_cast<const char*>(head), sizeof(head));
    key.append(reinterpret_cast<const char*>(columns.data()), columns.size() * sizeof(double));
    key.append(reinterpret_cast<const char*>(rows.data()), rows.size() * sizeof(double));
    // Declared outside the branch, as an answer that is not stored must last until it is copied
    // out below.
    Answer fresh;
    const Answer* answer = nullptr;
    if (const auto known = m_answers.find(key); known != m_answers.end()) {
        answer = &known->second;
    } else {
        // The size tests run on a candidate of their own, so that the answer tells whether one found a size.
        DataMatrixCandidate tested;
        // Copies, because the call trims its lists; the trimmed ones belong to the answer.
        fresh.columns = columns;
        fresh.rows = rows;
        MakeTimingHypotheses(fresh.hypotheses, fresh.columns, fresh.rows, m, h, topLength, rightLength, &tested);
        fresh.size = tested.symbolTableRow;
        const std::size_t bytes = key.size() + sizeof(Answer) + HypothesesBytes(fresh.hypotheses) +
                                  (fresh.columns.size() + fresh.rows.size()) * sizeof(double);
        answer = &fresh;
        // Nothing is evicted: once the limit is reached, answers that do not fit are worked out
        // again at each call. A stored answer is read from the map, as fresh has been moved from.
        if (m_bytes + bytes <= kHypothesesMemoBytes) {
            m_bytes += bytes;
            answer = &m_answers.emplace(std::move(key), std::move(fresh)).first->second;
        }
    }
    hypotheses = answer->hypotheses;
    columns = answer->columns;
    rows = answer->rows;
    // Also done for a remembered answer, so the candidate ends up as after a fresh run.
    TakeTestedSize(candidate, answer->size);
}

// Has the same effect on the candidate as a successful IsSymbolSize. A null size, meaning no pair
// matched, leaves it untouched.
void TakeTestedSize(DataMatrixCandidate* candidate, const DataMatrixSymbolTableRow* size) {
    if (size != nullptr && candidate != nullptr) {
        candidate->symbolTableRow = size;
        candidate->placementMap.clear();
        candidate->placementMap.shrink_to_fit();
    }
}

// The byte total has to be reset with the answers, or the emptied memo would still count as full.
void DataMatrixHypothesesMemo::Clear() {
    m_answers.clear();
    m_bytes = 0;
    m_calls = 0;
}
