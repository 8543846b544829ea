#pragma once

#include "writer/BarcodeFont.h"

#include <memory>
#include <string>

namespace Solvaren {

struct FreeTypeHandles;

// The font rendered with FreeType from the TrueType face built into the library (DejaVu Sans). Each font opens
// its own FreeType library, so fonts on different threads share nothing; one font serves one thread at a time.
// Glyph sizes follow the resolution of the last canvas drawn on or measured for. Where FreeType runs out of
// memory (construction included) the operation throws std::bad_alloc.
class BarcodeFontPortable final : public BarcodeFont {
public:
    explicit BarcodeFontPortable(int points);
    ~BarcodeFontPortable() override;
    BarcodeFontPortable(const BarcodeFontPortable&) = delete;
    BarcodeFontPortable& operator=(const BarcodeFontPortable&) = delete;

    std::string GetFontName() const override;
    int GetSize() const override { return m_size; }
    // Draws ink (0) whatever grey is given; bytes 0x80 to 0xFF draw nothing and do not advance.
    void DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t grey) override;
    void MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) override;

    // 1 when the face opened (or was opened before this call failed to reopen it), else 0.
    int LoadFace();
    // Sizes the glyphs for dpi; 1, or 0 when FreeType refuses (the old size stays).
    int SetResolution(int dpi);
    bool IsLoaded() const;
    int ReleaseFace();

private:
    // The cap height in pixels: the top of the rendered 'E', 0 without a glyph.
    int GetTextHeight();
    void FollowResolution(const BarcodeCanvas& canvas);

    std::string m_name;
    int m_size;
    int m_resolution = -1;
    std::unique_ptr<FreeTypeHandles> m_handles;
};

} // namespace Solvaren
