/*
 * Recovers Code 39 text from the measured element widths of several scan lines by learning typical
 * widths while decoding, repairing damaged characters and voting across lines.
 * DecodeCode39WidthVectors drives the work: a first pass over each promising line reads clean
 * characters and feeds one shared set of statistics, and three equal clean lines end it early.
 * Otherwise a second pass uses those statistics to mend or skip what the first could not read. The
 * lines then vote on the text length, their candidates are gathered position by position, and each
 * position is resolved to one character. Statistics must therefore exist before the repairs, and
 * they must outlive the line decoders that point to them.
 */
#include "symbologies/Code39VectorEngine.h"

#include "core/SaturatingCast.h"
#include "symbologies/Code39Barcode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace Solvaren {

namespace {

constexpr int kCharElements = 9;
constexpr int kCharPitch = 10;
// The stop character with its gap, which RemainingBars keeps back.
constexpr int kStopElements = 10;
// Lines of more elements than a start, one character and a stop less one get a first pass.
constexpr int kFirstPassElements = 28;
constexpr int kVotesToAccept = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

// Together with digits and capitals this splits the 43 data characters into three separate
// classes, 10 + 26 + 7, on which the later guesses rely.
bool IsSpecial(char c) {
    return c != 0 && std::string_view(" -$%./+").find(c) != std::string_view::npos;
}

// The indices of the elements of one kind (bars 0, 2, ..., spaces 1, 3, ...) ordered by width, ascending;
// equal widths keep their order.
template <std::size_t N> std::array<int, N> SortedIndices(std::span<const int> widths, int first) {
    std::array<int, N> indices{};
    // Insertion: stable, and with no buffer to allocate for a handful of elements.
    for (std::size_t i = 0; i < N; ++i) {
        const int index = first + 2 * static_cast<int>(i);
        std::size_t j = i;
        for (; j > 0 && widths[index] < widths[indices[j - 1]]; --j) {
            indices[j] = indices[j - 1];
        }
        indices[j] = index;
    }
    return indices;
}

// Whether a line's first nine widths read as its first character (the start when the symbol has guards), as
// a first pass begins.
bool OpensWithCharacter(std::span<const uint16_t> line, bool guards) {
    // Asks for ten elements although nine are read, to agree with the test at the head of
    // FirstPass.
    if (line.size() < static_cast<std::size_t>(kCharPitch)) {
        return false;
    }
    std::array<int, kCharElements> first{};
    std::copy_n(line.begin(), kCharElements, first.begin());
    return DecodeCharacterOrGuard(guards, first).has_value();
}

} // namespace

// Updates the raw counts; the two means stay as they were until Compute runs.
void RunStats::AddValue(int value) {
    m_total += value;
    ++m_count;
    m_min = std::min(m_min, value);
    m_max = std::max(m_max, value);
    ++m_histogram[value];
}

// The robust mean leaves out widths seen in fewer than a fifth of the samples. With 4 five times,
// 5 four times and 9 once, the threshold is 2, so 9 is dropped: 40 / 9 = 4.44 against a plain mean
// of 4.9. Below five samples the threshold is 0 and all count. When the samples are so scattered
// that no width reaches the threshold, there is no robust mean.
void RunStats::Compute() {
    m_mean = m_count > 0 ? static_cast<double>(m_total) / m_count : 0.0;
    m_robustMean.reset();
    const int threshold = m_count / 5;
    int64_t sum = 0;
    int64_t counted = 0;
    for (const auto& [value, count] : m_histogram) {
        if (count >= threshold) {
            sum += static_cast<int64_t>(value) * count;
            counted += count;
        }
    }
    if (counted > 0) {
        m_robustMean = static_cast<double>(sum) / static_cast<double>(counted);
    }
}

// The digits say which elements are wide, and even indices are bars, which gives the four kinds.
// Ten widths are required because the gap is counted too, both as a narrow space and in the
// character's total width. Input that is too short changes nothing.
void Code39WidthStats::AddCharacterWidths(std::string_view digits, std::span<const int> widths) {
    if (digits.size() < kCharElements || widths.size() < kCharPitch) {
        return;
    }
    int64_t sum = 0;
    for (int i = 0; i < kCharElements; ++i) {
        const bool wide = digits[i] == '2';
        const bool bar = i % 2 == 0;
        RunStats& kind = bar ? (wide ? wideBars : narrowBars) : (wide ? wideSpaces : narrowSpaces);
        kind.AddValue(widths[i]);
        sum += widths[i];
    }
    narrowSpaces.AddValue(widths[kCharElements]);
    sum += widths[kCharElements];
    // Recomputed at once, since the next character on the same line is already judged by these
    // means.
    for (RunStats* kind : {&wideBars, &narrowBars, &wideSpaces, &narrowSpaces}) {
        kind->Compute();
    }
    characterWidths.AddValue(ClampToInt(sum));
    characterWidths.Compute();
    // The larger narrow mean is the unit for the tolerances: means of 4 and 5 give 5, and from it
    // 3.75 and 2.5.
    maxNarrow = std::max(narrowSpaces.Mean(), narrowBars.Mean());
    tolerance75 = 0.75 * maxNarrow;
    tolerance50 = 0.5 * maxNarrow;
}

// Adds up how far the nine elements lie from the mean of the kind the digits assign them, so a
// smaller result is a better fit.
std::optional<double> Code39WidthStats::PatternDistance(std::span<const int> widths, std::string_view digits) const {
    if (digits.size() < kCharElements || widths.size() < kCharElements) {
        return std::nullopt;
    }
    double distance = 0.0;
    for (int i = 0; i < kCharElements; ++i) {
        const bool wide = digits[i] == '2';
        const RunStats& kind = i % 2 == 0 ? (wide ? wideBars : narrowBars) : (wide ? wideSpaces : narrowSpaces);
        distance += std::fabs(kind.Mean() - widths[i]);
    }
    return distance;
}

WidthVector::WidthVector(std::span<const uint16_t> widths, bool hasGuards)
    : m_hasGuards(hasGuards),
      // Room for the artificial gap and for splits that grow the line by a quarter; a line needing more is
      // beyond repair, and the bound keeps hostile input from splitting without end.
      m_sizeLimit(widths.size() + widths.size() / 4 + 1) {
    // For 40 widths the limit is 40 + 10 + 1 = 51: after the appended gap there is room for five
    // splits of two extra elements each.
    m_widths.reserve(m_sizeLimit);
    m_widths.assign(widths.begin(), widths.end());
}

// Counts spaces as well as bars. With 30 elements left and guards present it gives 20, and inside
// the stop it gives 0, not a negative number.
int WidthVector::RemainingBars() const {
    return std::max(Remaining() - (m_hasGuards ? kStopElements : 0), 0);
}

