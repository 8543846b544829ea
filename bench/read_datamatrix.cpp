// read_datamatrix [ROUNDS] [FILE.b1.bmp ...]: the DataMatrix candidate finder (image passes plus the full scan),
// vector and portable, and the reader's whole read with every hit located (vector pass), over zint symbols
// (versions 1, 3, 10, 25, 30 at --scale=2 and 3, turned by 0, 90, 180 and 270 degrees), over a 2480 x 3508 page
// holding one 32 x 32 symbol and over a seeded noise page of that size. Prints the median milliseconds per image
// of each set. With files, also prints the hits of the vector pass and the located symbols on each, and how many
// files show at least one of each. Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "readers/datamatrix/DataMatrixFinder.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Solvaren::Test::DibImageView;

struct BenchImage {
    std::string name;
    std::vector<uint8_t> dib;
};

std::vector<BenchImage> ZintSet() {
    std::vector<BenchImage> set;
    for (int version : {1, 3, 10, 25, 30}) {
        for (int scale : {2, 3}) {
            for (int rotation : {0, 90, 180, 270}) {
                const std::string data = std::string("A") + (version < 10 ? "0" : "") + std::to_string(version);
                const std::string name = "bench_dm_v" + std::to_string(version) + "_s" + std::to_string(scale) + "_r" +
                                         std::to_string(rotation);
                set.push_back({name, Solvaren::Test::ZintDib({"-b", "71", "--vers=" + std::to_string(version),
                                                              "--quietzones", "--scale=" + std::to_string(scale),
                                                              "--rotate=" + std::to_string(rotation), "-d", data},
                                                             name)});
            }
        }
    }
    return set;
}

constexpr int kPageWidth = 2480;
constexpr int kPageHeight = 3508;

BenchImage SymbolPage() {
    const std::vector<uint8_t> symbol =
        Solvaren::Test::ZintDib({"-b", "71", "--vers=10", "--quietzones", "--scale=2", "-d", "A10"}, "bench_dm_page");
    return {"page_32x32", Solvaren::Test::InkDib(kPageWidth, kPageHeight, [&symbol](int x, int y) {
                return Solvaren::Test::DibIsDark(symbol, x - 1200, y - 1700);
            })};
}

BenchImage NoisePage() {
    std::mt19937 noise(2480);
    std::vector<bool> ink(static_cast<std::size_t>(kPageWidth) * kPageHeight);
    for (std::size_t i = 0; i < ink.size(); ++i) {
        ink[i] = (noise() & 1) != 0;
    }
    return {"noise_page", Solvaren::Test::InkDib(kPageWidth, kPageHeight, [&ink](int x, int y) {
                return ink[static_cast<std::size_t>(y) * kPageWidth + static_cast<std::size_t>(x)];
            })};
}

int CountHits(const tagBITMAP& view, bool useSimd) {
    ReaderSettings settings;
    settings.Area = IntRect{0, 0, view.bmWidth, view.bmHeight};
    DataMatrixFinder finder(view, useSimd, settings);
    int hits = 0;
    DataMatrixFinder::Iterator it = finder.Begin();
    for (finder.Next(it); it.x != -1 || it.y != -1; finder.Next(it)) {
        ++hits;
    }
    return hits;
}

// The reader's read of the whole image: every hit located, each located symbol an undecoded result.
int CountLocated(const tagBITMAP& view) {
    ReaderSettings settings;
    ReaderDataMatrix reader(nullptr);
    Solvaren::BarcodeResultList results;
    reader.Read(settings, view, &results);
    return static_cast<int>(results.size());
}

struct TimedSet {
    std::string label;
    std::vector<BenchImage> images;
    bool useSimd;
    bool locate;
    std::vector<double> milliseconds;
};

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> files;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_datamatrix [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]",
                                          &rounds, &files)) {
        return 64;
    }

    const std::vector<BenchImage> zint = ZintSet();
    const std::vector<BenchImage> page{SymbolPage()};
    const std::vector<BenchImage> noise{NoisePage()};
    std::vector<TimedSet> sets;
    for (const bool useSimd : {true, false}) {
        const std::string pass = useSimd ? "vector" : "portable";
        sets.push_back({"zint symbols, " + pass, zint, useSimd, false, {}});
        sets.push_back({"page with one symbol, " + pass, page, useSimd, false, {}});
        sets.push_back({"noise page, " + pass, noise, useSimd, false, {}});
    }
    sets.push_back({"zint symbols, located", zint, true, true, {}});
    sets.push_back({"page with one symbol, located", page, true, true, {}});
    sets.push_back({"noise page, located", noise, true, true, {}});
    // Each image is decoded once; the timed part is the finder alone, or the reader's read.
    struct Prepared {
        std::string name;
        Solvaren::Test::ImageView image;
    };
    std::vector<std::vector<Prepared>> prepared;
    for (TimedSet& set : sets) {
        std::vector<Prepared> views;
        for (const BenchImage& image : set.images) {
            const std::string prefix = set.locate ? "located/" : set.useSimd ? "vector/" : "portable/";
            views.push_back({prefix + image.name, DibImageView(image.dib)});
        }
        prepared.push_back(std::move(views));
    }
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const bool useSimd = sets[i].useSimd;
        const bool locate = sets[i].locate;
        Solvaren::Bench::RegisterTimedReads(
            prepared[i], rounds,
            [useSimd, locate](const Prepared& image) {
                return locate ? CountLocated(image.image.view) : CountHits(image.image.view, useSimd);
            },
            sets[i].milliseconds);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const TimedSet& set : sets) {
        std::printf("%-32s median ms per image: %.3f (%zu images x %d rounds)\n", set.label.c_str(),
                    Solvaren::Bench::MedianOf(set.milliseconds), set.images.size(), rounds);
    }
    int withHits = 0;
    int withLocated = 0;
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
        int hits = -1;
        int located = -1;
        if (file.size() > 14) {
            try {
                const auto image = DibImageView(std::vector<uint8_t>(file.begin() + 14, file.end()));
                hits = CountHits(image.view, true);
                located = CountLocated(image.view);
            } catch (const std::exception&) {
                hits = -1;
            }
        }
        withHits += hits > 0 ? 1 : 0;
        withLocated += located > 0 ? 1 : 0;
        std::printf("%s\t%d\t%d\n", path.c_str(), hits, located);
    }
    if (!files.empty()) {
        std::printf("files with at least one hit: %d of %zu; with a located symbol: %d\n", withHits, files.size(),
                    withLocated);
    }
    return 0;
}
