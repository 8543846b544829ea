#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/ReadMemory.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <unordered_map>
#include <vector>

class ReaderDataMatrix;

// The forward edge traces (BitmapTraceEdge) already taken over one image, each with its answer: the attempts around
// one candidate and the passes over one finder hit trace most of their lines again. Holds a few megabytes at most;
// past that it stops taking new traces. Serves the one image of one Read: its owner clears it before a Read.
class DataMatrixTraceMemo {
public:
    // BitmapTraceEdge(image, start, direction, true, out, length, width).
    int Trace(const tagBITMAP& image, IntPoint start, IntPoint& direction, std::vector<double>* out, double length,
              double width);
    // Forgets every trace. The traces over a page-sized image are then kept in memory of the memo's own, which
    // goes back to the system as a whole (core/ReadMemory.h); those over a smaller one in a buffer that grows by
    // chunks and is freed whole. They are many, live as long as the Read and are never freed one by one.
    void Clear(bool pageSized = false);

private:
    // The lengths by their bits: a trace is answered only for the very same arguments.
    struct Key {
        IntPoint start;
        IntPoint direction;
        std::uint64_t length;
        std::uint64_t width;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Answer {
        int count;
        IntPoint direction;
        std::pmr::vector<double> changes;
    };
    // Made before the answers, which live in one of them.
    std::unique_ptr<Solvaren::ReadMemory> m_memory;
    std::unique_ptr<std::pmr::monotonic_buffer_resource> m_chunks;
    std::optional<std::pmr::unordered_map<Key, Answer, KeyHash>> m_answers{std::in_place};
    std::size_t m_bytes = 0;
};

// Reading of the two alternating sides: scan lines parallel to each side record where the colour changes,
// and the lines that agree give one position list per side.

// The distances along one scan line at which the colour changes (the first the first ink pixel).
using DataMatrixScanLine = std::vector<double>;
using DataMatrixScanLines = std::vector<DataMatrixScanLine>;

// Reads both alternating sides of the located L (c0 far end of the first solid side, c3 the vertex, c2 the far
// end of the second, c1 opposite c3) into the reader's position lists and timing hypotheses; c1, m and h may
// change. False when no reading gives a symbol size.
bool ReadTimingSides(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate* candidate, IntPoint& c0,
                     IntPoint& c1, IntPoint& c2, double Lb, double La, IntPoint& c3, double& m, double& h, int I,
                     const IntPoint& right, const IntPoint& down, bool jointSizes);

// ReadTimingSides (jointSizes false) answered from the readings of the very same corners and sizes over one image:
// the passes over one finder hit, and neighbouring hits, often locate the same L. Holds a few megabytes at most;
// past that it stops taking new readings. Owned by one reader; serves the one image of one Read and is cleared
// before a Read.
class DataMatrixTimingMemo {
public:
    bool Read(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate* candidate, IntPoint& c0,
              IntPoint& c1, IntPoint& c2, double Lb, double La, IntPoint& c3, double& m, double& h, int I,
              const IntPoint& right, const IntPoint& down);
    void Clear();

private:
    // The lengths by their bits.
    struct Key {
        std::array<IntPoint, 4> corners;
        std::array<std::uint64_t, 4> lengths;
        int I;
        IntPoint right;
        IntPoint down;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    struct Answer {
        bool found;
        std::array<IntPoint, 4> corners;
        double m;
        double h;
        std::vector<double> columnPositions;
        std::vector<double> rowPositions;
        std::vector<DataMatrixTimingHypothesis> hypotheses;
        const DataMatrixSymbolTableRow* size;
    };
    std::unordered_map<Key, Answer, KeyHash> m_answers;
    std::size_t m_bytes = 0;
};

// count scan lines from start along `along`, line k starting k pixels in along `across`.
void ScanTimingSide(const tagBITMAP& image, DataMatrixScanLines& lines, IntPoint start, IntPoint along, IntPoint across,
                    int I, double length, double moduleSize, int count, DataMatrixTraceMemo& traces);

// Mean of the middle half of the run lengths of the inner lines with 8 or more changes; -1 without estimate.
double MeanInnerRunLength(const DataMatrixScanLines& lines);
// Whether a new module size estimate replaces the current one.
bool ShouldAdoptModuleSize(double current, double estimate);
// The most frequent whole run length (the smaller on a tie) when it occurs 3 times or more; else -1.
double ModalRunLength(const DataMatrixScanLines& lines);
// The most frequent of the run lengths (the smaller on a tie) when it is above 0 and occurs 3 times or more;
// else -1.
int FrequentRunLength(std::vector<int> runs);
// FrequentRunLength by sorting the runs, for any spread of values.
int FrequentRunLengthSorted(std::vector<int> runs);
// The most common change count of 7 to 144 (the larger on a tie; the largest when all differ) and the mean
// positions of the lines with that count; 0 (out untouched) when no line qualifies.
int PositionsFromCommonCount(const DataMatrixScanLines& lines, std::vector<double>& out);
// The element-wise mean of the lines with count changes, without the outermost and innermost of three or more.
void AverageTimingLines(int count, const DataMatrixScanLines& lines, std::vector<double>& out);
// The table size that most column and row lines agree with (each side at least one); outputs stay empty
// without one.
void PositionsFromSymbolSizes(const DataMatrixScanLines& columnLines, std::vector<double>& columnsOut,
                              const DataMatrixScanLines& rowLines, std::vector<double>& rowsOut);
