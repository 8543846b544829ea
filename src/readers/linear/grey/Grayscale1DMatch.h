#pragma once

#include "readers/linear/grey/Grayscale1DCandidate.h"
#include "readers/linear/grey/GrayscalePatternTables.h"

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <vector>

namespace Solvaren::Grayscale1D {
class Barcode1D;
}

// The matching shared by the grey-level decoders: evenly spaced edge chains give the module width and the
// character starts, ideal step profiles of every pattern are laid over the grey profile, and the cheapest chain
// of pattern candidates one character apart wins. Nothing is thresholded. Every function works on its arguments
// only and reads constant tables, so any thread may call it.

// The best chain of evenly spaced edges; empty (no positions, every number 0) when none was found.
struct EdgeChain {
    std::vector<float> positions;
    float meanDeviation = 0; // mean distance in samples between a link and its expected position
    float coverage = 0;      // the chain's span over the span of the whole edge list
    float moduleEstimate = 0;
    int offset = 0; // the extra stride of the first period, 0 or 1
};

// One step of an ideal profile: where it starts, in samples from the model's origin, and its grey level.
struct ModelBreakpoint {
    double x;
    double level;
};

// The ideal profile of one pattern with a margin module on each side; levels 0 dark and 1 light until
// AdaptModelLevels replaces them by grey levels.
struct PatternModel {
    std::vector<int> widths; // element widths in modules, the margins included
    std::vector<ModelBreakpoint> breakpoints;
    float moduleWidth = 0;
    float patternWidth = 0;  // the pattern without margins, in samples
    float extendedWidth = 0; // with the margins
};

// A pattern recognised at a start position: the pattern's index in its table and its score, lower is better.
struct SymbolCandidate {
    int value;
    float score;
    float position;
};
static_assert(sizeof(SymbolCandidate) == 12);

// The pattern found best at one origin; value -1 when no pattern could be scored there.
struct PatternMatch {
    int value = -1;
    float score = 0;
};

// Candidates by start position.
using CandidateMap = std::map<float, SymbolCandidate>;

// A pattern table as element-width lists.
using PatternTable = std::span<const std::span<const int>>;

namespace Grayscale1DTables {

constexpr std::array<std::span<const int>, 20> MakeEanTable() {
    std::array<std::span<const int>, 20> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = std::span<const int>(EanDigitPatterns[i]);
    }
    return table;
}

constexpr std::array<std::span<const int>, 107> MakeCode128Table() {
    std::array<std::span<const int>, 107> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = Code128Patterns[i].Widths();
    }
    return table;
}

} // namespace Grayscale1DTables

// The EAN digit patterns (set A, then set B; space first) and the Code 128 patterns (bar first, 106 the stop).
inline constexpr std::array<std::span<const int>, 20> kEanDigitTable = Grayscale1DTables::MakeEanTable();
inline constexpr std::array<std::span<const int>, 107> kCode128Table = Grayscale1DTables::MakeCode128Table();

// Index of the first edge nearest to x; edges.size() when there are none. Positions must increase.
std::size_t FindNearestEdge(std::span<const ProfileEdge> edges, float x) noexcept;

// Every acceptable chain of edges (one polarity) `stride` edges apart, started at the indices firstStart ..
// endStart - 1 with a first period of stride + 0 .. stride + offsets edges, each chain once. Up to 500 periods a
// chain must have exactly periods + 1 links; above, it must cover half of the edges' span. Chains that skip on
// average an edge or more beyond the stride are dropped.
std::vector<EdgeChain> CollectEdgeChains(const Solvaren::Grayscale1D::Barcode1D& decoder,
                                         std::span<const ProfileEdge> edges, std::size_t firstStart,
                                         std::size_t endStart, unsigned periods, unsigned stride, int offsets);

// The cheapest of the collected chains by deviation, module estimate against moduleGuess, coverage and distance
// of its start from expectedStart; empty when there is none or moduleGuess is not positive.
EdgeChain FitEdgeChain(const Solvaren::Grayscale1D::Barcode1D& decoder, std::span<const ProfileEdge> edges,
                       std::size_t firstStart, std::size_t endStart, unsigned periods, float moduleGuess,
                       float expectedStart, unsigned stride, int offsets);

// The ideal profile of a pattern at the given module width; side 1 starts the pattern light after a dark
// margin, side 0 dark after a light one.
PatternModel BuildPatternModel(std::span<const int> widths, int side, float moduleWidth);

// The best of the first patternCount patterns of the table with its margin module starting at origin.
PatternMatch MatchPatternAt(const Solvaren::Grayscale1D::Barcode1D& decoder, int side, PatternTable table,
                            int patternCount, float origin);

// Moves the model's levels toward the profile's local extremes; returns the contrast of the window.
float AdaptModelLevels(PatternModel& model, std::span<const float> profile, float origin);

// The area between the model's steps and the linearly interpolated profile.
float ModelProfileArea(const PatternModel& model, std::span<const float> profile, float origin);

// Matches the table around each start position (one module either side, in steps) and returns the cheapest
// chain of chainLength candidates.
std::vector<SymbolCandidate> ScanSymbolCandidates(const Solvaren::Grayscale1D::Barcode1D& decoder,
                                                  std::span<const float> starts, PatternTable table, int side,
                                                  int patternCount, float step, int chainLength, float anchor);

// The cheapest chain of candidates one character width apart, at most chainLength long and ending at the first
// stop code; empty when no chain of two or more covers half of the map.
std::vector<SymbolCandidate> SelectCandidateChain(const CandidateMap& map,
                                                  const Solvaren::Grayscale1D::Barcode1D& decoder, int chainLength,
                                                  float anchor);
