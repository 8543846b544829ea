#include "readers/bandscan/DataBarValue.h"

#include <algorithm>

namespace dravel {

long long Combinations(int n, int r) {
    const int high = std::max(n - r, r);
    const int low = std::min(n - r, r);
    long long value = 1;
    int divisor = 1;
    for (int factor = n; factor > high; --factor) {
        value *= factor;
        if (divisor <= low) {
            value /= divisor++;
        }
    }
    for (; divisor <= low; ++divisor) {
        value /= divisor;
    }
    return value;
}

int DataBarValue(const int* widths, int elements, int widest, bool noNarrow) {
    int total = 0;
    for (int i = 0; i < elements; ++i) {
        total += widths[i];
    }
    long long value = 0;
    unsigned narrowMask = 0;
    for (int bar = 0; bar < elements - 1; ++bar) {
        const int left = elements - bar - 1;
        int width = 1;
        narrowMask |= 1u << bar;
        for (; width < widths[bar]; ++width, narrowMask &= ~(1u << bar)) {
            long long count = Combinations(total - width - 1, left - 1);
            if (!noNarrow && narrowMask == 0 && total - width - left >= left) {
                count -= Combinations(total - width - left - 1, left - 1);
            }
            if (left > 1) {
                long long tooWide = 0;
                for (int big = total - width - (left - 1); big > widest; --big) {
                    tooWide += Combinations(total - width - big - 1, left - 2);
                }
                count -= tooWide * left;
            } else if (total - width > widest) {
                --count;
            }
            value += count;
        }
        total -= width;
    }
    return static_cast<int>(value);
}

} // namespace dravel
