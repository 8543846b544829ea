#include "writer/BarcodeFontPortable.h"

#include "writer/BarcodeCanvas.h"
#include "writer_font/DejaVuSans.h"

#include <climits>
#include <cstdint>
#include <ft2build.h>
#include <new>
#include FT_FREETYPE_H
#include FT_BITMAP_H

namespace Solvaren {

// The library and face of one font, closed in reverse order of opening.
struct FreeTypeHandles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    FreeTypeHandles() = default;
    FreeTypeHandles(const FreeTypeHandles&) = delete;
    FreeTypeHandles& operator=(const FreeTypeHandles&) = delete;
    ~FreeTypeHandles() { Close(); }

    void Close() noexcept {
        if (face) {
            FT_Done_Face(face);
            face = nullptr;
        }
        if (library) {
            FT_Done_FreeType(library);
            library = nullptr;
        }
    }
};

namespace {

// FreeType reports a failed allocation as an error code; the write then fails for lack of memory rather than
// going on without the text.
FT_Error ThrowIfOutOfMemory(FT_Error error) {
    if (FT_ERROR_BASE(error) == FT_Err_Out_Of_Memory) {
        throw std::bad_alloc();
    }
    return error;
}

// A converted glyph bitmap, released on every path.
struct ConvertedBitmap {
    FT_Library library;
    FT_Bitmap bitmap;

    explicit ConvertedBitmap(FT_Library owner) : library(owner) { FT_Bitmap_Init(&bitmap); }
    ConvertedBitmap(const ConvertedBitmap&) = delete;
    ConvertedBitmap& operator=(const ConvertedBitmap&) = delete;
    ~ConvertedBitmap() { FT_Bitmap_Done(library, &bitmap); }
};

// The slot's glyph for a character code, rendered in monochrome; null without a glyph.
FT_GlyphSlot RenderGlyph(FT_Face face, long code) {
    if (!face || code < 0) {
        return nullptr;
    }
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0 || ThrowIfOutOfMemory(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) != 0) {
        return nullptr;
    }
    ThrowIfOutOfMemory(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO));
    return face->glyph;
}

// Writes the whole glyph box with its top-left bearing from (x, y) on the baseline: ink where the glyph has
// a pixel, background elsewhere. Positions are taken in 64 bits, since a pen far outside the canvas may lie
// near the int limits.
void DrawGlyph(FT_Library library, FT_GlyphSlot slot, int64_t x, int64_t y, BarcodeCanvas& canvas) {
    ConvertedBitmap target(library);
    if (ThrowIfOutOfMemory(FT_Bitmap_Convert(library, &slot->bitmap, &target.bitmap, 1)) != 0 ||
        !target.bitmap.buffer) {
        return;
    }
    const FT_Bitmap& bitmap = target.bitmap;
    const int64_t pitch = bitmap.pitch;
    const int64_t rows = bitmap.rows;
    for (int64_t r = 0; r < rows; ++r) {
        const unsigned char* line = bitmap.buffer + (pitch >= 0 ? r * pitch : (rows - 1 - r) * -pitch);
        const int64_t py = y + r - slot->bitmap_top;
        if (py < 0 || py > INT_MAX) {
            continue;
        }
        for (unsigned k = 0; k < bitmap.width; ++k) {
            const int64_t px = x + slot->bitmap_left + k;
            if (px < 0 || px > INT_MAX) {
                continue;
            }
            canvas.SetPixel(static_cast<int>(px), static_cast<int>(py), line[k] != 0 ? 0 : 255);
        }
    }
}

} // namespace

BarcodeFontPortable::BarcodeFontPortable(int points) : m_size(points), m_handles(std::make_unique<FreeTypeHandles>()) {
    LoadFace();
}

BarcodeFontPortable::~BarcodeFontPortable() {
    ReleaseFace();
}

int BarcodeFontPortable::LoadFace() {
    if (!m_handles) {
        return 0;
    }
    if (!m_handles->library) {
        FT_Library library = nullptr;
        if (ThrowIfOutOfMemory(FT_Init_FreeType(&library)) != 0) {
            return 0;
        }
        m_handles->library = library;
    }
    if (m_handles->face) {
        return 0;
    }
    FT_Face face = nullptr;
    if (ThrowIfOutOfMemory(FT_New_Memory_Face(m_handles->library, Fonts::kDejaVuSans,
                                              static_cast<FT_Long>(Fonts::kDejaVuSansSize), 0, &face)) != 0) {
        return 0;
    }
    m_handles->face = face;
    m_resolution = -1;
    return 1;
}

int BarcodeFontPortable::SetResolution(int dpi) {
    if (!m_handles || !m_handles->face) {
        return 0;
    }
    if (ThrowIfOutOfMemory(FT_Set_Char_Size(m_handles->face, 0, static_cast<FT_F26Dot6>(m_size) * 64,
                                            static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi))) != 0) {
        return 0;
    }
    m_resolution = dpi;
    return 1;
}

bool BarcodeFontPortable::IsLoaded() const {
    return m_handles && m_handles->library && m_handles->face;
}

int BarcodeFontPortable::ReleaseFace() {
    if (m_handles) {
        m_handles->Close();
    }
    return 1;
}

std::string BarcodeFontPortable::GetFontName() const {
    if (!m_handles || !m_handles->face || !m_handles->face->family_name) {
        return {};
    }
    return m_handles->face->family_name;
}

int BarcodeFontPortable::GetTextHeight() {
    const FT_GlyphSlot slot = RenderGlyph(m_handles ? m_handles->face : nullptr, 'E');
    return slot ? slot->bitmap_top : 0;
}

void BarcodeFontPortable::FollowResolution(const BarcodeCanvas& canvas) {
    if (m_resolution != canvas.GetResolution()) {
        SetResolution(canvas.GetResolution());
    }
}

void BarcodeFontPortable::DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t /*grey*/) {
    if (!canvas || !IsLoaded()) {
        return;
    }
    FollowResolution(*canvas);
    const FT_Face face = m_handles->face;
    const int64_t baseline = int64_t{y} + face->size->metrics.y_ppem;
    int64_t pen = x;
    for (const char byte : text) {
        // A byte read as a signed character: 0x80 to 0xFF give negative codes, no glyph and no advance.
        const FT_GlyphSlot slot = RenderGlyph(face, static_cast<signed char>(byte));
        if (!slot) {
            continue;
        }
        DrawGlyph(m_handles->library, slot, pen, baseline, *canvas);
        pen += slot->advance.x >> 6;
    }
}

void BarcodeFontPortable::MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) {
    if (!width || !height) {
        return;
    }
    *width = 0;
    *height = 0;
    if (!canvas || !IsLoaded()) {
        return;
    }
    FollowResolution(*canvas);
    *height = GetTextHeight();
    if (*height == 0) {
        return;
    }
    int64_t sum = 0;
    for (const char byte : text) {
        if (const FT_GlyphSlot slot = RenderGlyph(m_handles->face, static_cast<signed char>(byte))) {
            sum += slot->advance.x >> 6;
        }
    }
    *width = static_cast<int>(sum > INT_MAX ? INT_MAX : sum);
}

} // namespace Solvaren
