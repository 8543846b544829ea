/*
 * Clips a search area to given bounds, fills rectangles, and wraps file opening and integer
 * formatting so that failures come back as errno values.
 */
#include "core/IntRect.h"

#include <algorithm>
#include <cerrno>

bool ClipSearchArea(IntRect& area, int right, int bottom) noexcept {
    // Tested before clipping, which can itself produce four zeros: {-5, -5, 0, 0} clips to {0, 0,
    // 0, 0} and must be refused.
    if (area == IntRect{}) {
        area = IntRect{0, 0, right, bottom};
        return true;
    }
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, right);
    area.bottom = std::min(area.bottom, bottom);
    return area.top < area.bottom && area.left < area.right;
}

int SetRect(IntRect* r, int left, int top, int right, int bottom) noexcept {
    if (r == nullptr) {
        return 0;
    }
    *r = IntRect{left, top, right, bottom};
    return 1;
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
        // A failed open that left errno at 0 still has to return non-zero.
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
    // snprintf returns the untruncated length without the terminator, so 1234 in 4 bytes gives 4
    // and ERANGE.
    return static_cast<std::size_t>(written) >= size ? ERANGE : 0;
}
