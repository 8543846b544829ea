/*
 * Decodes Code 128 from the bar and space widths of a scan line and settles on one result by
 * comparing many lines. A line's widths are scaled to modules, matched by differences between
 * elements of the same colour, verified by the modulo 103 check and written into the path as a
 * width text. ReadCode128 lays ten lines first and a new set when their result is missing or weak.
 * In either run the lines' texts vote; if no text is accepted, the widths of lines with equal
 * element counts are summed and decoded as one. The path and the BarList are shared working state
 * that the next line overwrites, so whatever is needed later is copied out first.
 */
#include "core/AngleConstants.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/BarList.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"
#include "readers/linear/TraceStatus.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Widths6 = std::array<int, 6>;
using Diffs6 = std::array<int, 6>;

// Needs at least six digit characters: "212222" becomes {2, 1, 2, 2, 2, 2}. Anything after the
// sixth is ignored.
constexpr Widths6 PatternWidths(std::string_view p) {
    Widths6 w{};
    for (std::size_t i = 0; i < 6; ++i) {
        w[i] = p[i] - '0';
    }
    return w;
}

// Same-colour differences of six elements (bar, space, bar, space, bar, space): bar widths do not move
// against each other under ink spread, nor do space widths.
template <class T> constexpr std::array<T, 6> SameColourDiffs(const std::array<T, 6>& e) {
    return {e[2] - e[0], e[4] - e[0], e[4] - e[2], e[3] - e[1], e[5] - e[1], e[5] - e[3]};
}

// Values 0 to 105, so the three start patterns are included and can be indexed as kCode128StartA
// plus 0, 1 or 2.
constexpr auto kSymbolWidths = [] {
    std::array<Widths6, 106> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        t[v] = PatternWidths(Solvaren::kCode128PatternStrings[v]);
    }
    return t;
}();

// Ends at value 102: the start patterns are left out, so a data position can never match one.
constexpr auto kSymbolDiffs = [] {
    std::array<Diffs6, 103> t{};
    for (std::size_t v = 0; v < t.size(); ++v) {
        t[v] = SameColourDiffs(kSymbolWidths[v]);
    }
    return t;
}();
// Value 0 is 212222: its bars 2, 2, 2 give three zeros, its spaces 1, 2, 2 give 1, 1, 0. This pins
// the order bars first, then spaces.
static_assert(kSymbolDiffs[0] == Diffs6{0, 0, 0, 1, 1, 0});

// A deviation beyond 1.5 modules rules a pattern out.
constexpr double kTolerance = 1.5;
constexpr double kRejectedGuard = 1000;
constexpr double kRejectedSymbol = 1500;
// Also stops a symbol whose differences each stay within the tolerance but are nearly all poor.
constexpr double kMaxSymbolCost = 12;

// Sums the squared errors of the six differences; a single one beyond the tolerance rejects the
// pattern. For 211412 printed 0.3 modules too bold, the bars 2.3, 1.3, 1.3 and spaces 0.7, 3.7,
// 1.7 still cost 0.
double GuardCost(const std::array<double, 6>& measured, const Widths6& pattern) {
    const auto m = SameColourDiffs(measured);
    const Diffs6 p = SameColourDiffs(pattern);
    double cost = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const double d = m[i] - p[i];
        if (d * d > kTolerance * kTolerance) {
            return kRejectedGuard;
        }
        cost += d * d;
    }
    return cost;
}

// y0 is the last element of the stop; the pattern "2331112" read from its end.
double StopCost(const std::array<double, 7>& y) {
    constexpr std::array<int, 7> p{2, 1, 1, 1, 3, 3, 2};
    // Six pairs of bars (even indices) and three of spaces (odd indices); mixing colours would let
    // ink spread into the cost. The order within a pair does not matter, as the difference is
    // squared.
    constexpr std::array<std::array<int, 2>, 9> pairs{
        {{4, 6}, {2, 6}, {0, 6}, {2, 4}, {0, 4}, {0, 2}, {3, 5}, {1, 5}, {1, 3}}};
    double cost = 0;
    for (const auto& [a, b] : pairs) {
        const double d = (y[a] - y[b]) - (p[a] - p[b]);
        if (d * d > kTolerance * kTolerance) {
            return kRejectedGuard;
        }
        cost += d * d;
    }
    return cost;
}

