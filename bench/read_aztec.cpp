// read_aztec [ROUNDS] [FILE.b1.bmp ...]: the Aztec locator (regions, outline corners, square fit and mode message)
// on zint Aztec symbols and runes in four turns, on a 2480 x 3508 1-bit page holding one symbol and on a seeded
// noise page of that size. Prints the median milliseconds and the candidates per image; for each BMP file given,
// its candidate count, and how many files gave one. Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "readers/aztec/AztecLocator.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct BenchImage {
    std::string name;
    std::shared_ptr<OwnedBitmap> bitmap;
    unsigned candidates = 0;
};

std::vector<BenchImage> MakeImages() {
    std::vector<BenchImage> images;
    const std::vector<std::pair<std::string, std::vector<std::string>>> symbols{
        {"compact_1", {"-b", "92", "--vers=1", "-d", "AZ1"}},
        {"compact_4", {"-b", "92", "--vers=4", "-d", "AZ4"}},
        {"full_8", {"-b", "92", "--vers=12", "-d", "AZ12"}},
        {"full_32", {"-b", "92", "--vers=36", "-d", "AZ36"}},
        {"rune_100", {"-b", "128", "-d", "100"}},
    };
    for (const auto& [name, args] : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> turned = args;
            for (const char* more : {"--whitesp=2", "--vwhitesp=2", "--scale=3"}) {
                turned.emplace_back(more);
            }
            turned.push_back("--rotate=" + std::to_string(rotate));
            const std::string full = name + "_r" + std::to_string(rotate);
            const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(turned, "bench_aztec_" + full);
            const int width = Solvaren::Test::HeaderOf(dib).biWidth;
            const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
            images.push_back(
                {full, Solvaren::Bench::PageFromDib(dib, Solvaren::Test::BitmapFilled(width, height, false), 0, 0)});
        }
    }
    const std::vector<uint8_t> symbol = Solvaren::Test::ZintDib(
        {"-b", "92", "--vers=4", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ4"}, "bench_aztec_page_symbol");
    images.push_back({"page_with_symbol", Solvaren::Bench::PageFromDib(
                                              symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500)});
    images.push_back({"noise_page", std::make_shared<OwnedBitmap>(Solvaren::Bench::SeededNoisePage())});
    return images;
}

unsigned LocateOnce(const tagBITMAP& view) {
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, view.bmWidth - 1, view.bmHeight - 1};
    AztecLocator locator;
    return locator.Locate(settings, view);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> files;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_aztec [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]",
                                          &rounds, &files)) {
        return 64;
    }
    std::vector<BenchImage> images = MakeImages();
    std::vector<std::vector<BenchImage>> singles;
    std::vector<std::vector<double>> milliseconds;
    Solvaren::Bench::RegisterTimedReadsPerImage(
        images, rounds, [&images](std::size_t i) { return images[i].candidates = LocateOnce(images[i].bitmap->view); },
        singles, milliseconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-24s median ms %9.3f  candidates %u\n", images[i].name.c_str(),
                    Solvaren::Bench::MedianOf(milliseconds[i]), images[i].candidates);
    }
    int withCandidates = 0;
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
        int candidates = -1;
        if (file.size() > 14) {
            try {
                const auto image = Solvaren::Test::DibImageView(std::vector<uint8_t>(file.begin() + 14, file.end()));
                candidates = static_cast<int>(LocateOnce(image.view));
            } catch (const std::exception&) {
                candidates = -1;
            }
        }
        withCandidates += candidates > 0 ? 1 : 0;
        std::printf("%s\t%d\n", path.c_str(), candidates);
    }
    if (!files.empty()) {
        std::printf("files with at least one candidate: %d of %zu\n", withCandidates, files.size());
    }
    return 0;
}
