#pragma once

#include "readers/bandscan/CodeRSSExpanded.h"

#include <functional>
#include <memory>
#include <vector>

namespace dravel {

// Reads the character on one side of an Expanded edge line from the image: its value, or -1.
using ExpandedSideReader = std::function<int(EdgeLine& line, bool leading, bool firstSide)>;

using SequenceNodes = std::vector<std::unique_ptr<FinderSequenceNode>>;

// Chains the Expanded decoder's finder edge lines into finder sequences starting at each finder A, reads the
// characters beside them and registers the first sequence of each start that decodes and checks.
class ExpandedSearch {
public:
    // Generations grow as nodes times lines; the search keeps the first this many of each.
    static constexpr int kMaxGeneration = 64;

    explicit ExpandedSearch(ExpandedSideReader reader) : readSide(std::move(reader)) {}

    // One pass over the decoder's lists; pass 2 first drops duplicate lines.
    void CollectExpanded(CodeRSSExpanded& decoder, int pass);
    // The lines of the list that are not duplicates of an earlier one, each with one more reference; a
    // duplicate's side values become -1 and a repeated entry loses its reference.
    std::vector<EdgeLine*> DedupeExpandedEdges(std::vector<EdgeLine*>& list, bool leading);
    // The value of one side of the line, read once and cached in the line (0 unread, -1 failed, v + 1 value v).
    int ExpandedSideValue(EdgeLine& line, bool leading, bool firstSide);
    static void FreeSequenceNodes(SequenceNodes& nodes);

private:
    // Whether the sequence ending at node reads, decodes and checks; if so its result is registered.
    bool TrySequence(CodeRSSExpanded& decoder, const FinderSequenceNode& node, int checkValue, int finders,
                     int dataCharacters);

    ExpandedSideReader readSide;
};

} // namespace dravel