// The outcome of one direction. checked stays false unless the last symbol is reached and equals
// the computed check value; values holds the data and that check value, or just the part matched
// before a rejection.
struct Reading {
    bool checked = false;
    double sum = 0;
    double maxCost = 0;
    int start = 0;
    std::vector<uint8_t> values;
};

// One reading direction over the kept elements z (in modules, reading order): start, data, check, stop.
Reading ReadOneWay(const std::vector<double>& z, int s, int start) {
    Reading r;
    r.start = start;
    const Widths6& sp = kSymbolWidths[static_cast<std::size_t>(Solvaren::kCode128StartA + start)];
    constexpr std::array<int, 7> stop{2, 3, 3, 1, 1, 1, 2};
    const std::size_t k = z.size();
    double barResidual = 0;
    double spaceResidual = 0;
    // The start and stop patterns are known before any data is read, so they seed the spread
    // estimate: 3 + 4 bars and 3 + 3 spaces.
    int bars = 7;
    int spaces = 6;
    for (std::size_t i = 0; i < 6; ++i) {
        (i % 2 == 0 ? barResidual : spaceResidual) += z[i] - sp[i];
    }
    for (std::size_t i = 0; i < 7; ++i) {
        (i % 2 == 0 ? barResidual : spaceResidual) += z[k - 7 + i] - stop[i];
    }
    // Estimates the ink spread per element. Bars on average 0.2 too wide and spaces 0.2 too narrow
    // give w = -0.2, which the width cost below takes off the bars and adds to the spaces. If both
    // colours err the same way it is not spread, and nothing is corrected.
    auto correction = [&] {
        const double ab = barResidual / bars;
        const double as = spaceResidual / spaces;
        return (ab < 0 && as > 0) || (ab > 0 && as < 0) ? (as - ab) / 2 : 0.0;
    };
    double w = correction();
    int64_t v = Solvaren::kCode128StartA + start;
    // s counts the start and the stop: for s = 5, symbols 1 and 2 are data and symbol 3 is the
    // check.
    for (int i = 1; i <= s - 2; ++i) {
        std::array<double, 6> e{};
        for (std::size_t j = 0; j < 6; ++j) {
            e[j] = z[static_cast<std::size_t>(6 * i) + j];
        }
        const auto md = SameColourDiffs(e);
        // One above a rejection, so value 0 is taken at first even when rejected. If every value
        // is rejected, best ends at 1500 and the reading stops below.
        double best = kRejectedSymbol + 1;
        int bestValue = 0;
        for (int value = 0; value < 103; ++value) {
            const Diffs6& pd = kSymbolDiffs[static_cast<std::size_t>(value)];
            double cost = 0;
            for (std::size_t j = 0; j < 6; ++j) {
                const double d = md[j] - pd[j];
                if (d * d > kTolerance * kTolerance) {
                    cost = kRejectedSymbol;
                    break;
                }
                cost += d * d;
            }
            // Patterns that survive the differences are also compared by their widths, at half
            // weight and with the estimated spread taken out.
            if (cost < kRejectedSymbol) {
                const Widths6& pw = kSymbolWidths[static_cast<std::size_t>(value)];
                double widthCost = 0;
                for (std::size_t j = 0; j < 6; ++j) {
                    const double d = e[j] - pw[j] - (j % 2 == 0 ? -w : w);
                    widthCost += d * d;
                }
                cost += widthCost / 2;
            }
            if (cost < best) {
                best = cost;
                bestValue = value;
            }
        }
        r.sum += best;
        r.maxCost = std::max(r.maxCost, best);
        // Leaves checked false, so Passes refuses the partial reading.
        if (best > kMaxSymbolCost) {
            return r;
        }
        // The matched symbol refines the spread estimate for the next one, so the symbols must be
        // read in order.
        const Widths6& pw = kSymbolWidths[static_cast<std::size_t>(bestValue)];
        for (std::size_t j = 0; j < 6; ++j) {
            (j % 2 == 0 ? barResidual : spaceResidual) += e[j] - pw[j];
        }
        bars += 3;
        spaces += 3;
        w = correction();
        r.values.push_back(static_cast<uint8_t>(bestValue));
        // Start value plus position times value, modulo 103; the check symbol itself is not added.
        // Start 104 followed by the value 33 gives 137, so the check must be 34.
        if (i < s - 2) {
            v += int64_t{i} * bestValue;
        } else {
            r.checked = v % 103 == bestValue;
        }
    }
    return r;
}

