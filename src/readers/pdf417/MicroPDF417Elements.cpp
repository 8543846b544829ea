/*
 * Decodes runs of bars and spaces into cells: eight runs make a codeword and six make a RAP. Run
 * lengths are compared with the width of their group, so the pixel size of a module need not be
 * known. A codeword is first read from sums of neighbouring runs and, through
 * DecodeMicroPDF417Cell, by its pattern if that fails. With leadingEdge false the widths are taken
 * in reverse, while the cell's points stay in the order of the runs. A failed decode leaves its
 * output cell unchanged.
 */
#include "readers/pdf417/MicroPDF417Elements.h"

#include "core/SaturatingCast.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Solvaren {
namespace {

constexpr int kCodewordRuns = 8;
constexpr int kRapRuns = 6;
// Pattern numbers up to 52 belong to the side RAPs and higher ones to the centre RAP, whose value
// is stored less 52.
constexpr int kCentrePatternBase = 52;

// On a straight slanted line the Manhattan length stretches every run by about the same factor, so
// the ratios used below hold.
int64_t RunLength(const MicroPDF417Run& run) noexcept {
    return IntPoint(run.startX, run.startY).ManhattanDistance(IntPoint(run.endX, run.endY));
}

// A pair sum p of a group of total width total rounded to whole modules, with twice the group's modules as k
// (34 for a codeword, 20 for a RAP) and maxDigit 9 or 6; 0 when the pair lies below 1.4 or at or above
// maxDigit + 0.5 modules. low is 2.8 x total, truncated.
int QuantisePair(int64_t p, int64_t total, int64_t low, int64_t k, int maxDigit) noexcept {
    // Doubling the modules keeps the half-module limits in integers. For a codeword 68 wide, a
    // pair of 11 gives 374, which lies between 5 * 68 = 340 and 7 * 68 = 476, so the digit is 3. A
    // total of 0 is rejected, since 0 >= 0 holds.
    const int64_t scaled = k * p;
    if (scaled < low || scaled >= (2 * maxDigit + 1) * total) {
        return 0;
    }
    int digit = 2;
    while (digit < maxDigit && scaled >= (2 * digit + 1) * total) {
        ++digit;
    }
    return digit;
}

// Keys of the pairs (w[order[0]] + w[order[0] + 1]), ..., as hexadecimal digits; -1 when a pair is rejected.
template <std::size_t N>
int32_t PairKey(const int64_t* widths, int64_t total, const std::array<int, N>& firstOfPair, int64_t k, int maxDigit,
                std::array<int, N>* digits) noexcept {
    int32_t key = 0;
    const auto low = static_cast<int64_t>(2.8 * static_cast<double>(total));
    for (std::size_t i = 0; i < N; ++i) {
        const int digit = QuantisePair(widths[firstOfPair[i]] + widths[firstOfPair[i] + 1], total, low, k, maxDigit);
        if (digit == 0) {
            return -1;
        }
        (*digits)[i] = digit;
        // Six digits fill 24 bits, so a key is never negative and -1 is free to mean failure.
        // Digits 3, 4, 2, 5, 6, 2 give 0x342562.
        key = (key << 4) | digit;
    }
    return key;
}

template <int N> int64_t Widths(const MicroPDF417Run* runs, int64_t* widths) noexcept {
    int64_t total = 0;
    for (int i = 0; i < N; ++i) {
        widths[i] = RunLength(runs[i]);
        total += widths[i];
    }
    return total;
}

// Sets value, kind, points and length only; anything else in the cell stays as it was.
void Fill(MicroPDF417Cell* out, int value, int kind, const MicroPDF417Run& first, const MicroPDF417Run& last) {
    out->value = value;
    out->kind = kind;
    out->SetPoints({first.startX, first.startY}, {last.endX, last.endY});
}

// The edges of six runs from their lengths, the first at 0.
std::array<int64_t, kRapRuns + 1> RapEdges(const MicroPDF417Run* runs) noexcept {
    std::array<int64_t, kRapRuns + 1> edges{};
    // Running sums: lengths 4, 2, 3 begin the edges 0, 4, 6, 9, and the last entry is the total
    // width.
    for (int i = 0; i < kRapRuns; ++i) {
        edges[i + 1] = edges[i] + RunLength(runs[i]);
    }
    return edges;
}

int RapPattern(const MicroPDF417Run* runs, bool leadingEdge) noexcept {
    return MicroPDF417RapPatternOfEdges(RapEdges(runs).data(), leadingEdge);
}

} // namespace

void MicroPDF417Cell::SetPoints(const IntPoint& start, const IntPoint& end) noexcept {
    startX = start.x;
    startY = start.y;
    endX = end.x;
    endY = end.y;
    length = PointDistance(start, end);
}

