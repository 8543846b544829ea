// solvaren-identify [options] FILE...: what image format each file holds, as the runtime's format identifier
// tells it. One tab-separated line per file: file, result, status, code, biWidth, biHeight, biBitCount, biClrUsed,
// biSizeImage, biXPelsPerMeter, biYPelsPerMeter, FoundInfo, ImageCount, then name=value for every other
// identification member that is not zero.
#include "runtime/ZelParamBlock.h"
#include "runtime/formats/FormatIdentify.h"
#include "runtime/formats/FormatWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// One set of options serves every file on the command line. In prefix and wrap a negative value
// means not given, because 0 is a usable length there.
struct Options {
    uint32_t wanted = 0x20;
    int32_t index = 0;
    int32_t defaultIndex = 0;
    uint32_t features = 0;
    long long prefix = -1;   // only the first N bytes, InputFlags 0
    long long wrap = -1;     // a wrapped window whose first run is the first K bytes
    uint8_t tiffOrder = 0;   // 'I' or 'M': continue a TIFF query
    long long ifdOffset = 0; // the window starts at this byte of the file
};

// Goes to stderr so that stdout carries nothing but result lines; the callers then exit with 64,
// the customary code for a usage error.
void Usage() {
    std::fprintf(stderr, "usage: solvaren-identify [--wanted HEX] [--index N] [--default-index N] [--features HEX] "
                         "[--prefix N] [--wrap K] [--tiff-order I|M] [--ifd-offset N] FILE...\n");
}

// Gives the code as quoted text when all four bytes are printable ASCII, otherwise as a decimal
// number: 0x20474E50 prints as "PNG " in quotes, 0 as 0. This also keeps a tab or newline byte
// from breaking the output line.
std::string CodeText(uint32_t code) {
    char text[8];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        printable = printable && c >= 0x20 && c < 0x7F;
        text[i] = static_cast<char>(c);
    }
    if (!printable) {
        return std::to_string(code);
    }
    // The length is given because text has no terminating NUL.
    return "\"" + std::string(text, 4) + "\"";
}

// Builds the optional tail of the line. Each entry brings its own leading tab, so the result can
// be appended directly and is empty when all members are zero. Since zero members are left out, an
// entry must be found by its name, not by its column.
std::string Members(const ZelParamBlock& block) {
    const ZelIdentificationArea& a = block.Identification;
    std::string out;
    auto add = [&out](const char* name, long long value, bool hex = false) {
        if (value == 0) {
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, hex ? "\t%s=0x%llX" : "\t%s=%lld", name, value);
        out += text;
    };
    add("biPlanes", block.ImageHeader.biPlanes);
    add("biClrImportant", block.ImageHeader.biClrImportant);
    // 40 is the usual header size, so it is passed as 0 and left out; only a different size is
    // shown.
    add("biSize", block.ImageHeader.biSize == 40 ? 0 : block.ImageHeader.biSize);
    add("CodingVersion", block.CodingVersion);
    add("ImageOrientation", block.ImageOrientation);
    add("CommentLength", block.CommentLength);
    add("ImageIndex", block.ImageIndex);
    add("FormatProperties", a.FormatProperties, true);
    add("FormatFeatures", a.FormatFeatures, true);
    add("Jbig2PageCount", a.Jbig2PageCount);
    add("Jbig2PageAssociation", a.Jbig2PageAssociation);
    add("ImageDataEnd", a.ImageDataEnd);
    add("TiffJpegOffset", a.TiffJpegOffset);
    add("JpegSampling", a.JpegSampling);
    // The descriptor is printed whole once any byte is not zero. Its zero bytes are kept so that
    // positions stay readable: 00 1F prints as 001F.
    bool descriptor = false;
    for (const uint8_t byte : a.ExtendedDescriptor) {
        descriptor = descriptor || byte != 0;
    }
    if (descriptor) {
        out += "\tExtendedDescriptor=";
        for (const uint8_t byte : a.ExtendedDescriptor) {
            // Two digits and the terminating NUL.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", byte);
            out += hex;
        }
    }
    add("CodingParamA", a.CodingParamA);
    add("CodingParamB", a.CodingParamB);
    add("JpegPointTransform", a.JpegPointTransform);
    add("ContainerCodingValue", a.ContainerCodingValue);
    add("TiffCompression", a.TiffCompression);
    add("TiffPhotometric", a.TiffPhotometric);
    add("TiffIfdOffset", a.TiffIfdOffset);
    add("PdfVersionMajor", a.PdfVersionMajor);
    add("PdfVersionMinor", a.PdfVersionMinor);
    add("TiffStripOffset", a.TiffStripOffset);
    add("TiffStripByteCount", a.TiffStripByteCount);
    add("TiffOrientation", a.TiffOrientation);
    add("TiffPredictor", a.TiffPredictor);
    add("TiffFillOrder", a.TiffFillOrder);
    add("TiffT4Options", a.TiffT4Options);
    add("ComponentCount", a.ComponentCount);
    add("JpegStreamOffset", a.JpegStreamOffset);
    return out;
}

// Succeeds only if the number reaches the end of the text, so "12x" and an empty argument fail.
// Base 16 takes "FF" as well as "0xFF". The value is written even on failure, so callers must test
// the result first.
bool ParseNumber(const char* text, int base, long long* value) {
    char* end = nullptr;
    *value = std::strtoll(text, &end, base);
    return end != text && *end == '\0';
}

} // namespace

