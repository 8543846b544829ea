#include "support/FixtureTable.h"

#include <fstream>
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
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
            fields.push_back(line.substr(from, tab - from));
        }
        fields.push_back(line.substr(from));
        rows.push_back(std::move(fields));
    }
    return rows;
}

} // namespace Solvaren::Test
