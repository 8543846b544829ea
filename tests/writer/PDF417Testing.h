#pragma once

#include "writer/PDF417Compaction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvaren::Test {

// The data codewords of a text as the PDF417 writer compacts a symbol's data.
inline std::vector<int> CompactPDF417(const std::string& text) {
    std::vector<int> out;
    PDF417Compactor compactor;
    compactor.EncodeData({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, out, kPDF417TextCompaction);
    return out;
}

// "1234567890" repeated to count digits.
inline std::string RepeatedDigits(size_t count) {
    std::string text;
    while (text.size() < count) {
        text += "1234567890";
    }
    return text.substr(0, count);
}

} // namespace Solvaren::Test
