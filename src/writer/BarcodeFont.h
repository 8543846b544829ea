#pragma once

#include <cstdint>
#include <string>

namespace Solvaren {

class BarcodeCanvas;

// A text renderer that draws onto a canvas. Owned by the writer settings that use it; one thread at a time.
class BarcodeFont {
public:
    virtual ~BarcodeFont() = default;

    // Family name of the face; empty without one.
    virtual std::string GetFontName() const = 0;
    // Size in points.
    virtual int GetSize() const = 0;
    // Draws a text line whose top is at y, sized for the canvas's resolution.
    virtual void DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t grey) = 0;
    // Width and height of a text line on that canvas; both 0 when nothing can be measured.
    virtual void MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) = 0;
};

} // namespace Solvaren
