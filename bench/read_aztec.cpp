// read_aztec [ROUNDS] [FILE.b1.bmp ...]: Aztec reads through the reading API (ReadBarcodesChecked with the Aztec
// type) of zint Aztec symbols and runes in four turns, of a 2480 x 3508 1-bit page holding one symbol, of a seeded
// noise page of that size, and of the test fixture's bull's eye claiming 32 layers: one tile, 8 x 8 tiles and a
// 2480 x 3508 page of tiles. Prints the median milliseconds and the results per image; for each BMP file given, its
// result count, and how many files gave one. Google Benchmark options (--benchmark_...) may follow.
#include "ApiReads.h"
#include "BenchPages.h"
#include "core/BitmapView.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/FixtureTable.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint64_t kAztec = 0x20000000;

std::vector<Solvaren::Bench::ApiImage> MakeImages() {
    std::vector<Solvaren::Bench::ApiImage> images;
    const std::vector<std::pair<std::string, std::vector<std::string>>> symbols{
        {"compact_1", {"-b", "92", "--vers=1", "-d", "AZ1"}},
        {"compact_4", {"-b", "92", "--vers=4", "-d", "AZ4"}},
        {"full_8", {"-b", "92", "--vers=12", "-d", "AZ12"}},
        {"full_32", {"-b", "92", "--vers=36", "-d", "AZ36"}},
        {"rune_100", {"-b", "128", "-d", "100"}},
    };
    for (const auto& [name, args] : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> turned = args;
            for (const char* more : {"--whitesp=2", "--vwhitesp=2", "--scale=3"}) {
                turned.emplace_back(more);
            }
            turned.push_back("--rotate=" + std::to_string(rotate));
            const std::string full = name + "_r" + std::to_string(rotate);
            const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(turned, "bench_aztec_" + full);
            images.push_back({full, dib});
        }
    }
    const std::vector<uint8_t> symbol = Solvaren::Test::ZintDib(
        {"-b", "92", "--vers=4", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ4"}, "bench_aztec_page_symbol");
    Solvaren::Bench::AddPages(images, symbol);

    const std::vector<uint8_t> file = Solvaren::Test::ReadFixtureBytes("aztec-bullseye-claiming-32-layers.bmp");
    // The DIB follows the 14-byte file header.
    const std::vector<uint8_t> tile(file.begin() + 14, file.end());
    constexpr int kTile = 110;
    for (const auto& [name, width, height] :
         {std::tuple{"claim32_tile", kTile, kTile}, std::tuple{"claim32_8x8", 8 * kTile, 8 * kTile},
          std::tuple{"claim32_page", 2480, 3508}}) {
        images.push_back({name, Solvaren::Test::InkDib(width, height, [&tile](int x, int y) {
                              return Solvaren::Test::DibIsDark(tile, x % kTile, y % kTile);
                          })});
    }
    return images;
}

} // namespace

int main(int argc, char** argv) {
    return Solvaren::Bench::RunApiBench(argc, argv, "read_aztec [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]", kAztec,
                                        MakeImages);
}
