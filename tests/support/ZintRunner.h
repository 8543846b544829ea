#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Runs the zint CLI with the given arguments, writing <name>.bmp in the build's fixture folder.
// Returns the path of the BMP; throws std::runtime_error when zint fails. Taken from the run's zint cache (below)
// when an earlier ask drew the same.
std::string ZintBmp(const std::vector<std::string>& args, const std::string& name);

// A run's cache of what zint drew or printed: ctest starts a process per test, and many draw the same symbols (a zint
// start costs more than most reads). ZintCacheFile names the entry for an argument list (two independent 64-bit
// hashes of it, then suffix); KeepInZintCache stores bytes there for every later process of the run. The entries lie
// in a shared fixture folder, which ctest empties at the start of a run.
std::string ZintCacheFile(const std::vector<std::string>& args, const std::string& suffix);
void KeepInZintCache(const std::string& cached, const std::string& bytes);

// The same, returned as a packed DIB: the BMP file minus its 14-byte file header.
std::vector<uint8_t> ZintDib(const std::vector<std::string>& args, const std::string& name);

std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Runs argv[0] (a path) with the arguments and returns its exit code (-1 when it did not exit normally). With
// output, its standard output is collected there and its standard error dropped. Throws when it cannot start.
int RunProgram(const std::vector<std::string>& argv, std::string* output);

// The peer check: what `zbarimg --raw` reads from the image file, one line per symbol, without the line end of
// the last symbol; empty when it reads nothing. Options go to zbarimg before the file (e.g. "-Sean2.enable").
std::string ZbarRaw(const std::string& path, const std::vector<std::string>& options = {});

// The folder tests write their files into.
std::string FixtureDir();

// A folder of fixture files that many test processes share: the first to ask makes it with make (given the
// folder, empty) while the others wait, and later ones find it made. Made again when key (what make makes,
// e.g. its commands) differs from what made it; ctest empties the shared folders once at the start of a run.
std::string SharedFixtureFolder(const std::string& name, const std::string& key,
                                const std::function<void(const std::string& folder)>& make);

} // namespace Solvaren::Test
