/*
 * Proves a decoding tree by brute force: it looks up each possible width string and compares the
 * answer with a map built from the expected patterns. The number of strings is maxWidth to the
 * power of elements, so both should stay small.
 */
#include "support/DecodingTreeCheck.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace Solvaren::Test {

void ExpectTreeReadsExactly(const Barcodes& symbology, std::span<const int16_t> tree,
                            std::span<const std::string_view> patterns, int elements, int maxWidth) {
    std::map<std::string, std::size_t, std::less<>> values;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        // emplace keeps the first of two equal patterns, so a duplicate shows up as a smaller map.
        values.emplace(std::string(patterns[i]), i);
    }
    ASSERT_EQ(values.size(), patterns.size()) << "patterns must be distinct";
    std::size_t readings = 0;
    std::string widths(static_cast<std::size_t>(elements), '1');
    // An odometer over the elements, the last turning fastest.
    for (;;) {
        // No pattern has a negative index, so a lookup that reports success without storing a
        // value fails the comparison.
        int16_t value = -5;
        const int result = symbology.LookupWidthPattern(widths.c_str(), tree, elements, &value);
        const auto it = values.find(widths);
        if (it == values.end()) {
            EXPECT_EQ(result, 0) << widths;
        } else {
            ++readings;
            EXPECT_EQ(result, 100) << widths;
            EXPECT_EQ(value, static_cast<int16_t>(it->second)) << widths;
        }
        int e = elements - 1;
        // With maxWidth 3, "113" resets its last element and becomes "121"; after "333" no element
        // is left to raise and the walk ends.
        while (e >= 0 && widths[static_cast<std::size_t>(e)] == '0' + maxWidth) {
            widths[static_cast<std::size_t>(e--)] = '1';
        }
        if (e < 0) {
            break;
        }
        ++widths[static_cast<std::size_t>(e)];
    }
    // Catches patterns of another length or with wider elements, which the walk never meets.
    EXPECT_EQ(readings, patterns.size());
}

} // namespace Solvaren::Test
