// FindBlobs over an A4 page at 300 dpi (2480 x 3508, 1 bit): zint postal symbols tiled over it, plus seeded
// noise. Reports the time per page in ms (take the median CPU time of the repetitions) and the blobs found.
#include "core/BlobCalculator.h"
#include "support/InkBitmap.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace {

Solvaren::Test::InkBitmap PostalPage() {
    constexpr int kWidth = 2480;
    constexpr int kHeight = 3508;
    Solvaren::Test::InkBitmap page(kWidth, kHeight, true);
    const std::vector<std::vector<std::string>> symbols = {
        {"-b", "70", "--scale=2", "-d", "SN34RD1A"},
        {"-b", "63", "--scale=2", "-d", "96184209"},
        {"-b", "85", "--scale=2", "-d", "01234567094987654321-01234567891"},
        {"-b", "90", "--scale=2", "-d", "2500GG30250"},
        {"-b", "40", "--scale=2", "-d", "12345678901"},
    };
    int x = 40;
    int y = 40;
    int rowHeight = 0;
    for (int tile = 0; y < kHeight; ++tile) {
        const auto& args = symbols[static_cast<std::size_t>(tile) % symbols.size()];
        auto image = Solvaren::Test::ZintImage(args, "bench_find_blobs_" + std::to_string(tile % symbols.size()));
        const tagBITMAP view = Solvaren::Test::ViewOf(image, true);
        if (x + view.bmWidth > kWidth) {
            x = 40;
            y += rowHeight + 40;
            rowHeight = 0;
        }
        for (int sy = 0; sy < view.bmHeight && y + sy < kHeight; ++sy) {
            for (int sx = 0; sx < view.bmWidth; ++sx) {
                if (BitmapIsInk(view, sx, sy)) {
                    page.SetInk(x + sx, y + sy, true);
                }
            }
        }
        x += view.bmWidth + 40;
        rowHeight = std::max(rowHeight, view.bmHeight);
    }
    // Specks: one pixel in fifty, placed by a fixed seed.
    std::mt19937 random(300);
    std::uniform_int_distribution<int> column(0, kWidth - 1);
    std::uniform_int_distribution<int> row(0, kHeight - 1);
    for (int i = 0; i < kWidth * kHeight / 50; ++i) {
        page.SetInk(column(random), row(random), true);
    }
    return page;
}

void FindBlobsOnAPage(benchmark::State& state) {
    static const Solvaren::Test::InkBitmap page = PostalPage();
    std::size_t blobs = 0;
    for (auto _ : state) {
        Solvaren::BlobCalculator calculator;
        Solvaren::BlobList found;
        calculator.FindBlobsInImage(page.View(), &found);
        blobs = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["blobs"] = static_cast<double>(blobs);
}
BENCHMARK(FindBlobsOnAPage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
