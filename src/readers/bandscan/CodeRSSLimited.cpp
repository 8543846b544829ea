#include "readers/bandscan/CodeRSSLimited.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace dravel {

namespace {

constexpr std::array<int, 28> MakeLimitedWeights() {
    std::array<int, 28> weights{};
    int w = 1;
    for (int& weight : weights) {
        weight = w;
        w = w * 3 % 89;
    }
    return weights;
}

// 3^k mod 89 for the left character's elements (0..13) and the right one's (14..27).
constexpr std::array<int, 28> kLimitedWeights = MakeLimitedWeights();

// The check patterns as a tree over their module widths, so that a window is given up at its first element that
// no pattern has there. Node 0 is the dead end (every child of it is itself), node 1 the root; child m of a node
// (1 to 3 modules) is the node of the longer prefix, 0 when no pattern has it; child 0 (a rejected run) is 0.
struct CheckTree {
    std::array<std::array<int16_t, 4>, 1 + 14 * 89> children{};
    // The check value at the node after a pattern's last element, -1 elsewhere.
    std::array<int8_t, 1 + 14 * 89> values{};
};

constexpr CheckTree MakeCheckTree() {
    CheckTree tree;
    for (int8_t& value : tree.values) {
        value = -1;
    }
    int16_t nodes = 2;
    for (std::size_t value = 0; value < kLimitedCheckPatterns.size(); ++value) {
        std::size_t node = 1;
        int64_t place = 10000000000000LL;
        for (int k = 0; k < 14; ++k, place /= 10) {
            int16_t& child =
                tree.children.at(node).at(static_cast<std::size_t>(kLimitedCheckPatterns[value] / place % 10));
            if (child == 0) {
                child = nodes++;
            }
            node = static_cast<std::size_t>(child);
        }
        tree.values.at(node) = static_cast<int8_t>(value);
    }
    return tree;
}

constexpr CheckTree kCheckTree = MakeCheckTree();

int CheckChild(int node, int modules) {
    return kCheckTree.children[static_cast<std::size_t>(node)][static_cast<std::size_t>(modules)];
}

bool BothOdd(const int w[14]) {
    int odd = 0;
    int even = 0;
    for (int k = 0; k < 14; k += 2) {
        odd += w[k];
        even += w[k + 1];
    }
    return odd % 2 != 0 && even % 2 != 0;
}

} // namespace

CodeRSSLimited::CodeRSSLimited() : CodeAbstract() {}

CodeRSSLimited::CodeRSSLimited(int bandCount) : CodeAbstract(bandCount) {}

