#include "core/BitmapView.h"
#include "readers/linear/DirectionChain.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/RowRuns.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kHalfPi = 1.570796326795;
constexpr double kThreeHalvesPi = 4.7123889803850005;
constexpr double kTwoPi = 6.28318530718;

// Bins of the bar/space ratio of the lines that crossed the bars: 0..5 more bar than space, 6..11 more space.
using RatioBins = std::array<int64_t, 12>;

std::size_t RatioBin(int64_t spaces, int64_t bars) {
    const int64_t r = spaces < bars ? 2 * bars / spaces : 2 * spaces / bars;
    const int64_t k = r < 5 ? r - 1 : std::min<int64_t>((r + 2) / 2, 6);
    return static_cast<std::size_t>(spaces < bars ? 6 - k : 5 + k);
}

int64_t ChebyshevLength(const IntPoint& a, const IntPoint& b) {
    return std::max(std::llabs(int64_t{a.x} - b.x), std::llabs(int64_t{a.y} - b.y));
}

uint16_t SaturateCoord16(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
}

struct EdgeLine {
    IntPoint start;
    IntPoint end;
};

using WalkedLine = EdgeWalkMemo::WalkedLine;

// Keeps the rest of the walk at each checkpoint line walked: the lines from there on and the rest found after
// the last of them.
void KeepRests(EdgeWalkMemo& memo, EdgeWalkMemo::Rests& rests, const std::vector<WalkedLine>& walked, bool uniformSide,
               const EdgeWalkRest& after) {
    EdgeWalkRest rest = after;
    for (auto line = walked.rbegin(); line != walked.rend(); ++line) {
        if (line->bin >= 0) {
            ++rest.bins[static_cast<std::size_t>(line->bin)];
        }
        if (EdgeWalkMemo::IsCheckpoint(line->start)) {
            memo.Keep(rests, EdgeWalkMemo::LineOf(line->start, uniformSide ? 0 : line->sidePosition), rest);
        }
    }
}

// Moves the line BarsStart-BarsEnd sideways along the chain while it crosses bars (more than tolerance pixels
// of each colour); the first line that does not is the edge line. kCoordLeftImage when a tested pixel lies outside the
// image. With rests, a walk that meets a line whose rest is known takes that rest, and the rests of its own
// checkpoint lines are kept in the memo.
int FindEdgeLine(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params, const DirectionChain& side,
                 int64_t barsLength, int tolerance, RatioBins& bins, EdgeLine& edge, PassLoopMemo& memos,
                 EdgeWalkMemo::Rests* rests) {
    const DirectionChain& forward = path.DirectionChains[ScanPath::kForwardChain];
    const RowStretches& forwardStretches = memos.rowStretches.Of(forward);
    EdgeWalkMemo& memo = memos.edgeWalks;
    const auto outsideWidenedArea = [&params](const IntPoint& p) {
        return p.x < params.Left - 1 || p.x > params.Right + 1 || p.y < params.Top - 1 || p.y > params.Bottom + 1;
    };
    const bool uniformSide = std::all_of(side.begin(), side.end(), [&side](uint8_t c) { return c == side[0]; });
    // Kept only where rests are: the memo's buffer, which no other walk uses meanwhile.
    std::vector<WalkedLine>& walked = memo.WalkedLines();
    const IntPoint endOffset = path.BarsEnd - path.BarsStart;
    const auto finish = [&](int status) {
        if (rests != nullptr) {
            KeepRests(memo, *rests, walked, uniformSide, EdgeWalkRest{status, edge.start, {}});
        }
        return status;
    };
    edge = {path.BarsStart, path.BarsEnd};
    std::size_t sidePosition = 0;
    for (;;) {
        if (rests != nullptr && EdgeWalkMemo::IsCheckpoint(edge.start)) {
            const auto known = rests->find(EdgeWalkMemo::LineOf(edge.start, uniformSide ? 0 : sidePosition));
            if (known != rests->end()) {
                const EdgeWalkRest rest = known->second;
                for (std::size_t i = 0; i < bins.size(); ++i) {
                    bins[i] += rest.bins[i];
                }
                edge = {rest.start, rest.start + endOffset};
                KeepRests(memo, *rests, walked, uniformSide, rest);
                return rest.status;
            }
        }
        if (rests != nullptr) {
            walked.push_back({edge.start, sidePosition, -1});
        }
        PixelCursor cursor;
        if (!cursor.Place(image, edge.start.x, edge.start.y)) {
            return finish(kCoordLeftImage);
        }
        const LineCount line =
            CountAlongLine(image, cursor, forward, forwardStretches, path.BarBitValue, barsLength, tolerance);
        if (line.end == LineCountEnd::kLimit) {
            return finish(0);
        }
        if (line.end == LineCountEnd::kLeftImage) {
            return finish(kCoordLeftImage);
        }
        const std::size_t bin = RatioBin(line.spaces, line.bars);
        ++bins[bin];
        if (rests != nullptr) {
            walked.back().bin = static_cast<int>(bin);
        }
        const IntPoint step = DirectionStep(side[sidePosition]);
        sidePosition = (sidePosition + 1) % side.size();
        edge.start += step;
        edge.end += step;
        if (outsideWidenedArea(edge.start) || outsideWidenedArea(edge.end)) {
            return finish(0);
        }
    }
}

