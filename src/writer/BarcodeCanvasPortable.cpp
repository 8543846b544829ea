#include "writer/BarcodeCanvasPortable.h"

#include "core/Status.h"

#include <cstring>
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
    m_image.reset();
    // Made here rather than by the image factory, which answers null alike for a size no DIB takes and for
    // lack of memory: only the first may leave the canvas without an image, the second fails the write.
    static constexpr RgbQuad kPalette[2] = {{0, 0, 0, 0}, {255, 255, 255, 255}};
    auto image = std::make_unique<ImageBitonal>();
    const int status = image->CreateFromPixels(height, width, DibStride(1, width), 1, 1, nullptr, 2, kPalette);
    if (status == kStatusOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != kStatusOk) {
        return;
    }
    std::memset(image->Pixels(), 0x00, static_cast<std::size_t>(image->Stride()) * static_cast<std::size_t>(height));
    m_image = std::move(image);
}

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
    if (!copy) {
        throw std::bad_alloc();
    }
    return copy;
}

} // namespace Solvaren
