// read_aztec [ROUNDS] [FILE.b1.bmp ...]: Aztec reads through the reading API (ReadBarcodesChecked with the Aztec
// type) of zint Aztec symbols and runes in four turns, of a 2480 x 3508 1-bit page holding one symbol and of a seeded
// noise page of that size. Prints the median milliseconds and the results per image; for each BMP file given, its
// result count, and how many files gave one. Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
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

constexpr uint64_t kAztec = 0x20000000;

struct BenchImage {
    std::string name;
    std::vector<uint8_t> dib;
    unsigned results = 0;
};

// A packed 1-bit DIB of the view's ink.
std::vector<uint8_t> DibOf(const OwnedBitmap& bitmap) {
    return Solvaren::Test::InkDib(bitmap.view.bmWidth, bitmap.view.bmHeight,
                                  [&bitmap](int x, int y) { return BitmapIsInk(bitmap.view, x, y); });
}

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
            images.push_back({full, dib});
        }
    }
    const std::vector<uint8_t> symbol = Solvaren::Test::ZintDib(
        {"-b", "92", "--vers=4", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ4"}, "bench_aztec_page_symbol");
    images.push_back({"page_with_symbol", DibOf(*Solvaren::Bench::PageFromDib(
                                              symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500))});
    images.push_back({"noise_page", DibOf(Solvaren::Bench::SeededNoisePage())});
    return images;
}

unsigned ReadOnce(const std::vector<uint8_t>& dib) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = kAztec;
    ReadResultBlock block{};
    ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
    const auto results = static_cast<unsigned>(block.resultCount);
    FreeReadResults(&block);
    return results;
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
    const std::vector<double> medians = Solvaren::Bench::RunTimedReadsPerImage(
        images, rounds, [&images](std::size_t i) { return images[i].results = ReadOnce(images[i].dib); });
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-24s median ms %9.3f  results %u\n", images[i].name.c_str(), medians[i], images[i].results);
    }
    int withResults = 0;
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
        const int results =
            file.size() > 14 ? static_cast<int>(ReadOnce(std::vector<uint8_t>(file.begin() + 14, file.end()))) : -1;
        withResults += results > 0 ? 1 : 0;
        std::printf("%s\t%d\n", path.c_str(), results);
    }
    if (!files.empty()) {
        std::printf("files with at least one result: %d of %zu\n", withResults, files.size());
    }
    return 0;
}
