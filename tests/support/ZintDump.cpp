/*
 * Turns the text of zint's --dump into forms a test can compare. The output comes from the run's
 * cache or a fresh zint start, is cut into hex rows, and those rows are expanded to one character
 * per module to look up single modules, measure bar widths or name 4-state bars.
 */
#include "support/ZintDump.h"

#include "support/ZintRunner.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Solvaren::Test {

namespace {

std::string RunCapturingStdout(const std::vector<std::string>& args) {
    // The arguments already include --dump here, so it is part of the cache key.
    const std::string cached = ZintCacheFile(args, ".dump");
    if (std::ifstream in(cached, std::ios::binary); in) {
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> argv{SOLVAREN_ZINT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    // A failed run throws before anything is cached, so a later call starts zint again.
    if (RunProgram(argv, &output) != 0) {
        throw std::runtime_error("zint --dump failed");
    }
    KeepInZintCache(cached, output);
    return output;
}

// One dumped row as modules, '1' dark and '0' light, four per hex digit.
std::string HexRowModules(std::string_view row) {
    std::string modules;
    for (char c : row) {
        int nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            nibble = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else {
            throw std::invalid_argument("not a hex row");
        }
        // The top bit comes first, so 'A' gives "1010".
        for (int bit = 3; bit >= 0; --bit) {
            modules += (nibble >> bit) & 1 ? '1' : '0';
        }
    }
    return modules;
}

} // namespace

bool DumpModuleIsDark(const std::vector<std::string>& rows, int row, int column) {
    const char digit = rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column / 4));
    // Column 6 is digit 1, bit 2 from the left; only that digit is decoded.
    return HexRowModules(std::string_view(&digit, 1))[static_cast<std::size_t>(column % 4)] == '1';
}

std::vector<std::string> ZintDumpRows(const std::vector<std::string>& args) {
    std::vector<std::string> withDump = args;
    withDump.push_back("--dump");
    const std::string output = RunCapturingStdout(withDump);
    std::vector<std::string> rows;
    std::string row;
    for (char c : output) {
        if (c == '\n') {
            if (!row.empty()) {
                rows.push_back(row);
            }
            row.clear();
        } else if (c != ' ' && c != '\r') {
            row += c;
        }
    }
    // Keeps a last row that has no newline after it.
    if (!row.empty()) {
        rows.push_back(row);
    }
    return rows;
}

std::string DumpRowToWidths(std::string_view row) {
    std::string modules = HexRowModules(row);
    // The symbol ends with a bar; what follows it is padding.
    const std::size_t last = modules.find_last_of('1');
    // The npos test comes first because front() needs a non-empty string; it also catches a row
    // with no dark module.
    if (last == std::string::npos || modules.front() != '1') {
        throw std::invalid_argument("row does not start with a bar");
    }
    modules.resize(last + 1);
    std::string widths;
    std::size_t run = 1;
    // Runs one step past the end so that the last run is written too. For "D0" the modules
    // 11010000 are cut to 1101, which gives "211".
    for (std::size_t i = 1; i <= modules.size(); ++i) {
        if (i < modules.size() && modules[i] == modules[i - 1]) {
            ++run;
            continue;
        }
        // A wider run would not fit in one digit.
        if (run > 9) {
            throw std::invalid_argument("run wider than 9 modules");
        }
        widths += static_cast<char>('0' + run);
        run = 1;
    }
    return widths;
}

std::string DumpRowsToBarStates(const std::vector<std::string>& rows) {
    if (rows.size() != 3) {
        throw std::invalid_argument("a 4-state dump has three rows");
    }
    const std::string ascender = HexRowModules(rows[0]);
    const std::string tracker = HexRowModules(rows[1]);
    const std::string descender = HexRowModules(rows[2]);
    // Equal lengths let one column index serve all three rows below.
    if (ascender.size() != tracker.size() || descender.size() != tracker.size()) {
        throw std::invalid_argument("4-state rows of different lengths");
    }
    // Every bar crosses the tracker row; its columns are the bar columns.
    std::string states;
    for (std::size_t column = 0; column < tracker.size(); ++column) {
        if (tracker[column] == '1') {
            const bool up = ascender[column] == '1';
            const bool down = descender[column] == '1';
            // With rows "8", "A" and "2" the tracker has bars in columns 0 and 2; the first has
            // only an ascender and the second only a descender, giving "AD". Swapping the outer
            // rows would exchange A and D without an error.
            states += up ? (down ? 'F' : 'A') : (down ? 'D' : 'T');
        }
    }
    return states;
}

} // namespace Solvaren::Test
