/*
 * Runs external barcode programs through RunProgram and turns what they print into values that
 * tests can compare. ZxingRead throws when its program fails, while the two dmtxread functions
 * take a nonzero exit as nothing read. DmtxWriteBmp goes the other way and leaves its files in the
 * fixture folder, named after its name argument, so a repeated name overwrites the earlier files.
 */
#include "support/PeerReaders.h"

#include "support/DibTools.h"
#include "support/ZintRunner.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Solvaren::Test {

std::vector<ZxingSymbol> ZxingRead(const std::string& path, const std::string& formats, int maxSymbols) {
    std::vector<std::string> argv{SOLVAREN_ZXING_PEER};
    if (!formats.empty()) {
        argv.push_back("--formats");
        argv.push_back(formats);
    }
    if (maxSymbols > 0) {
        argv.push_back("--max");
        argv.push_back(std::to_string(maxSymbols));
    }
    argv.push_back(path);
    std::string output;
    if (RunProgram(argv, &output) != 0) {
        throw std::runtime_error("the libzxing peer failed on " + path);
    }
    std::vector<ZxingSymbol> symbols;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab1 = line.find('\t');
        // Without a first tab the second is npos as well, so the one check below covers both.
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) {
            throw std::runtime_error("the libzxing peer printed a line without its three fields");
        }
        ZxingSymbol symbol;
        symbol.format = line.substr(0, tab1);
        const std::string hex = line.substr(tab1 + 1, tab2 - tab1 - 1);
        // Two hex digits make one byte: "4142" becomes "AB". An unpaired last digit is skipped.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            symbol.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        // Takes the whole rest of the line, so further tabs stay in the text.
        symbol.text = line.substr(tab2 + 1);
        symbols.push_back(symbol);
    }
    return symbols;
}

std::string DmtxRead(const std::string& path) {
    std::string output;
    // It exits with 1 when it finds nothing.
    if (RunProgram({SOLVAREN_DMTXREAD, "-N1", path}, &output) != 0) {
        return {};
    }
    return output;
}

std::vector<int> DmtxReadCodewords(const std::string& path) {
    std::string output;
    if (RunProgram({SOLVAREN_DMTXREAD, "-c", "-N1", path}, &output) != 0) {
        return {};
    }
    std::vector<int> codewords;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 tests for the prefix: "d:142" yields 142, and other lines are
        // ignored.
        if (line.rfind("d:", 0) == 0) {
            codewords.push_back(std::stoi(line.substr(2)));
        }
    }
    return codewords;
}

std::string DmtxWriteBmp(const std::string& text, const std::vector<std::string>& options, const std::string& name) {
    const std::string base = FixtureDir() + "/" + name;
    const std::string input = base + ".txt";
    // The text goes through a file, so its bytes need no place on the command line.
    WriteFileBytes(input, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<std::string> argv{SOLVAREN_DMTXWRITE};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", base + ".rgb.bmp", input});
    if (RunProgram(argv, nullptr) != 0) {
        throw std::runtime_error("dmtxwrite failed for " + name);
    }
    const std::string out = base + ".bmp";
    // The second program reduces the intermediate .rgb.bmp to black and white; only this result's
    // path is returned.
    if (RunProgram({SOLVAREN_CONVERT, base + ".rgb.bmp", "-threshold", "50%", "-type", "bilevel", "BMP3:" + out},
                   nullptr) != 0) {
        throw std::runtime_error("convert failed for " + name);
    }
    return out;
}

} // namespace Solvaren::Test
