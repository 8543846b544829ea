#pragma once

#include "core/IntPoint.h"

#include <cstddef>
#include <cstdio>

// Integer rectangle of search areas and regions. Whether right and bottom are inside is decided by each
// operation that reads it. A plain value.
struct IntRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend constexpr bool operator==(const IntRect&, const IntRect&) noexcept = default;
};

// A reader's search area: all four values 0 stand for {0, 0, right, bottom}; any other area is clipped to
// 0..right and 0..bottom and is refused (false) when nothing is left of it. The whole image is never refused.
bool ClipSearchArea(IntRect& area, int right, int bottom) noexcept;

// Stores the four values and returns 1; 0 for a null rectangle.
int SetRect(IntRect* r, int left, int top, int right, int bottom) noexcept;
// The rectangle rules, one implementation per platform. Linux (IntRectRules.cpp): empty only when all four
// values are 0; a point is inside on every edge, whichever way round left/right and top/bottom are given.
// Windows (platform/windows): the system's rules, empty whenever right <= left or bottom <= top, and a point
// is inside from left and top up to, but not on, right and bottom. A null rectangle is empty and holds nothing.
bool IsRectEmpty(const IntRect* r) noexcept;
bool PtInRect(const IntRect* r, IntPoint p) noexcept;

// *out = fopen(path, mode); returns 0 when the file is open, else an errno value (EINVAL for a null
// argument). *out is null whenever the result is not 0.
int FileOpen(FILE** out, const char* path, const char* mode) noexcept;
// Writes value in decimal whatever the radix, never past size bytes. Returns 0, EINVAL for no buffer, or
// ERANGE when the text was cut to fit.
int IntToText(int value, char* buffer, std::size_t size, int radix) noexcept;