int64_t WidthVector::WidthVectorBarsWidth(int n) const {
    if (n <= 0) {
        return 0;
    }
    // Asking past the end is an error of the caller here, whereas IsWidthWithin tests the length
    // first and answers false.
    if (n > Remaining()) {
        throw std::invalid_argument("code39: WidthVectorBarsWidth() invalid numBars specified");
    }
    const auto first = m_widths.begin() + m_pos;
    return std::accumulate(first, first + n, int64_t{0});
}

int WidthVector::VectorCurrentPtr(int offset) const {
    if (offset < 0 || offset >= Remaining()) {
        throw std::invalid_argument("code39: VectorCurrentPtr() invalid offset specified");
    }
    return m_widths[static_cast<std::size_t>(m_pos + offset)];
}

void WidthVector::VectorAdvancePos(int n) {
    if (n < 0 || n > Remaining()) {
        throw std::invalid_argument("code39: VectorAdvancePos() invalid numBars specified");
    }
    m_pos += n;
}

void WidthVector::SetPos(int pos) {
    // The size itself is allowed and means that the line is used up.
    if (pos < 0 || pos > Size()) {
        throw std::invalid_argument("code39: SetPos() invalid barPos specified");
    }
    m_pos = pos;
}

// The span looks straight into the vector, so AppendGap or SplitElement makes it stale.
std::span<const int> WidthVector::Elements(int offset, int n) const {
    // Subtracting the offset from the remainder, instead of adding it to the count, keeps large
    // arguments from overflowing.
    if (offset < 0 || n < 0 || offset > Remaining() || n > Remaining() - offset) {
        throw std::invalid_argument("code39: Elements() invalid range specified");
    }
    return std::span<const int>(m_widths).subspan(static_cast<std::size_t>(m_pos + offset),
                                                  static_cast<std::size_t>(n));
}

// Answers false near the end of a line, which lets callers probe several lengths without checking
// each. The difference is written whether or not the tolerance is met, but not when too few
// elements remain.
bool WidthVector::IsWidthWithin(int n, double expected, double tolerance, double* difference) const {
    if (n > Remaining()) {
        return false;
    }
    const double d = std::fabs(static_cast<double>(WidthVectorBarsWidth(n)) - expected);
    if (difference != nullptr) {
        *difference = d;
    }
    return d <= tolerance;
}

// Puts a bar, a space and a bar in the place of one element. The line grows by two, so each later
// element keeps its kind. A refused split leaves the line as it was.
bool WidthVector::SplitElement(int index, int first, int second, int third) {
    if (index < 0 || index >= Size() || first <= 0 || second <= 0 || third <= 0 || m_widths.size() + 2 > m_sizeLimit) {
        return false;
    }
    const auto at = m_widths.begin() + index;
    *at = first;
    m_widths.insert(at + 1, {second, third});
    return true;
}

// The measured line ends with a bar, so the last character lacks its gap; with the artificial one
// it has ten elements like the others.
void WidthVector::AppendGap(int width) {
    m_widths.push_back(width);
    m_gapAppended = true;
}

// Finds the wide elements by comparing the widths with each other, so it needs no statistics. The
// widths 2 3 2 6 5 3 5 2 2 have sorted bars 2 2 2 5 5 and spaces 2 3 3 6. The two largest bars and
// the largest space stand apart, which gives "111221211", the character '0'.
std::optional<std::string> ClassifyCharacterWidths(std::span<const int> widths) {
    if (widths.size() < kCharElements) {
        return std::nullopt;
    }
    const auto bars = SortedIndices<5>(widths, 0);
    const auto spaces = SortedIndices<4>(widths, 1);
    auto w = [&](int index) { return static_cast<int64_t>(widths[index]); };
    // Held in 64 bits because the comparisons below multiply the widths by up to 3.
    const int64_t b2 = w(bars[2]), b3 = w(bars[3]), b4 = w(bars[4]);
    const int64_t s0 = w(spaces[0]), s1 = w(spaces[1]), s2 = w(spaces[2]), s3 = w(spaces[3]);
    // Two wide bars and one wide space, or three wide spaces.
    const bool twoBars = s2 != s3 && b2 != b3 && 3 * b3 >= 2 * b4 && 2 * b4 >= s3;
    // Here even the widest bar is narrower than the second narrowest space, the three wide spaces
    // are close to each other, and the remaining space differs from them.
    const bool threeSpaces = b4 < s1 && s0 != s1 && 3 * s1 >= 2 * s3;
    // Exactly one of the shapes must hold: with neither there is no clear split into wide and
    // narrow, with both it is ambiguous.
    if (twoBars == threeSpaces) {
        return std::nullopt;
    }
    std::string digits(kCharElements, '1');
    if (twoBars) {
        // The sorted arrays hold element indices, so the digits land at the elements' places in
        // the character.
        digits[bars[3]] = digits[bars[4]] = digits[spaces[3]] = '2';
    } else {
        digits[spaces[1]] = digits[spaces[2]] = digits[spaces[3]] = '2';
    }
    return digits;
}

// A second way to recognise a guard when the general classification does not give its pattern. It
// asks for the known places directly: elements 1, 4 and 6 wide, the other six narrower than the
// narrowest of them, and like elements of similar size.
bool IsStartStopShape(std::span<const int> widths) {
    if (widths.size() < kCharElements) {
        return false;
    }
    constexpr std::array<int, 3> wide{1, 4, 6};
    constexpr std::array<std::array<int, 3>, 3> groups{{{1, 4, 6}, {0, 2, 8}, {3, 5, 7}}};
    int narrowestWide = widths[wide[0]];
    for (int i : wide) {
        narrowestWide = std::min(narrowestWide, widths[i]);
    }
    for (int i : {0, 2, 3, 5, 7, 8}) {
        if (widths[i] >= narrowestWide) {
            return false;
        }
    }
    // Each element within 2/3 to 4/3 of its group's mean.
    for (const auto& group : groups) {
        // The mean is sum / 3, so the bounds become 2 * sum and 4 * sum against nine times the
        // width, without division. Widths 4, 5, 6 have the sum 15 and give 36 to 54 within 30 to
        // 60; in 2, 5, 5 the first gives 18, below 24, and fails.
        int64_t sum = 0;
        for (int i : group) {
            sum += widths[i];
        }
        for (int i : group) {
            const int64_t x9 = 9 * static_cast<int64_t>(widths[i]);
            if (2 * sum > x9 || x9 > 4 * sum) {
                return false;
            }
        }
    }
    return true;
}

