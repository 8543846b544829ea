/*
 * Supplies the steps for reading GS1 DataBar Expanded symbols, in one row or stacked. The finder
 * search registers edge lines whose pattern code also records the reading direction: 8 is added
 * when it does not match the side. CanExtendSequence decides whether a line may join a chain of
 * finders, and SequenceScore uses the codes and the positions to work out the row layout, which
 * AlignSequenceEdges takes to widen the outer lines. DecodeCharacter turns widths into values, and
 * CheckValueMatches turns values back into widths to test the checksum. MergeResults thins out
 * overlapping records.
 */
#include "readers/bandscan/CodeRSSExpanded.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace dravel {

namespace {

constexpr int kModules = 17;

const DataBarGroup* GroupOfOddTotal(int oddTotal) {
    const auto it = std::find_if(kExpandedGroups.begin(), kExpandedGroups.end(),
                                 [&](const DataBarGroup& g) { return g.oddModules == oddTotal; });
    return it == kExpandedGroups.end() ? nullptr : &*it;
}

// Searching from the back finds the last group that starts at or below the value, so the table
// must be in rising order. There is no end check: the value must not lie below the first group,
// and CheckValueMatches rejects negative ones beforehand.
const DataBarGroup& GroupOfValue(int value) {
    const auto it = std::find_if(kExpandedGroups.rbegin(), kExpandedGroups.rend(),
                                 [&](const DataBarGroup& g) { return value >= g.firstValue; });
    return *it;
}

// Whether four module widths are a width set of the group side: each 1 to widest, a one-module element where
// the side needs one. Others would rank as some other set's value.
bool IsWidthSet(const int w[4], int widest, bool narrow) {
    return std::all_of(w, w + 4, [&](int m) { return m >= 1 && m <= widest; }) &&
           (!narrow || std::find(w, w + 4, 1) != w + 4);
}

int OddTotal(const int m[8]) {
    return m[0] + m[2] + m[4] + m[6];
}

struct Centre {
    long long x;
    long long y;
};

Centre CentreOf(EdgeLine& line) {
    const Rect r = line.BoundingRect();
    return {static_cast<long long>(r.x) + r.width / 2, static_cast<long long>(r.y) + r.height / 2};
}

} // namespace

CodeRSSExpanded::CodeRSSExpanded() : CodeAbstract() {}

CodeRSSExpanded::CodeRSSExpanded(int bandCount) : CodeAbstract(bandCount) {}

std::string CodeRSSExpanded::FormatText(const std::string&) {
    // The base class requires this method, but no text may be sent through it.
    throw std::logic_error("GS1 DataBar Expanded texts are not formatted");
}

int CodeRSSExpanded::FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) {
    ratioWindows.Forget();
    return FindFindersWith(ratioWindows, x, y, runCount, runs, angle, threshold, band);
}

int CodeRSSExpanded::FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs,
                                     int angle, int threshold, int band) {
    const int s = runs[0] == 0 ? 1 : 0;
    if (s + 4 >= runCount) {
        return INT_MAX;
    }
    long long smallest = INT_MAX;
    ForEachRatioWindow<false>(
        runs, s, runCount, lineWindows, VectorPaths(), [&](int e, bool forward, const auto& before) {
            const int v = DecodeFinder(runs, forward ? e : e + 2, forward);
            if (v < 0) {
                return;
            }
            // An even start index makes a leading line, an odd one a trailing line. The code stays
            // plain for forward at even and backward at odd, and gets 8 added otherwise: value 2
            // is 2 or 10. SequenceScore tells the row direction from this, so values must stay
            // below 8. A backward 0 at an even index is not registered but still counts for the
            // spacing hint.
            const bool even = e % 2 == 0;
            if (forward) {
                RegisterFinderAt(before(), x, y, runs, e, 5, angle, even ? v : v + 8, even, threshold, band);
            } else if (!even) {
                RegisterFinderAt(before(), x, y, runs, e, 5, angle, v, false, threshold, band);
            } else if (v != 0) {
                RegisterFinderAt(before(), x, y, runs, e, 5, angle, v + 8, true, threshold, band);
            }
            const long long f = static_cast<long long>(runs[e]) + runs[e + 1] + runs[e + 2] + runs[e + 3] + runs[e + 4];
            smallest = std::min(smallest, f);
        });
    return static_cast<int>(smallest);
}

