#pragma once

#include "core/BitmapView.h"
#include "core/ImageBitonal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvaren::Test {

// A 1-bit view over rows of its own, for images drawn by hand or by a seeded generator. Rows are padded to 4
// bytes; the view's polarity decides which bit value is ink.
class InkBitmap {
public:
    InkBitmap(int width, int height, bool polarity);
    // '#' is ink, anything else background.
    static InkBitmap FromText(const std::vector<std::string>& rows, bool polarity = true);

    void SetInk(int x, int y, bool ink);
    bool IsInk(int x, int y) const { return BitmapIsInk(m_view, x, y); }
    // Raw access to the row bytes, padding included.
    std::vector<uint8_t>& Bits() { return m_bits; }
    const tagBITMAP& View() const { return m_view; }
    int Width() const { return m_view.bmWidth; }
    int Height() const { return m_view.bmHeight; }

    InkBitmap(const InkBitmap&) = delete;
    InkBitmap& operator=(const InkBitmap&) = delete;
    InkBitmap(InkBitmap&& other) noexcept;
    InkBitmap& operator=(InkBitmap&&) = delete;

private:
    std::vector<uint8_t> m_bits;
    tagBITMAP m_view{};
};

// A zint symbol as a bitonal image: zint's arguments, the fixture name.
ImageBitonal ZintImage(const std::vector<std::string>& args, const std::string& name);

// The view through which readers see the image: with the polarity set, the dark bars of a zint symbol are ink;
// with it clear (ink colour 2), the light ones.
tagBITMAP ViewOf(ImageBitonal& image, bool polarity);

} // namespace Solvaren::Test
