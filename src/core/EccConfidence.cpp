#include "core/EccConfidence.h"

#include <algorithm>
#include <cstdint>

int EccConfidence::GetPercent() {
    const int64_t k = m_checkSymbols;
    const int64_t f = m_erasures;
    const int64_t a = m_correctedSymbols;
    if (k <= 0 || a < 0 || f < 0 || a > k || a < f) {
        m_percent = -1;
        return m_percent;
    }
    // An erasure costs one check symbol, an error two. Lies in -100 .. 100, so it fits an int.
    m_percent = static_cast<int>((k - f - 2 * std::max<int64_t>(0, a - f)) * 100 / k);
    return m_percent;
}

int EccConfidence::GetScore() {
    const int p = GetPercent();
    if (p < 0) {
        m_percent = 0;
        return 50;
    }
    // Five bands, each ten points wide, meeting without gaps (24 -> 59, 25 -> 60, ..., 62 -> 90, 100 -> 100).
    if (p <= 24)
        return 50 + 10 * p / 25;
    if (p <= 36)
        return 60 + (10 * p - 250) / 12;
    if (p <= 49)
        return 70 + (10 * p - 370) / 13;
    if (p <= 61)
        return 80 + (10 * p - 500) / 12;
    return 90 + (5 * p - 310) / 19;
}