// Classifies the widths and then follows one branch of the tree for each digit. A guard yields
// nothing here, as '*' is not among the tree's characters.
std::optional<DecodedCharacter> DecodeCharacter(std::span<const int> widths) {
    std::optional<std::string> digits = ClassifyCharacterWidths(widths);
    if (!digits) {
        return std::nullopt;
    }
    int node = 0;
    for (char d : *digits) {
        // Zero means that no character's pattern continues with this digit.
        node = kCode39Tree[static_cast<std::size_t>(node + (d - '1'))];
        if (node == 0) {
            return std::nullopt;
        }
    }
    // The node reached after nine digits holds the value plus one, which keeps value 0 apart from
    // the missing branch.
    const int value = node - 1;
    if (value < 0 || value >= static_cast<int>(kCode39Characters.size())) {
        return std::nullopt;
    }
    return DecodedCharacter{kCode39Characters[static_cast<std::size_t>(value)], std::move(*digits)};
}

// With a guard expected, no data character is ever returned, and without one no guard is. The
// result carries the ideal pattern even when the looser shape test matched, so the statistics sort
// the widths by the right kinds.
std::optional<DecodedCharacter> DecodeCharacterOrGuard(bool guardExpected, std::span<const int> widths) {
    if (!guardExpected) {
        return DecodeCharacter(widths);
    }
    const std::optional<std::string> digits = ClassifyCharacterWidths(widths);
    if ((digits && *digits == kCode39StopPattern) || IsStartStopShape(widths)) {
        return DecodedCharacter{'*', std::string(kCode39StopPattern)};
    }
    return std::nullopt;
}

// The markers '?' and '!' that a line's text holds for unread and doubtful positions fail this
// test, and so does '*'.
bool IsCode39DataCharacter(char c) {
    return IsDigit(c) || IsCapital(c) || IsSpecial(c);
}

bool IsSameCharacterClass(char first, char second) {
    if (IsDigit(first)) {
        return IsDigit(second);
    }
    if (IsCapital(first)) {
        return IsCapital(second);
    }
    // Whatever is neither digit nor capital is taken as special, so the first character has to be
    // a data character.
    return IsSpecial(second);
}

// The element count keeps the measured length, since the vector grows later through the gap and
// the splits. The statistics are shared with the other lines and not owned.
Code39LineDecoder::Code39LineDecoder(std::span<const uint16_t> widths, bool hasGuards, Code39WidthStats& stats)
    : m_elementCount(static_cast<int>(std::min<std::size_t>(widths.size(), INT32_MAX))), m_vector(widths, hasGuards),
      m_stats(&stats) {}

std::vector<CharCandidate>& Code39LineDecoder::CharCandidatesVector(int idx) {
    // Reuses the checked const version; dropping const is allowed because this object is not
    // const.
    return const_cast<std::vector<CharCandidate>&>(std::as_const(*this).CharCandidatesVector(idx));
}

const std::vector<CharCandidate>& Code39LineDecoder::CharCandidatesVector(int idx) const {
    if (idx < 0 || idx >= PositionCount()) {
        throw std::invalid_argument("code39: CharCandidatesVector() invalid idx specified");
    }
    return m_candidates[static_cast<std::size_t>(idx)];
}

// Records the current position, so it has to be called before the vector advances. Like the two
// methods below, it adds one candidate list and one text character, which keeps list p and text
// position p together.
void Code39LineDecoder::AddCharacter(char character, int elementCount) {
    m_candidates.push_back({CharCandidate{character, m_vector.Pos(), elementCount, 100, 0, 0.0}});
    m_text += character;
}

void Code39LineDecoder::AddUnknown(int elementCount) {
    m_candidates.push_back({CharCandidate{'?', m_vector.Pos(), elementCount, 0, 0, 0.0}});
    m_text += '?';
}

// The text gets '!' because the character is open until the lines are compared.
void Code39LineDecoder::AddAlternatives(std::vector<CharCandidate> list) {
    m_candidates.push_back(std::move(list));
    m_text += '!';
}

// Takes the mean narrow space as the width, so at least one character should have been learned
// before.
void Code39LineDecoder::AppendGap() {
    m_vector.AppendGap(TruncToInt(m_stats->narrowSpaces.Mean()));
}

// Reads clean characters until the first one that does not fit and teaches the statistics with
// each. It returns true once the first character is read, even if the rest of the line is not;
// whether the whole line was read is kept in the completeness flag.
bool Code39LineDecoder::FirstPass() {
    const bool guards = m_vector.HasGuards();
    if (m_vector.Remaining() < kCharPitch) {
        return false;
    }
    const std::optional<DecodedCharacter> first = DecodeCharacterOrGuard(guards, m_vector.Elements(0, kCharElements));
    if (!first) {
        return false;
    }
    m_startFound = true;
    // With guards the first character is the start, which is no part of the text.
    if (!guards) {
        AddCharacter(first->character, kCharPitch);
    }
    // Done before advancing, as the widths are taken from the current position. The start teaches
    // too, so DecodeNext has a character width to compare with.
    m_stats->AddCharacterWidths(first->digits, m_vector.Elements(0, kCharPitch));
    m_vector.VectorAdvancePos(kCharPitch);
    for (;;) {
        const std::optional<DecodedCharacter> next = DecodeNext();
        if (!next) {
            break;
        }
        m_stats->AddCharacterWidths(next->digits, m_vector.Elements(0, kCharPitch));
        AddCharacter(next->character, kCharPitch);
        m_vector.VectorAdvancePos(kCharPitch);
        // The gap after the stop is not appended yet: here the stop has nine elements, not the ten that
        // RemainingBars keeps back, which would leave the last character to the second pass.
        if (m_vector.Remaining() - (guards ? kCharElements : 0) < kCharPitch) {
            break;
        }
    }
    // In a line of 39 elements the start and two characters leave 9, and the gap makes them the 10
    // that DecodeStop reads. Without guards these ten are the last data character.
    AppendGap();
    if (m_vector.Remaining() == kStopElements) {
        DecodeStop();
    }
    // The reading broke off in the middle. Looking for the stop at the line's end tells the second
    // pass whether it may finish at the kept-back elements.
    if (guards && m_vector.Remaining() > kStopElements) {
        const int last = m_vector.Size() - kStopElements;
        std::span<const int> tail = m_vector.Elements(last - m_vector.Pos(), kCharElements);
        if (DecodeCharacterOrGuard(true, tail)) {
            m_stopFound = true;
        }
    }
    FinishLine();
    return true;
}

// Needs ten elements at the current position, the artificial gap included. Without guards it reads
// the last data character instead and adds it to the text.
bool Code39LineDecoder::DecodeStop() {
    const std::optional<DecodedCharacter> stop =
        DecodeCharacterOrGuard(m_vector.HasGuards(), m_vector.Elements(0, kCharElements));
    if (!stop) {
        return false;
    }
    m_stopFound = true;
    if (!m_vector.HasGuards()) {
        AddCharacter(stop->character, kCharPitch);
    }
    m_stats->AddCharacterWidths(stop->digits, m_vector.Elements(0, kCharPitch));
    m_vector.VectorAdvancePos(kCharPitch);
    return true;
}

