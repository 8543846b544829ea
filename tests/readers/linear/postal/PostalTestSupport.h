#pragma once

#include "core/BarcodeTypes.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"
#include "support/ZintRunner.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren::Test {

inline constexpr uint64_t kPostNetBit = TypeMaskOf("POSTNET").value();
inline constexpr uint64_t kPlanetBit = TypeMaskOf("PLANET").value();
inline constexpr uint64_t kAustraliaPostBit = TypeMaskOf("AUSTRALIANPOST4STATE").value();
inline constexpr uint64_t kRoyalMailBit = TypeMaskOf("ROYALPOST4STATE").value();
inline constexpr uint64_t kIntelligentMailBit = TypeMaskOf("INTELLIGENTMAIL").value();
inline constexpr uint64_t kUpuBit = TypeMaskOf("UPU4STATE").value();
inline constexpr uint64_t kFourStateBits = kAustraliaPostBit | kRoyalMailBit | kIntelligentMailBit | kUpuBit;
inline constexpr uint64_t kPostalBits = kFourStateBits | kPostNetBit | kPlanetBit;

// One result as the reading API hands it out.
struct ApiResult {
    uint64_t type = 0;
    std::string name;
    std::string value; // every counted byte, the final NUL included
    int64_t confidence = 0;
    bool checksumValid = false;
    int64_t skew = 0;
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    friend bool operator==(const ApiResult&, const ApiResult&) = default;
};

struct ApiOutcome {
    int status = 0;
    std::vector<ApiResult> results;
};

// Reads the DIB through ReadBarcodesChecked with the given types; adjust changes further parameters.
inline ApiOutcome ReadThroughApi(const std::vector<uint8_t>& dib, uint64_t types,
                                 const std::function<void(ReaderParameters&)>& adjust = {}) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    if (adjust) {
        adjust(parameters);
    }
    ReadResultBlock block{};
    ApiOutcome outcome;
    outcome.status =
        ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        ApiResult result;
        result.type = r.type;
        result.name = r.name != nullptr ? std::string(r.name) : "";
        if (r.value != nullptr) {
            result.value.assign(reinterpret_cast<const char*>(r.value), static_cast<size_t>(r.valueLength));
        }
        result.confidence = r.confidence;
        result.checksumValid = r.checksumValid;
        result.skew = r.skew;
        result.x1 = r.point1x;
        result.y1 = r.point1y;
        result.x2 = r.point2x;
        result.y2 = r.point2y;
        result.x3 = r.point3x;
        result.y3 = r.point3y;
        result.x4 = r.point4x;
        result.y4 = r.point4y;
        outcome.results.push_back(result);
    }
    FreeReadResults(&block);
    return outcome;
}

// The text with the NUL that the postal readers count in a value.
inline std::string WithNul(const std::string& text) {
    return text + std::string(1, '\0');
}

// A read of one symbol: status 0 and no result for an empty text, else the one result with that text.
inline void ExpectReadOrNothing(const ApiOutcome& outcome, const std::string& text) {
    ASSERT_EQ(outcome.status, 0);
    if (text.empty()) {
        EXPECT_TRUE(outcome.results.empty());
    } else {
        ASSERT_EQ(outcome.results.size(), 1u);
        EXPECT_EQ(outcome.results[0].value, WithNul(text));
    }
}

// Degrees between two angles, 0 to 180.
inline int64_t AngleApart(int64_t a, int64_t b) {
    const int64_t d = ((a - b) % 360 + 360) % 360;
    return d > 180 ? 360 - d : d;
}

// A postal symbol zint makes, with what reading it must give.
struct ZintPostalCase {
    const char* name;
    std::vector<std::string> args;
    uint64_t type;
    const char* displayName;
    std::string text;
};

// The symbol at --scale=2 and 3, turned by zint clockwise by 0, 90, 180 and 270 degrees, dark on light and
// (read with InkColor 2) light on dark: each gives one result with the type, name, value with its NUL,
// confidence 100, a verified check and skewOf(turn) within 2 degrees; turned upside down, corner 1 lies right
// of and below corner 3.
inline void ExpectReadsEveryTurn(const ZintPostalCase& symbol, const std::function<int64_t(int)>& skewOf) {
    for (const int scale : {2, 3}) {
        for (const int rotate : {0, 90, 180, 270}) {
            for (const bool reverse : {false, true}) {
                const std::string name = std::string("postal_") + symbol.name + "_s" + std::to_string(scale) + "_r" +
                                         std::to_string(rotate) + (reverse ? "_rev" : "");
                SCOPED_TRACE(name);
                std::vector<std::string> args = symbol.args;
                args.push_back("--scale=" + std::to_string(scale));
                args.push_back("--rotate=" + std::to_string(rotate));
                if (reverse) {
                    args.insert(args.end(), {"--reverse", "--whitesp=4", "--vwhitesp=4"});
                }
                const ApiOutcome outcome = ReadThroughApi(
                    ZintDib(args, name), symbol.type, [reverse](ReaderParameters& p) { p.InkColor = reverse ? 2 : 1; });
                ASSERT_EQ(outcome.status, 0);
                ASSERT_EQ(outcome.results.size(), 1u);
                const ApiResult& r = outcome.results[0];
                EXPECT_EQ(r.type, symbol.type);
                EXPECT_EQ(r.name, symbol.displayName);
                EXPECT_EQ(r.value, WithNul(symbol.text));
                EXPECT_EQ(r.confidence, 100);
                EXPECT_TRUE(r.checksumValid);
                EXPECT_LE(AngleApart(r.skew, skewOf(rotate)), 2) << r.skew;
                if (rotate == 180) {
                    EXPECT_GT(r.x1, r.x3);
                    EXPECT_GT(r.y1, r.y3);
                }
            }
        }
    }
}

} // namespace Solvaren::Test
