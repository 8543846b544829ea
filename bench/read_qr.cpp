// read_qr [ROUNDS]: the QR Code reader on zint QR Code and Micro QR M1 symbols (turned by 0, 90, 180 and 270
// degrees), on Micro QR M2 to M4 (0 and 90 degrees), on zint QR Code versions 1 to 40 (upright, 90 and 30 degrees), on
// a seeded 2480 x 3508 1-bit noise page, on that page holding a QR Code symbol, and on pages of finder patterns
// without a symbol (7 x 7 modules of 4 px on a grid: 8 x 8 on 800 x 800 px, and 2480 x 3508 px filled). Prints the
// median milliseconds, the number of finder patterns found and the first value read per image. Google Benchmark options
// (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kQRTypes = 0x402000000;

struct BenchImage {
    std::string name;
    std::shared_ptr<OwnedBitmap> bitmap;
    std::size_t locators = 0;
    std::string text;
};

// QR finder patterns of 7 x 7 modules of 4 px, pitch px apart from (19, 19), as many as fit up to columns x rows.
std::shared_ptr<OwnedBitmap> FinderGrid(int width, int height, int pitch, int columns, int rows) {
    auto page = std::make_shared<OwnedBitmap>(Solvaren::Test::BitmapFilled(width, height, false));
    for (int y = 19; y < std::min(height, 19 + rows * pitch); ++y) {
        for (int x = 19; x < std::min(width, 19 + columns * pitch); ++x) {
            const int dx = (x - 19) % pitch;
            const int dy = (y - 19) % pitch;
            if (dx < 28 && dy < 28 && std::max(std::abs(dx / 4 - 3), std::abs(dy / 4 - 3)) != 2) {
                Solvaren::Test::SetInk(*page, x, y, true);
            }
        }
    }
    return page;
}

std::vector<BenchImage> MakeImages() {
    std::vector<BenchImage> images;
    const std::vector<std::pair<std::string, std::vector<std::string>>> symbols{
        {"qr_hello_s4", {"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"}},
        {"qr_v10_s2", {"-b", "58", "--quietzones", "--vers=10", "--scale=2", "-d", "HELLO"}},
        {"microqr_s4", {"-b", "97", "--quietzones", "--scale=4", "-d", "12345"}},
    };
    for (const auto& [name, args] : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> turned = args;
            turned.push_back("--rotate=" + std::to_string(rotate));
            const std::string full = name + "_r" + std::to_string(rotate);
            const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(turned, "bench_" + full);
            const int width = Solvaren::Test::HeaderOf(dib).biWidth;
            const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
            images.push_back(
                {full,
                 Solvaren::Bench::PageFromDib(dib, Solvaren::Test::BitmapFilled(width, height, false), 0, 0),
                 0,
                 {}});
        }
    }
    // Micro QR M2 to M4 (M1 is the symbol above), upright and a quarter turn.
    for (const int version : {2, 3, 4}) {
        for (const int rotate : {0, 90}) {
            const std::string name = "microqr_m" + std::to_string(version) + "_s4_r" + std::to_string(rotate);
            const std::vector<uint8_t> dib =
                Solvaren::Test::ZintDib({"-b", "97", "--quietzones", "--scale=4", "--vers=" + std::to_string(version),
                                         "--rotate=" + std::to_string(rotate), "-d", "12345"},
                                        "bench_" + name);
            const int width = Solvaren::Test::HeaderOf(dib).biWidth;
            const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
            images.push_back(
                {name,
                 Solvaren::Bench::PageFromDib(dib, Solvaren::Test::BitmapFilled(width, height, false), 0, 0),
                 0,
                 {}});
        }
    }
    // Versions across the range, upright, a quarter turn and an off-axis turn.
    for (const int version : {1, 5, 10, 25, 40}) {
        const std::string name = "qr_v" + std::to_string(version) + "_s4";
        const std::vector<uint8_t> dib =
            Solvaren::Test::ZintDib({"-b", "58", "--quietzones", "--scale=4", "--vers=" + std::to_string(version), "-d",
                                     "Q" + std::to_string(version)},
                                    "bench_" + name);
        for (const double degrees : {0.0, 90.0, 30.0}) {
            const std::vector<uint8_t> turned = degrees == 0.0 ? dib : Solvaren::Test::RotateDibByDegrees(dib, degrees);
            const int width = Solvaren::Test::HeaderOf(turned).biWidth;
            const int height = std::abs(Solvaren::Test::HeaderOf(turned).biHeight);
            images.push_back(
                {name + "_d" + std::to_string(static_cast<int>(degrees)),
                 Solvaren::Bench::PageFromDib(turned, Solvaren::Test::BitmapFilled(width, height, false), 0, 0),
                 0,
                 {}});
        }
    }
    images.push_back({"noise_page", std::make_shared<OwnedBitmap>(Solvaren::Bench::SeededNoisePage()), 0, {}});
    const std::vector<uint8_t> q = Solvaren::Test::ZintDib(symbols[0].second, "bench_qr_hello_s4");
    images.push_back(
        {"noise_page_with_qr", Solvaren::Bench::PageFromDib(q, Solvaren::Bench::SeededNoisePage(), 1000, 1500), 0, {}});
    images.push_back({"finders_8x8", FinderGrid(800, 800, 95, 8, 8), 0, {}});
    // 105 px apart: 23 x 33 finders; at 95 px the page's finder hits pass the search's limit and are thinned away.
    images.push_back({"finders_page", FinderGrid(2480, 3508, 105, 23, 33), 0, {}});
    return images;
}

std::size_t ReadOnce(BenchImage& image) {
    ReaderSettings settings;
    settings.TypeMask = kQRTypes;
    ReaderQR reader(nullptr);
    Solvaren::BarcodeResultList results;
    reader.Read(settings, image.bitmap->view, &results);
    // Undecoded candidates come first at times; the dispatcher drops them, so show the first decoded value.
    image.text.clear();
    for (const auto& result : results) {
        if (result->GetType() != 0) {
            image.text.assign(reinterpret_cast<const char*>(result->GetValue()), result->GetValueLength());
            break;
        }
    }
    return image.locators = reader.Locators().locators.size();
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_qr [ROUNDS] [--benchmark_...]", &rounds)) {
        return 64;
    }
    std::vector<BenchImage> images = MakeImages();
    const std::vector<double> medians = Solvaren::Bench::RunTimedReadsPerImage(
        images, rounds, [&images](std::size_t i) { return ReadOnce(images[i]); });
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-24s median ms %9.3f  locators %zu  %s\n", images[i].name.c_str(), medians[i], images[i].locators,
                    Solvaren::Bench::Shown(images[i].text).c_str());
    }
    return 0;
}
