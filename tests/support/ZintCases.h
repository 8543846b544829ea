#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// One row of tests/fixtures/zint_cases.tsv (or a table laid out like it): a zint symbol and what the reading API must
// read from it.
struct ZintCase {
    std::string name;
    std::vector<std::string> zintArgs;
    std::string expectedName;
    // The value bytes without the final NUL the value length counts.
    std::string expectedValue;
    int orientation = 0;
    std::vector<std::string> options;

    bool Has(const std::string& option) const;
    // The text after "key=" of an option, if the row has one.
    std::optional<std::string> Value(const std::string& key) const;
    // The type mask of types=NAME,...; 0 (every linear symbology) without the option.
    unsigned long long TypeMask() const;
};

// Every row of tests/fixtures/zint_cases.tsv; throws std::runtime_error for a malformed row.
const std::vector<ZintCase>& ZintCases();

// Every row of a table in tests/fixtures laid out as zint_cases.tsv; throws std::runtime_error for a malformed row.
std::vector<ZintCase> ReadZintCases(const std::string& fileName);

// Splits zint arguments at spaces; a double-quoted piece keeps its spaces.
std::vector<std::string> SplitZintArguments(const std::string& text);

} // namespace Solvaren::Test
