#pragma once

#include "core/IntPoint.h"
#include "core/LineFit.h"

#include <array>
#include <cstdint>
#include <vector>

struct tagBITMAP;
struct ReaderSettings;
class AztecCandidate;

namespace Solvaren {

// One row of the layer table (ISO/IEC 24778): the symbol size, its codewords and their Galois field.
struct AztecLayerRow {
    int kind; // 1 compact, 2 full-range
    int layers;
    int width;
    int height;
    int codewords;
    int bitsPerCodeword;
    int totalBits;
    int fieldSize;
    int polynomial;
};

// The row for a compact (kind 1) or full-range (kind 2) layer count; null outside the table.
const AztecLayerRow* FindAztecLayerRow(int kind, int layers);

enum AztecCellType : int32_t {
    kAztecUnassigned = 0,
    kAztecData = 1,
    kAztecModeMessage = 2,
    kAztecGridLight = 3,
    kAztecGridDark = 4,
    kAztecFinderLight = 5,
    kAztecFinderDark = 6,
};

// One module: its type, and for a data cell the codeword and bit (most significant bit highest) it carries,
// for a mode-message cell the nibble and bit. value: 1 dark, 2 light for fixed patterns, 1 otherwise.
struct AztecCell {
    int32_t type = kAztecUnassigned;
    uint16_t codeword = 0;
    uint16_t bit = 0;
    int32_t value = 1;
};

// One Aztec symbol being read, of the candidate's kind: its corners in the image, its layer parameters and a
// typed cell for every module. The reader creates one per candidate; every read rebuilds the cells for the
// candidate and leaves the decoded text and its confidence behind.
class AztecMatrix {
public:
    virtual ~AztecMatrix() = default;

    // Each read rebuilds the matrix for the candidate and returns true when it decoded the symbol.
    virtual bool ReadWeighted(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate);
    virtual bool ReadAlongGrid(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate);
    // Cells for the layer count (a rune: its value); false outside the table.
    virtual bool SetupLayers(int layers) = 0;
    // Outer corners from the candidate's centre, side lines and module sizes.
    virtual void ComputeCorners(const AztecCandidate& candidate);
    // Replaces the candidate's module sizes when a measurement across the symbol succeeds within a factor of two
    // of them.
    virtual void MeasureTransitions(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate);
    // Skew of the edge corner 1 -> corner 2 in degrees.
    virtual int ComputeAngle();

    // Null outside the matrix.
    AztecCell* CellAt(int row, int column);
    const AztecCell* CellAt(int row, int column) const;
    void AllocateCells();
    // Types the border cells of the rectangle; cells outside the matrix are skipped.
    void MarkRing(int top, int left, int height, int width, int type, int value);
    // Numbers one cell and steps the counters (bit down, then the next codeword); false for counters out of range.
    bool PlaceBit(AztecCell* cell, int type, int& codeword, int& bit, int value) const;
    // Numbers the data cells on the layer spiral, outermost layer first.
    void LayoutDataBits(int layers);
    // The twelve orientation cells at the mode-message ring's corners.
    void MarkOrientation(int centreColumn, int centreRow, int coreSize);
    // Numbers the mode-message ring clockwise from the top-left; false when it leaves the matrix.
    bool NumberModeMessageCells(int coreSize);

    // Corrects the codewords in place and sets the confidence; true when it ends above 0.
    virtual bool CorrectCodewords(uint32_t* values);
    // Removes stuffed bits, decodes the data and stores the text; false on a decoding error.
    bool DecodeCodewords(const uint32_t* values);

    // Corners 1 to 4: top-left, top-right, bottom-right, bottom-left in the symbol's orientation.
    std::array<IntPoint, 4> corners{};
    int kind = 0;
    int confidence = 0;
    int angle = 0;
    std::array<DoublePoint, 4> cornerPoints{};
    int rows = 0;
    int columns = 0;
    int layers = 0;
    std::vector<AztecCell> cells;
    int codewords = 0;
    int bitsPerCodeword = 0;
    int dataCodewords = 0;
    int totalBits = 0;
    int coreCells = 0;
    int gridCells = 0;
    int fieldSize = 256;
    int polynomial = 301;
    std::vector<std::uint8_t> text;

protected:
    // Copies a table row and allocates the cells.
    void TakeLayerRow(const AztecLayerRow& row, int layerCount, int core);
    // Whether the cells are still those laid out last for the row (reads never change them): the retries of one
    // candidate set up the same layers again and again.
    bool HoldsLayout(const AztecLayerRow& row) const;
    // Notes the row the cells were just laid out for.
    void NoteLayout(const AztecLayerRow& row) { m_layout = &row; }
    // The bull's eye of the core (11 compact and rune, 15 full range) with its orientation marks.
    void MarkCore(int coreSize);
    void MarkReferenceGrid();
    // Sets up the cells, corners and data-codeword count shared by the sampling reads; false when the
    // candidate cannot be read with them.
    bool PrepareRead(const AztecCandidate& candidate);
    // Corrects and decodes the sampled codewords; returns confidence > 0.
    bool FinishRead(std::vector<uint32_t>& values);
    bool ReadAlongGridLines(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate);
    // A read of the same kind at the same centre, module sizes and claim samples the same modules again: whether
    // one of those failed already, and noting one that failed.
    bool RepeatsFailedRead(bool grid, const AztecCandidate& candidate) const;
    void NoteFailedRead(bool grid, const AztecCandidate& candidate);

private:
    struct FailedRead {
        bool grid;
        DoublePoint centre;
        double moduleWidth;
        double moduleHeight;
        std::array<DoublePoint, 4> fittedCorners;
        int layers;
        int dataCodewords;
    };
    struct FailedCodewords {
        int layers;
        int dataCodewords;
        std::vector<uint32_t> values;
    };
    const AztecLayerRow* m_layout = nullptr;
    std::vector<FailedRead> m_failedReads;
    std::vector<FailedCodewords> m_failedCodewords;
};

class AztecMatrixCompact : public AztecMatrix {
public:
    AztecMatrixCompact() { kind = 1; }
    bool SetupLayers(int layers) override;
};

class AztecMatrixFull : public AztecMatrix {
public:
    AztecMatrixFull() { kind = 2; }
    bool SetupLayers(int layers) override;
};

// A rune: no data layers; its value and confidence come from the locator's mode message.
class AztecMatrixRune : public AztecMatrix {
public:
    AztecMatrixRune() { kind = 3; }
    bool SetupLayers(int layers) override;
    bool ReadWeighted(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) override;
    bool ReadRune(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate);
    // Corners pushed two modules out from the fitted core square.
    void ComputeCornersFromCore(const AztecCandidate& candidate);
};

} // namespace Solvaren
