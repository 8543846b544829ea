#include "BlackboxReads.h"
#include "support/ZintCases.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;

// Eight threads read different symbols at once, several times each, and see what one thread sees: the
// readers share nothing mutable.
TEST(ThreadedReading, EightThreadsMatchTheSingleThreadedResults) {
    std::vector<std::vector<std::string>> args;
    for (const auto& row : Solvaren::Test::ZintCases()) {
        if (!row.Has("reverse")) {
            args.push_back(row.zintArgs);
        }
    }
    // Eight distinct images: each case upright and turned.
    std::vector<std::vector<uint8_t>> images;
    for (std::size_t i = 0; images.size() < 8; ++i) {
        std::vector<std::string> a = args[i % args.size()];
        const std::string turn = std::to_string(90 * (i / args.size()));
        a.insert(a.begin(), "--rotate=" + turn);
        images.push_back(Solvaren::Test::ZintDib(a, "threads-" + std::to_string(i)));
    }
    std::vector<std::string> expected;
    for (const auto& image : images) {
        expected.push_back(Describe(ReadDib(image, Parameters(0, 3))));
    }
    std::vector<std::string> seen(images.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < images.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                const std::string text = Describe(ReadDib(images[t], Parameters(0, 3)));
                if (round == 0 || text != expected[t]) {
                    seen[t] = text;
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

} // namespace
