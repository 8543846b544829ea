/*
 * Builds file contents in memory, runs the format identifier over them and turns its findings into
 * text that tests can compare. Bytes put together with FileBytes go to IdentifyBytes, which lays
 * them out in a window over a zeroed parameter block and calls KestovaQueryFormat. The Identified
 * it returns owns that block and can be passed to Summary.
 */
#pragma once

#include "runtime/ZelParamBlock.h"
#include "runtime/formats/FormatIdentify.h"
#include "runtime/formats/FormatWindow.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Builds file bytes for the format identifier's tests.
class FileBytes {
public:
    // Keeps the low 8 bits and drops the rest, which the wider writers rely on when they pass
    // shifted values. Returning the object lets calls be chained.
    FileBytes& U8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    FileBytes& U16LE(uint32_t v) { return U8(v).U8(v >> 8); }
    FileBytes& U16BE(uint32_t v) { return U8(v >> 8).U8(v); }
    FileBytes& U32LE(uint32_t v) { return U16LE(v).U16LE(v >> 16); }
    // High half first: 0x11223344 becomes 11 22 33 44, while U32LE writes 44 33 22 11.
    FileBytes& U32BE(uint32_t v) { return U16BE(v >> 16).U16BE(v); }
    FileBytes& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    FileBytes& Fill(size_t count, uint8_t value) {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    FileBytes& Append(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    size_t Size() const { return bytes.size(); }
    // Writes a little-endian u32 over bytes already there.
    void PatchU32LE(size_t at, uint32_t v) {
        // Overwrites and never extends: at() throws if one of the four bytes lies past the end.
        // Useful for a size or offset known only after later bytes were added.
        for (int i = 0; i < 4; ++i) {
            bytes.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    std::vector<uint8_t> bytes;
};

// One call of the identifier over the bytes in a window laid out by FormatWindow (setup may change the block first;
// a CommentCapacity above 0 gets a buffer).
struct Identified {
    int result = 0;
    std::unique_ptr<ZelParamBlock> block;
    std::string comment;
};

inline Identified IdentifyBytes(const std::vector<uint8_t>& file, const std::function<void(ZelParamBlock&)>& setup = {},
                                long wrap = -1) {
    Identified out;
    out.block = std::make_unique<ZelParamBlock>();
    ZelParamBlock& block = *out.block;
    // Starting from zeros keeps the result repeatable, since Summary prints whole structures byte
    // by byte.
    std::memset(&block, 0, sizeof block);
    block.Identification.WantedInfo = 0x20;
    block.InputFlags = 0x1;
    const FormatWindow window(block, file, wrap);
    char comment[64] = {};
    // Runs after the window is laid out and before the comment buffer is attached, so it can
    // change the input fields or ask for a comment through CommentCapacity.
    if (setup) {
        setup(block);
    }
    if (block.CommentCapacity > 0) { // a comment buffer of that capacity (at most 64)
        block.Comment = comment;
        // Limited to the 64 bytes of the local array, whatever capacity the setup asked for.
        block.CommentCapacity = std::min<int32_t>(block.CommentCapacity, sizeof comment);
    }
    out.result = KestovaQueryFormat(&block);
    if (block.Comment != nullptr) {
        out.comment = comment;
    }
    // The comment array and the window are local to this call while the block lives on in the
    // result, so its pointers to them are cleared. The comment text was copied just before.
    block.Comment = nullptr;
    block.InputStart = block.InputFront = block.InputRear = block.InputEnd = nullptr;
    return out;
}

// A compact text of what a call left: result, status, the image header, FoundInfo and the identification area.
inline std::string Summary(const Identified& call) {
    const ZelParamBlock& block = *call.block;
    std::string text = std::to_string(call.result) + " " + std::to_string(block.Status);
    const auto* header = reinterpret_cast<const uint8_t*>(&block.ImageHeader);
    const auto* area = reinterpret_cast<const uint8_t*>(&block.Identification);
    // Two hex digits and the terminator.
    char hex[3];
    text += " h=";
    for (size_t i = 0; i < sizeof block.ImageHeader; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", header[i]);
        text += hex;
    }
    text += " a=";
    for (size_t i = 0; i < sizeof block.Identification; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", area[i]);
        text += hex;
    }
    text += " o=" + std::to_string(block.ImageOrientation) + " v=" + std::to_string(block.CodingVersion) +
            " c=" + call.comment;
    return text;
}

// Packs four characters with the first in the lowest byte, so Code("ABCD") is 0x44434241. The
// array type admits just four characters and their NUL, and the cast to uint8_t stops characters
// from 0x80 up from spreading their sign into the higher bytes.
constexpr uint32_t Code(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

} // namespace Solvaren::Test
