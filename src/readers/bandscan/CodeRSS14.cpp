/*
 * Finds GS1 DataBar finders in run lists, decodes data characters from eight pixel widths and
 * turns pairs of finder lines into results. FindFindersWith passes each five-run window to
 * ClassifyFinder and registers the hits as edge lines in the base class. DecodeEdgePair needs a
 * character value on both lines, packed as DecodeCharacter returns it, and checks it against their
 * finder codes before appending a record. It also sets the linkage flag that FormatText reads.
 * ValidateResults drops records that share a line, then widens the lines that remain.
 */
#include "readers/bandscan/CodeRSS14.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>

namespace dravel {

namespace {

// The even elements must sum to an even number; the odd ones to an even number for 16 modules, an
// odd one for 15.
bool OmniParity(int modules, const int* m) {
    const int odd = m[0] + m[2] + m[4] + m[6];
    const int even = m[1] + m[3] + m[5] + m[7];
    return even % 2 == 0 && odd % 2 == (modules == 16 ? 0 : 1);
}

} // namespace

CodeRSS14::CodeRSS14() : CodeRSS14(1) {}

CodeRSS14::CodeRSS14(int bandCount) : CodeAbstract(bandCount) {}

int CodeRSS14::FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) {
    ratioWindows.Forget();
    return FindFindersWith(ratioWindows, x, y, runCount, runs, angle, threshold, band);
}

int CodeRSS14::FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs, int angle,
                               int threshold, int band) {
    const int s = runs[0] == 0 ? 1 : 0;
    int answer = INT_MAX;
    if (runCount <= s + 4) {
        return answer;
    }
    ForEachRatioWindow<true>(runs, s, runCount, lineWindows, VectorPaths(),
                             [&](int i, bool leading, const auto& before) {
                                 // Both kinds classify the window's first three runs: a leading
                                 // finder as i, i + 1, i + 2, a trailing one as i + 2, i + 1, i.
                                 const int value = ClassifyFinder(runs, leading ? i : i + 2, leading);
                                 if (value < 0) {
                                     return;
                                 }
                                 RegisterFinderAt(before(), x, y, runs, i, 5, angle, value, leading, threshold, band);
                                 const long long total = static_cast<long long>(runs[i]) + runs[i + 1] + runs[i + 2] +
                                                         runs[i + 3] + runs[i + 4];
                                 answer = static_cast<int>(std::min<long long>(answer, total));
                             });
    return answer;
}

int CodeRSS14::ClassifyFinder(const int* runs, int index, bool forward, FinderModules* modules) const {
    const auto f = RoundFinderElements(runs, index, forward);
    if (!f) {
        return -1;
    }
    const long long m1 = f->first.modules;
    long long m2 = f->second.modules;
    const long long r1 = f->first.remainder;
    const long long r2 = f->second.remainder;
    const long long h = f->third;
    const long long t = f->total;
    long long m3 = RoundModules(h, t).modules;
    if (m3 > 10) {
        return -1;
    }
    // The key has one digit per width, so 10 becomes 9 and the second width takes the spare
    // module: 3, 4, 10 turns into 3, 5, 9, key 359. A 1 becomes 2 at the second width's cost, so
    // the sum holds.
    if (m3 == 10) {
        m3 = 9;
        ++m2;
    } else if (m3 == 1) {
        m3 = 2;
        --m2;
    }
    // Filled before the lookup, so the caller gets the adjusted widths even when the key is
    // unknown; the earlier exits leave it untouched.
    if (modules != nullptr) {
        *modules = FinderModules{{static_cast<int>(m1), static_cast<int>(m2), static_cast<int>(m3)},
                                 {static_cast<int>(r1), static_cast<int>(r2), static_cast<int>(h % t)}};
    }
    return FinderValueOfKey(kOmniFinderKeys, static_cast<int>(m1 * 100 + m2 * 10 + m3));
}