bool DecodeMicroPDF417CodewordByEdges(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out) {
    int64_t w[kCodewordRuns];
    const int64_t total = Widths<kCodewordRuns>(runs, w);
    static constexpr std::array<int, 6> kForwardPairs = {0, 1, 2, 3, 4, 5};
    // Pair 6 joins runs 6 and 7, the first two elements when read from the other end.
    static constexpr std::array<int, 6> kBackwardPairs = {6, 5, 4, 3, 2, 1};
    std::array<int, 6> t{};
    const int32_t key = PairKey<6>(w, total, leadingEdge ? kForwardPairs : kBackwardPairs, 34, 9, &t);
    if (key < 0) {
        return false;
    }
    // The shared elements cancel, leaving bar 1 - bar 2 + bar 3 - bar 4, the PDF417 cluster rule.
    // Digits of 2 to 9 can bring the sum down to -5, hence the sign check before the remainder.
    // Digits 5, 3 and 4, 6 give 9, which is cluster 0.
    const int clusterSum = t[0] - t[1] + t[4] - t[5] + 9;
    if (clusterSum < 0 || clusterSum % 3 != 0) {
        return false;
    }
    const int cluster = clusterSum % 9;
    const int32_t codeword = FindMicroPDF417CodewordByEdges(key);
    if (codeword == 929) {
        return false;
    }
    // Packs confidence from bit 24, cluster from bit 16 and the codeword below. A match by edges
    // always scores 100.
    Fill(out, 100 << 24 | cluster << 16 | codeword, kMicroPDF417DataColumn, runs[0], runs[kCodewordRuns - 1]);
    return true;
}

bool DecodeMicroPDF417CodewordByPattern(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out) {
    PDF417ElementWidths elements;
    for (int i = 0; i < kCodewordRuns; ++i) {
        elements.widths[i] = ClampToInt(RunLength(runs[leadingEdge ? i : kCodewordRuns - 1 - i]));
    }
    int32_t confidence = 0;
    const int32_t entry = elements.DecodeCodeword(&confidence, nullptr);
    const int32_t codeword = PDF417EntryValue(entry);
    // Start and stop patterns are valid PDF417 entries but carry no data, so they are refused
    // along with unreadable ones.
    if (codeword == kPDF417ValueMask || codeword == kPDF417StartValue || codeword == kPDF417StopValue) {
        return false;
    }
    // Times 3 puts the cluster on the same 0, 3, 6 scale as the decoder by edges.
    Fill(out, confidence << 24 | (PDF417EntryCluster(entry) * 3) << 16 | codeword, kMicroPDF417DataColumn, runs[0],
         runs[kCodewordRuns - 1]);
    return true;
}

bool DecodeMicroPDF417RapCell(int kind, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out) {
    if (kind != kMicroPDF417LeftRap && kind != kMicroPDF417RightRap && kind != kMicroPDF417CentreRap) {
        return false;
    }
    const int pattern = RapPattern(runs, leadingEdge);
    // Refuses a side pattern in the centre column and a centre pattern at a side.
    if (pattern == 0 || (kind == kMicroPDF417CentreRap) != (pattern > kCentrePatternBase)) {
        return false;
    }
    Fill(out, pattern > kCentrePatternBase ? pattern - kCentrePatternBase : pattern, kind, runs[0], runs[kRapRuns - 1]);
    return true;
}

bool IsMicroPDF417Rap(const MicroPDF417Run* runs, bool leadingEdge) {
    return MicroPDF417RapAddressOfEdges(RapEdges(runs).data(), leadingEdge) != 0;
}

bool DecodeMicroPDF417Rap(int side, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out) {
    const int address = MicroPDF417RapAddressOfEdges(RapEdges(runs).data(), leadingEdge);
    if (address == 0) {
        return false;
    }
    Fill(out, address, side, runs[0], runs[kRapRuns - 1]);
    return true;
}

bool DecodeMicroPDF417Cell(int kind, const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* out) {
    if (kind == kMicroPDF417DataColumn) {
        return DecodeMicroPDF417CodewordByEdges(runs, leadingEdge, out) ||
               DecodeMicroPDF417CodewordByPattern(runs, leadingEdge, out);
    }
    return DecodeMicroPDF417RapCell(kind, runs, leadingEdge, out);
}

// Expects 14 runs, the RAP in 0 to 5 and its neighbouring codeword in 6 to 13. Either both cells
// are written or neither is.
bool DecodeMicroPDF417RapAndCodeword(const MicroPDF417Run* runs, bool leadingEdge, MicroPDF417Cell* rap,
                                     MicroPDF417Cell* codeword) {
    const auto startOf = [](const MicroPDF417Run& run) { return IntPoint(run.startX, run.startY); };
    const auto endOf = [](const MicroPDF417Run& run) { return IntPoint(run.endX, run.endY); };
    const int64_t rapLength = startOf(runs[0]).ManhattanDistance(endOf(runs[5]));
    const int64_t codewordLength = startOf(runs[6]).ManhattanDistance(endOf(runs[13]));
    // A ratio of lengths: zero-length runs (read from outside the image) give no ratio at all.
    if (codewordLength == 0) {
        return false;
    }
    const double ratio = static_cast<double>(rapLength) / static_cast<double>(codewordLength);
    // The nominal ratio is 10 / 17, about 0.59. The limits allow a codeword of 15 to 19 modules
    // against a RAP of 10, so lengths 30 and 51 pass while 30 and 60 fail.
    if (ratio < 10.0 / 19.0 || ratio > 2.0 / 3.0) {
        return false;
    }
    // Works on a copy, so that a codeword failing after a good RAP leaves the caller's cell
    // untouched.
    MicroPDF417Cell rapCell = *rap;
    if (!DecodeMicroPDF417Rap(leadingEdge ? kMicroPDF417LeftRap : kMicroPDF417RightRap, runs, leadingEdge, &rapCell) ||
        !DecodeMicroPDF417CodewordByEdges(runs + kRapRuns, leadingEdge, codeword)) {
        return false;
    }
    *rap = rapCell;
    return true;
}

} // namespace Solvaren
