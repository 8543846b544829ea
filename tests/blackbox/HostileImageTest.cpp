#include "BlackboxReads.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::CropDib;
using Solvaren::Test::Describe;
using Solvaren::Test::DibIsDark;
using Solvaren::Test::HeaderOf;
using Solvaren::Test::InkDib;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ZintDib;

struct HostileRow {
    std::string name;
    int width;
    int height;
    std::function<bool(int, int)> ink;
    int status = 0;
};

// Images without a barcode, of sizes and patterns that stress the scans' bounds.
std::vector<HostileRow> HostileRows() {
    std::mt19937 noise(20261212);
    auto speckle = std::make_shared<std::vector<bool>>(2000u * 2000u);
    for (std::size_t i = 0; i < speckle->size(); ++i) {
        (*speckle)[i] = (noise() & 1) != 0;
    }
    const auto none = [](int, int) { return false; };
    const auto all = [](int, int) { return true; };
    const auto dots = [](int x, int y) { return (x + y) % 2 == 0; };
    return {
        {"1 x 1", 1, 1, all},
        {"2 x 2", 2, 2, all},
        {"3 x 1", 3, 1, dots},
        {"1 x 3", 1, 3, dots},
        {"3 x 3", 3, 3, dots},
        {"65535 x 3 stripes", 65535, 3, [](int x, int) { return x % 3 == 0; }},
        // Element widths and lengths are 16-bit in the trace records: the image model refuses wider images.
        {"70000 x 3 stripes", 70000, 3, [](int x, int) { return x % 3 == 0; }, 9003},
        {"2000 x 2000 noise", 2000, 2000,
         [speckle](int x, int y) {
             return (*speckle)[static_cast<std::size_t>(y) * 2000 + static_cast<std::size_t>(x)];
         }},
        {"checkerboard of 4 px squares", 400, 300, [](int x, int y) { return (x / 4 + y / 4) % 2 == 0; }},
        {"period-2 stripes", 600, 400, [](int x, int) { return x % 2 == 0; }},
        {"all ink", 300, 200, all},
        {"all background", 300, 200, none},
    };
}

// Every image the model accepts reads with status 0 and no result, in all four directions, for every linear
// symbology and for Patch codes alone.
TEST(HostileImages, ReadWithoutResultOrFault) {
    const std::vector<HostileRow> rows = HostileRows();
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const uint64_t types : {uint64_t{0}, uint64_t{0x80000}}) {
            const auto outcome = ReadDib(dib, Parameters(types, 3));
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

// The symbol cut depth pixels deep at each image edge in turn, as rows of the table.
void AddEdgeCuts(std::vector<HostileRow>& rows, const std::vector<uint8_t>& symbol, int depth,
                 const std::string& name) {
    const int width = HeaderOf(symbol).biWidth;
    const int height = HeaderOf(symbol).biHeight;
    struct Cut {
        std::string edge;
        int left;
        int top;
        int width;
        int height;
    };
    for (const Cut& cut : std::vector<Cut>{{"left", depth, 0, width - depth, height},
                                           {"right", 0, 0, width - depth, height},
                                           {"top", 0, depth, width, height - depth},
                                           {"bottom", 0, 0, width, height - depth}}) {
        const auto part =
            std::make_shared<std::vector<uint8_t>>(CropDib(symbol, cut.left, cut.top, cut.width, cut.height));
        rows.push_back({name + " cut at the " + cut.edge + " edge", cut.width, cut.height,
                        [part](int x, int y) { return DibIsDark(*part, x, y); }});
    }
}

// The DataMatrix finder's traces read up to five columns and four rows around a pixel: symbols cut at each
// image edge join the table. Both ink colours read the light and the dark modules as ink.
TEST(HostileImages, DataMatrixReadsWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    AddEdgeCuts(rows, ZintDib({"-b", "71", "--vers=30", "--scale=2", "-d", "A30"}, "hostile-datamatrix-16x48"), 9,
                "16 x 48 symbol");
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const int inkColor : {1, 2}) {
            ReaderParameters parameters = Parameters(0x400000);
            parameters.InkColor = inkColor;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
        }
    }
}

// QR Code and Micro QR: a symbol without quiet zone cut through its finders' cores at each edge joins the table.
// The only result any row may give is that symbol's own text.
TEST(HostileImages, QRCodeReadsWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    AddEdgeCuts(rows, ZintDib({"-b", "58", "-d", "HELLO"}, "hostile-qr-hello"), 6, "HELLO");
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const int inkColor : {0, 1, 2}) {
            ReaderParameters parameters = Parameters(0x402000000);
            parameters.InkColor = inkColor;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "QR Code") << Describe(outcome);
                EXPECT_EQ(record.value.substr(0, 5), "HELLO") << Describe(outcome);
            }
        }
    }
}

} // namespace
