#include "writer/BarcodeFontPortable.h"

#include "writer/BarcodeCanvas.h"
#include "writer_font/DejaVuSans.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ft2build.h>
#include <memory>
#include <new>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_MODULE_H

namespace Solvaren {

// The library and face of one font, closed in reverse order of opening. The library takes its memory through
// the handles. FreeType does not stand every failed allocation: in places it goes on without what it could not
// have (a module left out at start, a hinter skipped), and a glyph load that cannot have its bytecode context
// crashes. So a failed allocation is noted and served from a small reserve, FreeType's call ends normally, and
// Checked turns the note into std::bad_alloc right after it.
struct FreeTypeHandles {
    FT_MemoryRec_ memory{};
    bool outOfMemory = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    FreeTypeHandles() : m_reserve(std::make_unique_for_overwrite<unsigned char[]>(kReserveBytes)) {
        memory.user = this;
        memory.alloc = &Allocate;
        memory.free = &Release;
        memory.realloc = &Reallocate;
    }
    FreeTypeHandles(const FreeTypeHandles&) = delete;
    FreeTypeHandles& operator=(const FreeTypeHandles&) = delete;
    ~FreeTypeHandles() { Close(); }

    void Close() noexcept {
        if (face) {
            FT_Done_Face(face);
            face = nullptr;
        }
        if (library) {
            // Made by FT_New_Library: the memory record is ours, not FreeType's to free.
            FT_Done_Library(library);
            library = nullptr;
        }
    }

    // The call's error, thrown as std::bad_alloc when memory ran out during it, reported or not.
    FT_Error Checked(FT_Error error) {
        if (outOfMemory || FT_ERROR_BASE(error) == FT_Err_Out_Of_Memory) {
            throw std::bad_alloc();
        }
        return error;
    }

private:
    // Enough for the allocations of one glyph load; what is taken from it is never given back.
    static constexpr std::size_t kReserveBytes = 64 * 1024;

    static FreeTypeHandles& Of(FT_Memory memory) { return *static_cast<FreeTypeHandles*>(memory->user); }

    bool InReserve(const void* block) const {
        const auto* byte = static_cast<const unsigned char*>(block);
        return byte >= m_reserve.get() && byte < m_reserve.get() + kReserveBytes;
    }

    void* FromReserve(std::size_t size) {
        outOfMemory = true;
        const std::size_t aligned = (size + 15) / 16 * 16;
        if (aligned < size || aligned > kReserveBytes - m_reserveUsed) {
            return nullptr;
        }
        void* block = m_reserve.get() + m_reserveUsed;
        m_reserveUsed += aligned;
        return block;
    }

    static void* Allocate(FT_Memory memory, long size) {
        if (size <= 0) {
            return nullptr;
        }
        void* block = std::malloc(static_cast<std::size_t>(size));
        return block != nullptr ? block : Of(memory).FromReserve(static_cast<std::size_t>(size));
    }

    static void Release(FT_Memory memory, void* block) {
        if (!Of(memory).InReserve(block)) {
            std::free(block);
        }
    }

    static void* Reallocate(FT_Memory memory, long oldSize, long size, void* block) {
        FreeTypeHandles& self = Of(memory);
        if (size <= 0) {
            Release(memory, block);
            return nullptr;
        }
        if (!self.InReserve(block)) {
            if (void* grown = std::realloc(block, static_cast<std::size_t>(size))) {
                return grown;
            }
        }
        // Moved: from the reserve, or into it when the heap has no room.
        void* moved = self.InReserve(block) ? Allocate(memory, size) : self.FromReserve(static_cast<std::size_t>(size));
        if (moved == nullptr) {
            return nullptr;
        }
        if (block != nullptr) {
            std::memcpy(moved, block, static_cast<std::size_t>(std::min(oldSize, size)));
            Release(memory, block);
        }
        return moved;
    }

    std::unique_ptr<unsigned char[]> m_reserve;
    std::size_t m_reserveUsed = 0;
};

namespace {

// A converted glyph bitmap, released on every path.
struct ConvertedBitmap {
    FT_Library library;
    FT_Bitmap bitmap;

    explicit ConvertedBitmap(FT_Library owner) : library(owner) { FT_Bitmap_Init(&bitmap); }
    ConvertedBitmap(const ConvertedBitmap&) = delete;
    ConvertedBitmap& operator=(const ConvertedBitmap&) = delete;
    ~ConvertedBitmap() { FT_Bitmap_Done(library, &bitmap); }
};

// The slot's glyph for a character code, rendered in monochrome; null without a glyph or when it does not render
// (its bitmap would not be the glyph's).
FT_GlyphSlot RenderGlyph(FreeTypeHandles* handles, long code) {
    if (!handles || !handles->face || code < 0) {
        return nullptr;
    }
    const FT_Face face = handles->face;
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (index == 0 || handles->Checked(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) != 0) {
        return nullptr;
    }
    if (handles->Checked(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) != 0) {
        return nullptr;
    }
    return face->glyph;
}

// Writes the whole glyph box with its top-left bearing from (x, y) on the baseline: ink where the glyph has
// a pixel, background elsewhere. Positions are taken in 64 bits, since a pen far outside the canvas may lie
// near the int limits.
void DrawGlyph(FreeTypeHandles& handles, FT_GlyphSlot slot, int64_t x, int64_t y, BarcodeCanvas& canvas) {
    ConvertedBitmap target(handles.library);
    if (handles.Checked(FT_Bitmap_Convert(handles.library, &slot->bitmap, &target.bitmap, 1)) != 0 ||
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
        // FT_Init_FreeType's steps, on memory that notes a failure: adding the default modules drops one it has
        // no memory for without a word. What was made is kept before the check, so that Close still ends it.
        FT_Library library = nullptr;
        const FT_Error error = FT_New_Library(&m_handles->memory, &library);
        m_handles->library = library;
        if (m_handles->Checked(error) != 0) {
            return 0;
        }
        FT_Add_Default_Modules(library);
        FT_Set_Default_Properties(library);
        m_handles->Checked(0);
    }
    if (m_handles->face) {
        return 0;
    }
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Memory_Face(m_handles->library, Fonts::kDejaVuSans,
                                              static_cast<FT_Long>(Fonts::kDejaVuSansSize), 0, &face);
    m_handles->face = face;
    if (m_handles->Checked(error) != 0) {
        return 0;
    }
    m_resolution = -1;
    return 1;
}

int BarcodeFontPortable::SetResolution(int dpi) {
    if (!m_handles || !m_handles->face) {
        return 0;
    }
    if (m_handles->Checked(FT_Set_Char_Size(m_handles->face, 0, static_cast<FT_F26Dot6>(m_size) * 64,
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
    const FT_GlyphSlot slot = RenderGlyph(m_handles.get(), 'E');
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
        const FT_GlyphSlot slot = RenderGlyph(m_handles.get(), static_cast<signed char>(byte));
        if (!slot) {
            continue;
        }
        DrawGlyph(*m_handles, slot, pen, baseline, *canvas);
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
        if (const FT_GlyphSlot slot = RenderGlyph(m_handles.get(), static_cast<signed char>(byte))) {
            sum += slot->advance.x >> 6;
        }
    }
    *width = static_cast<int>(sum > INT_MAX ? INT_MAX : sum);
}

} // namespace Solvaren
