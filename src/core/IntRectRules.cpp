/*
 * Decides rectangle emptiness and point containment.
 */
#include "core/IntRect.h"

#include <algorithm>

bool IsRectEmpty(const IntRect* r) noexcept {
    return r == nullptr || (r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0);
}

bool PtInRect(const IntRect* r, IntPoint p) noexcept {
    if (r == nullptr) {
        return false;
    }
    // Ordering each pair first makes left 10, right 2 hold x from 2 to 10.
    return std::min(r->left, r->right) <= p.x && p.x <= std::max(r->left, r->right) &&
           std::min(r->top, r->bottom) <= p.y && p.y <= std::max(r->top, r->bottom);
}
