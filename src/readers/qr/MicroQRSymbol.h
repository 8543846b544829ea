#pragma once

#include "core/BitStream.h"
#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvaren {

// {symbol number, version, data codewords, error correction level}; M1 and M3 count their 4-bit data
// codeword as one.
struct MicroQRSymbolInfo {
    int symbolNumber;
    int version;
    int dataCodewords;
    int level;
};
inline constexpr std::array<MicroQRSymbolInfo, 8> MicroQRSymbolTable{{
    {0, 1, 3, 0},
    {1, 2, 5, 1},
    {2, 2, 4, 2},
    {3, 3, 11, 1},
    {4, 3, 9, 2},
    {5, 4, 16, 1},
    {6, 4, 14, 2},
    {7, 4, 10, 3},
}};

// Indexed by version - 1.
struct MicroQRSizeInfo {
    int version;
    int modules;
    int totalCodewords;
};
inline constexpr std::array<MicroQRSizeInfo, 4> MicroQRSizeTable{{{1, 11, 5}, {2, 13, 10}, {3, 15, 17}, {4, 17, 24}}};

// Character count widths per mode, indexed by version - 1; 0 where the version has no such mode.
struct MicroQRCountBits {
    int version;
    int numeric;
    int alphanumeric;
    int byte;
    int kanji;
};
inline constexpr std::array<MicroQRCountBits, 4> MicroQRCountBitsTable{
    {{1, 3, 0, 0, 0}, {2, 4, 3, 0, 0}, {3, 5, 4, 4, 3}, {4, 6, 5, 5, 4}}};

// Masked 15-bit format codes, index = symbol number * 4 + mask.
inline constexpr std::array<int, 32> MicroQRFormatTable{0x4445, 0x4172, 0x4E2B, 0x4B1C, 0x55AE, 0x5099, 0x5FC0, 0x5AF7,
                                                        0x6793, 0x62A4, 0x6DFD, 0x68CA, 0x7678, 0x734F, 0x7C16, 0x7921,
                                                        0x06DE, 0x03E9, 0x0CB0, 0x0987, 0x1735, 0x1202, 0x1D5B, 0x186C,
                                                        0x2508, 0x203F, 0x2F66, 0x2A51, 0x34E3, 0x31D4, 0x3E8D, 0x3BBA};

using MicroQRMaskPredicate = bool (*)(uint64_t i, uint64_t j);
inline constexpr std::array<MicroQRMaskPredicate, 4> MicroQRDataMasks{
    [](uint64_t i, uint64_t) { return i % 2 == 0; },
    [](uint64_t i, uint64_t j) { return (i / 2 + j / 3) % 2 == 0; },
    [](uint64_t i, uint64_t j) { return ((i * j) % 2 + (i * j) % 3) % 2 == 0; },
    [](uint64_t i, uint64_t j) { return ((i + j) % 2 + (i * j) % 3) % 2 == 0; },
};

constexpr int kMicroQROutputCapacity = 35;

class QRPositionLocator;

// One timing pattern followed from a finder corner: a point at the far outer end of each dark module found.
struct TimingTrace {
    std::vector<IntPoint> points;
    double distance = 0; // from the start corner to the last point
    IntPoint direction;
    int corner = 0; // the finder corner it starts at; 4 is corner 0 reached from side 3
    bool reversed = false;
};

// One traced Micro QR symbol: its version and corners, the sampled module grid (grid[row][column], true = dark),
// the format read from it and the decoded value.
struct MicroQRSymbol {
    int version = 0;
    // Outer corners in cyclic order: P0 at the finder, P1 at the end of the first row, P2 opposite P0, P3 at the
    // end of the first column.
    std::array<IntPoint, 4> corners{};
    bool hasRefinedP2 = false;
    IntPoint refinedP2;
    // The timing lines the corners came from: along the first row, then along the first column.
    std::array<TimingTrace, 2> timingLines{};
    std::vector<std::vector<bool>> grid;
    int mask = 0;
    int symbolNumber = 0;
    std::array<uint8_t, kMicroQROutputCapacity> output{};
    int outputLength = 0;

