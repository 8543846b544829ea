#include "readers/bandscan/DataBarValue.h"

#include <algorithm>
#include <climits>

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

void WidthsFromTotal(int modules, const int* widths, int count, int* out) {
    long long total = 0;
    for (int k = 0; k < count; ++k) {
        total += widths[k];
    }
    long long carry = 0;
    for (int k = 0; k < count; ++k) {
        const long long scaled = static_cast<long long>(modules) * widths[k] + carry;
        long long m = total == 0 ? 0 : scaled / total;
        long long r = total == 0 ? 0 : scaled % total;
        if (m == 0 || r > total / 2) {
            ++m;
            r -= total;
        }
        out[k] = static_cast<int>(std::clamp<long long>(m, INT_MIN, INT_MAX));
        carry = r;
    }
}

std::string GtinElementString(const std::string& digits, bool linked) {
    std::string text = digits;
    if (text.size() < 13) {
        text.insert(0, 13 - text.size(), '0');
    }
    int sum = 0;
    for (size_t j = 0; j < 13; ++j) {
        sum += (j % 2 == 0 ? 3 : 1) * (text[j] - '0');
    }
    text += static_cast<char>('0' + ((10 - sum % 10) % 10 + 10) % 10);
    text.insert(0, linked ? "~01" : "01");
    return text;
}

} // namespace dravel
