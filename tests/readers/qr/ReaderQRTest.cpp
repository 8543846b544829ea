#include "readers/qr/ReaderQR.h"

#include "core/ProcessClock.h"
#include "core/Status.h"
#include "readers/qr/QRMatrix.h"
#include "support/BitmapGrid.h"
#include "support/ExpiringClock.h"
#include "support/RecordingLogSink.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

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

// zint 2.11 symbols read back through the search: the finders' outer corners as their contours give them.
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
        std::string found;         // the locator line, empty when none is written
        int colour = 1;            // of every locator: the raw colour of the runs that found it
        std::string decision = ""; // the line after the triple's, for QR Code with three finders
    };
    const std::string kDecoded = "Successfully decoded.";
    const std::vector<Row> rows{
        {"upright", kHelloScale4, kQRCode, 1, {tl, tr, bl}, 3, "Found 3 locator patterns.", 1, kDecoded},
        {"upright, ink colour 0", kHelloScale4, kQRCode, 0, {tl, tr, bl}, 3, "Found 3 locator patterns.", 1, kDecoded},
        {"turned 90",
         With(kHelloScale4, {"--rotate=90"}),
         kQRCode,
         1,
         {tl, tr, br},
         3,
         "Found 3 locator patterns.",
         1,
         kDecoded},
        {"turned 180",
         With(kHelloScale4, {"--rotate=180"}),
         kQRCode,
         1,
         {tr, bl, br},
         3,
         "Found 3 locator patterns.",
         1,
         kDecoded},
        {"turned 270",
         With(kHelloScale4, {"--rotate=270"}),
         kQRCode,
         1,
         {tl, bl, br},
         3,
         "Found 3 locator patterns.",
         1,
         kDecoded},
        {"reversed, ink colour 2",
         With(kHelloScale4, {"--reverse"}),
         kQRCode,
         2,
         {Square(32, 32, 87, 87, 2), Square(144, 32, 199, 87, 2), Square(32, 144, 87, 199, 2)},
         3,
         "Found 3 locator patterns.",
         2,
         kDecoded},
        // Either colour starts a finder: the group takes the colour of its runs, and the row sampler reads the
        // modules of that colour as dark.
        {"reversed, ink colour 0",
         With(kHelloScale4, {"--reverse"}),
         kQRCode,
         0,
         {Square(32, 32, 87, 87, 2), Square(144, 32, 199, 87, 2), Square(32, 144, 87, 199, 2)},
         3,
         "Found 3 locator patterns.",
         2,
         kDecoded},
        {"reversed, ink colour 1", With(kHelloScale4, {"--reverse"}), kQRCode, 1, {}, 0, ""},
        // The cross scans measure the 2 px modules exactly, so the size estimate gives version 1.
        {"2 px modules",
         {"-b", "58", "--quietzones", "-d", "HELLO"},
         kQRCode,
         1,
         {Square(8, 8, 21, 21, 1), Square(36, 8, 49, 21, 1), Square(8, 36, 21, 49, 1)},
         3,
         "Found 3 locator patterns.",
         1,
         kDecoded},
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
        // A located symbol of known version is a result too, decoded or not.
        // The Micro QR row's symbol reads in the Micro QR pass.
        const bool located =
            (!row.decision.empty() && row.decision != "Could not decode - unable to determine version.") ||
            row.types == kMicroQR;
        EXPECT_EQ(outcome.results, located ? 1u : 0u);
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
        if (row.types == kQRCode && row.count == 3) {
            trace.push_back("Found candidate QRcode and attempting to decode");
            trace.push_back(row.decision);
        }
        if (row.types == kMicroQR) {
            trace.push_back("Entering Micro QR Code recognition.");
            trace.push_back("Exit Micro QR Code recognition.");
        }
        trace.push_back("Exit QR Code recognition.");
        EXPECT_EQ(outcome.trace, trace);
    }
}

