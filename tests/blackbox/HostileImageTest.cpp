#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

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
        // Every row the same bar-like runs of 1, 1, 1, 3 and 2 pixels: each start on a row walks to its end.
        {"repeated byte 0xA3", 480, 360, [](int x, int) { return ((0xA3 >> (7 - x % 8)) & 1) != 0; }},
        {"all ink", 300, 200, all},
        {"all background", 300, 200, none},
    };
}

// Every image the model accepts reads with status 0 and no result, in all four directions, for every linear
// symbology, for Patch codes alone and for PDF417.
TEST(HostileImages, ReadWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    // Sweep rows by the thousand offer the same candidates again: the linear reader must give up such a
    // page, not walk each of them across it.
    rows.push_back({"repeated byte 0xA3 on a 2480 x 3508 page", 2480, 3508,
                    [](int x, int) { return ((0xA3 >> (7 - x % 8)) & 1) != 0; }});
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const uint64_t types : {uint64_t{0}, uint64_t{0x80000}, uint64_t{0x200000}}) {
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
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "DataMatrix") << Describe(outcome);
                EXPECT_EQ(record.value, "A30") << Describe(outcome);
            }
        }
    }
}

// With undecoded results asked for, the DataMatrix reader reports only located symbols: none on the hostile
// patterns, bars, crosses and solid rectangles, and on a symbol (cut at an edge, or with its data area painted
// white) only results within it, of type 0, no name and confidence 30. Half-dense noise is the exception that
// holds L's of its own: straight ink edges with runs that the size repairs can make into a symbol size, and
// about half ink on any line; those are framed like symbols.
TEST(HostileImages, DataMatrixReportsUndecodedOnlyWhereASymbolIs) {
    struct Row {
        HostileRow image;
        bool symbol;
    };
    std::vector<Row> rows;
    for (const HostileRow& row : HostileRows()) {
        rows.push_back({row, row.name == "2000 x 2000 noise"});
    }
    std::vector<HostileRow> cuts;
    AddEdgeCuts(cuts, ZintDib({"-b", "71", "--vers=30", "--scale=2", "-d", "A30"}, "hostile-datamatrix-16x48"), 9,
                "16 x 48 symbol");
    for (const HostileRow& row : cuts) {
        rows.push_back({row, true});
    }
    const auto box = [](int x0, int y0, int x1, int y1) {
        return [=](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    };
    rows.push_back({{"thick bar", 200, 200, box(90, 20, 109, 180)}, false});
    rows.push_back({{"thin bar", 200, 200, box(20, 98, 180, 101)}, false});
    rows.push_back(
        {{"cross", 200, 200, [=](int x, int y) { return box(94, 20, 105, 180)(x, y) || box(20, 94, 180, 105)(x, y); }},
         false});
    rows.push_back({{"L of bars", 200, 200,
                     [=](int x, int y) { return box(20, 20, 27, 180)(x, y) || box(20, 173, 180, 180)(x, y); }},
                    false});
    rows.push_back({{"solid rectangle", 300, 200, box(40, 30, 239, 149)}, false});
    rows.push_back({{"solid square", 200, 200, box(50, 50, 149, 149)}, false});
    // 32 x 32 modules of 4 px from (4, 4): the finder and the alternating sides stay, the inside is white.
    const auto symbol = std::make_shared<std::vector<uint8_t>>(
        ZintDib({"-b", "71", "--vers=10", "--quietzones", "--scale=2", "-d", "A10"}, "hostile-datamatrix-32x32"));
    rows.push_back({{"32 x 32 symbol with its data area white", HeaderOf(*symbol).biWidth, HeaderOf(*symbol).biHeight,
                     [symbol](int x, int y) {
                         const bool inside = x >= 8 && x < 128 && y >= 8 && y < 128;
                         return !inside && DibIsDark(*symbol, x, y);
                     }},
                    true});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image.name);
        const std::vector<uint8_t> dib = InkDib(row.image.width, row.image.height, row.image.ink);
        ReaderParameters parameters = Parameters(0x400000);
        parameters.ReportUndecodedBarcodes = true;
        const auto outcome = ReadDib(dib, parameters);
        EXPECT_EQ(outcome.status, row.image.status) << Describe(outcome);
        EXPECT_EQ(outcome.errors.empty(), row.image.status == 0) << Describe(outcome);
        if (!row.symbol) {
            EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
            continue;
        }
        for (const auto& record : outcome.records) {
            EXPECT_EQ(record.name, "") << Describe(outcome);
            EXPECT_EQ(record.type, 0u) << Describe(outcome);
            EXPECT_EQ(record.confidence, 30) << Describe(outcome);
            for (const IntPoint& corner : record.corners) {
                // The undecoded frame lies up to 3 px outside the symbol's ink.
                EXPECT_TRUE(corner.x >= -3 && corner.y >= -3 && corner.x <= row.image.width + 3 &&
                            corner.y <= row.image.height + 3)
                    << Describe(outcome);
            }
        }
    }
}

