// read_large_pages DIR [ROUNDS]: reads the two large scanned pages of DIR (pdf417-scan and pdf417-scan-2, each as
// the 8-bit .g8.bmp and the 1-bit .b1.bmp), a 2480 x 3508 1-bit noise page (A4 at 300 dpi, made here) and a page of
// that size repeating the byte 0xA3, through the reading API, with the default options and with every type but Patch
// codes, ROUNDS times (default 5). Prints the median milliseconds of each image and option set. Google
// Benchmark options (--benchmark_...) may follow.
#include "BufferReads.h"
#include "TimedReads.h"
#include "core/ReadingApi.h"
#include "runtime/KestovaEntries.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct PageRead {
    std::string name;
    std::vector<char> bytes;
    ReaderParameters parameters;
};

void PutLittleEndian(std::vector<char>& bytes, std::size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A bottom-up 1-bit BMP whose pixel bytes come from fill, in file order.
std::vector<char> BitonalPage(uint32_t width, uint32_t height, const std::function<char()>& fill) {
    const uint32_t rowBytes = (width + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + 8;
    std::vector<char> bytes(offset + std::size_t{rowBytes} * height, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittleEndian(bytes, 2, static_cast<uint32_t>(bytes.size()), 4);
    PutLittleEndian(bytes, 10, offset, 4);
    PutLittleEndian(bytes, 14, 40, 4);
    PutLittleEndian(bytes, 18, width, 4);
    PutLittleEndian(bytes, 22, height, 4);
    PutLittleEndian(bytes, 26, 1, 2);
    PutLittleEndian(bytes, 28, 1, 2);
    PutLittleEndian(bytes, 46, 2, 4);
    // Palette: black, white.
    PutLittleEndian(bytes, 58, 0x00FFFFFF, 4);
    for (std::size_t i = offset; i < bytes.size(); ++i) {
        bytes[i] = fill();
    }
    return bytes;
}

// Random pixels, half of them dark, from a fixed seed.
std::vector<char> NoisePage(uint32_t width, uint32_t height) {
    std::mt19937 random(2480);
    return BitonalPage(width, height, [&random] { return static_cast<char>(random() & 0xFF); });
}

std::vector<char> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int64_t ReadOnce(const PageRead& page) {
    return Solvaren::Bench::ReadBufferOnce(page.parameters, page.bytes);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_large_pages DIR [ROUNDS] [--benchmark_...]\n");
        return 64;
    }
    const int rounds = Solvaren::Bench::RoundsArgument(argc, argv, 2);
    if (rounds == 0) {
        return 64;
    }
    std::vector<std::pair<std::string, std::vector<char>>> images;
    try {
        for (const char* page : {"pdf417-scan", "pdf417-scan-2"}) {
            for (const char* variant : {".g8", ".b1"}) {
                const std::string name = std::string(page) + variant;
                images.emplace_back(name, ReadFile(std::filesystem::path(argv[1]) / (name + ".bmp")));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 66;
    }
    images.emplace_back("noise-2480x3508.b1", NoisePage(2480, 3508));
    // Every row the same short runs from end to end: each start on a row walks a long way along it.
    images.emplace_back("byte-a3-2480x3508.b1", BitonalPage(2480, 3508, [] { return static_cast<char>(0xA3); }));

    ReaderParameters allTypes = DefaultReaderParameters;
    allTypes.BarcodeTypes = Solvaren::Bench::EveryTypeButPatch();
    // One group per read, so that each keeps its own times; the groups outlive the run.
    std::vector<std::vector<PageRead>> reads;
    for (const auto& [name, bytes] : images) {
        reads.push_back({{name + "/default", bytes, DefaultReaderParameters}});
        reads.push_back({{name + "/all-types", bytes, allTypes}});
    }
    std::vector<std::vector<double>> milliseconds(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
        Solvaren::Bench::RegisterTimedReads(reads[i], rounds, ReadOnce, milliseconds[i]);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KestovaTerminate();

    for (std::size_t i = 0; i < reads.size(); ++i) {
        std::printf("%-32s median %9.1f ms (%d rounds)\n", reads[i].front().name.c_str(),
                    Solvaren::Bench::MedianOf(milliseconds[i]), rounds);
    }
    return 0;
}
