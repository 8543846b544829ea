#pragma once

#include "core/BitStream.h"
#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/ProjectiveTransform.h"
#include "core/ReedSolomon.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Solvaren {

// One data segment of a decoded symbol: the offset in the value where its output begins, and its mode.
struct QRSegmentEntry {
    int start = 0;
    int kind = 0;
};

// What a module of the grid carries.
enum QRModuleKind : int {
    kQRFree = 0,     // free for codewords while the layout is built; afterwards a remainder module
    kQRData = 1,     // a bit of a data codeword
    kQRCheck = 2,    // a bit of an error-correction codeword
    kQRFunction = 3, // finder, separator, timing, alignment pattern or the dark module
    kQRVersion = 4,  // version information
    kQRFormat = 5,   // format information
};

// One cell of the module grid.
struct QRModule {
    int kind = kQRFree;
    uint8_t value = 0; // 1 dark, 0 light
    uint8_t bit = 255; // bit number in the codeword or information word
    int index = -1;    // codeword index (kinds 1, 2) or information copy 0 / 1 (kinds 4, 5)

    // Both return the previous value.
    uint8_t SetValue(bool dark) {
        const uint8_t previous = value;
        value = dark ? 1 : 0;
        return previous;
    }
    uint8_t Set(uint8_t newValue, int copy, uint8_t newBit, int newKind) {
        const uint8_t previous = value;
        value = newValue;
        index = copy;
        bit = newBit;
        kind = newKind;
        return previous;
    }
    void SetCodewordBit(int codeword, uint8_t newBit, int newKind) {
        index = codeword;
        bit = newBit;
        kind = newKind;
    }
};

// The module grid of one symbol, [row][column], sized to it: a version-1 symbol touches 21 x 21 cells, not the
// largest symbol's. Resize resets every cell and moves the cells, so pointers into the grid end there.
class QRModuleGrid {
public:
    void Resize(int size) {
        m_size = static_cast<std::size_t>(size);
        m_cells.assign(m_size * m_size, QRModule());
    }
    std::size_t Size() const { return m_size; }
    QRModule* operator[](std::size_t row) { return m_cells.data() + row * m_size; }
    const QRModule* operator[](std::size_t row) const { return m_cells.data() + row * m_size; }

private:
    std::size_t m_size = 0;
    std::vector<QRModule> m_cells;
};

// What one decoding attempt had read when it came to the correction: all that the correction, the data decoding
// and a result take from the matrix, and the attempt's strategy and repeat.
struct QRCorrectionInput {
    int strategy = 0;
    int repeat = -1;
    int version = -1;
    int eccLevel = 0;
    int mask = 0;
    int color = 0;
    int skew = 0;
    std::array<IntPoint, 4> corners{};
    BitStream codewords;
    std::vector<uint8_t> checkCodewords;
};

// Samples and decodes the QR Code symbol that three oriented finder patterns span: its module grid with the
// layout of the symbol's version. One per reading call, reused for every triple; not shared between threads.
class QRMatrix {
public:
    static constexpr int kMaximumSize = 177;
    static constexpr int kUnknownLevel = 100;

    int version = -1;
    int eccLevel = kUnknownLevel; // as the format information codes it: 0 M, 1 L, 2 H, 3 Q
    int rows = -1;
    int columns = -1;
    int color = 0;
    int confidence = 0;
    std::array<uint8_t, 7100> value{};
    int valueLength = 0;
    int mask = 0;
    QRModuleGrid modules; // rows x columns, laid out by SetVersion
    std::array<QRModule*, 15> formatCellsA{};
    std::array<QRModule*, 15> formatCellsB{};
    std::array<QRModule*, 18> versionCellsA{};
    std::array<QRModule*, 18> versionCellsB{};
    std::array<QRPositionLocator, 3> locators{};
    std::array<IntPoint, 4> corners{}; // A top-left, B top-right, D bottom-right, C bottom-left
    std::vector<std::vector<IntPoint>> alignmentPoints;
    int skew = 0;
    int searchOffset = 1;
    int eciDesignator = 0;
    bool gs1 = false;
    int applicationIndicator = 0;
    int appendIndex = -1;
    int appendTotal = 0;
    int appendParity = -1;
    std::vector<QRSegmentEntry> segments;
    BitStream codewords;                        // data codewords, block after block
    std::array<uint8_t, 2432> checkCodewords{}; // error-correction codewords, block after block
    // Told of each sampling attempt (strategy 1 to 13, repeat) before it is made, of a recorded one before it is
    // corrected again; an attempt it answers false to is left out. The reader sets none; a test sets one to learn
    // which attempt decoded (the last one it was told of before a read) or to start at a later strategy.
    std::function<bool(int strategy, int repeat)> beforeAttempt;
    // Whether the last ReadMatrixFromBitmap went as far as the sampling strategies.
    bool sampled = false;
    // The correction uses all check codewords of a block instead of all but one (the corrector's syndromes start
    // one power above the generator's roots); the reader sets it for its second run over the triples that failed.
    bool allCheckCodewords = false;
    // Set when, in the last ReadMatrixFromBitmap, a block could not be corrected or its correction left a check
    // codeword unsatisfied.
    bool correctionFailed = false;
    // When set, ReadMatrixFromBitmap keeps in correctionInputs what each attempt that came to the correction read,
    // in the order of the attempts.
    bool recordCorrectionInputs = false;
    std::vector<QRCorrectionInput> correctionInputs;

