// The grey-level path end to end: 8-bit renders of zint symbols through Reader1D::Read.
#include "core/BitmapView.h"
#include "core/Status.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/grey/GrayscaleLocator.h"
#include "support/GreyRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::Test::GreyImage;
using Solvaren::Test::GreyRenderOptions;
using Solvaren::Test::PlacedGrey;

constexpr uint64_t kGreyTypes = 0x800 | 0x1000 | 0x4000; // CODE128, EAN13, UPCA

struct Symbol {
    const char* fixture;
    std::vector<std::string> zint;
    const char* resultName;
    const char* value;
    int moduleSize;
    double sigma;
    unsigned seed;
};

const Symbol kEan13{"greyread_ean13", {"-b", "13", "-d", "590123412345"}, "EAN 13", "5901234123457", 4, 1.5, 11};
const Symbol kUpcA{"greyread_upca", {"-b", "34", "-d", "01234567890"}, "EAN 13", "0012345678905", 3, 1.2, 12};
const Symbol kCode128Text{
    "greyread_code128_text", {"-b", "20", "-d", "Grey-128 test"}, "Code 128", "Grey-128 test", 3, 1.5, 3};
const Symbol kCode128Lying{
    "greyread_code128_lying", {"-b", "20", "--rotate=90", "-d", "1234567890"}, "Code 128", "1234567890", 2, 0.8, 14};

GreyImage Render(const Symbol& symbol) {
    GreyRenderOptions options;
    options.moduleSize = symbol.moduleSize;
    options.sigma = symbol.sigma;
    options.seed = symbol.seed;
    return Solvaren::Test::RenderGreyZint(symbol.zint, symbol.fixture, options);
}

// Symbols on one page: side by side in the first row, further rows below.
struct Page {
    const char* name;
    std::vector<std::vector<const Symbol*>> rows;
};

GreyImage Compose(const Page& page, unsigned seed) {
    std::vector<PlacedGrey> placed;
    int width = 0;
    int y = 10;
    for (const auto& row : page.rows) {
        int x = 10;
        int rowHeight = 0;
        for (const Symbol* symbol : row) {
            GreyImage image = Render(*symbol);
            const int w = image.width;
            rowHeight = std::max(rowHeight, image.height);
            placed.push_back({std::move(image), IntPoint(x, y)});
            x += w + 10;
        }
        width = std::max(width, x);
        y += rowHeight + 10;
    }
    return Solvaren::Test::ComposeGreyPage(width, y, placed, seed);
}

