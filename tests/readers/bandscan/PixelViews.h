#pragma once

#include "core/BitmapView.h"
#include "readers/bandscan/IntenseDefault.h"
#include "support/BitmapGrid.h"

#include <algorithm>
#include <random>

namespace dravel::Test {

// A 1-bit view that only answers intensities, so a reader over it reads every line pixel by pixel.
class PixelByPixel final : public BarImageable {
public:
    explicit PixelByPixel(const tagBITMAP& image) : view(image) {}
    int Width() const override { return view.Width(); }
    int Height() const override { return view.Height(); }
    int Intensity(int x, int y) const override { return view.Intensity(x, y); }
    int IntensityForThreshold(int x, int y, int threshold) const override {
        return view.IntensityForThreshold(x, y, threshold);
    }
    void ReadColumn(int x, int* out) const override { view.ReadColumn(x, out); }
    void ReadRow(int y, int* out) const override { view.ReadRow(y, out); }

private:
    IntenseDefault view;
};

// Seeded noise with a few solid blocks, so that runs also cross whole words; the row padding is noise too.
inline OwnedBitmap NoiseWithBlocks(int width, int height, bool inkIsZero, std::mt19937& random) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(width, height, false, inkIsZero);
    for (auto& byte : image.bits) {
        byte = static_cast<uint8_t>(random());
    }
    for (int block = 0; block < 3; ++block) {
        const int left = static_cast<int>(random() % static_cast<unsigned>(width));
        const int top = static_cast<int>(random() % static_cast<unsigned>(height));
        const int right = std::min(width - 1, left + static_cast<int>(random() % 150U));
        const int bottom = std::min(height - 1, top + static_cast<int>(random() % 150U));
        Solvaren::Test::FillInk(image.view, left, top, right, bottom, block % 2 == 0);
    }
    return image;
}

} // namespace dravel::Test