// Complete means that the line was read from a recognised start to its end, unread places
// included; all valid means that no '?' or '!' is among them. The second pass can skip a start but
// does not mark it as found, so such a line offers characters without voting on the length.
void Code39LineDecoder::FinishLine() {
    if (m_startFound && m_stopFound && m_vector.RemainingBars() == 0) {
        m_complete = true;
        m_allValid = std::all_of(m_text.begin(), m_text.end(), IsCode39DataCharacter);
    }
}

// Checks the total width before the shape. With a mean of 60 and a largest narrow mean of 5, ten
// elements measuring 62 are off by 2. If eight measure 50 and twelve 74, ten is the best count and
// the character is decoded. Were eight or twelve closer, elements would have been lost or added,
// which is left to the repairs.
std::optional<DecodedCharacter> Code39LineDecoder::DecodeNext() const {
    if (m_vector.Remaining() <= kCharElements) {
        return std::nullopt;
    }
    const double mean = m_stats->characterWidths.Mean();
    const double d10 = std::fabs(static_cast<double>(m_vector.WidthVectorBarsWidth(kCharPitch)) - mean);
    if (d10 > m_stats->maxNarrow || d10 > std::fabs(mean - static_cast<double>(m_vector.WidthVectorBarsWidth(8)))) {
        return std::nullopt;
    }
    if (m_vector.Remaining() > 11 && d10 > std::fabs(mean - static_cast<double>(m_vector.WidthVectorBarsWidth(12)))) {
        return std::nullopt;
    }
    return DecodeCharacter(m_vector.Elements(0, kCharElements));
}

// Goes on where the first pass stopped, trying a clean reading first and then the repairs, from a
// definite character down to a mere width. Each round either advances or splits an element, and
// the size limit bounds the splits, so the loop ends. Repaired characters do not teach the
// statistics.
void Code39LineDecoder::SecondPass() {
    if (m_complete) {
        return;
    }
    const bool guards = m_vector.HasGuards();
    if (!m_vector.GapAppended()) {
        AppendGap();
    }
    // The start was not recognised, so a stretch of one character's width is skipped in its place.
    // If no single length fits, the line adds nothing.
    if (guards && !m_startFound) {
        const std::optional<int> start = FindCharacterLength();
        if (!start) {
            return;
        }
        m_vector.VectorAdvancePos(*start);
    }
    for (;;) {
        // Fewer than eight elements cannot hold even a character with a closed space. With guards
        // the loop goes on until the stop is known, so an unrecognised stop may end up as a
        // trailing '?', which TrimmedCopy removes.
        if (m_vector.RemainingBars() <= 7 && (!guards || m_stopFound)) {
            break;
        }
        if (const std::optional<DecodedCharacter> next = DecodeNext()) {
            m_stats->AddCharacterWidths(next->digits, m_vector.Elements(0, kCharPitch));
            AddCharacter(next->character, kCharPitch);
            m_vector.VectorAdvancePos(kCharPitch);
            continue;
        }
        // Eight elements stand for ten here, as the closed space joined two bars; the position
        // moves by what was measured.
        if (const std::optional<char> repaired = RepairClosedSpace()) {
            AddCharacter(*repaired, 8);
            m_vector.VectorAdvancePos(8);
            continue;
        }
        if (std::optional<std::vector<CharCandidate>> alternatives = RepairSpuriousPair()) {
            AddAlternatives(std::move(*alternatives));
            m_vector.VectorAdvancePos(12);
            continue;
        }
        // The position stays, because the split has turned the start of the line's rest into
        // elements that the next round can read.
        if (SplitMergedBar()) {
            continue;
        }
        // Nothing could be read, but the width shows where the next character begins. The '?'
        // keeps later characters at their right positions for the vote.
        if (const std::optional<int> length = FindCharacterLength()) {
            AddUnknown(*length);
            m_vector.VectorAdvancePos(*length);
            continue;
        }
        break;
    }
    if (!m_stopFound) {
        // Without guards, reaching the end of the line is all that can count as a stop.
        m_stopFound = guards ? IsStopAt() : m_vector.RemainingBars() == 0;
    }
    FinishLine();
}

// Mends a narrow space that vanished between two wide bars, which leaves eight elements of normal
// total width. The joined bar is replaced by bar, space, bar, and the result must decode as a
// character.
std::optional<char> Code39LineDecoder::RepairClosedSpace() const {
    const Code39WidthStats& stats = *m_stats;
    // The repair puts wide bars in; without one seen there is nothing to put.
    if (stats.wideBars.Count() == 0 ||
        !m_vector.IsWidthWithin(8, stats.characterWidths.Mean(), stats.maxNarrow, nullptr)) {
        return std::nullopt;
    }
    const std::span<const int> seen = m_vector.Elements(0, 8);
    // With wide bars of 10 and narrow spaces of 5 the joined bar should measure 25; at a tolerance
    // of 3.75 a bar of 23 qualifies.
    const double merged = 2.0 * stats.wideBars.Mean() + stats.narrowSpaces.Mean();
    int k = -1;
    // Even places are bars, and the first that fits is taken.
    for (int i : {0, 2, 4, 6}) {
        if (std::fabs(seen[i] - merged) < stats.tolerance75) {
            k = i;
            break;
        }
    }
    if (k < 0) {
        return std::nullopt;
    }
    const int wideBar = TruncToInt(stats.wideBars.Mean());
    std::vector<int> rebuilt(seen.begin(), seen.begin() + k);
    rebuilt.insert(rebuilt.end(), {wideBar, TruncToInt(stats.narrowSpaces.Mean()), wideBar});
    rebuilt.insert(rebuilt.end(), seen.begin() + k + 1, seen.end());
    // The rebuilt list has ten elements again, 8 - 1 + 3, and the last is the gap, which takes no
    // part in decoding.
    const std::optional<DecodedCharacter> decoded =
        DecodeCharacter(std::span<const int>(rebuilt).first(static_cast<std::size_t>(kCharElements)));
    if (!decoded) {
        return std::nullopt;
    }
    return decoded->character;
}

