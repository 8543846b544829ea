#pragma once

// DIBs for the Windows input tests: the host-made BMPs without their file header, and a table of damaged and
// hostile DIBs that must give a status, never a fault.
#include "core/Dib.h"
#include "core/PackedDib.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace DibFixtures {

using Bytes = std::vector<unsigned char>;

// The DIB of a BMP file made on the host (the 14-byte file header dropped).
inline Bytes LoadDib(const char* name) {
    std::ifstream file(std::string(SOLVAREN_WINDOWS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() <= 14) {
        ADD_FAILURE() << "no BMP " << name;
        return {};
    }
    return Bytes(bytes.begin() + 14, bytes.end());
}

inline DibInfoHeader HeaderOf(const Bytes& dib) {
    DibInfoHeader header{};
    std::memcpy(&header, dib.data(), sizeof header);
    return header;
}

inline void PutHeader(Bytes& dib, const DibInfoHeader& header) {
    std::memcpy(dib.data(), &header, sizeof header);
}

struct NamedDib {
    const char* name;
    Bytes bytes;
};

// A grey-palette DIB of one fill byte.
inline Bytes FilledDib(int32_t width, int32_t height, uint16_t bits, unsigned char fill) {
    const DibInfoHeader header{40, width, height, 1, bits, 0, 0, 0, 0, 0, 0};
    const uint32_t colours = bits <= 8 ? 1u << bits : 0u;
    Bytes bytes(40 + 4 * colours + static_cast<std::size_t>(DibStride(bits, width)) * static_cast<std::size_t>(height),
                fill);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (uint32_t i = 0; i < colours; ++i) {
        const auto level = static_cast<unsigned char>(colours == 1 ? 0 : i * 255 / (colours - 1));
        const unsigned char entry[4] = {level, level, level, 0};
        std::memcpy(bytes.data() + 40 + 4 * i, entry, 4);
    }
    return bytes;
}

// Damaged copies of the 1-bit symbol and hostile images; every length is a multiple of 4.
inline std::vector<NamedDib> HostileDibs() {
    const Bytes dib = LoadDib("c.bmp");
    std::vector<NamedDib> cases;
    if (dib.size() < 40) {
        return cases;
    }
    const auto stride = static_cast<long>(DibStride(1, HeaderOf(dib).biWidth));
    cases.push_back({"one row short", Bytes(dib.begin(), dib.end() - stride)});
    cases.push_back({"header only", Bytes(dib.begin(), dib.begin() + 40)});
    cases.push_back({"half a header", Bytes(dib.begin(), dib.begin() + 20)});
    cases.push_back({"empty", FilledDib(64, 64, 1, 0xFF)});
    cases.push_back({"all ink", FilledDib(64, 64, 1, 0x00)});
    cases.push_back({"1 x N", FilledDib(1, 500, 8, 0x80)});
    cases.push_back({"N x 1", FilledDib(500, 1, 8, 0x80)});
    cases.push_back({"65535 x 3", FilledDib(65535, 3, 1, 0x55)});
    Bytes noise = FilledDib(300, 200, 8, 0);
    uint32_t seed = 12345;
    for (std::size_t i = 40 + 1024; i < noise.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise[i] = static_cast<unsigned char>(seed >> 16);
    }
    cases.push_back({"noise", noise});
    return cases;
}

} // namespace DibFixtures
