// read_grey [ROUNDS]: Reader1D::Read on 8-bit views (the grey-level locator and decoders, both passes) over the
// grey test renders (tests/fixtures/grey_cases.tsv, upright and turned), and on one 2480 x 3508 grey page (A4 at
// 300 dpi) holding an EAN-13 and a UPC-A upright and a Code 128 lying. Prints the median milliseconds per image
// of each set. Google Benchmark options (--benchmark_...) may follow.
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "readers/linear/Reader1D.h"
#include "runtime/KestovaEntries.h"
#include "support/GreyRender.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The bits combine to 0x5800, which covers the three symbologies MakePage places, so a page read
// can find all of its symbols.
constexpr uint64_t kGreyTypes = 0x800 | 0x1000 | 0x4000; // CODE128, EAN13, UPCA

struct GreyBenchImage {
    std::string name;
    Solvaren::Test::GreyImage image;
};

// Gives two images per fixture, upright first and then turned, so 10 fixtures make 20 images. All
// rendering happens here, before any read is timed.
std::vector<GreyBenchImage> MakeCorpus() {
    std::vector<GreyBenchImage> corpus;
    for (const Solvaren::Test::GreyCase& fixture : Solvaren::Test::ReadGreyCases()) {
        for (const bool turned : {false, true}) {
            // The fixture is const, so a copy takes the turn and its other options stay as listed.
            Solvaren::Test::GreyRenderOptions options = fixture.options;
            options.turned = turned;
            corpus.push_back({fixture.name + (turned ? "_turned" : "_upright"),
                              Solvaren::Test::RenderGreyZint(fixture.zint, "bench_read_" + fixture.name, options)});
        }
    }
    return corpus;
}

GreyBenchImage MakePage() {
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 5;
    options.sigma = 1.2;
    std::vector<Solvaren::Test::PlacedGrey> placed;
    // One options object serves all three symbols, so module size and sigma stay equal and only
    // the seed changes. Fixed seeds keep the page the same from run to run.
    options.seed = 21;
    placed.push_back({Solvaren::Test::RenderGreyZint({"-b", "13", "-d", "590123412345"}, "bench_page_ean13", options),
                      IntPoint(300, 400)});
    options.seed = 22;
    placed.push_back({Solvaren::Test::RenderGreyZint({"-b", "34", "-d", "01234567890"}, "bench_page_upca", options),
                      IntPoint(1300, 1500)});
    options.seed = 23;
    // This symbol is laid on its side by zint's own --rotate=90, not by the turned option the
    // corpus uses.
    placed.push_back(
        {Solvaren::Test::RenderGreyZint({"-b", "20", "--rotate=90", "-d", "1234567890"}, "bench_page_code128", options),
         IntPoint(500, 2400)});
    return {"a4_page", Solvaren::Test::ComposeGreyPage(2480, 3508, placed, 24)};
}

int64_t ReadOnce(const GreyBenchImage& entry) {
    ReaderSettings settings;
    settings.TypeMask = kGreyTypes;
    // Each read works on its own copy, so nothing done to the pixels can reach the next round. The
    // copy must live until Read returns, because the view is taken from it.
    Solvaren::Test::GreyImage image = entry.image;
    const tagBITMAP view = image.View();
    Reader1D reader(nullptr);
    Solvaren::BarcodeResultList out;
    const int status = reader.Read(settings, view, &out);
    int64_t decoded = 0;
    for (const auto& result : out) {
        // Results with an empty value don't count: three results, one of them empty, give 2.
        decoded += result->GetValueLength() > 0 ? 1 : 0;
    }
    return status == 0 ? decoded : -status;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken the --benchmark_ options out of argv, so only ROUNDS can be
    // left to count.
    if (argc > 2) {
        std::fprintf(stderr, "usage: read_grey [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    // atoi gives 0 for text that is not a number, which the check below turns away.
    const int rounds = argc == 2 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be at least 1\n");
        return 64;
    }
    const std::vector<GreyBenchImage> corpus = MakeCorpus();
    const std::vector<GreyBenchImage> page = {MakePage()};
    // The registered benchmarks keep references to these vectors and counters, so they are
    // declared here to outlast the run.
    std::vector<double> corpusMilliseconds;
    std::vector<double> pageMilliseconds;
    int64_t corpusMisses = 0;
    int64_t pageDecoded = 0;
    Solvaren::Bench::RegisterTimedReads(
        corpus, rounds,
        [&corpusMisses](const GreyBenchImage& image) {
            const int64_t decoded = ReadOnce(image);
            // Adds up over every call: an image that fails in each of 5 rounds adds 5. Two decoded
            // results or a negated error status count as a miss too.
            corpusMisses += decoded == 1 ? 0 : 1;
            return decoded;
        },
        corpusMilliseconds);
    Solvaren::Bench::RegisterTimedReads(
        page, rounds,
        [&pageDecoded](const GreyBenchImage& image) {
            // Overwritten by each call, so the summary shows the last reading only.
            pageDecoded = ReadOnce(image);
            return pageDecoded;
        },
        pageMilliseconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    std::printf("grey corpus: median ms per image %.4f (%zu images x %d rounds, %lld readings without exactly one "
                "decoded result)\n",
                Solvaren::Bench::MedianOf(corpusMilliseconds), corpus.size(), rounds,
                static_cast<long long>(corpusMisses));
    // The 3 is written out by hand and must follow the number of symbols MakePage places.
    std::printf("2480 x 3508 page: median ms %.4f (%d rounds, %lld of 3 symbols decoded)\n",
                Solvaren::Bench::MedianOf(pageMilliseconds), rounds, static_cast<long long>(pageDecoded));
    return 0;
}
