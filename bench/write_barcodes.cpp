// write_barcodes: times one WriteBarcode of each writable linear type (and a patch code) at the defaults.
#include "writer/WriterApi.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char* name;
    uint64_t type;
    const char* text;
};

const Case kCases[] = {
    {"INDUSTRY2OF5", 0x1, "1234567"},
    {"INTERLEAVED2OF5", 0x2, "123456"},
    {"CODE39", 0x100, "CODE 39"},
    {"CODABAR", 0x200, "A1234B"},
    {"CODE93", 0x400, "CODE93"},
    {"CODE128", 0x800, "HELLO-123"},
    {"EAN13", 0x1000, "590123412345"},
    {"EAN8", 0x2000, "5901234"},
    {"UPCA", 0x4000, "01234567890"},
    {"UPCE", 0x8000, "123456"},
    {"EAN128", 0x40000, "0109501101530003"},
    {"PATCHCODE", 0x80000, "3"},
    {"CODE39EXTENDED", 0x800000, "Code 39"},
    {"CODE93EXTENDED", 0x1000000, "Code 93"},
};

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
    for (const Case& c : kCases) {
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
