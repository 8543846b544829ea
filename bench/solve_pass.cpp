// Reader1D::SolvePass on regions grown by 8 px around zint Code 128 symbols, one region per image.
// Reports ms_per_region (take the median of the repetitions).
#include "readers/linear/Reader1D.h"
#include "support/Code128Pages.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures how long Reader1D::SolvePass takes on a region that is already located. Pages draws one
// page per text, and SolvePass hands the grown corners of each page's first bar region to a new
// reader as its only result, then counts the valid results.
std::vector<Solvaren::Test::Code128Page> Pages() {
    const char* texts[] = {"Solvaren",     "0123456789",  "Width 135%",    "ABC-123/xyz",
                           "Hello, world", "20260101",    "Lot 42 exp 12", "a",
                           "QUORVANE 14",  "~!@#$%^&*()", "987654321098",  "mixed 12ab34cd",
                           "Zz",           "Code 128",    "trace reader",  "12345678901234",
                           "OK",           "bar & space", "5 x 7 = 35",    "end"};
    std::vector<Solvaren::Test::Code128Page> pages;
    for (const char* text : texts) {
        pages.push_back(Solvaren::Test::PlaceCode128(text));
    }
    return pages;
}

void SolvePass(benchmark::State& state) {
    // Google Benchmark may call this function several times; static keeps the pages from being
    // drawn again.
    static const auto pages = Pages();
    ReaderSettings settings;
    settings.TypeMask = Solvaren::Test::kCode128;
    int decoded = 0;
    for (auto _ : state) {
        for (const auto& page : pages) {
            // A fresh reader for each region keeps earlier results out of the pass and the count.
            Reader1D reader(nullptr);
            const RegionCorners c = Solvaren::Test::GrownCorners(page.bars.at(0), 8);
            auto result = std::make_unique<Solvaren::BarcodeResult>();
            result->SetPoints(c[0], c[1], c[2], c[3]);
            reader.Results.push_back(std::move(result));
            reader.SolvePass(settings, page.bitmap.view);
            decoded += static_cast<int>(reader.Results.CountValid());
        }
    }
    // The inverted rate is elapsed seconds over thousands of regions, which is milliseconds per
    // region: 10 iterations of 20 pages in 0.4 s give 0.2 / 0.4, inverted 2 ms.
    state.counters["ms_per_region"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(pages.size()) / 1e3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["decoded_per_pass"] =
        static_cast<double>(decoded) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(SolvePass)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
