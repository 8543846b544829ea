// binarise_page [ROUNDS]: the binarise module through the engine's request on an A4 page at 300 dpi (2480 x 3508,
// 8-bit grey: grey Code 128 renders tiled over paper under a light falling from 100 % to 40 %), and the grey corpus
// (tests/fixtures/grey_cases.tsv) read through the reading API with the grey pass on. Prints the median
// milliseconds of one binarisation and of one grey-pass reading. Google Benchmark options may follow.
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "core/ZoomBinarizeRequest.h"
#include "runtime/KestovaEntries.h"
#include "support/GreyRender.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An 8-bit DIB held as separate header, palette and rows, because BinarizeDib takes a pointer to
// each. RegisterTimedReads itself needs only the name member; main's lambda uses the rest.
struct Page {
    std::string name;
    DibInfoHeader header{};
    std::vector<RgbQuad> palette;
    std::vector<uint8_t> rows;
};

// Works in three passes: paper fill, tiled symbols, then the light multiplied over both, so that
// ink and paper darken together and their local contrast shrinks down the rows.
Page MakePage() {
    constexpr int kWidth = 2480;
    constexpr int kHeight = 3508;
    Page page;
    page.name = "a4_page";
    page.header.biSize = 40;
    page.header.biWidth = kWidth;
    // A positive height marks a bottom-up DIB, so the first row in memory, where the light is
    // strongest, is the bottom line of the picture.
    page.header.biHeight = kHeight;
    page.header.biPlanes = 1;
    page.header.biBitCount = 8;
    page.header.biClrUsed = 256;
    // The palette maps index i to grey i, which is what lets the passes below treat the pixel
    // bytes as brightness and scale them directly.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        page.palette.push_back({v, v, v, 0});
    }
    const int stride = static_cast<int>(DibStride(8, kWidth));
    page.rows.assign(static_cast<std::size_t>(stride) * kHeight, 230);
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 3;
    const Solvaren::Test::GreyImage symbol =
        Solvaren::Test::RenderGreyZint({"-b", "20", "-d", "PAGE-0123456"}, "bench_binarise_symbol", options);
    // Only whole tiles are placed, so the copy needs no bounds check. With a symbol 100 pixels
    // high the tops run 40, 200, 360 and so on to 3400, and the last row written is 3499.
    for (int top = 40; top + symbol.height < kHeight; top += symbol.height + 60) {
        for (int left = 40; left + symbol.width < kWidth; left += symbol.width + 60) {
            for (int y = 0; y < symbol.height; ++y) {
                for (int x = 0; x < symbol.width; ++x) {
                    page.rows[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(stride) +
                              static_cast<std::size_t>(left + x)] =
                        symbol.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(symbol.stride) +
                                      static_cast<std::size_t>(x)];
                }
            }
        }
    }
    // Dividing by kHeight - 1 puts the factor at 1.0 on the first row and 0.4 on the last. Paper
    // of 230 falls to about 92, passing 128 near row 2592, so one fixed cut at 128 would turn the
    // rows beyond it to ink.
    for (int y = 0; y < kHeight; ++y) {
        const double light = 1.0 - 0.6 * y / (kHeight - 1);
        for (int x = 0; x < kWidth; ++x) {
            uint8_t& p =
                page.rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)];
            p = static_cast<uint8_t>(p * light);
        }
    }
    return page;
}

// A rendered case with the type mask to read it with and the text that ReadGrey expects back.
struct GreyRead {
    std::string name;
    Solvaren::Test::GreyImage image;
    uint64_t mask = 0;
    std::string value;
};

// All rendering happens here, before the benchmarks run, so the zint work stays out of the timed
// readings.
std::vector<GreyRead> MakeGreyCorpus() {
    std::vector<GreyRead> corpus;
    for (const Solvaren::Test::GreyCase& c : Solvaren::Test::ReadGreyCases()) {
        corpus.push_back(
            {c.name, Solvaren::Test::RenderGreyZint(c.zint, "bench_grey_" + c.name, c.options), c.mask, c.value});
    }
    return corpus;
}

// 1 when the reading finds the case's value, else 0.
int ReadGrey(const GreyRead& read) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = read.mask;
    parameters.GrayscaleReadingPass = true;
    ReadResultBlock block{};
    // Each reading works on its own copy, which leaves the corpus image as it was for the next
    // round. The copy is made inside the timed span.
    Solvaren::Test::GreyImage image = read.image;
    const int status = ReadBarcodesFromPixels(&parameters, image.height, image.width, image.stride, 8,
                                              image.pixels.data(), 0, nullptr, &block);
    int found = 0;
    // A nonzero status skips the loop, yet control still reaches FreeReadResults below.
    for (int64_t i = 0; status == 0 && i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        std::string value(reinterpret_cast<const char*>(r.value), static_cast<std::size_t>(r.valueLength));
        if (!value.empty() && value.back() == '\0') {
            value.pop_back(); // the counted final NUL
        }
        // One match among several results is enough; later results that differ don't clear it.
        found |= value == read.value;
    }
    // Must stay after the loop, since r refers to records inside the block.
    FreeReadResults(&block);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    // Runs first because it removes its own options from argv, so that the argc checks below see
    // only ROUNDS.
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: binarise_page [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    // atoi gives 0 for text that isn't a number, so such an argument ends in the message below.
    const int rounds = argc == 2 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be at least 1\n");
        return 64;
    }
    const std::vector<Page> pages = {MakePage()};
    std::vector<double> pageMilliseconds;
    int failed = 0;
    Solvaren::Bench::RegisterTimedReads(
        pages, rounds,
        [&failed](const Page& page) {
            // A new output buffer for each run, so no run starts from the result of the one
            // before.
            DibBuffer out;
            const int result = BinarizeDib(&page.header, page.palette.data(), page.rows.data(), 1, &out, nullptr);
            failed += result != kBinarizeDone;
            return result;
        },
        pageMilliseconds);
    const std::vector<GreyRead> corpus = MakeGreyCorpus();
    std::vector<double> greyMilliseconds;
    int read = 0;
    Solvaren::Bench::RegisterTimedReads(
        corpus, rounds,
        [&read](const GreyRead& image) {
            const int found = ReadGrey(image);
            read += found;
            return found;
        },
        greyMilliseconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    // If a benchmark filter leaves one of the groups out, its list stays empty and its median
    // prints as 0. The failed count covers all rounds, not distinct pages.
    std::printf("median ms to binarise a 2480 x 3508 grey page: %.3f (%d rounds, %d failed)\n",
                Solvaren::Bench::MedianOf(pageMilliseconds), rounds, failed);
    std::printf("median ms per grey-corpus image with the grey pass: %.3f (%zu images x %d rounds, %d readings "
                "found their value)\n",
                Solvaren::Bench::MedianOf(greyMilliseconds), corpus.size(), rounds, read);
    return 0;
}
