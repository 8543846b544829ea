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

namespace {

// The number of width sets whose next element is `width` wide, with `after` elements to follow it over the rest of
// total; narrowMask holds the earlier elements that were one module wide.
long long SetsWith(int total, int width, int after, int widest, bool noNarrow, unsigned narrowMask) {
    long long count = Combinations(total - width - 1, after - 1);
    if (!noNarrow && narrowMask == 0 && total - width - after >= after) {
        count -= Combinations(total - width - after - 1, after - 1);
    }
    if (after > 1) {
        long long tooWide = 0;
        for (int big = total - width - (after - 1); big > widest; --big) {
            tooWide += Combinations(total - width - big - 1, after - 2);
        }
        count -= tooWide * after;
    } else if (total - width > widest) {
        --count;
    }
    return count;
}

} // namespace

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
            value += SetsWith(total, width, left, widest, noNarrow, narrowMask);
        }
        total -= width;
    }
    return static_cast<int>(value);
}

bool DataBarWidths(int value, int total, int elements, int widest, bool noNarrow, int* widths) {
    if (value < 0 || elements < 1 || total < elements) {
        return false;
    }
    long long left = value;
    unsigned narrowMask = 0;
    for (int bar = 0; bar < elements - 1; ++bar) {
        const int after = elements - bar - 1;
        int width = 1;
        narrowMask |= 1u << bar;
        // Each later element needs a module; a value past the last set runs out of widths.
        for (;; ++width, narrowMask &= ~(1u << bar)) {
            if (width > widest || total - width < after) {
                return false;
            }
            const long long count = SetsWith(total, width, after, widest, noNarrow, narrowMask);
            if (left < count) {
                break;
            }
            left -= count;
        }
        widths[bar] = width;
        total -= width;
    }
    widths[elements - 1] = total;
    return left == 0 && total >= 1 && total <= widest;
}

void WidthsFromTotal(int modules, const int* widths, int count, int* out) {
    long long total = 0;
    for (int k = 0; k < count; ++k) {
        total += widths[k];
    }
    long long carry = 0;
    for (int k = 0; k < count; ++k) {
        if (total == 0) {
            out[k] = 1;
            continue;
        }
        const ModuleRounding r = RoundModules(static_cast<long long>(modules) * widths[k] + carry, total);
        out[k] = static_cast<int>(std::clamp<long long>(r.modules, INT_MIN, INT_MAX));
        carry = r.remainder;
    }
}

char GtinCheckDigit(std::string_view digits) {
    int sum = 0;
    for (size_t j = 0; j < 13 && j < digits.size(); ++j) {
        sum += (j % 2 == 0 ? 3 : 1) * (digits[j] - '0');
    }
    return static_cast<char>('0' + ((10 - sum % 10) % 10 + 10) % 10);
}

std::string GtinElementString(const std::string& digits, bool linked) {
    std::string text = digits;
    if (text.size() < 13) {
        text.insert(0, 13 - text.size(), '0');
    }
    text += GtinCheckDigit(text);
    text.insert(0, linked ? "~01" : "01");
    return text;
}

} // namespace dravel
