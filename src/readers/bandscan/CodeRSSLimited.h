#pragma once

#include "readers/bandscan/CodeAbstract.h"

#include <array>
#include <string>
#include <vector>

namespace dravel {

// The GS1 DataBar Limited decoder: each check character on a scan line gives a leading and a trailing edge
// line, linked to each other; the data characters read beside them make the symbol.
class CodeRSSLimited : public CodeAbstract {
public:
    CodeRSSLimited();
    explicit CodeRSSLimited(int bandCount);

    bool AcceptsWholeCandidates() const override { return true; }
    int FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) override;
    int DecodeEdgePair(int* buffer, EdgeLine* leading, EdgeLine* trailing) override;
    std::string FormatText(const std::string& text) override;
    int GetSymbologyIndex() const override { return 19; }
    int GetCompanionIndex(int index) const override { return index == 27 ? 27 : -1; }
    double GetLeadingSpacing() const override { return 0.0; }
    double GetTrailingSpacing() const override { return 0.0; }
    // The two lines of a check character are linked when they are found.
    void LinkEdgeLines(int) override {}
    void ValidateResults() override;

    // The check value 0 to 88 of the 14 runs from index i, or -1; t is their pixel total when the caller has it.
    int DecodeCheckPattern(const int* runs, int i) const;
    int DecodeCheckPattern(const int* runs, int i, long long t) const;
    // A data character of `modules` (26) modules from its 14 pixel widths in symbol order: value x 100 plus its
    // weighted sum mod 89, or -1.
    static int DecodeCharacter(int modules, bool leftCharacter, const int widths[14]);
    static void WidthsFromEdgeSums(int modules, const int e[12], int w[14]);
    static bool ContainsLine(const std::vector<EdgeLine*>& list, const EdgeLine* line);
    static void MoveEdgeOutward(EdgeLine& line, bool towardStart);
    static void AdjustResultEdges(EdgeLine& start, EdgeLine& end);
    int GetLinkageFlag() const { return linkageFlag; }

private:
    // The check patterns as a tree over their module digits 1 to 3, so that a pattern can be given up at its
    // first digit that no check pattern has there: node k's child for digit d is checkTree[k][d - 1] (-1 for
    // none), and the node after the last digit holds the check value in checkValues.
    void BuildCheckTree();
    std::vector<std::array<int, 3>> checkTree;
    std::vector<int> checkValues;
    int linkageFlag = 0;
};

} // namespace dravel