// Twelve elements of normal total width suggest that a speck or a void cut one element into three.
// Each run of three that could be one element is merged on trial, and the trials that decode and
// lie close to the learned widths become candidates.
std::optional<std::vector<CharCandidate>> Code39LineDecoder::RepairSpuriousPair() const {
    const Code39WidthStats& stats = *m_stats;
    if (!m_vector.IsWidthWithin(12, stats.characterWidths.Mean(), stats.maxNarrow, nullptr)) {
        return std::nullopt;
    }
    const std::span<const int> seen = m_vector.Elements(0, 12);
    const double wideBar = stats.wideBars.Mean();
    const double narrowBar = stats.narrowBars.Mean();
    const double wideSpace = stats.wideSpaces.Mean();
    const double narrowSpace = stats.narrowSpaces.Mean();
    const double distanceLimit = 2.0 * std::max(wideSpace, wideBar);
    std::vector<CharCandidate> candidates;
    for (int i = 0; i < 10; ++i) {
        const double g = static_cast<double>(seen[i]) + seen[i + 1] + seen[i + 2];
        const bool bar = i % 2 == 0;
        // The merged element must look like a wide or a narrow one of its kind. Place 9 is the
        // gap, for which a wide space is ruled out.
        const bool takesPart =
            bar ? std::fabs(wideBar - g) <= stats.tolerance75 || std::fabs(narrowBar - g) <= stats.tolerance50
                : (i != 9 && std::fabs(wideSpace - g) <= stats.tolerance75) ||
                      std::fabs(narrowSpace - g) <= stats.tolerance50;
        if (!takesPart) {
            continue;
        }
        const double own = bar ? narrowBar : narrowSpace;
        const double other = bar ? narrowSpace : narrowBar;
        // Measures how unlike three real narrow elements the parts are. With narrow means of 5,
        // the parts 2, 1, 2 merge to 5 and deviate by 3 + 4 + 3 = 10. A larger value speaks more
        // strongly for the merge.
        const double deviation =
            std::fabs(own - seen[i]) + std::fabs(other - seen[i + 1]) + std::fabs(own - seen[i + 2]);
        // The three parts are exactly narrow elements, so nothing speaks for a merge; zero also
        // serves later as the sign for no deviation.
        if (deviation == 0.0) {
            continue;
        }
        std::vector<int> merged(seen.begin(), seen.begin() + i);
        merged.push_back(ClampToInt(static_cast<int64_t>(seen[i]) + seen[i + 1] + seen[i + 2]));
        merged.insert(merged.end(), seen.begin() + i + 3, seen.end());
        const std::span<const int> character =
            std::span<const int>(merged).first(static_cast<std::size_t>(kCharElements));
        const std::optional<DecodedCharacter> decoded = DecodeCharacter(character);
        if (!decoded) {
            continue;
        }
        const std::optional<double> distance = stats.PatternDistance(character, decoded->digits);
        if (!distance || *distance > distanceLimit) {
            continue;
        }
        // The score stays 0, so in the vote this candidate weighs through its deviation alone.
        candidates.push_back({decoded->character, m_vector.Pos(), 12, 0, i, deviation});
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    double largest = 0.0;
    for (const CharCandidate& c : candidates) {
        largest = std::max(largest, c.deviation);
    }
    // Keeps the merge with the strongest evidence, and more than one on a tie.
    std::erase_if(candidates, [&](const CharCandidate& c) { return c.deviation < largest; });
    return candidates;
}

// Handles a closed gap, where the last bar of this character and the first of the next have become
// one. It divides that bar into its two bars and a narrow space and leaves the decoding to the
// next round.
bool Code39LineDecoder::SplitMergedBar() {
    const Code39WidthStats& stats = *m_stats;
    const std::optional<double> character = stats.characterWidths.RobustMean();
    const std::optional<double> narrowBar = stats.narrowBars.RobustMean();
    const std::optional<double> narrowSpace = stats.narrowSpaces.RobustMean();
    const std::optional<double> wideBar = stats.wideBars.RobustMean();
    // The robust means are used so that rare, already damaged widths do not shape the cut. If one
    // is absent there is no split.
    if (!character || !narrowBar || !narrowSpace || !wideBar) {
        return false;
    }
    const double tolerance = stats.tolerance75;
    // Looks for the first bar at which the running width passes the lower end of a normal
    // character. With a mean of 60 and a tolerance of 3.75 the sum must exceed 56.
    const int64_t reach = TruncToInt(*character - tolerance);
    int64_t sum = 0;
    int bar = -1;
    for (int offset = 0; offset < m_vector.RemainingBars(); ++offset) {
        sum += m_vector.VectorCurrentPtr(offset);
        if (offset % 2 == 0 && sum > reach) {
            bar = offset;
            break;
        }
    }
    // If the bar ends before the upper bound, 63 in that example, the character has a normal width
    // and nothing is merged.
    if (bar < 0 || sum < TruncToInt(*character + tolerance)) {
        return false;
    }
    const double f = m_vector.VectorCurrentPtr(bar);
    // The bar must at least have room for two narrow bars and the space between them.
    if (f < 2.0 * *narrowBar + *narrowSpace - tolerance) {
        return false;
    }
    const double before = static_cast<double>(sum) - f;
    // The character's own last bar may be narrow or wide, and both are tried. With 50 before the
    // bar, bars of 5 and 10 and a space of 5, the totals are 60 and 65 against a mean of 60, so
    // narrow is chosen; a bar of 15 then becomes 5, 5, 5.
    const double asNarrow = *narrowBar + before + *narrowSpace;
    const double asWide = before + *wideBar + *narrowSpace;
    auto plausible = [&](double width) {
        const int w = TruncToInt(width);
        return w >= stats.characterWidths.Min() && w <= stats.characterWidths.Max() &&
               std::fabs(width - *character) < tolerance;
    };
    const bool narrow = plausible(asNarrow);
    const bool wide = plausible(asWide);
    // If both totals fit or neither does, the place of the cut is unknown.
    if (narrow == wide) {
        return false;
    }
    const double b = narrow ? *narrowBar : *wideBar;
    const int first = TruncToInt(b);
    const int gap = TruncToInt(*narrowSpace);
    const int rest = TruncToInt(f - b - *narrowSpace);
    // A part that is not positive is no element.
    if (first <= 0 || gap <= 0 || rest <= 0) {
        return false;
    }
    // The bar was counted from the current position, while the split wants an index into the whole
    // line.
    return m_vector.SplitElement(m_vector.Pos() + bar, first, gap, rest);
}

// Looks for the stop without moving on. A whole stop is matched by pattern or shape, and a
// shortened one by comparing seven elements with the learned means.
bool Code39LineDecoder::IsStopAt() const {
    const Code39WidthStats& stats = *m_stats;
    if (m_vector.Remaining() > kCharElements && DecodeCharacterOrGuard(true, m_vector.Elements(0, kCharElements))) {
        return true;
    }
    if (m_vector.Remaining() < 8) {
        return false;
    }
    // A stop cut short: its first seven elements.
    const std::array<const RunStats*, 7> kinds{&stats.narrowBars,   &stats.wideSpaces, &stats.narrowBars,
                                               &stats.narrowSpaces, &stats.wideBars,   &stats.narrowSpaces,
                                               &stats.wideBars};
    const std::span<const int> seen = m_vector.Elements(0, 7);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (std::fabs(seen[i] - kinds[i]->Mean()) > stats.tolerance50) {
            return false;
        }
    }
    return true;
}

