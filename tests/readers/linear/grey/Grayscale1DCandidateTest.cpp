/*
 * Tests the step that decodes one grey barcode candidate, first through its helpers on hand-made
 * profiles, corners and small bitmaps, then through DecodeGrayscaleCandidate on whole images. For
 * the decoding tests, digits or symbol values become a string of module characters, the string is
 * rendered to a grey image, and that image supplies both the bitmap view and a candidate with its
 * corners. Status 0 covers a refused symbol as well as a decoded one, so the tests read the
 * candidate to tell the two apart. The settings have to name the type bit and the ink colour that
 * fit the image.
 */
#include "readers/linear/grey/Grayscale1DCandidate.h"

#include "core/BitmapView.h"
#include "readers/linear/grey/Grayscale1DDecoders.h"
#include "readers/linear/grey/GrayscalePatternTables.h"
#include "support/GreyRender.h"
#include "support/ZintRunner.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::Test::GreyImage;
using Solvaren::Test::GreyRenderOptions;

// Each type is a single bit, so types combine into a mask with |, and a decoded candidate's type
// can be compared directly with a mask that holds one bit.
constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kEan13 = 0x1000;
constexpr uint64_t kUpcA = 0x4000;
constexpr uint64_t kGreyTypes = kCode128 | kEan13 | kUpcA;

// InkColor 2 goes with white bars on black and 1 with black bars on white. The image passed along
// has to match, so the twin image is decoded with whiteOnBlack set.
ReaderSettings Settings(uint64_t mask, bool whiteOnBlack = false) {
    ReaderSettings settings;
    settings.TypeMask = mask;
    settings.InkColor = whiteOnBlack ? 2 : 1;
    return settings;
}

// Nothing written: no name, value, type or confidence.
void ExpectUntouched(const BarcodeResult& candidate) {
    EXPECT_EQ(candidate.GetName(), "");
    // A null value, not an empty one, marks a candidate without a result.
    // OnlyDecodedResultsBlockACandidate relies on the same difference for earlier results.
    EXPECT_EQ(candidate.GetValue(), nullptr);
    EXPECT_EQ(candidate.GetType(), 0u);
    EXPECT_EQ(candidate.GetConfidence(), 0);
}

// The colour flips after each width, so the caller chooses just the first one: widths 3, 2, 1, 1
// give 0001101 when they start with a space and 1110010 when they start with a bar. A width must
// not be negative, because the cast would turn it into a huge count.
void AppendElements(std::string& modules, std::span<const int> widths, bool barFirst) {
    bool bar = barFirst;
    for (const int width : widths) {
        modules.append(static_cast<std::size_t>(width), bar ? '1' : '0');
        bar = !bar;
    }
}

// An EAN-13 module row of 13 digits (the last need not be the check digit); bit i of parityBits makes left digit
// i even.
std::string Ean13Modules(const std::string& digits, int parityBits) {
    // The finished row has 95 modules: a guard of 3, six digits of 7, a centre of 5, six digits of
    // 7 and a guard of 3.
    std::string modules = "101";
    for (int i = 0; i < 6; ++i) {
        // Reading starts at digits[1]: the first digit has no bars of its own and shows only in
        // the parity of the six left digits.
        const int digit = digits[std::size_t(1 + i)] - '0';
        // For 38, binary 100110, bits 1, 2 and 5 are set. The left digits are then odd, even,
        // even, odd, odd, even, which is the EAN-13 parity of a first digit 5.
        const bool even = (parityBits >> i) & 1;
        // Even patterns sit ten places after the odd ones, so an even 3 takes entry 13. Left
        // digits begin with a space because the guard before them ends with a bar.
        AppendElements(modules, EanDigitPatterns[std::size_t(digit + (even ? 10 : 0))], false);
    }
    modules += "01010";
    for (int i = 7; i < 13; ++i) {
        // Right digits have the widths of the odd left ones with the colours swapped, so the first
        // ten entries serve again, now starting with a bar.
        AppendElements(modules, EanDigitPatterns[std::size_t(digits[std::size_t(i)] - '0')], true);
    }
    return modules + "101";
}