bool Passes(const Reading& r) {
    return r.checked && r.maxCost <= kMaxSymbolCost;
}

// Turns the path to the opposite reading direction: the corners swap in pairs and both angles move
// by half a turn. Angles from 0 up to a full turn stay in that range, so 90 degrees becomes 270.
void Reverse(std::array<IntPoint, 4>& c, ScanPath& path) {
    std::swap(c[0], c[1]);
    std::swap(c[2], c[3]);
    path.AngleDegrees -= 180;
    if (path.AngleDegrees < 0) {
        path.AngleDegrees += 360;
    }
    path.AngleRadians -= Solvaren::kPiTo11Places;
    if (path.AngleRadians < 0) {
        path.AngleRadians += 6.28318530718;
    }
}

} // namespace

// Returns 0 with the width text set in scan order, kCode128NotRead when the elements or guard
// patterns do not fit, or kCode128StartOnly when the guards fit but no reading passes. The widths
// in bars are read, not changed.
int Reader1D::DecodeCode128EdgeDifferences(ScanPath& path, BarList& bars) const {
    const int64_t n = static_cast<int64_t>(bars.CountedElements());
    const int64_t s = n / 6;
    // Start, check and stop are the least a symbol can have.
    if (s <= 2) {
        return kCode128NotRead;
    }
    const std::vector<uint16_t>& wd = bars.Widths;
    auto at = [&](int64_t i) { return static_cast<double>(wd[static_cast<std::size_t>(i)]); };
    int64_t first = 0;
    int64_t last = n - 1;
    // A symbol has 6 * s + 1 elements, the stop being one longer than the others. A remainder of 3
    // means one foreign bar and space at one end, 5 means a pair at both ends.
    const int64_t extra = n - 6 * s;
    if (extra == 3 || extra == 5) {
        // A bar and a space measured beyond a quiet zone: the quiet zone is the widest space near that end.
        std::array<double, 8> spaces{at(1), at(3), at(5), at(7), at(n - 8), at(n - 6), at(n - 4), at(n - 2)};
        std::array<double, 8> sorted = spaces;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        if (extra == 3) {
            // With 27 elements s is 4; dropping elements 0 and 1 leaves the 25 expected. Equal
            // widths favour the front.
            if (at(1) >= sorted[0]) {
                first = 2;
            } else if (at(n - 2) >= sorted[0]) {
                last = n - 3;
            } else {
                return kCode128NotRead;
            }
        } else {
            // Both end spaces must be the two widest, otherwise the surplus is not explained by
            // quiet zones.
            if (at(1) < sorted[1] || at(n - 2) < sorted[1]) {
                return kCode128NotRead;
            }
            first = 2;
            last = n - 3;
        }
    } else if (extra != 1) {
        return kCode128NotRead;
    }
    double total = 0;
    for (int64_t i = first; i <= last; ++i) {
        total += at(i);
    }
    // No widths, no module: nothing to read.
    if (total <= 0) {
        return kCode128NotRead;
    }
    // Every symbol spans 11 modules and the stop 13: four symbols make 46, so a total of 138 gives
    // a module of 3.
    const double u = total / static_cast<double>(11 * s + 2);
    std::vector<double> forward;
    forward.reserve(static_cast<std::size_t>(last - first + 1));
    for (int64_t i = first; i <= last; ++i) {
        forward.push_back(at(i) / u);
    }
    const std::vector<double> backward(forward.rbegin(), forward.rend());

    struct Guards {
        double start = kRejectedGuard;
        double stop = kRejectedGuard;
        int index = 0;
    };
    // Picks the cheapest of the three start patterns, then prices the stop. When no start fits,
    // both costs stay at the rejected value and the stop is not examined.
    auto guards = [](const std::vector<double>& z) {
        Guards g;
        std::array<double, 6> e{};
        std::copy_n(z.begin(), 6, e.begin());
        for (int i = 0; i < 3; ++i) {
            const double c = GuardCost(e, kSymbolWidths[static_cast<std::size_t>(Solvaren::kCode128StartA + i)]);
            if (c < g.start) {
                g.start = c;
                g.index = i;
            }
        }
        if (g.start < kRejectedGuard) {
            std::array<double, 7> y{};
            std::copy_n(z.rbegin(), 7, y.begin());
            g.stop = StopCost(y);
        }
        return g;
    };
    const Guards fg = guards(forward);
    const Guards bg = guards(backward);
    // These limits are tighter than what the tolerance alone would let through.
    const bool fOk = fg.start < 9 && fg.stop < 11;
    const bool bOk = bg.start < 9 && bg.stop < 11;
    bool readF = fOk;
    bool readB = bOk;
    if (fOk && bOk) {
        const double f = fg.start + fg.stop;
        const double b = bg.start + bg.stop;
        if (2 * b > f) {
            readB = false;
        } else if (b < 2 * f) {
            readF = false;
        }
    }
    if (!readF && !readB) {
        return kCode128NotRead;
    }
    const int symbols = static_cast<int>(s);
    Reading chosen;
    bool isBackward = false;
    if (readF && readB) {
        const Reading rf = ReadOneWay(forward, symbols, fg.index);
        const Reading rb = ReadOneWay(backward, symbols, bg.index);
        // The backward reading wins only if it passes and its sum is strictly smaller, or if the
        // forward one fails.
        if (Passes(rf) && !(Passes(rb) && rb.sum < rf.sum)) {
            chosen = rf;
        } else if (Passes(rb)) {
            chosen = rb;
            isBackward = true;
        } else {
            return kCode128StartOnly;
        }
    } else {
        isBackward = readB;
        chosen = ReadOneWay(isBackward ? backward : forward, symbols, isBackward ? bg.index : fg.index);
        if (!Passes(chosen)) {
            return kCode128StartOnly;
        }
    }
    // BuildCode128Text reads every second byte.
    std::vector<uint8_t> spread(chosen.values.size() * 2, 0);
    for (std::size_t i = 0; i < chosen.values.size(); ++i) {
        spread[2 * i] = chosen.values[i];
    }
    path.BuildCode128Text(chosen.start, symbols, spread, 0);
    const long length = path.WidthTextLength();
    if (length == 0) {
        return kCode128StartOnly;
    }
    // A backward reading yields its text in symbol order. It is put back into scan order, and
    // DecodeCode128Widths turns the text and the path round when it decodes the symbol.
    if (isBackward) {
        std::reverse(path.WidthText.begin(), path.WidthText.begin() + length);
    }
    return 0;
}