// Reads all arguments before touching a file, so an option also applies to files named ahead of
// it. The exit code is 0 when each file could be opened, 1 when one could not, and 64 for a usage
// error; what the identifier returns shows only in the output.
int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--wanted" || arg == "--index" || arg == "--default-index" ||
                                arg == "--features" || arg == "--prefix" || arg == "--wrap" || arg == "--tiff-order" ||
                                arg == "--ifd-offset";
        if (!takesValue) {
            // Only a double dash marks an option; a name such as "-x" counts as a file.
            if (arg.rfind("--", 0) == 0) {
                Usage();
                return 64;
            }
            files.push_back(arg);
            continue;
        }
        if (arg == "--tiff-order") {
            // A missing value becomes an empty string, which the next test refuses.
            const std::string order = i + 1 < argc ? argv[++i] : "";
            if (order != "I" && order != "M") {
                Usage();
                return 64;
            }
            options.tiffOrder = static_cast<uint8_t>(order[0]);
            continue;
        }
        long long value = 0;
        const bool hex = arg == "--wanted" || arg == "--features";
        // The bound is tested first, so argv is not read past its last argument; the increment
        // also keeps the value from being taken for a file name.
        if (i + 1 >= argc || !ParseNumber(argv[++i], hex ? 16 : 10, &value)) {
            Usage();
            return 64;
        }
        if (arg == "--wanted") {
            options.wanted = static_cast<uint32_t>(value);
        } else if (arg == "--index") {
            options.index = static_cast<int32_t>(value);
        } else if (arg == "--default-index") {
            options.defaultIndex = static_cast<int32_t>(value);
        } else if (arg == "--features") {
            options.features = static_cast<uint32_t>(value);
        } else if (arg == "--prefix") {
            options.prefix = value;
        } else if (arg == "--ifd-offset") {
            // The offset is later stored in a 32-bit member, so anything larger is refused here
            // rather than cut.
            if (value < 0 || value > UINT32_MAX) {
                Usage();
                return 64;
            }
            options.ifdOffset = value;
        } else {
            options.wrap = value;
        }
    }
    if (files.empty()) {
        Usage();
        return 64;
    }
    int failures = 0;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // A file that does not open is counted and skipped; the remaining ones are still
            // processed.
            std::fprintf(stderr, "%s: cannot open\n", path.c_str());
            ++failures;
            continue;
        }
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An offset past the end leaves an empty buffer. This runs before the prefix cut, so the
        // prefix counts from the offset: offset 100 with prefix 50 keeps bytes 100 to 149.
        if (options.ifdOffset > 0) {
            file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(file.size(), static_cast<size_t>(options.ifdOffset))));
        }
        if (options.prefix >= 0 && static_cast<size_t>(options.prefix) < file.size()) {
            file.resize(static_cast<size_t>(options.prefix));
        }
        // A fresh zeroed block per file keeps one file's findings out of the next line, and
        // Members relies on untouched members being zero.
        auto block = std::make_unique<ZelParamBlock>();
        std::memset(block.get(), 0, sizeof(ZelParamBlock));
        const FormatWindow window(*block, file, static_cast<long>(options.wrap));
        // Giving a prefix clears the flag even when the file is shorter than the prefix and
        // nothing was cut.
        block->InputFlags = options.prefix >= 0 ? 0 : 0x1;
        block->Identification.WantedInfo = options.wanted;
        block->ImageIndex = options.index;
        block->Identification.DefaultImageIndex = options.defaultIndex;
        block->Identification.FormatFeatures = options.features;
        block->Identification.TiffByteOrder = options.tiffOrder;
        block->Identification.TiffIfdOffset = static_cast<uint32_t>(options.ifdOffset);
        // This buffer and the comment buffer belong to the loop body, and the block only points to
        // them, so they must stay in scope until the query and the printing are done.
        uint8_t photoCd[150] = {};
        block->Identification.PhotoCdInfo = photoCd;
        char comment[256] = {};
        block->Comment = comment;
        block->CommentCapacity = sizeof comment;
        const int result = KestovaQueryFormat(block.get());
        const DibInfoHeader& h = block->ImageHeader;
        // The last two conversions touch because the text from Members starts with its own tab.
        std::printf("%s\t%d\t%d\t%s\t%d\t%d\t%u\t%u\t%u\t%d\t%d\t0x%X\t%d%s", path.c_str(), result, block->Status,
                    CodeText(h.biCompression).c_str(), h.biWidth, h.biHeight, h.biBitCount, h.biClrUsed, h.biSizeImage,
                    h.biXPelsPerMeter, h.biYPelsPerMeter, block->Identification.FoundInfo,
                    block->Identification.ImageCount, Members(*block).c_str());
        // The buffer is printed only when the identifier sets this bit in FoundInfo, and then in
        // full, 150 bytes as 300 digits.
        if ((block->Identification.FoundInfo & 0x80000) != 0) {
            std::printf("\tPhotoCdInfo=");
            for (const uint8_t byte : photoCd) {
                std::printf("%02X", byte);
            }
        }
        // The line ends only here, so that PhotoCdInfo still belongs to its file's line.
        std::printf("\n");
    }
    return failures == 0 ? 0 : 1;
}
