#pragma once

#include "core/PackedDib.h"
#include "runtime/ZelParamBlock.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Solvaren::Test {

// A copy of a block field: the block is packed, so most of its fields cannot be bound to a reference.
template <typename T> T Field(T value) {
    return value;
}

// A request block for a module's own entry, filled as the engine fills it: size, version, opcode, the image
// header and a module list holding the one stored module. Not copyable: the list points into it.
struct ModuleTestBlock {
    ZelSsmEntry entry;
    ZelSsmList list{};
    ZelParamBlock block{};

    ModuleTestBlock(const char* name, const unsigned char* data, std::size_t size, int opcode,
                    const DibInfoHeader& header)
        : entry{name, data, size} {
        std::memcpy(list.Marker, kZelSsmListMarker, sizeof kZelSsmListMarker);
        list.EntryCount = 1;
        list.Entries = &entry;
        std::memset(&block, 0, sizeof block);
        block.BlockSize = kZelBlockSize;
        block.Version = kZelBlockVersion;
        block.Opcode = opcode;
        block.ModuleSource = &list;
        block.ImageHeader = header;
    }
    ModuleTestBlock(const ModuleTestBlock&) = delete;
    ModuleTestBlock& operator=(const ModuleTestBlock&) = delete;

    // A 32-bit field of the caller's and the module's area (offsets from 0x900).
    void PutWord(std::size_t offset, uint32_t value) {
        std::memcpy(reinterpret_cast<uint8_t*>(&block) + offset, &value, sizeof value);
    }

    // The input ring over all of in, the output ring over the first outSize bytes of out.
    void Windows(std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::size_t outSize) {
        block.InputStart = block.InputFront = in.data();
        block.InputRear = block.InputEnd = in.data() + in.size();
        block.OutputStart = block.OutputFront = block.OutputRear = out.data();
        block.OutputEnd = out.data() + outSize;
    }
};

} // namespace Solvaren::Test
