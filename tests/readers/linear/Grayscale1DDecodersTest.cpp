/*
 * Decodes linear barcodes from grey images and checks the decoders behind that step one by one.
 * The main test has zint render a symbol, lets zbarimg confirm the upright render, and then passes
 * the image with a candidate holding its four corners to DecodeGrayscaleCandidate, which fills the
 * same candidate with name, type, value and confidence. The other tests go through CreateDecoder
 * or build a decoder directly, with profiles that hold no symbol, to fix what a refusal looks
 * like: Decode returns false and the candidate's type stays 0.
 */
#include "readers/linear/Grayscale1DDecoders.h"

#include "core/ReaderSettings.h"
#include "readers/linear/Grayscale1DCandidate.h"
#include "support/GreyRender.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::Test::GreyImage;
using Solvaren::Test::GreyRenderOptions;

constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kEan13 = 0x1000;
constexpr uint64_t kUpcA = 0x4000;

BarcodeResult CandidateOver(const GreyImage& image) {
    BarcodeResult candidate;
    candidate.SetPoints(image.p1, image.p2, image.p3, image.p4);
    return candidate;
}

ReaderSettings SettingsFor(uint64_t mask, bool whiteOnBlack) {
    ReaderSettings settings;
    settings.TypeMask = mask;
    // The ink colour has to match the image: 2 goes with the twin of a render, 1 with the render
    // itself.
    settings.InkColor = whiteOnBlack ? 2 : 1;
    return settings;
}

std::string ValueOf(const BarcodeResult& result) {
    if (result.GetValue() == nullptr) {
        return {};
    }
    // The length is passed along so that a zero byte inside the value survives: A, NUL, B stays
    // three bytes instead of ending after the A.
    return std::string(reinterpret_cast<const char*>(result.GetValue()),
                       static_cast<std::size_t>(result.GetValueLength()));
}

struct RenderCase {
    const char* name;
    std::vector<std::string> zint;
    uint64_t mask;
    const char* resultName;
    uint64_t type;
    // Differs from peerValue only in the GS1-128 row, where the reader's value starts with a \x02
    // byte that zbarimg does not report.
    std::string value;
    std::string peerValue; // what zbarimg reads
    GreyRenderOptions options;
};

GreyRenderOptions Render(int moduleSize, double sigma, unsigned seed) {
    GreyRenderOptions options;
    options.moduleSize = moduleSize;
    options.sigma = sigma;
    // The noise is the same for all rows; module size, sigma and seed are chosen per row.
    options.noise = 0.05;
    options.seed = seed;
    return options;
}

const std::vector<RenderCase>& RenderCases() {
    // UPC-A is expected as EAN 13: 01234567890 gets check digit 5, and a leading zero makes the
    // thirteen digits 0012345678905. The NUL row passes its length because a string built from a
    // bare literal would end at the zero byte. The GS1 literals are split because a hex escape
    // takes in all hex digits that follow it, so \x1d and 21 in one literal would run together.
    static const std::vector<RenderCase> cases{
        {"ean13",
         {"-b", "13", "-d", "590123412345"},
         kEan13,
         "EAN 13",
         kEan13,
         "5901234123457",
         "5901234123457",
         Render(4, 1.5, 11)},
        {"upca",
         {"-b", "34", "-d", "01234567890"},
         kUpcA,
         "EAN 13",
         kEan13,
         "0012345678905",
         "0012345678905",
         Render(3, 1.2, 12)},
        {"code128_text",
         {"-b", "20", "-d", "Grey-128 test"},
         kCode128,
         "Code 128",
         kCode128,
         "Grey-128 test",
         "Grey-128 test",
         Render(3, 1.5, 3)},
        {"code128_digits",
         {"-b", "20", "-d", "1234567890"},
         kCode128,
         "Code 128",
         kCode128,
         "1234567890",
         "1234567890",
         Render(2, 0.8, 14)},
        {"code128_nul",
         {"-b", "20", "--esc", "-d", "A\\0B"},
         kCode128,
         "Code 128",
         kCode128,
         std::string("A\0B", 3),
         std::string("A\0B", 3),
         Render(3, 1.0, 1)},
        {"gs1_128",
         {"-b", "16", "-d", "[10]AB12[21]XYZ"},
         kCode128,
         "Code 128",
         kCode128,
         "\x02"
         "10AB12\x1d"
         "21XYZ",
         "10AB12\x1d"
         "21XYZ",
         Render(2, 0.8, 3)},
    };
    return cases;
}

