#pragma once

struct tagBITMAP;

namespace dravel {

// The 1-bit image behind a view that shows it pixel for pixel, 0 or 255: light where a pixel is background, or
// where it is ink when inverted. Other views have no image.
struct BitonalSource {
    const tagBITMAP* image = nullptr;
    bool inverted = false;
};

// An intensity view of an image: 0 dark to 255 light. Every view answers 255 outside the image, so the
// surroundings are light in either polarity.
class BarImageable {
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int Intensity(int x, int y) const = 0;
    // The views here disregard the threshold.
    virtual int IntensityForThreshold(int x, int y, int threshold) const = 0;
    // out[y] = Intensity(x, y) for every row.
    virtual void ReadColumn(int x, int* out) const = 0;
    // out[x] = Intensity(x, y) for every column.
    virtual void ReadRow(int y, int* out) const = 0;
    // Lets a scan read whole words of the image instead of one intensity at a time.
    virtual BitonalSource Bitonal() const { return {}; }

protected:
    BarImageable() = default;
    ~BarImageable() = default;
    BarImageable(const BarImageable&) = default;
    BarImageable& operator=(const BarImageable&) = default;
};

// A view over a 1-bit image whose rows and columns are read pixel by pixel through Intensity.
class IntenseAbstract : public BarImageable {
public:
    int Width() const override { return width; }
    int Height() const override { return height; }
    int IntensityForThreshold(int x, int y, int) const override { return Intensity(x, y); }
    void ReadColumn(int x, int* out) const override;
    void ReadRow(int y, int* out) const override;

protected:
    explicit IntenseAbstract(const tagBITMAP& image);
    ~IntenseAbstract() = default;

    int width;
    int height;
    const tagBITMAP* image;
};

} // namespace dravel
