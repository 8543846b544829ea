// read_corpus DIR [ROUNDS]: reads every BMP of DIR through the reading API, ROUNDS times (default 5), and
// prints the median and 90th-percentile milliseconds per image. Google Benchmark options (--benchmark_...) may follow.
#include "BufferReads.h"
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "runtime/KestovaEntries.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file's raw bytes, loaded before timing so that disk access isn't measured.
struct CorpusImage {
    std::string name;
    std::vector<char> bytes;
};

// Takes the files directly in dir, without descending into subdirectories. An unreadable directory
// throws, which main turns into exit status 66.
std::vector<CorpusImage> LoadCorpus(const std::filesystem::path& dir) {
    std::vector<CorpusImage> images;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string extension = entry.path().extension().string();
        // Lower-casing lets "A.BMP" match as well. The unsigned char parameter matters because
        // tolower is undefined for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!entry.is_regular_file() || extension != ".bmp") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        images.push_back({entry.path().filename().string(),
                          std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    // Directory order is unspecified; sorting by name keeps the benchmark order the same between
    // runs.
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return images;
}

// Binds the default parameters, giving the one-argument form that RegisterTimedReads calls. The
// result is the count, or the negated status on failure.
int64_t ReadOnce(const CorpusImage& image) {
    return Solvaren::Bench::ReadBufferOnce(DefaultReaderParameters, image.bytes);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_corpus DIR [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    // RoundsArgument has already printed its message when it returns 0.
    const int rounds = Solvaren::Bench::RoundsArgument(argc, argv, 2);
    if (rounds == 0) {
        return 64;
    }
    // Declared outside the try because the registered benchmarks keep references to its elements.
    // It must not change between registration and the end of the run.
    std::vector<CorpusImage> images;
    try {
        images = LoadCorpus(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot read %s: %s\n", argv[1], e.what());
        return 66;
    }
    if (images.empty()) {
        std::fprintf(stderr, "no BMP files in %s\n", argv[1]);
        return 66;
    }

    std::vector<double> millisecondsPerImage;
    Solvaren::Bench::RegisterTimedReads(images, rounds, ReadOnce, millisecondsPerImage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    // Both figures pool every reading instead of averaging per image. Seven images at 5 rounds
    // give 35 times: the median is the 18th smallest, and the 90th percentile has rank ceil(31.5)
    // = 32.
    std::printf("median ms per image: %.4f, 90th percentile: %.4f (%zu images x %d rounds)\n",
                Solvaren::Bench::MedianOf(millisecondsPerImage),
                Solvaren::Bench::PercentileOf(millisecondsPerImage, 90), images.size(), rounds);
    return 0;
}
