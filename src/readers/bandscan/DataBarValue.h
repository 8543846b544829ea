#pragma once

#include <string>

namespace dravel {

// The binomial coefficient n over r (1 for r <= 0), by alternating multiplication and exact division.
long long Combinations(int n, int r);

// The value of a set of element widths among all sets of the same total, none wider than widest; unless
// noNarrow is set, only the sets holding a one-module element count.
int DataBarValue(const int* widths, int elements, int widest, bool noNarrow);

// Module widths of `count` elements taken one by one as the nearest share of the pixel total, each rounding
// carried into the next element.
void WidthsFromTotal(int modules, const int* widths, int count, int* out);

// The element string (01) with the 14-digit GTIN: digits left-padded to 13, the check digit appended; "~" in
// front marks a symbol that asks for a composite component.
std::string GtinElementString(const std::string& digits, bool linked);

} // namespace dravel