// A Code 128 module row of the symbol values (start, data, check) and the stop.
std::string Code128Modules(const std::vector<int>& values) {
    std::string modules;
    for (const int value : values) {
        AppendElements(modules, Code128Patterns[std::size_t(value)].Widths(), true);
    }
    // The stop has seven elements over 13 modules and so ends with a bar. The symbols before it
    // have six elements over 11 modules and end with a space, which lets each one begin with a
    // bar.
    AppendElements(modules, Code128Patterns[106].Widths(), true);
    return modules;
}

// Code set B values of the text after start B, and the check character.
std::vector<int> Code128SetB(const std::string& text) {
    // Start B has the value 104 and goes into the checksum with weight 1, the same weight as the
    // first character of the text.
    std::vector<int> values{104};
    long sum = 104;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Code set B counts from the space character, so G (71) becomes 39. The text has to stay
        // within printable ASCII, or the value would not be a valid index for Code128Modules.
        values.push_back(text[i] - 32);
        sum += long(i + 1) * (text[i] - 32);
    }
    // For Grey-128 the weighted sum is 1355, and 1355 mod 103 gives the check value 16.
    values.push_back(int(sum % 103));
    return values;
}

GreyImage RenderRow(const std::string& modules, int moduleSize, double sigma, unsigned seed) {
    GreyRenderOptions options;
    options.moduleSize = moduleSize;
    options.sigma = sigma;
    options.seed = seed;
    // Forty equal rows give the symbol its height, so lines a little above and below the scan line
    // cross the same bars as the scan line itself.
    return Solvaren::Test::RenderGreyModules(std::vector<std::string>(40, modules), options);
}

