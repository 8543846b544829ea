#pragma once

#include "core/LineFit.h"

struct tagBITMAP;

// Geometry shared by the Aztec locator and the symbol reads. Coordinates are doubles in pixels; pixel (x, y) is
// centred on (x, y).

// from moved by distance along a line of the given slope (dy/dx, or dx/dy when xOnY), pointing the way that
// leads from p towards q.
DoublePoint StepAlongSideLine(bool xOnY, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                              double distance, double slope);

// The background share (0 to 1) of the unit square centred on the point, spread over the four pixels it covers;
// pixels outside the image count as background, except beyond both the right and the bottom edge, which give 0.
double SampleBackgroundFraction(const DoublePoint& point, const tagBITMAP& image);
