#pragma once

#include "core/BitmapView.h"
#include "core/LineFit.h"

// Geometry shared by the Aztec locator and the symbol reads. Coordinates are doubles in pixels; pixel (x, y) is
// centred on (x, y).

// from moved by distance along a line of the given slope (dy/dx, or dx/dy when xOnY), pointing the way that
// leads from p towards q.
DoublePoint StepAlongSideLine(bool xOnY, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                              double distance, double slope);

// The background share (0 to 1) of the unit square centred on the point, spread over the four pixels it covers;
// pixels outside the image count as background, except beyond both the right and the bottom edge, which give 0.
double SampleBackgroundFraction(const DoublePoint& point, const tagBITMAP& image);

// SampleBackgroundFraction for many points of one image, with the image's sides and bits taken once and the
// common case, four pixels inside the image, inline.
class AztecBackgroundSampler {
public:
    explicit AztecBackgroundSampler(const tagBITMAP& image)
        : m_image(image), m_ink(image), m_width(image.bmWidth), m_height(image.bmHeight) {}

    [[gnu::always_inline]] double operator()(const DoublePoint& point) const {
        const double x = point.x;
        const double y = point.y;
        if (!(x >= 0 && y >= 0 && x + 1 < m_width && y + 1 < m_height)) {
            return Outside(point);
        }
        // From 0 on truncation is the floor. x + 1 may round up to the next whole number, so the right and bottom
        // pixels are truncated from the sums themselves.
        const int left = static_cast<int>(x);
        const int right = static_cast<int>(x + 1);
        const int top = static_cast<int>(y);
        const int bottom = static_cast<int>(y + 1);
        const bool ink[4] = {m_ink(left, top), m_ink(right, top), m_ink(left, bottom), m_ink(right, bottom)};
        // Four pixels alike: every weight is positive and the background sums to the total or to 0 in the same
        // order, so the share is exactly 1 or 0.
        if (ink[0] == ink[1] && ink[0] == ink[2] && ink[0] == ink[3]) {
            return ink[0] ? 0.0 : 1.0;
        }
        return Spread(x - left, y - top, ink);
    }

    // Whether the shares at the four points, summed in their order, stay below 2 (the module reads as ink). Each
    // share lies in [0, 1] or is NaN, so a sum that has reached 2 (or NaN) stays there: the later points are
    // sampled only while it has not.
    bool SumBelowTwo(const DoublePoint& a, const DoublePoint& b, const DoublePoint& c, const DoublePoint& d) const {
        double sum = (*this)(a) + (*this)(b);
        if (sum < 2) {
            sum += (*this)(c);
        }
        if (sum < 2) {
            sum += (*this)(d);
        }
        return sum < 2;
    }

private:
    // The four pixels not all inside the image.
    double Outside(const DoublePoint& point) const;
    // The background share of the four pixels (left top, right top, left bottom, right bottom) at the fractions fx
    // and fy of a pixel from the top left one.
    static double Spread(double fx, double fy, const bool ink[4]);

    const tagBITMAP& m_image;
    UncheckedInk m_ink;
    // The sides as the point's coordinates are compared with them.
    double m_width;
    double m_height;
};
