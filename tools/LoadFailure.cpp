/*
 * Explains in one line why a file could not be loaded as a BMP. It rules out causes from the
 * outside in: the path itself, a directory, a file that does not open, an empty one. Only then
 * does it give the first bytes to the format identifier and turn the code it finds into a readable
 * name.
 */
#include "LoadFailure.h"

#include "runtime/ZelParamBlock.h"
#include "runtime/formats/FormatIdentify.h"
#include "runtime/formats/FormatWindow.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// The identifier reads headers only; a long file is handed over as a prefix.
constexpr std::size_t kPrefixBytes = 1 << 20;

// A prefix of four characters, such as "PNG " with its space, must match the whole code; a shorter
// one, such as "TIF", accepts any ending.
struct FormatName {
    std::string_view codePrefix; // the identifier's code (biCompression as four characters) starts with this
    std::string_view name;
};

// The identifier's codes grouped by the format a user knows them as; the first match wins.
constexpr std::array<FormatName, 27> kFormatNames{{
    {"PNG ", "PNG"},     {"GIF", "GIF"},     {"JPEG", "JPEG"}, {"PJPG", "JPEG"},    {"LJPG", "JPEG"},
    {"JPG", "JPEG"},     {"ZEL", "JPEG"},    {"ZL2", "JPEG"},  {"JLS ", "JPEG-LS"}, {"J2K ", "JPEG 2000"},
    {"HDP ", "JPEG XR"}, {"TIF", "TIFF"},    {"PCX", "PCX"},   {"DCX", "DCX"},      {"TGA ", "TGA"},
    {"PBM", "PBM"},      {"PGM", "PGM"},     {"PPM", "PPM"},   {"WBMP", "WBMP"},    {"ICON", "ICO"},
    {"JB2 ", "JBIG2"},   {"WSQ ", "WSQ"},    {"CALS", "CALS"}, {"C4  ", "raw G4"},  {"PCD ", "Photo CD"},
    {"PDF ", "PDF"},     {"MDCA", "MO:DCA"},
}};

// The lowest byte is the first character: 0x20474E50 becomes "PNG ".
std::string CodeText(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (8 * i)) & 0xFF);
    }
    return text;
}

// Codes of the BMP family: the plain compressions 0 to 3 and the identifier's BMP variants.
bool IsBmpCode(std::uint32_t code) {
    const std::string text = CodeText(code);
    // The plain compressions are small numbers, not text, so they are compared as numbers.
    return code <= 3 || text == "BMPO" || text == "BMPR" || text == "R565" || text == "OS2U";
}

} // namespace

// The path must not be null, since it is copied into a string at once.
std::string LoadFailureReason(const char* path) {
    const std::string file = path;
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return file + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    }
    // Checked before opening, because on Linux a directory can be opened for reading although its
    // bytes cannot be read.
    if (S_ISDIR(info.st_mode)) {
        return file + ": a directory";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return file + ": cannot be opened";
    }
    std::vector<std::uint8_t> bytes(kPrefixBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer ends the read early; gcount still tells how many bytes
    // arrived, and the rest of the buffer is cut off.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty()) {
        return file + ": an empty file";
    }
    auto block = std::make_unique<ZelParamBlock>();
    // Cleared before the window is built on the block, so that nothing set up by the window is
    // wiped.
    std::memset(block.get(), 0, sizeof(ZelParamBlock));
    const FormatWindow window(*block, bytes);
    // Flag 1: the window holds the whole file.
    block->InputFlags = static_cast<std::uint64_t>(info.st_size) <= bytes.size() ? 0x1 : 0x0;
    block->Identification.WantedInfo = 0x20;
    if (KestovaQueryFormat(block.get()) != 1) {
        return file + ": not an image format this build knows (solvaren-read reads BMP files)";
    }
    const std::uint32_t code = block->ImageHeader.biCompression;
    if (IsBmpCode(code)) {
        return file + ": a BMP image the reader cannot load (damaged, or a kind it does not read)";
    }
    // Kept when no table entry matches, so an unlisted code is still shown as its four characters.
    std::string name = "an image of the kind \"" + CodeText(code) + "\"";
    const std::string text = CodeText(code);
    for (const FormatName& entry : kFormatNames) {
        if (text.compare(0, entry.codePrefix.size(), entry.codePrefix) == 0) {
            // Picks the article by the first letter: "an ICO image", but "a PNG image".
            const bool vowel = std::string_view("AEIO").find(entry.name.front()) != std::string_view::npos;
            name = std::string(vowel ? "an " : "a ") + std::string(entry.name) + " image";
            break;
        }
    }
    return file + ": " + name + " (solvaren-read reads BMP files; ImageMagick's `convert " + file +
           " BMP3:out.bmp` makes one)";
}
