/*
 * Fits the regular geometry of a linear symbology to a grey profile, in two stages. FitEdgeChain
 * first looks for edges spaced one character apart, which give the decoder its symbol starts and a
 * module width. ScanSymbolCandidates then slides the patterns of a table around those starts,
 * scores each by the area between an idealised bar model and the profile, and lets
 * SelectCandidateChain link the scored positions into one character sequence. Costs and scores are
 * better when lower. The second stage reads profile and widths from the decoder, so SetModuleWidth
 * must have been called with a positive width before it.
 */
#include "readers/linear/grey/Grayscale1DMatch.h"

#include "core/SaturatingCast.h"
#include "readers/linear/grey/Grayscale1DDecoders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Solvaren::Grayscale1D::Barcode1D;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Above this many periods a chain is judged by its coverage instead of its exact length.
constexpr unsigned kExactChainPeriods = 500;

// Bounds the steps across the two modules searched around one start; a quarter-module step takes
// 8.
constexpr float kMaxStepsPerStart = 4096;

// A key that sorts NaN last, so the sorts below always see a strict weak order.
float SortKey(float value) noexcept {
    return std::isnan(value) ? kInfinity : value;
}

// Window [first, end) of the profile from trunc(from) to trunc(to) + 1, clipped to the profile.
struct SampleWindow {
    // Equal bounds mean an empty window, which callers detect by first >= end.
    std::size_t first = 0;
    std::size_t end = 0;
};

// From 10.7 to 14.2 covers samples 10 to 14, that is [10, 15). A start at or beyond the profile's
// end gives an empty window, and the test against INT64_MAX keeps last + 1 from overflowing.
SampleWindow WindowOf(double from, double to, std::size_t n) noexcept {
    const std::int64_t first = Solvaren::TruncToInt64(from);
    const std::int64_t last = Solvaren::TruncToInt64(to);
    SampleWindow window;
    if (first < 0 || last == INT64_MAX || static_cast<std::uint64_t>(first) >= n) {
        return window;
    }
    window.first = static_cast<std::size_t>(first);
    window.end = std::min(n, static_cast<std::size_t>(std::max(first, last + 1)));
    return window;
}

// The profile as a continuous curve, linearly interpolated between samples.
double ProfileAt(std::span<const float> profile, double t) noexcept {
    // The profile must not be empty, or the clamp below would get an upper bound of -1 under its
    // lower bound of 0.
    const std::int64_t last = static_cast<std::int64_t>(profile.size()) - 1;
    const std::int64_t j = std::clamp<std::int64_t>(Solvaren::TruncToInt64(t), 0, last);
    const double u = t - static_cast<double>(j);
    // The last sample has no right neighbour, so the curve stays at its level from there on.
    if (j + 1 > last) {
        return profile[static_cast<std::size_t>(j)];
    }
    return (1.0 - u) * profile[static_cast<std::size_t>(j)] + u * profile[static_cast<std::size_t>(j + 1)];
}

// Area between the level and the profile over [p, q]; where they cross, each side counts as its own triangle.
double PieceArea(std::span<const float> profile, double level, double p, double q) noexcept {
    const double d0 = level - ProfileAt(profile, p);
    const double d1 = level - ProfileAt(profile, q);
    // Without a crossing the area is a trapezoid. The second test avoids dividing by zero when the
    // differences are zeros of opposite sign. Differences of 10 and -30 over [0, 1] cross at 0.25
    // and give (2.5 + 22.5) / 2 = 12.5. The result is exact only where the profile is straight
    // between p and q.
    if (std::signbit(d0) == std::signbit(d1) || d0 - d1 == 0.0) {
        return std::fabs(d0 + d1) * (q - p) / 2.0;
    }
    const double w = p + d0 / (d0 - d1);
    return (std::fabs(d0) * (w - p) + std::fabs(d1) * (q - w)) / 2.0;
}

// The working record of SelectCandidateChain.
struct CandidateChain {
    float start = 0;
    // Both means are taken over the links, one fewer than the candidates, while the cost total
    // also includes the first candidate's.
    float meanCost = 0;
    float meanDeviation = 0;
    float coverage = 0;
    std::vector<SymbolCandidate> candidates;
};

} // namespace

