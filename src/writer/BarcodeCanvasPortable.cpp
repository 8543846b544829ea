/*
 * Draws into a bitonal image held in memory and exports copies of it. Each access first makes sure
 * that there is an image, so a canvas whose image could not be created has size 0 and ignores
 * drawing.
 */
#include "writer/BarcodeCanvasPortable.h"

#include "core/ImageFactory.h"

#include <new>

namespace Solvaren {

BarcodeCanvasPortable::BarcodeCanvasPortable() {
    SetSize(600, 600);
}

int BarcodeCanvasPortable::GetWidth() const {
    return m_image && !m_image->IsEmpty() ? m_image->Width() : 0;
}

int BarcodeCanvasPortable::GetHeight() const {
    return m_image && !m_image->IsEmpty() ? m_image->Height() : 0;
}

void BarcodeCanvasPortable::SetSize(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    // The old image is released first, so the two never exist together; it is lost even when the
    // new one cannot be made.
    m_image.reset();
    // Null for a size no DIB takes; lack of memory is thrown and fails the write.
    m_image = ImageFactory::CreateBlankBitonal(height, width, true);
}

// Without an image both sizes are 0 and this is false everywhere, so GetPixel and SetPixel need no
// null check.
bool BarcodeCanvasPortable::Inside(int x, int y) const {
    return x >= 0 && y >= 0 && x < GetWidth() && y < GetHeight();
}

int BarcodeCanvasPortable::GetPixel(int x, int y) const {
    return Inside(x, y) ? m_image->GetPixel(x, y) : 255;
}

int BarcodeCanvasPortable::SetPixel(int x, int y, int value) {
    if (Inside(x, y)) {
        m_image->SetPixel(x, y, static_cast<uint8_t>(value & 0xFF));
    }
    return 1;
}

int BarcodeCanvasPortable::DrawLine(int x0, int y0, int x1, int y1, int value) {
    return DrawLineByPixels(x0, y0, x1, y1, value);
}

int BarcodeCanvasPortable::FillRectangle(int x, int y, int width, int height, int value) {
    if (m_image) {
        m_image->FillRect(x, y, width, height, static_cast<uint8_t>(value & 0xFF));
    }
    return 1;
}

DibBuffer BarcodeCanvasPortable::ExportImage() const {
    if (!m_image || m_image->IsEmpty()) {
        return nullptr;
    }
    DibBuffer copy = m_image->GetDibCopy();
    // An image exists at this point, so a null copy is reported as lack of memory, not as an empty
    // canvas.
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

} // namespace Solvaren
