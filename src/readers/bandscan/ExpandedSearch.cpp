/*
 * Assembles stacked or single-row expanded symbols from edge lines that each carry a finder
 * pattern and the characters on its two sides. CollectExpanded starts from leading lines with
 * pattern code 0, takes the symbol size from the check character and grows chains of lines
 * breadth-first, alternating between the trailing and leading lists. TrySequence then turns a full
 * chain into bits and text and records a result. Side values are cached in the lines themselves,
 * and a first value of -1 takes a line out of the search, whether it was unreadable, a duplicate
 * or already used.
 */
#include "readers/bandscan/ExpandedSearch.h"

#include "readers/bandscan/DataBarTables.h"
#include "readers/bandscan/DecodedBarcode.h"
#include "readers/bandscan/EdgeLine.h"

#include <cmath>
#include <cstdlib>

namespace dravel {

namespace {

// Values are written as 12 bits; a larger character value cannot be part of a symbol.
constexpr int kLargestValue = 4095;
// A check character value of 19 * 211 or more names more characters than a symbol holds.
constexpr int kLargestSizeIndex = 18;

// The cached form is 0 for a side not yet read, -1 for an unreadable one and otherwise the value
// plus 1, so that a real value of 0 is stored as 1.
int CachedSide(const EdgeLine& line, bool firstSide) {
    return firstSide ? line.GetCharacterValue() : line.GetOtherCharacterValue();
}

} // namespace

// Reads a side at most once and caches failures too. Without a readSide function the side counts
// as unreadable.
int ExpandedSearch::ExpandedSideValue(EdgeLine& line, bool leading, bool firstSide) {
    const int cached = CachedSide(line, firstSide);
    if (cached != 0) {
        return cached == -1 ? -1 : cached - 1;
    }
    const int value = readSide ? readSide(line, leading, firstSide) : -1;
    const int stored = value < 0 ? -1 : value + 1;
    if (firstSide) {
        line.SetCharacterValue(stored);
    } else {
        line.SetOtherCharacterValue(stored);
    }
    return value < 0 ? -1 : value;
}

// Marks later lines with equal side values and nearly equal place and size as duplicates of the
// first. The returned list holds a use count of its own on each line, while the caller still has
// to release the old list.
std::vector<EdgeLine*> ExpandedSearch::DedupeExpandedEdges(std::vector<EdgeLine*>& list, bool leading) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        EdgeLine* x = list[i];
        if (x == nullptr) {
            continue;
        }
        const int x1 = ExpandedSideValue(*x, leading, true);
        const int x2 = ExpandedSideValue(*x, leading, false);
        if (x1 == -1 || x2 == -1) {
            continue;
        }
        // The comparison is strict: at width 80 a difference of 7 passes and 8 does not, and at
        // width 0 nothing counts as near.
        const double tolerance = x->Width() / 10.0;
        const Rect a = x->BoundingRect();
        const auto near = [tolerance](long long p, long long q) { return std::llabs(p - q) < tolerance; };
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            EdgeLine* y = list[j];
            if (y == nullptr) {
                continue;
            }
            if (y == x) {
                // A repeated pointer gives back its extra count here; the null keeps
                // CollectExpanded from releasing that entry again.
                y->Release();
                list[j] = nullptr;
                continue;
            }
            if (ExpandedSideValue(*y, leading, true) != x1 || ExpandedSideValue(*y, leading, false) != x2 ||
                !near(x->Width(), y->Width())) {
                continue;
            }
            const Rect b = y->BoundingRect();
            if (near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height)) {
                y->SetCharacterValue(-1);
                y->SetOtherCharacterValue(-1);
            }
        }
    }
    std::vector<EdgeLine*> kept;
    for (EdgeLine* line : list) {
        // Only the first side decides; a line whose second side alone is unreadable stays in the
        // list.
        if (line != nullptr && line->GetCharacterValue() != -1) {
            line->AddRef();
            kept.push_back(line);
        }
    }
    return kept;
}

// Destroys the nodes, so parent links and generation pointers must not be used afterwards.
void ExpandedSearch::FreeSequenceNodes(SequenceNodes& nodes) {
    nodes.clear();
}

