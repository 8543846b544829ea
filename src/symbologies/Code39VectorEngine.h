#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The Code 39 width-vector engine: reads a damaged Code 39 symbol from the raw element widths of several scan
// lines, with width statistics learned from all of them, repairs of typical print and scan faults, and a
// vote over the lines. All state lives for one call; nothing is shared between calls or threads.
namespace Solvaren {

class Code39Barcode;

// Statistics of one kind of element width. An empty one has mean 0 and no robust mean.
class RunStats {
public:
    void AddValue(int value);
    // Recomputes both means from what was added.
    void Compute();

    int64_t Total() const { return m_total; }
    int Count() const { return m_count; }
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    double Mean() const { return m_mean; }
    // The mean over the values seen at least count / 5 times; none when no value qualifies.
    std::optional<double> RobustMean() const { return m_robustMean; }

private:
    int64_t m_total = 0;
    int m_count = 0;
    int m_min = 9999;
    int m_max = 0;
    std::map<int, int> m_histogram;
    double m_mean = 0.0;
    std::optional<double> m_robustMean;
};

// The statistics one engine call shares between its lines: whole characters and the four element kinds.
struct Code39WidthStats {
    RunStats characterWidths;
    RunStats wideBars;
    RunStats narrowBars;
    RunStats wideSpaces;
    RunStats narrowSpaces;
    double maxNarrow = 0.0;
    double tolerance75 = 0.0;
    double tolerance50 = 0.0;

    // Adds one character read as digits (nine '1'/'2', bar first) with its ten widths, the gap last.
    void AddCharacterWidths(std::string_view digits, std::span<const int> widths);
    // Sum over nine elements of the distance from the mean of their kind; none for fewer than nine digits.
    std::optional<double> PatternDistance(std::span<const int> widths, std::string_view digits) const;
};

// The element widths of one scan line and the position of the first element not yet read.
class WidthVector {
public:
    WidthVector(std::span<const uint16_t> widths, bool hasGuards);

    bool HasGuards() const { return m_hasGuards; }
    int Size() const { return static_cast<int>(m_widths.size()); }
    int Pos() const { return m_pos; }
    bool GapAppended() const { return m_gapAppended; }
    int Remaining() const { return Size() - m_pos; }
    // Remaining elements less the stop character and its gap when the symbol has guards.
    int RemainingBars() const;

    // Sum of the next n widths (0 for n <= 0).
    int64_t WidthVectorBarsWidth(int n) const;
    int VectorCurrentPtr(int offset) const;
    void VectorAdvancePos(int n);
    void SetPos(int pos);
    void ResetPos() { m_pos = 0; }
    // n widths from pos + offset.
    std::span<const int> Elements(int offset, int n) const;
    // The absolute width at index.
    int At(int index) const { return m_widths.at(static_cast<std::size_t>(index)); }

    // Whether the next n widths sum to within tolerance of expected; false when fewer remain.
    bool IsWidthWithin(int n, double expected, double tolerance, double* difference) const;
    // Replaces the element at index by three; refused for a width that is not positive, an index outside the
    // line, or once the line has grown by a quarter through splits.
    bool SplitElement(int index, int first, int second, int third);
    void AppendGap(int width);

private:
    bool m_hasGuards;
    std::vector<int> m_widths;
    int m_pos = 0;
    bool m_gapAppended = false;
    std::size_t m_sizeLimit;
};

// One reading of one character position of one line.
struct CharCandidate {
    char character = '?';
    int position = 0;
    int elementCount = 0;
    int score = 0;
    int mergedIndex = 0;
    double deviation = 0.0;
};

// A character read from nine widths, with its width digits.
struct DecodedCharacter {
    char character;
    std::string digits;
};

// The width digits of nine elements ('1' narrow, '2' wide); none when the widths fit neither shape.
std::optional<std::string> ClassifyCharacterWidths(std::span<const int> widths);
// Whether nine elements look like the start/stop character.
bool IsStartStopShape(std::span<const int> widths);
std::optional<DecodedCharacter> DecodeCharacter(std::span<const int> widths);
std::optional<DecodedCharacter> DecodeCharacterOrGuard(bool guardExpected, std::span<const int> widths);

// The reading of one scan line: a candidate list per character position and the line's text ('?' for an
// unknown position, '!' for one holding repair alternatives).
class Code39LineDecoder {
public:
    Code39LineDecoder(std::span<const uint16_t> widths, bool hasGuards, Code39WidthStats& stats);

