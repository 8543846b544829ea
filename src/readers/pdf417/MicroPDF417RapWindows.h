#pragma once

#include <cstddef>
#include <cstdint>

namespace Solvaren {

// Edges above this make 50 times a window's width overflow an int32_t.
inline constexpr int32_t kMicroPDF417RapWindowEdgeLimit = 40'000'000;

// The RAP windows of a scan line, taken at every other run. Window w has the edges even[w], odd[w], even[w + 1],
// odd[w + 1], even[w + 2], odd[w + 2], even[w + 3] (increasing, 0 to kMicroPDF417RapWindowEdgeLimit); even holds
// windows + 3 edges, odd windows + 2. Gives the first window from from on whose six runs
// MicroPDF417RapAddressOfEdges reads as a row address (written to address), or windows when there is none.
std::size_t FindMicroPDF417RapWindowPortable(const int32_t* even, const int32_t* odd, std::size_t windows,
                                             std::size_t from, bool leadingEdge, int* address) noexcept;
// Every window from from on that FindMicroPDF417RapWindowPortable finds one by one, in order, each once: their
// indexes go to foundWindows and their addresses to foundAddresses (each with room for windows - from entries).
// Gives how many there are. With vectorPaths (core/VectorPaths.h) the windows are tested four or eight at a time in
// SSE2, without one at a time by the portable search. Three edges more of each of even and odd must be readable
// (whatever they hold): the last windows are tested in a vector of four, the lanes past the end set aside.
std::size_t FindMicroPDF417RapWindows(const int32_t* even, const int32_t* odd, std::size_t windows, std::size_t from,
                                      bool leadingEdge, int32_t* foundWindows, int32_t* foundAddresses,
                                      bool vectorPaths) noexcept;

// The edges of a line's runs apart by parity, scaled: even[j] = unit x edges[2 j] and odd[j] = unit x edges[2 j + 1]
// for j < pairs; unit is 1 or 2 and the products fit an int32_t. With vectorPaths, four pairs at a time in SSE2.
void SplitMicroPDF417RapEdges(const int32_t* edges, std::size_t pairs, int32_t unit, int32_t* even, int32_t* odd,
                              bool vectorPaths) noexcept;

} // namespace Solvaren
