#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvaren {

// One data segment of a decoded symbol: the offset in the value where its output begins, and its mode.
struct QRSegmentEntry {
    int start = 0;
    int kind = 0;
};

// Samples and decodes the QR Code symbol that three oriented finder patterns span. One per reading call,
// reused for every triple; not shared between threads. Sampling is not built yet: nothing decodes and no
// version is found.
class QRMatrix {
public:
    int version = -1;
    int confidence = 0;
    std::array<uint8_t, 7100> value{};
    int valueLength = 0;
    std::array<IntPoint, 4> corners{}; // A top-left, B top-right, D bottom-right, C bottom-left
    int skew = 0;
    std::vector<QRSegmentEntry> segments;

    bool ReadMatrixFromBitmap(const tagBITMAP&, QRPositionLocator, QRPositionLocator, QRPositionLocator) {
        return false;
    }
    // True when the version lies in 1 to 40.
    bool GetVersion(int* out) const {
        *out = version;
        return version >= 1 && version <= 40;
    }
};

} // namespace Solvaren
