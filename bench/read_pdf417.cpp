// read_pdf417 [ROUNDS] [FILE.bmp ...]: the PDF417 reader through the reading API on zint symbols (scales, turns,
// data kinds, levels, compact, the left part cut off), on a 2480 x 3508 1-bit page holding one symbol and on a
// seeded noise page of that size; then each BMP file given (1- or 8-bit scans). Prints the median milliseconds per
// image and the text read. Google Benchmark options (--benchmark_...) may follow.
#include "BenchPages.h"
#include "TimedReads.h"
#include "core/BarcodeTypes.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Times PDF417 readings of a list of images, all of them generated or loaded before the first
// reading. MakeImages fills in each name and packed DIB and leaves the text empty; ReadOnce then
// replaces that text on each reading. main matches images to medians by index, so the list must
// keep its order and size from the timed run to the printout.
struct BenchImage {
    std::string name;
    std::vector<uint8_t> dib;
    std::string text;
};

// The reading API takes a packed DIB, so the bitmap is redrawn through an ink test per pixel. The
// lambda refers to the view inside page, so page must stay alive during the call.
std::vector<uint8_t> DibOfPage(const OwnedBitmap& page) {
    const tagBITMAP& v = page.view;
    return Solvaren::Test::InkDib(v.bmWidth, v.bmHeight, [&v](int x, int y) { return BitmapIsInk(v, x, y); });
}

std::vector<BenchImage> MakeImages(const std::vector<std::string>& files) {
    std::vector<BenchImage> images;
    const auto zint = [](std::vector<std::string> extra, const std::string& symbology = "55") {
        std::vector<std::string> args = {"-b", symbology, "--quietzones"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    for (const char* scale : {"1", "1.5", "2", "3"}) {
        for (const int turn : {0, 90, 180, 270}) {
            const std::string name = std::string("ten_s") + scale + "_r" + std::to_string(turn);
            images.push_back(
                {name,
                 Solvaren::Test::ZintDib(zint({std::string("--scale=") + scale, "--rotate=" + std::to_string(turn),
                                               "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"}),
                                         "bench_pdf417_" + name),
                 {}});
        }
    }
    // The doubled backslashes reach zint as single ones, and --esc turns those escapes into raw
    // bytes, NUL included. Only the compact case replaces the default symbology 55, with 56.
    const std::vector<std::pair<std::string, std::vector<std::string>>> data{
        {"binary", zint({"--scale=1.5", "--binary", "--esc", "-d", "NUL\\x00inside\\xFF\\x80end\\x00"})},
        {"digits", zint({"--scale=1.5", "-d", "12345678901234567890123456789012345678901234567890"})},
        {"eci", zint({"--scale=1.5", "--eci=26", "-d", "Grüße ✓"})},
        {"compact", zint({"--scale=1.5", "--cols=3", "--secure=2", "-d", "Compact PDF417 check"}, "56")},
        {"thirty_columns", zint({"--scale=1.5", "--cols=30", "-d", "Thirty columns wide"})},
        {"ninety_rows", zint({"--scale=1.5", "--cols=2", "--rows=90", "--secure=3", "-d", "Ninety rows tall"})},
        {"level_8", zint({"--scale=1.5", "--cols=6", "--secure=8", "-d", "Level L of error correction"})},
    };
    for (const auto& [name, args] : data) {
        images.push_back({name, Solvaren::Test::ZintDib(args, "bench_pdf417_" + name), {}});
    }
    // Level 5 makes 2^(5+1) = 64 of the 8 x 10 = 80 codewords check codewords, which gives the
    // reader redundancy to set against the columns lost left of x = 248.
    const std::vector<uint8_t> cut = Solvaren::Test::ZintDib(
        zint({"--scale=2", "--cols=8", "--rows=10", "--secure=5", "-d", "Left part cut off"}), "bench_pdf417_cut");
    images.push_back({"left_part_cut_off",
                      Solvaren::Test::CropDib(cut, 248, 0, Solvaren::Test::HeaderOf(cut).biWidth - 248,
                                              Solvaren::Test::HeaderOf(cut).biHeight),
                      {}});
    // Same data, scale and size as ten_s2_r0, so comparing the two medians shows what the large
    // blank page adds.
    const std::vector<uint8_t> symbol = Solvaren::Test::ZintDib(
        zint({"--scale=2", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"}), "bench_pdf417_page");
    images.push_back(
        {"page_with_symbol",
         DibOfPage(*Solvaren::Bench::PageFromDib(symbol, Solvaren::Test::BitmapFilled(2480, 3508, false), 1000, 1500)),
         {}});
    images.push_back({"noise_page", DibOfPage(Solvaren::Bench::SeededNoisePage()), {}});
    for (const std::string& path : files) {
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
        // The 14-byte BMP file header is dropped because a packed DIB starts at the info header: a
        // file of 1,014 bytes gives a DIB of 1,000. A file of 14 bytes or fewer is left out
        // without a message.
        if (file.size() > 14) {
            images.push_back({path, std::vector<uint8_t>(file.begin() + 14, file.end()), {}});
        }
    }
    return images;
}

// One reading; the first result's value is kept as the image's text.
int64_t ReadOnce(BenchImage& image) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = Solvaren::kTypePdf417;
    ReadResultBlock block{};
    const int status = ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(image.dib.data()),
                                           image.dib.size(), &block);
    const int64_t count = block.resultCount;
    // Cleared first, so that a reading without a result does not show the text of an earlier
    // round.
    image.text.clear();
    // The value is copied before FreeReadResults releases the block. Copying by length rather than
    // up to a terminator keeps the NUL bytes of the "binary" image.
    if (count > 0 && block.results[0].value != nullptr) {
        image.text.assign(reinterpret_cast<const char*>(block.results[0].value),
                          static_cast<size_t>(block.results[0].valueLength));
    }
    FreeReadResults(&block);
    // 0 means a successful call that found nothing. A failure comes back negated, so status 3
    // gives -3 and can't be taken for a count of three.
    return status == 0 ? count : -status;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<std::string> files;
    if (!Solvaren::Bench::InitializeBench(&argc, argv, "read_pdf417 [ROUNDS] [FILE.bmp ...] [--benchmark_...]", &rounds,
                                          &files)) {
        return 64;
    }
    std::vector<BenchImage> images = MakeImages(files);
    // ReadOnce writes into the image, so the callback goes through the index to the list itself;
    // after the run each text is that of the last reading.
    const std::vector<double> medians = Solvaren::Bench::RunTimedReadsPerImage(
        images, rounds, [&images](std::size_t i) { return ReadOnce(images[i]); });

    for (std::size_t i = 0; i < images.size(); ++i) {
        std::printf("%-40s median ms %9.3f  %s\n", images[i].name.c_str(), medians[i],
                    Solvaren::Bench::Shown(images[i].text).c_str());
    }
    return 0;
}
