#include "readers/bandscan/Chomper.h"

namespace dravel {

void Chomper::Add(int value) {
    counts[value] += 1;
}

int Chomper::Resolve() {
    bestCount = -1;
    bestValue = -1;
    // The map runs in ascending value order, so only a strictly larger count replaces the best.
    for (const auto& [value, count] : counts) {
        if (count > bestCount) {
            bestCount = count;
            bestValue = value;
        }
    }
    return bestValue;
}

} // namespace dravel
