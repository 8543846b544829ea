#pragma once

namespace dravel {

// A rectangle in pixels: x to x + width, y to y + height. Sums such as x + width are formed in 64 bits and
// clamped to the int range, so no rectangle arithmetic overflows.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    void Set(int newX, int newY, int newWidth, int newHeight);
    // Only this rectangle's ranges are normalised for a negative size; rectangles that only touch do not meet.
    bool Intersects(const Rect& other) const;
    // Strict on all four sides.
    bool Contains(int px, int py) const;
    bool Equals(const Rect& other) const;
    // (0, 0, 0, 0) when the two do not intersect.
    Rect Intersection(const Rect& other) const;
    Rect Union(const Rect& other) const;
};

} // namespace dravel
