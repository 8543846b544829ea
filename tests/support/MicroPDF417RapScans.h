#pragma once

#include "readers/pdf417/MicroPDF417RapFinder.h"

#include <vector>

// The MicroPDF417 RAP finder's steps gathered into lists, for tests that look at a whole scan at once.
namespace Solvaren::Test {

// Appends every hit it takes.
class MicroPDF417RapCollector final : public MicroPDF417RapSink {
public:
    explicit MicroPDF417RapCollector(std::vector<MicroPDF417RapHit>* hits) : m_hits(hits) {}
    void Take(const MicroPDF417RapHit& hit) override { m_hits->push_back(hit); }

private:
    std::vector<MicroPDF417RapHit>* m_hits;
};

// ScanMicroPDF417RapsInto both ways: hits read along the scan go to forward, hits read against it to backward
// (each list cleared first), each in the order of increasing line index of its tracking angle (the scan angle, the
// scan angle + 180).
void ScanMicroPDF417Raps(int angle, const IntRect& area, const tagBITMAP& image, int step,
                         std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward);

// The hits through a MicroPDF417RapTracker, in their order; out gets what Finish gives.
bool TrackMicroPDF417RapColumns(int angle, const IntRect& area, const std::vector<MicroPDF417RapHit>& hits,
                                std::vector<MicroPDF417RapColumn>* out);

} // namespace Solvaren::Test
