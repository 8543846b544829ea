#pragma once

#include "core/BarcodeResult.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"

#include <span>
#include <vector>

struct tagBITMAP;

// The per-candidate step of the grayscale linear reader: a grey profile along the candidate's centre line, its
// edges, and the EAN-13 and Code 128 decoders tried on them forwards and backwards. Nothing here keeps state;
// every function may run in several threads at once on different arguments.

// One edge of a grey profile.
struct ProfileEdge {
    int polarity;   // 1: the profile rises (dark to light, a bar's trailing edge); 0: it falls (a bar's leading edge)
    float position; // sample index of the later sample of the edge's steepest step
};

// Decodes the candidate in place from the grey levels of an 8-bit view. Returns 0, also when nothing decodes or
// the candidate is refused (degenerate corners, centre inside a decoded result of found); 9003 when a grey type
// bit is requested and the view is not a readable 8-bit image.
int DecodeGrayscaleCandidate(const ReaderSettings& settings, const tagBITMAP& image,
                             const Solvaren::BarcodeResultList& found, Solvaren::BarcodeResult& candidate);

// Whether the point lies in the quadrilateral of the result's corners, border included.
bool ResultContainsPoint(const Solvaren::BarcodeResult& result, const IntPoint& point) noexcept;

// Replaces profile by the mean of three lines from `from` to `to`, 5 pixels apart and aligned by up to two
// samples. Empty when the lines are too short for the alignment.
void SampleGreyProfile(const tagBITMAP& image, const IntPoint& from, const IntPoint& to, std::vector<float>& profile);

// The shift k in -2..2 for which a[j] best matches b[j + k] (sums of absolute differences).
int FindProfileShift(std::span<const float> a, std::span<const float> b) noexcept;

// The edges of the profile in increasing position; polarities alternate.
std::vector<ProfileEdge> ExtractProfileEdges(std::span<const float> profile);
