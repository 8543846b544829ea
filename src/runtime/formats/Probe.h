#pragma once

#include "runtime/ZelParamBlock.h"

#include <cstdint>
#include <stdexcept>

// The format identifier's view of the input window and the readers every detector takes bytes through. A
// detector leaves through its recovery point by throwing ProbeFailure; only the detector wrapper catches it.

// FoundInfo / WantedInfo bits.
inline constexpr uint32_t kFoundFormat = 0x20; // the format is recognised: failures are final from here on
inline constexpr uint32_t kFoundImageDataEnd = 0x800;
inline constexpr uint32_t kFoundImageCount = 0x2000;
inline constexpr uint32_t kFoundComment = 0x4000;
inline constexpr uint32_t kFoundColorTable = 0x8000;
inline constexpr uint32_t kFoundExtendedDescriptor = 0x40000;

struct ProbeContext {
    ZelParamBlock* block = nullptr;
    const uint8_t* cursor = nullptr;
    const uint8_t* segmentEnd = nullptr; // InputEnd while in the first run of a wrapped window, else InputRear
};

// Thrown after the status is stored in the block; unwinds to the detector's recovery point.
struct ProbeFailure {
    int status;
};

// A reader asked to step back over bytes it never read: a fault of the detector, not of the file.
struct ProbeInternalError : std::logic_error {
    using std::logic_error::logic_error;
};

// The context at the window's first byte.
ProbeContext ProbeStart(ZelParamBlock* block) noexcept;

// Stores the status and leaves through the recovery point.
[[noreturn]] void ProbeFail(ProbeContext* context, int status);

uint8_t ProbeReadByte(ProbeContext* context);
uint16_t ProbeReadU16BE(ProbeContext* context);
uint16_t ProbeReadU16LE(ProbeContext* context);
uint32_t ProbeReadU32BE(ProbeContext* context); // two ProbeReadU16BE
uint32_t ProbeReadU32LE(ProbeContext* context);
void ProbeSkip(ProbeContext* context, uint64_t count);
void ProbeSeek(ProbeContext* context, uint64_t offset);
void ProbeReadBlock(ProbeContext* context, void* buffer, uint64_t count);
void ProbeUnread(ProbeContext* context, uint64_t count);
uint64_t ProbeTell(const ProbeContext* context) noexcept;
// The number of data bytes in the window, both runs of a wrapped one.
uint64_t ProbeLength(const ProbeContext* context) noexcept;

// The format code: four characters, the first in the lowest byte.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// A value computed in 64 bits, stored in a 32-bit field by its low bits (two's complement).
constexpr int32_t LowInt32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

using ProbeDetector = int (*)(ZelParamBlock* block, ProbeContext context);
using ProbeDetectorBody = int (*)(ZelParamBlock* block, ProbeContext* context);

// Runs a detector body with the recovery protocol: after a failure, a recognised format keeps its status (1 when
// that is 0, else 0); an unrecognised one clears it and gives 0.
int RunProbeDetector(ZelParamBlock* block, ProbeContext context, ProbeDetectorBody body);