// Each finder is confirmed by its contour: corners at its outer corners, module sizes from the cross scans' runs
// of 8, 8, 24, 8 and 8 px.
TEST(ReaderQR, CheckedFinderModuleSizesAndCentre) {
    const auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    const Outcome outcome = ReadView(image.view, Settings(kQRCode));
    ASSERT_EQ(outcome.locators.size(), 3u);
    for (const QRPositionLocator& locator : outcome.locators) {
        SCOPED_TRACE(Describe(locator));
        EXPECT_DOUBLE_EQ(locator.moduleWidth, 8.0);
        EXPECT_DOUBLE_EQ(locator.moduleHeight, 8.0);
        EXPECT_EQ(locator.center, IntPoint(locator.corners[0].x + 27, locator.corners[0].y + 27));
        EXPECT_EQ(locator.bounds,
                  (IntRect{locator.corners[0].x, locator.corners[0].y, locator.corners[2].x, locator.corners[2].y}));
    }
}

// A white cross through the core of version 2's top-right finder (x 176 .. 231, y 32 .. 87): the contour check
// confirms the other two, and the aligned pair predicts the third where it lies, with a small template mismatch.
// Only the prediction makes the third locator, and the symbol decodes.
TEST(ReaderQR, HiddenFinderIsPredictedFromTheOtherTwo) {
    auto image = Solvaren::Test::ZintImageView(With(kHelloScale4, {"--vers=2"}), "qr-hello-v2");
    Solvaren::Test::FillInk(image.view, 203, 32, 204, 87, false);
    Solvaren::Test::FillInk(image.view, 176, 59, 231, 60, false);
    const Outcome outcome = ReadView(image.view, Settings(kQRCode));
    ASSERT_EQ(outcome.locators.size(), 3u);
    const QRPositionLocator& tl = outcome.locators[0];
    const QRPositionLocator& bl = outcome.locators[1];
    const QRPositionLocator& predicted = outcome.locators[2];
    EXPECT_EQ(Describe(tl), Square(32, 32, 87, 87, 1));
    EXPECT_EQ(Describe(bl), Square(32, 176, 87, 231, 1));
    // Translated from the top-left one by the 144 px between the pair, rounded toward zero on the way up.
    EXPECT_EQ(predicted.center, IntPoint(203, 59));
    EXPECT_EQ(predicted.corners[0], IntPoint(176, 32));
    const double mismatch = predicted.TemplateMismatch(image.view);
    EXPECT_GT(mismatch, 0.0);
    EXPECT_LT(mismatch, 0.1);
    EXPECT_EQ(outcome.results, 1u);
    EXPECT_EQ(outcome.trace[3], "Successfully decoded.");
}

const std::vector<std::string> kWholeTrace{"Entering QR Code recognition.", "Found 3 locator patterns.",
                                           "Found candidate QRcode and attempting to decode", "Successfully decoded.",
                                           "Exit QR Code recognition."};