void ExpandedSearch::CollectExpanded(CodeRSSExpanded& decoder, int pass) {
    if (pass == 2) {
        for (const bool leading : {true, false}) {
            std::vector<EdgeLine*>& list = leading ? decoder.LeadingEdges() : decoder.TrailingEdges();
            std::vector<EdgeLine*> kept = DedupeExpandedEdges(list, leading);
            // The kept lines already carry their new counts, so releasing the old ones leaves them
            // unchanged and drops one from each removed line.
            for (EdgeLine* line : list) {
                if (line != nullptr) {
                    line->Release();
                }
            }
            list = std::move(kept);
        }
    }
    // The lists may not change while they are searched; the search only marks lines.
    const std::vector<EdgeLine*> starts = decoder.LeadingEdges();
    for (EdgeLine* x : starts) {
        if (x->GetPatternCode() != 0) {
            continue;
        }
        const int e = ExpandedSideValue(*x, true, true);
        if (e == -1) {
            continue;
        }
        // The check value holds the size as a multiple of 211: 1000 gives d = 4, hence 8
        // characters, 4 finders and 7 data characters, with 156 left as the checksum.
        const int d = e / 211;
        if (d > kLargestSizeIndex) {
            continue;
        }
        const int characters = d + 4;
        const int finders = (characters + 1) / 2;
        if (decoder.LeadingEdges().size() + decoder.TrailingEdges().size() < static_cast<std::size_t>(finders)) {
            continue;
        }
        SequenceNodes nodes;
        // The nodes vector owns each node through a pointer, so parent links stay valid while it
        // grows.
        nodes.push_back(std::make_unique<FinderSequenceNode>(nullptr, x));
        std::vector<FinderSequenceNode*> generation{nodes.back().get()};
        for (int p = 1; p < finders && !generation.empty(); ++p) {
            const int expected = ExpandedFinderAt(finders, p);
            const std::vector<EdgeLine*>& candidates = p % 2 == 1 ? decoder.TrailingEdges() : decoder.LeadingEdges();
            std::vector<FinderSequenceNode*> next;
            for (EdgeLine* y : candidates) {
                if (y->GetCharacterValue() == -1 ||
                    (y->GetPatternCode() != expected && y->GetPatternCode() != expected + 8)) {
                    continue;
                }
                for (FinderSequenceNode* node : generation) {
                    if (CodeRSSExpanded::CanExtendSequence(*node, *y, pass)) {
                        nodes.push_back(std::make_unique<FinderSequenceNode>(node, y));
                        next.push_back(nodes.back().get());
                    }
                }
            }
            // Unscorable chains are dropped only once nine or more have gathered; the cap after
            // that keeps those found first.
            if (next.size() >= 9) {
                std::erase_if(next, [](const FinderSequenceNode* node) {
                    return !CodeRSSExpanded::SequenceScore(*node).has_value();
                });
            }
            if (next.size() > static_cast<std::size_t>(kMaxGeneration)) {
                next.resize(kMaxGeneration);
            }
            generation = std::move(next);
        }
        for (const FinderSequenceNode* node : generation) {
            if (TrySequence(decoder, *node, e, finders, d + 3)) {
                break;
            }
        }
        FreeSequenceNodes(nodes);
    }
}

bool ExpandedSearch::TrySequence(CodeRSSExpanded& decoder, const FinderSequenceNode& node, int checkValue, int finders,
                                 int dataCharacters) {
    const std::optional<SequenceLayout> layout = CodeRSSExpanded::SequenceScore(node);
    if (!layout || layout->endIndex < 0 || layout->endIndex >= finders) {
        return false;
    }
    std::vector<EdgeLine*> lines(static_cast<std::size_t>(finders));
    const FinderSequenceNode* walk = &node;
    // Parent links lead from the last finder back to the first, so the array is filled from its
    // end.
    for (int k = finders - 1; k >= 0; --k, walk = walk->parent) {
        if (walk == nullptr) {
            return false;
        }
        lines[static_cast<std::size_t>(k)] = walk->line;
    }
    std::vector<int> values;
    std::vector<int> bits;
    for (int i = 0; i < dataCharacters; ++i) {
        const int j = (i + 1) / 2;
        EdgeLine& line = *lines[static_cast<std::size_t>(j)];
        bool firstSide = (i + j) % 2 == 1;
        if (line.GetPatternCode() > 7) {
            firstSide = !firstSide;
        }
        const int value = ExpandedSideValue(line, j % 2 == 0, firstSide);
        if (value < 0 || value > kLargestValue) {
            return false;
        }
        values.push_back(value);
        // Exactly 12 bits per value, highest first, because DecodeBits derives the number of
        // characters from the bit count.
        for (int b = 11; b >= 0; --b) {
            bits.push_back(value >> b & 1);
        }
    }
    const std::string text = CodeRSSExpanded::DecodeBits(bits);
    if (text.empty() || !CodeRSSExpanded::CheckValueMatches(values, checkValue % 211)) {
        return false;
    }
    // Reached only after the checksum matched, so a failed chain leaves its lines available to
    // others, while used lines can neither start nor join another chain.
    for (EdgeLine* line : lines) {
        line->SetCharacterValue(-1);
    }
    DecodedBarcode* result =
        decoder.AddResult({}, -1, -1, lines.front(), lines[static_cast<std::size_t>(layout->endIndex)], 0, 2);
    if (result != nullptr) {
        result->SetText(text);
        CodeRSSExpanded::AlignSequenceEdges(lines, finders, *layout);
        result->ComputeOutline();
    }
    // The chain counts as decoded even when AddResult returned null, which ends the search from
    // this start line.
    return true;
}

} // namespace dravel