int CodeRSS14::DecodeCharacter(int n, int weightRow, const int widths[8], int moduleWidths[8], int pairSums[6],
                               int edgeSums[6]) {
    if ((n != 15 && n != 16) || weightRow < 1 || weightRow > 4) {
        return -1;
    }
    long long total = 0;
    for (int k = 0; k < 8; ++k) {
        total += widths[k];
    }
    if (total <= 0 || total > INT_MAX / 16) {
        return -1;
    }
    const int d = static_cast<int>(total);
    int p[6];
    int e[6];
    for (int k = 0; k < 6; ++k) {
        p[k] = widths[k] + widths[k + 1];
        // Ink spread widens bars and narrows spaces, so a bar and space together are steadier to
        // round than one element. Exact halves round down.
        e[k] = n * p[k] / d + (n * p[k] % d > d / 2 ? 1 : 0);
        if (pairSums != nullptr) {
            pairSums[k] = p[k];
        }
        if (edgeSums != nullptr) {
            edgeSums[k] = e[k];
        }
        if (e[k] < 2 || e[k] > 9) {
            return -1;
        }
    }
    int m[8];
    // The pair sums leave one width open, so the first is taken as 1. For 16 modules, sums 4, 3,
    // 4, 4, 5, 4 give 1, 3, 0, 4, 0, 5, -1, 4, which the shift below corrects.
    m[0] = 1;
    for (int k = 1; k <= 6; ++k) {
        m[k] = e[k - 1] - m[k - 1];
    }
    m[7] = n - 1 - e[1] - e[3] - e[5];
    const int oddMin = std::min({m[0], m[2], m[4], m[6]});
    const int evenMin = std::min({std::min(m[1], 10), m[3], m[5], m[7]});
    // Moving modules between odd and even elements keeps every pair sum. The narrowest even
    // element must be 1 for 16 modules, the narrowest odd one for 15. In the example the even
    // minimum 3 gives shift 2 and widths 3, 1, 2, 2, 2, 3, 1, 2.
    int shift = 0;
    if (n == 16 && evenMin != 1) {
        shift = evenMin - 1;
    } else if (n == 15 && oddMin != 1) {
        shift = 1 - oddMin;
    }
    for (int k = 0; k < 8; k += 2) {
        m[k] += shift;
        m[k + 1] -= shift;
    }
    // A pair rounded wrongly can break the parity; the widths are then taken afresh from the
    // pixels, and a second failure rejects the character.
    if (!OmniParity(n, m)) {
        WidthsFromTotal(n, widths, 8, m);
        if (!OmniParity(n, m)) {
            return -1;
        }
    }
    if (moduleWidths != nullptr) {
        std::copy(m, m + 8, moduleWidths);
    }
    const int odd[4] = {m[0], m[2], m[4], m[6]};
    const int even[4] = {m[1], m[3], m[5], m[7]};
    const int oddTotal = odd[0] + odd[1] + odd[2] + odd[3];
    const DataBarGroup* group = nullptr;
    if (n == 16) {
        const auto it = std::find_if(kOmniOutsideGroups.begin(), kOmniOutsideGroups.end(),
                                     [&](const DataBarGroup& g) { return g.oddModules == oddTotal; });
        group = it == kOmniOutsideGroups.end() ? nullptr : &*it;
    } else {
        const auto it = std::find_if(kOmniInsideGroups.begin(), kOmniInsideGroups.end(),
                                     [&](const DataBarGroup& g) { return g.oddModules == oddTotal; });
        group = it == kOmniInsideGroups.end() ? nullptr : &*it;
    }
    if (group == nullptr) {
        return -1;
    }
    const int oddValue = DataBarValue(odd, 4, group->widestOdd, !group->narrowOdd);
    const int evenValue = DataBarValue(even, 4, group->widestEven, !group->narrowEven);
    // Width sets ranked past the group's count would alias another character's value.
    if (oddValue < 0 || oddValue >= group->oddSets || evenValue < 0 || evenValue >= group->evenSets) {
        return -1;
    }
    // The faster-counting half differs. With odd value 3, even value 4 and ten sets in that half,
    // an outside character adds 3 * 10 + 4 = 34, an inside one 3 + 10 * 4 = 43.
    const int value = n == 16 ? group->firstValue + group->evenSets * oddValue + evenValue
                              : group->firstValue + oddValue + group->oddSets * evenValue;
    int checksum = 0;
    for (int k = 0; k < 8; ++k) {
        checksum += m[k] * kOmniChecksumWeights[static_cast<size_t>(weightRow - 1)][static_cast<size_t>(k)];
    }
    // The remainder stays below 79, so two decimal digits hold it: value 1234 with remainder 56
    // returns 123456.
    return value * 100 + ((checksum % 79) + 79) % 79;
}

