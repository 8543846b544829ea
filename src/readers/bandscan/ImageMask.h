#pragma once

#include "readers/bandscan/DecodedBarcode.h"
#include "readers/bandscan/EdgeLine.h"

#include <span>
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

private:
    void Mask(int line, bool row, std::span<int> values) const;

    std::vector<DecodedBarcode*> records;
};

} // namespace dravel