// QR Code and Micro QR: a symbol without quiet zone cut through its finders' cores at each edge joins the table.
// The only result any row may give is that symbol's own text.
TEST(HostileImages, QRCodeReadsWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    AddEdgeCuts(rows, ZintDib({"-b", "58", "-d", "HELLO"}, "hostile-qr-hello"), 6, "HELLO");
    const auto painted = std::make_shared<std::vector<uint8_t>>(Solvaren::Test::QRHelloWithDataPainted());
    rows.push_back(
        {"HELLO with its data painted over", 232, 232, [painted](int x, int y) { return DibIsDark(*painted, x, y); }});
    const auto cut = std::make_shared<std::vector<uint8_t>>(Solvaren::Test::QRHelloWithTopRightFinderCut(1));
    rows.push_back({"HELLO with a white cross through its top-right finder", 232, 232,
                    [cut](int x, int y) { return DibIsDark(*cut, x, y); }});
    // 64 finder patterns of 7 x 7 modules of 4 px, 95 px apart, and no symbol: every triple of the grid looks like
    // a symbol's three finders.
    rows.push_back({"8 x 8 QR finders", 800, 800, [](int x, int y) {
                        const int dx = (x - 19) % 95;
                        const int dy = (y - 19) % 95;
                        if (x < 19 || y < 19 || x >= 19 + 8 * 95 || y >= 19 + 8 * 95 || dx >= 28 || dy >= 28) {
                            return false;
                        }
                        return std::max(std::abs(dx / 4 - 3), std::abs(dy / 4 - 3)) != 2;
                    }});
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

// Micro QR alone: the hostile table and zint's M1 cut 40 px deep at each edge, through its finder or its timing
// patterns. The only result any row may give is the cut symbol's own text.
TEST(HostileImages, MicroQRReadsWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    AddEdgeCuts(rows, ZintDib({"-b", "97", "--quietzones", "--scale=4", "-d", "12345"}, "hostile-mqr"), 40, "M1");
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const int inkColor : {1, 2}) {
            ReaderParameters parameters = Parameters(0x400000000);
            parameters.InkColor = inkColor;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "Micro QR") << Describe(outcome);
                EXPECT_EQ(record.value, "12345") << Describe(outcome);
            }
        }
    }
}

// Aztec: a checkerboard of single pixels (one region spanning the image under 8-connectivity), bull's-eyes of
// rings without a mode message, compact and full-range symbols cut at each edge and one whose layers are painted
// over join the table. No row gives a result but the symbol's own text, undecoded results asked for or not.
TEST(HostileImages, AztecReadsWithoutResultOrFault) {
    std::vector<HostileRow> rows = HostileRows();
    rows.push_back({"checkerboard of 1 px squares", 500, 400, [](int x, int y) { return (x + y) % 2 == 0; }});
    for (const int module : {3, 6}) {
        rows.push_back({"bull's-eye of 8 rings, module " + std::to_string(module), 260, 260, [module](int x, int y) {
                            const int dx = std::abs(x - 130) / module;
                            const int dy = std::abs(y - 130) / module;
                            return std::max(dx, dy) <= 16 && std::max(dx, dy) % 2 == 0;
                        }});
    }
    const std::vector<uint8_t> symbol =
        ZintDib({"-b", "92", "--vers=2", "--scale=2", "-d", "AZTEC"}, "hostile-aztec-compact-2");
    AddEdgeCuts(rows, symbol, 20, "compact symbol");
    const std::vector<uint8_t> full =
        ZintDib({"-b", "92", "--vers=12", "--scale=2", "-d", "AZTEC FULL"}, "hostile-aztec-full-8");
    AddEdgeCuts(rows, full, 20, "full-range symbol");
    // 19 modules of 4 pixels: the core spans modules 4 to 14; everything outside it becomes ink.
    rows.push_back({"compact symbol, layers painted over", 76, 76, [symbol](int x, int y) {
                        const bool core = x >= 16 && x < 60 && y >= 16 && y < 60;
                        return !core || DibIsDark(symbol, x, y);
                    }});
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        // Both ink colours, each with one of the two answers to undecoded results.
        for (const auto& [inkColor, undecoded] : {std::pair{1, false}, std::pair{2, true}}) {
            ReaderParameters parameters = Parameters(0x20000000);
            parameters.InkColor = inkColor;
            parameters.ReportUndecodedBarcodes = undecoded;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "Aztec") << Describe(outcome);
                EXPECT_TRUE(record.value == "AZTEC" || record.value == "AZTEC FULL") << Describe(outcome);
            }
        }
    }
}

