#pragma once

#include "core/IntPoint.h"

#include <vector>

// Hands out triples of locator indexes, the most compact first. The selection is not built yet: it hands out
// no triple.
class TripleSelector {
public:
    void Init(const std::vector<IntPoint>&) {}
    bool NextTriple(int* i, int* j, int* k) {
        *i = *j = *k = -1;
        return false;
    }
    void RemoveLastTriple() {}
};