TEST(ReaderQR, AreaIsClampedOrRefused) {
    const auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    struct Row {
        std::string name;
        IntRect area;
        int status;
        std::size_t locators;
    };
    const std::vector<Row> rows{
        {"four zeros: the whole image", {0, 0, 0, 0}, 0, 3},
        {"larger than the image", {-5, -5, 1000, 1000}, 0, 3},
        {"the top-left finder only", {0, 0, 115, 115}, 0, 1},
        {"left = right", {10, 0, 10, 50}, 9001, 0},
        {"top = bottom", {0, 50, 231, 50}, 9001, 0},
        {"bottom below 0 is not clamped", {0, 0, 231, -1}, 9001, 0},
        {"right below 0 is not clamped", {-10, -10, -1, 100}, 9001, 0},
        {"left beyond the image is not clamped", {300, 0, 400, 100}, 9001, 0},
        {"one zero too few", {0, 0, 0, 1}, 9001, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderSettings settings = Settings(kQRCode);
        settings.Area = row.area;
        RecordingLogSink sink(true);
        ReaderQR reader(&sink);
        BarcodeResultList results;
        results.push_back(std::make_unique<Solvaren::BarcodeResult>());
        EXPECT_EQ(reader.Read(settings, image.view, &results), row.status);
        EXPECT_EQ(reader.Locators().locators.size(), row.locators);
        // What the caller's list held stays first; the whole symbol reads after it.
        ASSERT_EQ(results.size(), row.locators == 3 ? 2u : 1u);
        EXPECT_EQ(results.front()->GetType(), 0u);
        if (results.size() == 2) {
            EXPECT_EQ(results.back()->GetName(), "QR Code");
        }
        if (row.status != 0) {
            EXPECT_EQ(Texts(sink), std::vector<std::string>{"Entering QR Code recognition."});
        } else if (row.locators == 3) {
            EXPECT_EQ(Texts(sink), kWholeTrace);
        }
    }
}

TEST(ReaderQR, ImagesTooSmallOrNotOneBitReadNothing) {
    struct Row {
        std::string name;
        int width;
        int height;
        uint16_t bits;
        int readStatus;
        int symbolsStatus;
    };
    const std::vector<Row> rows{
        {"23 px wide", 23, 50, 1, 0, 9003},
        {"2 px high", 100, 2, 1, 0, 9003},
        {"24 x 3", 24, 3, 1, 0, 0},
        // Every scan reads one bit per pixel: an 8-bit image passes Read's test but is not scanned.
        {"8 bits per pixel", 64, 64, 8, 0, 9003},
        {"4 bits per pixel", 64, 64, 4, 9001, 9003},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = Solvaren::Test::BitmapFilled(row.width * row.bits, row.height, true);
        image.view.bmWidth = row.width;
        image.view.bmBitsPixel = row.bits;
        const Outcome outcome = ReadView(image.view, Settings(kQRCode | kMicroQR));
        EXPECT_EQ(outcome.status, row.readStatus);
        EXPECT_TRUE(outcome.locators.empty());
        if (row.readStatus == 0) {
            const std::vector<std::string> trace{"Entering QR Code recognition.", row.symbolsStatus == 0
                                                                                      ? "Found 0 locator patterns."
                                                                                      : "Exit QR Code recognition."};
            EXPECT_EQ(outcome.trace.front(), trace.front());
            EXPECT_EQ(outcome.trace[1], trace[1]);
        }
        ReaderQR reader(nullptr);
        ReaderSettings working = Settings(kQRCode);
        working.Area = IntRect{0, 0, row.width - 1, row.height - 1};
        EXPECT_EQ(reader.ReadSymbols(working, image.view), row.symbolsStatus);
    }
}

TEST(ReaderQR, CleansItsOwnCopyOnly) {
    const auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    // Single background pixels in each finder's dark ring and core.
    for (const IntPoint p : {IntPoint(50, 33), IntPoint(60, 60), IntPoint(33, 160), IntPoint(170, 86)}) {
        uint8_t& byte = image.view.bmBits[static_cast<std::size_t>(p.y) * image.view.bmWidthBytes + p.x / 8];
        byte = static_cast<uint8_t>(byte | (0x80 >> (p.x % 8)));
    }
    const tagBITMAP before = image.view;
    const std::vector<uint8_t> bits(image.view.bmBits,
                                    image.view.bmBits + static_cast<std::size_t>(image.view.bmWidthBytes) * 232);
    const Outcome outcome = ReadView(image.view, Settings(kQRCode));
    EXPECT_EQ(outcome.locators.size(), 3u);
    EXPECT_EQ(image.view.bmBits, before.bmBits);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), image.view.bmBits));
}

TEST(ReaderQR, ClearIsolatedSetBits) {
    // Raw bits: '#' clear, '.' set; 32 px, so bytes 0 and 3 are a row's first and last.
    const std::vector<std::string> rows{
        "#############.##################", "#.#########.####.##########.###.", "#######..#.##########..#########",
        ".######.#######..########.######", "##########.#####################",
    };
    // Kept: edge rows, edge bytes, pairs (also across bytes); cleared: single set bits inside.
    const std::vector<std::string> expected{
        "#############.##################", "#.#########################.###.", "#######..############..#########",
        ".######.#######..########.######", "##########.#####################",
    };
    OwnedBitmap image = Solvaren::Test::BitmapFromRows(rows);
    ReaderQR::ClearIsolatedSetBits(image.view);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::string row;
        for (int x = 0; x < 32; ++x) {
            row.push_back(BitmapIsInk(image.view, x, static_cast<long>(y)) ? '#' : '.');
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }
}

