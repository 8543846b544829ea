#pragma once

#include "runtime/ZelParamBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A copy of a file's bytes set up as a block's input window, for callers of the identifier that hold the whole
// file. The window ends with its allocation. With wrap >= 0 the window is a ring: its first run (the file's first
// wrap bytes) lies at the buffer's end and the rest of the file at its start.
class FormatWindow {
public:
    FormatWindow(ZelParamBlock& block, const std::vector<uint8_t>& file, long wrap = -1) {
        const size_t n = file.size();
        if (wrap < 0) {
            m_buffer = std::make_unique<uint8_t[]>(n);
            std::copy(file.begin(), file.end(), m_buffer.get());
            block.InputStart = block.InputFront = m_buffer.get();
            block.InputRear = block.InputEnd = m_buffer.get() + n;
            return;
        }
        // [rest of the file][one unused byte][first k bytes]: the front lies above the rear, so the window wraps
        // even when the second run is empty.
        const size_t k = std::min(static_cast<size_t>(wrap), n);
        m_buffer = std::make_unique<uint8_t[]>(n + 1);
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(k), file.end(), m_buffer.get());
        std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(k), m_buffer.get() + (n - k) + 1);
        block.InputStart = m_buffer.get();
        block.InputRear = m_buffer.get() + (n - k);
        block.InputFront = m_buffer.get() + (n - k) + 1;
        block.InputEnd = m_buffer.get() + n + 1;
    }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
};
