#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

// Corpus runs: one benchmark per image whose every repetition times one reading and keeps the milliseconds, so
// that the run can report the median over all images and rounds.
namespace Solvaren::Bench {

// images: records with a name; read(image) performs one reading and returns a value kept from the optimiser.
// The images and milliseconds must outlive benchmark::RunSpecifiedBenchmarks.
template <class Image, class Read>
void RegisterTimedReads(const std::vector<Image>& images, int rounds, Read read, std::vector<double>& milliseconds) {
    for (const auto& image : images) {
        benchmark::RegisterBenchmark(("read/" + image.name).c_str(),
                                     [&image, &milliseconds, read](benchmark::State& state) {
                                         for (auto _ : state) {
                                             const auto start = std::chrono::steady_clock::now();
                                             benchmark::DoNotOptimize(read(image));
                                             const std::chrono::duration<double, std::milli> elapsed =
                                                 std::chrono::steady_clock::now() - start;
                                             milliseconds.push_back(elapsed.count());
                                         }
                                     })
            ->Iterations(1)
            ->Repetitions(rounds)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
}

// One timed list per image, so that each image gets its own median in milliseconds[i]; read(i) reads images[i].
// singles and milliseconds are filled here and must outlive benchmark::RunSpecifiedBenchmarks.
template <class Image, class Read>
void RegisterTimedReadsPerImage(const std::vector<Image>& images, int rounds, Read read,
                                std::vector<std::vector<Image>>& singles,
                                std::vector<std::vector<double>>& milliseconds) {
    singles.clear();
    for (const Image& image : images) {
        singles.push_back({image});
    }
    milliseconds.assign(images.size(), {});
    for (std::size_t i = 0; i < images.size(); ++i) {
        RegisterTimedReads(
            singles[i], rounds, [read, i](const Image&) { return read(i); }, milliseconds[i]);
    }
}

// 0 for no values.
inline double MedianOf(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which the given percent of the values lie (nearest rank); 0 for no values.
inline double PercentileOf(std::vector<double> values, double percent) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Times read(i) for each image as above, runs the benchmarks the command line selects and returns each image's
// median in milliseconds.
template <class Image, class Read>
std::vector<double> RunTimedReadsPerImage(const std::vector<Image>& images, int rounds, Read read) {
    std::vector<std::vector<Image>> singles;
    std::vector<std::vector<double>> milliseconds;
    RegisterTimedReadsPerImage(images, rounds, read, singles, milliseconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::vector<double> medians;
    for (const std::vector<double>& times : milliseconds) {
        medians.push_back(MedianOf(times));
    }
    return medians;
}

// A read value for a report line: bytes outside printable ASCII as '.', "(nothing read)" for none.
inline std::string Shown(const std::string& text) {
    if (text.empty()) {
        return "(nothing read)";
    }
    std::string shown;
    for (const char c : text) {
        shown += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return shown;
}

} // namespace Solvaren::Bench
