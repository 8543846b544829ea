#pragma once

#include "platform/windows/GdiWindows.h"
#include "writer/BarcodeCanvas.h"

#include <cstdint>
#include <string>

namespace Solvaren {

// The writer's canvas as a monochrome GDI bitmap selected into a memory device context, created 600 x 600 at
// 100 dpi like the portable one. A new bitmap's content is undefined: draw on every pixel or fill it first.
// Grey levels reach GDI as the grey colour of the same level. Used by one thread at a time.
class BarcodeCanvasWinGDI final : public BarcodeCanvas {
public:
    BarcodeCanvasWinGDI();
    ~BarcodeCanvasWinGDI() override;
    BarcodeCanvasWinGDI(const BarcodeCanvasWinGDI&) = delete;
    BarcodeCanvasWinGDI& operator=(const BarcodeCanvasWinGDI&) = delete;

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    // When no bitmap of that size can be made, the canvas is left without one and reports a size of 0 x 0.
    void SetSize(int width, int height) override;
    int GetResolution() const override { return m_resolution; }
    void SetResolution(int dpi) override { m_resolution = dpi; }
    // 0 for black, 0xFFFFFF for white.
    int GetPixel(int x, int y) const override;
    int SetPixel(int x, int y, int value) override;
    int DrawLine(int x0, int y0, int x1, int y1, int value) override;
    int FillRectangle(int x, int y, int width, int height, int value) override;
    // A bottom-up packed DIB with a black/white palette; null without a bitmap or when the conversion fails.
    DibBuffer ExportImage() const override;

    // Text through a GDI font, left-aligned with its top at y, on a transparent background.
    bool DrawTextWithFont(HFONT font, int x, int y, std::string text, uint8_t grey);
    // The text's extent; 0 x 0 and false when GDI cannot measure it.
    bool MeasureTextWithFont(HFONT font, std::string text, int* width, int* height);

    HDC GetDeviceContext() const { return m_dc; }
    HBITMAP GetBitmap() const { return m_bitmap; }

private:
    void DropBitmap();

    HDC m_dc;
    // The bitmap the device context came with, selected back before ours is deleted: GDI refuses to delete a
    // bitmap that is still selected.
    HGDIOBJ m_original = nullptr;
    HBITMAP m_bitmap = nullptr;
    int m_resolution = 100;
    int m_width = 0;
    int m_height = 0;
};

} // namespace Solvaren
