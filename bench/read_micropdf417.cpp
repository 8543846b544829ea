// read_micropdf417 [ROUNDS]: the MicroPDF417 reader on zint symbols of several variants in four turns, on a
// 2480 x 3508 1-bit page holding one symbol and on a seeded noise page of that size, at orientation 0 and 3. Prints
// the median milliseconds and the results per image. Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "readers/pdf417/ReaderMicroPDF417.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/MicroPDF417Rows.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The bitmap is shared because each picture appears once per orientation. The results field starts
// at 0 and is filled in by the timed read.
struct BenchImage {
    std::string name;
    std::shared_ptr<OwnedBitmap> bitmap;
    int orientation = 0;
    unsigned results = 0;
};

// Six variants in four turns give 24 pictures, and the page and the noise make 26. At two
// orientations each, that is 52 images.
std::vector<BenchImage> MakeImages() {
    std::vector<BenchImage> images;
    std::vector<std::pair<std::string, std::shared_ptr<OwnedBitmap>>> pictures;
    const std::vector<Solvaren::Test::MicroPDF417VariantCase> variants = {{1, 11, 1},   {2, 20, 47}, {3, 6, 1},
                                                                          {3, 44, 139}, {4, 4, 1},   {4, 44, 215}};
    // Only the columns and characters go to zint. The row count serves just the name, as in
    // 1x11_r0, so it has to match the symbol zint makes from them.
    for (const Solvaren::Test::MicroPDF417VariantCase& v : variants) {
        for (const int rotate : {0, 90, 180, 270}) {
            const std::string name =
                std::to_string(v.columns) + "x" + std::to_string(v.rows) + "_r" + std::to_string(rotate);
            const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(
                Solvaren::Test::MicroPDF417Args(v.columns, v.characters,
                                                {"--scale=1.5", "--rotate=" + std::to_string(rotate)}),
                "bench_micropdf417_" + name);
            const int width = Solvaren::Test::HeaderOf(dib).biWidth;
            // A DIB stores a negative height when its rows run top-down, so the sign is dropped to
            // get a size.
            const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
            // The bitmap is exactly as large as the rendered symbol, which therefore sits at 0, 0.
            pictures.push_back(
                {name, Solvaren::Bench::PageFromDib(dib, Solvaren::Test::BitmapFilled(width, height, false), 0, 0)});
        }
    }
    const std::vector<uint8_t> symbol = Solvaren::Test::ZintDib(Solvaren::Test::MicroPDF417Args(3, 47, {"--scale=1.5"}),
                                                                "bench_micropdf417_page_symbol");
    pictures.push_back({"page_with_symbol", Solvaren::Bench::PageFromDib(
                                                symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500)});
    pictures.push_back({"noise_page", std::make_shared<OwnedBitmap>(Solvaren::Bench::SeededNoisePage())});
    // Pictures are rendered once and reused here, all at orientation 0 first and then all at 3.
    // The suffix keeps the names apart, as in 3x6_r90_o0 and 3x6_r90_o3.
    for (const int orientation : {0, 3}) {
        for (const auto& [name, bitmap] : pictures) {
            images.push_back({name + "_o" + std::to_string(orientation), bitmap, orientation});
        }
    }
    return images;
}

// Settings, reader and list are new on each call, so no result carries over between rounds. Only
// the number of results is returned; their values are not checked.
unsigned ReadOnce(const tagBITMAP& view, int orientation) {
    ReaderSettings settings;
    settings.Orientation = orientation;
    Solvaren::BarcodeResultList results;
    Solvaren::ReaderMicroPDF417 reader;
    reader.Read(settings, view, &results);
    return static_cast<unsigned>(results.size());
}

} // namespace

int main(int argc, char** argv) {
    // This default stands when no ROUNDS is given.
    int rounds = 5;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_micropdf417 [ROUNDS] [--benchmark_...]", &rounds)) {
        return 64;
    }
    // Not const, because the callback writes each count back into its image. The callback also
    // indexes this vector by reference, so it must not change size during the run.
    std::vector<BenchImage> images = MakeImages();
    const std::vector<double> medians =
        Solvaren::Bench::RunTimedReadsPerImage(images, rounds, [&images](std::size_t i) {
            // Stores the count for the summary and returns the same number; a later round replaces
            // it, so the last one is printed.
            return images[i].results = ReadOnce(images[i].bitmap->view, images[i].orientation);
        });
    // The medians are in image order, so one index serves both vectors.
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-24s median ms %9.3f  results %u\n", images[i].name.c_str(), medians[i], images[i].results);
    }
    return 0;
}