// Tries even counts, so that the next character again begins with a bar. Sums of 48, 58 and 70 for
// 8, 10 and 12 elements against a mean of 60 and a tolerance of 3.75 give 10. Two fitting counts
// are as useless as none.
std::optional<int> Code39LineDecoder::FindCharacterLength() const {
    int found = 0;
    int matches = 0;
    for (int n : {6, 8, 10, 12, 14}) {
        if (m_vector.IsWidthWithin(n, m_stats->characterWidths.Mean(), m_stats->tolerance75, nullptr)) {
            found = n;
            ++matches;
        }
    }
    if (matches != 1) {
        return std::nullopt;
    }
    return found;
}

// Trusts a character less when its surroundings were hard to read: with one good neighbour 100
// becomes 80, with none 60. The neighbours are judged by the text, which stays unchanged, so the
// order of the positions does not matter. The first and last positions keep their scores.
void Code39LineDecoder::WeighByNeighbours() {
    const int length = static_cast<int>(m_text.size());
    if (length < 3) {
        return;
    }
    for (int p = 1; p + 1 < length; ++p) {
        if (!IsCode39DataCharacter(m_text[p]) || p >= PositionCount()) {
            continue;
        }
        const int dataNeighbours =
            (IsCode39DataCharacter(m_text[p - 1]) ? 1 : 0) + (IsCode39DataCharacter(m_text[p + 1]) ? 1 : 0);
        if (dataNeighbours == 2) {
            continue;
        }
        const double factor = dataNeighbours == 1 ? 0.8 : 0.6;
        for (CharCandidate& candidate : m_candidates[static_cast<std::size_t>(p)]) {
            candidate.score = TruncToInt(candidate.score * factor);
        }
    }
}

// Gives a line that failed at its very end a chance to vote on the length, by dropping a last
// unread position that may have been the stop. The original line is left alone.
std::optional<Code39LineDecoder> Code39LineDecoder::TrimmedCopy() const {
    if (m_text.empty() || (m_text.back() != '?' && m_text.back() != '!')) {
        return std::nullopt;
    }
    const std::size_t length = m_text.size();
    const auto data = static_cast<std::size_t>(std::count_if(m_text.begin(), m_text.end(), IsCode39DataCharacter));
    // All but the last are data characters, which makes at least 95 % of them data for 20 or more.
    if (data + 1 != length || data * 100 < 95 * length) {
        return std::nullopt;
    }
    Code39LineDecoder copy = *this;
    // The candidate list keeps its last entry, which is enough here because the copy serves to
    // count the text length.
    copy.m_text.pop_back();
    const char last = copy.m_text.back();
    if (last != '!' && last != '?') {
        copy.m_stopFound = true;
    }
    copy.m_allValid = std::all_of(copy.m_text.begin(), copy.m_text.end(), IsCode39DataCharacter);
    // Up to two leftover elements are tolerated here, where FinishLine asks for none.
    if (copy.m_startFound && copy.m_stopFound && copy.m_vector.RemainingBars() <= 2) {
        copy.m_complete = true;
    }
    return copy;
}