std::size_t FindNearestEdge(std::span<const ProfileEdge> edges, float x) noexcept {
    if (edges.empty()) {
        // Not a valid index here: callers must rule out an empty list themselves.
        return 0;
    }
    // Positions increase, so the nearest edge is one of the two around x; the earlier wins a tie.
    const auto after = std::lower_bound(edges.begin(), edges.end(), x,
                                        [](const ProfileEdge& edge, float value) { return edge.position < value; });
    const auto index = static_cast<std::size_t>(after - edges.begin());
    if (index == edges.size()) {
        return index - 1;
    }
    if (index == 0) {
        return 0;
    }
    return std::fabs(edges[index - 1].position - x) <= std::fabs(edges[index].position - x) ? index - 1 : index;
}

// Follows a chain from each start edge, stride edges or more per period, and keeps those long
// enough. The first period is guessed from the edge stride + off places ahead, so with stride 2
// and one offset it spans two edges, then three, which tolerates a spurious edge in the first
// character.
std::vector<EdgeChain> CollectEdgeChains(const Barcode1D& decoder, std::span<const ProfileEdge> edges,
                                         std::size_t firstStart, std::size_t endStart, unsigned periods,
                                         unsigned stride, int offsets) {
    const int modulesPerCharacter = decoder.GetModulesPerCharacter();
    if (offsets < 0 || modulesPerCharacter <= 0 || edges.size() < 2) {
        return {};
    }
    const float edgeSpan = edges.back().position - edges.front().position;
    std::vector<EdgeChain> accepted;
    for (std::size_t off = 0; off <= static_cast<std::size_t>(offsets); ++off) {
        const std::size_t firstPeriod = std::size_t{stride} + off;
        // Testing firstPeriod against the size first keeps the unsigned subtraction from wrapping.
        // A firstStart of SIZE_MAX, EAN13's mark for no start, runs no iteration.
        for (std::size_t i = firstStart; i < endStart && firstPeriod < edges.size() && i < edges.size() - firstPeriod;
             ++i) {
            float period = edges[i + firstPeriod].position - edges[i].position;
            std::vector<float> positions{edges[i].position};
            std::size_t lastIndex = i;
            std::size_t skip = 0;
            float devSum = 0;
            while (periods >= 1 && positions.size() <= periods) {
                const float expected = positions.back() + period;
                std::size_t k = FindNearestEdge(edges, expected);
                // At least stride edges are consumed per link, so the chain moves forward even
                // when the nearest edge lies too early.
                k = std::max(k, lastIndex + stride);
                if (k >= edges.size()) {
                    break;
                }
                const float dev = std::fabs(edges[k].position - expected);
                // An edge more than a third of a period from its expected place ends the chain;
                // what has been collected is still judged below.
                if (dev > period / 3) {
                    break;
                }
                const float previous = positions.back();
                const auto intervals = static_cast<float>(positions.size());
                devSum += dev;
                // Counts the edges passed over beyond the regular stride.
                skip += k - lastIndex - stride;
                positions.push_back(edges[k].position);
                lastIndex = k;
                // Averages the mean interval since the start, the former period and the latest
                // interval, so the period follows gradual distortion without jumping to one bad
                // edge. With positions 100 and 120, period 20 and the next edge at 143, it becomes
                // (21.5 + 20 + 23) / 3 = 21.5.
                period =
                    ((edges[k].position - positions.front()) / intervals + period + (edges[k].position - previous)) / 3;
            }
            const std::size_t n = positions.size();
            // Refuses a lone start, and a chain that passed over one extra edge or more per link
            // on average.
            if (n <= 1 || skip >= n - 1) {
                continue;
            }
            // Different offsets can lead to the same edges. Positions are copied from the edge
            // list, so exact comparison finds such repeats.
            if (std::any_of(accepted.begin(), accepted.end(),
                            [&](const EdgeChain& chain) { return chain.positions == positions; })) {
                continue;
            }
            const float chainSpan = positions.back() - positions.front();
            const float coverage = edgeSpan > 0 ? chainSpan / edgeSpan : 0.0f;
            // Six periods demand exactly seven positions; a chain of open length must cover at
            // least half the distance between the first and last edge.
            if (periods <= kExactChainPeriods ? n != std::size_t{periods} + 1 : !(coverage >= 0.5f)) {
                continue;
            }
            EdgeChain chain;
            chain.meanDeviation = devSum / static_cast<float>(n - 1);
            chain.coverage = coverage;
            // Mean period divided by modules per character: seven positions spanning 126 samples
            // at 7 modules give 126 / 6 / 7 = 3.
            chain.moduleEstimate = chainSpan / static_cast<float>(n - 1) / static_cast<float>(modulesPerCharacter);
            chain.offset = static_cast<int>(off);
            chain.positions = std::move(positions);
            accepted.push_back(std::move(chain));
        }
    }
    return accepted;
}

