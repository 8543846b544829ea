#pragma once

#include "readers/bandscan/DecodedBarcode.h"
#include "readers/bandscan/EdgeLine.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace dravel {

// Blanks the symbols already found when the reader scans again. It does not own the records, which must outlive
// it.
class ImageMask {
public:
    explicit ImageMask(const std::vector<DecodedBarcode*>& found) : records(found) {}
    virtual ~ImageMask() = default;

    // Sets to 255 the values of row y between the outline corners that lie on that row.
    virtual void MaskRow(int y, std::span<int> values) const;
    virtual void MaskColumn(int x, std::span<int> values) const;
    // Whether a run rectangle of the line touches a record's outline.
    virtual bool CoversEdgeLine(const EdgeLine& line) const;
    // The stretches [first, last) of row or column line, of size values, that MaskRow or MaskColumn sets to
    // 255, one per record that crosses the line, in record order; empty stretches are left out.
    void MaskedStretches(int line, bool row, int64_t size, std::vector<std::pair<int64_t, int64_t>>& out) const;

private:
    void Mask(int line, bool row, std::span<int> values) const;

    std::vector<DecodedBarcode*> records;
};

} // namespace dravel
