#include "readers/pdf417/MicroPDF417RapWindows.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A line's edges split into the windows' even and odd edges, windows of six runs at every other run from the first.
struct Windows {
    std::vector<int32_t> even;
    std::vector<int32_t> odd;
    std::size_t count = 0;
};

// The first count windows of a line: even and odd go on with the line's next three edges each, which the vector
// form may read past the last window. The line must hold 2 count + 11 edges.
Windows FirstWindows(const std::vector<int32_t>& edges, std::size_t count) {
    Windows w;
    w.count = count;
    for (std::size_t j = 0; j < count + 6; ++j) {
        w.even.push_back(edges[2 * j]);
        if (j < count + 5) {
            w.odd.push_back(edges[2 * j + 1]);
        }
    }
    return w;
}

// Every window of a line; past them the line goes on with runs of one pixel.
Windows FromEdges(std::vector<int32_t> edges) {
    const std::size_t count = edges.size() >= 7 ? (edges.size() - 7) / 2 + 1 : 0;
    while (edges.size() < 2 * count + 11) {
        edges.push_back(edges.empty() ? 0 : edges.back() + 1);
    }
    return FirstWindows(edges, count);
}

// Every window found, with its address, from window from on.
template <typename Find>
std::vector<std::pair<std::size_t, int>> AllFound(const Windows& w, std::size_t from, bool leadingEdge, Find find) {
    std::vector<std::pair<std::size_t, int>> found;
    int address = 0;
    for (std::size_t at = from; (at = find(w.even.data(), w.odd.data(), w.count, at, leadingEdge, &address)) < w.count;
         ++at) {
        found.emplace_back(at, address);
    }
    return found;
}

// Every window found at once, by the SSE2 form or its portable twin.
std::vector<std::pair<std::size_t, int>> AllFoundAtOnce(const Windows& w, std::size_t from, bool leadingEdge,
                                                        bool vectorPaths) {
    std::vector<int32_t> windows(w.count);
    std::vector<int32_t> addresses(w.count);
    const std::size_t count = FindMicroPDF417RapWindows(w.even.data(), w.odd.data(), w.count, from, leadingEdge,
                                                        windows.data(), addresses.data(), vectorPaths);
    std::vector<std::pair<std::size_t, int>> found;
    for (std::size_t k = 0; k < count; ++k) {
        found.emplace_back(static_cast<std::size_t>(windows[k]), addresses[k]);
    }
    return found;
}

void ExpectSameWindows(const Windows& w, std::size_t from) {
    for (const bool leadingEdge : {true, false}) {
        SCOPED_TRACE(leadingEdge ? "leading edge" : "trailing edge");
        const auto expected = AllFound(w, from, leadingEdge, FindMicroPDF417RapWindowPortable);
        EXPECT_EQ(AllFoundAtOnce(w, from, leadingEdge, true), expected);
        EXPECT_EQ(AllFoundAtOnce(w, from, leadingEdge, false), expected);
    }
}

// The edges of runs given as module digits at a scale, from start.
std::vector<int32_t> EdgesOf(const std::string& modules, int32_t scale, int32_t start) {
    std::vector<int32_t> edges{start};
    for (const char m : modules) {
        edges.push_back(edges.back() + (m - '0') * scale);
    }
    return edges;
}

