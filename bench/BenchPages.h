#pragma once

#include "core/BitmapView.h"
#include "support/BitmapGrid.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Pages shared by the reader benchmarks, and their command line.
namespace Solvaren::Bench {

// The DIB's image drawn onto the base view with its top-left corner at (left, top).
inline std::shared_ptr<OwnedBitmap> PageFromDib(const std::vector<uint8_t>& dib, OwnedBitmap base, int left, int top) {
    auto bitmap = std::make_shared<OwnedBitmap>(std::move(base));
    const int width = Solvaren::Test::HeaderOf(dib).biWidth;
    const int height = std::abs(Solvaren::Test::HeaderOf(dib).biHeight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Solvaren::Test::SetInk(*bitmap, left + x, top + y, Solvaren::Test::DibIsDark(dib, x, y));
        }
    }
    bitmap->view.bmBits = bitmap->bits.data();
    return bitmap;
}

// A 2480 x 3508 page (A4 at 300 dpi) of seeded random bytes.
inline OwnedBitmap SeededNoisePage() {
    OwnedBitmap page = Solvaren::Test::BitmapFilled(2480, 3508, false);
    std::mt19937 random(20261212);
    for (uint8_t& byte : page.bits) {
        byte = static_cast<uint8_t>(random());
    }
    return page;
}

// [ROUNDS] [FILE ...]: a first argument of digits is the round count, the rest are files. False when the rounds
// are below 1.
inline bool ParseRoundsAndFiles(int argc, char** argv, int* rounds, std::vector<std::string>* files) {
    *rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i == 1 && arg.find_first_not_of("0123456789") == std::string::npos) {
            *rounds = std::atoi(argv[i]);
        } else {
            files->push_back(arg);
        }
    }
    return *rounds >= 1;
}

// benchmark::Initialize (it takes its --benchmark_... options out of argv), then [ROUNDS] [FILE ...]. False, with
// "usage: " and the usage text on standard error, when the rounds are below 1, or when files are given to a
// program that takes none (files null).
inline bool InitializeBench(int* argc, char** argv, const char* usage, int* rounds,
                            std::vector<std::string>* files = nullptr) {
    benchmark::Initialize(argc, argv);
    std::vector<std::string> given;
    if (!ParseRoundsAndFiles(*argc, argv, rounds, &given) || (files == nullptr && !given.empty())) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return false;
    }
    if (files != nullptr) {
        *files = std::move(given);
    }
    return true;
}

} // namespace Solvaren::Bench
