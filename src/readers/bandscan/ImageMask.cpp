/*
 * Hides the areas of known records from a new scan. MaskRow and MaskColumn share Mask, which asks
 * MaskedStretches for ranges already clipped to the line and fills them, while CoversEdgeLine
 * tests whole runs against the outlines.
 */
#include "readers/bandscan/ImageMask.h"

#include <algorithm>
#include <cstdint>

namespace dravel {

void ImageMask::MaskRow(int y, std::span<int> values) const {
    Mask(y, true, values);
}

void ImageMask::MaskColumn(int x, std::span<int> values) const {
    Mask(x, false, values);
}

void ImageMask::Mask(int line, bool row, std::span<int> values) const {
    std::vector<std::pair<int64_t, int64_t>> stretches;
    MaskedStretches(line, row, static_cast<int64_t>(values.size()), stretches);
    for (const auto& [from, to] : stretches) {
        // The ranges lie within values, so the fill needs no further check.
        std::fill(values.begin() + from, values.begin() + to, 255);
    }
}

// The corners on this scan line inside the record's rectangle give the first and last position; the values
// from the first up to but excluding the last are masked. The corners are walked instead of every position of
// the rectangle, with the same answer.
void ImageMask::MaskedStretches(int line, bool row, int64_t size, std::vector<std::pair<int64_t, int64_t>>& out) const {
    out.clear();
    for (const DecodedBarcode* record : records) {
        if (record == nullptr || record->GetBoundingRect() == nullptr || record->GetOutline() == nullptr) {
            continue;
        }
        const Rect& r = *record->GetBoundingRect();
        // 64-bit sums keep a start plus a length from overflowing near the int limit.
        const int64_t lineStart = row ? r.y : r.x;
        const int64_t lineLength = row ? r.height : r.width;
        if (line < lineStart || line >= lineStart + lineLength) {
            continue;
        }
        const int64_t low = row ? r.x : r.y;
        const int64_t high = low + (row ? r.width : r.height) - 1;
        // Starts as an inverted range, so a line without corners masks nothing. Corners at 4 and 9
        // mask 4 to 8, while a lone corner gives first equal to last and also masks nothing.
        int64_t first = high + 1;
        int64_t last = low - 1;
        const PolygonDouble& outline = *record->GetOutline();
        for (int k = 0; k < outline.Count(); ++k) {
            const int64_t across = row ? outline.Y(k) : outline.X(k);
            const int64_t along = row ? outline.X(k) : outline.Y(k);
            if (across == line && along >= low && along <= high) {
                first = std::min(first, along);
                last = std::max(last, along);
            }
        }
        // Parts before 0 or past size are cut off here, because Mask fills without testing.
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(last, size);
        if (from < to) {
            out.emplace_back(from, to);
        }
    }
}

bool ImageMask::CoversEdgeLine(const EdgeLine& line) const {
    for (const DecodedBarcode* record : records) {
        // Unlike the masking above, this needs no bounding rectangle, so a record with just an
        // outline still counts.
        if (record == nullptr || record->GetOutline() == nullptr) {
            continue;
        }
        for (const Rect& run : line.GetPoints()) {
            if (record->GetOutline()->TouchesRect(run)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace dravel