int CodeRSS14::DecodeEdgePair(int*, EdgeLine* leading, EdgeLine* trailing) {
    const int a = leading->GetCharacterValue();
    const int b = trailing->GetCharacterValue();
    const int sum = (a % 100 + b % 100) % 79;
    // The finder pairs 0, 8 and 8, 0 stand for no checksum, so k steps over 8 and 72. Sum 20 gives
    // 21, finders 2 and 3; sum 78 gives 80, finders 8 and 8.
    int k = sum;
    if (k > 7) {
        ++k;
    }
    if (sum > 70) {
        ++k;
    }
    if (leading->GetPatternCode() != k / 9 || trailing->GetPatternCode() != k % 9) {
        return 0;
    }
    // A total of 10000000000000 or more carries the linkage flag, which is taken out of the
    // number: 10000000000005 becomes 5.
    long long value = static_cast<long long>(a / 100) * 4537077LL + b / 100;
    if (value > 9999999999999LL) {
        linkageFlag = 1;
        value -= 10000000000000LL;
    }
    AppendResult(std::make_unique<DecodedBarcode>(std::to_string(value), 15, -1, leading, trailing, 0.0, 18, 2));
    return 1;
}

std::string CodeRSS14::FormatText(const std::string& digits) {
    return GtinElementString(digits, linkageFlag != 0);
}

namespace {

// The distance between the midpoints of the record's two edge lines.
double LineDistance(const DecodedBarcode& record) {
    if (record.GetStartEdge() == nullptr || record.GetEndEdge() == nullptr) {
        return 0;
    }
    const LineSegment* a = record.GetStartEdge()->GetSegment();
    const LineSegment* b = record.GetEndEdge()->GetSegment();
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    return std::hypot((a->GetStartX() + a->GetEndX() - b->GetStartX() - b->GetEndX()) / 2,
                      (a->GetStartY() + a->GetEndY() - b->GetStartY() - b->GetEndY()) / 2);
}

} // namespace

// Every entry must be non-null here, so this has to run before MergeResults. Only indexes are
// sorted; the records kept stay in their old order.
void CodeRSS14::KeepNearestPartners() {
    auto& list = MutableResults();
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&list](std::size_t a, std::size_t b) { return LineDistance(*list[a]) < LineDistance(*list[b]); });
    std::set<const EdgeLine*> used;
    std::vector<bool> kept(list.size(), false);
    for (const std::size_t r : order) {
        const EdgeLine* start = list[r]->GetStartEdge();
        const EdgeLine* end = list[r]->GetEndEdge();
        if (start == nullptr || end == nullptr) {
            kept[r] = true;
        } else if (!used.contains(start) && !used.contains(end)) {
            kept[r] = true;
            used.insert(start);
            used.insert(end);
        }
    }
    std::size_t k = 0;
    // The counter is captured by reference so that copies of the predicate share it. Records are
    // erased, not nulled, which the loop in ValidateResults relies on.
    std::erase_if(list, [&kept, &k](const std::unique_ptr<DecodedBarcode>&) { return !kept[k++]; });
}

void CodeRSS14::ValidateResults() {
    CodeAbstract::ValidateResults();
    KeepNearestPartners();
    for (const auto& record : Results()) {
        EdgeLine* start = record->GetStartEdge();
        EdgeLine* end = record->GetEndEdge();
        if (start == nullptr || end == nullptr) {
            continue;
        }
        start->ExtendToCover(*end);
        end->ExtendToCover(*start);
        // The lines move apart by 4/3 of their own width. Multiplying first keeps the fraction:
        // width 50 gives 66, whereas 20 / 15 alone would be 1.
        const auto [sx, sy] = start->ShiftAcross(start->Width() * 20 / 15);
        start->Shift(-sx, -sy);
        const auto [ex, ey] = end->ShiftAcross(end->Width() * 20 / 15);
        end->Shift(ex, ey);
    }
}

} // namespace dravel
