/*
 * Converts a GDI bitmap into a packed DIB, with header, colour table and rows back to back in one
 * global block. DdbToPackedDib checks the bitmap, writes the header and allocates room for header
 * and table. FillBlock then learns the image size from GDI, grows the block and has the rows
 * written behind the table. Growing may move the block or change its handle, so pointers into it
 * hold only between a lock and its unlock.
 */
#include "platform/windows/DibConversion.h"

#include "core/Dib.h"
#include "core/PackedDib.h"

#include <cstdint>
#include <cstring>

namespace {

// EngineHeader copies one header type onto the other byte for byte, which needs equal sizes.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(DibInfoHeader));

DibInfoHeader EngineHeader(const BITMAPINFOHEADER& header) {
    DibInfoHeader copy;
    std::memcpy(&copy, &header, sizeof copy);
    return copy;
}

// Rounds up to a depth a DIB can have: 5 bits become 8. Anything above 16 becomes 24, so a 32-bit
// bitmap loses its fourth byte per pixel.
WORD DibBitCount(DWORD bits) {
    if (bits <= 1) {
        return 1;
    }
    if (bits <= 4) {
        return 4;
    }
    if (bits <= 8) {
        return 8;
    }
    return bits <= 16 ? 16 : 24;
}

// The screen's device context with the stock palette realised in the background, for GetDIBits.
class ScreenContext {
public:
    ScreenContext() : m_dc(GetDC(nullptr)) {
        if (m_dc != nullptr) {
            m_previous = SelectPalette(m_dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
            RealizePalette(m_dc);
        }
    }
    ScreenContext(const ScreenContext&) = delete;
    ScreenContext& operator=(const ScreenContext&) = delete;
    ~ScreenContext() {
        // The old palette goes back before the release, since the context belongs to the screen
        // and is only borrowed.
        if (m_dc != nullptr) {
            if (m_previous != nullptr) {
                SelectPalette(m_dc, m_previous, TRUE);
                RealizePalette(m_dc);
            }
            ReleaseDC(nullptr, m_dc);
        }
    }
    HDC Get() const { return m_dc; }

private:
    HDC m_dc;
    HPALETTE m_previous = nullptr;
};

// Fills the block's colour table and rows from the bitmap; false when GDI or memory fails.
bool FillBlock(HGLOBAL* block, HBITMAP bitmap, HDC screen, UINT rows) {
    auto* info = static_cast<BITMAPINFOHEADER*>(GlobalLock(*block));
    if (info == nullptr) {
        return false;
    }
    // Without a bits buffer GetDIBits completes the header and writes the colour table.
    GetDIBits(screen, bitmap, 0, rows, nullptr, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS);
    if (info->biSizeImage == 0) {
        // Rows are padded to four bytes. At 1 bit and width 600, (600 + 31) >> 3 is 78, and
        // clearing the low two bits gives 76. The 64-bit arithmetic lets the next test catch a
        // size that biSizeImage cannot hold.
        const uint64_t stride = ((uint64_t{info->biBitCount} * static_cast<uint32_t>(info->biWidth) + 31) >> 3) & ~3ull;
        const uint64_t size = stride * rows;
        if (size > 0xFFFFFFFFull) {
            GlobalUnlock(*block);
            return false;
        }
        info->biSizeImage = static_cast<DWORD>(size);
    }
    // Counted again from the header GDI has just completed, because this value also places the
    // rows.
    const DWORD table = DibGetColorTableSize(info);
    const uint64_t total = uint64_t{sizeof(BITMAPINFOHEADER)} + table + info->biSizeImage;
    GlobalUnlock(*block);
    // Matters where SIZE_T is 32 bits wide: the cast below would otherwise shorten the total.
    if (total > SIZE_MAX) {
        return false;
    }
    // On failure the old block stays valid and *block still names it, so the caller can free it.
    HGLOBAL grown = GlobalReAlloc(*block, static_cast<SIZE_T>(total), GMEM_MOVEABLE);
    if (grown == nullptr) {
        return false;
    }
    *block = grown;
    info = static_cast<BITMAPINFOHEADER*>(GlobalLock(*block));
    if (info == nullptr) {
        return false;
    }
    unsigned char* bits = reinterpret_cast<unsigned char*>(info) + sizeof(BITMAPINFOHEADER) + table;
    const bool copied =
        GetDIBits(screen, bitmap, 0, rows, bits, reinterpret_cast<BITMAPINFO*>(info), DIB_RGB_COLORS) != 0;
    if (copied && info->biClrUsed == 0) {
        info->biClrUsed = DibGetColorCount(EngineHeader(*info));
    }
    GlobalUnlock(*block);
    return copied;
}

} // namespace

HGLOBAL DdbToPackedDib(HBITMAP bitmap) {
    BITMAP record{};
    // The type is tested first because GetObjectW fills a different structure for other kinds of
    // handle.
    if (bitmap == nullptr || GetObjectType(bitmap) != OBJ_BITMAP || GetObjectW(bitmap, sizeof record, &record) == 0 ||
        record.bmWidth <= 0 || record.bmHeight <= 0) {
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = record.bmWidth;
    header.biHeight = record.bmHeight;
    header.biPlanes = 1;
    header.biBitCount = DibBitCount(DWORD{record.bmPlanes} * record.bmBitsPixel);
    header.biCompression = BI_RGB;

    const ScreenContext screen;
    // Room for header and colour table only; the rows are added once their size is known.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof header + DibGetColorTableSize(&header));
    if (block == nullptr) {
        return nullptr;
    }
    void* data = GlobalLock(block);
    if (data != nullptr) {
        std::memcpy(data, &header, sizeof header);
        GlobalUnlock(block);
    }
    // The handle is passed by address, so GlobalFree below gets the current block even if it was
    // reallocated before the failure.
    if (data == nullptr || !FillBlock(&block, bitmap, screen.Get(), static_cast<UINT>(record.bmHeight))) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

DWORD DibGetColorTableSize(const BITMAPINFOHEADER* header) {
    if (header == nullptr) {
        return 0;
    }
    DibInfoHeader counted{};
    // Both header kinds begin with their size, so this field can be read before the kind is known.
    if (header->biSize == sizeof(BITMAPCOREHEADER)) {
        // Three-byte entries, as many as the depth can index.
        counted.biBitCount = reinterpret_cast<const BITMAPCOREHEADER*>(header)->bcBitCount;
        return 3 * DibGetColorCount(counted);
    }
    // Copies a full 40-byte header, so a header that is not the core kind must have at least that
    // many readable bytes.
    counted = EngineHeader(*header);
    // Only the low 16 bits of the colour count are used: 0x10002 is taken as 2.
    counted.biClrUsed &= 0xFFFF;
    return 4 * DibGetColorCount(counted);
}