// The word-wise cleaning clears what a pixel-by-pixel pass over an untouched copy clears: a set bit inside the
// row's inner bytes whose four neighbours are all clear, on noise whose rows take the word loop whole, in part or
// not at all, with stride padding after the row.
TEST(ReaderQR, ClearIsolatedSetBitsMatchesAPixelPass) {
    for (const int width : {24, 79, 80, 81, 95, 96, 97, 160, 200, 333}) {
        SCOPED_TRACE("width " + std::to_string(width));
        std::mt19937 random(static_cast<unsigned>(width));
        const int height = 23;
        const int rowBytes = (width + 7) / 8;
        const int stride = rowBytes + 3;
        std::vector<uint8_t> bits(static_cast<std::size_t>(stride) * height);
        for (uint8_t& byte : bits) {
            // Mostly clear, so that isolated set bits are common.
            byte = static_cast<uint8_t>(random() & random() & random());
        }
        const std::vector<uint8_t> original = bits;
        const auto at = [&](int x, int y) {
            return (original[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] >> (7 - x % 8) &
                    1) != 0;
        };
        std::vector<uint8_t> expected = original;
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 8; x < (rowBytes - 1) * 8; ++x) {
                if (at(x, y) && !at(x - 1, y) && !at(x + 1, y) && !at(x, y - 1) && !at(x, y + 1)) {
                    expected[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] &=
                        static_cast<uint8_t>(~(0x80 >> (x % 8)));
                }
            }
        }
        tagBITMAP view{0, width, height, stride, 1, 1, bits.data()};
        ReaderQR::ClearIsolatedSetBits(view);
        EXPECT_NE(expected, original);
        EXPECT_EQ(bits, expected);
    }
}

// Lines along the symbol's top and left edges join its three finders into one dark region whose boundary outruns
// every finder's step budget, so the contour check refuses them and the group step makes the locators.
TEST(ReaderQR, DeadlineInTheGroupStepKeepsTheLocatorsAccepted) {
    auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    Solvaren::Test::FillInk(image.view, 88, 32, 143, 32, true);
    Solvaren::Test::FillInk(image.view, 32, 88, 32, 143, true);
    const Outcome whole = ReadView(image.view, Settings(kQRCode));
    ASSERT_EQ(whole.locators.size(), 3u);
    std::vector<std::size_t> counts;
    for (int readings = 1; readings < 400; readings += 5) {
        SCOPED_TRACE(readings);
        Solvaren::Test::ExpiringClock clock(readings);
        const Outcome outcome = ReadView(image.view, Settings(kQRCode), &clock);
        ASSERT_LE(outcome.locators.size(), 3u);
        for (std::size_t i = 0; i < outcome.locators.size(); ++i) {
            EXPECT_EQ(Describe(outcome.locators[i]), Describe(whole.locators[i]));
        }
        counts.push_back(outcome.locators.size());
        if (outcome.locators.size() < 3) {
            EXPECT_EQ(outcome.trace.back(), "Timeout on looking for QR Code.");
        }
        if (outcome.trace.back() == "Exit QR Code recognition.") {
            break;
        }
    }
    EXPECT_EQ(counts.back(), 3u) << "a late enough deadline lets the whole search run";
    for (const std::size_t partial : {1u, 2u}) {
        EXPECT_NE(std::find(counts.begin(), counts.end(), partial), counts.end()) << partial << " locators kept";
    }
}

// A page of zint symbols, each copied to its place; a damaged one has the modules from (9, 9) to 4 short of its far
// corner inverted, which leaves its finders, timing and format whole and makes every strategy fail.
struct Placed {
    int version;
    int scale; // pixels per module: zint's scale is half of it
    std::string text;
    int left;
    int top;
    bool damaged;
};

