#pragma once

#include "readers/bandscan/BarImageable.h"

namespace dravel {

// Light and dark swapped inside the image; outside it stays light. Does not own the wrapped view.
class IntenseInverse final : public BarImageable {
public:
    explicit IntenseInverse(const BarImageable& wrapped);
    int Width() const override { return width; }
    int Height() const override { return height; }
    int Intensity(int x, int y) const override;
    int IntensityForThreshold(int x, int y, int) const override { return Intensity(x, y); }
    void ReadColumn(int x, int* out) const override;
    void ReadRow(int y, int* out) const override;
    BitonalSource Bitonal() const override;

private:
    const BarImageable& view;
    int width;
    int height;
};

} // namespace dravel
