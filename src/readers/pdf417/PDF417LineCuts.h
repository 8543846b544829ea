#pragma once

#include "core/BitmapView.h"
#include "core/IntPoint.h"
#include "core/IntRect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Solvaren {

// A line cut into runs of equal colour: where the colour changes, in steps from the start. bounds holds 0 first and
// the first step past the line's limit last; run k lies from bounds[k] up to bounds[k + 1].
struct CutRuns {
    IntPoint start;
    IntPoint direction;
    bool firstInk = false;
    std::span<const int32_t> bounds;
};

// Steps from start that stay within the line's limit: x < right moving right, y < bottom moving down, y > top
// moving up. The start itself is always on the line.
int64_t StepsWithinLimit(const IntRect& area, const IntPoint& direction, const IntPoint& start);

// Cuts the line into runs; the last run ends at the first position past the limit. The direction's x is 0 or 1. The
// area is inside the image and start inside the area, so every pixel read is in the image. Rows are read 64 pixels
// at a time; other lines follow one bit through the rows, without a bounds test per pixel. room holds at least one
// bound per pixel of the line and one more (it only grows) and is written in place.
CutRuns CutLine(const tagBITMAP& image, const IntPoint& start, const IntPoint& direction, const IntRect& area,
                std::vector<int32_t>& room);

// Cuts up to 64 parallel lines that climb or descend through the rows at once: column lines, or diagonals that
// run through pixels of each row at most 64 apart. A line's pixels at one row are bits of one 64-bit word of that
// row, so each row is read once, and the colour changes of all lines show in its difference from the row before.
// Noise pages change colour every few pixels, which a pixel-by-pixel walk pays for with a mispredicted branch.
// Gives the runs CutLine gives each line. Belongs to one thread.
class StripCutter {
public:
    static constexpr std::size_t kLines = 64;

    // Whether a line can join a strip whose last line starts at last: the next line across at the strip's spacing,
    // which its second line sets, as long as all its lines fall in one word of a row.
    static bool Continues(const IntPoint& direction, const IntPoint& last, const IntPoint& next, std::size_t lines,
                          int64_t* spacing) {
        const int64_t step = Key(direction, next) - Key(direction, last);
        const int64_t span = static_cast<int64_t>(lines) * (step < 0 ? -step : step);
        if (step == 0 || span >= static_cast<int64_t>(kLines)) {
            return false;
        }
        if (lines == 1) {
            *spacing = step;
            return true;
        }
        return step == *spacing;
    }

    // Cuts the lines starting at starts (all inside area, which lies inside the image; at most kLines).
    void Cut(const tagBITMAP& image, const IntPoint& direction, const IntRect& area, std::span<const IntPoint> starts);

    // The runs of the j-th line given to Cut.
    CutRuns Runs(std::size_t j, const IntPoint& start) const {
        const unsigned p = line_[j];
        return {start, direction_, firstInk_[p], {room_.get() + p * stride_, count_[p]}};
    }

private:
    // Lines of one strip share x - slope * y, a spacing apart from line to line.
    static int64_t Key(const IntPoint& direction, const IntPoint& p) {
        return int64_t{p.x} - int64_t{direction.x} * direction.y * p.y;
    }

    IntPoint direction_;
    std::size_t stride_ = 0;
    // Each Cut writes the entries it gives before they are read: the room grows without being cleared or copied.
    std::unique_ptr<int32_t[]> room_;
    std::size_t roomSize_ = 0;
    std::array<int64_t, kLines> steps_{};
    std::array<unsigned, kLines> line_{};
    std::array<int64_t, kLines> beginRow_{};
    std::array<std::size_t, kLines> count_{};
    std::array<bool, kLines> firstInk_{};
};

// Cuts each line starting at starts (all inside area, which lies inside the image) and hands its runs to
// find(const CutRuns&), in the order of starts: rows one by one, other lines in strips of neighbours that share a
// spacing. strip and room are the caller's, kept from call to call.
template <typename Find>
void CutLinesInOrder(const tagBITMAP& image, const IntPoint& direction, const IntRect& area,
                     std::span<const IntPoint> starts, StripCutter& strip, std::vector<int32_t>& room, Find&& find) {
    if (direction.y == 0) {
        for (const IntPoint& start : starts) {
            find(CutLine(image, start, direction, area, room));
        }
        return;
    }
    for (std::size_t first = 0; first < starts.size();) {
        std::size_t end = first + 1;
        int64_t spacing = 0;
        while (end < starts.size() &&
               StripCutter::Continues(direction, starts[end - 1], starts[end], end - first, &spacing)) {
            ++end;
        }
        if (end - first == 1) {
            find(CutLine(image, starts[first], direction, area, room));
        } else {
            strip.Cut(image, direction, area, starts.subspan(first, end - first));
            for (std::size_t j = first; j < end; ++j) {
                find(strip.Runs(j - first, starts[j]));
            }
        }
        first = end;
    }
}

} // namespace Solvaren
