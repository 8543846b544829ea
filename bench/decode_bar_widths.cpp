// DecodeBarWidths over element widths measured on zint Code 128 symbols resampled to non-integer scales.
// Reports the time per record (us_per_record; take the median of the repetitions).
#include "support/BarWidthSamples.h"
#include "support/ZintRunner.h"
#include "symbologies/Decoder1D.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Makes one record per text: render, resample, measure the middle row, then copy the widths and
// levels into the fixed arrays the decoder takes.
std::vector<std::unique_ptr<BarWidthRecord>> MeasuredRecords() {
    const char* texts[] = {"Solvaren",     "0123456789",  "Width 135%",    "ABC-123/xyz",
                           "Hello, world", "20260101",    "Lot 42 exp 12", "a",
                           "QUORVANE 14",  "~!@#$%^&*()", "987654321098",  "mixed 12ab34cd",
                           "Zz",           "Code 128",    "trace reader",  "12345678901234",
                           "OK",           "bar & space", "5 x 7 = 35",    "end"};
    const double scales[] = {1.15, 1.35, 1.55, 1.85, 2.25};
    std::vector<std::unique_ptr<BarWidthRecord>> records;
    int index = 0;
    for (const char* text : texts) {
        // Twenty texts over five scales give each scale four texts. For example "a" has index 7,
        // and 7 % 5 = 2 selects 1.55.
        const double scale = scales[index % 5];
        const auto dib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", text},
                                                 "bench_decode_bar_widths_" + std::to_string(index));
        const auto scaled = Solvaren::Test::ResampleDib(dib, scale, static_cast<uint32_t>(index));
        const auto elements = Solvaren::Test::MeasureDibRow(scaled, Solvaren::Test::DibHeight(scaled) / 2, 40);
        auto record = std::make_unique<BarWidthRecord>();
        // The first two corners span the bars, as the trace reader's solved region does.
        float length = 0;
        for (const float width : elements.widths) {
            length += width;
        }
        // The region is as long as the sum of all measured widths, cut to a whole pixel, and 20
        // high. The sum is taken before count is limited below.
        record->corners = {IntPoint{0, 0}, IntPoint{static_cast<int>(length), 0},
                           IntPoint{static_cast<int>(length), 20}, IntPoint{0, 20}};
        record->maxLevel = 40;
        // Limits the copy to the record's arrays; elements past kCapacity are dropped.
        record->count = static_cast<int>(std::min<std::size_t>(elements.widths.size(), BarWidthRecord::kCapacity));
        for (int i = 0; i < record->count; ++i) {
            record->widths[static_cast<std::size_t>(i)] = elements.widths[static_cast<std::size_t>(i)];
            record->levels[static_cast<std::size_t>(i)] = elements.levels[static_cast<std::size_t>(i)];
        }
        records.push_back(std::move(record));
        ++index;
    }
    return records;
}

void DecodeBarWidths(benchmark::State& state) {
    // The library may call this function several times, for trial runs and repetitions. The static
    // keeps the rendering to the first call, and it sits outside the timed loop.
    static const auto records = MeasuredRecords();
    // Allocated once and overwritten for each record, so the loop times a copy and not an
    // allocation of the record.
    auto work = std::make_unique<BarWidthRecord>();
    int decoded = 0;
    for (auto _ : state) {
        for (const auto& record : records) {
            // The decoder may merge elements in place, so each run starts from a fresh copy.
            *work = *record;
            // The decoder is built and configured anew for each record, so that setup is part of
            // the reported time.
            Solvaren::Decoder1D decoder;
            decoder.SetSymbologies(0x187ffff, DecodeOptions{});
            Solvaren::BarcodeResult result;
            decoder.DecodeBarWidths(work.get(), &result);
            decoded += result.GetType() != 0 ? 1 : 0;
            benchmark::DoNotOptimize(result);
        }
    }
    // The rate flag divides by the elapsed seconds and the invert flag turns the quotient over,
    // giving microseconds per record. 100 iterations over 20 records in 0.5 s: 2000 / 1e6 = 0.002,
    // / 0.5 = 0.004, inverted 250.
    state.counters["us_per_record"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(records.size()) / 1e6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // decoded adds up over all iterations, so dividing by them gives the records decoded in one
    // pass, at most 20. The max guards against dividing by zero.
    state.counters["decoded_per_pass"] =
        static_cast<double>(decoded) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(DecodeBarWidths)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
