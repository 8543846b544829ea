#pragma once

#include "readers/bandscan/BarImageable.h"

namespace dravel {

// The image as it is: ink dark (0), background light (255). The image's polarity decides what is ink.
class IntenseDefault final : public IntenseAbstract {
public:
    explicit IntenseDefault(const tagBITMAP& image);
    int Intensity(int x, int y) const override;
    BitonalSource Bitonal() const override { return {&bitmap, false}; }

private:
    const tagBITMAP& bitmap;
};

} // namespace dravel
