#pragma once

#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/DataBarValue.h"

#include <optional>
#include <span>
#include <string>

namespace dravel {

// One finder of a candidate finder sequence, linked to the finder before it. The search that builds the
// sequences owns the nodes; the lines belong to the decoder.
struct FinderSequenceNode {
    FinderSequenceNode(FinderSequenceNode* parentNode, EdgeLine* finderLine)
        : line(finderLine), parent(parentNode), depth(parentNode == nullptr ? 0 : parentNode->depth + 1) {}

    EdgeLine* line;
    FinderSequenceNode* parent;
    int depth;
};

// How a finder sequence lies: the finders of one row, and the index of the finder at the symbol's far edge.
struct SequenceLayout {
    int rowLength = 0;
    int endIndex = 0;

    bool operator==(const SequenceLayout&) const = default;
};

// The GS1 DataBar Expanded decoder, single-row and stacked: each finder on a scan line gives an edge line; the
// finder-sequence search chains them into symbols and reads the characters beside them.
class CodeRSSExpanded : public CodeAbstract {
public:
    CodeRSSExpanded();
    explicit CodeRSSExpanded(int bandCount);

    bool AcceptsWholeCandidates() const override { return true; }
    int FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) override;
    int FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs, int angle,
                        int threshold, int band) override;
    // Finder sequences, not pairs, make the symbols.
    int DecodeEdgePair(int*, EdgeLine*, EdgeLine*) override { return 0; }
    // The element string is final when it is decoded; there is nothing to format, and a caller is at fault.
    std::string FormatText(const std::string& text) override;
    int GetSymbologyIndex() const override { return 28; }
    int GetCompanionIndex(int index) const override { return index == 27 ? 27 : -1; }
    double GetLeadingSpacing() const override { return 5.0; }
    double GetTrailingSpacing() const override { return 5.0; }
    void MergeResults() override;

    // The finder value 0 to 5 (A to F) of the three runs from first (backward: read from first + 2 down), or -1.
    int DecodeFinder(const int* runs, int first, bool forward) const;
    // A data character's value 0 to 4191 from its eight pixel widths, or -1.
    static int DecodeCharacter(const int widths[8]);
    // Whether the data characters' values give the checksum.
    static bool CheckValueMatches(std::span<const int> values, int checksum);
    static bool CanExtendSequence(const FinderSequenceNode& node, EdgeLine& line, int pass);
    // The layout of the sequence ending at node, or none when its finders do not lie as a symbol's.
    static std::optional<SequenceLayout> SequenceScore(const FinderSequenceNode& node);
    // The element string of the data characters' bits; empty when they hold none.
    static std::string DecodeBits(std::span<const int> bits);
    static void AlignSequenceEdges(std::span<EdgeLine* const> lines, int finderCount, const SequenceLayout& layout);
    static void MoveEdgeOutward(EdgeLine& line, int position);

private:
    RatioWindowScan ratioWindows;
};

} // namespace dravel
