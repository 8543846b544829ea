#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ReaderDataMatrix;

// The shifts of the corners between sampling attempts: the centre, its 8 neighbours anticlockwise on the image
// from the left one, then the ring at distance 2.
inline constexpr std::array<IntPoint, 25> DataMatrixShiftOffsets{{
    {0, 0},   {-1, 0}, {-1, 1}, {0, 1},  {1, 1},  {1, 0},   {1, -1},  {0, -1}, {-1, -1},
    {-2, -1}, {-2, 0}, {-2, 1}, {-2, 2}, {-1, 2}, {0, 2},   {1, 2},   {2, 2},  {2, 1},
    {2, 0},   {2, -1}, {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2},
}};

// The parallelogram spanned by the top side (c0 to c1) and the right side (c1 to c2). Plain value.
struct DataMatrixModuleMap {
    IntPoint c0;
    IntPoint A;
    IntPoint R;
    double Ltop;
    double Lright;

    // The pixel of the point u along the top side and v down the right side, c0 + A u / Ltop + R v / Lright
    // summed left to right. Coinciding corners give lengths of 0: the point saturates outside the image and reads
    // light.
    IntPoint At(double u, double v) const { return Join(Along(u), Down(v)); }

    // At in two halves: as the sums run left to right, the part of u and the part of v can be taken apart (once
    // per column and once per row) and joined later with the same rounding.
    struct Part {
        double x;
        double y;
    };
    Part Along(double u) const { return {c0.x + A.x * u / Ltop, c0.y + A.y * u / Ltop}; }
    Part Down(double v) const { return {R.x * v / Lright, R.y * v / Lright}; }
    static IntPoint Join(Part along, Part down) {
        return IntPoint(Solvaren::TruncToInt(along.x + down.x), Solvaren::TruncToInt(along.y + down.y));
    }
    // Whether Join lands inside the pixels 1 .. width - 2 and 1 .. height - 2, tested on the sums themselves (a
    // sum truncates into that range exactly when it lies in [1, side - 1); NaN fails), with the pixel in *p. The
    // ends xEnd = width - 1 and yEnd = height - 1 are taken once for many points.
    static bool JoinBefore(Part along, Part down, double xEnd, double yEnd, IntPoint* p) {
        const double x = along.x + down.x;
        const double y = along.y + down.y;
        if (!(x >= 1.0 && x < xEnd && y >= 1.0 && y < yEnd)) {
            return false;
        }
        *p = IntPoint(static_cast<int>(x), static_cast<int>(y));
        return true;
    }
};

// The module pixels of one grid (its sides A and R with their lengths, and the module positions) as offsets from
// the corner c0, so that the attempts that only move the grid as a whole sample without the arithmetic. An offset
// is the floor of the sum DataMatrixModuleMap takes without c0; it is kept only where adding an integer c0 cannot
// round the sum across a pixel boundary: far from a whole number, or made of multiples of 1 / 1024 (no rounding
// at all). Plain value.
struct DataMatrixGridOffsets {
    IntPoint A;
    IntPoint R;
    double Ltop = 0;
    double Lright = 0;
    std::vector<double> columnPositions;
    std::vector<double> rowPositions;
    // The image rows' length in bytes the bit offsets below were taken for.
    std::ptrdiff_t stride = 0;
    // False when some module has no safe offset: the grid is then sampled the long way.
    bool usable = false;
    // The data modules row by row from the top, (rows - 2) x (columns - 2): the offset x + 8 stride y of the pixel
    // in the image's bits, with the least and greatest offsets.
    std::vector<std::int64_t> data;
    IntPoint least;
    IntPoint greatest;
    // The modules of the L: up the left column, then along the bottom row; with whether each coordinate's sum is a
    // whole number (bit 0 for x, bit 1 for y), where truncation and floor part below 0.
    std::vector<IntPoint> finder;
    std::vector<uint8_t> finderWhole;
    // The L's bit offsets, with its least and greatest offsets: an L inside the image reads them alone.
    std::vector<std::int64_t> finderBits;
    IntPoint finderLeast;
    IntPoint finderGreatest;
    // The data offsets again in codeword order, eight a codeword from its bit 7 down, taken from the size's
    // placement at the first sampling (the positions fix the size): a codeword is then read in one pass of shifts
    // instead of a bit ORed into memory per module. Empty when some codeword lacks one of its eight modules.
    std::vector<std::int64_t> byCodeword;
    bool byCodewordTaken = false;
    // The retry schedule samples a grid at c0 moved by up to two pixels each way from where it sampled it first, so
    // at the grid's second sampling within that reach the codewords of all 25 shifts are read in one pass: those of
    // shift (dx, dy) from byte ((dy + 2) 5 + 2 - dx) times the codeword count, polarity not applied, for the image
    // bits and the centre c0 they were read at. Empty before, or where the reach leaves the image.
    bool sampled = false;
    IntPoint firstC0;
    std::vector<std::uint8_t> shifted;
    const void* shiftedBits = nullptr;
    IntPoint shiftedCentre;
};

