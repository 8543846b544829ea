#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/pdf417/PDF417CodewordReading.h"
#include "readers/pdf417/PDF417DataDecoder.h"
#include "readers/pdf417/PDF417SymbolFrame.h"

#include <cstdint>
#include <vector>

namespace Solvaren {

// How reliably one codeword position was read, and the entry chosen there (4095 when none was).
struct CodewordConfidenceItem {
    int32_t index = 0;
    int32_t confidence = 0;
    int32_t entry = 0;
};

// The per-codeword confidences of one matrix read: the least reliable codewords become erasures when the plain
// correction fails.
class ReadPDF417CodewordConfidence {
public:
    explicit ReadPDF417CodewordConfidence(int count);
    virtual ~ReadPDF417CodewordConfidence() = default;

    // Nothing happens outside 0 .. count - 1.
    void SetItem(int index, int confidence, const int32_t& entry);
    // Null outside 0 .. count - 1.
    CodewordConfidenceItem* GetItem(int index);
    // Lowest confidence first; equal confidences keep their order.
    void SortByConfidence();
    int Count() const noexcept { return static_cast<int>(m_items.size()); }

private:
    std::vector<CodewordConfidenceItem> m_items;
};

// Reads the data codewords of the located symbol into a rows x columns matrix, marks the unread ones as erasures,
// corrects and decodes them into result; a straight read column by column replaces the result when it decodes with
// a higher confidence. 0 when the symbol was corrected and decoded, else -1 (result confidence 30 when the
// correction or decoding failed). May lower the frame's rows and move its left corners; sets rowsRead and
// columnsRead. vectorPaths goes to the correctors.
int ReadPDF417CodewordMatrix(const tagBITMAP& image, PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                             bool vectorPaths);

// Corrects the frame's rows x columns values (erasure positions given) and decodes them. When the plain and the
// erasure correction fail, the least confident codewords are added as erasures (up to half the check codewords).
// 0 with result's confidence from the correction, or -1: at once for a codeword count not above the check
// codeword count or above 928, else with confidence 30.
int CorrectAndDecodePDF417(std::vector<int32_t>& values, ReadPDF417CodewordConfidence* confidence,
                           std::vector<int32_t>& erasures, const PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                           bool vectorPaths);

// The straight read: each data column sampled down its rows at the frame's corners, then corrected and decoded.
// -1 when the corners make no column (coinciding top or left corners).
int ReadPDF417ByColumns(const tagBITMAP& image, const PDF417SymbolFrame& frame, PDF417DecodeResult* result,
                        bool vectorPaths);

// One data column of the straight read from start down (vx, vy): the best read of the row's cluster per row, or
// value 0 with its position added to the erasures.
void ReadPDF417Column(const tagBITMAP& image, const PDF417SymbolFrame& frame, int column, IntPoint start,
                      std::vector<int32_t>& values, double vx, double vy, std::vector<int32_t>& erasures);

// Per codeword read, each cluster's most-read entry goes to the row its cluster names relative to a running row
// estimate; the cluster with the most distinct entries moves the estimate, and the row shift records the move.
void AssignPDF417ClusterWinners(const PDF417SymbolFrame& frame, const PDF417CandidateLists& candidates,
                                std::vector<int32_t>& rowShifts, PDF417CandidateLists* assigned);

// The entry with the most assignments per codeword (then the better quality) becomes its value and confidence.
void ChoosePDF417Codewords(const PDF417SymbolFrame& frame, const PDF417CandidateLists& assigned,
                           std::vector<int32_t>* values, ReadPDF417CodewordConfidence* confidence);

} // namespace Solvaren
