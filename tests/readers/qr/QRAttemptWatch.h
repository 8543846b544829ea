#pragma once

#include "readers/qr/QRMatrix.h"

#include <cstdint>

namespace Solvaren::Test {

// Watches the sampling attempts of a matrix's reads: leaves out every strategy whose bit (1 << strategy) is set in
// skipped and keeps the last attempt made, which is the one that decoded when a read succeeds. Attached until
// detached; the watch must outlive the reads it watches.
struct AttemptWatch {
    std::uint32_t skipped = 0;
    int attempts = 0;
    int strategy = 0;
    int repeat = -1;

    explicit AttemptWatch(std::uint32_t skip = 0) : skipped(skip) {}

    void Attach(QRMatrix& matrix) {
        matrix.beforeAttempt = [this](int s, int r) {
            if ((skipped >> s & 1) != 0) {
                return false;
            }
            ++attempts;
            strategy = s;
            repeat = r;
            return true;
        };
    }
    static void Detach(QRMatrix& matrix) { matrix.beforeAttempt = nullptr; }

    // The strategy and repeat that decoded, 0 and -1 after a read that did not.
    int Decoded(bool read) const { return read ? strategy : 0; }
    int DecodedRepeat(bool read) const { return read ? repeat : -1; }
};

} // namespace Solvaren::Test
