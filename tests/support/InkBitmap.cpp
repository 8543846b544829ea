/*
 * Builds 1-bit images in memory and hands them to readers as tagBITMAP views. The constructor lays
 * out background rows, SetInk changes single pixels by the polarity kept in the view, and FromText
 * uses both to draw from strings. For zint symbols, one function loads the image and another wraps
 * its pixels in a view.
 */
#include "support/InkBitmap.h"

#include "support/ZintRunner.h"

#include <stdexcept>

namespace Solvaren::Test {

InkBitmap::InkBitmap(int width, int height, bool polarity) {
    // Bytes per row, rounded up to a multiple of 4: a width of 33 needs 5 bytes and gets (5 + 3) /
    // 4 * 4 = 8.
    const int widthBytes = ((width + 7) / 8 + 3) / 4 * 4;
    // All background: set bits under the polarity, clear bits without it.
    m_bits.assign(static_cast<std::size_t>(widthBytes) * static_cast<std::size_t>(height), polarity ? 0xFF : 0x00);
    m_view = tagBITMAP{polarity ? kBitmapPolarity : 0, width, height, widthBytes, 1, 1, m_bits.data()};
}

InkBitmap::InkBitmap(InkBitmap&& other) noexcept : m_bits(std::move(other.m_bits)), m_view(other.m_view) {
    // The copied view has to point at the rows this object now owns.
    m_view.bmBits = m_bits.data();
}

InkBitmap InkBitmap::FromText(const std::vector<std::string>& rows, bool polarity) {
    // The first row sets the width: longer rows are cut there, shorter ones leave background on
    // the right.
    const int width = rows.empty() ? 0 : static_cast<int>(rows.front().size());
    InkBitmap bitmap(width, static_cast<int>(rows.size()), polarity);
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < width && x < static_cast<int>(rows[static_cast<std::size_t>(y)].size()); ++x) {
            bitmap.SetInk(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
        }
    }
    return bitmap;
}

void InkBitmap::SetInk(int x, int y, bool ink) {
    uint8_t& byte = m_bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_view.bmWidthBytes) +
                           static_cast<std::size_t>(x / 8)];
    // The leftmost pixel is the high bit: x = 10 falls in byte 1 of the row, with mask 0x80 >> 2 =
    // 0x20.
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    // With the polarity, ink is a clear bit; without it, a set one.
    const bool set = ink != ((m_view.bmType & kBitmapPolarity) != 0);
    byte = static_cast<uint8_t>(set ? byte | bit : byte & ~bit);
}

ImageBitonal ZintImage(const std::vector<std::string>& args, const std::string& name) {
    const std::vector<uint8_t> dib = ZintDib(args, name);
    ImageBitonal image;
    if (image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()) != 0) {
        throw std::runtime_error("zint image " + name + " did not load");
    }
    return image;
}

tagBITMAP ViewOf(ImageBitonal& image, bool polarity) {
    // The view borrows the image's pixels, so the image must outlive it.
    return tagBITMAP{
        polarity ? kBitmapPolarity : 0, image.Width(), image.Height(), image.Stride(), 1, 1, image.Pixels()};
}

} // namespace Solvaren::Test