EdgeChain FitEdgeChain(const Barcode1D& decoder, std::span<const ProfileEdge> edges, std::size_t firstStart,
                       std::size_t endStart, unsigned periods, float moduleGuess, float expectedStart, unsigned stride,
                       int offsets) {
    // A module guess of 0 comes from a candidate of length 0; the costs below divide by it.
    if (!(moduleGuess > 0)) {
        return {};
    }
    std::vector<EdgeChain> accepted = CollectEdgeChains(decoder, edges, firstStart, endStart, periods, stride, offsets);
    if (accepted.empty()) {
        return {};
    }
    const auto modulesPerCharacter = static_cast<float>(decoder.GetModulesPerCharacter());
    const bool exact = periods <= kExactChainPeriods;
    // Coverage counts only for chains of open length. The total is the sum of the weights, 1 + 1 +
    // 0.1 or 1 + 1 + 2 + 0.1, and must change along with them.
    const float coverageWeight = exact ? 0.0f : 2.0f;
    const float total = exact ? 2.1f : 4.1f;
    std::vector<std::pair<float, std::size_t>> costs;
    costs.reserve(accepted.size());
    for (std::size_t c = 0; c < accepted.size(); ++c) {
        const EdgeChain& chain = accepted[c];
        // A mean deviation of 0.5 samples, an estimate of 3.3 against a guess of 3, and a start 21
        // samples off at 7 modules per character give (0.5 + 0.1 + 0.1) / 2.1, about 0.33.
        const float cost =
            (chain.meanDeviation + std::fabs(chain.moduleEstimate - moduleGuess) / moduleGuess +
             (1 - chain.coverage) * coverageWeight +
             std::fabs(expectedStart - chain.positions.front()) / (modulesPerCharacter * moduleGuess) * 0.1f) /
            total;
        costs.emplace_back(SortKey(cost), c);
    }
    // Stable, so equal costs go to the chain collected first: the smaller offset, then the earlier
    // start.
    std::stable_sort(costs.begin(), costs.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    return std::move(accepted[costs.front().second]);
}

// Adds a one-module margin on either side of the pattern and alternates the levels 0 (dark) and 1
// (light) through all elements. Side 0 begins the pattern with a bar, side 1 with a space; the
// margins take the opposite level, like the neighbouring element. Widths 3, 2, 1, 1 at side 0 and
// module width 2 put the breakpoints at 0, 2, 8, 12, 14, 16, 18, with patternWidth 14 and
// extendedWidth 18.
PatternModel BuildPatternModel(std::span<const int> widths, int side, float moduleWidth) {
    PatternModel model;
    model.moduleWidth = moduleWidth;
    model.widths.reserve(widths.size() + 2);
    model.widths.push_back(1);
    model.widths.insert(model.widths.end(), widths.begin(), widths.end());
    model.widths.push_back(1);
    const int g = 1 - side;
    std::int64_t before = 0;
    for (std::size_t j = 0; j < model.widths.size(); ++j) {
        model.breakpoints.push_back({static_cast<double>(before) * moduleWidth, double((j + g) % 2)});
        before += model.widths[j];
    }
    // This breakpoint only closes the last element; its level is not read by the functions below.
    model.breakpoints.push_back({static_cast<double>(before) * moduleWidth, double((model.widths.size() + g) % 2)});
    model.patternWidth = static_cast<float>(before - 2) * moduleWidth;
    model.extendedWidth = static_cast<float>(before) * moduleWidth;
    return model;
}

// Replaces the model's 0 and 1 by grey levels taken from the profile under it and returns the
// window's contrast, 0 when there is no window. A model can be adapted only once, because the old
// level serves as the light or dark flag.
float AdaptModelLevels(PatternModel& model, std::span<const float> profile, float origin) {
    const SampleWindow window = WindowOf(origin, double{origin} + model.extendedWidth, profile.size());
    if (window.first >= window.end) {
        return 0;
    }
    const auto [lowIt, highIt] = std::minmax_element(profile.begin() + static_cast<std::ptrdiff_t>(window.first),
                                                     profile.begin() + static_cast<std::ptrdiff_t>(window.end));
    const double lo = *lowIt;
    const double hi = *highIt;
    const double contrast = hi - lo;
    auto& points = model.breakpoints;
    if (points.size() > 1) {
        double light = hi;
        double dark = lo;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const SampleWindow element =
                WindowOf(double{origin} + points[i].x, double{origin} + points[i + 1].x, profile.size());
            if (element.first >= element.end) {
                continue;
            }
            const auto [vIt, uIt] = std::minmax_element(profile.begin() + static_cast<std::ptrdiff_t>(element.first),
                                                        profile.begin() + static_cast<std::ptrdiff_t>(element.end));
            if (points[i].level > 0.5) {
                // The running level follows each element's peak by at most 40% of the contrast,
                // then is held within 20% of the window's extreme. In a window from 40 to 240, an
                // element peaking at 180 moves light from 240 to 180, and the limit lifts it to
                // 200. Narrow, blurred elements thus get a softer target without losing the
                // distinction between bar and space.
                const double move = std::min(0.4 * contrast, std::fabs(light - *uIt));
                light += light > *uIt ? -move : move;
                light = std::max(light, hi - 0.2 * contrast);
                points[i].level = light;
            } else {
                const double move = std::min(0.4 * contrast, std::fabs(dark - *vIt));
                dark += dark > *vIt ? -move : move;
                dark = std::min(dark, lo + 0.2 * contrast);
                points[i].level = dark;
            }
        }
    }
    return static_cast<float>(contrast);
}

