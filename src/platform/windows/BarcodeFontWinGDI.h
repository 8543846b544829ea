#pragma once

#include "platform/windows/GdiWindows.h"
#include "writer/BarcodeFont.h"

#include <string>

namespace Solvaren {

// The writer's font as a GDI font handle, drawn and measured through a BarcodeCanvasWinGDI; on any other
// canvas it draws nothing and measures 0 x 0. Owns its handle. Used by one thread at a time.
class BarcodeFontWinGDI final : public BarcodeFont {
public:
    // Takes ownership of the handle.
    explicit BarcodeFontWinGDI(HFONT font);
    // A font of the default font's style with another face and height (logical units).
    BarcodeFontWinGDI(const std::wstring& face, int height);
    ~BarcodeFontWinGDI() override;
    BarcodeFontWinGDI(const BarcodeFontWinGDI&) = delete;
    BarcodeFontWinGDI& operator=(const BarcodeFontWinGDI&) = delete;

    std::string GetFontName() const override;
    // The font's height in logical units, as GDI keeps it; 0 when the handle is no font.
    int GetSize() const override;
    void DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t grey) override;
    void MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) override;

    HFONT GetHandle() const { return m_font; }
    void ReleaseFont();

private:
    HFONT m_font;
};

// The library's default font, 16-unit Arial, made when the library is loaded and kept until the process ends.
HFONT DefaultGdiFont();

} // namespace Solvaren
