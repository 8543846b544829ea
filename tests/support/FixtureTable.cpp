/*
 * Reads test fixtures from the source folder fixed at build time, either as rows of text fields or
 * as raw bytes. Table fields come back as written; a caller whose column holds escaped bytes
 * passes that field through UnescapeBytes itself.
 */
#include "support/FixtureTable.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Solvaren::Test {

std::vector<std::vector<std::string>> ReadFixtureTable(const std::string& fileName) {
    const std::string path = std::string(SOLVAREN_FIXTURE_SOURCE_DIR) + "/" + fileName;
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t from = 0;
        // Each tab closes one field, and the rest of the line becomes the last one: "a", tab, tab,
        // "b" gives "a", an empty field and "b".
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
        rows.push_back(std::move(fields));
    }
    return rows;
}

std::vector<uint8_t> ReadFixtureBytes(const std::string& fileName) {
    const std::string path = std::string(SOLVAREN_FIXTURE_SOURCE_DIR) + "/" + fileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    // Stream buffer iterators take each byte as it is, whereas formatted reading would skip
    // whitespace.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string UnescapeBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs four characters, so a cut-off one such as "\x4" at the end is copied
        // unchanged. With "\x1D" the byte 0x1D is added, and i moves by 3 here and by 1 in the
        // loop.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace Solvaren::Test
