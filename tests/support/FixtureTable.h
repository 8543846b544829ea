#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// The data rows of a table in tests/fixtures (tab-separated, '#' lines are its header), each split at every tab (an
// empty last field is kept). Throws std::runtime_error when the file cannot be read.
std::vector<std::vector<std::string>> ReadFixtureTable(const std::string& fileName);

// Turns \xNN escapes into the bytes they name; everything else is kept.
std::string UnescapeBytes(std::string_view text);

} // namespace Solvaren::Test