// Cuts each element at whole samples, since the interpolated profile is straight only between
// them. An element from 10.3 to 13.6 gives the pieces 10.3-11, 13-13.6, 11-12 and 12-13.
float ModelProfileArea(const PatternModel& model, std::span<const float> profile, float origin) {
    if (profile.empty()) {
        return 0;
    }
    constexpr double kTiny = 1e-6;
    double area = 0;
    const auto& points = model.breakpoints;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double d = double{origin} + points[i].x;
        const double f = double{origin} + points[i + 1].x;
        const double level = points[i].level;
        const double e = std::ceil(d);
        const double h = std::floor(f);
        if (std::fabs(d - e) >= kTiny) {
            area += PieceArea(profile, level, d, e);
        }
        if (std::fabs(h - f) >= kTiny) {
            area += PieceArea(profile, level, h, f);
        }
        for (double k = e; k < h; k += 1.0) {
            area += PieceArea(profile, level, k, k + 1.0);
        }
    }
    return static_cast<float>(area);
}

// The origin is where the leading margin starts, one module before the character. A negative value
// in the result means that no pattern could be scored.
PatternMatch MatchPatternAt(const Barcode1D& decoder, int side, PatternTable table, int patternCount, float origin) {
    PatternMatch best;
    const float m = decoder.ModuleWidth();
    const std::span<const float> profile = decoder.Profile();
    const auto n = static_cast<double>(profile.size());
    if (!(m > 0) || !(origin >= 0)) {
        return best;
    }
    const int count = std::min(patternCount, static_cast<int>(table.size()));
    for (int k = 0; k < count; ++k) {
        PatternModel model = BuildPatternModel(table[static_cast<std::size_t>(k)], side, m);
        // The pattern must fit into the profile with both margins, so each of its elements has
        // samples to adapt to.
        if (!(double{origin} + model.extendedWidth < n)) {
            continue;
        }
        const float contrast = AdaptModelLevels(model, profile, origin);
        // A flat window matches every pattern equally badly: nothing to score.
        if (!(contrast > 0)) {
            continue;
        }
        // Dividing by contrast and module width makes scores comparable across images and sizes:
        // an area of 300 at contrast 200 and module width 3 scores 0.5. On a tie the lower pattern
        // index stays.
        const float score = ModelProfileArea(model, profile, origin) / contrast / m;
        if (best.value < 0 || score < best.score) {
            best.value = k;
            best.score = score;
        }
    }
    return best;
}

std::vector<SymbolCandidate> ScanSymbolCandidates(const Barcode1D& decoder, std::span<const float> starts,
                                                  PatternTable table, int side, int patternCount, float step,
                                                  int chainLength, float anchor) {
    const float m = decoder.ModuleWidth();
    const auto n = static_cast<float>(decoder.Profile().size());
    // The decoders step a quarter module; a step so fine that one start takes thousands of positions is refused.
    if (!(m > 0) || !(step > 0) || !std::isfinite(m) || !(2 * m / step <= kMaxStepsPerStart)) {
        return {};
    }
    CandidateMap map;
    for (const float p : starts) {
        const float upper = p + m;
        // Positions below one module would put the model's origin, t - m, before the first sample.
        const float lower = std::max(m, p - m);
        // The starts must be in increasing order: once one window runs past the profile, the later
        // ones do too.
        if (!(upper + decoder.WindowWidth() < n)) {
            break;
        }
        if (upper < lower) {
            continue;
        }
        for (int i = 0;; ++i) {
            // Computed from the index, so rounding errors do not add up. A start of 50 with module
            // width 4 and step 1 tries 46 to 54, nine positions.
            const float t = lower + static_cast<float>(i) * step;
            if (!(t <= upper)) {
                break;
            }
            const PatternMatch match = MatchPatternAt(decoder, side, table, patternCount, t - m);
            if (match.value >= 0) {
                map[t] = SymbolCandidate{match.value, match.score, t};
            }
        }
    }
    return SelectCandidateChain(map, decoder, chainLength, anchor);
}

