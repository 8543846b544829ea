#pragma once

#include "core/ReaderSettings.h"

// How the readers use vector instructions, in one place:
// - x86-64 is the baseline build and every x86-64 processor has SSE2, so a vector path is written with SSE2
//   intrinsics under `#if defined(__SSE2__)` and needs no run-time processor test. A build for a target without
//   SSE2 compiles only the portable forms.
// - Every vector path has a portable twin, plain scalar code that gives the same results; tests run both on the
//   same inputs.
// - One switch turns every vector path off: the settings' UseSimd (BarcodeReader::SetUseSimd, on by default).
//   A reader asks UseVectorPaths once and hands the answer down to where the path is chosen, as a member of its
//   per-read object or a parameter, never through shared state.
// The DataMatrix finder's choice is specified as the processor's SSE2 flag and UseSimd; it takes the switch
// through UseVectorPaths too.

namespace Solvaren {

#if defined(__SSE2__)
inline constexpr bool kVectorBuild = true;
#else
inline constexpr bool kVectorBuild = false;
#endif

// Whether the vector paths run for a read with these settings.
inline bool UseVectorPaths(const ReaderSettings& settings) {
    return kVectorBuild && settings.UseSimd;
}

} // namespace Solvaren
