#pragma once

#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/DataBarValue.h"

#include <string>

namespace dravel {

// Module widths of a finder's first three elements with their rounding remainders.
struct FinderModules {
    int widths[3] = {};
    int remainders[3] = {};
};

// The GS1 DataBar decoder: left finders give leading edge lines, right finders trailing ones; a pair of lines
// with the data characters read beside them becomes a symbol.
class CodeRSS14 : public CodeAbstract {
public:
    CodeRSS14();
    explicit CodeRSS14(int bandCount);

    bool AcceptsWholeCandidates() const override { return true; }
    int FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) override;
    int FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs, int angle,
                        int threshold, int band) override;
    int DecodeEdgePair(int* buffer, EdgeLine* leading, EdgeLine* trailing) override;
    std::string FormatText(const std::string& digits) override;
    int GetSymbologyIndex() const override { return 18; }
    int GetCompanionIndex(int index) const override { return index == 27 ? 27 : -1; }
    double GetLeadingSpacing() const override { return 0.0; }
    double GetTrailingSpacing() const override { return 0.0; }
    void ValidateResults() override;
    // Keeps each edge line in one record at most, nearest pairs first (the earlier on a tie). Two like symbols
    // side by side also link the first one's leading line with the second one's trailing line; that record would
    // take both symbols' places, and a line in two records would be widened twice.
    void KeepNearestPartners();

    // The finder value 0 to 8 of the three runs from index (mirrored: read backwards from index + 2), or -1.
    int ClassifyFinder(const int* runs, int index, bool forward, FinderModules* modules = nullptr) const;
    // A data character of 16 (outside) or 15 (inside) modules from its eight pixel widths: value x 100 plus its
    // checksum remainder for weight row 1 to 4, or -1.
    static int DecodeCharacter(int modules, int weightRow, const int widths[8], int moduleWidths[8] = nullptr,
                               int pairSums[6] = nullptr, int edgeSums[6] = nullptr);
    int GetLinkageFlag() const { return linkageFlag; }

private:
    int linkageFlag = 0;
    RatioWindowScan ratioWindows;
};

} // namespace dravel