// Grows one chain greedily from each scored position, then picks the best of those that cover
// enough of the map. The result may hold fewer than chainLength candidates; callers check the
// length they need.
std::vector<SymbolCandidate> SelectCandidateChain(const CandidateMap& map, const Barcode1D& decoder, int chainLength,
                                                  float anchor) {
    if (map.empty()) {
        return {};
    }
    const float span = map.rbegin()->first - map.begin()->first;
    const float m = decoder.ModuleWidth();
    const float w = decoder.CharacterWidth();
    // A map of one position has no chain to cover it; the coverage below would divide by 0.
    if (!(span > 0) || !(m > 0) || !(w > 0)) {
        return {};
    }
    const int stopCode = decoder.GetStopCode();
    // Distance from the expected place in modules, twice the pattern score, and distance from the
    // anchor in characters. Being 2 samples off at module width 4, with score 0.5 and one
    // character from the anchor, costs (0.5 + 1 + 1) / 4 = 0.625.
    auto cost = [&](const SymbolCandidate& node, float t) {
        return (std::fabs(t - node.position) / m + 2 * node.score + std::fabs(node.position - anchor) / w) * 0.25f;
    };

    std::vector<CandidateChain> accepted;
    for (const auto& [startKey, startNode] : map) {
        CandidateChain chain;
        chain.start = startKey;
        chain.candidates.push_back(startNode);
        float totalCost = cost(startNode, startNode.position);
        float totalDev = 0;
        float width = w;
        for (int i = 1; i < chainLength; ++i) {
            const float previous = chain.candidates.back().position;
            const float t = previous + width;
            auto next = map.end();
            float nextCost = 0;
            const auto windowEnd = map.upper_bound(t + m);
            for (auto it = map.lower_bound(t - m); it != windowEnd; ++it) {
                const float c = cost(it->second, t);
                if (next == map.end() || c < nextCost) {
                    next = it;
                    nextCost = c;
                }
            }
            // Nothing within a module of the expected place: the chain jumps to the next scored
            // position, however far, and the distance raises its cost and deviation.
            if (next == map.end()) {
                next = windowEnd;
                if (next == map.end()) {
                    break;
                }
                nextCost = cost(next->second, t);
            }
            const float key = next->first;
            totalDev += std::fabs(key - t);
            totalCost += nextCost;
            // The same three-way average as in CollectEdgeChains; i is the number of intervals
            // since the start.
            width = ((key - startKey) / static_cast<float>(i) + width + (key - previous)) / 3;
            chain.candidates.push_back(next->second);
            // The stop character stays in the chain as its last element. A decoder without one
            // reports -1, which no scored candidate has.
            if (next->second.value == stopCode) {
                break;
            }
        }
        const std::size_t length = chain.candidates.size();
        if (length < 2) {
            continue;
        }
        chain.coverage = (chain.candidates.back().position - chain.candidates.front().position) / span;
        // Short chains can look cheap by fitting only a few characters, so less than half the
        // map's span is refused.
        if (!(chain.coverage >= 0.5f)) {
            continue;
        }
        chain.meanCost = totalCost / static_cast<float>(length - 1);
        chain.meanDeviation = totalDev / static_cast<float>(length - 1);
        accepted.push_back(std::move(chain));
    }
    if (accepted.empty()) {
        return {};
    }
    // The order matters for ties in the final score: they go to the lower mean cost, then to the
    // earlier start.
    std::stable_sort(accepted.begin(), accepted.end(), [](const CandidateChain& x, const CandidateChain& y) {
        return SortKey(x.meanCost) < SortKey(y.meanCost);
    });
    const CandidateChain* best = nullptr;
    float bestScore = 0;
    for (const CandidateChain& chain : accepted) {
        const float score = SortKey((chain.meanCost + chain.meanDeviation + 2 * (1 - chain.coverage)) * 0.25f);
        if (best == nullptr || score < bestScore) {
            best = &chain;
            bestScore = score;
        }
    }
    return best->candidates;
}
