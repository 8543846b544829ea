// read_postal [ROUNDS] [FILE ...]: both postal readers through the reading API over zint postal symbols
// (Australia Post, Royal Mail, Intelligent Mail, PostNet, Planet) at --scale=2, each turned by 0, 90, 180 and 270
// degrees, and over the BMP files given, pages without a postal symbol (such as the dev corpus' falsepositives-1),
// where the readers should give up cheaply. Prints the median milliseconds per image of each set. Google
// Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "BufferReads.h"
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "runtime/KestovaEntries.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Every postal type bit: PostNet, Intelligent Mail, Royal Mail, Australia Post, UPU and Planet.
constexpr uint64_t kPostalTypes = 0x29c100000;

struct CorpusImage {
    std::string name;
    std::vector<uint8_t> dib;
};

// Eight symbols at four turns give 32 images. The index runs on through both loops, so that each
// image has its own name for ZintDib: symbol 2 turned by 180 degrees is 2 * 4 + 2,
// bench_postal_10. The data lengths differ within symbologies 40 (5, 9 and 11 digits) and 82 (11
// and 13), which varies the number of bars.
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
    // The count is taken before the block is freed. Unlike a text benchmark, this one keeps no
    // values: main only needs to know whether there was exactly one result, and a negated status
    // fails that test as well.
    const int64_t count = block.resultCount;
    FreeReadResults(&block);
    return status == 0 ? count : -status;
}

// Holds the file's bytes unchanged, file header included, whereas CorpusImage holds a bare DIB;
// the two therefore go through different read calls.
struct PageFile {
    std::string name;
    std::vector<char> bytes;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 0;
    std::vector<std::string> files;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_postal [ROUNDS] [FILE ...] [--benchmark_...]", &rounds,
                                          &files)) {
        return 64;
    }
    std::vector<PageFile> pages;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        // A file that can't be opened ends the run here, before zint is started for any symbol.
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 66;
        }
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept; "scans/a.bmp" becomes "page/a.bmp". The stream buffer iterators copy every byte,
        // whitespace included.
        pages.push_back({"page/" + file.substr(file.find_last_of('/') + 1),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    const std::vector<CorpusImage> corpus = MakeCorpus();
    std::vector<double> millisecondsPerImage;
    int64_t unread = 0;
    // The readings take place later, in RunSpecifiedBenchmarks. The callbacks hold references, so
    // the corpus, the pages, the counters and the time lists must all live until then.
    Solvaren::Bench::RegisterTimedReads(
        corpus, rounds,
        [&unread](const CorpusImage& image) {
            const int64_t found = ReadOnce(image);
            // Counts readings, not images: returns of 0, 2 or -3 each add one, in every round.
            unread += found == 1 ? 0 : 1;
            return found;
        },
        millisecondsPerImage);
    ReaderParameters postalOnly = DefaultReaderParameters;
    postalOnly.BarcodeTypes = kPostalTypes;
    std::vector<double> millisecondsPerPage;
    int64_t pagesWithResults = 0;
    Solvaren::Bench::RegisterTimedReads(
        pages, rounds,
        [&postalOnly, &pagesWithResults](const PageFile& page) {
            const int64_t found = Solvaren::Bench::ReadBufferOnce(postalOnly, page.bytes);
            // Here the expected count is 0, so any other return is counted, negative ones
            // included.
            pagesWithResults += found == 0 ? 0 : 1;
            return found;
        },
        millisecondsPerPage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Comes after the last reading; the printouts below use only the times and counters already
    // gathered.
    KestovaTerminate();

    std::printf("median ms per image: %.4f (%zu images x %d rounds, %lld readings without exactly one result)\n",
                Solvaren::Bench::MedianOf(millisecondsPerImage), corpus.size(), rounds, static_cast<long long>(unread));
    // Without page files the list of times is empty and has no median to print.
    if (!pages.empty()) {
        std::printf("median ms per page without a postal symbol: %.4f (%zu pages x %d rounds, %lld readings with "
                    "results)\n",
                    Solvaren::Bench::MedianOf(millisecondsPerPage), pages.size(), rounds,
                    static_cast<long long>(pagesWithResults));
    }
    return 0;
}