int CodeRSSExpanded::DecodeFinder(const int* runs, int first, bool forward) const {
    const auto f = RoundFinderElements(runs, first, forward);
    if (!f) {
        return -1;
    }
    const long long m1 = f->first.modules;
    // Raised to 2 first, so that giving up a module below still leaves at least 1.
    long long m2 = std::max(f->second.modules, 2LL);
    long long m3 = RoundModules(f->third, f->total).modules;
    if (m3 > 10 || m3 < 3) {
        return -1;
    }
    // The ends of the range are folded inwards with the sum unchanged: 2, 5, 3 becomes 2, 4, 4,
    // key 244.
    if (m3 == 10) {
        m3 = 9;
        ++m2;
    } else if (m3 == 3) {
        m3 = 4;
        --m2;
    }
    return FinderValueOfKey(kExpandedFinderKeys, static_cast<int>(m1 * 100 + m2 * 10 + m3));
}

int CodeRSSExpanded::DecodeCharacter(const int widths[8]) {
    long long u = 0;
    for (int k = 0; k < 8; ++k) {
        u += widths[k];
    }
    if (u <= 0 || u > INT_MAX / (2 * kModules)) {
        return -1;
    }
    int e[6];
    for (int k = 0; k < 6; ++k) {
        const long long scaled = static_cast<long long>(kModules) * (widths[k] + widths[k + 1]);
        e[k] = static_cast<int>(scaled / u + (scaled % u > u / 2 ? 1 : 0));
        if (e[k] < 2 || e[k] > 9) {
            return -1;
        }
    }
    int m[8];
    // The pair sums leave one width open, so the first starts as 1. Sums 3, 4, 5, 3, 3, 4 give 1,
    // 2, 2, 3, 0, 3, 1, 5.
    m[0] = 1;
    for (int k = 0; k < 6; ++k) {
        m[k + 1] = e[k] - m[k];
    }
    m[7] = kModules - 1 - e[1] - e[3] - e[5];
    // The narrowest odd element must be 1. In the example the minimum is 0, so each odd element
    // gains a module and each even one loses one: 2, 1, 3, 2, 1, 2, 2, 4. The pair sums do not
    // change.
    const int mn = std::min({1, m[2], m[4], m[6]});
    if (mn != 1) {
        for (int k = 0; k < 8; k += 2) {
            m[k] += 1 - mn;
            m[k + 1] -= 1 - mn;
        }
    }
    // The odd elements must sum to an even number; if pair rounding broke that, the widths are
    // taken once more from the pixels.
    if (OddTotal(m) % 2 != 0) {
        WidthsFromTotal(kModules, widths, 8, m);
        if (OddTotal(m) % 2 != 0) {
            return -1;
        }
    }
    const DataBarGroup* group = GroupOfOddTotal(OddTotal(m));
    if (group == nullptr) {
        return -1;
    }
    const int odd[4] = {m[0], m[2], m[4], m[6]};
    const int even[4] = {m[1], m[3], m[5], m[7]};
    if (!IsWidthSet(odd, group->widestOdd, group->narrowOdd) ||
        !IsWidthSet(even, group->widestEven, group->narrowEven)) {
        return -1;
    }
    // The even half counts fastest, so CheckValueMatches can split the value again by dividing by
    // evenSets.
    return group->evenSets * DataBarValue(odd, 4, group->widestOdd, !group->narrowOdd) +
           DataBarValue(even, 4, group->widestEven, !group->narrowEven) + group->firstValue;
}

bool CodeRSSExpanded::CheckValueMatches(std::span<const int> values, int checksum) {
    const int count = static_cast<int>(values.size());
    if (count <= 0) {
        return checksum == 0;
    }
    // Two characters belong to a finder, but the first finder has just one in values. Five values
    // give 3 / 2 + 2 = 3 finders, and i / 2 assigns them to finders 0, 1, 1, 2, 2.
    const int finders = (count - 2) / 2 + 2;
    long long sum = 0;
    for (int i = 1; i <= count; ++i) {
        const int v = values[static_cast<std::size_t>(i - 1)];
        const int f = ExpandedFinderAt(finders, i / 2);
        // Each finder value owns four weight rows, and i % 4 selects among them: f = 2 with i = 3
        // gives row 10. With i % 4 at 0 the row falls just before the block, which is -1 for f = 0
        // and is rejected below.
        const int row = 4 * f + i % 4 - 1;
        if (v < 0 || v > kExpandedGroups.back().lastValue || f < 0 || row < 0 ||
            row >= static_cast<int>(kExpandedChecksumWeights.size())) {
            return false;
        }
        const DataBarGroup& g = GroupOfValue(v);
        int odd[4];
        int even[4];
        if (!DataBarWidths((v - g.firstValue) / g.evenSets, g.oddModules, 4, g.widestOdd, !g.narrowOdd, odd) ||
            !DataBarWidths((v - g.firstValue) % g.evenSets, g.evenModules, 4, g.widestEven, !g.narrowEven, even)) {
            return false;
        }
        const auto& weights = kExpandedChecksumWeights[static_cast<std::size_t>(row)];
        for (std::size_t j = 0; j < 4; ++j) {
            sum += odd[j] * weights[2 * j] + even[j] * weights[2 * j + 1];
        }
    }
    return sum % 211 == checksum;
}

