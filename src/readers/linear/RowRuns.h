#pragma once

#include "readers/linear/DirectionChain.h"

#include <cstddef>
#include <cstdint>

// The number of pixels of a 1-bit row (most significant bit first) from pixel x on whose raw bit equals bit,
// walking east, or west when west is set; at most limit. Whole 64-bit words and bytes of one value are passed at
// once. Only the bytes of the pixels x .. x + limit - 1 (x - limit + 1 .. x walking west) are read.
int64_t CountEqualBits(const uint8_t* row, int64_t x, bool bit, int64_t limit, bool west) noexcept;

// How a direction chain walks a row: every code east, every code west, or otherwise.
enum class RowWalk { kNone, kEast, kWest };
RowWalk RowWalkOf(const DirectionChain& chain) noexcept;

// The pixels from the cursor's own on along its row (row is kEast or kWest) whose raw bit equals bit, at most
// limit; the caller keeps limit within the image.
int64_t CountRowRun(const tagBITMAP& image, const PixelCursor& from, RowWalk row, bool bit, int64_t limit) noexcept;

// Moves the cursor steps pixels along its row, and the ring position of the chain with it, as that many
// StepAlongChain calls would.
void MoveAlongRow(const tagBITMAP& image, PixelCursor& cursor, std::size_t& position, RowWalk row,
                  int64_t steps) noexcept;
