// write_barcodes: times one WriteBarcode of each writable linear type (and a patch code) at the defaults, and of
// DataMatrix and PDF417 symbols from the smallest to the largest size, and of QR Code symbols of versions 1, 10 and
// 40 at levels L and H filled with bytes.
#include "support/WriterTypes.h"
#include "writer/WriterApi.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using Case = Solvaren::Test::WriterTypeText;

// Level and size -1 leave them automatic.
void WriteOne(benchmark::State& state, uint64_t type, const std::string& text, int level, int size) {
    WriterParameters parameters = WriterParameterDefaults;
    parameters.SymbologyType = type;
    parameters.Text = text.c_str();
    parameters.TextLength = static_cast<int64_t>(text.size());
    parameters.ErrorCorrectionLevel = level;
    parameters.Rows = parameters.Columns = size;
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

struct MatrixCase {
    const char* name;
    uint64_t type;
    std::string text;
};

// Lower-case letters: 1,670 of them fill a PDF417 of 29 x 32 = 928 codewords at the automatic level.
std::string LowerCase(std::size_t count) {
    std::string letters;
    while (letters.size() < count) {
        letters += static_cast<char>('a' + letters.size() % 26);
    }
    return letters;
}

std::string Digits(std::size_t count) {
    std::string digits;
    while (digits.size() < count) {
        digits += "1234567890";
    }
    digits.resize(count);
    return digits;
}

void Register(const std::string& name, uint64_t type, const std::string& text, int level = -1, int size = -1) {
    benchmark::RegisterBenchmark(("write/" + name).c_str(), WriteOne, type, text, level, size)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    for (const Case& c : Solvaren::Test::kLinearWriterTypes) {
        Register(c.name, c.type, c.text);
    }
    // 3,116 digits fill 144 x 144.
    static const MatrixCase kMatrixCases[] = {
        {"DATAMATRIX 10x10", 0x400000, "123456"},
        {"DATAMATRIX 144x144", 0x400000, Digits(3116)},
        {"PDF417 12 codewords", 0x200000, "AB"},
        {"PDF417 928 codewords", 0x200000, LowerCase(1670)},
    };
    for (const MatrixCase& c : kMatrixCases) {
        Register(c.name, c.type, c.text);
    }
    // Lower-case letters in byte mode, as many as the version holds: its data codewords less four.
    struct QRCase {
        int version;
        int level;
        int dataCodewords;
    };
    const QRCase qrCases[] = {{1, 0, 19}, {1, 3, 9}, {10, 0, 274}, {10, 3, 122}, {40, 0, 2956}, {40, 3, 1276}};
    for (const QRCase& c : qrCases) {
        Register("QRCODE " + std::to_string(c.version) + "-" + "LMQH"[c.level], 0x2000000,
                 LowerCase(static_cast<std::size_t>(c.dataCodewords - 4)), c.level, 17 + 4 * c.version);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
