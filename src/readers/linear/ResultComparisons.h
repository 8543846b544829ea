#pragma once

#include "core/BarcodeResult.h"

// Geometric tests between two results of the linear reader's follow-up passes. Products of coordinates are
// computed in 128 bits, so corners anywhere in the int range compare without overflow.

// The boxes intersect and the centre of one box lies strictly inside the other's box and quadrilateral.
bool ResultsOverlap(const Solvaren::BarcodeResult& a, const Solvaren::BarcodeResult& b);
// Parts of one barcode: parallel within 9 degrees (skews folded by 180) and collinear or adjacent.
bool AreMergeable(const Solvaren::BarcodeResult& a, const Solvaren::BarcodeResult& b);
// The two lie on one line: one inside the other's span, or end to end without a gap.
bool AreCollinear(const Solvaren::BarcodeResult& a, const Solvaren::BarcodeResult& b);
// The two lie side by side along the reading direction, their meeting sides close and parallel.
bool AreAdjacent(const Solvaren::BarcodeResult& a, const Solvaren::BarcodeResult& b);
