#pragma once

#include "readers/bandscan/BarImageable.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dravel {

// The rows and columns of a view's 1-bit image as words of 64 pixels, the first pixel in the top bit, a set bit
// light. Columns are cut 64 at a time from the row words and kept until another 64 are asked for: a column read
// pixel by pixel costs a branch per colour change, which noise pages pay for on every other pixel.
class BitonalLines {
public:
    // The light bits of row y (0 <= y < height) or column x (0 <= x < width); the bits past the line are clear.
    // The words stay valid until the next read.
    std::span<uint64_t> Row(const BitonalSource& source, int y);
    std::span<uint64_t> Column(const BitonalSource& source, int x);
    // Drops the kept columns, in case the image changed.
    void Forget();

private:
    std::span<uint64_t> Line(int64_t length);
    void CutColumns(const tagBITMAP& image, int64_t block);

    std::vector<uint64_t> line;
    // 64 columns of (height + 63) / 64 words each.
    std::vector<uint64_t> columns;
    const tagBITMAP* columnsImage = nullptr;
    int64_t columnsBlock = -1;
};

// Whether every row of the image holds its width in bytes, so that its rows can be read a word at a time.
bool HasWholeRows(const tagBITMAP& image);
// Sets the bits from .. to - 1.
void SetBits(std::span<uint64_t> words, int64_t from, int64_t to);
int64_t CountSetBits(std::span<const uint64_t> words);
// The run list of a line of length bits, a set bit light: a light run first (empty when the line starts dark),
// then the colours alternating. Returns the count; no terminator is written.
int RunsOfBits(std::span<const uint64_t> words, int64_t length, int* runs);
// Turns the run list of a line in place into the run list of the same line read from its other end; the array
// holds one run more than the line has pixels. Returns the new count.
int ReverseRuns(int* runs, int count);

} // namespace dravel
