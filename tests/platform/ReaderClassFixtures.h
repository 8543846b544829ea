#pragma once

// The host-made zint symbols and dumps of ReaderClassImages.cmake, read the same way on Linux and under wine.
// No engine image header here: the GDI tests include windows.h, whose tagBITMAP is not the engine's.
#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace ReaderClassFixtures {

inline std::vector<unsigned char> ReadFixture(const std::string& name) {
    std::ifstream file(std::string(SOLVAREN_READER_CLASS_FIXTURE_DIR) + "/" + name, std::ios::binary);
    if (!file) {
        throw std::runtime_error("no fixture " + name);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// zint's --dump: one line per module row, hex digits with the leftmost module in the top bit.
inline std::vector<std::string> DumpRows(const std::string& name) {
    const std::vector<unsigned char> text = ReadFixture(name);
    std::vector<std::string> rows(1);
    for (const unsigned char c : text) {
        if (c == '\n') {
            rows.emplace_back();
        } else if (std::isxdigit(c) != 0) {
            rows.back().push_back(static_cast<char>(c));
        }
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

inline bool ModuleIsDark(const std::string& row, int column) {
    const auto digit = static_cast<std::size_t>(column / 4);
    if (column < 0 || digit >= row.size()) {
        return false;
    }
    const int nibble = std::stoi(row.substr(digit, 1), nullptr, 16);
    return (nibble & (8 >> (column % 4))) != 0;
}

} // namespace ReaderClassFixtures