// Lets the complete lines vote on the number of characters. Trimmed copies are asked when no line
// is complete, and lines with fewer measured elements than the symbology's minimum have no vote.
std::optional<int> ChooseTextLength(const std::vector<Code39LineDecoder>& lines, int minimumElements) {
    std::map<int, int> counts;
    auto count = [&](const Code39LineDecoder& line) {
        if (line.Complete() && line.ElementCount() >= minimumElements) {
            ++counts[static_cast<int>(line.Text().size())];
        }
    };
    for (const Code39LineDecoder& line : lines) {
        count(line);
    }
    if (counts.empty()) {
        for (const Code39LineDecoder& line : lines) {
            if (const std::optional<Code39LineDecoder> trimmed = line.TrimmedCopy()) {
                count(*trimmed);
            }
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    std::vector<std::pair<int, int>> ordered(counts.begin(), counts.end());
    // Highest count first; among equal counts the longer text first.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    // A lead of two votes decides. With four lines for 10 and three for 9 the lead is one, so the
    // longer of the two, 10, is taken.
    if (ordered.size() == 1 || ordered[0].second - ordered[1].second >= 2) {
        return ordered[0].first;
    }
    return std::max(ordered[0].first, ordered[1].first);
}

// Gathers what the lines say about one position, with one entry for each different character. No
// entry at all makes the caller give up the whole reading.
std::optional<std::vector<CharAlternative>> CollectPosition(const std::vector<Code39LineDecoder>& lines, int position,
                                                            double tolerance75) {
    std::vector<CharAlternative> alternatives;
    for (const Code39LineDecoder& line : lines) {
        if (position < 0 || position >= line.PositionCount()) {
            continue;
        }
        const std::vector<CharCandidate>& list = line.CharCandidatesVector(position);
        // An unread position names no character and so does not vote.
        if (list.size() == 1 && list.front().character == '?') {
            continue;
        }
        for (const CharCandidate& candidate : list) {
            auto it = std::find_if(alternatives.begin(), alternatives.end(),
                                   [&](const CharAlternative& a) { return a.character == candidate.character; });
            if (it == alternatives.end()) {
                alternatives.push_back({candidate.character, {}, {}});
                it = alternatives.end() - 1;
            }
            // Zero means that a candidate has no evidence of this sort: repaired pairs carry a
            // deviation, direct readings a score.
            if (candidate.score != 0) {
                it->scores.push_back(candidate.score);
            }
            if (candidate.deviation != 0.0) {
                it->deviations.push_back(candidate.deviation);
            }
        }
    }
    if (alternatives.empty()) {
        return std::nullopt;
    }
    for (CharAlternative& alternative : alternatives) {
        // Highest first is what the summaries below and the shortening just after depend on.
        std::sort(alternative.scores.begin(), alternative.scores.end(), std::greater<>());
        std::sort(alternative.deviations.begin(), alternative.deviations.end(), std::greater<>());
        if (alternative.deviations.size() >= 3) {
            const auto large =
                static_cast<std::size_t>(std::count_if(alternative.deviations.begin(), alternative.deviations.end(),
                                                       [&](double d) { return d >= 0.5 * tolerance75; }));
            // Drops small deviations but leaves at least three. With a tolerance of 3.75 the bound
            // is 1.875, so 5, 4, 1, 1 has two large ones and is cut to 5, 4, 1.
            alternative.deviations.resize(std::min(alternative.deviations.size(), std::max<std::size_t>(3, large)));
        }
    }
    return alternatives;
}

namespace {

struct ScoreSummary {
    char character = 0;
    int count = 0;
    int hundreds = 0;
    int topTwo = 0;
    int mean = 0;
    // The score a known choice from this alternative gets.
    int Score() const { return topTwo != 0 ? topTwo : mean; }
};

struct DeviationSummary {
    char character = 0;
    int count = 0;
    double value = 0.0;
};

// Scores are sorted highest first.
ScoreSummary SummariseScores(const CharAlternative& alternative) {
    // Scores 100, 80, 60 give one hundred, a top two of 90 and a mean of 80. A single score leaves
    // the top two at 0, and then the mean stands in for it.
    ScoreSummary summary;
    const std::vector<int>& scores = alternative.scores;
    summary.character = alternative.character;
    summary.count = static_cast<int>(scores.size());
    summary.hundreds = static_cast<int>(std::count(scores.begin(), scores.end(), 100));
    if (scores.size() >= 2) {
        summary.topTwo = (scores[0] + scores[1]) / 2;
    }
    if (!scores.empty()) {
        summary.mean = static_cast<int>(std::accumulate(scores.begin(), scores.end(), int64_t{0}) /
                                        static_cast<int64_t>(scores.size()));
    }
    return summary;
}

// Deviations are sorted highest first.
DeviationSummary SummariseDeviations(const CharAlternative& alternative) {
    DeviationSummary summary;
    summary.character = alternative.character;
    summary.count = static_cast<int>(alternative.deviations.size());
    // Fewer than three repairs leave the value at 0, so they carry no weight when the shares are
    // compared.
    if (alternative.deviations.size() >= 3) {
        summary.value = (alternative.deviations[0] + alternative.deviations[1] + alternative.deviations[2]) / 3.0;
    }
    return summary;
}

template <class T, class Key> std::vector<T> OrderedBy(std::vector<T> items, Key key) {
    // Stable, so that on a tie the character met first in the lines stays ahead.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
    return items;
}

PositionChoice Known(char character, int score) {
    return {false, score, character, 0};
}

PositionChoice Unknown(char first, char second) {
    // Keeps both characters for BuildText, which chooses between them by their surroundings.
    return {true, 50, first, second};
}

} // namespace

// Rates a character that has no rival. A single reading is weak evidence and gets 30 even if it
// was clean, while three or more repairs that agree get 70. Fewer repairs decide nothing.
std::optional<int> ScoreAlternative(const CharAlternative& alternative) {
    if (!alternative.scores.empty()) {
        if (alternative.scores.size() == 1) {
            return 30;
        }
        return SummariseScores(alternative).Score();
    }
    if (alternative.deviations.size() > 2) {
        return 70;
    }
    return std::nullopt;
}

// Applies the rules from the strongest evidence to the weakest and returns at the first that
// decides. Without a decision the position stays empty and the text cannot be built.
std::optional<PositionChoice> ResolvePosition(const std::vector<CharAlternative>& alternatives) {
    if (alternatives.empty()) {
        return std::nullopt;
    }
    if (alternatives.size() == 1) {
        const std::optional<int> score = ScoreAlternative(alternatives.front());
        if (!score) {
            return std::nullopt;
        }
        return Known(alternatives.front().character, *score);
    }
    std::vector<ScoreSummary> s;
    std::vector<DeviationSummary> d;
    for (const CharAlternative& alternative : alternatives) {
        if (!alternative.scores.empty()) {
            s.push_back(SummariseScores(alternative));
        }
        if (!alternative.deviations.empty()) {
            d.push_back(SummariseDeviations(alternative));
        }
    }
    // 1. One character with scores from several lines.
    if (s.size() == 1 && s[0].count > 1) {
        return Known(s[0].character, s[0].Score());
    }
    // 2. Several characters with scores: clean readings, then the two best scores.
    if (s.size() >= 2) {
        const auto byHundreds = OrderedBy(s, [](const ScoreSummary& x) { return x.hundreds; });
        // Needs a lead of two clean readings, for example four against two.
        if (byHundreds[0].hundreds - byHundreds[1].hundreds > 1) {
            return Known(byHundreds[0].character, 100);
        }
        const auto byTopTwo = OrderedBy(s, [](const ScoreSummary& x) { return x.topTwo; });
        // The runner-up must have scores from at least two lines, since one alone leaves its top
        // two at 0.
        if (byTopTwo[1].topTwo != 0) {
            if (byTopTwo[0].topTwo - byTopTwo[1].topTwo > 6) {
                return Known(byTopTwo[0].character, byTopTwo[0].topTwo);
            }
            // Both characters were read cleanly twice, so the scores cannot separate them.
            // Characters of different classes can still be told apart by the text around them.
            if (byTopTwo[0].topTwo == 100 && byTopTwo[1].topTwo == 100 &&
                !IsSameCharacterClass(byTopTwo[0].character, byTopTwo[1].character)) {
                return Unknown(byTopTwo[0].character, byTopTwo[1].character);
            }
        }
    }
    // 3. One repaired character seen often enough.
    if (d.size() == 1 && d[0].count > 2) {
        return Known(d[0].character, 70);
    }
    // 4. Several repaired characters: their deviations as shares of the whole.
    double total = 0.0;
    int nonZero = 0;
    for (const DeviationSummary& x : d) {
        if (x.value != 0.0) {
            total += x.value;
            ++nonZero;
        }
    }
    // Turned into percentages so that the limits below do not depend on the size of the scan.
    if (total > 0.0) {
        for (DeviationSummary& x : d) {
            x.value = x.value / total * 100.0;
        }
    }
    if (d.size() >= 2 && nonZero > 1) {
        const auto byValue = OrderedBy(d, [](const DeviationSummary& x) { return x.value; });
        const double l = byValue[0].value;
        const double m = byValue[1].value;
        const double others = std::accumulate(byValue.begin() + 1, byValue.end(), 0.0,
                                              [](double sum, const DeviationSummary& x) { return sum + x.value; });
        const bool two = byValue.size() == 2;
        const double third = two ? 0.0 : byValue[2].value;
        // Shares of 45, 30, 25 decide for the first, as it leads by 15 while the other two lie
        // close together. With 40, 35, 25 no condition holds. The second is then 10 ahead of the
        // third, and if the first two differ in class the choice is left open.
        if (l >= 2.0 * m || l >= others || (l - m >= 7.0 && (two || m - third < 7.0))) {
            return Known(byValue[0].character, TruncToInt(l));
        }
        if (!IsSameCharacterClass(byValue[0].character, byValue[1].character) && (two || m - third >= 7.0)) {
            return Unknown(byValue[0].character, byValue[1].character);
        }
    }
    // 5. Counts of lines.
    if (s.size() >= 2) {
        const auto byCount = OrderedBy(s, [](const ScoreSummary& x) { return x.count; });
        int others = 0;
        for (std::size_t i = 1; i < byCount.size(); ++i) {
            others += byCount[i].count;
        }
        // The leader must outnumber all its rivals together by at least two lines.
        if (byCount[0].count > 1 && byCount[0].count - others > 1) {
            return Known(byCount[0].character, byCount[0].Score());
        }
    }
    if (d.size() >= 2) {
        const auto byCount = OrderedBy(d, [](const DeviationSummary& x) { return x.count; });
        int others = 0;
        for (std::size_t i = 1; i < byCount.size(); ++i) {
            others += byCount[i].count;
        }
        if (byCount[0].count >= 3 && byCount[0].count - others > 2) {
            return Known(byCount[0].character, TruncToInt(byCount[0].value));
        }
    }
    return std::nullopt;
}

// Resolves the positions in order and fails at the first that has no answer. One open choice is
// allowed for the whole text; it is marked with '?' and settled once the other characters are
// known.
bool BuildText(CandidateSequence& sequence) {
    sequence.text.clear();
    sequence.scores.clear();
    int unknownPosition = -1;
    PositionChoice unknown;
    for (std::size_t p = 0; p < sequence.alternatives.size(); ++p) {
        const std::optional<PositionChoice> choice = ResolvePosition(sequence.alternatives[p]);
        if (!choice) {
            return false;
        }
        sequence.scores.push_back(choice->score);
        if (choice->unknown) {
            // With a second open position, the surroundings would themselves be uncertain.
            if (unknownPosition >= 0) {
                return false;
            }
            unknownPosition = static_cast<int>(p);
            unknown = *choice;
            sequence.text += '?';
        } else {
            sequence.text += choice->character;
        }
    }
    if (unknownPosition < 0) {
        return true;
    }
    // One undecided position: guess from the kind of characters around it.
    bool anyCapital = false;
    bool allDigits = true;
    for (std::size_t p = 0; p < sequence.text.size(); ++p) {
        if (static_cast<int>(p) == unknownPosition) {
            continue;
        }
        anyCapital = anyCapital || IsCapital(sequence.text[p]);
        allDigits = allDigits && IsDigit(sequence.text[p]);
    }
    // Among letters a capital is as likely as a digit, so the surroundings do not settle the
    // choice.
    if (anyCapital) {
        return false;
    }
    const char c1 = unknown.character;
    const char c2 = unknown.second;
    char chosen = 0;
    if (IsCapital(c1) || IsCapital(c2)) {
        // No capital stands around, so the other character is taken: '8' rather than 'B' in
        // "12?45". The two differ in class, so they are never both capitals.
        chosen = IsCapital(c1) ? c2 : c1;
    } else if (allDigits) {
        // One is a digit and the other special, and among nothing but digits the digit wins.
        chosen = IsSpecial(c1) ? c2 : c1;
    } else {
        return false;
    }
    sequence.text[static_cast<std::size_t>(unknownPosition)] = chosen;
    return true;
}

// Treats a lone capital in a text of eight or more characters as a likely misreading, and replaces
// it when another candidate for that position fits the rest better. The scores are not changed.
void ReplaceSingleLetter(CandidateSequence& sequence) {
    std::string& text = sequence.text;
    if (text.size() < 8 || text.size() > sequence.alternatives.size()) {
        return;
    }
    if (std::count_if(text.begin(), text.end(), IsCapital) != 1) {
        return;
    }
    const auto letter = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), IsCapital) - text.begin());
    const std::vector<CharAlternative>& alternatives = sequence.alternatives[letter];
    auto single = [&](bool (*kind)(char)) -> char {
        char found = 0;
        int count = 0;
        for (const CharAlternative& a : alternatives) {
            if (kind(a.character)) {
                found = a.character;
                ++count;
            }
        }
        // Several candidates of the same kind are as good as none, since there is no ground to
        // prefer one.
        return count == 1 ? found : 0;
    };
    if (std::any_of(text.begin(), text.end(), IsSpecial)) {
        const char special = single(IsSpecial);
        // The special character must also occur elsewhere in the text; a lone one is no better
        // supported than the letter.
        if (special != 0 && text.find(special) != std::string::npos) {
            text[letter] = special;
        }
    } else if (const char digit = single(IsDigit); digit != 0) {
        // In "1234B678" with 'B' and '8' as candidates the text becomes "12348678".
        text[letter] = digit;
    }
}

