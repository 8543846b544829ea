// read_databar [ROUNDS] [FILE.b1.bmp ...]: GS1 DataBar reads through the reading API (ReadBarcodesChecked with the
// GS1 DataBar type) of zint DataBar, Limited and Expanded symbols (single-row, stacked and composite) in four turns,
// of a 2480 x 3508 1-bit page holding one Expanded symbol and of a seeded noise page of that size. Prints the median
// milliseconds and the results per image; for each BMP file given, its result count, and how many files gave one.
// Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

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

const char* const kExpandedData = "[01]98898765432106[3202]012345[15]991231";

std::vector<BenchImage> MakeImages() {
    std::vector<BenchImage> images;
    const std::vector<std::pair<std::string, std::vector<std::string>>> symbols{
        {"omni", {"-b", "29", "-d", "0950110153000"}},
        {"limited", {"-b", "30", "-d", "1501234567890"}},
        {"expanded", {"-b", "31", "-d", kExpandedData}},
        {"expanded_abc", {"-b", "31", "-d", "[10]ABC123"}},
        {"expanded_weight", {"-b", "31", "-d", "[01]98898765432106[3932]978795"}},
        {"expanded_646", {"-b", "31", "-d", "[01]98898765432106[21]abc!%"}},
        {"expanded_fnc1", {"-b", "31", "-d", "[01]98898765432106[10]12345[21]ABC"}},
        {"expanded_11_finders", {"-b", "31", "-d", "[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFG"}},
        {"stacked_2", {"-b", "81", "--cols=2", "-d", kExpandedData}},
        {"stacked_3", {"-b", "81", "--cols=3", "-d", kExpandedData}},
        {"stacked_4", {"-b", "81", "--cols=4", "-d", kExpandedData}},
        {"composite", {"-b", "132", "--primary=0950110153000", "-d", "[21]ABC123"}},
    };
    for (const auto& [name, args] : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> turned = args;
            turned.insert(turned.end() - 2, {"--scale=2", "--rotate=" + std::to_string(rotate)});
            const std::string full = name + "_r" + std::to_string(rotate);
            images.push_back({full, Solvaren::Test::ZintDib(turned, "bench_databar_" + full)});
        }
    }
    const std::vector<uint8_t> symbol =
        Solvaren::Test::ZintDib({"-b", "31", "--scale=3", "-d", kExpandedData}, "bench_databar_page_symbol");
    images.push_back({"page_with_symbol", DibOf(*Solvaren::Bench::PageFromDib(
                                              symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500))});
    images.push_back({"noise_page", DibOf(Solvaren::Bench::SeededNoisePage())});
    return images;
}

unsigned ReadOnce(const std::vector<uint8_t>& dib) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = Solvaren::kTypeGs1DataBar;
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
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_databar [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]",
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
