/*
 * Draws bars and text on a one-bit GDI bitmap that stays selected in a memory device context, and
 * exports the picture as a packed DIB. SetSize swaps in a new bitmap, and later drawing calls
 * reach it through the shared context. ExportImage takes the bitmap out only for the conversion,
 * and text calls select their font only for the call, both through a scope guard that puts the
 * previous object back. The destructor drops the bitmap before it deletes the context.
 */
#include "platform/windows/BarcodeCanvasWinGDI.h"

#include "platform/windows/DibConversion.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Solvaren {

namespace {

COLORREF GreyColour(int value) {
    // The level is copied into red, green and blue: 0x80 becomes 0x808080. Only the low eight bits
    // count, so 256 gives black.
    return static_cast<COLORREF>(value & 0xFF) * 0x010101u;
}

int TextLength(const std::string& text) {
    // GDI takes the count as an int; a longer text is cut instead of wrapping to a negative count.
    return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

// Selects a GDI object into a device context for one scope.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    ~Selection() {
        // SelectObject reports failure as null or HGDI_ERROR; then nothing was replaced and there
        // is nothing to put back.
        if (m_previous != nullptr && m_previous != HGDI_ERROR) {
            SelectObject(m_dc, m_previous);
        }
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

} // namespace

BarcodeCanvasWinGDI::BarcodeCanvasWinGDI() : m_dc(CreateCompatibleDC(nullptr)) {
    if (m_dc != nullptr) {
        // Must be read before SetSize selects a bitmap of ours, because afterwards this call would
        // return that one.
        m_original = GetCurrentObject(m_dc, OBJ_BITMAP);
    }
    SetSize(600, 600);
}

BarcodeCanvasWinGDI::~BarcodeCanvasWinGDI() {
    DropBitmap();
    if (m_dc != nullptr) {
        DeleteDC(m_dc);
    }
}

void BarcodeCanvasWinGDI::DropBitmap() {
    if (m_dc != nullptr && m_original != nullptr) {
        SelectObject(m_dc, m_original);
    }
    if (m_bitmap != nullptr) {
        DeleteObject(m_bitmap);
        m_bitmap = nullptr;
    }
    m_width = 0;
    m_height = 0;
}

void BarcodeCanvasWinGDI::SetSize(int width, int height) {
    // A size that is not positive is ignored and the current bitmap stays, unlike a failed
    // creation, which leaves the canvas without one.
    if (width <= 0 || height <= 0) {
        return;
    }
    HBITMAP bitmap = CreateBitmap(width, height, 1, 1, nullptr);
    if (bitmap == nullptr || m_dc == nullptr || SelectObject(m_dc, bitmap) == nullptr) {
        // No canvas of the old size is left behind to be taken for the new one.
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        DropBitmap();
        return;
    }
    // The new bitmap is selected now, so the old one can go.
    if (m_bitmap != nullptr) {
        DeleteObject(m_bitmap);
    }
    m_bitmap = bitmap;
    m_width = width;
    m_height = height;
}

int BarcodeCanvasWinGDI::GetPixel(int x, int y) const {
    const COLORREF colour = ::GetPixel(m_dc, x, y);
    // White, 0x00FFFFFF, stays 0xFFFFFF after the channels are combined. For a point outside the
    // bitmap GDI returns CLR_INVALID, which comes out as -1.
    return static_cast<int>(colour | (colour >> 8) | (colour >> 16));
}

int BarcodeCanvasWinGDI::SetPixel(int x, int y, int value) {
    ::SetPixel(m_dc, x, y, GreyColour(value));
    return 1;
}

int BarcodeCanvasWinGDI::DrawLine(int x0, int y0, int x1, int y1, int value) {
    return DrawLineByPixels(x0, y0, x1, y1, value);
}

int BarcodeCanvasWinGDI::FillRectangle(int x, int y, int width, int height, int value) {
    HBRUSH brush = CreateSolidBrush(GreyColour(value));
    if (brush == nullptr) {
        return 0;
    }
    // FillRect leaves out the right and bottom edges, so x = 2 with width 3 covers columns 2, 3
    // and 4.
    const RECT rect{x, y, x + width, y + height};
    const int filled = FillRect(m_dc, &rect, brush) != 0 ? 1 : 0;
    DeleteObject(brush);
    return filled;
}

DibBuffer BarcodeCanvasWinGDI::ExportImage() const {
    if (m_bitmap == nullptr || m_dc == nullptr) {
        return nullptr;
    }
    // GetDIBits wants a bitmap that no device context holds.
    HGLOBAL block;
    {
        // Ends with the inner scope, which selects our bitmap again so that drawing can go on
        // after an export.
        const Selection original(m_dc, m_original);
        block = DdbToPackedDib(m_bitmap);
    }
    if (block == nullptr) {
        return nullptr;
    }
    DibBuffer copy;
    // If the lock or the allocation fails, copy stays null; the global block is freed on either
    // path.
    if (const void* data = GlobalLock(block); data != nullptr) {
        const SIZE_T size = GlobalSize(block);
        copy = AllocateDib(size);
        if (copy) {
            std::memcpy(copy.get(), data, size);
        }
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return copy;
}

bool BarcodeCanvasWinGDI::DrawTextWithFont(HFONT font, int x, int y, std::string text, uint8_t grey) {
    const COLORREF previousColour = SetTextColor(m_dc, GreyColour(grey));
    SetBkMode(m_dc, TRANSPARENT);
    {
        // The font leaves the context at the end of this scope, so its owner can delete it
        // afterwards. The background mode and text alignment are not restored.
        const Selection selected(m_dc, font);
        SetTextAlign(m_dc, TA_LEFT | TA_TOP);
        TextOutA(m_dc, x, y, text.data(), TextLength(text));
    }
    SetTextColor(m_dc, previousColour);
    return true;
}

bool BarcodeCanvasWinGDI::MeasureTextWithFont(HFONT font, std::string text, int* width, int* height) {
    SIZE extent{};
    bool measured;
    {
        const Selection selected(m_dc, font);
        measured = GetTextExtentPoint32A(m_dc, text.data(), TextLength(text), &extent) != 0;
    }
    if (width != nullptr) {
        *width = measured ? extent.cx : 0;
    }
    if (height != nullptr) {
        *height = measured ? extent.cy : 0;
    }
    return measured;
}

} // namespace Solvaren