    // False outside the grid.
    bool Module(int row, int column) const;

    bool AppendOutputByte(int byte);
    bool AtMicroQREnd(BitStream& bits) const;
    bool DecodeNumericSegment(BitStream& bits);
    bool DecodeAlphanumericSegment(BitStream& bits);
    bool DecodeByteSegment(BitStream& bits);
    bool DecodeKanjiSegment(BitStream& bits);
};

// Tracing from one finder pattern (corners clockwise on the image). The steps are members so that tests reach them.
class MicroQRTracer {
public:
    MicroQRTracer(const tagBITMAP& image, const QRPositionLocator& finder);

    // Version, corners and timing lines of the symbol whose finder this is; false when none is traced.
    bool Trace(MicroQRSymbol* out) const;

    // The scan lines covering the first module row beyond a finder corner: the k-th starts k pixels inwards
    // (against perp), k < module size, and follows the direction for at most 11 module sizes.
    std::vector<std::vector<IntPoint>> BuildTimingScanLines(IntPoint start, IntPoint direction, IntPoint perp) const;
    // The dark timing modules of the best line (2 to 5 of them, the most, the earliest line on ties); false when
    // no line has 2 to 5.
    bool FindTimingModules(const std::vector<std::vector<IntPoint>>& lines, IntPoint direction, IntPoint perp,
                           std::vector<IntPoint>* points) const;
    // FindTimingModules on BuildTimingScanLines' lines, each line's pixels made only as far as its scan reads them.
    bool FindTimingModulesFrom(IntPoint start, IntPoint direction, IntPoint perp, std::vector<IntPoint>* points) const;
    bool LocateCorners(const TimingTrace& a, const TimingTrace& b, MicroQRSymbol* out) const;
    // q when it is ink or modules are 1 px or less; else the first ink pixel on the diagonals around q.
    IntPoint InkNearLineEnd(IntPoint q, IntPoint d1, IntPoint d2) const;
    // All timing traces of the four sides, in the order retained.
    std::vector<TimingTrace> TraceTimingLines() const;

    double ModuleSize() const { return m_moduleSize; }

private:
    // FindTimingModules over count lines whose pixels pointOf(line, n, &p) gives in order of n, false past a
    // line's end.
    template <typename PointOf>
    bool BestTimingModules(std::size_t count, const PointOf& pointOf, IntPoint direction, IntPoint perp,
                           std::vector<IntPoint>* points) const;
    bool FivePointColourCheck(bool dark, IntPoint p) const;
    IntPoint ModulePoint(IntPoint lightAfterRun, IntPoint direction, IntPoint perp) const;
    bool RefineP2(IntPoint p2, IntPoint u, IntPoint v, IntPoint* refined) const;

    const tagBITMAP& m_image;
    std::array<IntPoint, 4> m_corners;
    double m_moduleSize;
    int m_maxLength;
};

bool TraceMicroQRSymbol(const tagBITMAP& image, const QRPositionLocator& finder, MicroQRSymbol* out);
// Degrees of the first row P0 -> P1: 0 upright.
int MicroQRSkew(const MicroQRSymbol& symbol);
// (p.x + dx, p.y + dy)
inline IntPoint OffsetPoint(IntPoint p, int dx, int dy) {
    return p + IntPoint(dx, dy);
}

bool MatchMicroQRFormat(int word, int* code, int* distance);
bool ReadMicroQRFormat(MicroQRSymbol& symbol);
std::vector<uint8_t> ReadMicroQRCodewords(const MicroQRSymbol& symbol);
// 30 when the codewords cannot be corrected, else the confidence of the correction; corrects in place.
int CorrectMicroQRErrors(const MicroQRSymbol& symbol, uint8_t* codewords);
bool DecodeMicroQRData(MicroQRSymbol& symbol, const uint8_t* codewords);

} // namespace Solvaren
