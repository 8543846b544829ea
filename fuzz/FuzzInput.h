#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Solvaren::Fuzz {

// The fuzzer's bytes read front to back as the fields a target needs; a field past the end reads as 0, so that
// every input, however short, means something.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    // Little-endian.
    uint16_t Word() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    int8_t SignedByte() { return static_cast<int8_t>(Byte()); }
    int16_t SignedWord() { return static_cast<int16_t>(Word()); }
    uint32_t Long() {
        const uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    size_t Left() const { return m_size - m_position; }
    // Everything not read yet.
    std::span<const uint8_t> Rest() {
        const std::span<const uint8_t> rest(m_data + m_position, m_size - m_position);
        m_position = m_size;
        return rest;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

} // namespace Solvaren::Fuzz
