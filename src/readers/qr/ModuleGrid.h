#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/LineFit.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <cstdint>
#include <vector>

// Samplers that turn a located square matrix symbol into an n x n grid of dark (true) and light modules, shared
// by the QR Code and the Micro QR readers. Dark always means ink in the image's ink colour. None keeps state,
// writes to the image or fails: each returns a full grid (empty for n = 0).
//
// The four-corner samplers take the symbol's outer corners P0 .. P3 in cyclic order: P0 is the outer corner of
// module (0, 0), the first row runs towards P1 and the first column towards P3.
using ModuleGrid = std::vector<std::vector<bool>>;

// The stretch of one module along a scan line, with the colour of the run it came from.
struct ModuleSegment {
    IntPoint start;
    IntPoint end;
    bool ink = false;
};

// grid[row][column], rows along P0 -> P3: the pixel under each module's centre.
ModuleGrid SampleGridPerspective(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n);
// As SampleGridPerspective, but a module is dark when more than 2 of 5 points spread over it are ink.
ModuleGrid SampleGridPerspectiveVote(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n);
// A row-by-row walk in whole-pixel pitches from the top-left corner p0 (p1 top-right, p3 bottom-left): the finder
// modules placed from the three locators, every other module re-centred on the runs of its colour. Needs n >= 7;
// a smaller n gives an all-light grid.
ModuleGrid SampleGridFromLocators(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p3, int n,
                                  const Solvaren::QRPositionLocator& topLeft,
                                  const Solvaren::QRPositionLocator& topRight,
                                  const Solvaren::QRPositionLocator& bottomLeft);
// Modules where the row and column lines through the modules measured along the four border lines meet. The
// transpose of the other samplers: grid[i][j] with i along P0 -> P1. For the QR Code type bit the finder runs at
// the ends of the border lines count 7 modules each.
ModuleGrid SampleGridFromEdgeRuns(const tagBITMAP& image, IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3, int n,
                                  std::uint64_t type);

// The pixel a sampler reads for a transformed point: truncated, a coordinate that is not a number or lies beyond
// the 64-bit range counting as 0, then clamped into the image.
bool SampleClampedPixel(const tagBITMAP& image, DoublePoint point);

// Whether the transform m (Apply's terms) puts every point (u, v) of [u0, u1] x [v0, v1], formed as Apply forms it plus
// offset, a pixel or more inside the image's edges, where a point truncates into the image: w at the corners stays far
// from 0 beyond its rounding error, one sign at all four, so it keeps that sign over the rectangle and the transform
// maps the rectangle into the convex quadrilateral of its corners' images; the coordinates' rounding errors stay far
// below a pixel; and those corners lie a pixel or more inside the edges.
bool TransformCoversRectangle(const std::array<double, 9>& m, double u0, double u1, double v0, double v1, double width,
                              double height, double offset);

// Cuts the line from -> to into n module segments by its colour runs, in order from `from`. fixedFinderRuns 1:
// the first run is a finder edge of 7 modules; 2: the first and the last are.
std::vector<ModuleSegment> SegmentModulesAlongLine(const tagBITMAP& image, IntPoint from, IntPoint to, int n,
                                                   int fixedFinderRuns);

// Moves the estimate p of a module's centre towards the middle of the run of its own colour, measured along the
// four directions. previousRowY is the same column's y in the row above (-1 for none).
IntPoint CenterModuleOnRuns(const tagBITMAP& image, IntPoint up, IntPoint down, IntPoint left, IntPoint right,
                            IntPoint p, double pitchX, double pitchY, int previousRowY);
// 1, 2 or 3 when the module lies in the top-left, top-right or bottom-left finder; 0 otherwise.
int FinderRegionOf(int row, int column, int n);
// The centre of a module inside a finder, from its locator's centre and side lengths.
IntPoint ModuleCenterInFinder(const Solvaren::QRPositionLocator& locator, int row, int column, int n);
// The most frequent value, the first among equals. values must not be empty.
int MostFrequentValue(const std::vector<int>& values);
