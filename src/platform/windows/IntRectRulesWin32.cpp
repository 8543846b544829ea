// The system's rectangle rules, written here so that the library needs no USER32.
#include "core/IntRect.h"

bool IsRectEmpty(const IntRect* r) noexcept {
    return r == nullptr || r->right <= r->left || r->bottom <= r->top;
}

bool PtInRect(const IntRect* r, IntPoint p) noexcept {
    return r != nullptr && r->left <= p.x && p.x < r->right && r->top <= p.y && p.y < r->bottom;
}
