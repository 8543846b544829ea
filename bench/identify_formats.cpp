// The runtime's format identifier: one benchmark per image file given, and one over a 10 MB window of seeded
// noise (the whole-window JPEG search). Run with --benchmark_repetitions=N and read the median of each.
#include "runtime/ZelParamBlock.h"
#include "runtime/formats/FormatIdentify.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The closure owns the bytes by move, so the window lives until the benchmark runs, long after the
// caller's vector is gone.
void RegisterWindow(const std::string& name, std::vector<uint8_t> bytes) {
    benchmark::RegisterBenchmark(("identify/" + name).c_str(), [bytes = std::move(bytes)](benchmark::State& state) {
        ZelParamBlock block;
        for (auto _ : state) {
            // Cleared in each iteration so that no query sees fields left by the one before; the
            // clearing is therefore timed too.
            std::memset(&block, 0, sizeof block);
            block.InputStart = block.InputFront = const_cast<uint8_t*>(bytes.data());
            // Both end pointers lie one past the last byte, so the whole file is offered as a
            // single window.
            block.InputRear = block.InputEnd = const_cast<uint8_t*>(bytes.data()) + bytes.size();
            block.InputFlags = 0x1;
            block.Identification.WantedInfo = 0x20;
            benchmark::DoNotOptimize(KestovaQueryFormat(&block));
        }
    })->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot open\n", argv[i]);
            return 66;
        }
        std::string name = argv[i];
        // Keeps the part after the last slash: "img/a.jpg" gives "a.jpg". Without a slash, npos +
        // 1 wraps to 0 and the whole name stays.
        name = name.substr(name.find_last_of('/') + 1);
        RegisterWindow(name,
                       std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::vector<uint8_t> noise(10 * 1024 * 1024);
    // The fixed seed gives the same 10,485,760 bytes in every run, so timings can be compared
    // between runs.
    std::mt19937 random(20261213);
    for (uint8_t& byte : noise) {
        byte = static_cast<uint8_t>(random());
    }
    RegisterWindow("noise_10MB", std::move(noise));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
