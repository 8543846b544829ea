// read_databar [ROUNDS] [FILE.b1.bmp ...]: GS1 DataBar reads through the reading API (ReadBarcodesChecked with the
// GS1 DataBar type) of zint DataBar, Limited and Expanded symbols (single-row, stacked and composite) in four turns,
// of a 2480 x 3508 1-bit page holding one Expanded symbol and of a seeded noise page of that size. Prints the median
// milliseconds and the results per image; for each BMP file given, its result count, and how many files gave one.
// Google Benchmark options (--benchmark_...) may follow.
#include "ApiReads.h"
#include "BenchPages.h"
#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kExpandedData = "[01]98898765432106[3202]012345[15]991231";

std::vector<Solvaren::Bench::ApiImage> MakeImages() {
    std::vector<Solvaren::Bench::ApiImage> images;
    const std::vector<std::pair<std::string, std::vector<std::string>>> symbols{
        {"omni", {"-b", "29", "-d", "0950110153000"}},
        {"limited", {"-b", "30", "-d", "1501234567890"}},
        {"expanded", {"-b", "31", "-d", kExpandedData}},
        {"expanded_abc", {"-b", "31", "-d", "[10]ABC123"}},
        {"expanded_weight", {"-b", "31", "-d", "[01]98898765432106[3932]978795"}},
        {"expanded_646", {"-b", "31", "-d", "[01]98898765432106[21]abc!%"}},
        {"expanded_fnc1", {"-b", "31", "-d", "[01]98898765432106[10]12345[21]ABC"}},
        {"expanded_11_finders", {"-b", "31", "-d", "[01]98898765432106[10]ABCDEFGHIJKLMNOPQRST[21]ABCDEFG"}},
        {"stacked_2", {"-b", "81", "--cols=2", "-d", kExpandedData}},
        {"stacked_3", {"-b", "81", "--cols=3", "-d", kExpandedData}},
        {"stacked_4", {"-b", "81", "--cols=4", "-d", kExpandedData}},
        {"composite", {"-b", "132", "--primary=0950110153000", "-d", "[21]ABC123"}},
    };
    for (const auto& [name, args] : symbols) {
        for (const int rotate : {0, 90, 180, 270}) {
            std::vector<std::string> turned = args;
            turned.insert(turned.end() - 2, {"--scale=2", "--rotate=" + std::to_string(rotate)});
            const std::string full = name + "_r" + std::to_string(rotate);
            images.push_back({full, Solvaren::Test::ZintDib(turned, "bench_databar_" + full)});
        }
    }
    const std::vector<uint8_t> symbol =
        Solvaren::Test::ZintDib({"-b", "31", "--scale=3", "-d", kExpandedData}, "bench_databar_page_symbol");
    Solvaren::Bench::AddPages(images, symbol);
    return images;
}

} // namespace

int main(int argc, char** argv) {
    return Solvaren::Bench::RunApiBench(argc, argv, "read_databar [ROUNDS] [FILE.b1.bmp ...] [--benchmark_...]",
                                        Solvaren::kTypeGs1DataBar, MakeImages);
}
