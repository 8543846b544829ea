#pragma once

namespace dravel {

// The binomial coefficient n over r (1 for r <= 0), by alternating multiplication and exact division.
long long Combinations(int n, int r);

// The value of a set of element widths among all sets of the same total, none wider than widest; unless
// noNarrow is set, only the sets holding a one-module element count.
int DataBarValue(const int* widths, int elements, int widest, bool noNarrow);

} // namespace dravel