    QRMatrix() { ClearAreaPointers(); }
    // A matrix holds pointers into its own grid: it is never copied.
    QRMatrix(const QRMatrix&) = delete;
    QRMatrix& operator=(const QRMatrix&) = delete;

    // The sides' sizes in modules may differ by this much for one symbol.
    static constexpr int kLargestSideDifference = 10;
    // An estimate 20 % or more above 40 is more than the version information is trusted to correct: no symbol.
    static constexpr int kLargestVersionEstimate = 47;
    // The versions that the sizes of the top and the left side give, each side measured between the finders'
    // outer corners in the mean of their module sizes along it; false when the sizes cannot be measured or differ
    // by more than kLargestSideDifference modules.
    static bool EstimateVersions(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                                 const QRPositionLocator& bottomLeft, int* alongTop, int* alongLeft);
    // Derives the corners and the version from the three oriented finders and tries the sampling strategies in
    // turn until one decodes. On failure the version says whether one was found. A triple whose estimated version
    // lies above kLargestVersionEstimate is refused before anything is sampled.
    bool ReadMatrixFromBitmap(const tagBITMAP& image, QRPositionLocator topLeft, QRPositionLocator topRight,
                              QRPositionLocator bottomLeft);
    // The triple's read once more from what its first read recorded, correcting and decoding each recorded attempt
    // again as the current allCheckCodewords says. It answers as ReadMatrixFromBitmap would, with the same value,
    // confidence, corners, skew, segments and strategy: every attempt samples, transposes and reads the format
    // and codewords from the image and the triple alone, so only the correction can differ. The module grid is not
    // restored.
    bool DecodeRecorded(QRPositionLocator topLeft, QRPositionLocator topRight, QRPositionLocator bottomLeft,
                        const std::vector<QRCorrectionInput>& inputs);
    // The sampling strategies in turn from the symbol's corners, until one decodes.
    bool TryEveryStrategy(const tagBITMAP& image, int savedVersion);
    // One decoding attempt: the layout of the version, the sampler's module values, then format, codewords,
    // correction and data.
    bool Decode(const std::function<void()>& sampler);
    // A, B and C from the finders' outer corners, D completing the parallelogram.
    void ComputeSymbolCorners();
    static std::array<IntPoint, 4> SymbolCorners(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                                                 const QRPositionLocator& bottomLeft);
    // The angle of the top edge A -> B in whole degrees, 0 to 359.
    int ComputeSkew() const;
    // True when the version lies in 1 to 40.
    bool GetVersion(int* out) const {
        *out = version;
        return version >= 1 && version <= 40;
    }

    // The layout of a version: false, nothing changed, unless 1 <= version <= 40 and the level is 0 to 3 or
    // unknown. Resets the grid and places the function patterns and the information areas.
    bool SetVersion(int newVersion, int newEccLevel);
    bool ResetLayout(int newVersion) { return SetVersion(newVersion, kUnknownLevel); }
    void ClearAreaPointers();
    bool PlaceFunctionPatterns();
    // The 7 x 7 finder with its top-left module at (row, column), and its separator inside the symbol.
    bool PlaceFinderPattern(int row, int column);
    // Whether as many patterns were placed as the version has; nothing relies on the answer.
    bool PlaceAlignmentPatterns();
    bool PlaceFormatAndVersionAreas();

    // The format code nearest to the 15 bits: exact, or below distance 4 without a tie. False (distance 15,
    // code the bits) otherwise.
    static bool DecodeFormatBits(int bits, int* code, int* distance);
    // The version whose code is nearest to the 18 bits: exact, or at distance 3 or less without a tie; else -1.
    static int DecodeVersionBits(int bits);
    // One copy of the format information from its cells (a missing cell counts as 1), reversed as a mirrored
    // symbol presents it. On success the level and mask are also the matrix's.
    bool ReadFormatCopyA(int* level, int* maskOut, bool reversed, int* distance);
    bool ReadFormatCopyB(int* level, int* maskOut, bool reversed, int* distance);
    // The nearest of the four readings (copy A, copy B, then both reversed; the earlier on a tie). A reversed
    // reading means a mirrored symbol: corners B and C are exchanged and the grid transposed.
    bool ReadFormat(int* level, int* maskOut);
    // Exchanges every cell (i, j) with (j, i).
    bool TransposeModules();

