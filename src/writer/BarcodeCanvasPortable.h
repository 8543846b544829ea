#pragma once

#include "core/ImageBitonal.h"
#include "writer/BarcodeCanvas.h"

#include <memory>

namespace Solvaren {

// The canvas over an engine ImageBitonal, created 600 x 600 black at 100 dpi. Every drawing operation skips
// pixels outside the image and does nothing without one, so encoders may draw text and bars across the edges.
// SetSize and ExportImage throw std::bad_alloc when the image or its copy cannot be allocated.
class BarcodeCanvasPortable final : public BarcodeCanvas {
public:
    BarcodeCanvasPortable();

    int GetWidth() const override;
    int GetHeight() const override;
    void SetSize(int width, int height) override;
    int GetResolution() const override { return m_resolution; }
    void SetResolution(int dpi) override { m_resolution = dpi; }
    // The byte of the row that holds the pixel; 255 (background) outside the image.
    int GetPixel(int x, int y) const override;
    int SetPixel(int x, int y, int value) override;
    int DrawLine(int x0, int y0, int x1, int y1, int value) override;
    int FillRectangle(int x, int y, int width, int height, int value) override;
    DibBuffer ExportImage() const override;

private:
    bool Inside(int x, int y) const;

    std::unique_ptr<ImageBitonal> m_image;
    int m_resolution = 100;
};

} // namespace Solvaren
