#pragma once

#include "symbologies/PostalBarcode.h"

#include <cstdint>
#include <string>

namespace Solvaren {

// PostNet decoded from a bar-state string: a frame bar, five bars per digit ('F' full, anything else half),
// the check digit last, a frame bar. Owned by its creator; one thread at a time.
class PostNetBarcode final : public PostalBarcode {
public:
    // 1 for 5, 9 or 11 digits and a check digit; the text holds the digits without the check digit, the
    // check flag whether the digits sum to a multiple of 10.
    int DecodeWidthString(char* states) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    // Every text is accepted; the count is not written.
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
};

} // namespace Solvaren
