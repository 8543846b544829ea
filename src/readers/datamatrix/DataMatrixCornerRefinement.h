#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"

// Moves the three corners of the L (c0 far end of the first solid side, c3 the vertex, c2 far end of the second)
// onto intersections of lines through measured edge points, measures the second side's thickness h and both
// side lengths, sets the directions right (c3 towards c2) and down (c0 towards c3), and completes c1. The edge
// walks stop on the first background pixel, so a thickness is the ink's full width.
void RefineFinderCorners(const tagBITMAP& image, IntPoint& c0, IntPoint& c1, IntPoint& c2, IntPoint& c3,
                         IntPoint& right, IntPoint& down, const double& m, double& h, double& Lb, double& La, int I,
                         int R);