TEST(Grayscale1DDecoders, GreyRendersDecodeUprightAndTurned) {
    for (const RenderCase& row : RenderCases()) {
        SCOPED_TRACE(row.name);
        for (const bool turned : {false, true}) {
            GreyRenderOptions options = row.options;
            options.turned = turned;
            const GreyImage render = Solvaren::Test::RenderGreyZint(row.zint, std::string("grey_") + row.name, options);
            // One peer check per row is enough, as the turned image comes from the same zint
            // arguments and differs only in the turned option.
            if (!turned) {
                // The peer reads the fixture to the same bytes.
                const std::string bmp = Solvaren::Test::WriteGreyBmp(render, std::string("grey_") + row.name);
                EXPECT_EQ(Solvaren::Test::ZbarRaw(bmp), row.peerValue);
            }
            for (const bool whiteOnBlack : {false, true}) {
                SCOPED_TRACE(std::string(turned ? "turned" : "upright") + (whiteOnBlack ? ", white on black" : ""));
                GreyImage image = whiteOnBlack ? render.Twin() : render;
                BarcodeResult candidate = CandidateOver(image);
                // The list of earlier results is empty, so the outcome depends on the image, the
                // settings and the candidate alone.
                const BarcodeResultList found;
                ASSERT_EQ(DecodeGrayscaleCandidate(SettingsFor(row.mask, whiteOnBlack), image.View(), found, candidate),
                          0);
                EXPECT_EQ(candidate.GetName(), row.resultName);
                EXPECT_EQ(candidate.GetType(), row.type);
                EXPECT_EQ(ValueOf(candidate), row.value);
                EXPECT_EQ(candidate.GetConfidence(), 50);
                EXPECT_TRUE(candidate.GetChecksumValid());
            }
        }
    }
}

TEST(Grayscale1DDecoders, CreateDecoderByTypeBit) {
    // The factory returns a pointer to the base, and deleting a derived decoder through it is
    // defined only with a virtual destructor.
    static_assert(std::has_virtual_destructor_v<Solvaren::Grayscale1D::Barcode1D>);
    const std::vector<float> profile(200, 0.5f);
    const std::vector<ProfileEdge> edges;
    struct Row {
        const char* name;
        uint64_t typeBit;
        bool created;
        int modulesPerCharacter;
    };
    // A decoder is made for a mask with exactly one bit that has a decoder. UPC-A has a bit but no
    // decoder of its own here, and two valid bits together give null just as an empty mask does.
    const Row rows[] = {
        {"Code 128", kCode128, true, 11},          {"EAN-13", kEan13, true, 7}, {"UPC-A", kUpcA, false, 0},
        {"two bits", kCode128 | kEan13, false, 0}, {"none", 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Owned through the base, as the candidate step holds it.
        std::unique_ptr<Solvaren::Grayscale1D::Barcode1D> decoder =
            Solvaren::Grayscale1D::CreateDecoder(row.typeBit, &profile, &edges, 150);
        // Checked in both directions: a missing decoder fails where one is due, and so does a
        // decoder where null is due. The null rows then leave the loop, since the calls below need
        // an object.
        ASSERT_EQ(decoder != nullptr, row.created);
        if (!decoder) {
            continue;
        }
        EXPECT_EQ(decoder->GetModulesPerCharacter(), row.modulesPerCharacter);
        // No edges, no module width: the decoder exists but refuses.
        EXPECT_EQ(decoder->ModuleWidth(), 0);
        BarcodeResult candidate;
        EXPECT_FALSE(decoder->Decode(candidate));
        EXPECT_EQ(candidate.GetType(), 0u);
    }
}

TEST(Grayscale1DDecoders, Code128StartAndStopCodes) {
    Solvaren::Grayscale1D::Code128 code128;
    Solvaren::Grayscale1D::EAN13 ean13;
    struct Row {
        int value;
        bool start;
        bool stop;
    };
    // Values 103 and 105 are the two ends of the Code 128 start range and 106 is its stop; 102
    // lies just below the range. The -1 row is the one that matches for EAN-13.
    const Row rows[] = {
        {102, false, false}, {103, true, false}, {105, true, false}, {106, false, true}, {-1, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(code128.IsStartCode(row.value), row.start);
        EXPECT_EQ(code128.IsStopCode(row.value), row.stop);
        // EAN-13 has neither: its codes are -1, and so are those of the base.
        EXPECT_EQ(ean13.IsStartCode(row.value), row.value == -1);
        EXPECT_EQ(ean13.IsStopCode(row.value), row.value == -1);
    }
}

TEST(Grayscale1DDecoders, AlternatingSamplesDecodeToNothingHarmful) {
    for (const std::size_t samples : {std::size_t(7), std::size_t(301), std::size_t(1000)}) {
        SCOPED_TRACE(samples);
        std::vector<float> profile(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            // The samples run 0, 1, 0, 1, so there is a change between any two neighbours: 7
            // samples give 6 edges.
            profile[i] = float(i % 2);
        }
        const std::vector<ProfileEdge> edges = ExtractProfileEdges(profile);
        ASSERT_EQ(edges.size(), samples - 1);
        for (const uint64_t typeBit : {kCode128, kEan13}) {
            SCOPED_TRACE(typeBit);
            const auto decoder =
                Solvaren::Grayscale1D::CreateDecoder(typeBit, &profile, &edges, static_cast<float>(samples));
            ASSERT_NE(decoder, nullptr);
            BarcodeResult candidate;
            // Either outcome is allowed for such input. What is fixed is that success comes with
            // confidence 50 and refusal leaves the candidate without a type.
            if (decoder->Decode(candidate)) {
                EXPECT_EQ(candidate.GetConfidence(), 50);
            } else {
                EXPECT_EQ(candidate.GetType(), 0u);
            }
        }
    }
}

} // namespace