// The offsets of the last grids met (a few dozen), each taken once. Owned by one reader.
class DataMatrixGridMemo {
public:
    DataMatrixGridOffsets& Find(const DataMatrixModuleMap& map, const std::vector<double>& columnPositions,
                                const std::vector<double>& rowPositions, std::ptrdiff_t stride);
    // The modules of the first count cells of the placement map in codeword order, eight a codeword from its bit 7
    // down (the order of DataMatrixGridOffsets::byCodeword, as indices into its data); empty when some codeword
    // lacks one of its eight modules or a module names more than one bit. Taken once for each map met.
    const std::vector<uint32_t>& ModulesByCodeword(std::span<const int32_t> placementMap, std::size_t count);
    void Clear();

private:
    std::vector<DataMatrixGridOffsets> m_grids;
    std::size_t m_next = 0;
    struct CodewordOrder {
        std::vector<int32_t> cells;
        std::size_t count = 0;
        std::vector<uint32_t> modules;
    };
    std::vector<CodewordOrder> m_orders;
    std::size_t m_nextOrder = 0;
};

// The offsets of the grid for image rows of stride bytes (not looked up).
DataMatrixGridOffsets MakeDataMatrixGridOffsets(const DataMatrixModuleMap& map,
                                                const std::vector<double>& columnPositions,
                                                const std::vector<double>& rowPositions, std::ptrdiff_t stride);
// The same offsets written over grid, whose vectors keep their storage; a test holds it to a fresh grid.
void MakeDataMatrixGridOffsetsInto(const DataMatrixModuleMap& map, const std::vector<double>& columnPositions,
                                   const std::vector<double>& rowPositions, std::ptrdiff_t stride,
                                   DataMatrixGridOffsets& grid);

// The codewords of the candidate's data modules ORed into codewords (rows x columns / 8 + 1 of them, zeroed by
// the caller): 0, or -1 when less than half the L is dark. Reads the reader's position lists and keeps the last
// re-traced column positions in them. With offsets true, a grid without re-traced rows samples through the
// reader's grid memo.
int SampleDataMatrixModules(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                            std::span<const int32_t> placementMap, uint8_t* codewords, bool offsets);

// Samples every data module of the candidate (its corners, size and position lists of the reader) through the
// placement map into codewords and decodes them: 0 decoded, -1 (positions that do not fit the size, an L less
// than half dark, or no decoding), or the correction's status. The map is given apart from the candidate (whose
// own is not read): the attempts of one candidate share the map of their size instead of copying it each time.
// offsets as for SampleDataMatrixModules: both ways give the same codewords.
int SampleDataMatrixGridWith(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                             std::span<const int32_t> placementMap, DataMatrixSampleResult* sample,
                             bool offsets = true);

// The first symbol row after `after` (rows from the top, 1 to rows - 2) that re-measures the column positions, or
// rows - 1 when none is left.
int NextRemeasuredRow(int rows, int after);
