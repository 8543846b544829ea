// ssmpack INPUT OUTPUT: packs a module image into an SSM container named after INPUT's file name.
#include "SsmCompressor.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: ssmpack INPUT OUTPUT\n"
                         "  writes INPUT as an SSM container; the container records INPUT's file name (12 bytes)\n");
    return 64;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return Usage();
    }
    // Standard exceptions, from running out of memory as well as from packing, end as one message
    // and exit code 1.
    try {
        const std::string input = argv[1];
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "ssmpack: cannot open %s\n", input.c_str());
            return 1;
        }
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) {
            std::fprintf(stderr, "ssmpack: cannot read %s\n", input.c_str());
            return 1;
        }
        // For "build/core.bin" the slash is at 5 and the name starts at 6, "core.bin"; without a
        // slash the whole argument is the name. The view points into input.
        const size_t slash = input.find_last_of('/');
        const std::string_view name = std::string_view(input).substr(slash == std::string::npos ? 0 : slash + 1);
        // Packing comes before OUTPUT is opened and truncated, so an exception here leaves an
        // existing file as it was.
        const std::vector<uint8_t> container = Solvaren::Tools::SsmPack(data, name);

        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
        // Closing flushes buffered bytes, so testing the stream afterwards catches a failed open,
        // write or flush in one place.
        out.close();
        if (!out) {
            std::fprintf(stderr, "ssmpack: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ssmpack: %s\n", e.what());
        return 1;
    }
}