// Returns the decoder's result, or 0 for an empty text. Besides decoding it can change the path:
// its width text and, after a reversed read, its corners and angles.
int Reader1D::DecodeCode128Widths(ScanPath& path, const char* widthText) const {
    path.SetWidthText(widthText);
    if (path.WidthText.empty()) {
        return 0;
    }
    auto symbology = std::make_unique<Solvaren::Code128Barcode>();
    symbology->SetOptions(Options);
    int result = symbology->DecodeWidthString(path.WidthText.data());
    // Only a 0 leads to a second try with the text reversed; a negative status is returned as it
    // is. The path is turned only when the reversed text decodes.
    if (result == 0) {
        const long length = path.WidthTextLength();
        std::reverse(path.WidthText.begin(), path.WidthText.begin() + length);
        result = symbology->DecodeWidthString(path.WidthText.data());
        if (result > 0) {
            Reverse(path.ActiveCorners(), path);
        }
    }
    return result;
}

namespace {

// The share of agreeing lines as a confidence factor: n / 2 is integer division as in the vote; 100 / n is a
// real factor so that up to 200 lines still lower it.
uint16_t VoteFactor(int64_t votes, int64_t lines) {
    if (votes > lines / 2) {
        return 100;
    }
    if (votes == 1) {
        return 50;
    }
    // Three votes of 10 lines give (3 - 5) * 10 + 100 = 80, two give 70.
    const int f =
        Solvaren::TruncToInt(static_cast<double>(votes - lines / 2) * (100.0 / static_cast<double>(lines))) + 100;
    return static_cast<uint16_t>(std::clamp(f, 0, 100));
}

// Element-wise sums of the lines; when a sum no longer fits a width, every sum is divided by the number of
// lines (the decoder uses only ratios).
void PutSummedWidths(BarList& bars, const std::vector<std::vector<uint16_t>>& widths,
                     const std::vector<int64_t>& counts, int64_t count, int64_t from, int64_t to) {
    // 32 bits hold the sums of 65537 lines of the largest width; ReadCode128 lays 200 at most.
    std::vector<uint32_t> sums(static_cast<std::size_t>(count), 0);
    uint32_t lines = 0;
    for (int64_t j = from; j < to; ++j) {
        if (counts[static_cast<std::size_t>(j)] != count) {
            continue;
        }
        ++lines;
        for (int64_t i = 0; i < count; ++i) {
            sums[static_cast<std::size_t>(i)] += widths[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        }
    }
    const bool wide = std::any_of(sums.begin(), sums.end(), [](uint32_t v) { return v > 0xFFFF; });
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t v = sums[static_cast<std::size_t>(i)];
        bars.Widths[static_cast<std::size_t>(i)] = static_cast<uint16_t>(wide && lines > 0 ? v / lines : v);
    }
    // Widths beyond count keep old values, so the element count and the extremes must be renewed
    // before the next decode.
    bars.ElementCount = static_cast<uint16_t>(count);
    bars.UpdateExtremes();
}

} // namespace