    std::vector<CharCandidate>& CharCandidatesVector(int idx);
    const std::vector<CharCandidate>& CharCandidatesVector(int idx) const;
    int PositionCount() const { return static_cast<int>(m_candidates.size()); }
    const std::string& Text() const { return m_text; }
    bool StartFound() const { return m_startFound; }
    bool StopFound() const { return m_stopFound; }
    bool Complete() const { return m_complete; }
    bool AllValid() const { return m_allValid; }
    int ElementCount() const { return m_elementCount; }
    const WidthVector& Widths() const { return m_vector; }

    void AddCharacter(char character, int elementCount);
    void AddUnknown(int elementCount);
    void AddAlternatives(std::vector<CharCandidate> list);

    // Reads with the statistics gathered so far; true when the first character was read.
    bool FirstPass();
    // Reads what the first pass left, repairing damaged characters.
    void SecondPass();
    // Lowers the scores of characters beside unknown positions.
    void WeighByNeighbours();
    // A copy that drops a last unknown or repaired position, when the rest of the text is clean; none when
    // the line does not qualify.
    std::optional<Code39LineDecoder> TrimmedCopy() const;

    std::optional<DecodedCharacter> DecodeNext() const;
    std::optional<char> RepairClosedSpace() const;
    std::optional<std::vector<CharCandidate>> RepairSpuriousPair() const;
    bool SplitMergedBar();
    bool IsStopAt() const;
    std::optional<int> FindCharacterLength() const;

private:
    void AppendGap();
    bool DecodeStop();
    void FinishLine();

    std::vector<std::vector<CharCandidate>> m_candidates;
    std::string m_text;
    bool m_startFound = false;
    bool m_stopFound = false;
    bool m_complete = false;
    bool m_allValid = false;
    int m_elementCount;
    WidthVector m_vector;
    Code39WidthStats* m_stats;
};

// One candidate character of one position, gathered from all lines.
struct CharAlternative {
    char character = 0;
    std::vector<int> scores;
    std::vector<double> deviations;
};

// The decision for one position; an unknown one was undecided between character and second.
struct PositionChoice {
    bool unknown = false;
    int score = 0;
    char character = 0;
    char second = 0;
};

// The combined reading: the alternatives of each position, and the text and scores chosen from them.
struct CandidateSequence {
    int confidence = 0;
    std::vector<int> scores;
    std::string text;
    std::vector<std::vector<CharAlternative>> alternatives;
};

// Character classes of the vote.
bool IsCode39DataCharacter(char c);
bool IsSameCharacterClass(char first, char second);

// The number of text positions the lines agree on; none when no line qualifies.
std::optional<int> ChooseTextLength(const std::vector<Code39LineDecoder>& lines, int minimumElements);
std::optional<std::vector<CharAlternative>> CollectPosition(const std::vector<Code39LineDecoder>& lines, int position,
                                                            double tolerance75);
std::optional<int> ScoreAlternative(const CharAlternative& alternative);
std::optional<PositionChoice> ResolvePosition(const std::vector<CharAlternative>& alternatives);
bool BuildText(CandidateSequence& sequence);
void ReplaceSingleLetter(CandidateSequence& sequence);

// Decodes the lines and stores the text in the symbology. Returns the stored confidence, or 0 when
// nothing was read.
int DecodeCode39WidthVectors(Code39Barcode& symbology, const MeasuredLines& lines);

} // namespace Solvaren
