#pragma once

#include "core/BresenhamLine.h"
#include "core/Dib.h"

#include <vector>

namespace Solvaren {

// The 1-bit drawing surface every encoder draws on. A value of 0 is ink (black), any other value background.
// One write owns one canvas; it is used by one thread at a time.
class BarcodeCanvas {
public:
    virtual ~BarcodeCanvas() = default;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Replaces the image by a new black one; sizes of 0 or less change nothing.
    virtual void SetSize(int width, int height) = 0;
    // Dots per inch, used to size text.
    virtual int GetResolution() const = 0;
    virtual void SetResolution(int dpi) = 0;
    virtual int GetPixel(int x, int y) const = 0;
    virtual int SetPixel(int x, int y, int value) = 0;
    // Every pixel of the line, both ends included.
    virtual int DrawLine(int x0, int y0, int x1, int y1, int value) = 0;
    virtual int FillRectangle(int x, int y, int width, int height, int value) = 0;
    // A top-down packed DIB (negative height) of the image for the caller; null without an image.
    virtual DibBuffer ExportImage() const = 0;

protected:
    // DrawLine as the canvases draw it: SetPixel on every point of the Bresenham line.
    int DrawLineByPixels(int x0, int y0, int x1, int y1, int value) {
        std::vector<IntPoint> points;
        BresenhamLine::GetLinePoints(IntPoint(x0, y0), IntPoint(x1, y1), &points);
        for (const IntPoint& point : points) {
            SetPixel(point.x, point.y, value & 0xFF);
        }
        return 1;
    }
};

} // namespace Solvaren
