#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "support/GreyRender.h"
#include "support/ZintCases.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;

// Eight threads read different symbols at once, several times each, and see what one thread sees: the
// readers share nothing mutable.
TEST(ThreadedReading, EightThreadsMatchTheSingleThreadedResults) {
    // One symbol per symbology family (rows of one type mask), read with that row's mask.
    struct Family {
        std::vector<std::string> args;
        uint64_t types;
    };
    std::vector<Family> families;
    for (const auto& row : Solvaren::Test::ZintCases()) {
        const uint64_t types = row.TypeMask();
        const bool known =
            std::any_of(families.begin(), families.end(), [types](const Family& f) { return f.types == types; });
        if (!row.Has("reverse") && !known) {
            families.push_back({row.zintArgs, types});
        }
    }
    // GS1 DataBar symbols have no rows in the zint table: Expanded and Limited join as families of their own.
    families.push_back({{"-b", "31", "-d", "[01]98898765432106[3202]012345[15]991231"}, Solvaren::kTypeGs1DataBar});
    families.push_back({{"-b", "30", "-d", "1501234567890"}, Solvaren::kTypeGs1DataBar});
    // At least eight distinct images: each family upright, then turned.
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint64_t> types;
    for (std::size_t i = 0; images.size() < std::max<std::size_t>(8, families.size()); ++i) {
        std::vector<std::string> a = families[i % families.size()].args;
        const std::string turn = std::to_string(90 * (i / families.size()));
        a.insert(a.begin(), "--rotate=" + turn);
        images.push_back(Solvaren::Test::ZintDib(a, "threads-" + std::to_string(i)));
        types.push_back(families[i % families.size()].types);
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < images.size(); ++i) {
        expected.push_back(Describe(ReadDib(images[i], Parameters(types[i], 3))));
    }
    std::vector<std::string> seen(images.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < images.size(); i += 8) {
                for (int round = 0; round < 4; ++round) {
                    const std::string text = Describe(ReadDib(images[i], Parameters(types[i], 3)));
                    if (round == 0 || text != expected[i]) {
                        seen[i] = text;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < images.size(); ++t) {
        SCOPED_TRACE("image " + std::to_string(t));
        EXPECT_EQ(seen[t], expected[t]);
        // Every image holds one symbol that the single thread read.
        EXPECT_NE(expected[t].find('['), std::string::npos) << expected[t];
    }
}

// Eight threads start together on one caller image with the grey and additional passes on: they share the
// caller's DIB, which stays untouched, and the binarise and zoom modules, and each sees what one thread sees.
TEST(ThreadedReading, EightThreadsOnOneImageWithTheExtraPasses) {
    // Undecoded records are reported: on these images the grey and the additional pass show only through them.
    struct Pass {
        const char* name;
        bool grey;
        bool additional;
    };
    const Pass passes[] = {
        {"first pass only", false, false},
        {"grey pass", true, false},
        {"additional pass", false, true},
        {"both passes", true, true},
    };
    struct Image {
        const char* name;
        std::vector<uint8_t> dib;
    };
    // The grey EAN-13 is binarised for the first pass, read grey by the grey pass and zoomed by the additional one.
    const Solvaren::Test::GreyImage grey =
        Solvaren::Test::RenderGreyZint({"-b", "13", "-d", "978020137962"}, "threads-grey-ean13", {});
    std::vector<uint8_t> greyDib = Solvaren::Test::ReadFileBytes(Solvaren::Test::WriteGreyBmp(grey, "threads-grey"));
    greyDib.erase(greyDib.begin(), greyDib.begin() + 14);
    const std::vector<Image> images = {
        {"8-bit grey EAN-13", greyDib},
        {"1-bit QR Code", Solvaren::Test::ZintDib({"-b", "58", "--scale=3", "-d", "one image"}, "threads-one-qr")},
        {"1-bit Code 128", Solvaren::Test::ZintDib({"-b", "20", "-d", "Shared-128"}, "threads-one-code128")},
    };
    for (const Image& image : images) {
        for (const Pass& pass : passes) {
            SCOPED_TRACE(std::string(image.name) + ", " + pass.name);
            ReaderParameters p = Parameters(Solvaren::kAllTypes & ~Solvaren::kTypePatchCode);
            p.GrayscaleReadingPass = pass.grey;
            p.AdditionalReadingPass = pass.additional;
            p.ReportUndecodedBarcodes = true;
            const std::string expected = Describe(ReadDib(image.dib, p));
            EXPECT_NE(expected.find('['), std::string::npos) << expected;
            const std::vector<uint8_t> before = image.dib;
            std::vector<std::string> seen(8);
            std::latch start(8);
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < 8; ++t) {
                threads.emplace_back([&, t] {
                    start.arrive_and_wait();
                    for (int round = 0; round < 3; ++round) {
                        const std::string text = Describe(ReadDib(image.dib, p));
                        if (round == 0 || text != expected) {
                            seen[t] = text;
                        }
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            for (std::size_t t = 0; t < 8; ++t) {
                EXPECT_EQ(seen[t], expected) << "thread " << t;
            }
            EXPECT_TRUE(image.dib == before) << "the caller's image changed";
        }
    }
}

}} // namespace
