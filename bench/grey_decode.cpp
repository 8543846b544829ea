// grey_decode: microseconds per DecodeGrayscaleCandidate over the grey test renders (zint symbols scaled, blurred
// and made noisy with fixed seeds), one benchmark per symbol. Run with --benchmark_repetitions=N for the median of
// N runs. Google Benchmark options (--benchmark_...) are accepted.
#include "core/ReaderSettings.h"
#include "readers/linear/grey/Grayscale1DCandidate.h"
#include "support/GreyRender.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

void DecodeCandidate(benchmark::State& state, Solvaren::Test::GreyImage image, uint64_t mask) {
    ReaderSettings settings;
    settings.TypeMask = mask;
    const tagBITMAP view = image.View();
    const Solvaren::BarcodeResultList found;
    for (auto _ : state) {
        Solvaren::BarcodeResult candidate = image.Candidate();
        benchmark::DoNotOptimize(DecodeGrayscaleCandidate(settings, view, found, candidate));
        benchmark::DoNotOptimize(candidate.GetValueLength());
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const Solvaren::Test::GreyCase& fixture : Solvaren::Test::ReadGreyCases()) {
        for (const bool turned : {false, true}) {
            Solvaren::Test::GreyRenderOptions options = fixture.options;
            options.turned = turned;
            const std::string name = fixture.name + (turned ? "/turned" : "/upright");
            benchmark::RegisterBenchmark(name.c_str(), DecodeCandidate,
                                         Solvaren::Test::RenderGreyZint(fixture.zint, "bench_" + fixture.name, options),
                                         fixture.mask)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
