#pragma once

#include <cstdint>

namespace Solvaren::Test {

// A writer type mask with its name and a text that type can take.
struct WriterTypeText {
    const char* name;
    uint64_t type;
    const char* text;
};

// The linear types and patch codes the writer draws.
inline constexpr WriterTypeText kLinearWriterTypes[] = {
    {"INDUSTRY2OF5", 0x1, "1234567"},
    {"INTERLEAVED2OF5", 0x2, "123456"},
    {"CODE39", 0x100, "CODE 39"},
    {"CODABAR", 0x200, "A1234B"},
    {"CODE93", 0x400, "CODE93"},
    {"CODE128", 0x800, "HELLO-123"},
    {"EAN13", 0x1000, "590123412345"},
    {"EAN8", 0x2000, "5901234"},
    {"UPCA", 0x4000, "01234567890"},
    {"UPCE", 0x8000, "123456"},
    {"EAN128", 0x40000, "0109501101530003"},
    {"PATCHCODE", 0x80000, "3"},
    {"CODE39EXTENDED", 0x800000, "Code 39"},
    {"CODE93EXTENDED", 0x1000000, "Code 93"},
};

} // namespace Solvaren::Test