std::vector<const Symbol*> SymbolsOf(const Page& page) {
    std::vector<const Symbol*> all;
    for (const auto& row : page.rows) {
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

ReaderSettings Settings(int orientation, bool whiteOnBlack) {
    ReaderSettings settings;
    settings.TypeMask = kGreyTypes;
    settings.Orientation = orientation;
    settings.InkColor = whiteOnBlack ? 2 : 1;
    return settings;
}

// The decoded results as "name|value" with their counts; undecoded candidates counted apart.
std::map<std::string, int> Decoded(const BarcodeResultList& results) {
    std::map<std::string, int> seen;
    for (const auto& r : results) {
        if (r->GetValueLength() > 0) {
            seen[r->GetName() + "|" + Solvaren::Test::ResultValue(*r)]++;
        }
    }
    return seen;
}

std::map<std::string, int> Expected(const std::vector<const Symbol*>& symbols) {
    std::map<std::string, int> expected;
    for (const Symbol* s : symbols) {
        expected[std::string(s->resultName) + "|" + s->value]++;
    }
    return expected;
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

const Page kOneEan13{"EAN-13 upright", {{&kEan13}}};
const Page kSideBySide{"UPC-A and Code 128 side by side", {{&kUpcA, &kCode128Text}}};
const Page kLying{"Code 128 turned 90 degrees", {{&kCode128Lying}}};
const Page kThree{"EAN-13 and UPC-A upright, Code 128 lying", {{&kEan13, &kCode128Lying}, {&kUpcA}}};

TEST(GrayscaleRead, GreyPagesDecodeEachSymbolOnce) {
    struct Case {
        const Page* page;
        int orientation;
        std::vector<const Symbol*> expected;
    };
    const Case cases[] = {
        {&kOneEan13, 0, {&kEan13}},
        {&kSideBySide, 0, {&kUpcA, &kCode128Text}},
        {&kLying, 0, {&kCode128Lying}},
        {&kLying, 1, {}},
        {&kLying, 2, {&kCode128Lying}},
        {&kThree, 0, {&kEan13, &kUpcA, &kCode128Lying}},
        {&kThree, 1, {&kEan13, &kUpcA}},
        {&kThree, 2, {&kCode128Lying}},
        {&kThree, 3, {&kEan13, &kUpcA, &kCode128Lying}},
    };
    std::map<const Page*, GreyImage> pages;
    for (const Case& row : cases) {
        if (pages.count(row.page) == 0) {
            GreyImage image = Compose(*row.page, 5);
            // The peer reads every symbol of the fixture.
            const std::string bmp =
                Solvaren::Test::WriteGreyBmp(image, std::string("greyread_page_") + std::to_string(pages.size()));
            std::vector<std::string> values;
            for (const Symbol* s : SymbolsOf(*row.page)) {
                values.push_back(s->value);
            }
            std::sort(values.begin(), values.end());
            EXPECT_EQ(SortedLines(Solvaren::Test::ZbarRaw(bmp)), values) << row.page->name;
            pages.emplace(row.page, std::move(image));
        }
    }
    for (const Case& row : cases) {
        for (const bool whiteOnBlack : {false, true}) {
            SCOPED_TRACE(std::string(row.page->name) + ", orientation " + std::to_string(row.orientation) +
                         (whiteOnBlack ? ", white on black" : ""));
            GreyImage image = whiteOnBlack ? pages.at(row.page).Twin() : pages.at(row.page);
            const tagBITMAP view = image.View();
            Reader1D reader(nullptr);
            BarcodeResultList out;
            ASSERT_EQ(reader.Read(Settings(row.orientation, whiteOnBlack), view, &out), 0);
            EXPECT_EQ(Decoded(out), Expected(row.expected));
            for (const auto& r : out) {
                if (r->GetValueLength() > 0) {
                    EXPECT_EQ(r->GetConfidence(), 50);
                    EXPECT_TRUE(r->GetChecksumValid());
                } else {
                    EXPECT_EQ(r->GetConfidence(), 30) << "undecoded candidates move to the list as well";
                }
            }
        }
    }
}

TEST(GrayscaleRead, SymbolInFoundIsNotDecodedAgain) {
    GreyImage image = Compose(kOneEan13, 6);
    const tagBITMAP view = image.View();
    Reader1D reader(nullptr);
    BarcodeResultList out;
    auto earlier = std::make_unique<BarcodeResult>();
    earlier->SetPoints(IntPoint(0, 0), IntPoint(image.width, 0), IntPoint(image.width, image.height),
                       IntPoint(0, image.height));
    earlier->SetName("EAN 13");
    earlier->SetValue("5901234123457", 13);
    out.push_back(std::move(earlier));
    ASSERT_EQ(reader.Read(Settings(0, false), view, &out), 0);
    EXPECT_GE(out.size(), 2u) << "the candidate still moves to the list";
    EXPECT_EQ(Decoded(out), (std::map<std::string, int>{{"EAN 13|5901234123457", 1}}));
}

TEST(GrayscaleRead, UniformGreyGivesNothing) {
    GreyImage image = Solvaren::Test::ComposeGreyPage(300, 200, {}, 7);
    const tagBITMAP view = image.View();
    for (const int orientation : {0, 1, 2, 3}) {
        SCOPED_TRACE(orientation);
        Reader1D reader(nullptr);
        BarcodeResultList out;
        EXPECT_EQ(reader.Read(Settings(orientation, false), view, &out), 0);
        EXPECT_TRUE(out.empty());
    }
}

// An 8-bit image, dark low, with its own top-down rows.
struct Pixels {
    int width;
    int height;
    std::vector<uint8_t> bytes;
    Pixels(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 230) {}
    uint8_t& At(int x, int y) { return bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x]; }
    tagBITMAP View() { return tagBITMAP{kBitmapPolarity, width, height, width, 1, 8, bytes.data()}; }
};

// The upright image turned about its centre by the angle (clockwise on screen, bilinear, on its own quiet-zone
// grey) and then mirrored about the main diagonal, so that the bars lie and slant one way or the other.
Pixels LyingAndTurned(const GreyImage& upright, double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const int side = static_cast<int>(std::hypot(upright.width, upright.height)) + 8;
    const double mid = side / 2.0;
    const double cx = upright.width / 2.0;
    const double cy = upright.height / 2.0;
    const uint8_t paper = upright.pixels[0];
    auto source = [&](int x, int y) -> double {
        if (x < 0 || y < 0 || x >= upright.width || y >= upright.height) {
            return paper;
        }
        return upright.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(upright.stride) +
                              static_cast<std::size_t>(x)];
    };
    Pixels lying(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Turned image at (y, x): the transpose puts it at (x, y).
            const double u = y - mid;
            const double v = x - mid;
            const double sx = c * u + s * v + cx;
            const double sy = -s * u + c * v + cy;
            const int x0 = static_cast<int>(std::floor(sx));
            const int y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0;
            const double fy = sy - y0;
            const double level = (1 - fy) * ((1 - fx) * source(x0, y0) + fx * source(x0 + 1, y0)) +
                                 fy * ((1 - fx) * source(x0, y0 + 1) + fx * source(x0 + 1, y0 + 1));
            lying.At(x, y) = static_cast<uint8_t>(std::lround(level));
        }
    }
    return lying;
}

