#include "core/IntRect.h"

#include <cerrno>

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