TEST(MicroPDF417RapWindows, Sse2FindsWhatThePortableFormFinds) {
    struct Row {
        const char* name;
        std::string modules;
        int32_t scale;
        int32_t start;
    };
    // RAPs 1, 2 and 52, a centre RAP, runs that fail one pair, and odd scales whose widths put pairs on the
    // quantiser's limits, at window counts around the vector width.
    const std::vector<Row> rows = {
        {"address 1 at 1 pixel",
         "1221311"
         "2221311"
         "11",
         1, 0},
        {"address 2 then 52 at 3 pixels",
         "311311"
         "212311"
         "313",
         3, 17},
        {"address 1 reversed",
         "4113122"
         "1311222"
         "1",
         2, 5},
        {"a centre RAP only",
         "112231"
         "112231"
         "11",
         5, 0},
        {"one wide run",
         "221911"
         "221311"
         "2213",
         4, 1},
        {"five windows", "2213112213112213", 7, 0},
        {"at the edge limit", "221311221311", 1'500'000, 1'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Windows w = FromEdges(EdgesOf(row.modules, row.scale, row.start));
        for (std::size_t from = 0; from <= w.count; ++from) {
            ExpectSameWindows(w, from);
        }
    }
}

// A line of RAPs every third window, cut after every count of windows: the windows past the cut, which the vector
// form reads in its last lanes and of which one in three is a RAP, are never found.
TEST(MicroPDF417RapWindows, WindowsPastTheLastAreNeverFound) {
    std::string modules;
    for (int k = 0; k < 12; ++k) {
        modules += "221311";
    }
    const std::vector<int32_t> edges = EdgesOf(modules, 3, 11);
    for (std::size_t count = 0; 2 * count + 11 <= edges.size(); ++count) {
        SCOPED_TRACE(std::to_string(count) + " windows");
        const Windows w = FirstWindows(edges, count);
        ExpectSameWindows(w, 0);
        ExpectSameWindows(w, count / 2);
        EXPECT_EQ(AllFoundAtOnce(w, 0, true, true).size(), (count + 2) / 3);
    }
}

// Random lines of runs 1 to 12 wide: their widths fall on every limit of the quantiser many times over, and
// some windows are RAPs.
TEST(MicroPDF417RapWindows, Sse2FindsWhatThePortableFormFindsOnRandomLines) {
    std::mt19937 random(4711);
    std::size_t hits = 0;
    for (int line = 0; line < 2000; ++line) {
        const int maxRun = 1 + line % 12;
        const int runs = 7 + static_cast<int>(random() % 300);
        std::vector<int32_t> edges{static_cast<int32_t>(random() % 50)};
        for (int r = 0; r < runs; ++r) {
            edges.push_back(edges.back() + 1 +
                            static_cast<int32_t>(random() % static_cast<uint32_t>(maxRun)) * (line % 3 == 0 ? 2 : 1));
        }
        SCOPED_TRACE("line " + std::to_string(line));
        const Windows w = FromEdges(edges);
        ExpectSameWindows(w, 0);
        ExpectSameWindows(w, static_cast<std::size_t>(line % 5));
        hits += AllFound(w, 0, true, FindMicroPDF417RapWindowPortable).size();
    }
    EXPECT_GT(hits, 100u);
}

// Runs of 1 to 400 pixels: six-run windows on both sides of the width where the test changes from 16-bit to
// 32-bit lanes, narrow and wide windows within one vector, at many module scales.
TEST(MicroPDF417RapWindows, Sse2FindsWhatThePortableFormFindsAcrossTheNarrowWidth) {
    std::mt19937 random(67);
    std::size_t hits = 0;
    for (int line = 0; line < 1500; ++line) {
        const int scale = 1 + line % 100;
        std::vector<int32_t> edges{static_cast<int32_t>(random() % 50)};
        const int runs = 7 + static_cast<int>(random() % 120);
        for (int r = 0; r < runs; ++r) {
            // Mostly module multiples, so that some windows are RAPs, with a pixel of noise now and then.
            const int32_t modules = 1 + static_cast<int32_t>(random() % 4);
            edges.push_back(edges.back() + modules * scale + static_cast<int32_t>(random() % 8 == 0 ? 1 : 0));
        }
        SCOPED_TRACE("line " + std::to_string(line));
        const Windows w = FromEdges(edges);
        ExpectSameWindows(w, 0);
        ExpectSameWindows(w, static_cast<std::size_t>(line % 9));
        hits += AllFound(w, 0, line % 2 == 0, FindMicroPDF417RapWindowPortable).size();
    }
    EXPECT_GT(hits, 100u);
}

// Lines of every length from no pair to five vectors and a half, scaled by 1 and 2, up to the edge limit: the SSE2
// split gives the portable one's edges and writes nothing past the last pair.
TEST(MicroPDF417RapWindows, Sse2SplitsTheEdgesAsThePortableFormDoes) {
    std::mt19937 random(29);
    for (std::size_t pairs = 0; pairs <= 22; ++pairs) {
        for (const int32_t unit : {1, 2}) {
            SCOPED_TRACE(std::to_string(pairs) + " pairs, unit " + std::to_string(unit));
            std::vector<int32_t> edges(2 * pairs);
            for (std::size_t i = 0; i < edges.size(); ++i) {
                edges[i] = static_cast<int32_t>(random() % (kMicroPDF417RapWindowEdgeLimit / 2));
            }
            std::vector<int32_t> expectedEven(pairs);
            std::vector<int32_t> expectedOdd(pairs);
            for (std::size_t j = 0; j < pairs; ++j) {
                expectedEven[j] = unit * edges[2 * j];
                expectedOdd[j] = unit * edges[2 * j + 1];
            }
            for (const bool vectorPaths : {true, false}) {
                // One guard entry after each part.
                std::vector<int32_t> even(pairs + 1, -7);
                std::vector<int32_t> odd(pairs + 1, -7);
                SplitMicroPDF417RapEdges(edges.data(), pairs, unit, even.data(), odd.data(), vectorPaths);
                EXPECT_EQ(std::vector<int32_t>(even.begin(), even.end() - 1), expectedEven);
                EXPECT_EQ(std::vector<int32_t>(odd.begin(), odd.end() - 1), expectedOdd);
                EXPECT_EQ(even.back(), -7);
                EXPECT_EQ(odd.back(), -7);
            }
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren
