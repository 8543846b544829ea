// grey_decode: microseconds per DecodeGrayscaleCandidate over the grey test renders (zint symbols scaled, blurred
// and made noisy with fixed seeds), one benchmark per symbol. Run with --benchmark_repetitions=N for the median of
// N runs. Google Benchmark options (--benchmark_...) are accepted.
#include "core/ReaderSettings.h"
#include "readers/linear/Grayscale1DCandidate.h"
#include "support/GreyRender.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Fixture {
    const char* name;
    std::vector<std::string> zint;
    uint64_t mask;
    int moduleSize;
    double sigma;
    unsigned seed;
};

void DecodeCandidate(benchmark::State& state, Solvaren::Test::GreyImage image, uint64_t mask) {
    ReaderSettings settings;
    settings.TypeMask = mask;
    const tagBITMAP view = image.View();
    const Solvaren::BarcodeResultList found;
    for (auto _ : state) {
        Solvaren::BarcodeResult candidate;
        candidate.SetPoints(image.p1, image.p2, image.p3, image.p4);
        benchmark::DoNotOptimize(DecodeGrayscaleCandidate(settings, view, found, candidate));
        benchmark::DoNotOptimize(candidate.GetValueLength());
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Fixture> fixtures{
        {"ean13", {"-b", "13", "-d", "590123412345"}, 0x1000, 4, 1.5, 11},
        {"upca", {"-b", "34", "-d", "01234567890"}, 0x4000, 3, 1.2, 12},
        {"code128_text", {"-b", "20", "-d", "Grey-128 test"}, 0x800, 3, 1.5, 3},
        {"code128_digits", {"-b", "20", "-d", "1234567890"}, 0x800, 2, 0.8, 14},
        {"code128_nul", {"-b", "20", "--esc", "-d", "A\\0B"}, 0x800, 3, 1.0, 1},
        {"gs1_128", {"-b", "16", "-d", "[10]AB12[21]XYZ"}, 0x800, 2, 0.8, 3},
    };
    for (const Fixture& fixture : fixtures) {
        Solvaren::Test::GreyRenderOptions options;
        options.moduleSize = fixture.moduleSize;
        options.sigma = fixture.sigma;
        options.seed = fixture.seed;
        for (const bool turned : {false, true}) {
            options.turned = turned;
            const std::string name = std::string(fixture.name) + (turned ? "/turned" : "/upright");
            benchmark::RegisterBenchmark(
                name.c_str(), DecodeCandidate,
                Solvaren::Test::RenderGreyZint(fixture.zint, "bench_" + std::string(fixture.name), options),
                fixture.mask)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