int CodeRSSLimited::FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) {
    const int s = runs[0] == 0 ? 2 : 0;
    if (s + 13 >= runCount) {
        return INT_MAX;
    }
    // The windows are read element by element all together rather than one after the other: on a noisy line
    // about half of them end in a narrow pair and those fail at any element, so a branch on each window's next
    // step would be mispredicted most of the time. The order of the windows is kept.
    windows.resize(static_cast<std::size_t>(runCount / 2 + 1));
    std::size_t count = 0;
    long long d = 0;
    for (int k = s; k < s + 14; ++k) {
        d += runs[k];
    }
    // Only the windows of d > 0 are kept, so the narrow-pair test may take that for granted.
    const auto keep = [&](int first) {
        windows[count].start = first;
        windows[count].total = d;
        count += static_cast<std::size_t>(static_cast<int>(d > 0) & static_cast<int>(EndsInNarrowPairOfPositive(
                                                                        runs[first + 12], runs[first + 13], d)));
    };
    int start = s;
    for (; start + 15 < runCount; start += 2) {
        keep(start);
        d += static_cast<long long>(runs[start + 14]) + runs[start + 15] - runs[start] - runs[start + 1];
    }
    for (; start + 13 < runCount; start += 2) {
        keep(start);
        // The runs past the list's end count as zero.
        const int enter1 = start + 14 < runCount ? runs[start + 14] : 0;
        const int enter2 = start + 15 < runCount ? runs[start + 15] : 0;
        d += static_cast<long long>(enter1) + enter2 - runs[start] - runs[start + 1];
    }
    // Two elements a step. The bounds of each run are left to the full reading of the windows whose widths make
    // a pattern: a window they reject is rejected there, and one they let pass has the same widths either way.
    const auto step = [&](int k, auto first) {
        std::size_t left = 0;
        for (std::size_t w = 0; w < count; ++w) {
            CheckWindow window = windows[w];
            if constexpr (first) {
                window.node = 1;
                window.carry = 0;
            }
            const int* run = runs + window.start + k;
            long long scaled = 18LL * run[0] + window.carry;
            const int node = CheckChild(window.node, RoundCheckElement(scaled, window.total, window.carry));
            scaled = 18LL * run[1] + window.carry;
            window.node = CheckChild(node, RoundCheckElement(scaled, window.total, window.carry));
            windows[left] = window;
            left += static_cast<std::size_t>(window.node != 0);
        }
        count = left;
    };
    step(0, std::true_type{});
    for (int k = 2; k < 14 && count > 0; k += 2) {
        step(k, std::false_type{});
    }
    long long smallest = INT_MAX;
    // The pixels before each check pattern, counted on from the one before.
    int64_t offset = 0;
    int counted = 0;
    for (std::size_t w = 0; w < count; ++w) {
        const int i = windows[w].start;
        for (; counted < i; ++counted) {
            offset += runs[counted];
        }
        const int v = DecodeCheckPattern(runs, i, windows[w].total);
        if (v < 0) {
            continue;
        }
        EdgeLine* leading = RegisterFinderAt(offset, x, y, runs, i, 14, angle, v, true, threshold, band);
        EdgeLine* trailing = RegisterFinderAt(offset, x, y, runs, i, 14, angle, v, false, threshold, band);
        if (leading != nullptr && trailing != nullptr) {
            if (!ContainsLine(leading->GetLinks(), trailing)) {
                leading->AddLink(trailing);
            }
            if (!ContainsLine(trailing->GetLinks(), leading)) {
                trailing->AddLink(leading);
            }
        }
        smallest = std::min(smallest, windows[w].total);
    }
    return static_cast<int>(smallest);
}

int CodeRSSLimited::DecodeCheckPattern(const int* runs, int i) {
    long long t = 0;
    for (int k = 0; k < 14; ++k) {
        t += runs[i + k];
    }
    return DecodeCheckPattern(runs, i, t);
}

int CodeRSSLimited::DecodeCheckPattern(const int* runs, int i, long long t) {
    if (t <= 0) {
        return -1;
    }
    int node = 1;
    long long carry = 0;
    for (int k = 0; k < 14; ++k) {
        node = CheckChild(node, CheckElementModules(runs[i + k], t, carry));
        if (node == 0) {
            return -1;
        }
    }
    return kCheckTree.values[static_cast<std::size_t>(node)];
}

void CodeRSSLimited::WidthsFromEdgeSums(int modules, const int e[12], int w[14]) {
    w[0] = 1;
    for (int k = 0; k < 12; ++k) {
        w[k + 1] = e[k] - w[k];
    }
    w[13] = modules - 1 - (e[1] + e[3] + e[5] + e[7] + e[9] + e[11]);
    const int mn = std::min({std::min(w[1], 10), w[3], w[5], w[7], w[9], w[11], w[13]});
    if (mn != 1) {
        for (int k = 0; k < 14; k += 2) {
            w[k] += mn - 1;
            w[k + 1] -= mn - 1;
        }
    }
}

