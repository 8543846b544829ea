// The libzxing peer reader: reads one uncompressed BMP file (1, 4, 8, 24 or 32 bits per pixel) and prints one
// line per symbol found: the format name, the value bytes in hex and the text (control characters as \xHH, so
// one symbol stays one line), separated by tabs.
// usage: solvaren-zxing-peer [--formats NAME,...] [--max N] FILE
// Exit status: 0 when it ran (whether or not it found a symbol), 2 on a usage error or an unreadable file.

#define ZX_USE_UTF8 1

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint32_t Get(const std::vector<uint8_t>& b, std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// The file's pixels as 8-bit luminance, top row first; empty when the file is not a BMP this reads.
std::vector<uint8_t> Luminance(const std::vector<uint8_t>& file, int& width, int& height) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') {
        return {};
    }
    const uint32_t pixelOffset = Get(file, 10, 4);
    const uint32_t headerSize = Get(file, 14, 4);
    const int32_t w = static_cast<int32_t>(Get(file, 18, 4));
    const int32_t h = static_cast<int32_t>(Get(file, 22, 4));
    const uint32_t bits = Get(file, 28, 2);
    const uint32_t compression = Get(file, 30, 4);
    uint32_t colours = Get(file, 46, 4);
    if (headerSize < 40 || w <= 0 || h == 0 || w > 100000 || h > 100000 || h < -100000 || compression != 0) {
        return {};
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return {};
    }
    if (bits <= 8 && colours == 0) {
        colours = 1u << bits;
    }
    const std::size_t paletteAt = 14 + std::size_t{headerSize};
    if (bits <= 8 && (colours > 256 || paletteAt + 4 * std::size_t{colours} > file.size())) {
        return {};
    }
    width = w;
    height = h < 0 ? -h : h;
    const std::size_t stride = ((std::size_t(w) * bits + 31) / 32) * 4;
    if (pixelOffset > file.size() || stride * std::size_t(height) > file.size() - pixelOffset) {
        return {};
    }
    auto grey = [](unsigned b, unsigned g, unsigned r) {
        return static_cast<uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
    };
    std::vector<uint8_t> lum(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::size_t fileRow = h < 0 ? std::size_t(y) : std::size_t(height - 1 - y);
        const uint8_t* row = file.data() + pixelOffset + fileRow * stride;
        for (int x = 0; x < width; ++x) {
            uint8_t value = 0;
            if (bits == 24 || bits == 32) {
                const uint8_t* p = row + std::size_t(x) * (bits / 8);
                value = grey(p[0], p[1], p[2]);
            } else {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= colours) {
                    return {};
                }
                const uint8_t* p = file.data() + paletteAt + 4 * std::size_t{index};
                value = grey(p[0], p[1], p[2]);
            }
            lum[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
        }
    }
    return lum;
}

} // namespace

int main(int argc, char** argv) {
    std::string formats;
    int maxSymbols = 0;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--formats" && i + 1 < argc) {
            formats = argv[++i];
        } else if (arg == "--max" && i + 1 < argc) {
            maxSymbols = std::atoi(argv[++i]);
        } else if (path.empty() && arg.rfind("--", 0) != 0) {
            path = arg;
        } else {
            std::fprintf(stderr, "usage: solvaren-zxing-peer [--formats NAME,...] [--max N] FILE\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: solvaren-zxing-peer [--formats NAME,...] [--max N] FILE\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> lum = Luminance(file, width, height);
    if (lum.empty()) {
        std::fprintf(stderr, "solvaren-zxing-peer: %s is not a BMP this reads\n", path.c_str());
        return 2;
    }
    ZXing::DecodeHints hints;
    hints.setTryHarder(true).setTryRotate(true);
    if (!formats.empty()) {
        hints.setFormats(ZXing::BarcodeFormatsFromString(formats));
    }
    // Some readers of libzxing 1.4 abort when two of their passes find one symbol; asking for one avoids that.
    if (maxSymbols > 0) {
        hints.setMaxNumberOfSymbols(static_cast<uint8_t>(maxSymbols));
    }
    const ZXing::ImageView image(lum.data(), width, height, ZXing::ImageFormat::Lum);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(image, hints)) {
        std::string hex;
        for (const uint8_t byte : result.bytes()) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            hex += digits;
        }
        std::string text;
        for (const char c : result.text()) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
        std::printf("%s\t%s\t%s\n", ZXing::ToString(result.format()), hex.c_str(), text.c_str());
    }
    return 0;
}
