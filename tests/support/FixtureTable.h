#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// The data rows of a table in tests/fixtures (tab-separated, '#' lines are its header), each split at every tab (an
// empty last field is kept). Throws std::runtime_error when the file cannot be read.
std::vector<std::vector<std::string>> ReadFixtureTable(const std::string& fileName);

// The bytes of a file in tests/fixtures. Throws std::runtime_error when the file cannot be read.
std::vector<uint8_t> ReadFixtureBytes(const std::string& fileName);

// Turns \xNN escapes into the bytes they name; everything else is kept.
std::string UnescapeBytes(std::string_view text);

} // namespace Solvaren::Test
