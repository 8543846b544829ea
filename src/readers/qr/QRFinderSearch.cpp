#include "readers/qr/QRFinderSearch.h"

#include "core/BitmapView.h"
#include "core/BrokenRunJoin.h"
#include "core/LineFit.h"
#include "readers/qr/ReaderQR.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <utility>

namespace Solvaren {

namespace {

// Colour codes of the raw row and column scans.
constexpr int kClearBit = 1;
constexpr int kSetBit = 2;

// A fitted quadrilateral passes as a finder when every corner lies within this many degrees of a right angle,
constexpr double kCornerAngleTolerance = 10;
// its centre within this many pixels of the hits' centre,
constexpr double kCentreTolerance = 10;
// and its module width over height within 1/1.1 to 1.1, or close to the ratio of a finder found before.
constexpr double kLowestRatio = 0.9090909090909091;
constexpr double kHighestRatio = 1.1;
constexpr double kRatioMatch = 0.01;
// The largest residual of the best split's four edge fits.
constexpr double kMaximumEdgeResidual = 5;
// Retries look at hits this close to a failed prediction's centre.
constexpr int kRetryReach = 10;

// The raw colour a finder's runs start with: the settings' ink colour, 0 for either colour.
int StartColour(int inkColor) {
    return inkColor == 0 || inkColor == kSetBit ? inkColor : kClearBit;
}

int StepFor(int startColour) {
    return startColour == 0 ? 1 : 2;
}

// The colour of run i of a line whose first run has the given colour.
int RunColour(int firstColour, int i) {
    return (i & 1) == 0 ? firstColour : 3 - firstColour;
}

// The finder test on five run lengths whose centre run is at least 3 long, with the cheap refusals first: a
// total of 7 passes as 1, 1, 3, 1, 1 only (the fifth run follows from the total); any other total below 12 fails,
// and so does a centre run not similar to 3 / 7 of the total.
bool PassesFinderTest(const int* l) {
    const int total = l[0] + l[1] + l[2] + l[3] + l[4];
    if (total == 7) {
        return l[2] == 3 && l[0] == 1 && l[1] == 1 && l[3] == 1;
    }
    return total >= 12 && MayBeSimilar(l[2], 1, std::int64_t{3} * total, 7) &&
           IsFinderPatternLengths({l[0], l[1], l[2], l[3], l[4]});
}

// The finder test's answers for windows whose runs are all under 8 long, each worked out the first time it is
// asked: a page of noise asks about the same few thousand windows again and again. The table is only made when
// the image's bits are at least as large; on a smaller image every window is tested, with the same answers.
class FinderTestMemo {
public:
    explicit FinderTestMemo(std::size_t budgetBytes) {
        if (budgetBytes >= kTableBytes) {
            m_answers.resize(kTableBytes);
            m_remembered = 1u << kBits;
        }
    }