// Runs both passes over all lines and stores the agreed text in the symbology. A return of 0
// before StoreText leaves the symbology as it was.
int DecodeCode39WidthVectors(Code39Barcode& symbology, const MeasuredLines& lines) {
    if (lines.size() < static_cast<std::size_t>(kVotesToAccept)) {
        return 0;
    }
    const bool guards = symbology.GetStartPatternLength() > 0;
    Code39WidthStats stats;
    // A line's decoder is made here only when its first pass gets past the first character: a first pass that
    // does not changes nothing, and most lines of a page without Code 39 end the reading below.
    std::vector<std::optional<Code39LineDecoder>> firstRead(lines.size());
    std::map<std::string, int, std::less<>> votes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<uint16_t>& line = lines[i];
        if (static_cast<int>(line.size()) <= kFirstPassElements || !OpensWithCharacter(line, guards)) {
            continue;
        }
        Code39LineDecoder& decoder = firstRead[i].emplace(line, guards, stats);
        // The statistics keep what a line taught them even if the line was not read to its end.
        if (decoder.FirstPass() && decoder.AllValid()) {
            // Three lines that read the same text cleanly settle it.
            if (++votes[decoder.Text()] >= kVotesToAccept) {
                return symbology.StoreText(decoder.Text(), 100);
            }
        }
    }
    // The repairs compare against these means, and fewer than three characters, guards included,
    // are too few to judge by.
    if (stats.characterWidths.Count() < 3) {
        return 0;
    }
    std::vector<Code39LineDecoder> decoders;
    decoders.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (firstRead[i]) {
            decoders.push_back(std::move(*firstRead[i]));
        } else {
            decoders.emplace_back(lines[i], guards, stats);
        }
    }
    // Finished for all lines before the weighing, because a line's scores depend on its final
    // text.
    for (Code39LineDecoder& decoder : decoders) {
        decoder.SecondPass();
    }
    for (Code39LineDecoder& decoder : decoders) {
        decoder.WeighByNeighbours();
    }
    const std::optional<int> length = ChooseTextLength(decoders, symbology.GetMinimumElementCount());
    if (!length) {
        return 0;
    }
    CandidateSequence sequence;
    for (int p = 0; p < *length; ++p) {
        std::optional<std::vector<CharAlternative>> alternatives = CollectPosition(decoders, p, stats.tolerance75);
        if (!alternatives) {
            return 0;
        }
        sequence.alternatives.push_back(std::move(*alternatives));
    }
    if (!BuildText(sequence)) {
        return 0;
    }
    // In full ASCII a lone capital may be the second half of a pair, so it is not replaced. The
    // test reads the display name, so changing the word there would change the decoding.
    if (std::strstr(symbology.GetDisplayName(), "Extended") == nullptr) {
        ReplaceSingleLetter(sequence);
    }
    const int64_t sum = std::accumulate(sequence.scores.begin(), sequence.scores.end(), int64_t{0});
    // The mean over the positions, rounded down: 100, 90 and 70 give 86.
    sequence.confidence =
        sequence.scores.empty() ? 0 : static_cast<int>(sum / static_cast<int64_t>(sequence.scores.size()));
    return symbology.StoreText(sequence.text, sequence.confidence);
}

} // namespace Solvaren
