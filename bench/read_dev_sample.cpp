// read_dev_sample LIST [EVERY] [ROUNDS]: reads every EVERYth BMP (default 10) of LIST (one path a line, e.g. the dev
// corpus' file list) through the reading API with every type but Patch codes asked, as a user who does not know what
// a page holds would ask, ROUNDS times (default 3). Prints the median milliseconds of one pass over the whole sample:
// the engine's figure as one number. Google Benchmark options (--benchmark_...) may follow.
#include "BufferReads.h"
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "runtime/KestovaEntries.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Sample {
    std::string name;
    std::vector<std::vector<char>> images;
    ReaderParameters parameters;
};

int64_t ReadPass(const Sample& sample) {
    int64_t results = 0;
    for (const auto& bytes : sample.images) {
        results += Solvaren::Bench::ReadBufferOnce(sample.parameters, bytes);
    }
    return results;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: read_dev_sample LIST [EVERY] [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    const int every = argc > 2 ? std::atoi(argv[2]) : 10;
    const int rounds = argc > 3 ? Solvaren::Bench::RoundsArgument(argc, argv, 3) : 3;
    if (every < 1 || rounds == 0) {
        std::fprintf(stderr, "EVERY and ROUNDS must be at least 1\n");
        return 64;
    }
    Sample sample{"dev-sample/all-types", {}, DefaultReaderParameters};
    sample.parameters.BarcodeTypes = Solvaren::Bench::EveryTypeButPatch();
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 66;
    }
    std::string path;
    for (int line = 0; std::getline(list, path); ++line) {
        if (line % every != 0 || path.empty()) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            return 66;
        }
        sample.images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (sample.images.empty()) {
        std::fprintf(stderr, "no images in %s\n", argv[1]);
        return 66;
    }

    const std::vector<Sample> passes{sample};
    std::vector<double> milliseconds;
    Solvaren::Bench::RegisterTimedReads(passes, rounds, ReadPass, milliseconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    std::printf("median ms per pass over %zu images, every type asked: %.1f (%d rounds)\n", sample.images.size(),
                Solvaren::Bench::MedianOf(milliseconds), rounds);
    return 0;
}