OwnedBitmap Page(int width, int height, const std::vector<Placed>& symbols) {
    OwnedBitmap page = Solvaren::Test::BitmapFilled(width, height, false);
    for (const Placed& placed : symbols) {
        auto symbol =
            Solvaren::Test::ZintImageView({"-b", "58", "--quietzones", "--vers=" + std::to_string(placed.version),
                                           "--scale=" + std::to_string(placed.scale / 2), "-d", placed.text},
                                          "qr-failed-area-" + placed.text);
        const int size = 4 * placed.version + 17;
        const auto inDamage = [&](int x, int y) {
            const int column = x / placed.scale - 4;
            const int row = y / placed.scale - 4;
            return placed.damaged && column >= 9 && row >= 9 && column <= size - 4 && row <= size - 4;
        };
        for (int y = 0; y < symbol.view.bmHeight; ++y) {
            for (int x = 0; x < symbol.view.bmWidth; ++x) {
                Solvaren::Test::SetInk(page, placed.left + x, placed.top + y,
                                       BitmapIsInk(symbol.view, x, y) != inDamage(x, y));
            }
        }
    }
    return page;
}

// Every corner of one area lies within the tolerance of some corner of the other: the reader's test of an area
// that failed before.
bool SameArea(const std::array<IntPoint, 4>& a, const std::array<IntPoint, 4>& b, double tolerance) {
    return std::all_of(a.begin(), a.end(), [&](const IntPoint& p) {
        return std::any_of(b.begin(), b.end(), [&](const IntPoint& q) { return PointDistance(p, q) <= tolerance; });
    });
}

struct TripleRead {
    std::array<IntPoint, 4> area;
    double module;
    std::string value; // empty when neither run read the triple
};

// Every triple of the locators that passes the reader's checks, each read by a fresh matrix as the reader's two
// runs read it (the second with every check codeword), none refused for the area it covers.
std::vector<TripleRead> ReadEveryTriple(const tagBITMAP& image, const std::vector<QRPositionLocator>& locators) {
    std::vector<std::size_t> byX(locators.size());
    std::iota(byX.begin(), byX.end(), std::size_t{0});
    std::stable_sort(byX.begin(), byX.end(),
                     [&](std::size_t a, std::size_t b) { return locators[a].center.x < locators[b].center.x; });
    std::vector<bool> clean;
    for (const QRPositionLocator& locator : locators) {
        clean.push_back(locator.TemplateMismatch(image) <= 0.05);
    }
    std::vector<TripleRead> reads;
    for (const auto& [i, j, k] : ReaderQR::PlausibleTriples(locators)) {
        QRPositionLocator l1 = locators[static_cast<std::size_t>(i)];
        QRPositionLocator l2 = locators[static_cast<std::size_t>(j)];
        QRPositionLocator l3 = locators[static_cast<std::size_t>(k)];
        if (!ReaderQR::CheckLocatorTriple(l1, l2, l3) || !ReaderQR::CornerMatchesFinder(l1, l2, l3) ||
            !ReaderQR::FourthCornerNearImage(image, l1, l2, l3) ||
            ReaderQR::FinderAtFourthCorner(locators, byX, {i, j, k}, l1, l2, l3) ||
            ReaderQR::FinderBetweenFinders(locators, clean, {i, j, k}, l1, l2, l3)) {
            continue;
        }
        TripleRead read{Solvaren::QRMatrix::SymbolCorners(l1, l2, l3), (l1.moduleWidth + l1.moduleHeight) / 2, {}};
        for (const bool everyCheckCodeword : {false, true}) {
            auto matrix = std::make_unique<Solvaren::QRMatrix>();
            matrix->allCheckCodewords = everyCheckCodeword;
            if (matrix->ReadMatrixFromBitmap(image, l1, l2, l3)) {
                read.value.assign(reinterpret_cast<const char*>(matrix->value.data()),
                                  static_cast<std::size_t>(matrix->valueLength));
                break;
            }
        }
        reads.push_back(read);
    }
    return reads;
}

