/*
 * Checks that one type bit yields the matching linear decoder, and that a decoder without usable
 * input refuses instead of failing. CreateDecoder receives the profile and its edges by address;
 * Decode then either fills the candidate and returns true, or returns false and leaves its type at
 * 0. A null decoder is a normal answer for a mask it cannot serve, so it has to be tested before
 * use.
 */
#include "readers/linear/grey/Grayscale1DDecoders.h"

#include "readers/linear/grey/Grayscale1DCandidate.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeResult;

constexpr uint64_t kCode128 = 0x800;
constexpr uint64_t kEan13 = 0x1000;
constexpr uint64_t kUpcA = 0x4000;

TEST(Grayscale1DDecoders, CreateDecoderByTypeBit) {
    // The decoder is deleted through a pointer to this base, which is undefined behaviour without
    // a virtual destructor.
    static_assert(std::has_virtual_destructor_v<Solvaren::Grayscale1D::Barcode1D>);
    const std::vector<float> profile(200, 0.5f);
    const std::vector<ProfileEdge> edges;
    struct Row {
        const char* name;
        uint64_t typeBit;
        bool created;
        int modulesPerCharacter;
    };
    // Exactly one known bit is accepted: Code 128 and EAN-13 together give no decoder, so a mask
    // has to be split up before the call.
    const Row rows[] = {
        {"Code 128", kCode128, true, 11},          {"EAN-13", kEan13, true, 7}, {"UPC-A", kUpcA, false, 0},
        {"two bits", kCode128 | kEan13, false, 0}, {"none", 0, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Owned through the base, as the candidate step holds it.
        std::unique_ptr<Solvaren::Grayscale1D::Barcode1D> decoder =
            Solvaren::Grayscale1D::CreateDecoder(row.typeBit, &profile, &edges, 150);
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
    // The values mark the borders: 102 is the last one below the start codes 103 to 105, 106 is
    // the stop, and -1 is no symbol at all.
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
    for (const std::size_t samples : {std::size_t(7), std::size_t(301)}) {
        SCOPED_TRACE(samples);
        std::vector<float> profile(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            profile[i] = float(i % 2);
        }
        const std::vector<ProfileEdge> edges = ExtractProfileEdges(profile);
        // Each step between neighbours is an edge: 7 samples give 6 edges and 301 give 300, the
        // densest input a profile can offer.
        ASSERT_EQ(edges.size(), samples - 1);
        for (const uint64_t typeBit : {kCode128, kEan13}) {
            SCOPED_TRACE(typeBit);
            const auto decoder =
                Solvaren::Grayscale1D::CreateDecoder(typeBit, &profile, &edges, static_cast<float>(samples));
            ASSERT_NE(decoder, nullptr);
            BarcodeResult candidate;
            // Whether such noise happens to decode is left open. What counts is that a result is
            // complete and a refusal leaves no type behind.
            if (decoder->Decode(candidate)) {
                EXPECT_EQ(candidate.GetConfidence(), 50);
            } else {
                EXPECT_EQ(candidate.GetType(), 0u);
            }
        }
    }
}

}} // namespace