    // The version information read from the image beside the top-right finder (locators[1]) or above the
    // bottom-left one (locators[2]), ink as dark, into the version cells and the version: 7 to 40, or -1.
    int ReadVersionInfoTopRight(const tagBITMAP& image);
    int ReadVersionInfoBottomLeft(const tagBITMAP& image);
    // The top-right copy, else the bottom-left one.
    int ReadVersionInformation(const tagBITMAP& image);

    // Codewords: each free cell learns its codeword and bit in block order; reading removes the mask.
    bool AssignCodewords();
    // The codewords of AssignCodewords then ReadCodewords, for a grid whose cells' kinds are as SetVersion laid them
    // out, transposed or not (the free cells are the same set): the placement walk of each version is made once
    // and kept, and the bits are read along it; the cells keep their layout. Decode uses it.
    bool ReadLaidOutCodewords();
    // Walks the placement order from the cursor to the next 8 free cells; false when the walk leaves the symbol.
    bool PlaceCodeword(int storageIndex, int* row, int* column, int* state, int kind);
    bool IsMasked(int row, int column) const;
    bool ReadCodewords();
    // The confidence from the corrections, 30 when a block is beyond repair, -1 without a version.
    int CorrectErrors();

    // Data segments into value and segments; false on invalid or truncated data.
    bool DecodeSegments();
    bool DecodeNumeric();
    bool DecodeAlphanumeric();
    bool DecodeByte();
    bool DecodeKanji();
    bool DecodeEci();
    bool DecodeStructuredAppend();
    bool DecodeFnc1First();
    bool DecodeFnc1Second();
    // Appends a byte, reading % as the FNC1 escape when gs1 is set.
    void AppendValueByte(char c, bool* percentPending);

    // The matrix's own samplers (QRMatrixSamplers.cpp). Each writes the value of every module below the size and
    // fails only where it says; a module it does not reach keeps the layout's value.