// PDF417: a symbol cut at each image edge at several depths, or with part of its data painted over, gives its own
// value or nothing, with both answers to undecoded results.
TEST(HostileImages, PDF417ReadsItsValueOrNothing) {
    const std::string value = "Hostile PDF417";
    const std::vector<uint8_t> symbol =
        ZintDib({"-b", "55", "--scale=1.5", "--cols=4", "--secure=2", "-d", value}, "hostile-pdf417");
    std::vector<HostileRow> rows;
    for (const int depth : {3, 12, 25, 40}) {
        AddEdgeCuts(rows, symbol, depth, std::to_string(depth) + " px");
    }
    const int width = HeaderOf(symbol).biWidth;
    const int height = HeaderOf(symbol).biHeight;
    rows.push_back({"data painted over", width, height, [symbol](int x, int y) {
                        return (x >= 110 && x < 250 && y >= 10 && y < 60) || DibIsDark(symbol, x, y);
                    }});
    rows.push_back({"data painted white", width, height, [symbol](int x, int y) {
                        return !(x >= 110 && x < 250 && y >= 10 && y < 60) && DibIsDark(symbol, x, y);
                    }});
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const bool undecoded : {false, true}) {
            ReaderParameters parameters = Parameters(0x200000);
            parameters.ReportUndecodedBarcodes = undecoded;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, 0) << Describe(outcome);
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "PDF417") << Describe(outcome);
                EXPECT_EQ(record.value, value) << Describe(outcome);
            }
        }
    }
}

}} // namespace

namespace { namespace SOLVAREN_UNITY_ID {

// MicroPDF417 at orientation 3 (all four scan angles): every row gives its status and no result. The noise page is
// read in the default build only.
TEST(HostileImages, MicroPDF417ReadsWithoutResultOrFault) {
    for (const HostileRow& row : HostileRows()) {
        if (Solvaren::Test::kSanitizerBuild && row.width == 2000) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ReaderParameters parameters = Parameters(0x100000000, 3);
        parameters.ReportUndecodedBarcodes = true;
        const auto outcome = ReadDib(InkDib(row.width, row.height, row.ink), parameters);
        EXPECT_EQ(outcome.status, row.status) << Describe(outcome);
        EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
    }
}

}} // namespace

namespace { namespace SOLVAREN_UNITY_ID {

// GS1 DataBar, Limited and Expanded: thin and flat images, stripes of period 2 and 3 and an Expanded symbol cut
// through its guard and first character at each end, or with its bars cut short at the top or bottom edge, give
// status 0 and at most the cut symbol's own value.
TEST(HostileImages, DataBarReadsWithoutResultOrFault) {
    const std::string value = "0198898765432106320201234515991231";
    std::vector<HostileRow> rows;
    for (HostileRow& row : HostileRows()) {
        if (row.status == 0) {
            rows.push_back(std::move(row));
        }
    }
    const auto all = [](int, int) { return true; };
    rows.push_back({"1 x 500", 1, 500, all});
    rows.push_back({"500 x 1", 500, 1, all});
    rows.push_back({"period-3 stripes", 600, 400, [](int x, int) { return x % 3 == 0; }});
    rows.push_back({"period-2 rows", 400, 600, [](int, int y) { return y % 2 == 0; }});
    const std::vector<uint8_t> symbol = ZintDib(
        {"-b", "31", "--scale=2", "-d", "[01]98898765432106[3202]012345[15]991231"}, "hostile-databar-expanded");
    AddEdgeCuts(rows, symbol, 30, "Expanded symbol");
    for (const HostileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> dib = InkDib(row.width, row.height, row.ink);
        for (const bool undecoded : {false, true}) {
            ReaderParameters parameters = Parameters(Solvaren::kTypeGs1DataBar, 3);
            parameters.ReportUndecodedBarcodes = undecoded;
            const auto outcome = ReadDib(dib, parameters);
            EXPECT_EQ(outcome.status, 0) << Describe(outcome);
            const bool acrossTheBars = row.name.find("left") != std::string::npos ||
                                       row.name.find("right") != std::string::npos ||
                                       row.name.find("Expanded") == std::string::npos;
            if (acrossTheBars) {
                EXPECT_TRUE(outcome.records.empty()) << Describe(outcome);
            }
            for (const auto& record : outcome.records) {
                EXPECT_EQ(record.name, "GS1 DataBar Expanded") << Describe(outcome);
                EXPECT_EQ(record.value, value) << Describe(outcome);
            }
        }
    }
}

}} // namespace
