#include "core/IntRect.h"

#include <algorithm>
#include <cerrno>

int SetRect(IntRect* r, int left, int top, int right, int bottom) noexcept {
    if (r == nullptr) {
        return 0;
    }
    *r = IntRect{left, top, right, bottom};
    return 1;
}

bool IsRectEmpty(const IntRect* r) noexcept {
    return r == nullptr || (r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0);
}

bool PtInRect(const IntRect* r, IntPoint p) noexcept {
    if (r == nullptr) {
        return false;
    }
    return std::min(r->left, r->right) <= p.x && p.x <= std::max(r->left, r->right) &&
           std::min(r->top, r->bottom) <= p.y && p.y <= std::max(r->top, r->bottom);
}

int FileOpen(FILE** out, const char* path, const char* mode) noexcept {
    if (out == nullptr) {
        return EINVAL;
    }
    *out = nullptr;
    if (path == nullptr || mode == nullptr) {
        return EINVAL;
    }
    errno = 0;
    *out = std::fopen(path, mode);
    if (*out == nullptr) {
        return errno != 0 ? errno : EINVAL;
    }
    return 0;
}

int IntToText(int value, char* buffer, std::size_t size, [[maybe_unused]] int radix) noexcept {
    if (buffer == nullptr || size == 0) {
        return EINVAL;
    }
    const int written = std::snprintf(buffer, size, "%d", value);
    if (written < 0) {
        buffer[0] = '\0';
        return EINVAL;
    }
    return static_cast<std::size_t>(written) >= size ? ERANGE : 0;
}