bool CodeRSSExpanded::CanExtendSequence(const FinderSequenceNode& node, EdgeLine& line, int pass) {
    EdgeLine& last = *node.line;
    if (last.GetAngle() != line.GetAngle()) {
        return false;
    }
    // Pass 1 joins only lines of one threshold and refuses 128; other passes ignore thresholds.
    if (pass == 1 && (last.GetThreshold() != line.GetThreshold() || last.GetThreshold() == 128)) {
        return false;
    }
    // Only the first link tests distance: the box around both lines may cover at most eight times
    // their summed areas. Two boxes of 20 by 100 allow 32000 pixels.
    if (node.depth == 0) {
        const Rect a = last.BoundingRect();
        const Rect b = line.BoundingRect();
        const Rect u = a.Union(b);
        const auto area = [](const Rect& r) { return static_cast<long long>(r.width) * r.height; };
        if (8 * (area(a) + area(b)) < area(u)) {
            return false;
        }
    }
    const long long wa = last.Width();
    const long long wb = line.Width();
    // The difference must stay below a fifth of the mean width, in whole pixels: 50 and 59 pass (9
    // < 10), 50 and 61 do not (11 < 11). Widths that sum to less than 10 never pass.
    return std::llabs(wa - wb) < (wa + wb) / 10;
}

std::optional<SequenceLayout> CodeRSSExpanded::SequenceScore(const FinderSequenceNode& node) {
    const int a = node.depth;
    if (a < 0) {
        return std::nullopt;
    }
    if (a == 1) {
        return SequenceLayout{2, 1};
    }
    std::vector<EdgeLine*> lines(static_cast<std::size_t>(a) + 1);
    const FinderSequenceNode* walk = &node;
    // The chain links backwards, so it is filled from the end; a chain shorter than its depth
    // gives no layout.
    for (int k = a; k >= 0; --k, walk = walk->parent) {
        if (walk == nullptr || walk->line == nullptr) {
            return std::nullopt;
        }
        lines[static_cast<std::size_t>(k)] = walk->line;
    }
    std::vector<Centre> centres;
    for (EdgeLine* line : lines) {
        centres.push_back(CentreOf(*line));
    }
    const Rect root = lines[0]->BoundingRect();
    // The longer side of the first finder's box is the tolerance for comparing steps.
    const long long g = std::max(root.width, root.height);
    std::vector<Centre> d;
    for (int k = 0; k < a; ++k) {
        d.push_back({centres[k + 1].x - centres[k].x, centres[k + 1].y - centres[k].y});
    }
    const auto agree = [&](const Centre& p, const Centre& q) {
        return std::llabs(p.x - q.x) < g && std::llabs(p.y - q.y) < g;
    };
    // Counts the steps that repeat the first one. If all do, the finders form a single row;
    // otherwise the first row ends at index l.
    int l = 1;
    while (l < a && agree(d[static_cast<std::size_t>(l)], d[0])) {
        ++l;
    }
    if (l >= a) {
        return SequenceLayout{a + 1, a};
    }
    const Centre back{-d[0].x, -d[0].y};
    // A later row lies past the recorded one across the scan direction, by at most two finder steps.
    // A later row lies past the recorded one across the scan direction, by at most two finder steps.
    const auto rowFollows = [&](int j, int r) {
        const int angle = lines[static_cast<std::size_t>(j)]->GetAngle();
        if (angle != 90 && angle != 180 && angle != 270 && angle != 360) {
            return true;
        }
        // Rows stack along y for 90 and 270 degrees and along x for 180 and 360, and the angle
        // decides which way is later. At 90 degrees with a first step of 120 in x, the next row
        // must lie 1 to 240 pixels further in y.
        const bool rows = angle == 90 || angle == 270;
        const Centre& cj = centres[static_cast<std::size_t>(j)];
        const Centre& cr = centres[static_cast<std::size_t>(r)];
        const long long across = rows ? cj.y - cr.y : cj.x - cr.x;
        const long long gap = angle == 90 || angle == 360 ? across : -across;
        return gap > 0 && gap <= 2 * std::llabs(rows ? d[0].x : d[0].y);
    };
    const int n = l + 1;
    // The finder last accepted on the first finder's side of the symbol. A row running the same
    // way is compared by its first finder, a row running back by its last, so the row distance is
    // measured on one side.
    int recorded = 0;
    int endIndex = l;
    for (int rowStart = 0; rowStart <= a; rowStart += n) {
        const bool lastShortRow = rowStart + l > a;
        for (int j = rowStart; j <= rowStart + l; ++j) {
            // Wraps around at j = 0, but it is read only for finders after a row's first.
            const std::size_t step = static_cast<std::size_t>(j - 1);
            if (lines[static_cast<std::size_t>(j)]->GetPatternCode() <= 7) {
                if (j == rowStart) {
                    if (rowStart > 0 && !rowFollows(j, recorded)) {
                        return std::nullopt;
                    }
                    recorded = j;
                } else if (!agree(d[step], d[0])) {
                    return std::nullopt;
                }
            } else if (j == rowStart) {
                // A row running back starts under the end of the row before, so its first finder
                // is on the outer edge. With six finders in rows of three, index 3 replaces 2. A
                // short last row does not count.
                if (!lastShortRow) {
                    endIndex = j;
                }
            } else {
                if (!agree(d[step], back)) {
                    return std::nullopt;
                }
                if (j == rowStart + l || j == a) {
                    if (!rowFollows(j, recorded)) {
                        return std::nullopt;
                    }
                    recorded = j;
                }
            }
            if (j == a) {
                return SequenceLayout{n, endIndex};
            }
        }
    }
    return std::nullopt;
}

