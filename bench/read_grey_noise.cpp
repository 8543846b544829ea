// read_grey_noise [ROUNDS]: Reader1D::Read on 8-bit views (the grey-level locator and decoders, both passes) of
// uniform noise pages 1000, 2000 and 3000 pixels square, made here from fixed seeds, at scan distances 1 and 5,
// ROUNDS times each (default 3). Noise gives the locator the most edges and the grouping the most work. Prints the
// median milliseconds of each page and scan distance. Google Benchmark options (--benchmark_...) may follow, e.g.
// --benchmark_filter=1000 for the small pages only.
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "readers/linear/Reader1D.h"
#include "runtime/KestovaEntries.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kGreyTypes = 0x800 | 0x1000 | 0x4000; // CODE128, EAN13, UPCA

struct NoisePage {
    std::string name;
    int size;
    int scanDistance;
    std::vector<uint8_t> bytes;
};

std::vector<NoisePage> MakePages() {
    std::vector<NoisePage> pages;
    for (const int size : {1000, 2000, 3000}) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
        std::mt19937 random(static_cast<unsigned>(size));
        for (uint8_t& level : bytes) {
            level = static_cast<uint8_t>(random() & 0xFF);
        }
        for (const int scanDistance : {5, 1}) {
            const std::string side = std::to_string(size);
            pages.push_back({side + "x" + side + "_scan" + std::to_string(scanDistance), size, scanDistance, bytes});
        }
    }
    return pages;
}

// The number of results, undecoded candidates included, so that the work is not optimised away.
int64_t ReadOnce(const NoisePage& page) {
    ReaderSettings settings;
    settings.TypeMask = kGreyTypes;
    settings.ScanDistance = page.scanDistance;
    // A fresh copy for each read, into storage kept between reads: faulting in new pages costs more than the copy
    // and is no part of a reading.
    static std::vector<uint8_t> bytes;
    bytes.assign(page.bytes.begin(), page.bytes.end());
    const tagBITMAP view{kBitmapPolarity, page.size, page.size, page.size, 1, 8, bytes.data()};
    Reader1D reader(nullptr);
    Solvaren::BarcodeResultList out;
    const int status = reader.Read(settings, view, &out);
    return status == 0 ? static_cast<int64_t>(out.size()) : -status;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: read_grey_noise [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    const int rounds = argc == 2 ? std::atoi(argv[1]) : 3;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be at least 1\n");
        return 64;
    }
    // One set per page, for a median each; the sets and times outlive the run.
    std::vector<std::vector<NoisePage>> sets;
    for (NoisePage& page : MakePages()) {
        sets.push_back({std::move(page)});
    }
    std::vector<std::vector<double>> milliseconds(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        Solvaren::Bench::RegisterTimedReads(sets[i], rounds, ReadOnce, milliseconds[i]);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    for (std::size_t i = 0; i < sets.size(); ++i) {
        if (!milliseconds[i].empty()) {
            std::printf("%s: median ms %.1f (%zu rounds)\n", sets[i].front().name.c_str(),
                        Solvaren::Bench::MedianOf(milliseconds[i]), milliseconds[i].size());
        }
    }
    return 0;
}
