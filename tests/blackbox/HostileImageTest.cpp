#include "BlackboxReads.h"
#include "support/PostalRender.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::Describe;
using Solvaren::Test::InkDib;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;

// Images without a barcode, of sizes and patterns that stress the scans' bounds: every one the image model
// accepts reads with status 0 and no result, in all four directions, for every linear symbology and for Patch codes
// alone.
TEST(HostileImages, ReadWithoutResultOrFault) {
    struct Row {
        std::string name;
        int width;
        int height;
        std::function<bool(int, int)> ink;
        int status = 0;
    };
    std::mt19937 noise(20261212);
    std::vector<bool> speckle(2000u * 2000u);
    for (std::size_t i = 0; i < speckle.size(); ++i) {
        speckle[i] = (noise() & 1) != 0;
    }
    const auto none = [](int, int) { return false; };
    const auto all = [](int, int) { return true; };
    const auto dots = [](int x, int y) { return (x + y) % 2 == 0; };
    const std::vector<Row> rows{
        {"1 x 1", 1, 1, all},
        {"2 x 2", 2, 2, all},
        {"3 x 1", 3, 1, dots},
        {"1 x 3", 1, 3, dots},
        {"3 x 3", 3, 3, dots},
        {"65535 x 3 stripes", 65535, 3, [](int x, int) { return x % 3 == 0; }},
        // Element widths and lengths are 16-bit in the trace records: the image model refuses wider images.
        {"70000 x 3 stripes", 70000, 3, [](int x, int) { return x % 3 == 0; }, 9003},
        {"2000 x 2000 noise", 2000, 2000,
         [&speckle](int x, int y) {
             return speckle[static_cast<std::size_t>(y) * 2000 + static_cast<std::size_t>(x)];
         }},
        {"checkerboard of 4 px squares", 400, 300, [](int x, int y) { return (x / 4 + y / 4) % 2 == 0; }},
        {"all ink", 300, 200, all},
        {"all background", 300, 200, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const uint64_t types : {uint64_t{0}, uint64_t{0x80000}}) {
            const auto outcome = ReadDib(dib, Parameters(types, 3));
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

} // namespace
