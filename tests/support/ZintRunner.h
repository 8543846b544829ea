#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Runs the zint CLI with the given arguments, writing <name>.bmp in the build's fixture folder.
// Returns the path of the BMP; throws std::runtime_error when zint fails.
std::string ZintBmp(const std::vector<std::string>& args, const std::string& name);

// The same, returned as a packed DIB: the BMP file minus its 14-byte file header.
std::vector<uint8_t> ZintDib(const std::vector<std::string>& args, const std::string& name);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The folder tests write their files into.
std::string FixtureDir();

} // namespace Solvaren::Test
