#pragma once

#include "readers/bandscan/BarImageable.h"

#include <memory>

namespace dravel {

// An intensity view over a rendered 1-bit image; the bitmap is the caller's and must outlive the view.
class IntenseRenderedAbstract : public IntenseAbstract {
protected:
    explicit IntenseRenderedAbstract(const tagBITMAP* bitmap);
    ~IntenseRenderedAbstract() = default;
};

// Ink dark (0), background and everything outside the image light (255); the threshold is disregarded.
class IntenseRenderedGeneric final : public IntenseRenderedAbstract {
public:
    explicit IntenseRenderedGeneric(const tagBITMAP* bitmap);
    int Intensity(int x, int y) const override;
};

std::unique_ptr<IntenseRenderedGeneric> NewIntenseRenderedGeneric(const tagBITMAP* bitmap);

} // namespace dravel