// FindEdgeLine through the pass loop's memo: a walk seen before adds its bins and gives its edge again.
int FindEdgeLineOnce(const Reader1D& reader, const tagBITMAP& image, const ScanPath& path, const ScanParameters& params,
                     const DirectionChain& side, int64_t barsLength, int tolerance, RatioBins& bins, EdgeLine& edge) {
    auto& memo = reader.Memo.edgeLines;
    if (!memo.Enabled()) {
        return FindEdgeLine(image, path, params, side, barsLength, tolerance, bins, edge, reader.Memo, nullptr);
    }
    const EdgeLineKey key(image, path, params, side, barsLength, tolerance);
    const EdgeLineOutcome* outcome = memo.Find(key);
    EdgeLineOutcome walked;
    if (outcome == nullptr) {
        EdgeWalkMemo& walks = reader.Memo.edgeWalks;
        EdgeWalkMemo::Rests* rests = walks.RestsOf(key.walk);
        walked.status =
            FindEdgeLine(image, path, params, side, barsLength, tolerance, walked.bins, edge, reader.Memo, rests);
        walked.start = edge.start;
        walked.end = edge.end;
        memo.Store(key, walked);
        outcome = &walked;
    }
    for (std::size_t i = 0; i < bins.size(); ++i) {
        bins[i] += outcome->bins[i];
    }
    edge = {outcome->start, outcome->end};
    return outcome->status;
}

} // namespace

int Reader1D::DetCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const {
    const int64_t barsLength = ChebyshevLength(path.BarsStart, path.BarsEnd);
    path.BarsLength = SaturateCoord16(barsLength);
    int tolerance = 5;
    if (path.ElementEstimate > 40) {
        tolerance = path.ElementEstimate < 61 ? 20 : 30;
    } else if (path.ElementEstimate > 20) {
        tolerance = 10;
    }
    RatioBins bins{};

    // The two directions along the bars, by the side the edge tracing follows.
    const double a = path.AngleRadians;
    double first = a - kHalfPi;
    double second = a + kHalfPi;
    if (path.EdgeSide == 1 || path.EdgeSide == 2) {
        first = a - kThreeHalvesPi;
        second = a - kHalfPi;
    } else if (path.EdgeSide == 3) {
        first = a + kHalfPi;
        second = a + kThreeHalvesPi;
    }
    first += first < 0 ? kTwoPi : 0;
    second += second < 0 ? kTwoPi : 0;
    int octant = 0;
    int minorCount = 0;
    DirectionChain& firstSide = path.DirectionChains[ScanPath::kFirstSideChain];
    DirectionChain& secondSide = path.DirectionChains[ScanPath::kSecondSideChain];
    BuildDirectionChain(firstSide, octant, minorCount, first);
    BuildDirectionChain(secondSide, octant, minorCount, second);

    // Only points inside the image get a cursor.
    PixelCursor probe;
    if (!probe.Place(image, path.BarsStart.x, path.BarsStart.y) ||
        !probe.Place(image, path.BarsEnd.x, path.BarsEnd.y)) {
        return kCoordLeftImage;
    }

    EdgeLine edgeA;
    if (const int status = FindEdgeLineOnce(*this, image, path, params, firstSide, barsLength, tolerance, bins, edgeA);
        status != 0) {
        return status;
    }
    path.EdgeStart = edgeA.start;
    path.EdgeFrom = edgeA.start;
    path.EdgeTo = edgeA.end;
    path.SavedEdgeFrom = path.EdgeFrom;
    path.SavedEdgeTo = path.EdgeTo;

    EdgeLine edgeB;
    if (const int status = FindEdgeLineOnce(*this, image, path, params, secondSide, barsLength, tolerance, bins, edgeB);
        status != 0) {
        return status;
    }

    std::array<IntPoint, 4> p;
    switch (path.EdgeSide) {
    case 1:
    case 2:
        p = {edgeA.start, edgeA.end, edgeB.end, edgeB.start};
        break;
    case 3:
        p = {edgeA.end, edgeB.end, edgeB.start, edgeA.start};
        break;
    default:
        p = {edgeA.start, edgeB.start, edgeB.end, edgeA.end};
        break;
    }
    if (p[0] == p[1] || p[0] == p[3]) {
        return kCoordEdgesMet;
    }
    path.ActiveCorners() = p;
    const bool spanAcrossP4 = path.EdgeSide == 1 || path.EdgeSide == 2;
    path.LineSpan = SaturateCoord16(ChebyshevLength(p[0], spanAcrossP4 ? p[3] : p[1]));
    path.NormaliseCorners();

    // More than an eighth of the lines away from the most common bar/space ratio lowers the confidence.
    const auto peak = static_cast<std::size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    int64_t nearPeak = 0;
    for (std::size_t i = peak >= 2 ? peak - 2 : 0; i <= std::min<std::size_t>(peak + 2, bins.size() - 1); ++i) {
        nearPeak += bins[i];
    }
    int64_t total = 0;
    for (const int64_t bin : bins) {
        total += bin;
    }
    if (total < 8 * (total - nearPeak)) {
        path.ConfidenceFactor = static_cast<uint16_t>(path.ConfidenceFactor - path.ConfidenceFactor / 8);
    }
    return 0;
}
