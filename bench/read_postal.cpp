// read_postal [ROUNDS]: both postal readers through the reading API over zint postal symbols (Australia Post,
// Royal Mail, Intelligent Mail, PostNet, Planet) at --scale=2, each turned by 0, 90, 180 and 270 degrees.
// Prints the median milliseconds per image. Google Benchmark options (--benchmark_...) may follow.
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "runtime/KestovaEntries.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every postal type bit: PostNet, Intelligent Mail, Royal Mail, Australia Post, UPU and Planet.
constexpr uint64_t kPostalTypes = 0x29c100000;

struct CorpusImage {
    std::string name;
    std::vector<uint8_t> dib;
};

std::vector<CorpusImage> MakeCorpus() {
    const std::vector<std::vector<std::string>> symbols = {
        {"-b", "63", "-d", "12345678"},
        {"-b", "70", "-d", "SN34RD1A"},
        {"-b", "85", "-d", "01234567094987654321-01234567891"},
        {"-b", "40", "--compliantheight", "-d", "01234"},
        {"-b", "40", "-d", "123456789"},
        {"-b", "40", "-d", "12345678901"},
        {"-b", "82", "-d", "12345678901"},
        {"-b", "82", "-d", "1234567890123"},
    };
    std::vector<CorpusImage> corpus;
    int index = 0;
    for (const auto& symbol : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> args = symbol;
            args.push_back("--scale=2");
            args.push_back("--rotate=" + std::to_string(rotate));
            const std::string name = "bench_postal_" + std::to_string(index++);
            corpus.push_back({name, Solvaren::Test::ZintDib(args, name)});
        }
    }
    return corpus;
}

int64_t ReadOnce(const CorpusImage& image) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = kPostalTypes;
    ReadResultBlock block{};
    const int status = ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(image.dib.data()),
                                           image.dib.size(), &block);
    const int64_t count = block.resultCount;
    FreeReadResults(&block);
    return status == 0 ? count : -status;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: read_postal [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    const int rounds = argc == 2 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be at least 1\n");
        return 64;
    }
    const std::vector<CorpusImage> corpus = MakeCorpus();
    std::vector<double> millisecondsPerImage;
    int64_t unread = 0;
    Solvaren::Bench::RegisterTimedReads(
        corpus, rounds,
        [&unread](const CorpusImage& image) {
            const int64_t found = ReadOnce(image);
            unread += found == 1 ? 0 : 1;
            return found;
        },
        millisecondsPerImage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    std::printf("median ms per image: %.4f (%zu images x %d rounds, %lld readings without exactly one result)\n",
                Solvaren::Bench::MedianOf(millisecondsPerImage), corpus.size(), rounds, static_cast<long long>(unread));
    return 0;
}
