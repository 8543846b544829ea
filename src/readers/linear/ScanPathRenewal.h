#pragma once

#include "core/IntPoint.h"

#include <cstdint>
#include <memory>

class Reader1D;
struct ScanParameters;
struct ScanPath;
struct tagBITMAP;

// Erases the barcode the path found from the working image and replaces the path by a fresh one that resumes
// the scan where this one stopped, in the same direction.
void FinishScan(Reader1D& reader, tagBITMAP& image, std::unique_ptr<ScanPath>& path, const ScanParameters& params,
                bool precise);

// Clears the path's quadrilateral to background: its bounding box, or for a precise and tilted one horizontal
// bands that follow its edges. Whole bytes are cleared and the box's last row is left.
void EraseReadBarcode(tagBITMAP& image, const ScanPath& path, bool precise);

// Where the edge a-b meets row y, when that point lies within both x bounds and on the edge.
bool IntersectEdgeWithRow(const IntPoint& a, const IntPoint& b, int64_t bound1, int64_t bound2, int64_t y,
                          IntPoint* out) noexcept;
