#pragma once

#include "core/IntPoint.h"
#include "readers/aztec/AztecCandidate.h"

#include <memory>
#include <vector>

struct tagBITMAP;
struct ReaderSettings;
class AztecRegion;

// Finds the bull's-eyes of Aztec symbols: regions of the ink colour that are large and square enough, their
// outline corners, the ring count, the fitted square and the mode message. Owns its candidates; one reader, one
// thread.
class AztecLocator {
public:
    // Appends this image's candidates (the list is not cleared) and returns the count in the list.
    unsigned Locate(const ReaderSettings& settings, const tagBITMAP& image);
    const std::vector<std::unique_ptr<AztecCandidate>>& GetCandidates() const { return m_candidates; }
    std::vector<std::unique_ptr<AztecCandidate>>& GetCandidates() { return m_candidates; }

    // Null when the region yields no candidate.
    std::unique_ptr<AztecCandidate> EvaluateRegion(const AztecRegion* region, const tagBITMAP& image,
                                                   const ReaderSettings& settings) const;
    // Whether p or one of its four neighbours is ink.
    bool HasRegionColourAt(const tagBITMAP& image, IntPoint p) const;

    // The raw row-scan code of the view's ink: 1 when a clear bit is ink, else 2.
    int regionColour = 1;

private:
    std::vector<std::unique_ptr<AztecCandidate>> m_candidates;
};

// At least 50 pixels, both sides at least 8 and the bounding box between 3:4 and 4:3.
bool AztecRegionFilter(const AztecRegion* region);