int Reader1D::ReadCode128AcrossLines(const tagBITMAP& image, ScanPath& path, const ScanParameters& params,
                                     BarList& bars, int lines) const {
    if (lines < 1) {
        return kCode128NotRead;
    }
    const uint16_t kept = path.ConfidenceFactor;
    path.ConfidenceFactor = 100;
    path.BarsStart = bars.Start;
    path.BarsEnd = bars.End;
    const auto n = static_cast<std::size_t>(lines);
    std::vector<std::string> texts(n);
    std::vector<std::vector<uint16_t>> widths(n);
    std::vector<int64_t> counts(n, 0);

    const std::array<IntPoint, 4>& c = path.ActiveCorners();
    const double edgeAngle = std::atan2(-(static_cast<double>(c[1].y) - c[0].y), static_cast<double>(c[1].x) - c[0].x);
    double u = std::fmod((edgeAngle + path.AngleRadians) * 180.0 / Solvaren::kPi, 360.0);
    if (u < 0) {
        u += 360;
    }
    // Chooses the pair of opposite sides along which the lines are laid. Shifting the corners by
    // one makes base to far follow c[0] to c[1] or c[3] to c[2] instead of c[0] to c[3] or c[1] to
    // c[2].
    std::array<IntPoint, 4> q = c;
    if ((u >= 45 && u < 135) || (u >= 225 && u < 315)) {
        q = {c[3], c[0], c[1], c[2]};
    }
    auto distance2 = [&](const IntPoint& p) {
        const int64_t dx = int64_t{p.x} - bars.Start.x;
        const int64_t dy = int64_t{p.y} - bars.Start.y;
        return dx * dx + dy * dy;
    };
    // Starts from the end of the side nearer to the measured start of the bars, so the lines begin
    // where the bars do.
    const bool baseIsFirst = distance2(q[0]) <= distance2(q[1]);
    const IntPoint base = baseIsFirst ? q[0] : q[1];
    const IntPoint far = baseIsFirst ? q[3] : q[2];
    const double stepX = static_cast<double>(int64_t{far.x} - base.x) / static_cast<double>(lines);
    const double stepY = static_cast<double>(int64_t{far.y} - base.y) / static_cast<double>(lines);

    int error = kCode128NotRead;
    for (std::size_t j = 0; j < n; ++j) {
        const int64_t x = int64_t{base.x} + Solvaren::TruncToInt64(static_cast<double>(j) * stepX);
        const int64_t y = int64_t{base.y} + Solvaren::TruncToInt64(static_cast<double>(j) * stepY);
        bars.Reset(params);
        bars.Start = path.BarsStart = IntPoint(static_cast<int>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                                               static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
        error = DetBarTypes(image, path, params, bars);
        // A failed line keeps an empty text and a count of 0, which keeps it out of both the vote
        // and the sums.
        if (error != 0) {
            continue;
        }
        error = DecodeCode128EdgeDifferences(path, bars);
        const std::size_t count = bars.CountedElements();
        // Kept even when the line did not decode, because the summing below works on exactly such
        // lines.
        widths[j].assign(bars.Widths.begin(), bars.Widths.begin() + static_cast<std::ptrdiff_t>(count));
        counts[j] = static_cast<int64_t>(count);
        if (error == 0) {
            texts[j].assign(path.WidthText.data(), static_cast<std::size_t>(path.WidthTextLength()));
        }
    }

    std::map<std::string, int64_t> votes;
    int64_t produced = 0;
    for (const std::string& t : texts) {
        if (!t.empty()) {
            ++votes[t];
            ++produced;
        }
    }
    if (produced > 0) {
        path.ConfidenceFactor = VoteFactor(produced, lines);
        int64_t most = 0;
        for (const auto& [text, v] : votes) {
            most = std::max(most, v);
        }
        if (most == 1) {
            path.ConfidenceFactor = static_cast<uint16_t>(Solvaren::TruncToInt(kept * 0.75));
        }
    }
    for (;;) {
        // Most votes first; on ties the text of the earliest line.
        const std::string* best = nullptr;
        int64_t bestVotes = 0;
        for (const std::string& t : texts) {
            if (t.empty()) {
                continue;
            }
            const int64_t v = votes[t];
            if (v > bestVotes) {
                bestVotes = v;
                best = &t;
            }
        }
        if (best == nullptr) {
            break;
        }
        path.ConfidenceFactor = VoteFactor(bestVotes, lines);
        // A copy, because best points into texts: clearing that entry below would otherwise empty
        // the text the others are compared with.
        const std::string text = *best;
        if (DecodeCode128Widths(path, text.c_str()) > 50) {
            path.ConfidenceFactor = std::max<uint16_t>(path.ConfidenceFactor, 50);
            return 0;
        }
        // Removes the refused text from all lines, so each pass has fewer candidates and the loop
        // ends.
        votes[text] = 0;
        for (std::string& t : texts) {
            if (t == text) {
                t.clear();
            }
        }
    }

    // No line decoded alone: add up the lines that agree on the element count.
    std::map<int64_t, int64_t> frequency;
    for (const int64_t count : counts) {
        if (count > 0) {
            ++frequency[count];
        }
    }
    int64_t common = 0;
    int64_t often = 0;
    for (const auto& [count, f] : frequency) {
        // Counts come in ascending order, so on equal frequency the smaller one stays.
        if (f > often) {
            often = f;
            common = count;
        }
    }
    bool decoded = false;
    // Of 10 lines at least four must agree. The size check keeps the summed widths inside the
    // list.
    if (often > lines / 3 && common <= static_cast<int64_t>(bars.Widths.size())) {
        PutSummedWidths(bars, widths, counts, common, 0, lines);
        error = DecodeCode128EdgeDifferences(path, bars);
        decoded = error == 0;
        // From 50 lines on, five blocks are tried one by one, so that damage in one part does not
        // spoil the sum of another. With 53 lines each block has 10 and the last three belong to
        // none.
        if (!decoded && lines / 5 > 9) {
            const int64_t block = lines / 5;
            for (int64_t b = 0; b < 5 && !decoded; ++b) {
                const int64_t from = b * block;
                const int64_t agreeing = std::count(counts.begin() + from, counts.begin() + from + block, common);
                // More than about half of a block must have the common count.
                if (agreeing > lines / 10) {
                    PutSummedWidths(bars, widths, counts, common, from, from + block);
                    error = DecodeCode128EdgeDifferences(path, bars);
                    decoded = error == 0;
                }
            }
        }
    }
    if (decoded) {
        // Copied out because DecodeCode128Widths sets the path's width text again from its
        // argument.
        const std::string text(path.WidthText.data(), static_cast<std::size_t>(path.WidthTextLength()));
        if (DecodeCode128Widths(path, text.c_str()) > 0) {
            // A summed reading has no votes behind it, so its confidence stays at 50 or below and
            // ReadCode128 lays a new set of lines after a ten-line run.
            path.ConfidenceFactor = std::min<uint16_t>(path.ConfidenceFactor, 50);
            return 0;
        }
        return kCode128NotRead;
    }
    return error;
}

int Reader1D::ReadCode128(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList* bars) const {
    if (bars == nullptr) {
        return kCode128NotRead;
    }
    // The run across the lines overwrites the caller's list, and a second run must start from the
    // same measurement.
    BarList copy;
    copy.CopyFrom(*bars);
    int r = ReadCode128AcrossLines(image, path, params, *bars, 10);
    // With ten lines, three equal votes (80) are enough and two (70) are not.
    if (r != 0 || path.ConfidenceFactor <= 74) {
        bars->CopyFrom(copy);
        const std::array<IntPoint, 4>& c = path.ActiveCorners();
        auto span = [](const IntPoint& a, const IntPoint& b) {
            return std::max(std::llabs(int64_t{a.x} - b.x), std::llabs(int64_t{a.y} - b.y));
        };
        // Compares the measured length with the extents of two adjacent sides to tell which one
        // the scan runs along; the lines are then laid along the other.
        const int64_t d = bars->Length;
        const int64_t across = std::llabs(int64_t{c[0].x} - c[1].x);
        const int64_t along = std::llabs(int64_t{c[0].y} - c[3].y);
        // One line per pixel of that side, up to 200: a side of 80 pixels gets 80 lines, one of
        // 640 gets 200.
        const int64_t count = std::min<int64_t>(
            std::llabs(d - across) < std::llabs(d - along) ? span(c[0], c[3]) : span(c[0], c[1]), 200);
        // Corners that collapsed onto one line leave no lines to lay: keep the ten-line result.
        if (count < 1) {
            return r;
        }
        r = ReadCode128AcrossLines(image, path, params, *bars, static_cast<int>(count));
    }
    return r;
}
