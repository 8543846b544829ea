// write_barcodes: times one WriteBarcode of each writable linear type (and a patch code) at the defaults.
#include "support/WriterTypes.h"
#include "writer/WriterApi.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using Case = Solvaren::Test::WriterTypeText;

void WriteOne(benchmark::State& state, const Case& c) {
    WriterParameters parameters = WriterParameterDefaults;
    parameters.SymbologyType = c.type;
    parameters.Text = c.text;
    parameters.TextLength = static_cast<int64_t>(std::strlen(c.text));
    for (auto _ : state) {
        WriteResultBlock block{};
        PackedDib* image = nullptr;
        if (WriteBarcode(&parameters, &image, &block) != 0) {
            state.SkipWithError("the write failed");
            break;
        }
        benchmark::DoNotOptimize(image);
        FreeDib(&image);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : Solvaren::Test::kLinearWriterTypes) {
        benchmark::RegisterBenchmark((std::string("write/") + c.name).c_str(), WriteOne, c)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