TEST(Grayscale1DCandidate, ExtractProfileEdgesCases) {
    struct Row {
        const char* name;
        std::vector<float> profile;
        // The first of each pair is the polarity, 0 for a fall towards black and 1 for a rise
        // towards white. The second is the position, counted in samples.
        std::vector<std::pair<int, float>> edges;
    };
    // In the second row the rise from 0.5 to 0.52 is too small to split the fall from 1 to 0, so
    // one falling edge remains. Five alternating samples give four edges, one for each step
    // between neighbours.
    const Row rows[] = {
        {"a bar: one falling and one rising edge", {1, 1, 0.2f, 0.2f, 1, 1}, {{0, 2.0f}, {1, 4.0f}}},
        {"a small run between two larger ones merges into one edge", {1, 1, 0.5f, 0.52f, 0, 0}, {{0, 4.0f}}},
        {"a small run at the end joins its predecessor", {1, 0.2f, 0.2f, 0.21f}, {{0, 1.0f}}},
        {"flat", {0.4f, 0.4f, 0.4f, 0.4f}, {}},
        {"empty", {}, {}},
        {"one sample", {0.3f}, {}},
        {"alternating samples", {0, 1, 0, 1, 0}, {{1, 1.0f}, {0, 2.0f}, {1, 3.0f}, {0, 4.0f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<int, float>> edges;
        for (const ProfileEdge& edge : ExtractProfileEdges(row.profile)) {
            edges.emplace_back(edge.polarity, edge.position);
        }
        EXPECT_EQ(edges, row.edges);
    }
}

TEST(Grayscale1DCandidate, FindProfileShiftFindsTheShiftOfACopy) {
    std::vector<float> a;
    for (int i = 0; i < 40; ++i) {
        // 37 and 101 have no common factor, so the 40 samples all differ (0, 0.37, 0.74, 0.10 and
        // so on). Just one shift lines the two profiles up exactly, and no repeated stretch can
        // compete with it.
        a.push_back(float((i * 37) % 101) / 100.0f);
    }
    for (int k = -2; k <= 2; ++k) {
        SCOPED_TRACE(k);
        // b[j + k] = a[j]; the samples b does not share with a are white.
        std::vector<float> b(a.size(), 1.0f);
        for (int j = 0; j < int(a.size()); ++j) {
            // Samples pushed past either end of b are dropped. With k = -2, b[0] is a[2] and the
            // last two samples of b stay white.
            if (j + k >= 0 && j + k < int(b.size())) {
                b[std::size_t(j + k)] = a[std::size_t(j)];
            }
        }
        EXPECT_EQ(FindProfileShift(a, b), k);
    }
    // Too short for any sum: the first candidate, -2, stays.
    EXPECT_EQ(FindProfileShift(std::vector<float>{0.5f}, std::vector<float>{0.1f}), -2);
}

TEST(Grayscale1DCandidate, ResultContainsPointCases) {
    struct Row {
        const char* name;
        IntPoint p1, p2, p3, p4;
        IntPoint point;
        bool inside;
    };
    // The corners go round the outline: top left, top right, bottom right, bottom left, with y
    // growing downwards.
    const IntPoint a(0, 0), b(10, 0), c(10, 10), d(0, 10);
    // Differences between these corners reach 4000000000, more than a 32-bit int can hold. An
    // overflow in the inside test would turn a sign and give the wrong side for the three huge
    // rows.
    const IntPoint farA(-2000000000, -2000000000), farB(2000000000, -2000000000), farC(2000000000, 2000000000),
        farD(-2000000000, 2000000000);
    const Row rows[] = {
        {"inside", a, b, c, d, {5, 5}, true},
        {"on the right edge", a, b, c, d, {10, 5}, true},
        {"on the top edge", a, b, c, d, {5, 0}, true},
        {"a corner", a, b, c, d, {0, 0}, true},
        {"right of it", a, b, c, d, {11, 5}, false},
        {"left of it", a, b, c, d, {-1, 5}, false},
        {"below it", a, b, c, d, {5, 11}, false},
        {"huge square, centre", farA, farB, farC, farD, {0, 0}, true},
        {"huge square, beyond its right edge", farA, farB, farC, farD, {INT_MAX, 0}, false},
        {"huge square, beyond its top edge", farA, farB, farC, farD, {0, INT_MIN}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult result;
        result.SetPoints(row.p1, row.p2, row.p3, row.p4);
        EXPECT_EQ(ResultContainsPoint(result, row.point), row.inside);
    }
}

// A 60 x 30 image of bars 3 px wide that move right by one pixel every `slant` rows (0: upright bars).
struct BarImage {
    // The view points into this vector. The vector must not be resized after construction, and a
    // copy of the struct would still view the pixels of the object it was copied from.
    std::vector<uint8_t> pixels;
    tagBITMAP view{};

    // The rows are 64 bytes apart for 60 pixels, so code that took the width for the row distance
    // would read columns that drift by four on each row.
    explicit BarImage(int slant) : pixels(64 * 30) {
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 60; ++x) {
                pixels[std::size_t(y * 64 + x)] = Level(x - (slant ? y / slant : 0)) == 0 ? 0 : 255;
            }
        }
        view = tagBITMAP{kBitmapPolarity, 60, 30, 64, 1, 8, pixels.data()};
    }
    // Adding 300 keeps the dividend positive for slanted rows, where the column falls below 0.
    // Without it -2 / 3 would round to 0 and make the first bar five columns wide. As 300 / 3 is
    // even, the colours keep their phase: columns 0 to 2 are black, 3 to 5 white.
    static float Level(int column) { return ((column + 300) / 3) % 2 == 0 ? 0.0f : 1.0f; }
};

TEST(Grayscale1DCandidate, SampleGreyProfileAlignsTheSideLines) {
    struct Row {
        const char* name;
        int slant;
        std::size_t samples;
        int firstColumn; // the bar column of profile sample 0, as seen on the centre row
    };
    // Pixels 5 to 54 give 50 samples. With slant 4 the centre row 15 has moved by 15 / 4 = 3
    // pixels, row 11 by 2 and row 19 by 4. The shifts -1 and 1 span two samples, so 48 are left,
    // and the first one is pixel 6 of the centre row, bar column 6 - 3 = 3.
    const Row rows[] = {
        {"upright bars", 0, 50, 5},
        // The side lines lie on rows 11 and 19 (the offset of 5 pixels rounds to 4 upwards) and see the bars one
        // pixel to either side: shifts -1 and 1.
        {"slanted bars", 4, 48, 5 - 3 + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarImage image(row.slant);
        // The leftover 7 shows whether the call replaces old content; appending would make the
        // size one too large.
        std::vector<float> profile{7.0f};
        SampleGreyProfile(image.view, {5, 15}, {54, 15}, profile);
        ASSERT_EQ(profile.size(), row.samples);
        for (std::size_t i = 0; i < profile.size(); ++i) {
            ASSERT_EQ(profile[i], BarImage::Level(row.firstColumn + int(i))) << i;
        }
    }
    // Beyond the image every sample is white; white lines match best at the first shift tried, -2.
    BarImage image(0);
    std::vector<float> outside;
    SampleGreyProfile(image.view, {-100, -50}, {-20, -50}, outside);
    // The line from -100 to -20 has 81 pixels, and a shift of -2 costs two of them.
    EXPECT_EQ(outside, std::vector<float>(81 - 2, 1.0f));
    // Lines no longer than the shifts between them leave no profile: 1, 2 and 3 white samples less a span of 2.
    for (const auto& [end, samples] : {std::pair{-50, 0u}, {-49, 0u}, {-48, 1u}}) {
        SCOPED_TRACE(end);
        std::vector<float> shortProfile{7.0f};
        SampleGreyProfile(image.view, {-50, -50}, {end, -50}, shortProfile);
        // For one sample the count would be 1 - 2, below zero. It has to end as an empty profile
        // and not wrap round to a huge size, and the old 7 has to go as well.
        EXPECT_EQ(shortProfile.size(), samples);
    }
}

TEST(Grayscale1DCandidate, GreyRendersDecodeUprightAndTurned) {
    const std::vector<Solvaren::Test::GreyCase> cases = Solvaren::Test::ReadGreyCases();
    // An empty case list would let the loop below pass without decoding anything.
    ASSERT_FALSE(cases.empty());
    for (const Solvaren::Test::GreyCase& row : cases) {
        SCOPED_TRACE(row.name);
        for (const bool turned : {false, true}) {
            // The options are copied, so that turning the render leaves the case itself unchanged
            // for the later messages and passes.
            GreyRenderOptions options = row.options;
            options.turned = turned;
            const GreyImage render = Solvaren::Test::RenderGreyZint(row.zint, "grey_" + row.name, options);
            if (!turned) {
                // The peer reads the fixture to the same bytes.
                const std::string bmp = Solvaren::Test::WriteGreyBmp(render, "grey_" + row.name);
                // If the render itself is unreadable, this check fails too, which separates a bad
                // fixture from a reader error. The peer has its own expected value because its raw
                // text need not equal the value the reader reports.
                EXPECT_EQ(Solvaren::Test::ZbarRaw(bmp), row.peerValue);
            }
            for (const bool whiteOnBlack : {false, true}) {
                SCOPED_TRACE(std::string(turned ? "turned" : "upright") + (whiteOnBlack ? ", white on black" : ""));
                GreyImage image = whiteOnBlack ? render.Twin() : render;
                // Each colour gets a fresh candidate, so a result written for the first one cannot
                // satisfy the checks of the second.
                BarcodeResult candidate = image.Candidate();
                ASSERT_EQ(DecodeGrayscaleCandidate(Settings(row.mask, whiteOnBlack), image.View(), BarcodeResultList(),
                                                   candidate),
                          0);
                EXPECT_EQ(candidate.GetName(), row.resultName);
                EXPECT_EQ(candidate.GetType(), row.type);
                EXPECT_EQ(Solvaren::Test::ResultValue(candidate), row.value);
                EXPECT_EQ(candidate.GetConfidence(), 50);
                EXPECT_TRUE(candidate.GetChecksumValid());
            }
        }
    }
}

// Both symbologies' check characters are mandatory: a symbol whose check fails is no result, and the candidate stays
// as it was. The same symbols with their right check characters decode.
TEST(Grayscale1DCandidate, WrongCheckCharacters) {
    const std::vector<int> rightCode128 = Code128SetB("Grey-128");
    std::vector<int> wrongCode128 = rightCode128;
    // The check value 16 becomes 17. The modulus keeps a wrapped value inside 0 to 102; a plain
    // increment of 102 would give 103, a start code, and test something else.
    wrongCode128.back() = (wrongCode128.back() + 1) % 103;
    struct Row {
        const char* name;
        std::string modules;
        uint64_t mask;
        std::string value; // empty: refused
    };
    // The EAN-13 check digit follows from 5+0+2+4+2+4 = 17 and 3 times 9+1+3+1+3+5 = 66: the sum
    // is 83, and 7 completes it to 90.
    const Row rows[] = {
        // 590123412345 has the check digit 7; parity 38 gives the first digit 5.
        {"EAN-13 check digit 8 for 7", Ean13Modules("5901234123458", 38), kEan13, ""},
        {"EAN-13 check digit 7", Ean13Modules("5901234123457", 38), kEan13, "5901234123457"},
        {"Code 128 check character one off", Code128Modules(wrongCode128), kCode128, ""},
        {"Code 128 check character right", Code128Modules(rightCode128), kCode128, "Grey-128"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GreyImage image = RenderRow(row.modules, 3, 1.0, 21);
        BarcodeResult candidate = image.Candidate();
        // The status stays 0 for the refused rows too, since a failed check is an ordinary outcome
        // and not an error of the call.
        ASSERT_EQ(DecodeGrayscaleCandidate(Settings(row.mask), image.View(), BarcodeResultList(), candidate), 0);
        if (row.value.empty()) {
            ExpectUntouched(candidate);
            continue;
        }
        EXPECT_EQ(candidate.GetType(), row.mask);
        EXPECT_EQ(Solvaren::Test::ResultValue(candidate), row.value);
        EXPECT_EQ(candidate.GetConfidence(), 50);
        EXPECT_TRUE(candidate.GetChecksumValid());
    }
}

TEST(Grayscale1DCandidate, EvenParityLeftHalfIsRefused) {
    // The same digits decode with the parity of their first digit, so only the parity refuses the symbol.
    for (const int parity : {38, 63}) {
        SCOPED_TRACE(parity);
        GreyImage image = RenderRow(Ean13Modules("5901234123457", parity), 3, 1.0, 22);
        BarcodeResult candidate = image.Candidate();
        ASSERT_EQ(DecodeGrayscaleCandidate(Settings(kEan13), image.View(), BarcodeResultList(), candidate), 0);
        // 63 sets all six bits, so the left digits are all even. No first digit has that parity in
        // EAN-13, although the digits and the check digit still agree.
        if (parity == 63) {
            ExpectUntouched(candidate);
        } else {
            EXPECT_EQ(Solvaren::Test::ResultValue(candidate), "5901234123457");
        }
    }
}

TEST(Grayscale1DCandidate, Code128CutBeforeItsStopStillDecodes) {
    // Zint draws the symbol here, independently of the pattern tables used by Code128Modules, and
    // --notext leaves out the text under the bars.
    std::vector<std::string> rows = Solvaren::Test::DibModuleRows(
        Solvaren::Test::ZintDib({"-b", "20", "-d", "Grey-128 test", "--scale=0.5", "--notext"}, "grey_cut_stop"));
    std::size_t right = 0;
    for (const std::string& row : rows) {
        // The rows are expected to hold at least one bar each, as find_last_of returns npos, the
        // largest possible value, for a row without a 1.
        right = std::max(right, row.find_last_of('1'));
    }
    // The last bar of the stop lies at right, so its 13 modules begin at right - 12; for right =
    // 199 they are 187 to 199. Zeros of the same length replace them, which keeps the rows equally
    // long.
    for (std::string& row : rows) {
        // The stop pattern is the last 13 modules.
        row.replace(right - 12, 13, 13, '0');
    }
    GreyRenderOptions options;
    options.moduleSize = 3;
    options.sigma = 1.0;
    options.seed = 23;
    GreyImage image = Solvaren::Test::RenderGreyModules(rows, options);
    BarcodeResult candidate = image.Candidate();
    ASSERT_EQ(DecodeGrayscaleCandidate(Settings(kCode128), image.View(), BarcodeResultList(), candidate), 0);
    // The text comes back without its check character, so the end of the data has to be found even
    // though no stop marks it.
    EXPECT_EQ(Solvaren::Test::ResultValue(candidate), "Grey-128 test");
    EXPECT_EQ(candidate.GetConfidence(), 50);
    EXPECT_TRUE(candidate.GetChecksumValid());
}

TEST(Grayscale1DCandidate, OnlyDecodedResultsBlockACandidate) {
    GreyImage image = RenderRow(Ean13Modules("5901234123457", 38), 2, 0.8, 24);
    struct Row {
        const char* name;
        bool decoded;  // the earlier result has a value
        bool covering; // and covers the candidate's centre
        bool blocks;
    };
    const Row rows[] = {
        {"decoded, over the centre", true, true, true},
        {"undecoded, over the centre", false, true, false},
        {"decoded, elsewhere", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The list owns its results through unique pointers, hence the move below. It is rebuilt
        // for each row so that an earlier result cannot block a later row.
        BarcodeResultList found;
        auto earlier = std::make_unique<BarcodeResult>();
        if (row.covering) {
            // With the image's own corners the earlier result covers the same area as the
            // candidate, its centre included.
            earlier->SetPoints(image.p1, image.p2, image.p3, image.p4);
        } else {
            earlier->SetPoints({0, 0}, {5, 0}, {5, 5}, {0, 5});
        }
        if (row.decoded) {
            // One byte is enough, as a value being present is what counts, not its text or its
            // symbology.
            earlier->SetValue("X", 1);
        }
        found.push_back(std::move(earlier));
        BarcodeResult candidate = image.Candidate();
        ASSERT_EQ(DecodeGrayscaleCandidate(Settings(kEan13), image.View(), found, candidate), 0);
        if (row.blocks) {
            ExpectUntouched(candidate);
        } else {
            EXPECT_EQ(Solvaren::Test::ResultValue(candidate), "5901234123457");
        }
    }
}

TEST(Grayscale1DCandidate, TypeMaskAndImageDepth) {
    GreyImage grey = RenderRow(Ean13Modules("5901234123457", 38), 2, 0.8, 25);
    // The buffer has the size of the 8-bit image, far more than one bit per pixel needs, so the
    // grey stride can be kept and the depth is what gets the view refused.
    std::vector<uint8_t> bitonalRows(std::size_t(grey.stride) * std::size_t(grey.height), 0xFF);
    const tagBITMAP bitonal{kBitmapPolarity, grey.width, grey.height, grey.stride, 1, 1, bitonalRows.data()};
    tagBITMAP noBits = grey.View();
    noBits.bmBits = nullptr;
    tagBITMAP narrowRows = grey.View();
    // At 8 bits a row needs at least as many bytes as pixels, and one byte less has to be refused
    // before a pixel is read.
    narrowRows.bmWidthBytes = grey.width - 1;
    struct Row {
        const char* name;
        uint64_t mask;
        tagBITMAP view;
        int status;
    };
    // The mask is looked at before the image: without a grey type bit the status is 0 even for a
    // view that otherwise gives 9003. The UPC-A bit counts as a grey type here, although
    // CreateDecoder has no decoder for it.
    const Row rows[] = {
        {"no grey type bit: nothing to do, whatever the image", 0x100 | 0x2000 | 0x8000, bitonal, 0},
        {"empty mask", 0, noBits, 0},
        {"Code 128 on a 1-bit view", kCode128, bitonal, 9003},
        {"UPC-A on a 1-bit view", kUpcA, bitonal, 9003},
        {"no pixels", kEan13, noBits, 9003},
        {"rows narrower than the width", kEan13, narrowRows, 9003},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResult candidate = grey.Candidate();
        EXPECT_EQ(DecodeGrayscaleCandidate(Settings(row.mask), row.view, BarcodeResultList(), candidate), row.status);
        ExpectUntouched(candidate);
    }
}

TEST(Grayscale1DCandidate, SymbolAtTheLeftBorderDecodes) {
    // Two quiet modules: the line starts 20 px left of the symbol and is clamped to the image.
    GreyRenderOptions options;
    options.moduleSize = 2;
    options.sigma = 0.8;
    // Two modules of 2 px leave a margin of 4 px, so a start 20 px further left falls on column
    // -16 and has to become 0.
    options.quietModules = 2;
    options.seed = 26;
    GreyImage image =
        Solvaren::Test::RenderGreyModules(std::vector<std::string>(40, Ean13Modules("5901234123457", 38)), options);
    BarcodeResult candidate = image.Candidate();
    ASSERT_EQ(DecodeGrayscaleCandidate(Settings(kEan13), image.View(), BarcodeResultList(), candidate), 0);
    EXPECT_EQ(Solvaren::Test::ResultValue(candidate), "5901234123457");
}

// An 8-bit image of one grey level, or of alternating black and white columns (level < 0).
struct PlainImage {
    // As in BarImage, the view points into this vector, so the image has to outlive each use of
    // its view.
    std::vector<uint8_t> pixels;
    tagBITMAP view{};

    PlainImage(int width, int height, int level) {
        // Rows are padded to a multiple of four bytes: a width of 1 or 2 gives a stride of 4, and
        // 120 stays 120.
        const int stride = (width + 3) / 4 * 4;
        pixels.assign(std::size_t(stride) * std::size_t(height), uint8_t(level < 0 ? 0 : level));
        // A negative level starts from black and whitens the odd columns, so each pixel step along
        // a row is a full change of level.
        for (int y = 0; level < 0 && y < height; ++y) {
            for (int x = 1; x < width; x += 2) {
                pixels[std::size_t(y * stride + x)] = 255;
            }
        }
        view = tagBITMAP{kBitmapPolarity, width, height, stride, 1, 8, pixels.data()};
    }
};

TEST(Grayscale1DCandidate, HostileImagesAndCornersAreRefusedQuietly) {
    struct Row {
        const char* name;
        int width, height, level;
        IntPoint p1, p2, p3, p4;
    };
    const Row rows[] = {
        {"all white", 120, 40, 255, {2, 2}, {117, 2}, {117, 37}, {2, 37}},
        {"all black", 120, 40, 0, {2, 2}, {117, 2}, {117, 37}, {2, 37}},
        {"flat grey", 120, 40, 128, {2, 2}, {117, 2}, {117, 37}, {2, 37}},
        {"1 x 1", 1, 1, 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
        {"1 x 1, candidate around it", 1, 1, 0, {-30, -1}, {30, -1}, {30, 1}, {-30, 1}},
        {"2 x 2000", 2, 2000, 60, {0, 0}, {1, 0}, {1, 1999}, {0, 1999}},
        {"2000 x 2", 2000, 2, 60, {0, 0}, {1999, 0}, {1999, 1}, {0, 1}},
        {"coinciding corners", 120, 40, -1, {50, 20}, {50, 20}, {50, 20}, {50, 20}},
        {"corners at 10^6",
         120,
         40,
         255,
         {-1000000, -1000000},
         {1000000, -1000000},
         {1000000, 1000000},
         {-1000000, 1000000}},
        {"corners at the int limits",
         120,
         40,
         -1,
         {INT_MIN, INT_MIN},
         {INT_MAX, INT_MIN},
         {INT_MAX, INT_MAX},
         {INT_MIN, INT_MAX}},
        // Moved 20 px outwards, the left end is clamped onto the right one: a line of one pixel.
        {"left of the image, clamped to one pixel", 120, 40, -1, {-21, 5}, {-20, 5}, {-20, 5}, {-21, 5}},
        {"alternating columns", 400, 20, -1, {0, 0}, {399, 0}, {399, 19}, {0, 19}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlainImage image(row.width, row.height, row.level);
        BarcodeResult candidate;
        // Corners may lie far outside the image or at the int limits, where moving an end outwards
        // or taking a difference would overflow an int. In the clamping row the left end goes to
        // -21 - 20 = -41 and becomes 0, and the right end goes to -20 + 20 = 0.
        candidate.SetPoints(row.p1, row.p2, row.p3, row.p4);
        EXPECT_EQ(DecodeGrayscaleCandidate(Settings(kGreyTypes), image.view, BarcodeResultList(), candidate), 0);
        // An image of one level has no edge to decode from, so the candidate must stay untouched.
        // The column images are full of edges, and for them the status is the whole check.
        if (row.level >= 0) {
            ExpectUntouched(candidate);
        }
    }
}

}} // namespace
