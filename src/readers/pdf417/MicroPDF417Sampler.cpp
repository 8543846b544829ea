#include "readers/pdf417/MicroPDF417Sampler.h"

#include "core/BitmapWalk.h"
#include "readers/pdf417/MicroPDF417Tables.h"

namespace Solvaren {

bool MicroPDF417Sampler::DecodeCellAt(IntPoint start, unsigned kind, MicroPDF417Cell* out,
                                      const std::vector<int>& minRunLengths, double moduleWidth,
                                      double toleranceFactor) const {
    if (moduleWidth == 0) {
        return false;
    }
    const bool rap = kind >= kMicroPDF417LeftRap && kind <= kMicroPDF417CentreRap;
    const unsigned runCount = rap ? 6 : 8;
    const double expected = (rap ? 10 : 17) * moduleWidth;
    const double tolerance = toleranceFactor * moduleWidth;
    std::vector<MicroPDF417Run> runs;
    for (int minRun : minRunLengths) {
        if (!(minRun <= moduleWidth)) {
            continue;
        }
        if (BitmapReadRunsAlongLine(image, start, rowDirection, &runs, runCount, minRun, expected, tolerance,
                                    tolerance) &&
            DecodeMicroPDF417Cell(static_cast<int>(kind), runs.data(), forward, out)) {
            return true;
        }
    }
    return false;
}

bool MicroPDF417Sampler::DecodeRapAndCodewordAt(IntPoint start, MicroPDF417Cell out[2],
                                                const std::vector<int>& minRunLengths, double moduleWidth) const {
    std::vector<MicroPDF417Run> runs;
    for (int minRun : minRunLengths) {
        if (!(minRun <= moduleWidth)) {
            continue;
        }
        if (BitmapReadRunsAlongLine(image, start, rowDirection, &runs, 14, minRun, 27 * moduleWidth, 4 * moduleWidth,
                                    2 * moduleWidth) &&
            DecodeMicroPDF417RapAndCodeword(runs.data(), forward, &out[0], &out[1])) {
            return true;
        }
    }
    return false;
}

MicroPDF417Sampler::RunStartSnap MicroPDF417Sampler::SnapToRunStart(IntPoint& point, double maxDistance) const {
    IntPoint runStart = point;
    BitmapSeekRunStart(image, runStart, rowDirection, forward);
    const double distance = PointDistance(runStart, point);
    if (distance > maxDistance) {
        return {false, distance};
    }
    point = runStart;
    return {true, distance};
}

} // namespace Solvaren
