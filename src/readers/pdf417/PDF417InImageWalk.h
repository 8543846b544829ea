#pragma once

#include "core/BitmapView.h"
#include "core/BitmapWalk.h"
#include "core/IntPoint.h"

namespace Solvaren {

// DdaWalk's steps for walks that begin inside the image and stop at the first position outside it: their
// coordinates stay within one pixel of the image, where plain conversions give what DdaWalk::Current gives, and
// IsInk reads a position already known to lie inside without testing it again. Points into the image's rows;
// one walk, one thread.
class PDF417InImageWalk {
public:
    PDF417InImageWalk(const tagBITMAP& image, IntPoint start, const IntPoint& direction) noexcept
        : m_walk(start, direction), m_position(m_walk.CurrentInRange()), m_ink(image) {}

    const IntPoint& Position() const noexcept { return m_position; }

    void Step() noexcept {
        m_walk.Step();
        m_position = m_walk.CurrentInRange();
    }

    // Only for a position inside the image.
    bool IsInk() const noexcept { return m_ink(m_position); }

private:
    DdaWalk m_walk;
    IntPoint m_position;
    UncheckedInk m_ink;
};

} // namespace Solvaren
