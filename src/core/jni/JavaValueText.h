#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Solvaren {

// The Java string of a result's value bytes. One final NUL that the value length counts is dropped
// (inner NULs stay). Valid UTF-8 is decoded; any other bytes map one to one onto U+0000..U+00FF, so
// Code 128 FNC4 bytes and Latin-1 texts survive. JNI's NewStringUTF takes neither form safely.
std::u16string JavaValueText(std::span<const uint8_t> bytes);

} // namespace Solvaren
