#include "readers/qr/ReaderQR.h"

#include "core/ProcessClock.h"
#include "core/Status.h"
#include "support/BitmapGrid.h"
#include "support/RecordingLogSink.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Solvaren::BarcodeResultList;
using Solvaren::QRPositionLocator;
using Solvaren::Test::RecordingLogSink;

constexpr uint64_t kQRCode = 0x2000000;
constexpr uint64_t kMicroQR = 0x400000000;

std::string Describe(const QRPositionLocator& locator) {
    std::ostringstream out;
    for (const IntPoint& c : locator.corners) {
        out << "(" << c.x << "," << c.y << ") ";
    }
    out << "colour " << locator.color;
    return out.str();
}

// The locators as a sorted list, so that finders found in another order still compare equal.
std::vector<std::string> LocatorSet(const std::vector<QRPositionLocator>& locators) {
    std::vector<std::string> set;
    for (const QRPositionLocator& locator : locators) {
        set.push_back(Describe(locator));
    }
    std::sort(set.begin(), set.end());
    return set;
}

// An upright square finder from its top-left to its bottom-right corner.
std::string Square(int left, int top, int right, int bottom, int colour) {
    QRPositionLocator locator;
    locator.corners = {IntPoint(left, top), IntPoint(right, top), IntPoint(right, bottom), IntPoint(left, bottom)};
    locator.color = colour;
    return Describe(locator);
}

std::vector<std::string> Texts(const RecordingLogSink& sink) {
    std::vector<std::string> texts;
    for (const auto& line : sink.Lines()) {
        EXPECT_EQ(line.level, 2) << line.text;
        texts.push_back(line.text);
    }
    return texts;
}

ReaderSettings Settings(uint64_t types, int inkColor = 1) {
    ReaderSettings settings;
    settings.TypeMask = types;
    settings.InkColor = inkColor;
    return settings;
}

struct Outcome {
    int status = 0;
    std::vector<QRPositionLocator> locators;
    std::vector<std::string> trace;
    std::size_t results = 0;
};

Outcome ReadView(const tagBITMAP& view, const ReaderSettings& settings, Solvaren::ProcessClock* clock = nullptr) {
    RecordingLogSink sink(true);
    ReaderQR reader(&sink, clock);
    BarcodeResultList results;
    Outcome outcome;
    outcome.status = reader.Read(settings, view, &results);
    outcome.locators = reader.Locators().locators;
    outcome.trace = Texts(sink);
    outcome.results = results.size();
    return outcome;
}

const std::vector<std::string> kHelloScale4{"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// zint 2.11 symbols read back through the search: the finders' outer corners as the group step fits them.
TEST(ReaderQR, FindsTheFindersOfZintSymbols) {
    const std::string tl = Square(32, 32, 87, 87, 1);
    const std::string tr = Square(144, 32, 199, 87, 1);
    const std::string bl = Square(32, 144, 87, 199, 1);
    const std::string br = Square(144, 144, 199, 199, 1);
    struct Row {
        std::string name;
        std::vector<std::string> zint;
        uint64_t types;
        int inkColor;
        std::vector<std::string> expected; // empty: only the count is checked
        std::size_t count;
        std::string found; // the locator line, empty when none is written
        int colour = 1;    // of every locator: the raw colour of the runs that found it
    };
    const std::vector<Row> rows{
        {"upright", kHelloScale4, kQRCode, 1, {tl, tr, bl}, 3, "Found 3 locator patterns."},
        {"upright, ink colour 0", kHelloScale4, kQRCode, 0, {tl, tr, bl}, 3, "Found 3 locator patterns."},
        {"turned 90", With(kHelloScale4, {"--rotate=90"}), kQRCode, 1, {tl, tr, br}, 3, "Found 3 locator patterns."},
        {"turned 180", With(kHelloScale4, {"--rotate=180"}), kQRCode, 1, {tr, bl, br}, 3, "Found 3 locator patterns."},
        {"turned 270", With(kHelloScale4, {"--rotate=270"}), kQRCode, 1, {tl, bl, br}, 3, "Found 3 locator patterns."},
        {"reversed, ink colour 2",
         With(kHelloScale4, {"--reverse"}),
         kQRCode,
         2,
         {Square(32, 32, 87, 87, 2), Square(144, 32, 199, 87, 2), Square(32, 144, 87, 199, 2)},
         3,
         "Found 3 locator patterns.",
         2},
        // Either colour starts a finder: the group takes the colour of its runs.
        {"reversed, ink colour 0",
         With(kHelloScale4, {"--reverse"}),
         kQRCode,
         0,
         {Square(32, 32, 87, 87, 2), Square(144, 32, 199, 87, 2), Square(32, 144, 87, 199, 2)},
         3,
         "Found 3 locator patterns.",
         2},
        {"reversed, ink colour 1", With(kHelloScale4, {"--reverse"}), kQRCode, 1, {}, 0, ""},
        {"2 px modules",
         {"-b", "58", "--quietzones", "-d", "HELLO"},
         kQRCode,
         1,
         {Square(8, 8, 21, 21, 1), Square(36, 8, 49, 21, 1), Square(8, 36, 21, 49, 1)},
         3,
         "Found 3 locator patterns."},
        {"Micro QR",
         {"-b", "97", "--quietzones", "--scale=4", "-d", "12345"},
         kMicroQR,
         1,
         {Square(16, 16, 71, 71, 1)},
         1,
         "Found 1 locator patterns."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto image = Solvaren::Test::ZintImageView(row.zint, "qr-finders-" + std::to_string(&row - rows.data()),
                                                         row.inkColor != 2);
        const Outcome outcome = ReadView(image.view, Settings(row.types, row.inkColor));
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.results, 0u);
        ASSERT_EQ(outcome.locators.size(), row.count);
        if (!row.expected.empty()) {
            std::vector<std::string> expected = row.expected;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(LocatorSet(outcome.locators), expected);
        }
        for (const QRPositionLocator& locator : outcome.locators) {
            EXPECT_EQ(locator.color, row.colour) << Describe(locator);
        }
        std::vector<std::string> trace{"Entering QR Code recognition."};
        if (!row.found.empty()) {
            trace.push_back(row.found);
        }
        trace.push_back("Exit QR Code recognition.");
        EXPECT_EQ(outcome.trace, trace);
    }
}

TEST(ReaderQR, GroupStepModuleSizesAndCentre) {
    const auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    const Outcome outcome = ReadView(image.view, Settings(kQRCode));
    ASSERT_EQ(outcome.locators.size(), 3u);
    for (const QRPositionLocator& locator : outcome.locators) {
        SCOPED_TRACE(Describe(locator));
        // Sides of 55 px: (55 + 55) / 14.
        EXPECT_DOUBLE_EQ(locator.moduleWidth, 110.0 / 14);
        EXPECT_DOUBLE_EQ(locator.moduleHeight, 110.0 / 14);
        EXPECT_EQ(locator.center, IntPoint(locator.corners[0].x + 27, locator.corners[0].y + 27));
        EXPECT_EQ(locator.bounds, (IntRect{locator.corners[0].x, locator.corners[0].y, locator.corners[2].x,
                                           locator.corners[2].y}));
    }
}

} // namespace
