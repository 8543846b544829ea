#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace Solvaren {

// DdaWalk's steps, with the same double arithmetic on the minor axis, for walks that begin inside the image and
// stop at the first position outside it: their coordinates stay within one pixel of the image, where DdaWalk's
// saturating conversions are plain ones, and IsInk reads a position already known to lie inside without testing
// it again. Holds a reference to the image; one walk, one thread.
class PDF417InImageWalk {
public:
    PDF417InImageWalk(const tagBITMAP& image, IntPoint start, const IntPoint& direction) noexcept
        : m_image(image), m_position(start) {
        const int64_t dx = direction.x;
        const int64_t dy = direction.y;
        m_xMajor = std::llabs(dx) >= std::llabs(dy);
        const int64_t major = m_xMajor ? dx : dy;
        const int64_t minor = m_xMajor ? dy : dx;
        m_majorStep = major < 0 ? -1 : 1;
        m_minorStep = major != 0 ? static_cast<double>(minor) / static_cast<double>(std::llabs(major)) : 0.0;
        m_major = m_xMajor ? start.x : start.y;
        m_minor = (m_xMajor ? start.y : start.x) + 0.5;
        m_inkWhenSet = (image.bmType & kBitmapPolarity) == 0;
    }

    const IntPoint& Position() const noexcept { return m_position; }

    void Step() noexcept {
        m_major += m_majorStep;
        m_minor += m_minorStep;
        const int minor = static_cast<int>(m_minor);
        m_position = m_xMajor ? IntPoint(m_major, minor) : IntPoint(minor, m_major);
    }

    // Only for a position inside the image.
    bool IsInk() const noexcept {
        const uint8_t byte =
            m_image.bmBits[m_position.y * static_cast<std::ptrdiff_t>(m_image.bmWidthBytes) + (m_position.x >> 3)];
        return ((byte & (0x80 >> (m_position.x & 7))) != 0) == m_inkWhenSet;
    }

private:
    const tagBITMAP& m_image;
    IntPoint m_position;
    bool m_xMajor = true;
    bool m_inkWhenSet = true;
    int m_major = 0;
    int m_majorStep = 1;
    double m_minor = 0;
    double m_minorStep = 0;
};

} // namespace Solvaren