    // One run scan per module row between the left (A-C) and the right (B-D) edge, a module dark when the run
    // under its centre has the finders' colour. Edge-avoiding moves a row line whose left end sits on an ink edge
    // one pixel further along both edges. False without a version, for a row line without runs or whose runs end
    // before its last module, and for a side or row line far longer than the image.
    bool SampleByRows(const tagBITMAP& image, bool edgeAvoiding);
    // Each module's ink coverage along its row line, ink as dark whatever the colour. False only without a
    // version or for a line far longer than the image.
    bool SampleByArea(const tagBITMAP& image);
    // The side of the virtual grid over the corners: the corners' largest coordinate span plus 1, at least
    // searchOffset units per module; saturates to the int range.
    int VirtualGridSize() const;
    // The best place of a concentric ring pattern (widths w0 < .. < w4, in virtual units) among the top-left
    // corners within radius of start, the grid read through toPixels: the fewest mismatching cells, the smaller
    // x and then the smaller y on a tie. Patches above kMaximumPatchCells are not sampled: {N x N, start}.
    struct ConcentricMatch {
        int mismatches = 0;
        int x = 0;
        int y = 0;
    };
    static ConcentricMatch FindConcentricPattern(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                                 const std::array<int, 5>& widths, IntPoint start, int radius);
    static constexpr std::int64_t kMaximumPatchCells = std::int64_t{1} << 26;
    // A, B and C from the finders found again in the virtual grid, D from the symbol's dark edges at its
    // bottom-right. False only without a version.
    bool RefineCorners(const tagBITMAP& image);
    // Where the right edge, from (s, 0) through (r.x + 1, r.y), meets the bottom edge, from (0, s) through
    // (q.x, q.y + 1), in virtual units; false for parallel edges.
    static bool IntersectEdgeLines(int s, IntPoint r, IntPoint q, DoublePoint* out);
    // Per line lo <= line < hi of the virtual grid that toPixels maps (rows for the right edge, columns for the
    // bottom one), the first k from `to` down to `from` whose point, (k, line) or (line, k), truncates to an ink
    // pixel; from - 1 where none does.
    static void LastInkAlongBand(const tagBITMAP& image, const PerspectiveTransform& toPixels, bool right,
                                 std::int64_t lo, std::int64_t hi, std::int64_t from, std::int64_t to,
                                 std::vector<std::int64_t>* lastInk);
    // Every alignment pattern's top-left centre-module corner into alignmentPoints, searched near its predicted
    // place; the three at finder positions are predicted. False without a version and for version 1 (empties
    // the table).
    bool FindAlignmentPatterns(const tagBITMAP& image);
    // Piecewise projective: one transform per cell between the alignment points; ink as dark. False only
    // without a version.
    bool SampleByAlignmentGrid(const tagBITMAP& image);
    // The cell transforms: the grid lines at 0, the version's alignment coordinates and the size, measured
    // points inside and the whole-symbol transform on the border. A table that does not fit the version gives
    // the one cell of the whole symbol.
    static void BuildCellTransforms(int version, int size, const std::vector<std::vector<IntPoint>>& points,
                                    const PerspectiveTransform& whole,
                                    std::vector<std::vector<PerspectiveTransform>>* cells);
    // The version's alignment coordinates in increasing order; none outside 1 to 40.
    static std::vector<int> AlignmentCoordinates(int version);

private:
    // The state ReadMatrixFromBitmap starts a triple with.
    void BeginTriple(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                     const QRPositionLocator& bottomLeft);
    // Correction and data decoding of the codewords read, the end of Decode.
    bool CorrectAndDecode();
    // Appends the attempt under way to correctionInputs; puts a recorded attempt back.
    void RecordCorrectionInput();
    void RestoreCorrectionInput(const QRCorrectionInput& input);
    // FindConcentricPattern through the searches kept for the triple under way: strategies search again where an
    // earlier one did, with the same transform (search offsets that give one virtual grid), and get the same answer.
    ConcentricMatch SearchConcentric(const tagBITMAP& image, const PerspectiveTransform& toPixels,
                                     const std::array<int, 5>& widths, IntPoint start, int radius);
    struct ConcentricSearch {
        std::array<double, 9> transform{};
        std::array<int, 5> widths{};
        IntPoint start;
        int radius = 0;
        ConcentricMatch match;
    };
    // Kept only while TryEveryStrategy runs, over its one image; a triple makes a few hundred searches at most,
    // and past the cap they are no longer kept.
    static constexpr std::size_t kKeptSearches = 4096;
    bool m_keepSearches = false;
    std::vector<ConcentricSearch> m_searches;
    // One step of RefineCorners' search for D: from the corners, the symbol's size and the virtual grid's, the next
    // D or the end of the search. It reads nothing else, so strategies that step from the same corners on the same
    // grid (search offsets below the module size) take the kept answer; kept and capped as the template searches.
    struct CornerStep {
        std::array<IntPoint, 4> corners;
        int size = 0;
        int gridSize = 0;
        bool moves = false;
        IntPoint next;
    };
    std::vector<CornerStep> m_cornerSteps;
    // The step from the current corners over a grid of s units; false where the search ends.
    bool StepCornerD(const tagBITMAP& image, int s, std::vector<std::int64_t>& lastInk, IntPoint* next);
    bool FindCornerD(const tagBITMAP& image, int s, std::vector<std::int64_t>& lastInk, IntPoint* next) const;
    // The cells (row * size + column) that the placement walk gives the codeword bits of a version, in the order
    // of the walk: the free cells of the layout, the same for every level (each has the version's count of
    // codewords); with each cell, its mask phase. Kept for the reading call within kKeptPlacementBytes.
    struct KeptPlacement {
        int version = 0;
        std::vector<uint16_t> cells;
        std::vector<uint8_t> phases;
    };
    // Four of the largest version fit (29 648 codeword bits each, three bytes a bit).
    static constexpr std::size_t kKeptPlacementBytes = std::size_t{3} << 17;
    std::vector<KeptPlacement> m_placements;
    std::size_t m_placementBytes = 0;
    // ReadLaidOutCodewords' codewords in the walk's order: the largest version's 3 706 at most.
    std::vector<uint8_t> m_walkBytes;
    const KeptPlacement* KeptPlacementOf(int ofVersion) const;
    // Walks the placement over the free cells of the laid-out grid and keeps it.
    const KeptPlacement* KeepPlacement();
    // The field tables every correction starts from, built once: each correction takes a copy, which leaves out
    // the product and remainder rows a long-lived corrector builds, as a reading call's few corrections would not
    // repay them.
    ReedSolomon8Bit m_fieldTables{256, 0x11D};
    // The strategy and repeat of the attempt under way, for the record.
    int m_attemptStrategy = 0;
    int m_attemptRepeat = -1;
    // The layout's record of the current version and level: level bits, check codewords, blocks, check codewords
    // per block, data codewords per group-1 block, group-1 blocks, group-2 blocks, correctable codewords.
    const int* LevelRecord() const;
    void AppendByte(uint8_t byte);
    bool ReadCount(int mode, int* count);
    int ReadVersionBlock(const tagBITMAP& image, const QRPositionLocator& finder, IntPoint edgeEnd, IntPoint towards,
                         double across, double along, std::array<QRModule*, 18>& cells);
    bool ReadFormatCopy(const std::array<QRModule*, 15>& cells, int* level, int* maskOut, bool reversed, int* distance);
};

} // namespace Solvaren
