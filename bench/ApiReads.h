#pragma once

#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/DibTools.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Benchmarks that read packed DIBs through the reading API with one type mask.
namespace Solvaren::Bench {

struct ApiImage {
    std::string name;
    std::vector<uint8_t> dib;
    unsigned results = 0;
};

// A packed 1-bit DIB of the view's ink.
inline std::vector<uint8_t> DibOf(const OwnedBitmap& bitmap) {
    return Solvaren::Test::InkDib(bitmap.view.bmWidth, bitmap.view.bmHeight,
                                  [&bitmap](int x, int y) { return BitmapIsInk(bitmap.view, x, y); });
}

// The two 2480 x 3508 pages: one with the symbol's DIB at (1000, 1500), and the seeded noise page.
inline void AddPages(std::vector<ApiImage>& images, const std::vector<uint8_t>& symbol) {
    images.push_back(
        {"page_with_symbol", DibOf(*PageFromDib(symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500))});
    images.push_back({"noise_page", DibOf(SeededNoisePage())});
}

// The result count of one ReadBarcodesChecked with the types.
inline unsigned ReadDibOnce(const std::vector<uint8_t>& dib, uint64_t types) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    ReadResultBlock block{};
    ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
    const auto results = static_cast<unsigned>(block.resultCount);
    FreeReadResults(&block);
    return results;
}

// The whole program: [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]. Prints the median milliseconds and the results per
// image (made by makeImages after the command line is read); for each BMP file given, its result count, and how
// many files gave one. Returns the exit status.
template <class MakeImages>
int RunApiBench(int argc, char** argv, const char* usage, uint64_t types, MakeImages makeImages) {
    int rounds = 5;
    std::vector<std::string> files;
    if (!InitializeBench(&argc, argv, usage, &rounds, &files)) {
        return 64;
    }
    std::vector<ApiImage> images = makeImages();
    const std::vector<double> medians = RunTimedReadsPerImage(images, rounds, [&images, types](std::size_t i) {
        return images[i].results = ReadDibOnce(images[i].dib, types);
    });
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-24s median ms %9.3f  results %u\n", images[i].name.c_str(), medians[i], images[i].results);
    }
    int withResults = 0;
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
        const int results =
            file.size() > 14 ? static_cast<int>(ReadDibOnce(std::vector<uint8_t>(file.begin() + 14, file.end()), types))
                             : -1;
        withResults += results > 0 ? 1 : 0;
        std::printf("%s\t%d\n", path.c_str(), results);
    }
    if (!files.empty()) {
        std::printf("files with at least one result: %d of %zu\n", withResults, files.size());
    }
    return 0;
}

} // namespace Solvaren::Bench
