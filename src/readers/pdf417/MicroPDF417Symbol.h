#pragma once

#include "core/IntPoint.h"
#include "core/VectorPaths.h"
#include "readers/pdf417/MicroPDF417CodewordGrid.h"
#include "readers/pdf417/MicroPDF417Detection.h"
#include "readers/pdf417/MicroPDF417RowSample.h"
#include "readers/pdf417/MicroPDF417Sampler.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <string>
#include <vector>

namespace Solvaren {

// The working record of one MicroPDF417 candidate from its detection to its decoded text. Owned by the reader's
// queue of one call; a plain value that may be copied.
struct MicroPDF417Symbol {
    MicroPDF417Detection detection;
    MicroPDF417Layout layout;
    int32_t dataColumns = 0;
    // Distance modulo 52 from the left RAP column's addresses to the next column's.
    int32_t rapOffset = 0;
    // All zero while unknown.
    MicroPDF417Variant variant;
    // In MicroPDF417RowOrder.
    std::vector<MicroPDF417RowSample> rows;
    MicroPDF417PointSet rowKeys;
    std::vector<MicroPDF417LooseSample> looseSamples;
    MicroPDF417PointSet looseSampleKeys;
    std::vector<double> columnModuleWidths;
    double moduleWidth = 0;
    double rowHeight = 0;
    MicroPDF417Sampler sampler;
    // The candidate line's ends; after the scan, the reference RAP column's ends beyond its first and last row.
    IntPoint lineStart;
    IntPoint lineEnd;
    IntPoint columnDirection;
    IntPoint edgePoints[4];
    IntPoint corners[4];
    std::string decodedText;
    int confidence = 0;
    bool scanned = false;
    // Whether the corrector takes its vector paths (core/VectorPaths.h); the reader sets it from its settings.
    bool vectorPaths = kVectorBuild;
    MicroPDF417CodewordGrid grid;

    MicroPDF417Symbol();

    bool IsVariantKnown() const noexcept { return variant.dataColumns != 0 || variant.rows != 0; }
    // Appends the rows whose first cell in reading order starts at a point not seen before, then sorts the rows.
    void AddRows(const std::vector<MicroPDF417RowSample>& newRows);
    void AddLooseSamples(const std::vector<MicroPDF417LooseSample>& samples);
    // 0 without a known variant, 20 without corners, 30 without text, else the decoded confidence.
    int GetConfidence() const;

    // Takes the detection's layout, rows and (when unique) variant; false without 1..3 keys and three rows.
    static bool InitFromDetection(const MicroPDF417Detection& detection, MicroPDF417Symbol& symbol);
    // Settles the variant, measures the geometry, samples along the reference RAP column and sets the corners.
    bool Scan();

    // Places the rows' codewords in the grid, corrects and decodes them; false unless scanned and decoded.
    bool Decode();
    // Adds another sighting's grid of the same symbol to this one's and decodes the pooled votes.
    bool DecodeMerged(const MicroPDF417CodewordGrid& other);
    // One attempt with every read codeword, the missing ones erased.
    bool DecodeWithAllCodewords(const std::vector<MicroPDF417ExtractedCodeword>& read, std::string* text,
                                int* score) const;
    // Attempts that erase more and more of the least trusted codewords; the best result.
    bool DecodeWithProgressiveErasures(const std::vector<MicroPDF417ExtractedCodeword>& read, std::string* text,
                                       int* score) const;
    // Up to E - 2 erasures while they are at most half the E check codewords, E - 3 beyond.
    bool ErasuresCorrectable(int erasures) const;
    int TotalCodewords() const noexcept { return variant.dataColumns * variant.rows; }
    int CheckCodewords() const noexcept { return TotalCodewords() - variant.dataCodewords; }
};

// Rows whose first cell in reading order lies nearer the symbol's line start come first.
bool MicroPDF417RowOrder(const MicroPDF417Symbol& symbol, const MicroPDF417RowSample& a, const MicroPDF417RowSample& b);

// Enters the loose samples by their distance from the edge beyond the first row, in rows of the symbol's row
// height; false when none was placed.
bool PlaceLooseSamplesInGrid(const MicroPDF417Symbol& symbol, IntPoint edgeStart, IntPoint edgeEnd,
                             MicroPDF417CodewordGrid& grid);

} // namespace Solvaren