// The reader samples no second triple over an area where every strategy failed. Skipping one loses nothing only
// when such a triple cannot read where the first could not; two triples over one area need a finder found twice
// within a module, which the search never keeps (a locator inside another's bounds is refused, predictions near a
// locator are not made). So on pages with failed symbols, alone, next to good ones and among several, no two
// triples that pass the checks cover one area, and the reader's values are those of every triple read.
TEST(ReaderQR, FailedAreaRefusalLosesNothingAsNoFinderIsFoundTwice) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<Placed> symbols;
    };
    const std::vector<Case> cases = {
        {"a damaged symbol", 200, 200, {{1, 6, "DAMAGED", 10, 10, true}}},
        {"a damaged symbol before a good one",
         420,
         220,
         {{1, 6, "DAMAGED", 10, 10, true}, {2, 6, "GOOD", 200, 10, false}}},
        {"two damaged symbols and two good ones",
         420,
         420,
         {{1, 6, "DAMAGED", 10, 10, true},
          {2, 6, "GOOD", 200, 10, false},
          {2, 6, "OTHER DAMAGED", 10, 200, true},
          {3, 4, "OTHER GOOD", 220, 220, false}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap page = Page(row.width, row.height, row.symbols);
        ReaderQR reader(nullptr);
        BarcodeResultList results;
        ASSERT_EQ(reader.Read(Settings(kQRCode), page.view, &results), 0);
        std::multiset<std::string> values;
        for (const auto& result : results) {
            if (result->GetValueLength() > 0) {
                values.emplace(reinterpret_cast<const char*>(result->GetValue()),
                               static_cast<std::size_t>(result->GetValueLength()));
            }
        }

        const std::vector<TripleRead> reads = ReadEveryTriple(page.view, reader.Locators().locators);
        std::multiset<std::string> expected;
        std::size_t failed = 0;
        for (std::size_t a = 0; a < reads.size(); ++a) {
            if (reads[a].value.empty()) {
                ++failed;
            } else {
                expected.insert(reads[a].value);
            }
            for (std::size_t b = 0; b < reads.size(); ++b) {
                EXPECT_TRUE(a == b || !SameArea(reads[b].area, reads[a].area, reads[b].module))
                    << "triples " << a << " and " << b << " cover one area";
            }
        }
        // The damaged symbols' triples failed, and triples across symbols that pass the checks fail too.
        EXPECT_GE(failed, static_cast<std::size_t>(std::count_if(row.symbols.begin(), row.symbols.end(),
                                                                 [](const Placed& p) { return p.damaged; })));
        EXPECT_EQ(values, expected);
        for (const Placed& placed : row.symbols) {
            EXPECT_EQ(values.count(placed.text), placed.damaged ? 0u : 1u) << placed.text;
        }
    }
}

// A sink that throws where the QR pass begins.
class ThrowingSink : public RecordingLogSink {
public:
    void Write(const char* text, int level) override {
        RecordingLogSink::Write(text, level);
        if (std::string(text).starts_with("Found")) {
            throw std::runtime_error("sink failed");
        }
    }
};

TEST(ReaderQR, ExceptionInTheQRPassEndsItWithInternalError) {
    const auto image = Solvaren::Test::ZintImageView(kHelloScale4, "qr-hello-4");
    {
        ThrowingSink sink;
        ReaderQR reader(&sink);
        BarcodeResultList results;
        EXPECT_EQ(reader.Read(Settings(kQRCode), image.view, &results), 0);
        EXPECT_EQ(Texts(sink), (std::vector<std::string>{"Entering QR Code recognition.", "Found 3 locator patterns.",
                                                         "Exit QR Code recognition."}));
    }
    ThrowingSink sink;
    ReaderQR reader(&sink);
    ReaderSettings working = Settings(kQRCode);
    working.Area = IntRect{0, 0, 231, 231};
    EXPECT_EQ(reader.ReadSymbols(working, image.view), 9014);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
