#pragma once

#include "core/BitmapView.h"
#include "core/BitmapWalk.h"
#include "core/IntPoint.h"

#include <cstddef>
#include <cstdint>

namespace Solvaren {

// DdaWalk's steps for walks that begin inside the image and stop at the first position outside it: their
// coordinates stay within one pixel of the image, where plain conversions give what DdaWalk::Current gives, and
// IsInk reads a position already known to lie inside without testing it again. Holds a reference to the image;
// one walk, one thread.
class PDF417InImageWalk {
public:
    PDF417InImageWalk(const tagBITMAP& image, IntPoint start, const IntPoint& direction) noexcept
        : m_image(image), m_walk(start, direction), m_position(m_walk.CurrentInRange()),
          m_inkWhenSet((image.bmType & kBitmapPolarity) == 0) {}

    const IntPoint& Position() const noexcept { return m_position; }

    void Step() noexcept {
        m_walk.Step();
        m_position = m_walk.CurrentInRange();
    }

    // Only for a position inside the image.
    bool IsInk() const noexcept {
        const uint8_t byte =
            m_image.bmBits[m_position.y * static_cast<std::ptrdiff_t>(m_image.bmWidthBytes) + (m_position.x >> 3)];
        return ((byte & (0x80 >> (m_position.x & 7))) != 0) == m_inkWhenSet;
    }

private:
    const tagBITMAP& m_image;
    DdaWalk m_walk;
    IntPoint m_position;
    bool m_inkWhenSet;
};

} // namespace Solvaren
