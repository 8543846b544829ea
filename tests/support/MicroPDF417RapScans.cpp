/*
 * Runs a RAP scan or a RAP tracker to its end and returns the whole result as lists. The scan side
 * collects hits through a sink, and the tracking side replays such a list, hit by hit, before
 * asking for the columns.
 */
#include "support/MicroPDF417RapScans.h"

#include "core/VectorPaths.h"

namespace Solvaren::Test {

void ScanMicroPDF417Raps(int angle, const IntRect& area, const tagBITMAP& image, int step,
                         std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    // The two lists must be distinct, since the second pass would clear the first one's hits.
    for (const bool against : {false, true}) {
        std::vector<MicroPDF417RapHit>* hits = against ? backward : forward;
        hits->clear();
        MicroPDF417RapCollector collect(hits);
        ScanMicroPDF417RapsInto(angle, area, image, step, against, collect, Solvaren::kVectorBuild);
    }
}

bool TrackMicroPDF417RapColumns(int angle, const IntRect& area, const std::vector<MicroPDF417RapHit>& hits,
                                std::vector<MicroPDF417RapColumn>* out) {
    MicroPDF417RapTracker tracker(angle, area);
    for (const MicroPDF417RapHit& hit : hits) {
        tracker.Take(hit);
    }
    return tracker.Finish(out);
}

} // namespace Solvaren::Test