    // The finder test on five run lengths whose centre run is at least 3 long.
    bool Passes(const int* l) {
        if (static_cast<unsigned>(l[0] | l[1] | l[2] | l[3] | l[4]) >= m_remembered) {
            return PassesFinderTest(l);
        }
        const auto key = static_cast<std::size_t>(l[0] | l[1] << kBits | l[2] << (2 * kBits) | l[3] << (3 * kBits) |
                                                  l[4] << (4 * kBits));
        std::uint8_t& answer = m_answers[key];
        if (answer == kUnknown) {
            answer = PassesFinderTest(l) ? kPasses : kFails;
        }
        return answer == kPasses;
    }

private:
    static constexpr int kBits = 3;
    static constexpr std::uint8_t kUnknown = 0;
    static constexpr std::uint8_t kFails = 1;
    static constexpr std::uint8_t kPasses = 2;
    static constexpr std::size_t kTableBytes = std::size_t{1} << (5 * kBits);
    std::vector<std::uint8_t> m_answers;
    // Runs below this length are looked up; 0 without a table.
    unsigned m_remembered = 0;
};

// The bytes of an image's bits, which bound what a search keeps in memos.
std::size_t ImageBytes(const tagBITMAP& image) {
    if (image.bmWidthBytes <= 0 || image.bmHeight <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(image.bmWidthBytes) * static_cast<std::size_t>(image.bmHeight);
}

template <int kStep, typename Sink>
void ForEachFinderWindowInSteps(const int* length, int count, int i, int along, FinderTestMemo& memo, Sink& sink) {
    for (; i <= count - 5; i += kStep) {
        const int* l = length + i;
        // A centre run under 3 fails every branch of the test: on noise that is three windows in four.
        if (l[2] >= 3 && memo.Passes(l)) {
            sink(along, i);
        }
        along += kStep == 1 ? l[0] : l[0] + l[1];
    }
}

// Hands sink(along, index) every window of five runs that passes the finder test, as a FinderPatternRange over
// the line's profile visits them: from the first run of the start colour (any run for 0) in its steps. along is
// the window's first pixel, counted from the line's first pixel at origin.
template <typename Sink>
void ForEachFinderWindow(const int* length, int count, int firstColour, int startColour, int origin,
                         FinderTestMemo& memo, Sink&& sink) {
    const int i = startColour == 0 || firstColour == startColour ? 0 : 1;
    const int along = origin + (i == 0 ? 0 : length[0]);
    if (StepFor(startColour) == 1) {
        ForEachFinderWindowInSteps<1>(length, count, i, along, memo, sink);
    } else {
        ForEachFinderWindowInSteps<2>(length, count, i, along, memo, sink);
    }
}

template <typename T> PackedHit<T> Pack(int x, int y, int colour, const int* length) {
    PackedHit<T> hit{static_cast<T>(x), static_cast<T>(y), {}, static_cast<std::uint8_t>(colour)};
    for (std::size_t k = 0; k < 5; ++k) {
        hit.length[k] = static_cast<T>(length[k]);
    }
    return hit;
}

template <typename T> int ModuleOf(const PackedHit<T>& hit) {
    return (hit.length[0] + hit.length[1] + hit.length[2] + hit.length[3] + hit.length[4]) / 7;
}

// Where the centre run of a hit starts along its scan, and where it ends (excluded).
std::int64_t CentreStart(const FinderPatternCandidate& hit, bool row) {
    return std::int64_t{row ? hit.firstRunStart.x : hit.firstRunStart.y} + hit.length[0] + hit.length[1];
}

bool SimilarWithinTwice(std::int64_t a, std::int64_t b) {
    return std::min(a, b) * 100 >= std::max(a, b) * 50;
}

void CountSize(std::vector<std::size_t>& counts, int module) {
    const auto size = static_cast<std::size_t>(std::max(module, 0));
    if (size >= counts.size()) {
        counts.resize(size + 1);
    }
    ++counts[size];
}

// The module sizes that thinning drops, from the number of row and column hits of each size: the most frequent
// size first until neither list holds more than kMaximumFinderHits.
std::vector<bool> SizesToDrop(const std::vector<std::size_t>& rowCounts, const std::vector<std::size_t>& columnCounts) {
    std::vector<std::size_t> counts(std::max(rowCounts.size(), columnCounts.size()));
    std::size_t rows = 0;
    std::size_t columns = 0;
    for (std::size_t size = 0; size < counts.size(); ++size) {
        const std::size_t r = size < rowCounts.size() ? rowCounts[size] : 0;
        const std::size_t c = size < columnCounts.size() ? columnCounts[size] : 0;
        counts[size] = r + c;
        rows += r;
        columns += c;
    }
    std::vector<bool> drop(counts.size());
    while (rows > kMaximumFinderHits || columns > kMaximumFinderHits) {
        // max_element keeps the first of equal counts: the smallest size.
        const auto most = std::max_element(counts.begin(), counts.end());
        if (most == counts.end() || *most == 0) {
            break;
        }
        const auto size = static_cast<std::size_t>(most - counts.begin());
        rows -= size < rowCounts.size() ? rowCounts[size] : 0;
        columns -= size < columnCounts.size() ? columnCounts[size] : 0;
        drop[size] = true;
        *most = 0;
    }
    return drop;
}

void Thin(std::vector<FinderPatternCandidate>& rowHits, std::vector<FinderPatternCandidate>& columnHits) {
    if (rowHits.size() <= kMaximumFinderHits && columnHits.size() <= kMaximumFinderHits) {
        return;
    }
    std::vector<std::size_t> rowCounts;
    std::vector<std::size_t> columnCounts;
    for (const FinderPatternCandidate& hit : rowHits) {
        CountSize(rowCounts, hit.module);
    }
    for (const FinderPatternCandidate& hit : columnHits) {
        CountSize(columnCounts, hit.module);
    }
    const std::vector<bool> drop = SizesToDrop(rowCounts, columnCounts);
    const auto dropped = [&drop](const FinderPatternCandidate& hit) {
        return drop[static_cast<std::size_t>(std::max(hit.module, 0))];
    };
    std::erase_if(rowHits, dropped);
    std::erase_if(columnHits, dropped);
}

// Fills the full hit list from the packed one, leaving out the sizes thinning drops.
template <typename T>
void UnpackKept(const std::deque<PackedHit<T>>& packed, bool row, const std::vector<bool>& drop,
                std::vector<FinderPatternCandidate>& out) {
    out.clear();
    for (const PackedHit<T>& hit : packed) {
        const auto size = static_cast<std::size_t>(std::max(ModuleOf(hit), 0));
        if (size >= drop.size() || !drop[size]) {
            out.push_back(Unpack(hit, row));
        }
    }
}

void AddPoints(LineFit& fit, const std::vector<IntPoint>& points, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        fit.AddPoint({static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
}

double AngleOffRight(const IntPoint& vertex, const IntPoint& a, const IntPoint& b) {
    return std::fabs(90 - vertex.AngleAtVertex(a, b));
}

} // namespace

int UnionFindRoot(std::vector<int>& parent, int i) {
    int root = i;
    while (parent[static_cast<std::size_t>(root)] != root) {
        root = parent[static_cast<std::size_t>(root)];
    }
    while (parent[static_cast<std::size_t>(i)] != root) {
        const int next = parent[static_cast<std::size_t>(i)];
        parent[static_cast<std::size_t>(i)] = root;
        i = next;
    }
    return root;
}

void UniteByRank(std::vector<int>& parent, std::vector<int>& rank, int i, int j) {
    const int a = UnionFindRoot(parent, i);
    const int b = UnionFindRoot(parent, j);
    auto& rankA = rank[static_cast<std::size_t>(a)];
    auto& rankB = rank[static_cast<std::size_t>(b)];
    if (rankA > rankB) {
        parent[static_cast<std::size_t>(b)] = a;
    } else if (rankA < rankB) {
        parent[static_cast<std::size_t>(a)] = b;
    } else if (a != b) {
        parent[static_cast<std::size_t>(b)] = a;
        ++rankA;
    }
}

void GroupFinderHits(std::vector<FinderHitGroup>* groups, std::vector<FinderPatternCandidate>& rowHits,
                     std::vector<FinderPatternCandidate>& columnHits, std::vector<bool>* matchedRows) {
    groups->clear();
    Thin(rowHits, columnHits);
    const int rowCount = static_cast<int>(rowHits.size());
    const int nodes = rowCount + static_cast<int>(columnHits.size());
    matchedRows->assign(rowHits.size(), false);
    std::vector<int> parent(static_cast<std::size_t>(nodes));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<int> rank(static_cast<std::size_t>(nodes), 0);

    for (int r = 0; r < rowCount; ++r) {
        const FinderPatternCandidate& row = rowHits[static_cast<std::size_t>(r)];
        const std::int64_t xs = CentreStart(row, true);
        const std::int64_t xe = xs + row.length[2];
        auto column =
            std::lower_bound(columnHits.begin(), columnHits.end(), xs,
                             [](const FinderPatternCandidate& hit, std::int64_t x) { return hit.firstRunStart.x < x; });
        for (; column != columnHits.end() && column->firstRunStart.x < xe; ++column) {
            const std::int64_t ys = CentreStart(*column, false);
            const std::int64_t ye = ys + column->length[2];
            if (row.firstRunStart.y < ys || row.firstRunStart.y >= ye ||
                !SimilarWithinTwice(row.total, column->total) ||
                !SimilarWithinTwice(row.length[2], column->length[2])) {
                continue;
            }
            (*matchedRows)[static_cast<std::size_t>(r)] = true;
            UniteByRank(parent, rank, r, rowCount + static_cast<int>(column - columnHits.begin()));
        }
    }

    std::map<int, std::vector<int>> members;
    for (int i = 0; i < nodes; ++i) {
        const int root = UnionFindRoot(parent, i);
        if (root != i) {
            members[root].push_back(i);
        }
    }
    for (const auto& [root, list] : members) {
        FinderHitGroup group;
        for (const int node : {root}) {
            (node < rowCount ? group.rows : group.columns).push_back(node < rowCount ? node : node - rowCount);
        }
        for (const int node : list) {
            (node < rowCount ? group.rows : group.columns).push_back(node < rowCount ? node : node - rowCount);
        }
        if (group.rows.size() < 3 || group.columns.size() < 3) {
            continue;
        }
        // A root joined after some of its members would come first; the corner fit wants scan order.
        std::sort(group.rows.begin(), group.rows.end());
        std::sort(group.columns.begin(), group.columns.end());
        groups->push_back(std::move(group));
    }
}

IntPoint FinderHitGroupCentre(const std::vector<FinderPatternCandidate>& rowHits,
                              const std::vector<FinderPatternCandidate>& columnHits, const FinderHitGroup& group) {
    std::int64_t x = 0;
    for (const int r : group.rows) {
        const FinderPatternCandidate& hit = rowHits[static_cast<std::size_t>(r)];
        x += std::int64_t{hit.firstRunStart.x} + hit.lastRunEnd.x;
    }
    std::int64_t y = 0;
    for (const int c : group.columns) {
        const FinderPatternCandidate& hit = columnHits[static_cast<std::size_t>(c)];
        y += std::int64_t{hit.firstRunStart.y} + hit.lastRunEnd.y;
    }
    const auto rows = static_cast<std::int64_t>(group.rows.size());
    const auto columns = static_cast<std::int64_t>(group.columns.size());
    return IntPoint(rows == 0 ? 0 : static_cast<int>(x / (2 * rows)),
                    columns == 0 ? 0 : static_cast<int>(y / (2 * columns)));
}

bool IsInsideLocatorBounds(const std::vector<QRPositionLocator>& locators, const IntPoint& p) {
    return std::any_of(locators.begin(), locators.end(), [&p](const QRPositionLocator& locator) {
        return p.x >= locator.bounds.left && p.x <= locator.bounds.right && p.y >= locator.bounds.top &&
               p.y <= locator.bounds.bottom;
    });
}

bool FitFinderCorners(const std::vector<FinderPatternCandidate>& rowHits,
                      const std::vector<FinderPatternCandidate>& columnHits, const FinderHitGroup& group, IntPoint* c0,
                      IntPoint* c1, IntPoint* c2, IntPoint* c3, const Deadline& deadline, bool* timedOut) {
    if (timedOut != nullptr) {
        *timedOut = false;
    }
    const std::size_t n = group.rows.size();
    const std::size_t m = group.columns.size();
    if (n == 0 || m == 0) {
        return false;
    }
    // The hits' end points on the four sides; with the lists in scan order they walk round the pattern
    // clockwise: top left to right, right top to bottom, bottom right to left, left bottom to top.
    std::vector<IntPoint> left, right, top, bottom;
    for (const int r : group.rows) {
        left.push_back(rowHits[static_cast<std::size_t>(r)].firstRunStart);
        right.push_back(rowHits[static_cast<std::size_t>(r)].lastRunEnd);
    }
    for (const int c : group.columns) {
        top.push_back(columnHits[static_cast<std::size_t>(c)].firstRunStart);
        bottom.push_back(columnHits[static_cast<std::size_t>(c)].lastRunEnd);
    }
    std::reverse(left.begin(), left.end());
    std::reverse(bottom.begin(), bottom.end());

    // Where the mirror image of a split on one side falls on the opposite side.
    std::vector<std::size_t> mirrorRight(n), mirrorTop(m);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t y = std::int64_t{right.front().y} + right.back().y + 1 - right[i].y;
        const auto first =
            std::lower_bound(right.begin(), right.end(), y, [](const IntPoint& p, std::int64_t v) { return p.y < v; });
        mirrorRight[i] = n - static_cast<std::size_t>(first - right.begin());
    }
    for (std::size_t j = 0; j < m; ++j) {
        const std::int64_t x = std::int64_t{top.front().x} + top.back().x + 1 - top[j].x;
        const auto first =
            std::lower_bound(top.begin(), top.end(), x, [](const IntPoint& p, std::int64_t v) { return p.x < v; });
        mirrorTop[j] = m - static_cast<std::size_t>(first - top.begin());
    }

    double best = DBL_MAX;
    std::array<LineFit, 4> kept;
    for (std::size_t p = 0; p < n; ++p) {
        if (deadline.HasPassed()) {
            if (timedOut != nullptr) {
                *timedOut = true;
            }
            return false;
        }
        const std::size_t sr = mirrorRight[p];
        for (std::size_t q = 0; q < m; ++q) {
            const std::size_t st = mirrorTop[q];
            std::array<LineFit, 4> fits;
            AddPoints(fits[0], top, q, m);
            AddPoints(fits[0], right, 0, p);
            AddPoints(fits[1], left, sr, n);
            AddPoints(fits[1], top, 0, q);
            AddPoints(fits[2], bottom, st, m);
            AddPoints(fits[2], left, 0, sr);
            AddPoints(fits[3], right, p, n);
            AddPoints(fits[3], bottom, 0, st);
            double worst = 0;
            for (LineFit& fit : fits) {
                fit.Fit();
                worst = std::max(worst, fit.GetResidual());
            }
            // On a tie the later split wins.
            if (worst <= best) {
                best = worst;
                kept = std::move(fits);
            }
        }
    }
    if (best > kMaximumEdgeResidual) {
        return false;
    }
    return kept[0].IntersectInt(kept[1], c0) && kept[3].IntersectInt(kept[0], c1) &&
           kept[2].IntersectInt(kept[3], c2) && kept[1].IntersectInt(kept[2], c3);
}

namespace {

enum class RetryOutcome { Found, NotFound, Stopped };

// Checks the hits of one kind that pass within reach of the centre: rows whose scan line lies near its y and
// whose centre runs cover its x, or columns the other way round.
RetryOutcome RetryHits(const IntPoint& centre, const std::vector<FinderPatternCandidate>& hits, bool rows,
                       QRPositionLocators& store, const tagBITMAP& image, const ReaderSettings& working,
                       ContourMap& contours, const Deadline& deadline) {
    const auto across = [rows](const IntPoint& p) { return std::int64_t{rows ? p.y : p.x}; };
    const auto along = [rows](const IntPoint& p) { return std::int64_t{rows ? p.x : p.y}; };
    const std::int64_t line = across(centre);
    const std::int64_t position = along(centre);
    auto hit = std::lower_bound(
        hits.begin(), hits.end(), line - kRetryReach,
        [&across](const FinderPatternCandidate& h, std::int64_t v) { return across(h.firstRunStart) < v; });
    for (; hit != hits.end() && across(hit->firstRunStart) <= line + kRetryReach - 1; ++hit) {
        if (position < along(hit->firstRunEnd) || position >= along(hit->lastRunStart)) {
            continue;
        }
        if (store.CheckCandidate(*hit, image, working, contours)) {
            return RetryOutcome::Found;
        }
        if (deadline.HasPassed()) {
            return RetryOutcome::Stopped;
        }
    }
    return RetryOutcome::NotFound;
}

RetryOutcome RetryAround(const IntPoint& centre, const std::vector<FinderPatternCandidate>& rowHits,
                         const std::vector<FinderPatternCandidate>& columnHits, QRPositionLocators& store,
                         const tagBITMAP& image, const ReaderSettings& working, ContourMap& contours,
                         const Deadline& deadline) {
    if (deadline.HasPassed()) {
        return RetryOutcome::Stopped;
    }
    const RetryOutcome outcome = RetryHits(centre, rowHits, true, store, image, working, contours, deadline);
    if (outcome != RetryOutcome::NotFound) {
        return outcome;
    }
    return RetryHits(centre, columnHits, false, store, image, working, contours, deadline);
}

} // namespace

void AcceptFinderGroups(const std::vector<FinderHitGroup>& groups, const std::vector<FinderPatternCandidate>& rowHits,
                        const std::vector<FinderPatternCandidate>& columnHits, std::vector<QRPositionLocator>& locators,
                        const Deadline& deadline) {
    std::vector<double> ratios;
    for (const QRPositionLocator& locator : locators) {
        ratios.push_back(locator.moduleWidth / locator.moduleHeight);
    }
    for (const FinderHitGroup& group : groups) {
        if (deadline.HasPassed()) {
            return;
        }
        const IntPoint p = FinderHitGroupCentre(rowHits, columnHits, group);
        if (IsInsideLocatorBounds(locators, p)) {
            continue;
        }
        IntPoint c0, c1, c2, c3;
        bool timedOut = false;
        if (!FitFinderCorners(rowHits, columnHits, group, &c0, &c1, &c2, &c3, deadline, &timedOut)) {
            if (timedOut) {
                return;
            }
            continue;
        }
        if (AngleOffRight(c0, c3, c1) > kCornerAngleTolerance || AngleOffRight(c1, c0, c2) > kCornerAngleTolerance ||
            AngleOffRight(c2, c1, c3) > kCornerAngleTolerance || AngleOffRight(c3, c2, c0) > kCornerAngleTolerance) {
            continue;
        }
        QRPositionLocator locator;
        // The colour of the runs that found it, as a checked finder takes its candidate's.
        locator.color = rowHits[static_cast<std::size_t>(group.rows.front())].colour;
        locator.corners = {c0, c1, c2, c3};
        locator.SetBoundsFromCorners(c0, c1, c2, c3);
        locator.moduleWidth = (PointDistance(c0, c1) + PointDistance(c2, c3)) / 14;
        locator.moduleHeight = (PointDistance(c3, c0) + PointDistance(c1, c2)) / 14;
        locator.center = IntPoint(static_cast<int>((std::int64_t{c0.x} + c1.x + c2.x + c3.x) / 4),
                                  static_cast<int>((std::int64_t{c0.y} + c1.y + c2.y + c3.y) / 4));
        if (IsInsideLocatorBounds(locators, locator.center) || PointDistance(locator.center, p) > kCentreTolerance) {
            continue;
        }
        const double ratio = locator.moduleWidth / locator.moduleHeight;
        const bool square = ratio >= kLowestRatio && ratio <= kHighestRatio;
        if (!square && std::none_of(ratios.begin(), ratios.end(),
                                    [ratio](double r) { return std::fabs(ratio - r) < kRatioMatch; })) {
            continue;
        }
        locators.push_back(locator);
    }
}

} // namespace Solvaren

using Solvaren::QRPositionLocator;

namespace {

// 64 pixels of a row from the byte on, the first pixel in the least significant bit, so that the lowest set bit
// of a mask is its leftmost pixel; bytes at or past end read 0.
std::uint64_t LowFirstWord(const uint8_t* row, std::size_t byte, std::size_t end) {
    // The row word has the first pixel on top; mirrored, pixel k is bit k.
    const auto last = static_cast<std::int64_t>(end);
    return BitMirror(LoadRowWordUpTo(row, static_cast<std::int64_t>(byte), last, last));
}

template <typename Sink>
void ScanColumnHits(const ReaderSettings& working, const tagBITMAP& image, Solvaren::FinderTestMemo& memo, Sink& sink) {
    const IntRect& area = working.Area;
    const int firstByte = area.left / 8;
    const int lastByte = area.right / 8;
    const auto stride = static_cast<std::size_t>(image.bmWidthBytes);
    const int startColour = Solvaren::StartColour(working.InkColor);

    // Columns are taken 64 at a time: eight bytes of each row, compared with the same bytes of the row above,
    // give the rows where the colour of a column changes, and so the lengths of its runs. A column has at most
    // one run per row, so each holds a fixed share of one buffer.
    constexpr int kBlockBytes = 8;
    const auto rows = static_cast<std::size_t>(area.bottom - area.top + 1);
    std::vector<int> lengths(static_cast<std::size_t>(std::min(kBlockBytes, lastByte - firstByte + 1)) * 8 * rows);
    std::array<int*, kBlockBytes * 8> end{};
    std::array<int, kBlockBytes * 8> runStart{};
    std::array<int, kBlockBytes * 8> firstColour{};
    for (int block = firstByte; block <= lastByte; block += kBlockBytes) {
        const int bytes = std::min(kBlockBytes, lastByte - block + 1);
        // The leftmost column in the least significant bit.
        const auto bitsOf = [&](int y) {
            return LowFirstWord(image.bmBits + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(block),
                                static_cast<std::size_t>(block + bytes));
        };
        std::uint64_t above = bitsOf(area.top);
        for (int k = 0; k < bytes * 8; ++k) {
            const auto column = static_cast<std::size_t>(k);
            firstColour[column] = (above >> k & 1) != 0 ? Solvaren::kSetBit : Solvaren::kClearBit;
            end[column] = lengths.data() + column * rows;
            runStart[column] = area.top;
        }
        for (int y = area.top + 1; y <= area.bottom; ++y) {
            const std::uint64_t bits = bitsOf(y);
            for (std::uint64_t changed = bits ^ above; changed != 0; changed &= changed - 1) {
                const auto column = static_cast<std::size_t>(std::countr_zero(changed));
                *end[column]++ = y - runStart[column];
                runStart[column] = y;
            }
            above = bits;
        }
        for (int k = 0; k < bytes * 8; ++k) {
            const int x = block * 8 + k;
            if (x < area.left || x > area.right) {
                continue;
            }
            const auto column = static_cast<std::size_t>(k);
            *end[column]++ = area.bottom + 1 - runStart[column];
            const int* first = lengths.data() + column * rows;
            const int colour = firstColour[column];
            Solvaren::ForEachFinderWindow(first, static_cast<int>(end[column] - first), colour, startColour, area.top,
                                          memo, [&](int along, int i) {
                                              sink(x, along, Solvaren::RunColour(colour, i),
                                                   first + static_cast<std::size_t>(i));
                                          });
        }
    }
}

// The run lengths of pixels left .. right of a row of raw bits, from the rows' words: a bit that differs from the
// one before it starts a run, into lengths, which has room for one per pixel. The first run's colour into
// *firstColour; returns the number of runs.
int RowRunLengths(const uint8_t* row, int left, int right, int* lengths, int* firstColour) {
    int* const first = lengths;
    const auto end = static_cast<std::size_t>(right >> 3) + 1;
    auto byte = static_cast<std::size_t>(left >> 3);
    std::uint64_t bits = LowFirstWord(row, byte, end);
    *firstColour = (bits >> (left & 7) & 1) != 0 ? Solvaren::kSetBit : Solvaren::kClearBit;
    int runStart = left;
    std::uint64_t previous = 0; // the last pixel of the word before, in the least significant bit
    while (true) {
        const auto base = static_cast<std::int64_t>(byte) * 8;
        std::uint64_t starts = bits ^ (bits << 1 | previous);
        // Only pixels left + 1 .. right can start a run.
        const std::int64_t from = left + 1 - base;
        if (from > 0) {
            starts &= from >= 64 ? 0 : ~std::uint64_t{0} << from;
        }
        const std::int64_t to = right - base;
        if (to < 63) {
            starts &= ~(~std::uint64_t{0} << (to + 1));
        }
        // Left to right: the lowest set bit first.
        for (; starts != 0; starts &= starts - 1) {
            const int x = static_cast<int>(base + std::countr_zero(starts));
            *lengths++ = x - runStart;
            runStart = x;
        }
        previous = bits >> 63;
        byte += 8;
        if (byte >= end) {
            break;
        }
        bits = LowFirstWord(row, byte, end);
    }
    *lengths++ = right + 1 - runStart;
    return static_cast<int>(lengths - first);
}

template <typename Sink>
void ScanRowHits(const ReaderSettings& working, const tagBITMAP& image, Solvaren::FinderTestMemo& memo, Sink& sink) {
    const IntRect& area = working.Area;
    const int startColour = Solvaren::StartColour(working.InkColor);
    // The rows a run scan would refuse give no hits.
    if (image.bmBitsPixel != 1 || image.bmBits == nullptr || image.bmWidthBytes < 0 ||
        static_cast<std::int64_t>(image.bmWidthBytes) * 8 < image.bmWidth || area.left < 0 || area.right < area.left ||
        area.right >= image.bmWidth) {
        return;
    }
    std::vector<int> lengths(static_cast<std::size_t>(area.right - area.left + 1));
    int count = 0;
    int firstColour = 0;
    // The windows (first pixel, first run) of the last row scanned: a row whose bytes repeat that row's has its
    // runs and hits, so a page of repeated rows is scanned once.
    std::vector<std::pair<int, int>> windows;
    const std::uint8_t* scanned = nullptr;
    const auto firstByte = static_cast<std::size_t>(area.left >> 3);
    const std::size_t rowBytes = static_cast<std::size_t>(area.right >> 3) + 1 - firstByte;
    for (int y = std::max(area.top, 0); y <= area.bottom && y < image.bmHeight; ++y) {
        const uint8_t* row = image.bmBits + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bmWidthBytes);
        if (scanned == nullptr || std::memcmp(row + firstByte, scanned + firstByte, rowBytes) != 0) {
            count = RowRunLengths(row, area.left, area.right, lengths.data(), &firstColour);
            if (startColour != 0) {
                count = Solvaren::JoinBrokenRunsIn<true>(
                    lengths.data(), count, startColour, [](int length) { return length; },
                    [colour = firstColour](int i, int) { return Solvaren::RunColour(colour, i); },
                    [](int& into, int a, int b) { into += a + b; });
            }
            windows.clear();
            Solvaren::ForEachFinderWindow(lengths.data(), count, firstColour, startColour, area.left, memo,
                                          [&windows](int along, int i) { windows.emplace_back(along, i); });
            scanned = row;
        }
        for (const auto& [along, i] : windows) {
            sink(along, y, Solvaren::RunColour(firstColour, i), lengths.data() + static_cast<std::size_t>(i));
        }
    }
}

// The row and column hits that thinning keeps, in scan order; what it drops is only ever held packed.
template <typename T>
void CollectKeptHits(const ReaderSettings& working, const tagBITMAP& image,
                     std::vector<FinderPatternCandidate>& rowHits, std::vector<FinderPatternCandidate>& columnHits) {
    Solvaren::PackedHits<T> rows;
    Solvaren::PackedHits<T> columns;
    Solvaren::ScanPackedHits(working, image, rows, columns);
    const std::vector<bool> drop = Solvaren::SizesToDrop(rows.sizes, columns.sizes);
    Solvaren::UnpackKept(rows.hits, true, drop, rowHits);
    Solvaren::UnpackKept(columns.hits, false, drop, columnHits);
}

} // namespace

template <typename T>
void Solvaren::ScanPackedHits(const ReaderSettings& working, const tagBITMAP& image, PackedHits<T>& rows,
                              PackedHits<T>& columns) {
    auto rowSink = [&rows](int x, int y, int colour, const int* length) {
        rows.hits.push_back(Pack<T>(x, y, colour, length));
        CountSize(rows.sizes, ModuleOf(rows.hits.back()));
    };
    auto columnSink = [&columns](int x, int y, int colour, const int* length) {
        columns.hits.push_back(Pack<T>(x, y, colour, length));
        CountSize(columns.sizes, ModuleOf(columns.hits.back()));
    };
    FinderTestMemo memo(ImageBytes(image));
    ScanRowHits(working, image, memo, rowSink);
    ScanColumnHits(working, image, memo, columnSink);
}

template void Solvaren::ScanPackedHits<std::uint16_t>(const ReaderSettings&, const tagBITMAP&,
                                                      PackedHits<std::uint16_t>&, PackedHits<std::uint16_t>&);
template void Solvaren::ScanPackedHits<int>(const ReaderSettings&, const tagBITMAP&, PackedHits<int>&,
                                            PackedHits<int>&);

void ReaderQR::ScanKeptHits(const ReaderSettings& working, const tagBITMAP& image,
                            std::vector<FinderPatternCandidate>* rows, std::vector<FinderPatternCandidate>* columns) {
    if (image.bmWidth <= 0xFFFF && image.bmHeight <= 0xFFFF) {
        CollectKeptHits<std::uint16_t>(working, image, *rows, *columns);
    } else {
        CollectKeptHits<int>(working, image, *rows, *columns);
    }
}

int ReaderQR::FindLocators(const ReaderSettings& working, const tagBITMAP& image) {
    std::vector<FinderPatternCandidate> rowHits;
    std::vector<FinderPatternCandidate> columnHits;
    ScanKeptHits(working, image, &rowHits, &columnHits);

    std::vector<Solvaren::FinderHitGroup> groups;
    std::vector<bool> matchedRows;
    Solvaren::GroupFinderHits(&groups, rowHits, columnHits, &matchedRows);

    bool stopped = false;
    {
        // The boundary marks point into the image searched: they live no longer than this search, however it ends.
        Solvaren::ContourMap contours;
        for (std::size_t r = 0; r < rowHits.size(); ++r) {
            if (matchedRows[r]) {
                m_locators.CheckCandidate(rowHits[r], image, working, contours);
            }
        }

        std::vector<QRPositionLocator> predictions;
        m_locators.PredictMissingLocators(image, predictions);
        std::vector<IntPoint> retries;
        for (const QRPositionLocator& prediction : predictions) {
            if (prediction.TemplateMismatch(image) < 0.25) {
                m_locators.locators.push_back(prediction);
            } else {
                retries.push_back(prediction.center);
            }
        }

        for (const IntPoint& centre : retries) {
            const Solvaren::RetryOutcome outcome =
                Solvaren::RetryAround(centre, rowHits, columnHits, m_locators, image, working, contours, m_deadline);
            if (outcome == Solvaren::RetryOutcome::Stopped) {
                stopped = true;
                break;
            }
        }
    }
    if (!stopped) {
        Solvaren::AcceptFinderGroups(groups, rowHits, columnHits, m_locators.locators, m_deadline);
    }
    return 0;
}
