/*
 * Turns packed DIB bytes into something a test can check, by two routes. LoadDib creates the
 * bitonal image and a one-bit view over its pixels, for code that takes a view. ReadThroughApi
 * runs the same bytes through the reading API and copies the returned block into plain C++ values
 * before it frees that block. The type masks choose what to read, and WithNul builds expected
 * values in the form the copied results have.
 */
#pragma once

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/ImageBitonal.h"
#include "core/PackedDib.h"
#include "core/ReadingApi.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Being constexpr, each mask is looked up at compile time, so a name without a mask stops the
// build instead of giving a zero mask at run time.
inline constexpr uint64_t kPostNetBit = TypeMaskOf("POSTNET").value();
inline constexpr uint64_t kPlanetBit = TypeMaskOf("PLANET").value();
inline constexpr uint64_t kAustraliaPostBit = TypeMaskOf("AUSTRALIANPOST4STATE").value();
inline constexpr uint64_t kRoyalMailBit = TypeMaskOf("ROYALPOST4STATE").value();
inline constexpr uint64_t kIntelligentMailBit = TypeMaskOf("INTELLIGENTMAIL").value();
inline constexpr uint64_t kUpuBit = TypeMaskOf("UPU4STATE").value();
inline constexpr uint64_t kFourStateBits = kAustraliaPostBit | kRoyalMailBit | kIntelligentMailBit | kUpuBit;
inline constexpr uint64_t kPostalBits = kFourStateBits | kPostNetBit | kPlanetBit;

// A DIB loaded as the engine loads it, with the view the readers get: dark bars are ink.
struct DibImage {
    ImageBitonal image;
    tagBITMAP view{};
};

inline DibImage LoadDib(const std::vector<uint8_t>& dib) {
    DibImage loaded;
    // Any status other than zero becomes an exception, so a caller never gets a view over an image
    // that failed to load.
    if (loaded.image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()) != 0) {
        throw std::runtime_error("the DIB did not load");
    }
    // The view borrows the pixels of the image beside it and must not be used after that image is
    // gone.
    loaded.view =
        tagBITMAP{kBitmapPolarity,      loaded.image.Width(), loaded.image.Height(), loaded.image.Stride(), 1, 1,
                  loaded.image.Pixels()};
    return loaded;
}

// One result as the reading API hands it out.
struct ApiResult {
    uint64_t type = 0;
    std::string name;
    std::string value; // every counted byte, the final NUL included
    int64_t confidence = 0;
    bool checksumValid = false;
    int64_t skew = 0;
    int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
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
    // This runs after BarcodeTypes is set, so adjust may also replace the types.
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
            // Assigning with a length keeps NUL bytes, including the last one, which a plain C
            // string copy would drop.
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
    // The records belong to the block, so it is freed after the loop has copied the names and
    // values.
    FreeReadResults(&block);
    return outcome;
}

// The text with the NUL that the postal readers count in a value.
inline std::string WithNul(const std::string& text) {
    // Appending the literal "\0" would add nothing, as it reads as an empty C string; the counted
    // string adds one real byte.
    return text + std::string(1, '\0');
}

} // namespace Solvaren::Test
