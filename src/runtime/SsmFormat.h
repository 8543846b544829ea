#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The SSM module container: a 28-byte header and a byte-oriented LZ77 code stream. Shared by the expander
// (runtime/SsmExpand.cpp) and the packer (tools/ssmpack), so that both read the codes and the literal table
// from one place.

// All fields little-endian. The expander reads only the magic and the expanded size.
#pragma pack(push, 1)
struct SsmHeader {
    char Magic[4];     // "SSM" and a zero byte
    char FileName[12]; // NUL-padded when shorter; not read by the runtime
    uint32_t Reserved; // 0 in our containers; not read
    uint32_t ExpandedSize;
    uint32_t BlockSize; // 8192 in our containers; not read
};
#pragma pack(pop)
static_assert(sizeof(SsmHeader) == 28);
static_assert(offsetof(SsmHeader, FileName) == 4);
static_assert(offsetof(SsmHeader, Reserved) == 16);
static_assert(offsetof(SsmHeader, ExpandedSize) == 20);
static_assert(offsetof(SsmHeader, BlockSize) == 24);

inline constexpr size_t kSsmHeaderSize = sizeof(SsmHeader);
inline constexpr uint32_t kSsmBlockSize = 8192;

// First byte k of each code.
inline constexpr unsigned kSsmLiteralCodes = 192;   // 0..191: the literal table's entry k
inline constexpr unsigned kSsmShortReference = 192; // 192..223 b: length 3..10, distance 1..1024
inline constexpr unsigned kSsmLongReference = 224;  // 224..239 b2 b3: length 4..67, distance 1..16384
inline constexpr unsigned kSsmRawCopy = 240;        // 240..254: (k & 15) + 1 raw bytes follow
inline constexpr unsigned kSsmEnd = 255;            // 255 255 ends the stream

inline constexpr unsigned kSsmShortMinLength = 3;
inline constexpr unsigned kSsmShortMaxLength = 10;
inline constexpr unsigned kSsmShortMaxDistance = 1024;
inline constexpr unsigned kSsmLongMinLength = 4;
inline constexpr unsigned kSsmLongMaxLength = 67;
inline constexpr unsigned kSsmLongMaxDistance = 16384;
inline constexpr unsigned kSsmRawMaxLength = 15;

// The 192 byte values that a one-byte literal code stands for; the other 64 values go by raw copy.
// Derived by counting the bytes of the .text section of libstdc++-6.dll from Debian 12's
// g++-mingw-w64-x86-64-win32 12.2.0 (1,186,776 bytes of Windows x64 code, extracted with
// `x86_64-w64-mingw32-objcopy -O binary --only-section=.text`): the values in order of falling count,
// ties by value. They cover 97.4 % of those bytes.
inline constexpr std::array<uint8_t, kSsmLiteralCodes> kSsmLiterals = {
    0x00, 0x48, 0x89, 0xFF, 0x90, 0x8B, 0x0F, 0x24, 0xE8, 0x83, 0x01, 0x4C, 0x8D, 0x44, 0x41, 0xC0, 0x85, 0x84,
    0xE9, 0x10, 0x08, 0x49, 0x40, 0x66, 0xC7, 0x03, 0xC3, 0x1F, 0x20, 0x45, 0x74, 0x31, 0x05, 0xF8, 0x50, 0x43,
    0x39, 0x28, 0x02, 0xC4, 0x04, 0xC1, 0xD9, 0x30, 0x53, 0x18, 0x80, 0x4D, 0x38, 0xFE, 0x5B, 0xC6, 0x54, 0xEB,
    0x75, 0xD2, 0x5E, 0x56, 0xEC, 0xD0, 0xF9, 0x11, 0xF0, 0xF1, 0xC9, 0xC2, 0xB8, 0x06, 0xD8, 0x46, 0x5F, 0xFD,
    0x88, 0xFA, 0x60, 0xC8, 0xCB, 0x29, 0x07, 0xB6, 0x09, 0x55, 0x58, 0x5D, 0xE0, 0x57, 0x15, 0x5C, 0xF6, 0x70,
    0x94, 0x0D, 0xFC, 0xF2, 0x7C, 0x8C, 0x42, 0xB7, 0xBA, 0xF3, 0xFB, 0xD1, 0x68, 0x81, 0x0A, 0x78, 0x4B, 0x14,
    0x47, 0x0C, 0xE1, 0xEA, 0xED, 0xC5, 0xDB, 0x51, 0x6C, 0x3B, 0xB9, 0xF7, 0x0B, 0x6F, 0xBC, 0x63, 0xE2, 0xCA,
    0x95, 0x6E, 0xD3, 0x7E, 0x4A, 0x2E, 0xEF, 0xD6, 0x0E, 0x73, 0x3C, 0x13, 0x98, 0xBE, 0x12, 0x7F, 0xA0, 0xDA,
    0xB0, 0x72, 0xCE, 0x4E, 0xAC, 0xE4, 0xF5, 0x86, 0x82, 0xA8, 0xB4, 0x2C, 0x2F, 0x2B, 0x3D, 0x9C, 0x87, 0xCC,
    0x64, 0x16, 0xD7, 0x2D, 0x52, 0x25, 0x19, 0xF4, 0x7B, 0x21, 0x8E, 0x17, 0xCF, 0x93, 0xCD, 0x1C, 0xD5, 0xEE,
    0xBB, 0x4F, 0x6B, 0x34, 0xBD, 0xA4, 0x8F, 0x3F, 0x7D, 0xBF, 0xE7, 0x3E,
};

// The literal code of each byte value, or -1 for the values that only a raw copy can carry.
inline constexpr std::array<int16_t, 256> kSsmLiteralCodeOf = [] {
    std::array<int16_t, 256> codes{};
    codes.fill(-1);
    for (size_t k = 0; k < kSsmLiterals.size(); ++k) {
        codes[kSsmLiterals[k]] = static_cast<int16_t>(k);
    }
    return codes;
}();

// A value listed twice would leave another value without a literal code and make the table ambiguous.
static_assert(
    [] {
        int listed = 0;
        for (const int16_t code : kSsmLiteralCodeOf) {
            listed += code >= 0 ? 1 : 0;
        }
        return listed == static_cast<int>(kSsmLiteralCodes);
    }(),
    "the literal table must hold 192 distinct values");