int CodeRSSLimited::DecodeCharacter(int modules, bool leftCharacter, const int widths[14]) {
    long long total = 0;
    for (int k = 0; k < 14; ++k) {
        total += widths[k];
    }
    if (total <= 0 || modules <= 0 || total > INT_MAX / (2LL * modules)) {
        return -1;
    }
    const long long u = total;
    int e[12];
    for (int k = 0; k < 12; ++k) {
        const long long scaled = static_cast<long long>(modules) * (widths[k] + widths[k + 1]);
        e[k] = static_cast<int>(scaled / u + (scaled % u > u / 2 ? 1 : 0));
        if (e[k] < 2 || e[k] > 9) {
            return -1;
        }
    }
    int w[14];
    WidthsFromEdgeSums(modules, e, w);
    if (!BothOdd(w)) {
        WidthsFromTotal(modules, widths, 14, w);
        if (!BothOdd(w)) {
            return -1;
        }
    }
    int odd[7];
    int even[7];
    int oddTotal = 0;
    for (int k = 0; k < 7; ++k) {
        odd[k] = w[2 * k];
        even[k] = w[2 * k + 1];
        oddTotal += odd[k];
    }
    const auto group = std::find_if(kLimitedGroups.begin(), kLimitedGroups.end(),
                                    [&](const DataBarGroup& g) { return g.oddModules == oddTotal; });
    if (group == kLimitedGroups.end()) {
        return -1;
    }
    const int oddValue = DataBarValue(odd, 7, group->widestOdd, !group->narrowOdd);
    const int evenValue = DataBarValue(even, 7, group->widestEven, !group->narrowEven);
    // Width sets ranked past the group's count would alias another character's value.
    if (oddValue < 0 || oddValue >= group->oddSets || evenValue < 0 || evenValue >= group->evenSets) {
        return -1;
    }
    const int value = group->evenSets * oddValue + evenValue + group->firstValue;
    long long weighted = 0;
    for (int k = 0; k < 14; ++k) {
        weighted += static_cast<long long>(w[k]) * kLimitedWeights[static_cast<size_t>(leftCharacter ? k : 14 + k)];
    }
    return value * 100 + static_cast<int>((weighted % 89 + 89) % 89);
}

int CodeRSSLimited::DecodeEdgePair(int*, EdgeLine* leading, EdgeLine* trailing) {
    const int a = leading->GetCharacterValue();
    const int b = trailing->GetCharacterValue();
    const int check = (a % 100 + b % 100) % 89;
    if (check != leading->GetPatternCode() || check != trailing->GetPatternCode()) {
        return 0;
    }
    long long v = static_cast<long long>(a / 100) * 2013571LL + b / 100;
    if (v > 2015133531095LL) {
        linkageFlag = 126;
        v -= 2015133531096LL;
    }
    AppendResult(
        std::make_unique<DecodedBarcode>(std::to_string(v), 15, -1, leading, trailing, 0.0, GetSymbologyIndex(), 2));
    return 1;
}

std::string CodeRSSLimited::FormatText(const std::string& text) {
    return GtinElementString(text, linkageFlag != 0);
}

void CodeRSSLimited::ValidateResults() {
    CodeAbstract::ValidateResults();
    for (const auto& record : Results()) {
        if (record->GetStartEdge() != nullptr && record->GetEndEdge() != nullptr) {
            AdjustResultEdges(*record->GetStartEdge(), *record->GetEndEdge());
        }
    }
}

void CodeRSSLimited::AdjustResultEdges(EdgeLine& start, EdgeLine& end) {
    if (start.GetSegment() != nullptr && end.GetSegment() != nullptr) {
        start.ExtendToCover(end);
        end.ExtendToCover(start);
    }
    MoveEdgeOutward(start, true);
    MoveEdgeOutward(end, false);
}

void CodeRSSLimited::MoveEdgeOutward(EdgeLine& line, bool towardStart) {
    const auto [dx, dy] = line.ShiftAcross(28 * line.Width() / 18);
    if (towardStart) {
        line.Shift(-dx, -dy);
    } else {
        line.Shift(dx, dy);
    }
}

bool CodeRSSLimited::ContainsLine(const std::vector<EdgeLine*>& list, const EdgeLine* line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

} // namespace dravel