// The column pass frames a group of lying edges by its range across. Edges that rise to the right end above
// where they start; a frame taken from where they start cut both guard patterns off, and only the symbols
// slanting the other way were read.
TEST(GrayscaleRead, LyingSymbolsReadSlantedEitherWay) {
    const GreyImage upright = Render(kEan13);
    for (const double degrees : {-12.0, -10.0, 10.0, 12.0, 15.0, 18.0}) {
        SCOPED_TRACE(::testing::Message() << "EAN-13 lying, turned " << degrees << " degrees");
        Pixels image = LyingAndTurned(upright, degrees);
        const tagBITMAP view = image.View();
        Reader1D reader(nullptr);
        BarcodeResultList out;
        ASSERT_EQ(reader.Read(Settings(2, false), view, &out), 0);
        EXPECT_EQ(Decoded(out), Expected({&kEan13}));
    }
}

struct HostileGreyCase {
    const char* name;
    int width;
    int height;
    int scanDistance;
    uint8_t (*level)(int x, int y, std::mt19937& random);
};

const HostileGreyCase kHostileGreyCases[] = {
    {"OnePixel", 1, 1, 5, [](int, int, std::mt19937&) -> uint8_t { return 20; }},
    {"OneColumn", 1, 5000, 1, [](int, int y, std::mt19937&) -> uint8_t { return y % 2 ? 20 : 230; }},
    {"OneRow", 5000, 1, 1, [](int x, int, std::mt19937&) -> uint8_t { return x % 2 ? 20 : 230; }},
    {"RandomNoise2000", 2000, 2000, 5,
     [](int, int, std::mt19937& random) -> uint8_t { return static_cast<uint8_t>(random() & 0xFF); }},
    // Edges in both directions at the period of the scan lines: every line of both passes is full of
    // transitions that follow each other from line to line.
    {"StripesAtTheScanLinePeriod", 600, 600, 2,
     [](int x, int y, std::mt19937&) -> uint8_t { return (x / 2 + y / 2) % 2 ? 20 : 230; }},
    {"TallWithLongBars", 160, 30000, 5,
     [](int x, int, std::mt19937&) -> uint8_t { return (x / 3) % 2 && x > 10 && x < 150 ? 20 : 230; }},
};

void PrintTo(const HostileGreyCase& row, std::ostream* out) {
    *out << row.name;
}

// One case per image, so that the sanitizer build's shards share them out.
class GrayscaleReadHostile : public ::testing::TestWithParam<HostileGreyCase> {};

TEST_P(GrayscaleReadHostile, EndsCleanly) {
    const HostileGreyCase& row = GetParam();
    Pixels image(row.width, row.height);
    std::mt19937 random(17);
    for (int y = 0; y < row.height; ++y) {
        for (int x = 0; x < row.width; ++x) {
            image.At(x, y) = row.level(x, y, random);
        }
    }
    const tagBITMAP view = image.View();
    // Both passes.
    ReaderSettings settings = Settings(0, false);
    settings.ScanDistance = row.scanDistance;
    Reader1D reader(nullptr);
    BarcodeResultList out;
    EXPECT_EQ(reader.Read(settings, view, &out), 0);
    for (const auto& r : out) {
        EXPECT_GE(r->GetConfidence(), 30);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, GrayscaleReadHostile, ::testing::ValuesIn(kHostileGreyCases),
                         [](const ::testing::TestParamInfo<HostileGreyCase>& instance) {
                             return std::string(instance.param.name);
                         });

// Uniform noise holds runs that start like a Code 128 or an EAN-13 symbol; without their check characters none is a
// symbol. At scan distance 1 every line feeds the grouping, which then sees the most edges and candidates.
// One case per scan distance and page.
class GrayscaleReadNoise : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(GrayscaleReadNoise, PagesDecodeNothing) {
    const auto [scanDistance, seed] = GetParam();
    // Scan distance 1 is slow under the sanitizers: one page there.
    if (Solvaren::Test::kSanitizerBuild && scanDistance == 1 && seed != 1) {
        GTEST_SKIP() << "one page at scan distance 1 under the sanitizers";
    }
    Pixels image(1000, 1000);
    std::mt19937 random(seed);
    for (uint8_t& level : image.bytes) {
        level = static_cast<uint8_t>(random() & 0xFF);
    }
    const tagBITMAP view = image.View();
    ReaderSettings settings = Settings(0, false);
    settings.ScanDistance = scanDistance;
    Reader1D reader(nullptr);
    BarcodeResultList out;
    EXPECT_EQ(reader.Read(settings, view, &out), 0);
    EXPECT_TRUE(Decoded(out).empty()) << ::testing::PrintToString(Decoded(out));
}

INSTANTIATE_TEST_SUITE_P(Pages, GrayscaleReadNoise,
                         ::testing::Combine(::testing::Values(5, 1), ::testing::Values(1u, 2u, 3u, 4u)),
                         [](const ::testing::TestParamInfo<std::tuple<int, unsigned>>& instance) {
                             return "ScanDistance" + std::to_string(std::get<0>(instance.param)) + "Seed" +
                                    std::to_string(std::get<1>(instance.param));
                         });

} // namespace SOLVAREN_UNITY_ID
} // namespace