void CodeRSSExpanded::AlignSequenceEdges(std::span<EdgeLine* const> lines, int finderCount,
                                         const SequenceLayout& layout) {
    // This also turns away an empty list, before lines[0] is read.
    if (layout.endIndex < 0 || layout.endIndex >= std::ssize(lines)) {
        return;
    }
    EdgeLine& first = *lines[0];
    EdgeLine& end = *lines[static_cast<std::size_t>(layout.endIndex)];
    first.ExtendToCover(end);
    end.ExtendToCover(first);
    MoveEdgeOutward(first, 0);
    MoveEdgeOutward(end, layout.endIndex);
    // A shorter last row: the first finder's edge reaches past the full rows by a row's share.
    const int fullRows = layout.rowLength > 0 ? finderCount / layout.rowLength : 0;
    if (fullRows > 0 && finderCount % layout.rowLength != 0 && first.GetSegment() != nullptr) {
        const LineSegment& s = *first.GetSegment();
        // Whether the segment's end point, rather than its start, lies towards the later rows; the
        // directions are those of rowFollows in SequenceScore.
        bool atEnd;
        switch (first.GetAngle()) {
        case 90:
            atEnd = s.GetEndY() > s.GetStartY();
            break;
        case 270:
            atEnd = s.GetEndY() < s.GetStartY();
            break;
        case 180:
            atEnd = s.GetEndX() < s.GetStartX();
            break;
        default:
            atEnd = s.GetStartX() < s.GetEndX();
            break;
        }
        first.LengthenSegment(1.0 / fullRows, atEnd);
    }
}

void CodeRSSExpanded::MoveEdgeOutward(EdgeLine& line, int position) {
    // The distance depends on the position's parity: for width 45 it is 60 pixels at 0 and odd
    // positions, 99 at other even ones. Position 0 moves the opposite way to the rest.
    const int k = position == 0 || position % 2 != 0 ? 20 : 33;
    const auto [dx, dy] = line.ShiftAcross(k * line.Width() / 15);
    if (position == 0) {
        line.Shift(-dx, -dy);
    } else {
        line.Shift(dx, dy);
    }
}

void CodeRSSExpanded::MergeResults() {
    auto& list = MutableResults();
    const auto edgesMeet = [](EdgeLine* p, EdgeLine* q) {
        return p != nullptr && q != nullptr && p->BoundingRect().Intersects(q->BoundingRect());
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The earlier record wins. Removed ones stay as null entries so that indexes hold, hence
        // the null checks on both.
        for (std::size_t j = i + 1; j < list.size() && list[i] != nullptr; ++j) {
            if (list[j] == nullptr) {
                continue;
            }
            const Rect* ri = list[i]->GetBoundingRect();
            const Rect* rj = list[j]->GetBoundingRect();
            // Overlapping boxes alone are not enough: the start lines or the end lines must meet
            // too. A record without a box is never merged.
            if (ri != nullptr && rj != nullptr && ri->Intersects(*rj) &&
                (edgesMeet(list[i]->GetStartEdge(), list[j]->GetStartEdge()) ||
                 edgesMeet(list[i]->GetEndEdge(), list[j]->GetEndEdge()))) {
                list[j].reset();
            }
        }
    }
}

} // namespace dravel
