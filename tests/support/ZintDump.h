#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// Runs the zint CLI with the given arguments and --dump; returns the module rows it prints, one hex string
// per row (spaces removed). Throws std::runtime_error when zint fails.
std::vector<std::string> ZintDumpRows(const std::vector<std::string>& args);

// Module (row, column) of dumped rows: one hex digit per four modules, the leftmost in the top bit.
bool DumpModuleIsDark(const std::vector<std::string>& rows, int row, int column);

// One dumped module row (hex digits, the last row padded with 0 bits) as a width string: the run lengths
// of dark and light modules, bar first, one digit each. Throws std::invalid_argument for a row that does not
// start with a bar or has a run wider than 9 modules.
std::string DumpRowToWidths(std::string_view row);

// The three dumped rows of a 4-state postal symbol (ascender, tracker, descender) as a bar-state string:
// one letter per bar column, 'F' with ascender and descender, 'A' ascender only, 'D' descender only,
// 'T' tracker only. Throws std::invalid_argument unless there are three rows of equal length.
std::string DumpRowsToBarStates(const std::vector<std::string>& rows);

} // namespace Solvaren::Test
